/*
 * Carries a walking character from input to velocity, collided movement and animation, once per
 * tick. An AI controller or the local player fills the input fields; UpdateLook turns them into
 * heading and speeds, UpdateMotion moves the body, and UpdateAnimation then picks a pose from the
 * outcome. The loop also runs backwards, since a locking animation such as a roll dictates the
 * velocity of the next tick. Spawn has to come first, because it builds the inventory, the
 * collision body and the animation table. The same state is packed into a fixed record for
 * messages, which a receiver applies through ReadState.
 */
#include "game/skaters/Creature.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/Matrix33.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Settings.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "game/skaters/Items.h"
#include "platform/Window.h"

// The position of a name is its animation id: FillAnimationTable looks names up by index, and the
// index travels as one byte in the state record. The order must therefore match the CreatureAnim
// constants, on both ends of a connection.
const char* const kCreatureAnimationNames[CreatureAnim::kCount] = {
    "Idle", "Idle2", "Idle3", "forward", "backward", "strafeleft", "straferight", "turnleft", "turnright",
    "crouchturnleft", "crouchturnright", "runforward", "runback", "RunStrafeLeft", "RunStrafeRight", "sneakforward",
    "sneakback", "SneakStrafeLeft", "SneakStrafeRight", "crouch", "crouch_idle", "rollleft", "rollright", "getup",
    "jump", "jumpstand", "fall", "fallstand", "land", "landstand", "peekLeft", "peekLeftIdle", "peekLeftOut",
    "peekRight", "peekRightIdle", "peekRightOut", "peekCrouchLeft", "peekCrouchLeftIdle", "peekCrouchLeftOut",
    "peekCrouchRight", "peekCrouchRightIdle", "peekCrouchRightOut", "hitStand", "hitCrouch", "hitStandHead",
    "hitStandChest", "hitStandArmRight", "hitStandArmLeft", "hitStandGroin", "hitStandLegRight", "hitStandLegLeft",
    "hitCrouchHead", "hitCrouchChest", "hitCrouchArmRight", "hitCrouchArmLeft", "hitCrouchGroin",
    "hitCrouchLegRight", "hitCrouchLegLeft", "hitSurrenderHead", "hitSurrenderChest", "hitSurrenderArmRight",
    "hitSurrenderArmLeft", "hitSurrenderArmGroin", "hitSurrenderLegRight", "hitSurrenderLegLeft", "surrenderidle",
    "throw", "lookleft", "lookright", "crouchlookleft", "crouchlookright"};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kAnimationBlend = 0.2f;

using namespace CreatureAnim;

// The landing animations are left out on purpose of the test in UpdateAnimation: once one of them
// plays, the creature no longer counts as in the air and the landing is not started again.
bool InAir(uint32_t c) { return c == Jump || c == JumpStand || c == Fall || c == FallStand; }
bool InCrouchGroup(uint32_t c) { return c == Crouch || c == CrouchIdle || c == RollLeft || c == RollRight; }

// Truncation toward zero into 16 bits, held at the ends of the range.
int16_t Quantise(float value, float factor) {
    const float v = value * factor;
    // Catches NaN, which compares unequal to itself and has no defined conversion to an integer.
    // Otherwise 3.147 with factor 100 becomes 314 and is read back as 3.14, while 500 with the
    // same factor is held at 32767.
    if (!(v == v)) return 0;
    return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

// Low byte first whatever the machine's own order, so 300 (0x012C) is stored as 2C 01. GetI16 and
// the float pair use the same order.
void PutI16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) & 0xFF);
    p[1] = uint8_t(uint16_t(v) >> 8);
}
int16_t GetI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
void PutF32(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}
float GetF32(const uint8_t* p) {
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Moves by at most one step and does not overshoot: from 0.2 toward 1 with step 0.5 it gives 0.7,
// then 1.
float MoveToward(float value, float target, float step) {
    if (value < target) return std::min(target, value + step);
    return std::max(target, value - step);
}

// The index of the first attach point with the id on the mesh, or -1.
int32_t FindAttachPoint(const ShadedMesh* mesh, uint32_t id) {
    if (!mesh) return -1;
    for (size_t i = 0; i < mesh->attachPoints.size(); ++i)
        if (mesh->attachPoints[i].id == id) return int32_t(i);
    return -1;
}

}  // namespace

CCreature::CCreature() {
    SetFlags(true, false, true, true, true, true, false);
}

CCreature::~CCreature() {
    CGameWorld* world = GetCurrentWorld();
    // The marker added in Init holds pointers to this creature and its position, so it has to go
    // before the memory does.
    if (CSessionManager* session = world ? world->GetSessionManager() : nullptr) session->RemoveMarker(CGameObject::id);
    RemoveControl();
}

float CCreature::WorldTime() const {
    CGameWorld* world = GetCurrentWorld();
    return world ? float(world->time) : 0.0f;
}

// The frame is built from heading alone; pitch is applied just to the eye. Its x axis points
// forward and its y axis to the left: at a heading of a quarter turn, forward is world +y and left
// is world -x.
CXForm CCreature::GetFrame() const {
    const float c = std::cos(heading), s = std::sin(heading);
    return CXForm(TMatrix(CVector3(c, s, 0.0f), CVector3(-s, c, 0.0f), CVector3(0.0f, 0.0f, 1.0f)),
                  transform.translation);
}

