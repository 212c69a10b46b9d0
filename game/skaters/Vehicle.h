// A drivable and flyable world object: a body with wheels, propellers and thrusters taken from
// its mesh, an engine sound, fuel and boost, an item inventory, controls that a player or an AI
// controller sets, and optionally a second, coupled body built from the description's
// alternate. The object factory makes it for class code 4.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/Wheel.h"
#include "game/skaters/AIControlInterface.h"
#include "game/skaters/Body.h"
#include "game/skaters/ItemInventory.h"

class CInputMan;
class CItemInventory;
class CMeshInstance;
class CVehicleDescription;

namespace VehicleMessageType {
constexpr uint8_t Create = 3;
constexpr uint8_t Damage = 4;
constexpr uint8_t State = 5;
}  // namespace VehicleMessageType

class CVehicle : public CBody, public CControllableObject, public CAIControlInterface, public CSpawnableObject {
public:
    static constexpr uint32_t kClassCode = ObjectClass::Vehicle;
    static constexpr uint32_t kPartBytes = 100;
    static constexpr uint32_t kWheelEntryBytes = 12;
    static constexpr uint32_t kDamageMessageBytes = 16;
    static constexpr float kDestroyedFadeSeconds = 4.0f;

    CVehicle();
    ~CVehicle() override;

    // Sets the vehicle up with a description from the registry; false, leaving a bare object
    // without wheels, when the index names no vehicle description.
    bool Setup(const CXForm& transform, int32_t index, bool withAlternate);
    // An avatar placed at a team's start position.
    void Spawn(int32_t descriptionResource, const CXForm& start) override { Setup(start, descriptionResource, false); }

    CWheel& GetWheel(uint32_t i) { return wheels[i]; }
    bool AnyWheelInContact() const;
    void ResetControls();
    void UpdateFade(float dt) override;
    void PoseParts();

    // Game object.
    void Init(bool authoritative) override;
    bool HandleMessage(uint32_t senderId, const WorldMessage& message) override;
    WorldMessage BuildCreateMessage(bool reliable) override;
    void Update(float dt) override;
    void HandleInput(const InputEvent& event) override;
    const char* GetName() override { return "<Vehicle>"; }
    void TakeDamage(const CVector3& point, float amount) override;
    void PhysicsStep(float dt) override;
    void Draw(CRenderer* renderer) override;
    float OnMaximumDamage() override;
    float GetTriggerValue(uint32_t event) override;

    // Controllable object.
    WorldMessage BuildStateMessage() override;
    WorldMessage BuildControlMessage() override;

    // Drive model.
    void ApplyControls(float dt);
    void UseItemIfRequested();
    void Drivetrain(float dt);
    void EvaluateThrusters(float dt);
    void StepPhysics(float dt);

    // Input and messages.
    void ReadControls(CInputMan* input);
    void SendInputEvent(const InputEvent& event) override { HandleInput(event); }
    // False for a message too short for this vehicle's wheels and coupled part, or naming no
    // vehicle description; nothing is applied then.
    bool ReadCreateMessage(const WorldMessage& message);
    bool ReadStateMessage(const WorldMessage& message);
    bool ReadDamageMessage(const WorldMessage& message);
    // Bytes of this vehicle's creation and state messages.
    uint32_t MessageSize() const;

    // AI control: the interface's slots, which an AI controller calls.
    CItemInventory* GetInventory() override { return inventory.get(); }
    const CXForm* GetTransform() override {
        aiPose = state.GetPose();
        return &aiPose;
    }
    uint32_t GetTeamId() { return GetOwningTeamId(); }
    float GetDamageFraction() const;
    float GetRadius() override;
    void GetVelocity(CVector3& out) override { out = state.linearVelocity; }
    void StopMoving() override;
    void SteerToward(const CVector3& target, float turn, float throttleValue, float arriveRadius) override;
    void MoveToward(const CVector3& offset, float turn, float throttleValue) override;
    void TurnToward(const CVector3& target, float turn) override;
    bool UseItem(uint32_t item, const CVector3& target) override;

    CPickupContactMessage pickupRecord;
    CXForm aiPose;  // the pose GetTransform last handed out
    const CVehicleDescription* description = nullptr;
    uint32_t wheelCount = 0;
    std::unique_ptr<CWheel[]> wheels;
    std::vector<uint32_t> thrusters;
    std::vector<CMeshInstance*> propellers;
    std::unique_ptr<CItemInventory> inventory;
    float boostCapacity = 0.0f, boostRecharge = 0.0f, boost = 0.0f;
    float fuel = 0.0f, fuelCapacity = 0.0f, fuelUse = 0.0f;
    float throttleTimer = 100.0f;

    // Control state.
    float throttle = 0.0f;
    float strafe = 0.0f;
    float lift = 0.0f;
    float steeringInput = 0.0f;
    float modifier = -1.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    uint8_t frontBrake = 0, rearBrake = 0, auxiliary = 0, useItemRequest = 0;
    int32_t itemToUse = -1;
    uint8_t boostOn = 0, buttonA = 0, buttonB = 0;
    uint8_t incrementalThrottle = 1;
    float steeringAngle = 0.0f;

    int32_t engineSound = -1;  // after Init, the handle of the playing engine sound
    int32_t glassBreakSound = -1;
    int32_t rubberSlideSound = -1;
    int32_t shockJoltSound = -1;

    std::unique_ptr<CVehicle> coupled;
    CVector3 hitchPoint;         // on this body, body space
    CVector3 coupledHitchPoint;  // on the coupled body, its body space
    float headingError = 0.0f;

    // Steered by the local player (CControllableObject), and the value of a bound action; the
    // two places where a local player's input comes in.
    virtual bool IsLocallyControlled() { return IsControlledByLocalPlayer(); }
    virtual float ActionValue(CInputMan* input, uint32_t action);

private:
    void StopEngineSound();
    void PlayNamedSound(int32_t soundId, const CVector3& point);
    void WritePart(WorldMessage& m, uint32_t at, bool create) const;
    void ReadPart(const WorldMessage& m, uint32_t at, bool create);
    void WheelEffects(float dt);
};

// The AI debug switch that Shift+Ctrl+M flips for all vehicles under engine debugging, and its
// reset (off, never toggled).
bool VehicleAIDebugShown();
void ResetVehicleAIDebug();
