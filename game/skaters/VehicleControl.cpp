// The three doors into a vehicle's control state: a local player's actions, the network
// messages that create and update its replicas, and the AI control operations.
#include <algorithm>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/physics/VehicleDescription.h"
#include "engine/physics/Wheel.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/WorldServices.h"
#include "game/skaters/ItemInventory.h"
#include "game/skaters/Vehicle.h"

namespace {

constexpr float kIncrementalThrottleRate = 0.7f;
// A full press of action 19 within this many seconds of its release jumps to full throttle; a
// later press ramps up instead.
constexpr float kFullThrottleWindow = 0.5f;
constexpr float kBrakeAtSpeed = 5.0f;
constexpr float kHandbrakeTurnSpeed = 2.0f;
// In radians, about 162 degrees: the target lies almost straight behind.
constexpr float kReverseHeading = 2.8274333882310003f;  // 0.9 pi
constexpr float kFlyingNear = 16.0f;
constexpr float kStopThrust = 0.3f;
constexpr uint32_t kModifierAction = 27;

// Offsets inside one 100-byte part of the creation and state messages.
constexpr uint32_t kCreateOwner = 12;
constexpr uint32_t kCreateIndex = 16;
constexpr uint32_t kCreateDamage = 20;
constexpr uint32_t kCreateSteering = 24;
// A state part carries no owner, index or damage. Its steering angle and aim point fill bytes 12
// to 28, the same span as the four creation fields, so the motion block starts at 28 in both
// kinds.
constexpr uint32_t kStateSteering = 12;
constexpr uint32_t kStateAim = 16;
// Eighteen floats follow: three orientation rows, position, linear velocity and angular momentum.
// Their 72 bytes end at 100, which is kPartBytes, where the wheel entries begin.
constexpr uint32_t kMotion = 28;
constexpr uint32_t kDamageValue = 12;

void PutVector(WorldMessage& m, size_t at, const CVector3& v) {
    for (int i = 0; i < 3; ++i) m.PutF32(at + 4 * size_t(i), v[i]);
}

CVector3 GetVector(const WorldMessage& m, size_t at) { return {m.F32(at), m.F32(at + 4), m.F32(at + 8)}; }

// The offsets mirror the motion block in WritePart, so a change to one must be made in the other.
RigidStageRecord ReadMotion(const WorldMessage& m, size_t at) {
    RigidStageRecord r;
    for (int i = 0; i < 3; ++i) r.orientation.row[i] = GetVector(m, at + 12 * size_t(i));
    r.position = GetVector(m, at + 36);
    r.linearVelocity = GetVector(m, at + 48);
    r.angularMomentum = GetVector(m, at + 60);
    return r;
}

bool BindsModifierOnJoystick(CInputMan* input) {
    if (!input) return false;
    for (const InputBinding& b : input->Bindings())
        if (b.action == kModifierAction && b.deviceKind == kDeviceJoystick1) return true;
    return false;
}

}  // namespace

// Four wheels give 100 + 4 * 12 = 148 bytes, and a coupled body with two wheels adds 124 for 272.
// Builders size their messages with this and readers check lengths against it, so both ends must
// agree on the wheel counts.
uint32_t CVehicle::MessageSize() const {
    uint32_t size = kPartBytes + kWheelEntryBytes * wheelCount;
    if (coupled) size += kPartBytes + kWheelEntryBytes * coupled->wheelCount;
    return size;
}

// Opposed actions are subtracted, so holding both cancels out. The results stay in the control
// fields, where ApplyControls, EvaluateThrusters and Drivetrain pick them up.
void CVehicle::ReadControls(CInputMan* input) {
    auto v = [this, input](uint32_t a) { return ActionValue(input, a); };
    const float dt = BodyWorldStep();
    const float t = v(19) - v(20), p = v(23) - v(24);
    // Whichever throttle source is in use selects the mode, and the direct pair wins when both
    // are. With neither in use the last mode stays, so an incremental throttle keeps its setting
    // after release while a direct one falls back to 0.
    if (t != 0.0f)
        incrementalThrottle = 0;
    else if (p != 0.0f)
        incrementalThrottle = 1;
    if (incrementalThrottle) {
        throttle = std::clamp(throttle + p * dt * kIncrementalThrottleRate, -1.0f, 1.0f);
    } else {
        throttleTimer += dt;
        // Exactly 1 means a full press, which ramps unless it follows a release closely. The timer
        // starts at 100, so the first press ramps. Partial and negative values are taken as they
        // are.
        if (t == 1.0f) {
            const float ramp = description ? description->vehicle.throttleRampRate : 1.0f;
            throttle = throttleTimer < kFullThrottleWindow ? 1.0f : std::min(throttle + dt * ramp, 1.0f);
        } else {
            throttle = t;
        }
    }
    steeringInput = v(22) - v(21);
    pitch = v(25) - v(26);
    roll = v(27) - v(28);
    yaw = v(30) - v(29);
    lift = v(35) - v(36);
    strafe = v(22) - v(21);
    // Without a joystick binding the modifier rests at -1, which ApplyControls maps to a blend
    // factor of 0. With one, the same two actions feed both roll and modifier.
    modifier = BindsModifierOnJoystick(input) ? v(27) - v(28) : -1.0f;
    frontBrake = v(33) > 0.0f;
    rearBrake = v(32) > 0.0f;
    // Reverse throttle while rolling forward faster than 5 means braking: a throttle of -1 becomes
    // +1 with the rear brake on. This has to follow the assignments above because it overrides
    // both values.
    if (state.orientation.row[0].Dot(state.linearVelocity) > kBrakeAtSpeed && throttle < 0.0f) {
        rearBrake = 1;
        throttle = -throttle;
    }
}