void CCreature::Spawn(int32_t mesh, const CXForm& start) {
    meshResource = uint32_t(mesh);
    ShadedMesh* shaded = RegistryMesh(uint32_t(mesh));
    CVector3 position = start.translation;
    // Moves the body so that its foot point, rather than the mesh's zero point, stands at the
    // start position.
    if (const int32_t foot = FindAttachPoint(shaded, kFootPoint); foot >= 0)
        position -= shaded->attachPoints[size_t(foot)].xform.translation;

    inventory = std::make_unique<CItemInventory>();
    inventory->SetHolder(static_cast<CGameObject*>(this), 100.0f);
    pickupContact.inventory = inventory.get();
    contactMessages.clear();
    contactMessages.push_back(&pickupContact);

    // atan2 returns -pi to pi, and the next step shifts the negative half so that heading starts
    // within one positive turn.
    heading = std::atan2(start.row[0].y, start.row[0].x);
    if (heading < 0.0f) heading += kTwoPi;
    // Create takes the slope limit as a tangent: a cosine of 0.7071 is 45 degrees and gives 1.
    // UpdateMotion converts slopeLimit back to a cosine to compare it with contact normals.
    const float slope = std::tan(std::acos(params.walkableSlopeCosine));
    Create(CXForm(position), CVector3(), -1.0f, shaded, 0.001f, 0.0f, slope, 100.0f);

    pitch = 0.0f;
    movementMode = CreatureMode::Walk;
    forwardSpeed = sideSpeed = 0.0f;
    forwardInput = sideInput = turnInput = pitchInput = 0.0f;
    jumpRequested = fireHeld = 0;
    // Minus one stands for not yet. It also lets IsGrounded succeed at world time 0, where the
    // time since the last jump must exceed 0.4.
    lastJumpTime = lastLandingTime = -1.0f;
    standingStillTime = 0.0f;
    timeOfDeath = FLT_MAX;
    lastPosition = CVector3();
    idleTime = 0.0f;
    // Large values make a new creature count as airborne until its first touching move. The
    // take-off height is raised by the same 10, so it agrees with the recorded drop.
    airborneTime = 10.0f;
    largestDrop = 10.0f;
    takeOffHeight = transform.translation.z + 10.0f;

    FillAnimationTable();
    if (CMeshInstance* instance = GetMeshInstance()) AttachObjectsFromMesh(instance);
}

void CCreature::FillAnimationTable() {
    // The table gets its full size even without a mesh instance, so lookups by id find a null
    // entry instead of running off the end.
    params.animations.assign(CreatureAnim::kCount, nullptr);
    CMeshInstance* instance = GetMeshInstance();
    if (!instance) return;
    for (uint32_t i = 0; i < CreatureAnim::kCount; ++i)
        params.animations[i] = instance->animationSet.FindByName(kCreatureAnimationNames[i]);
}

void CCreature::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    CSessionManager* session = world ? world->GetSessionManager() : nullptr;
    if (!session || !session->markers) return;
    RadarMarker marker;
    marker.owner = FindOwningPlayerId();
    marker.position = &transform.translation;
    marker.object = this;
    marker.kind = 4;
    session->AddMarker(CGameObject::id, marker);
}

// ---- The tick ---------------------------------------------------------------------------------

void CCreature::Update(float dt) {
    CMeshInstance* instance = GetMeshInstance();
    if (IsAlive()) {
        if (controller) {
            // A controller has to state its wishes anew on each tick: whatever Think does not set
            // stays zero, and the creature stops. Player input, by contrast, lasts until a release
            // event.
            forwardSpeed = sideSpeed = 0.0f;
            forwardInput = sideInput = turnInput = pitchInput = 0.0f;
            controller->Think(dt);
        }
        UpdateLook(dt);
        if (instance) {
            // Just the rotation goes to the instance, because the position is already in the
            // body's transform. This is skipped after death, so a body keeps the facing it died
            // with.
            CXForm yaw = GetFrame();
            yaw.translation = CVector3();
            instance->SetAnimTransform(yaw, 1);
        }
    }
    if (inventory) inventory->Update(dt);
    // Motion comes before animation because UpdateAnimation reads the fresh velocity and ground
    // state. animationTime advances after the choice, so an animation started at 0 is seen with
    // one step of age on the next tick.
    UpdateMotion(dt);
    UpdateAnimation(dt);
    animationTime += dt;
    if (instance) instance->AdvanceTime(dt);
    TickAttachObjects(dt);
    const bool moving = velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f;
    // Idle time grows while the creature is still, or sneaking even if it moves, provided that its
    // inventory has gone unused for more than 0.2 seconds. Without an inventory it stays at zero.
    if (movementMode != CreatureMode::Sneak && moving)
        idleTime = 0.0f;
    else if (inventory && inventory->timeSinceUse > 0.2f)
        idleTime += dt;
    else
        idleTime = 0.0f;
}

