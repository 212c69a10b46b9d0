// The drive model: controls become steering angles, brakes, engine and boost forces, thruster
// forces and the per-tick physics step of the wheels, the body and a coupled body.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/physics/ForceAccumulator.h"
#include "engine/physics/VehicleDescription.h"
#include "engine/physics/Wheel.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/ShadedMesh.h"
#include "game/skaters/ItemInventory.h"
#include "game/skaters/Items.h"
#include "game/skaters/Vehicle.h"
#include "platform/ByteStream.h"

namespace {

// Caps the wheel speed used for the torque lookup and for the engine pitch.
constexpr float kMaxRimSpeed = 45.0f;
constexpr float kAirControl = 16.0f;
constexpr float kAllWheelSpeed = 30.0f;

// Zero without mass properties, which also makes forces scaled by mass vanish.
float BodyMassOf(const CRigidBodyState& s) { return s.massProperties ? s.massProperties->mass : 0.0f; }

// A thruster's input value; false when its condition does not hold this tick.
struct ThrusterInput {
    bool active = false;
    float value = 0.0f;
};

}  // namespace

// Runs the boost store, turns steering input into an angle, then passes brakes and angles to the
// wheels. Engine force is applied later, in Drivetrain.
void CVehicle::ApplyControls(float dt) {
    if (!description) return;
    const CVehicleParameters& p = description->vehicle;
    boost += dt * boostRecharge;
    // Recharge continues during use, so the store changes by boostRecharge - 1 per second while
    // boosting. When it runs dry boostOn is cleared, and a new press is needed to start again.
    if (boostOn) boost -= dt;
    if (boost > boostCapacity) boost = boostCapacity;
    if (boost < 0.0f) {
        boost = 0.0f;
        boostOn = 0;
    }
    const float s = state.linearVelocity.ApproxLength();
    const float r = p.GetSteerRate(s), q = p.GetSteerReturnRate(s);
    const float maxAngle = p.maxSteerAngle;
    // For a vehicle the local player doesn't steer, steeringAngle already holds the value set by
    // SteerToward or a network message and must not be pulled back to centre.
    if (IsLocallyControlled()) {
        const float i = steeringInput;
        // Exactly -1 or 1 is treated as a key, which swings the wheels at a limited rate up to the
        // lock. Values in between are treated as a stick and set the angle directly.
        if (i == -1.0f) {
            if (steeringAngle > -maxAngle) steeringAngle = std::max(steeringAngle - r * dt, -maxAngle);
        } else if (i == 1.0f) {
            if (steeringAngle < maxAngle) steeringAngle = std::min(steeringAngle + r * dt, maxAngle);
        } else if (i == 0.0f) {
            // The limit at 0 stops the return from overshooting: at angle 0.1 with q * dt of 0.2
            // the result is 0, not -0.1.
            steeringAngle = steeringAngle > 0.0f ? std::max(steeringAngle - q * dt, 0.0f)
                                                 : std::min(steeringAngle + q * dt, 0.0f);
        } else {
            // The power is taken of the magnitude and the sign put back, since a negative base
            // with a fractional exponent gives NaN. With exponent 2, -0.5 becomes -0.25.
            const float x = std::copysign(std::pow(std::fabs(i), p.analogSteerExponent), i);
            const float k = (modifier + 1.0f) * 0.5f;
            // The clamp to 0..1 means the exponent moves from its at-rest to its at-speed value
            // over the first unit of forward speed.
            const float forward = std::clamp(state.orientation.row[0].Dot(state.linearVelocity), 0.0f, 1.0f);
            const float e = p.modifierExponentAtRest + (p.modifierExponentAtSpeed - p.modifierExponentAtRest) * forward;
            const float w = std::pow(k, e);
            // w blends two full-stick angles: 0 gives maxAngle and 1 gives analogSteerScale, each
            // multiplied by x.
            steeringAngle = x * maxAngle + (x * p.analogSteerScale - x * maxAngle) * w;
        }
    }
    UseItemIfRequested();
    // The first two wheels are the front pair and the last two the rear. With exactly two wheels
    // the pairs coincide, and the rear brake, written last, decides.
    if (wheelCount >= 2) {
        wheels[0].SetLocked(frontBrake);
        wheels[1].SetLocked(frontBrake);
        wheels[wheelCount - 2].SetLocked(rearBrake);
        wheels[wheelCount - 1].SetLocked(rearBrake);
    }
    // Pitch input twists the body about its forward axis, but only when it has hit something or no
    // wheel touches the ground, so normal driving is unaffected.
    if (wheelCount > 3 && pitch != 0.0f && (hitObject || !AnyWheelInContact()))
        state.AddTorque(state.orientation.row[0] * (BodyMassOf(state) * pitch * kAirControl));
    if (wheelCount >= 2) {
        wheels[0].steeringAngle = wheels[1].steeringAngle = steeringAngle;
        // Rear wheels turn against the front ones: an angle of 0.4 with a factor of 0.5 gives
        // -0.2. Four wheels are required so that the pairs don't overlap.
        if (wheelCount >= 4 && p.rearCounterSteer > 0.0f)
            wheels[wheelCount - 1].steeringAngle = wheels[wheelCount - 2].steeringAngle = -steeringAngle * p.rearCounterSteer;
    }
}

