// The engine's walking body: a humanoid that walks, runs, sneaks, crouches and rolls, turns and
// looks up and down, jumps and falls, carries and uses items and plays a fixed set of named
// animations. The keyboard of its controlling player or an AI controller drives it. Only the
// object factory (class code 5) and a player's avatar request make one.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/effects/AttachObject.h"
#include "engine/physics/DamageInfo.h"
#include "engine/physics/SphereCollisionObject.h"
#include "engine/runtime/GameObject.h"
#include "game/skaters/AIControlInterface.h"
#include "game/skaters/ItemInventory.h"

struct AnimTrack;

// A sphere body that is also a world object and an attach-effect carrier.
class CSimpleBody : public CSphereCollisionObject, public CGameObject, public CAttachObjectCarrier {
public:
    bool AcceptsContact(CCollisionObject*) override { return true; }
};

namespace CreatureMode {
constexpr uint32_t Walk = 0;
constexpr uint32_t Run = 1;
constexpr uint32_t Sneak = 2;
constexpr uint32_t Crouch = 3;
}  // namespace CreatureMode

// Animation ids: the index of each name in the creature's animation table.
namespace CreatureAnim {
constexpr uint32_t Idle = 0, Forward = 3, Backward = 4, StrafeLeft = 5, StrafeRight = 6, TurnLeft = 7, TurnRight = 8,
                   RunForward = 11, RunBack = 12, RunStrafeLeft = 13, RunStrafeRight = 14, SneakForward = 15,
                   SneakBack = 16, SneakStrafeLeft = 17, SneakStrafeRight = 18, Crouch = 19, CrouchIdle = 20,
                   RollLeft = 21, RollRight = 22, GetUp = 23, Jump = 24, JumpStand = 25, Fall = 26, FallStand = 27,
                   Land = 28, LandStand = 29, PeekFirst = 30, HitLast = 64, SurrenderIdle = 65, Throw = 66,
                   LookLeft = 67, LookRight = 68, CrouchLookLeft = 69, CrouchLookRight = 70;
constexpr uint32_t kCount = 71;
constexpr uint32_t kNone = 0xFF;
}  // namespace CreatureAnim
extern const char* const kCreatureAnimationNames[CreatureAnim::kCount];

struct CreatureSpeeds {
    float forward, backward, sideways;
};

struct CreatureParams {
    float gravity = 20.0f;
    float unused0 = 200.0f;
    float walkableSlopeCosine = 0.6f;
    float unused1 = 50.0f;
    float turnSpeed = 4.5f;
    float pitchSpeed = 4.5f;
    float turnInputSlew = 10.0f;
    float pitchInputSlew = 10.0f;
    float pitchMaximum = 1.0f;
    float pitchMinimum = -1.0f;
    float lookExponent = 1.0f;
    float eyeFovDivisor = 2.0f;
    float eyeBlend = 0.8f;
    float jumpSpeed = 6.5f;
    uint8_t airControl = 1;
    float airAcceleration = 15.0f;
    float unused2 = 0.1f;
    float groundAcceleration = 50.0f;
    CreatureSpeeds speeds[4] = {{8, 6, 7}, {13, 8, 8}, {4, 3, 3}, {0, 0, 6}};
    std::vector<const AnimTrack*> animations;  // by animation id; null where the mesh has none
};

// Offsets of the 34-byte state record inside the creature's messages.
namespace CreatureMsg {
constexpr uint8_t Damage = 4;
constexpr uint8_t State = 5;
constexpr uint16_t kCreateBytes = 56;
constexpr uint16_t kStateBytes = 45;
constexpr uint16_t kDamageBytes = 15;
constexpr size_t kRecordBytes = 34;
constexpr size_t kCreateRecordAt = 20;
constexpr size_t kCreateDamageAt = 54;
constexpr size_t kStateRecordAt = 11;
constexpr size_t kDamageAt = 11;
}  // namespace CreatureMsg