// A positive action is a press and its negative the release. Held controls are flags set by one
// and cleared by the other; a destroyed vehicle ignores both and passes nothing to its coupled
// body.
void CVehicle::HandleInput(const InputEvent& event) {
    if (IsDestroyed()) return;
    const int32_t a = event.action;
    switch (a) {
    case -45: case -46: case -47: case -48: case -42: useItemRequest = 0; break;
    case -41: buttonB = 0; break;
    case -40: buttonA = 0; break;
    case -34: boostOn = 0; break;
    case -19: throttleTimer = 0.0f; break;
    case 31:
        // The jump is an instant change of vertical velocity and needs a wheel on the ground, so
        // it can't be repeated in mid-air.
        if (AnyWheelInContact() && description) state.linearVelocity.z += description->vehicle.jumpSpeed;
        break;
    // Boost needs more than one step's worth in store, because ApplyControls takes dt from it each
    // tick and switches it off once it drops below zero.
    case 34: boostOn = boost > BodyWorldStep() ? 1 : 0; break;
    case 40: buttonA = 1; break;
    case 41: buttonB = 1; break;
    case 42:
        itemToUse = inventory ? inventory->GetSelectedItemId() : -1;
        if (itemToUse != -1) useItemRequest = 1;
        break;
    case 43: if (inventory) inventory->SelectNext(); break;
    case 44: if (inventory) inventory->SelectPrevious(); break;
    case 45: case 46: case 47: case 48:
        useItemRequest = 1;
        // Actions 45 to 48 pick item ids 0 to 3 directly, bypassing the inventory's selection.
        itemToUse = a - 45;
        break;
    default: break;
    }
    if (coupled) coupled->HandleInput(event);
}

// The result says whether the type is handled here, not whether the message was applied: a state
// message refused by its reader still returns true.
bool CVehicle::HandleMessage(uint32_t, const WorldMessage& m) {
    switch (m.Type()) {
    case 2:
    case VehicleMessageType::Create: ReadCreateMessage(m); return true;
    case VehicleMessageType::Damage: ReadDamageMessage(m); return true;
    case VehicleMessageType::State: ReadStateMessage(m); return true;
    case 6: if (inventory) inventory->HandleUseMessage(m); return true;
    case 7: if (inventory) inventory->ReadStateMessage(m); return true;
    default: return false;
    }
}

// Writes one body's part at offset at: a copy of the message header, the fixed fields, the motion,
// then the wheels. The message must already be large enough for the wheels of this body.
void CVehicle::WritePart(WorldMessage& m, uint32_t at, bool create) const {
    const CGameWorld* w = GetCurrentWorld();
    m.PutU16(at, uint16_t(m.Size()));
    m.PutU32(at + 2, m.Target());
    m.PutU8(at + 6, m.Type());
    m.PutU32(at + 7, w ? w->frameCount : 0);
    if (create) {
        m.PutU8(at + 11, uint8_t(kClassCode));
        // The owner comes from the start of the message, not from this object, so the coupled part
        // repeats the main vehicle's owner. BuildCreateMessage must therefore store it before the
        // first part is written.
        m.PutU32(at + kCreateOwner, m.U32(kCreateOwner));
        m.PutU32(at + kCreateIndex, uint32_t(descriptionIndex));
        m.PutF32(at + kCreateDamage, damageTaken);
        m.PutF32(at + kCreateSteering, steeringAngle);
    } else {
        m.PutF32(at + kStateSteering, steeringAngle);
        if (inventory) PutVector(m, at + kStateAim, CVector3(inventory->aimPoint[0], inventory->aimPoint[1], inventory->aimPoint[2]));
    }
    for (int i = 0; i < 3; ++i) PutVector(m, at + kMotion + 12 * uint32_t(i), state.orientation.row[i]);
    PutVector(m, at + kMotion + 36, state.position);
    PutVector(m, at + kMotion + 48, state.linearVelocity);
    PutVector(m, at + kMotion + 60, state.angularMomentum);
    for (uint32_t i = 0; i < wheelCount; ++i) {
        // For a main part at 0, wheel 2 starts at 124. A coupled part behind four wheels starts at
        // 148, so its wheel 0 is at 248.
        const uint32_t e = at + kPartBytes + kWheelEntryBytes * i;
        m.PutF32(e, wheels[i].extension);
        m.PutF32(e + 4, wheels[i].extensionSpeed);
        m.PutF32(e + 8, wheels[i].spinRate);
    }
}