void CCreature::UpdateLook(float dt) {
    if (IsControlledByLocalPlayer()) {
        CGameWorld* world = GetCurrentWorld();
        CInputMan* input = world ? world->input : nullptr;
        if (!input || input->suspended) {
            // Held movement is dropped too, since a key released while input is suspended might
            // not be reported and would leave the creature walking.
            forwardInput = sideInput = turnInput = pitchInput = 0.0f;
        } else {
            float turnTarget = input->GetActionValue(30) - input->GetActionValue(29);
            float pitchTarget = input->GetActionValue(27) - input->GetActionValue(28);
            if (GetSettings() && GetSettings()->invertMouse) pitchTarget = -pitchTarget;
            // Shapes the response of the look axes: with exponent 2 a half deflection becomes
            // 0.25. The power is taken of the absolute value and the sign put back, because a
            // negative base with a fractional exponent has no real result.
            if (params.lookExponent != 1.0f) {
                turnTarget = std::copysign(std::pow(std::fabs(turnTarget), params.lookExponent), turnTarget);
                pitchTarget = std::copysign(std::pow(std::fabs(pitchTarget), params.lookExponent), pitchTarget);
            }
            // The leading :: selects the scalar helper above; without it the name would find the
            // member that moves the body in a direction.
            turnInput = ::MoveToward(turnInput, turnTarget, params.turnInputSlew * dt);
            pitchInput = ::MoveToward(pitchInput, pitchTarget, params.pitchInputSlew * dt);
        }
    }
    // Heading grows to the left, so a positive turn input, which means right, is subtracted.
    heading -= turnInput * params.turnSpeed * dt;
    heading = std::clamp(heading, headingCentre - headingRange, headingCentre + headingRange);
    // fmod keeps the sign of its argument, so ten full turns are added first: -0.1 becomes about
    // 62.73 and wraps to about 6.18.
    if (heading < 0.0f) heading += 20.0f * kPi;
    heading = std::fmod(heading, kTwoPi);
    pitch = std::clamp(pitch + pitchInput * params.pitchSpeed * dt, params.pitchMinimum, params.pitchMaximum);
    ComputeMoveSpeeds();

    if (fireHeld && inventory && inventory->GetSelectedItem()) {
        inventory->UseSelected();
        // Looks the item up again, because using it may have changed the selection. An item that
        // does not repeat clears the flag, so one press uses it once; a repeating one goes on
        // until release.
        CItem* still = inventory->GetSelectedItem();
        if (!still || !still->repeatsWhileHeld) fireHeld = 0;
    } else {
        fireHeld = 0;
    }
}

void CCreature::ComputeMoveSpeeds() {
    float f = forwardInput, s = sideInput;
    const float length = std::sqrt(f * f + s * s);
    // Keeps diagonals from being faster: inputs 1 and 1 become about 0.71 each. Shorter inputs
    // stay as they are, so a controller can ask for a slow walk.
    if (length > 1.0f) f /= length, s /= length;
    const CreatureSpeeds& speeds = params.speeds[std::min(movementMode, 3u)];
    forwardSpeed = f * (f > 0.0f ? speeds.forward : speeds.backward);
    // Side input is positive to the right but the frame's y axis points left, hence the minus.
    sideSpeed = -(s * speeds.sideways);
}

bool CCreature::IsGrounded() const {
    // Small drops and very short gaps still count as ground, so uneven floor does not break a
    // walk. For 0.4 seconds after a jump the answer is no, even if the feet still touch.
    return (largestDrop < 0.05f || airborneTime < 0.02f) && WorldTime() - lastJumpTime > 0.4f;
}

void CCreature::UpdateMotion(float dt) {
    const CVector3 position = transform.translation;
    // A move counts from 0.01 units on. lastPosition is kept until then, so a slow drift adds up
    // over several ticks and is noticed in the end.
    if ((position - lastPosition).LengthSquared() >= 0.0001f) {
        standingStillTime = 0.0f;
        lastPosition = position;
    } else {
        standingStillTime += dt;
    }
    UpdateVelocity(dt);
    Accelerate(CVector3(0.0f, 0.0f, -1.0f), params.gravity, dt);
    // Taken after UpdateVelocity, which may have started a jump, and before the move, so that the
    // test at the end sees a change caused by the collision alone.
    const bool groundedBefore = IsGrounded();
    const bool longInAir = airborneTime >= 0.4f;
    CGameWorld* world = GetCurrentWorld();
    if (world) MoveAndCollide(&world->octree, dt, false, 4, nullptr);

    const bool touching = !hitObjects.empty();
    if (touching && !contactNormals.empty()) contactNormal = contactNormals.back();
    const float walkable = std::cos(std::atan(slopeLimit));
    // A contact steeper than the limit makes the creature slide, and UpdateVelocity then ignores
    // steering and jumps. The limit of 0.3 seconds without movement ends this for a creature
    // wedged between steep faces, which could not get out otherwise.
    sliding = touching && contactNormal.z < walkable && standingStillTime < 0.3f;
    const float z = transform.translation.z;
    if (touching) {
        // largestDrop is left as it was, because the landing test below still needs the height of
        // the fall that has just ended.
        airborneTime = 0.0f;
    } else {
        // Exactly zero means that the previous move touched something, so this is the first tick
        // in the air and the measurement starts here. The drop is an absolute difference, so
        // rising counts as well as falling.
        if (airborneTime == 0.0f) {
            takeOffHeight = z;
            largestDrop = 0.0f;
        }
        airborneTime += dt;
        largestDrop = std::max(largestDrop, std::fabs(takeOffHeight - z));
    }
    // Records a landing after at least 0.4 seconds in the air and more than 0.35 units of height
    // difference, which leaves out kerbs and small hops. Trigger 84 reports it for the next 0.2
    // seconds.
    if (!groundedBefore && longInAir && IsGrounded() && largestDrop > 0.35f) lastLandingTime = WorldTime();
}

