// A world object that is also a rigid collision body: a described mesh that falls, collides and
// bounces, takes damage from impacts and from what touches it, shows contact effects, plays its
// collision sounds, carries attach effects and goes when its damage reaches its limit or when it
// falls out of the world. Vehicles are built on it.
#pragma once

#include <cstdint>

#include "engine/effects/AttachObject.h"
#include "engine/physics/DamageInfo.h"
#include "engine/physics/RigidCollisionBody.h"
#include "engine/runtime/GameObject.h"
#include "game/park/StructureBody.h"

class CRigidBodyDescription;
class CResourceManager;
struct MeshAttachPoint;

// Beyond contacts and impacts a body reads the damage, impact, push and area records that
// structures read (StructureMessageKind 5 to 10).
class CBody : public CGameObject, public CRigidCollisionBody, public CDamageInfo, public CAttachObjectCarrier {
public:
    static constexpr float kContactEffectGap = 0.3f;
    static constexpr float kFadeInSeconds = 2.0f;

    CBody();
    ~CBody() override;

    // Game object.
    void Init(bool authoritative) override;
    bool HandleMessage(uint32_t senderId, const WorldMessage& message) override;
    float GetDistanceTo(CPlayer* player) override;
    void Update(float dt) override;
    const char* GetName() override { return "<Body>"; }
    virtual void OnImpact(const CVector3& point, float value);
    virtual void TakeDamage(const CVector3& point, float amount);
    virtual void OnContact(const CVector3& point, const CImpactMessage& report);
    virtual void AddForceAtPoint(const CVector3& force, const CVector3& point);
    virtual void PhysicsStep(float dt);

    // Collision body.
    void Draw(CRenderer* renderer) override;
    bool AcceptsContact(CCollisionObject*) override { return true; }
    bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) override;
    void OnMoveBlocked() override {}

    // Damage: fades out and asks the world to delete the body.
    float OnMaximumDamage() override;
    float GetTriggerValue(uint32_t event) override;

    // Places the body with a description, or the registry's object for the index when none.
    void Init(int32_t index, const CXForm& transform, const CVector3& velocity, const CVector3& angularVelocity,
              float startDamageFraction, const CRigidBodyDescription* description);
    // The registered index of the file that the sound table (placement 57) names for the
    // sound, -1 when there is no such entry.
    static int32_t FindSoundInTable(const MeshAttachPoint* placement, const char* name, CResourceManager* registry);
    virtual void UpdateFade(float dt);

    bool IsDestroyed() const { return damageTaken >= maximumDamage; }
    // The top of the body's box lies below the bottom of the world octree's root.
    bool HasLeftWorld() const;
    // Plays a registered sound at a point (range 50, not looping); the handle or -1.
    static int32_t PlaySoundAt(int32_t soundId, const CVector3& point);

    int32_t descriptionIndex = -1;
    uint8_t touched = 1;
    float fadeTime = 0.0f;
    int32_t smashSound = -1;
    int32_t clunkSound = -1;
    int32_t chinkSound = -1;
    int32_t slideSound = -1;
    float contactEffectTime = 0.0f;
    double damageTime = -1.0e9;
    float lastHitFraction = 0.0f;

protected:
    void SetOpacity(float opacity);
};

// The world's step, its running time and its mode, or 0 without a world.
float BodyWorldStep();
double BodyWorldTime();