WorldMessage CVehicle::BuildCreateMessage(bool) {
    CGameWorld* w = GetCurrentWorld();
    if (!w) return WorldMessage();
    WorldMessage m = w->NewMessage(uint16_t(MessageSize()), id, VehicleMessageType::Create);
    m.PutU32(kCreateOwner, ownerId);
    WritePart(m, 0, true);
    if (coupled) {
        const uint32_t c = kPartBytes + kWheelEntryBytes * wheelCount;
        // The coupled part names the main vehicle and its owner.
        coupled->WritePart(m, c, true);
    }
    return m;
}

WorldMessage CVehicle::BuildStateMessage() {
    CGameWorld* w = GetCurrentWorld();
    if (!w) return WorldMessage();
    WorldMessage m = w->NewMessage(uint16_t(MessageSize()), id, VehicleMessageType::State);
    WritePart(m, 0, false);
    if (coupled) coupled->WritePart(m, kPartBytes + kWheelEntryBytes * wheelCount, false);
    return m;
}

// Sends the damage total rather than the latest hit, so the receiver overwrites its value and a
// repeated message changes nothing.
WorldMessage CVehicle::BuildControlMessage() {
    CGameWorld* w = GetCurrentWorld();
    if (!w) return WorldMessage();
    WorldMessage m = w->NewMessage(kDamageMessageBytes, id, VehicleMessageType::Damage);
    m.PutU32(msg::kFrameCounter, w->frameCount);
    m.PutF32(kDamageValue, damageTaken);
    return m;
}

void CVehicle::ReadPart(const WorldMessage& m, uint32_t at, bool create) {
    if (create) {
        // The state before and after is compared so that OnMaximumDamage runs on the change to
        // destroyed, not again for each message about a wreck.
        const bool wasIntact = !IsDestroyed();
        damageTaken = m.F32(at + kCreateDamage);
        if (wasIntact && IsDestroyed()) OnMaximumDamage();
        steeringAngle = m.F32(at + kCreateSteering);
    } else {
        steeringAngle = m.F32(at + kStateSteering);
    }
    // The received motion is handed over as a target state instead of being written into the
    // position and velocity fields here.
    state.SetTargetState(ReadMotion(m, at + kMotion));
    for (uint32_t i = 0; i < wheelCount; ++i) {
        const uint32_t e = at + kPartBytes + kWheelEntryBytes * i;
        wheels[i].SetState(m.F32(e), m.F32(e + 4), m.F32(e + 8));
    }
}

bool CVehicle::ReadCreateMessage(const WorldMessage& m) {
    // A replica that has no spheres yet is set up from the message itself. Setup has to come
    // before the length check because MessageSize depends on the wheel count, which the
    // description supplies.
    if (!currentSpheres) {
        DebugPrintf("CVehicle: Initializing in State Message...\n");
        const RigidStageRecord r = ReadMotion(m, kMotion);
        if (!Setup(CXForm(r.orientation, r.position), int32_t(m.U32(kCreateIndex)), false)) return false;
    }
    if (m.Length() < MessageSize()) {
        DebugPrintf("CVehicle: Error - creation message of %u bytes is short of %u.\n", unsigned(m.Length()),
                    unsigned(MessageSize()));
        return false;
    }
    ReadPart(m, 0, true);
    SetOwnerId(m.U32(kCreateOwner));
    if (coupled) coupled->ReadPart(m, kPartBytes + kWheelEntryBytes * wheelCount, true);
    return true;
}

bool CVehicle::ReadStateMessage(const WorldMessage& m) {
    // State is accepted only while this object carries the Controlled flag.
    if (!(CGameObject::flags & ObjectFlags::Controlled)) {
        DebugPrintf("CVehicle: Client / Server dispute over control...");
        return false;
    }
    if (m.Length() < MessageSize()) {
        DebugPrintf("CVehicle: Error - state message of %u bytes is short of %u.\n", unsigned(m.Length()),
                    unsigned(MessageSize()));
        return false;
    }
    // The aim point travels in the main part alone; ReadPart skips it, so a coupled body's
    // inventory is not touched here.
    if (inventory) {
        const CVector3 aim = GetVector(m, kStateAim);
        inventory->aimPoint = aim;
        inventory->usePending = 1;
    }
    ReadPart(m, 0, false);
    if (coupled) coupled->ReadPart(m, kPartBytes + kWheelEntryBytes * wheelCount, false);
    return true;
}