void CCreature::UpdateVelocity(float dt) {
    // On too steep a slope the velocity is left to gravity and the collision response.
    if (sliding) return;
    const bool grounded = IsGrounded();
    float limit = params.groundAcceleration;
    CVector3 desired;
    const bool locking = IsLockingAnimation(currentAnimation, animationTime);
    // A locking animation replaces the input: a roll supplies its own sideways velocity and the
    // others ask for zero. Unless the animation drives the vertical, the current fall speed is
    // kept.
    if (locking) {
        GetAnimationVelocity(desired, currentAnimation, animationTime);
        if (!AnimationDrivesVertical(currentAnimation, animationTime)) desired.z = velocity.z;
    } else if (grounded) {
        const CVector3 local = GetFrame().RotateVector(CVector3(forwardSpeed, sideSpeed, 0.0f));
        const float length = local.Length();
        // Lays the wanted velocity along the ground and stretches it back to its former length, so
        // a slope does not slow the walk: speed 2 straight up a 45 degree slope projects to 1.41
        // and is scaled to 2 again. The upward part is then removed, so walking uphill adds no
        // lift.
        desired = local - contactNormal * contactNormal.Dot(local);
        const float projected = desired.Length();
        if (projected > 0.0f) desired *= length / projected;
        if (desired.z > 0.0f) desired.z = 0.0f;
    } else if (velocity.z >= 0.0f && params.airControl && (forwardSpeed != 0.0f || sideSpeed != 0.0f)) {
        desired = GetFrame().RotateVector(CVector3(forwardSpeed, sideSpeed, 0.0f));
        desired.z = velocity.z;
        limit = params.airAcceleration;
    } else {
        desired = velocity;
    }
    CVector3 change = desired - velocity;
    // Limits the change of velocity per tick: an acceleration of 20 with a step of 0.05 allows at
    // most 1 unit, applied to the whole vector so that its direction is kept.
    const float most = limit * dt;
    const float length = change.Length();
    if (length > most && length > 0.0f) change *= most / length;
    velocity += change;

    // Standing still for 0.3 seconds also permits a jump, so a creature stuck without ground
    // contact can free itself. A request that cannot be served yet waits until it can or until the
    // key is released.
    if (jumpRequested && (grounded || standingStillTime > 0.3f) && !locking && IsAlive()) {
        jumpRequested = 0;
        lastJumpTime = WorldTime();
        // While rising the speed is raised to jumpSpeed rather than added to it, so lifts do not
        // stack. While falling it is added: -1 with a jump speed of 5 gives 4.
        if (velocity.z > 0.0f)
            velocity.z = std::max(velocity.z, params.jumpSpeed);
        else
            velocity.z += params.jumpSpeed;
    }
}

// ---- Animation -------------------------------------------------------------------------------

float CCreature::AnimationDuration(uint32_t animation) const {
    // A missing animation has length 0 and so passes as finished at once, which keeps it from
    // holding the creature in a pose that cannot end.
    if (animation >= params.animations.size() || !params.animations[animation]) return 0.0f;
    return params.animations[animation]->length;
}

void CCreature::PlayAnimation(uint32_t animation, float startTime) {
    // Id and time are recorded even when there is no track to play, so movement rules and state
    // messages work without a mesh instance.
    currentAnimation = animation;
    animationTime = startTime;
    CMeshInstance* instance = GetMeshInstance();
    if (instance && animation < params.animations.size() && params.animations[animation])
        instance->SetAnimation(params.animations[animation], startTime, kAnimationBlend, 1, nullptr, 1.0f);
}

bool CCreature::IsLockingAnimation(uint32_t a, float) {
    // The ranges rely on the order of the animation ids; an id inserted between their ends becomes
    // locking as well.
    return a == RollLeft || a == RollRight || (a >= PeekFirst && a <= SurrenderIdle) ||
           (a >= LookLeft && a <= CrouchLookRight);
}

void CCreature::GetAnimationVelocity(CVector3& out, uint32_t animation, float time) {
    out = CVector3();
    if (animation != RollLeft && animation != RollRight) return;
    const AnimTrack* track = animation < params.animations.size() ? params.animations[animation] : nullptr;
    // Without a usable track the roll is taken to last one second.
    const float rate = track && track->length > 0.0f ? 1.0f / track->length : 1.0f;
    const float f = std::clamp(time * rate, 0.0f, 1.0f);
    // s is (1 - 2f) squared, and the speed factor is 1 - s * s: 0 at the start, 0.94 after a
    // quarter, 1 halfway and 0 again at the end. The roll thus starts and stops softly.
    const float s = (2.0f * (0.5f - f)) * (2.0f * (0.5f - f));
    const float speed = (1.0f - s * s) * params.speeds[CreatureMode::Crouch].sideways;
    const CVector3 local(0.0f, animation == RollLeft ? speed : -speed, 0.0f);
    CVector3 world = GetFrame().RotateVector(local);
    // The roll follows the ground like a walk: it is projected onto the contact plane and
    // stretched back to the intended speed.
    world -= contactNormal * contactNormal.Dot(world);
    const float length = world.Length();
    out = length > 0.0f ? world * (speed / length) : CVector3();
}