void CVehicle::UseItemIfRequested() {
    if (!useItemRequest || itemToUse == -1 || !inventory) return;
    inventory->UseItem(itemToUse);
    const CItem* item = GetItemById(itemToUse);
    // The request outlives this tick only if some of the item is left and it repeats while held;
    // otherwise each press uses it once.
    useItemRequest = inventory->GetCount(itemToUse) > 0 && item && item->repeatsWhileHeld ? 1 : 0;
}

// Each listed attach point holds a small record. Its selector picks an input and a condition, its
// kind picks how the resulting strength acts on the body, and the placement gives direction and
// position.
void CVehicle::EvaluateThrusters(float dt) {
    const ShadedMesh* mesh = description ? description->mesh : nullptr;
    if (!mesh) return;
    const CXForm pose = state.GetPose();
    const CVector3& u = state.linearVelocity;
    const float mass = BodyMassOf(state);
    // Runs from 1 when undamaged to 0 at maximum damage, and counts as 0 when no maximum is set.
    const float health = maximumDamage > 0.0f ? 1.0f - damageTaken / maximumDamage : 0.0f;
    const float scale = description->vehicle.driveScale;
    for (uint32_t index : thrusters) {
        if (index >= mesh->attachPoints.size()) continue;
        const MeshAttachPoint& placement = mesh->attachPoints[index];
        // The record is eight 4-byte values, 32 bytes, read in this fixed order. The length is
        // limited to the array so that a wrong dataLength can't run past it.
        platform::ByteReader in(placement.data.data(), std::min<size_t>(placement.dataLength, placement.data.size()));
        const float strength = in.F32();
        const uint32_t selector = in.U32(), kind = in.U32(), marker = in.U32();
        const float lower = in.F32(), upper = in.F32(), liftOffset = in.F32(), idleLift = in.F32();
        // A blob too short for its record gives no thrust rather than a guess.
        if (!in.Ok()) continue;
        // A is the thrust direction and P the point of application, both in world space.
        const CVector3 A = pose.RotateVector(placement.xform.row[0]);
        const CVector3 P = pose.TransformPoint(placement.xform.translation);
        ThrusterInput v;
        auto when = [&v](bool condition, float value) {
            v.active = condition;
            v.value = value;
        };
        switch (selector) {
        case 0: when(true, 1.0f); break;
        case 1: when(throttle > 0.0f, throttle); break;
        case 2: when(throttle < 0.0f, -throttle); break;
        case 3: when(lift > 0.0f, lift); break;
        case 4: when(lift < 0.0f, -lift); break;
        case 5: when(strafe < 0.0f, -strafe); break;
        case 6: when(strafe > 0.0f, strafe); break;
        case 7: when(yaw < 0.0f, -yaw); break;
        case 8: when(yaw > 0.0f, yaw); break;
        case 9: when(roll > 0.0f, roll); break;
        case 10: when(roll < 0.0f, -roll); break;
        case 11: when(pitch > 0.0f, pitch); break;
        case 12: when(pitch < 0.0f, -pitch); break;
        case 14: when(boostOn != 0, 1.0f); break;
        case 15: when(yaw == 0.0f, 1.0f); break;
        case 16: when(roll == 0.0f, 1.0f); break;
        case 17: when(pitch == 0.0f, 1.0f); break;
        case 18: when(auxiliary != 0, 1.0f); break;
        case 19: when(true, 1.0f - health); break;
        case 20: when(true, health); break;
        case 22: when(std::fabs(pitch) < 0.5f, state.orientation.row[1].z); break;
        case 23: when(std::fabs(pitch) < 0.5f, state.orientation.row[0].z); break;
        // These two take the vertical part of a body axis. It is signed, so the thrust reverses
        // when the body tilts the other way, and strong pitch input switches it off.
        case 24: {
            if (marker != 4) break;
            const CVector3 S = pose.RotateVector(placement.xform.row[1]);
            const CVector3 U = pose.RotateVector(placement.xform.row[2]);
            // Motion along S is removed, leaving the part of the flow that matters for lift.
            const CVector3 w = u - S * u.Dot(S);
            const float speed = w.Length();
            if (!(speed > 0.0f)) break;
            // With perpendicular axes this is the share of the flow direction along U cross S,
            // between -1 and 1. A zero speed has to be ruled out first because of the division.
            const float a = S.Cross(w * (1.0f / speed)).Normalized().Dot(U);
            // Lift exists strictly between the two bounds and grows with the square of speed. With
            // a 0.1, liftOffset 0.2, idleLift 0.1, throttle 0.5 and speed 10 it is (0.1 + 0.2 +
            // 0.05) * 100 = 35.
            if (lower < a && a < upper) when(true, (a + liftOffset + (1.0f - throttle) * idleLift) * speed * speed);
            break;
        }
        case 25: when(true, (u - A * u.Dot(A)).LengthSquared()); break;
        case 26: when(true, u.Dot(A) * u.Dot(A)); break;
        case 27: when(true, u.Dot(A)); break;
        // From here the inputs are squared for a gentler response: half yaw gives a quarter of the
        // thrust.
        case 28: when(yaw < 0.0f, yaw * yaw); break;
        case 29: when(yaw > 0.0f, yaw * yaw); break;
        case 30: when(roll > 0.0f, roll * roll); break;
        case 31: when(roll < 0.0f, roll * roll); break;
        case 32: when(pitch > 0.0f, pitch * pitch); break;
        case 33: when(pitch < 0.0f, pitch * pitch); break;
        default: break;
        }
        if (!v.active || v.value == 0.0f) continue;
        const float m = scale * strength * v.value;
        const CVector3 momentum = u * mass;
        const CVector3& L = state.angularMomentum;
        switch (kind) {
        // Applied at P, the force can also turn the body; kind 1 applies the same force without
        // that.
        case 0: state.AddForceAtPoint(A * m, P); break;
        case 1: state.AddForce(A * m); break;
        // Counters gravity: strength 1 cancels the body's whole weight. The input only switches it
        // on, and neither its size nor driveScale matters.
        case 2: state.AddForceAtPoint(description->parameters.gravity * (-strength * mass), P); break;
        case 3: state.AddForceAtPoint(CVector3(m * A.x, m * A.y, 0.0f), P); break;
        case 4: {
            const float d = momentum.Dot(A);
            if (d < 0.0f) state.AddForce(A * std::min(d / dt, m));
            break;
        }
        case 5: {
            const float d = L.Dot(A), f = std::min(d / dt, m);
            state.AddTorque(d <= 0.0f ? A * f : A * -f);
            break;
        }
        case 6: {
            const float s = momentum.ApproxLength();
            // A brake against the motion. The limit s / dt is the force that would stop the body
            // in one step, so it can't be pushed backwards: with momentum 10 and dt 0.1, at most
            // 100. Kind 7 does the same for spin.
            if (s > 0.0f) state.AddForce(momentum * -(std::min(s / dt, m) / s));
            break;
        }
        case 7: {
            const float s = L.ApproxLength();
            if (s > 0.0f) state.AddTorque(L * -(std::min(s / dt, m) / s));
            break;
        }
        case 8: state.AddTorque(A * m); break;
        default: break;
        }
    }
}