bool CVehicle::ReadDamageMessage(const WorldMessage& m) {
    if (m.Length() < kDamageMessageBytes) return false;
    const bool wasIntact = !IsDestroyed();
    damageTaken = m.F32(kDamageValue);
    if (wasIntact && IsDestroyed()) OnMaximumDamage();
    return true;
}

// Sets controls for one tick and must be called repeatedly. Vehicles without driven wheels push
// along each body axis; wheeled ones steer by the heading error and its rate of change.
void CVehicle::SteerToward(const CVector3& target, float turn, float u, float arriveRadius) {
    if (!description) return;
    const float maxAngle = description->vehicle.maxSteerAngle;
    const float d = (target - state.position).ApproxLength();
    const CVector3 local = state.GetPose().InverseTransformPoint(target);
    if (description->vehicle.driveKind == DriveKind::None) {
        // Within 16 units of the target the vehicle moves at half power and no longer turns, since
        // the bearing swings quickly at close range.
        float w = u * 0.5f;
        if (d >= kFlyingNear) {
            TurnToward(target, turn);
            w = u;
        }
        throttle = local.x > 0.0f ? w : -w;
        // Strafe has the opposite sign to the body's y axis: a target on the +y side needs a
        // negative value.
        strafe = local.y > 0.0f ? -w : w;
        lift = local.z > 0.0f ? w : -w;
        return;
    }
    if (d <= arriveRadius) {
        steeringAngle = throttle = 0.0f;
        frontBrake = rearBrake = 1;
        return;
    }
    // Zero is dead ahead and positive is toward +y; a target at local (10, 10) gives about 0.785.
    const float a = std::atan2(local.y, local.x);
    const float step = BodyWorldStep();
    const float rate = step > 0.0f ? (a - headingError) * (1.0f / step) : 0.0f;
    headingError = a;
    const float s = 0.025f * state.linearVelocity.ApproxLength();
    // Both gains grow with speed. At speed 40, s is 1 and the angle is -(1.8 * a + 0.3 * rate); at
    // rest it is simply -a. The minus is there because a positive steering angle turns toward -y.
    const float wanted = -((0.8f * s + 1.0f) * a + 0.3f * s * rate);
    steeringAngle = std::clamp(wanted, -maxAngle, maxAngle);
    frontBrake = rearBrake = 0;
    throttle = u;
    // A difference means the turn is tighter than the steering lock allows. Moving forward, the
    // rear brake helps the body round; otherwise the vehicle reverses if the target is nearly
    // behind, or goes on at full lock.
    if (steeringAngle != wanted) {
        if (state.orientation.row[0].Dot(state.linearVelocity) > kHandbrakeTurnSpeed) {
            rearBrake = 1;
        } else if (std::fabs(a) > kReverseHeading) {
            // Backing out of the turn: full lock, then both negated.
            steeringAngle = maxAngle;
            throttle = -throttle;
            steeringAngle = -steeringAngle;
        }
    }
}

// The offset is in world axes from the current position, with an arrival radius of 0.1.
void CVehicle::MoveToward(const CVector3& offset, float turn, float u) { SteerToward(state.position + offset, turn, u, 0.1f); }

void CVehicle::TurnToward(const CVector3& target, float) {
    if (!description || description->vehicle.driveKind != DriveKind::None) return;
    const CVector3 local = state.GetPose().InverseTransformPoint(target);
    // The bearing in radians is used directly as yaw input, so anything beyond about 57 degrees to
    // either side gives full yaw, and smaller errors turn more gently.
    yaw = std::clamp(-std::atan2(local.y, local.x), -1.0f, 1.0f);
}

void CVehicle::StopMoving() {
    if (description && description->vehicle.driveKind == DriveKind::None) {
        // The velocity is taken into body axes because the thrust controls work along them; each
        // control then pushes against its own component.
        const CVector3 v = state.GetPose().InverseRotateVector(state.linearVelocity);
        throttle = v.x > 0.0f ? -kStopThrust : kStopThrust;
        strafe = v.y > 0.0f ? kStopThrust : -kStopThrust;
        lift = v.z > 0.0f ? -kStopThrust : kStopThrust;
        return;
    }
    frontBrake = rearBrake = 1;
}

// A client refuses, so AI item use is decided elsewhere in a network game. The aim point must be
// set before the inventory call; true means the item was really used.
bool CVehicle::UseItem(uint32_t item, const CVector3& target) {
    if (!inventory || GetWorldMode() == WorldMode::Client) return false;
    inventory->aimPoint = target;
    inventory->usePending = 1;
    return inventory->UseItem(item) == ItemUse::Used;
}