// The checks run by rank: an unfinished locking animation, then the air, then landing and getting
// up, then crouching, and last the table for ordinary movement. An earlier case returns before a
// later one can replace its choice.
void CCreature::UpdateAnimation(float) {
    const uint32_t c0 = currentAnimation;
    if (IsLockingAnimation(c0, animationTime) && animationTime < AnimationDuration(c0)) return;
    const float planar = std::fabs(velocity.x) + std::fabs(velocity.y);
    // Horizontal speed, as the sum of the absolute x and y parts, decides between the moving and
    // the standing variant, with the border at 2.
    auto fallChoice = [&] { PlayAnimation(planar <= 2.0f ? FallStand : Fall, 0.0f); };
    if (!IsGrounded()) {
        if (!InAir(c0)) {
            if (velocity.z >= 0.0f)
                PlayAnimation(planar > 2.0f ? Jump : JumpStand, 0.0f);
            else
                fallChoice();
        } else if ((c0 == Jump || c0 == JumpStand) && animationTime >= AnimationDuration(c0)) {
            fallChoice();
        }
        return;
    }
    // d is the row of kTable: 0 at rest, 1 forward, 2 left, 3 right, 4 back, 5 and 6 turning on
    // the spot. With equal forward and side speeds the sideways row wins.
    uint32_t d = 0;
    const float f = forwardSpeed, s = sideSpeed;
    if (f == 0.0f && s == 0.0f)
        d = turnInput > 0.5f ? 5 : turnInput < -0.5f ? 6 : 0;
    else if (std::fabs(f) > std::fabs(s))
        d = f > 0.0f ? 1 : 4;
    else
        d = s > 0.0f ? 2 : 3;

    // Being grounded with an air animation still current means that the creature has just come
    // down.
    if (InAir(currentAnimation)) PlayAnimation(planar > 2.0f ? Land : LandStand, 0.0f);
    uint32_t c = currentAnimation;
    // Landing and getting up play to their end just for a creature that stands still; movement
    // cuts them short.
    if (d == 0) {
        if (InCrouchGroup(c) && movementMode != CreatureMode::Crouch) {
            // Getting up mirrors crouching down: a crouch of length 0.6 interrupted at 0.2 starts
            // GetUp at 0.4, since little of the way remains. Going down below uses the same rule
            // the other way round.
            PlayAnimation(GetUp, c == Crouch ? AnimationDuration(Crouch) - animationTime : 0.0f);
            c = currentAnimation;
        }
        if ((c == GetUp || c == Land || c == LandStand) && animationTime < AnimationDuration(c)) return;
    }
    if (c == LookLeft || c == LookRight) {
        if (animationTime < 0.0f || animationTime < AnimationDuration(c)) return;
    }
    if (movementMode == CreatureMode::Crouch) {
        if (!InCrouchGroup(c)) {
            PlayAnimation(Crouch, c == GetUp ? AnimationDuration(GetUp) - animationTime : 0.0f);
        } else if (d == 2 || d == 3) {
            // Sideways movement while crouched is a roll, whose speed comes from
            // GetAnimationVelocity and not from sideSpeed.
            const uint32_t roll = d == 2 ? RollLeft : RollRight;
            const bool rolling = c == roll && animationTime < AnimationDuration(roll);
            PlayAnimation(roll, rolling ? animationTime : 0.0f);
        } else if (!(c == Crouch && animationTime < AnimationDuration(Crouch))) {
            PlayAnimation(CrouchIdle, 0.0f);
        }
        return;
    }
    static const uint32_t kTable[7][3] = {{Idle, Idle, Idle},
                                          {Forward, RunForward, SneakForward},
                                          {StrafeLeft, RunStrafeLeft, SneakStrafeLeft},
                                          {StrafeRight, RunStrafeRight, SneakStrafeRight},
                                          {Backward, RunBack, SneakBack},
                                          {TurnLeft, TurnLeft, TurnLeft},
                                          {TurnRight, TurnRight, TurnRight}};
    const uint32_t wanted = kTable[d][std::min(movementMode, 2u)];
    // Without this return a walking cycle would be set afresh on each tick.
    if (wanted == c) return;
    // Strides carry their phase over from one walking animation to the next.
    PlayAnimation(wanted, d >= 1 && d <= 4 ? animationTime : 0.0f);
}

// ---- Controls --------------------------------------------------------------------------------

void CCreature::HandleInput(const InputEvent& e) {
    const float v = e.value;
    switch (e.action) {
    case 19: forwardInput = v; break;
    case 20: forwardInput = -v; break;
    case 21: sideInput = -v; break;
    case 22: sideInput = v; break;
    case -19: if (forwardInput > 0.0f) forwardInput = 0.0f; break;
    case -20: if (forwardInput < 0.0f) forwardInput = 0.0f; break;
    case -21: if (sideInput < 0.0f) sideInput = 0.0f; break;
    case -22: if (sideInput > 0.0f) sideInput = 0.0f; break;
    case 31: if (canJump) jumpRequested = 1; break;
    // Letting go withdraws a jump that has not been carried out yet.
    case -31: if (canJump) jumpRequested = 0; break;
    case 37: movementMode = CreatureMode::Crouch; break;
    case 38: movementMode = CreatureMode::Sneak; break;
    case 39: movementMode = CreatureMode::Run; break;
    case -37: if (movementMode == CreatureMode::Crouch) movementMode = CreatureMode::Walk; break;
    case -38: if (movementMode == CreatureMode::Sneak) movementMode = CreatureMode::Walk; break;
    case -39: if (movementMode == CreatureMode::Run) movementMode = CreatureMode::Walk; break;
    case 42: fireHeld = 1; break;
    case -42: fireHeld = 0; break;
    case 43: if (inventory) inventory->SelectNext(); break;
    case 44: if (inventory) inventory->SelectPrevious(); break;
    default: break;
    }
}

void CCreature::ClearControls() {
    fireHeld = 0;
    forwardInput = sideInput = 0.0f;
    jumpRequested = 0;
}

void CCreature::SetPlacement(const CXForm& t) {
    // Keeps just the facing of the given transform; tilt is dropped and the body itself stays
    // unrotated.
    heading = std::atan2(t.row[0].y, t.row[0].x);
    if (heading < 0.0f) heading += kTwoPi;
    SetTransform(CXForm(t.translation));
    // Marks the creature as airborne, as in Spawn, so the ground state is found anew by the next
    // touching move instead of being carried over from the old place.
    airborneTime = largestDrop = 10.0f;
    takeOffHeight = t.translation.z + 10.0f;
}

float CCreature::GetTriggerValue(uint32_t id) {
    if (id == 0) return 1.0f;
    const float now = WorldTime();
    // Ids 80, 81, 82 and 85 stand for movement modes 0, 1, 2 and 3. They are on while the creature
    // moves over ground; standingStillTime is exactly zero after a tick that registered movement.
    if (id >= 80 && id <= 85 && id != 83 && id != 84) {
        const uint32_t mode = id == 85 ? 3u : id - 80u;
        return movementMode == mode && standingStillTime == 0.0f && IsGrounded() ? 1.0f : 0.0f;
    }
    if (id == 83) return now - lastJumpTime <= 0.2f && lastJumpTime >= 0.0f ? 1.0f : 0.0f;
    if (id == 84) return now - lastLandingTime <= 0.2f && lastLandingTime >= 0.0f ? 1.0f : 0.0f;
    CMeshInstance* instance = GetMeshInstance();
    return instance ? instance->animState.IsInMarker(id) : 0.0f;
}