void CVehicle::Drivetrain(float dt) {
    if (!description) return;
    const CVehicleParameters& p = description->vehicle;
    CGameWorld* world = GetCurrentWorld();
    fuel -= fuelUse * throttle * dt;
    // An empty tank returns before the thrusters and the wheel drive, so neither gives any force,
    // boost included.
    if (fuel < 0.0f) {
        fuel = 0.0f;
        throttle = 0.0f;
        StopEngineSound();
        return;
    }
    EvaluateThrusters(dt);
    // The driven pair must exist: a description with fewer wheels than its drive kind names
    // drives nothing.
    uint32_t kind = p.driveKind;
    if ((kind <= DriveKind::LastPair && wheelCount < 2) || (kind == DriveKind::BothPairs && wheelCount < 4))
        kind = DriveKind::None;
    const uint32_t n = wheelCount;
    // Speed of the tyre surface, from spin rate and radius.
    auto rim = [this](uint32_t i) { return wheels[i].spinRate * wheels[i].radius; };
    float w = 0.0f;
    if (kind == DriveKind::FirstPair) w = (rim(0) + rim(1)) * 0.5f;
    if (kind == DriveKind::LastPair) w = (rim(n - 1) + rim(n - 2)) * 0.5f;
    if (kind == DriveKind::BothPairs) w = (rim(0) + rim(1) + rim(n - 1) + rim(n - 2)) * 0.25f;
    const float x = std::min(std::fabs(w), kMaxRimSpeed);
    // The lookup takes the speed without its sign; the direction of the torque comes from the
    // throttle.
    float torque = p.GetDriveTorque(x) * p.driveScale * throttle;
    if (boostOn) {
        torque *= p.boostTorqueFactor;
        state.AddForce(state.orientation.row[0] * (p.boostThrust * p.driveScale));
    }
    const bool contact = AnyWheelInContact();
    // A handbrake turn: yaw torque in proportion to the steering, so an angle of 0.3 with a
    // maximum of 0.6 gives half of handbrakeYawTorque. The maximum is tested because it is the
    // divisor.
    if (rearBrake && steeringAngle != 0.0f && contact && p.maxSteerAngle != 0.0f)
        state.AddTorque(state.orientation.row[2] * -(p.handbrakeYawTorque * steeringAngle / p.maxSteerAngle));
    if (engineSound >= 0 && world && world->sound) {
        if (ActiveSoundDesc* desc = world->sound->GetSoundDesc(engineSound)) {
            const int whole = int(x);
            // On the ground a rim speed of 20 gives (20 + 25) * 400 = 18000. In the air the same
            // speed gives 22000 under throttle, and 10000 with the throttle at zero.
            const int target = contact ? (whole + 25) * 400 : (throttle == 0.0f ? 10000 : whole * 600 + 10000);
            // Closing a third of the gap each tick makes the pitch glide instead of jumping when a
            // wheel leaves the ground.
            desc->frequency += (target - desc->frequency) / 3;
            ApplySoundFrequency(*desc);
        }
    }
    if (kind == DriveKind::FirstPair) {
        wheels[0].ApplyDriveTorque(torque * 0.5f, dt);
        wheels[1].ApplyDriveTorque(torque * 0.5f, dt);
    } else if (kind == DriveKind::LastPair) {
        wheels[n - 1].ApplyDriveTorque(torque * 0.5f, dt);
        wheels[n - 2].ApplyDriveTorque(torque * 0.5f, dt);
    } else if (kind == DriveKind::BothPairs) {
        const float f = std::clamp(state.orientation.row[0].Dot(state.linearVelocity) / kAllWheelSpeed, 0.0f, 1.0f);
        // Torque share of each front wheel: 0.1 at rest, rising to 0.4 at forward speed 30. Each
        // rear wheel gets 0.5 minus that, so the four shares add up to the whole torque.
        const float front = (f * 0.6f + 0.2f) * 0.5f;
        wheels[0].ApplyDriveTorque(torque * front, dt);
        wheels[1].ApplyDriveTorque(torque * front, dt);
        wheels[n - 1].ApplyDriveTorque(torque * (0.5f - front), dt);
        wheels[n - 2].ApplyDriveTorque(torque * (0.5f - front), dt);
    }
}

