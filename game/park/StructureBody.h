// A static structure built from one mesh: a world object whose collision primitives live in the
// octree, which takes damage from impacts and contacts and carries the mesh's attach effects.
// Either a static obstacle made from the mesh's collision spheres or the mesh's own faces
// collide, never both.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/effects/AttachObject.h"
#include "engine/physics/CollisionObject.h"
#include "engine/physics/DamageInfo.h"
#include "engine/runtime/GameObject.h"

class CBoundingSphereNode;
class COctree;
class CStaticObstacle;
class ShadedMesh;

// The kinds of collision message a structure turns into damage.
namespace StructureMessageKind {
constexpr uint32_t Contact = 4;
constexpr uint32_t Damage = 5;
constexpr uint32_t Impact = 6;
constexpr uint32_t Force = 7;
constexpr uint32_t RadialDamage = 8;
constexpr uint32_t RadialImpact = 9;
constexpr uint32_t RadialForce = 10;
}  // namespace StructureMessageKind

// Kind 4: a contact of some strength.
struct StructureContactMessage : CContactMessage {
    StructureContactMessage() : CContactMessage(StructureMessageKind::Contact) {}
    float value = 0.0f;
};
// Kinds 5 and 6: damage or an impact strength; kind 7: a force.
struct StructureValueMessage : CContactMessage {
    explicit StructureValueMessage(uint32_t kind) : CContactMessage(kind) {}
    float value = 0.0f;
    CVector3 force;
    uint8_t atPoint = 0;  // kind 7 on a body: at the contact point, else at its centre
};
// Kinds 8 to 10: something centred somewhere, weaker with distance.
struct StructureRadialMessage : CContactMessage {
    explicit StructureRadialMessage(uint32_t kind) : CContactMessage(kind) {}
    const CVector3* centre = nullptr;
    float damage = 0.0f;
    float radius = 1.0f;
    float falloff = 0.0f;
};

class CStructureBody : public CGameObject, public CCollisionObject, public CDamageInfo, public CAttachObjectCarrier {
public:
    static constexpr uint32_t kCollisionSphereId = 2;

    CStructureBody();
    ~CStructureBody() override;

    // Game object.
    void Init(bool authoritative) override;
    void Update(float dt) override;
    virtual void OnImpact(CCollisionObject* source, float strength);
    virtual void ApplyDamage(CCollisionObject* source, float amount);
    virtual void OnContactDamage(CCollisionObject* source, const StructureContactMessage& message);
    virtual void ApplyForce(const CVector3& force, const CVector3& point);

    // Collision part.
    bool Intersect(GenericIntersection& query) override;
    void Draw(CRenderer* renderer) override;
    bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& contact) override;

    // Damage part: the damage taken stays at the maximum.
    float OnMaximumDamage() override;

    // Carrier part.
    float GetTriggerValue(uint32_t event) override;

    void InitFromResource(const CXForm& transform, int32_t resourceIndex, bool buildCollisionNow, bool optionB,
                          bool optionA, bool collideWithFinestLod);
    void InitFromMesh(const CXForm& transform, ShadedMesh* mesh, bool buildCollisionNow, bool optionB, bool optionA,
                      bool collideWithFinestLod);
    void SetMesh(ShadedMesh* mesh, const CXForm& transform);
    const CXForm& GetWorldTransform();
    ShadedMesh* GetSourceMesh() const;

    void AddToScene(uint32_t extraFlags);
    void RemoveFromScene();
    void BuildCollision();
    void ReleaseCollision();
    void RebuildCollision(uint32_t extraFlags);
    void UpdateBounds();

    bool HasStaticObstacle() const { return staticObstacle != nullptr; }
    const CBoundingSphereNode* GetSphereTree() const { return sphereTree.get(); }
    // The world time step and time the damage and trigger rules read; the world's own by default.
    static float WorldTimeStep();
    static double WorldTime();

    int32_t meshResource = -1;
    std::vector<const CContactMessage*> contactList;
    float lastContactTime = 0.0f;
    float lastHitTime = 0.0f;
    float lastHitStrength = 0.0f;

protected:
    // True when the message was handled already this frame.
    bool RecordContact(const CContactMessage* message);
    void BuildCollisionSpheres(const ShadedMesh* source);
    void CreateStaticObstacle();
    void BuildMeshCollision();
    void ReleaseMeshCollision();

    // Where the body stands when it has no mesh instance to say so.
    CXForm placement;
    std::unique_ptr<CBoundingSphereNode> sphereTree;
    std::unique_ptr<CStaticObstacle> staticObstacle;
    CMeshInstance* meshCollisionOwner = nullptr;
};