float CCreature::GetDistanceTo(CPlayer* player) {
    if (!player) return 0.0f;
    const CVector3 d = transform.translation - player->viewPosition;
    // The absolute axis offsets are summed and scaled by half the factor CBody uses, so a creature
    // counts as half as far away as a body at the same place: (30, 40, 0) gives 0.35.
    return 0.005f * (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z));
}

// ---- Damage ----------------------------------------------------------------------------------

float CCreature::OnMaximumDamage() {
    OnDestroyed();
    return damageTaken;
}

// Death just stamps the time here; the creature is not marked for deletion, and GetEyeTransform
// uses the stamp to move the view.
void CCreature::OnDestroyed() { timeOfDeath = WorldTime(); }

void CCreature::SetDamage(float damage) {
    const bool wasAlive = IsAlive();
    damageTaken = damage;
    // Stamps the time just on the change from alive to dead, so repeated damage messages do not
    // restart the move to the death view.
    if (wasAlive && !IsAlive()) OnDestroyed();
}

// ---- The AI control interface ------------------------------------------------------------------

const CXForm* CCreature::GetTransform() {
    if (CMeshInstance* instance = GetMeshInstance()) return &instance->GetWorldTransform();
    return &transform;
}

void CCreature::GetCentre(CVector3& out) {
    CMeshInstance* instance = GetMeshInstance();
    const CVector3 centre = instance && instance->mesh ? instance->mesh->centre : CVector3();
    out = GetTransform()->TransformPoint(centre);
}

void CCreature::StopMoving() { forwardInput = sideInput = turnInput = pitchInput = 0.0f; }

void CCreature::StartAction1() {
    // The look animations lock movement, so the creature comes to a stop until this one has ended.
    if (movementMode != CreatureMode::Crouch) PlayAnimation(LookLeft, 0.0f);
}

void CCreature::StartAction2() {
    if (movementMode != CreatureMode::Crouch) PlayAnimation(LookRight, 0.0f);
}

void CCreature::SteerToward(const CVector3& target, float, float speed, float arrivalDistance) {
    const CVector3 at = transform.translation;
    float d = std::fabs(target.x - at.x) + std::fabs(target.y - at.y);
    // Arrival needs both a short horizontal distance and a target inside the bounding box, so a
    // target on another floor straight above does not count as reached.
    if (d < arrivalDistance && IsBetween(target.x, box.minimum.x, box.maximum.x) &&
        IsBetween(target.y, box.minimum.y, box.maximum.y) && IsBetween(target.z, box.minimum.z, box.maximum.z)) {
        forwardInput = sideInput = 0.0f;
        return;
    }
    // The floor of 1 slows the approach: with speed 1 a target 4 units ahead gives input 1, and
    // one half a unit ahead gives 0.5. It also avoids a division by zero.
    d = std::max(d, 1.0f);
    const float k = speed / d;
    const CVector3 local = GetFrame().InverseTransformPoint(target);
    forwardInput = local.x * k;
    sideInput = -(local.y * k);
}

void CCreature::MoveToward(const CVector3& direction, float, float speed) {
    // The direction is not normalised, so its length scales the input; ComputeMoveSpeeds later
    // caps the combined input at 1.
    const CVector3 local = GetFrame().InverseRotateVector(direction);
    forwardInput = local.x * speed;
    sideInput = -(local.y * speed);
}

void CCreature::TurnToward(const CVector3& target, float) {
    const CVector3 local = GetFrame().InverseTransformPoint(target);
    // Maps the angle to the target onto -turnRate to turnRate: a target a quarter turn to the left
    // gives -0.5 * turnRate, which UpdateLook subtracts and so turns left. A target on the
    // vertical axis has no direction and leaves the input alone.
    if (local.x != 0.0f || local.y != 0.0f) turnInput = std::atan2(local.y, local.x) * turnRate * (-1.0f / kPi);
}

bool CCreature::UseItem(uint32_t itemId, const CVector3& aim) {
    if (!inventory) return false;
    inventory->aimPoint = aim;
    inventory->usePending = 1;
    // True means used, so a controller can tell success from a refusal or a cool-down.
    return inventory->UseItem(itemId) == ItemUse::Used;
}

// ---- Drawing and bounds ----------------------------------------------------------------------

void CCreature::Draw(CRenderer* renderer) {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    // With a camera of type 1 the local player's living body is not drawn, nor are its items and
    // attach effects. The debug key below is not read then either.
    if (IsControlledByLocalPlayer() && IsAlive() && camera && camera->GetCameraType() == 1) return;
    CSphereCollisionObject::Draw(renderer);
    if (inventory) inventory->RenderItems(renderer);
    RenderAttachObjects(renderer);
    if (DebugEngineOn && platform::WasKeyPressed('O')) debugView = !debugView;
    if (debugView) {
        DrawWireBox(renderer, box, 0xFFFF00FFu);
        if (controller) controller->DrawDebug(renderer);
    }
}