// Moves the wheels and gathers this tick's forces on the body, but doesn't integrate them;
// StepPhysics does that afterwards, for both bodies together when coupled.
void CVehicle::PhysicsStep(float dt) {
    if (!(dt > 0.0f)) return;
    COctree* octree = GetWorldOctree();
    SetCollisionFlags(false, false, true, true, true, false);
    for (uint32_t i = 0; i < wheelCount; ++i) {
        CWheel& wheel = wheels[i];
        // Where the wheel last stood: the hub velocity takes in the body's own motion too.
        const CVector3 before = wheel.centre;
        wheel.MoveAndCollide(octree, dt, false, 4, nullptr);
        // Distance over time: a hub that moved 0.5 units in 0.02 seconds has a speed of 25. The
        // old centre must be saved before the wheel is moved.
        wheel.hubVelocity = (wheel.GetCentre() - before) * (1.0f / dt);
    }
    SetCollisionFlags(true, false, true, true, true, false);
    ApplyGravityAndDrag(1.0f / dt);
    ApplyContactForces(dt);
    // Suspension is worked out for all wheels before any of its forces go to the body, so one
    // wheel's push can't influence the next one's result.
    for (uint32_t i = 0; i < wheelCount; ++i) wheels[i].UpdateSuspension(dt);
    for (uint32_t i = 0; i < wheelCount; ++i) {
        state.AddForceAtPoint(wheels[i].suspensionForce, wheels[i].GetMountPoint());
        wheels[i].UpdateTraction(dt);
    }
    // A wreck loses engine and thrusters but still falls, collides and rests on its wheels.
    if (!IsDestroyed()) Drivetrain(dt);
}