class CCreature : public CSimpleBody,
                  public CControllableObject,
                  public CAIControlInterface,
                  public CDamageInfo,
                  public CSpawnableObject {
public:
    static constexpr uint8_t kClassCode = ObjectClass::Creature;
    // Attach point ids of the creature mesh.
    static constexpr uint32_t kFootPoint = 55;
    static constexpr uint32_t kEyePoint = 102;
    static constexpr uint32_t kDeathEyePoint = 103;

    CCreature();
    ~CCreature() override;

    // Builds the body at the transform (upright, heading from its first row) with the mesh of
    // that registry index; the mesh's attach point 55 lands on the position.
    void Spawn(int32_t meshResource, const CXForm& start) override;

    // Game object.
    void Init(bool authoritative) override;
    bool HandleMessage(uint32_t senderId, const WorldMessage& message) override;
    WorldMessage BuildCreateMessage(bool reliable) override;
    float GetDistanceTo(CPlayer* player) override;
    void Update(float dt) override;
    void HandleInput(const InputEvent& event) override;
    const char* GetName() override { return "<Creature>"; }
    // Controllable object.
    WorldMessage BuildStateMessage() override;
    WorldMessage BuildControlMessage() override;
    // Attach carrier.
    float GetTriggerValue(uint32_t id) override;
    // Sphere body.
    void Draw(CRenderer* renderer) override;
    void ComputeBounds() override;
    // Damage.
    float OnMaximumDamage() override;
    void OnDestroyed();

    // The creature's own operations.
    virtual void UpdateAnimation(float dt);
    virtual bool IsLockingAnimation(uint32_t animation, float time);
    virtual bool AnimationDrivesVertical(uint32_t, float) { return true; }
    virtual void GetAnimationVelocity(CVector3& out, uint32_t animation, float time);
    virtual void GetEyeTransform(CXForm& out);
    virtual void SetPlacement(const CXForm& transform);
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void ClearControls();

    void UpdateLook(float dt);
    void ComputeMoveSpeeds();
    void UpdateMotion(float dt);
    void UpdateVelocity(float dt);
    bool IsGrounded() const;
    bool IsAlive() const { return damageTaken < maximumDamage; }
    // Starts an animation (0xFF and ids without a track only set the id and time).
    void PlayAnimation(uint32_t animation, float startTime);
    float AnimationDuration(uint32_t animation) const;
    // The creature's frame: its position turned by the heading (x forward, y left).
    CXForm GetFrame() const;

    // The 34-byte record of the state and creation messages; false when it is cut short.
    void WriteState(uint8_t* record) const;
    bool ReadState(const uint8_t* record, size_t size);

    // The AI control interface.
    CItemInventory* GetInventory() override { return inventory.get(); }
    const CXForm* GetTransform() override;
    void GetCentre(CVector3& out) override;
    uint32_t GetOwningPlayerId() override { return FindOwningPlayerId(); }
    CGameObject* GetGameObject() override { return this; }
    float GetHealthFraction() override { return 1.0f - damageTaken / maximumDamage; }
    float GetRadius() override { return spheres.empty() ? 0.0f : spheres[0].radius; }
    void GetVelocity(CVector3& out) override { out = velocity; }
    void StopMoving() override;
    void SetMoveMode3() override { movementMode = CreatureMode::Crouch; }
    void SetMoveMode0() override { movementMode = CreatureMode::Walk; }
    void SetMoveMode1() override { movementMode = CreatureMode::Run; }
    void SetMoveMode2() override { movementMode = CreatureMode::Sneak; }
    void StartAction1() override;
    bool IsDoingAction1() override { return currentAnimation == CreatureAnim::LookLeft; }
    bool IsDoingAction2() override { return currentAnimation == CreatureAnim::LookRight; }
    void StartAction2() override;
    void SteerToward(const CVector3& target, float ignored, float speed, float arrivalDistance) override;
    void MoveToward(const CVector3& direction, float ignored, float speed) override;
    void TurnToward(const CVector3& target, float ignored) override;
    // True when the inventory used the item.
    bool UseItem(uint32_t itemId, const CVector3& aim) override;
    void SendInputEvent(const InputEvent& event) override { HandleInput(event); }

    uint32_t meshResource = 0xFFFFFFFFu;
    CreatureParams params;
    CPickupContactMessage pickupContact;
    std::unique_ptr<CItemInventory> inventory;
    float heading = 0.0f;
    float headingCentre = 0.0f, headingRange = FLT_MAX;
    float pitch = 0.0f;
    uint32_t movementMode = CreatureMode::Walk;
    float forwardSpeed = 0.0f, sideSpeed = 0.0f;
    uint8_t sliding = 0;
    uint8_t jumpRequested = 0;
    float lastJumpTime = -1.0f, lastLandingTime = -1.0f;
    float airborneTime = 10.0f;
    uint8_t canJump = 1;
    CVector3 lastPosition;
    float takeOffHeight = 10.0f, largestDrop = 10.0f;
    float standingStillTime = 0.0f;
    float timeOfDeath = FLT_MAX;
    float idleTime = 0.0f;
    float forwardInput = 0.0f, sideInput = 0.0f, turnInput = 0.0f, pitchInput = 0.0f;
    float turnRate = 1.0f;
    uint8_t fireHeld = 0;

    // The animation playing, by id, and its time; kept here so the machine runs without tracks.
    uint32_t currentAnimation = CreatureAnim::kNone;
    float animationTime = 0.0f;
    // The normal of the last surface touched.
    CVector3 contactNormal{0.0f, 0.0f, 1.0f};
    uint8_t debugView = 0;

private:
    void FillAnimationTable();
    float WorldTime() const;
    void SetDamage(float damage);
};