void CCreature::ComputeBounds() {
    localBox = SpheresBox();
    CMeshInstance* root = GetMeshInstance();
    if (!root) return;
    // An upright cylinder around the body axis that holds every vertex of the instance tree.
    const CXForm frame(transform.translation);
    float r2 = 0.0f, lo = FLT_MAX, hi = -FLT_MAX;
    std::vector<CMeshInstance*> stack{root};
    while (!stack.empty()) {
        CMeshInstance* instance = stack.back();
        stack.pop_back();
        for (const CMeshInstance::Attached& a : instance->attached)
            if (a.instance) stack.push_back(a.instance);
        if (!instance->mesh) continue;
        // The root's vertices are already in body space; attached instances are brought there
        // through a frame without rotation. Using the radius makes the box independent of heading:
        // a vertex at x = 3, y = 4 widens it to 5 on each side.
        const CXForm relative = instance == root ? CXForm() : frame.GetRelative(instance->GetWorldTransform());
        for (const CVector3& v : instance->mesh->vertices) {
            const CVector3 p = relative.TransformPoint(v);
            r2 = std::max(r2, p.x * p.x + p.y * p.y);
            lo = std::min(lo, p.z);
            hi = std::max(hi, p.z);
        }
    }
    // No vertex was found, so the box around the collision spheres stands.
    if (lo > hi) return;
    const float r = std::sqrt(r2);
    const CBoundingBox cylinder(CVector3(-r, -r, lo), CVector3(r, r, hi));
    localBox = spheres.empty() ? cylinder : localBox.GetUnion(cylinder);
}

void CCreature::GetEyeTransform(CXForm& out) {
    CMeshInstance* instance = GetMeshInstance();
    out = GetFrame();
    auto eyeOf = [&](uint32_t pointId, CXForm& eye) {
        std::vector<CMeshInstance*> stack;
        if (instance) stack.push_back(instance);
        // Searches the instance tree level by level, so a point on the body wins over one on
        // something attached to it. When none is found, eye keeps its earlier value.
        for (size_t i = 0; i < stack.size(); ++i) {
            CMeshInstance* at = stack[i];
            if (const int32_t point = FindAttachPoint(at->mesh, pointId); point >= 0) {
                at->GetAttachPointTransform(uint32_t(point), eye);
                return true;
            }
            for (const CMeshInstance::Attached& a : at->attached)
                if (a.instance) stack.push_back(a.instance);
        }
        return false;
    };
    // Brings the pose up to date before the attach points are read from it; otherwise the eye
    // could trail the animation.
    if (instance) instance->Animate();
    eyeOf(kEyePoint, out);
    out.RotateLocalY(pitch);
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (camera && camera->view) {
        // The weight shrinks with the field of view: eyeBlend 0.5, a field of 45 and a divisor of
        // 90 give 0.25. At or above the divisor it stays at eyeBlend.
        const float t = params.eyeBlend * std::clamp(camera->view->fieldOfView / params.eyeFovDivisor, 0.0f, 1.0f);
        TMatrix blended;
        Matrix33Slerp(blended, camera->view->GetRotation(), out.GetRotation(), t);
        out.SetRotation(blended);
    }
    CXForm death;
    if (!IsAlive() && eyeOf(kDeathEyePoint, death)) {
        death.RotateLocalY(-0.4f);
        const float since = WorldTime() - timeOfDeath;
        // Over the first second after death the view passes from the living eye to the death
        // point, a quarter of the way after 0.25 seconds. The lower bound of 0 covers a time of
        // death that lies ahead of the world clock.
        if (since < 1.0f) {
            CXForm living = out;
            out.Interpolate(living, death, std::max(0.0f, since));
        } else {
            out = death;
        }
    }
    // Keep the eye out of walls: pull it back to where a ray from the head first meets geometry.
    if (world) {
        const float reach = camera && camera->view ? 1.4f * camera->view->nearDistance : 0.42f;
        const CVector3 from = GetFrame().TransformPoint(CVector3(0.0f, 0.0f, 1.25f));
        RayInfo ray(from, out.translation);
        CBoundedObject* hit = nullptr;
        if (world->octree.MarchRay(ray, &hit, 0x100004u, true, reach, 0))
            out.translation = from + (out.translation - from) * std::clamp(ray.result.fraction, 0.0f, 1.0f);
    }
}

// ---- State and messages ----------------------------------------------------------------------

void CCreature::WriteState(uint8_t* r) const {
    const CVector3& p = transform.translation;
    // This reports a position out of range but still writes the record.
    if (!IsBetween(p.x, 0.0f, 10000.0f) || !IsBetween(p.y, 0.0f, 10000.0f) || !IsBetween(p.z, 0.0f, 10000.0f))
        DebugPrintf("CCreature: Error In Current Position! (%f,%f,%f)\n", double(p.x), double(p.y), double(p.z));
    // Position keeps full floats, while the rest is scaled into 16 bits: velocity and times in
    // steps of 0.01 up to 327.67, heading and inputs in steps of 0.001, take-off height in steps
    // of 0.05. Longer times are held at the limit. ReadState must mirror these offsets and
    // factors.
    PutF32(r + 0, p.x);
    PutF32(r + 4, p.y);
    PutF32(r + 8, p.z);
    PutI16(r + 12, Quantise(velocity.x, 100.0f));
    PutI16(r + 14, Quantise(velocity.y, 100.0f));
    PutI16(r + 16, Quantise(velocity.z, 100.0f));
    PutI16(r + 18, Quantise(heading, 1000.0f));
    r[20] = uint8_t(movementMode);
    r[21] = uint8_t(currentAnimation);
    PutI16(r + 22, Quantise(animationTime, 100.0f));
    PutI16(r + 24, Quantise(forwardInput, 1000.0f));
    PutI16(r + 26, Quantise(sideInput, 1000.0f));
    PutI16(r + 28, Quantise(takeOffHeight, 20.0f));
    PutI16(r + 30, Quantise(largestDrop, 100.0f));
    PutI16(r + 32, Quantise(airborneTime, 100.0f));
}