void CVehicle::StepPhysics(float dt) {
    if (!description) return;
    const RigidBodyParameters& rp = description->parameters;
    // Stops slow sliding at rest with no throttle. Vertical velocity is kept so that the
    // suspension can still settle, and spin about z stops only below its own limit.
    if ((AnyWheelInContact() || hitObject) && throttle == 0.0f &&
        state.linearVelocity.LengthSquared() < rp.restSpeed * rp.restSpeed) {
        state.linearVelocity.x = state.linearVelocity.y = 0.0f;
        const float rest = rp.restAngularSpeeds.z;
        if (state.angularVelocity.LengthSquared() < rest * rest) state.angularVelocity.z = state.angularMomentum.z = 0.0f;
    }
    COctree* octree = GetWorldOctree();
    // The sweep is skipped only if both bodies can sleep, so a moving trailer keeps the main
    // vehicle awake.
    if (!(CanSleep() && (!coupled || coupled->CanSleep()))) {
        MoveAndCollide(octree, dt, false, 4, nullptr);
        if (coupled) coupled->MoveAndCollide(octree, dt, false, 4, nullptr);
    }
    PhysicsStep(dt);
    if (coupled) coupled->PhysicsStep(dt);
    if (!coupled) {
        state.IntegrateVelocities(dt);
        state.ClearForces();
        return;
    }
    // The coupling is made once and refilled each tick: the two bodies' sums as this tick's
    // constant forces, three hitch springs, the point constraint and the hitch spring.
    struct Coupling {
        CConstantForceAccumulator own, other;
        CSpringForceAccumulator up, left, right, hitch;
        CBodyPairPointConstraintAccumulator joint;
        std::vector<CRigidBodyState*> bodies;
        std::vector<CForceAccumulator*> list;
    };
    // One instance serves every vehicle in turn, so all fields that depend on the bodies must be
    // set again on each call.
    static Coupling c;
    CRigidBodyState& a = state;
    CRigidBodyState& b = coupled->state;
    c.own.body = &a;
    // The forces gathered by the two PhysicsStep calls enter the joint solution as constants
    // beside the springs.
    c.own.force = a.forceSum;
    c.own.torque = a.torqueSum;
    c.other.body = &b;
    c.other.force = b.forceSum;
    c.other.torque = b.torqueSum;
    const float mMin = std::min(BodyMassOf(a), BodyMassOf(b)), mOwn = BodyMassOf(a);
    auto spring = [&](CSpringForceAccumulator& s, const CVector3& offset, float k, float damping) {
        s.bodyA = &a;
        s.bodyB = &b;
        // The same offset is added on each body in its own axes, so a spring has zero length when
        // the hitches meet and the bodies point the same way.
        s.pointA = hitchPoint + offset;
        s.pointB = coupledHitchPoint + offset;
        s.stiffness = k;
        s.damping = damping;
        s.restLength = 0.0f;
    };
    // These three act away from the hitch, so they pull the bodies into line. Stiffness follows
    // the lighter mass and damping this body's own: masses 1000 and 400 give 12000 and 5000.
    spring(c.up, CVector3(0, 0, 2.0f), mMin * 30.0f, mOwn * 5.0f);
    spring(c.left, CVector3(0, 1.0f, 0), mMin * 30.0f, mOwn * 5.0f);
    spring(c.right, CVector3(0, -1.0f, 0), mMin * 30.0f, mOwn * 5.0f);
    c.joint.bodyA = &a;
    c.joint.bodyB = &b;
    c.joint.pointA = hitchPoint;
    c.joint.pointB = coupledHitchPoint;
    // Acts at the hitch itself and draws the two points together, alongside the point constraint.
    spring(c.hitch, CVector3(), mMin * 40.0f, mOwn * 8.0f);
    c.bodies.assign({&a, &b});
    c.list.assign({&c.own, &c.other, &c.up, &c.left, &c.right, &c.joint, &c.hitch});
    IntegrateBodies(c.bodies, c.list, dt);
}