bool CCreature::ReadState(const uint8_t* r, size_t size) {
    if (!r || size < CreatureMsg::kRecordBytes) return false;
    const CVector3 p(GetF32(r + 0), GetF32(r + 4), GetF32(r + 8));
    CGameWorld* world = GetCurrentWorld();
    const bool inside = world && world->octree.root && IsBetween(p.x, world->octree.root->box.minimum.x, world->octree.root->box.maximum.x) &&
                        IsBetween(p.y, world->octree.root->box.minimum.y, world->octree.root->box.maximum.y) &&
                        IsBetween(p.z, world->octree.root->box.minimum.z, world->octree.root->box.maximum.z);
    // A position outside the level, or one that would overlap something, is reported and not
    // applied; the remaining fields are still taken over.
    if (!inside) {
        DebugPrintf("CCreature: Error In Position Update! (%f,%f,%f)\n", double(p.x), double(p.y), double(p.z));
    } else {
        CXForm placed = transform;
        placed.translation = p;
        if (TestOverlap(placed, &world->octree))
            DebugPrintf("Warning: Inconsistency in position - cannot update right now.\n");
        else
            SetPlacement(CXForm(GetFrame().GetRotation(), p));
    }
    // Has to follow SetPlacement, which overwrites the heading and the airborne fields with its
    // own values.
    heading = float(GetI16(r + 18)) * 0.001f;
    // Values from the message are bounded before use, as the mode indexes the speed table and the
    // id the animation table.
    movementMode = std::min<uint32_t>(r[20], CreatureMode::Crouch);
    const uint32_t animation = r[21] < CreatureAnim::kCount ? r[21] : CreatureAnim::kNone;
    PlayAnimation(animation, float(GetI16(r + 22)) * 0.01f);
    forwardInput = float(GetI16(r + 24)) * 0.001f;
    sideInput = float(GetI16(r + 26)) * 0.001f;
    velocity = CVector3(float(GetI16(r + 12)), float(GetI16(r + 14)), float(GetI16(r + 16))) * 0.01f;
    takeOffHeight = float(GetI16(r + 28)) * 0.05f;
    largestDrop = float(GetI16(r + 30)) * 0.01f;
    airborneTime = float(GetI16(r + 32)) * 0.01f;
    return true;
}

WorldMessage CCreature::BuildCreateMessage(bool) {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return WorldMessage();
    WorldMessage m = world->NewMessage(CreatureMsg::kCreateBytes, CGameObject::id, msg::kTypeCreateReplica);
    m.PutU32(msg::kFrameCounter, world->frameCount);
    m.PutU8(msg::kClassCode, kClassCode);
    m.PutU32(msg::kOwnerId, ownerId);
    m.PutU32(16, meshResource);
    uint8_t record[CreatureMsg::kRecordBytes];
    WriteState(record);
    m.PutBytes(CreatureMsg::kCreateRecordAt, record, sizeof record);
    // Damage is not part of the shared record; here it follows in two bytes, in steps of 0.01 up
    // to 327.67. Later changes travel in the message from BuildControlMessage, not in the state
    // message.
    m.PutU16(CreatureMsg::kCreateDamageAt, uint16_t(Quantise(damageTaken, 100.0f)));
    return m;
}

WorldMessage CCreature::BuildStateMessage() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return WorldMessage();
    WorldMessage m = world->NewMessage(CreatureMsg::kStateBytes, CGameObject::id, CreatureMsg::State);
    m.PutU32(msg::kFrameCounter, world->frameCount);
    uint8_t record[CreatureMsg::kRecordBytes];
    WriteState(record);
    m.PutBytes(CreatureMsg::kStateRecordAt, record, sizeof record);
    return m;
}

WorldMessage CCreature::BuildControlMessage() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return WorldMessage();
    WorldMessage m = world->NewMessage(CreatureMsg::kDamageBytes, CGameObject::id, CreatureMsg::Damage);
    m.PutU32(msg::kFrameCounter, world->frameCount);
    m.PutU16(CreatureMsg::kDamageAt, uint16_t(Quantise(damageTaken, 100.0f)));
    return m;
}

bool CCreature::HandleMessage(uint32_t, const WorldMessage& m) {
    const auto damageAt = [&](size_t at) { return float(int16_t(m.U16(at))) * 0.01f; };
    switch (m.Type()) {
    case msg::kTypeCreate:
    case msg::kTypeCreateReplica:
        // The extra 2 bytes are the damage after the record; a shorter message is refused before
        // anything changes.
        if (!m.Has(CreatureMsg::kCreateRecordAt, CreatureMsg::kRecordBytes + 2)) return false;
        // Collision spheres show that Spawn has already run, so a repeated create message just
        // updates the creature. A new one is spawned at the origin, and ReadState then moves it
        // into place.
        if (!HasCollisionSpheres()) {
            Spawn(int32_t(m.U32(16)), CXForm());
            SetOwnerId(m.U32(msg::kOwnerId));
        }
        ReadState(m.Bytes(CreatureMsg::kCreateRecordAt, CreatureMsg::kRecordBytes), CreatureMsg::kRecordBytes);
        SetDamage(damageAt(CreatureMsg::kCreateDamageAt));
        return true;
    case CreatureMsg::Damage:
        SetDamage(damageAt(CreatureMsg::kDamageAt));
        return true;
    case CreatureMsg::State:
        // State that arrives before the create message is dropped, yet reported as handled.
        if (HasCollisionSpheres())
            ReadState(m.Bytes(CreatureMsg::kStateRecordAt, CreatureMsg::kRecordBytes), CreatureMsg::kRecordBytes);
        return true;
    case ItemMsg::UseRequest:
        if (inventory) inventory->HandleUseMessage(m);
        return true;
    case ItemMsg::State:
        if (inventory) inventory->ReadStateMessage(m);
        return true;
    default:
        return false;
    }
}
