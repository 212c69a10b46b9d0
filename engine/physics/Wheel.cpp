/*
 * Moves one wheel along its suspension axis and turns spring, grip and drive into forces on the
 * body it is attached to. UpdateSuspension proposes nextExtension, the sweep runs from the top of
 * the travel to it, a contact corrects it in TyreContact, and ApplyMove makes it current. Traction
 * and drive take their load from suspensionForce, so they need UpdateSuspension to have run first.
 * A larger extension means a more compressed spring. hubVelocity is an input here: it is read and
 * cleared, not worked out.
 */
#include "engine/physics/Wheel.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/RigidCollisionBody.h"
#include "engine/physics/SecondOrderGeneralSolution.h"
#include "engine/scene/MeshInstance.h"
#include "engine/spatial/Octree.h"
#include "platform/Random.h"

namespace {

constexpr float kHangingGravity = -9.8f;
constexpr float kContactClearance = 0.01f;
constexpr float kBumpRate = 0.4f;
// Below this slip speed sliding friction fades linearly to zero. The factor 0.5 in UpdateTraction
// is its reciprocal, so the two must change together.
constexpr float kSlideFadeSpeed = 2.0f;
constexpr float kSpinCatchUp = 3.0f;
// Square of the patch speed, 0.5, under which a sliding tyre grips again.
constexpr float kGripReturnSquared = 0.25f;

float Uniform() { return float(platform::rand()) / 32767.0f; }

// Moves value toward target by at most step.
float Approach(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    if (value > target) return std::max(value - step, target);
    return value;
}

// Exact only for an axis of unit length.
CVector3 WithoutPartAlong(const CVector3& v, const CVector3& axis) { return v - axis * v.Dot(axis); }

}  // namespace

CWheel::CWheel() {
    contactRecord.body = nullptr;
    contactRecord.material = nullptr;
    sweep.flags |= QueryFlags::StaticInstance;
}

bool CWheel::Intersect(GenericIntersection& query) { return query.IntersectSphere(centre, radius); }

CContactMessage* CWheel::GetContactMessage(CCollisionObject*) { return &contactRecord; }

// The kind decides which message type the handlers cast to, so it must agree with the real type. A
// null message or another kind is refused with false.
bool CWheel::HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) {
    if (!message) return false;
    if (message->kind == ContactKind::StaticPrimitive) {
        OnStaticContact(message, result);
        return true;
    }
    if (message->kind == ContactKind::Body) {
        OnBodyContact(message, result);
        return true;
    }
    return false;
}

void CWheel::OnStaticContact(CContactMessage* message, const CIntersectionResult& result) {
    TyreContact(result.point, result.normal, static_cast<CStaticContactMessage*>(message)->material);
}

void CWheel::OnBodyContact(CContactMessage* message, const CIntersectionResult& result) {
    TyreContact(result.point, result.normal, static_cast<CBodyContactMessage*>(message)->material);
}

// The query is a member, so a second call overwrites the result of the first. It sweeps the plain
// radius; bump and clearance are added later, in TyreContact.
GenericIntersection* CWheel::CreateSweepQuery(float) {
    const CVector3 m = GetMountPoint(), a = GetAxis();
    sweep.result.Reset();
    sweep.start = m + a * description.travel;
    sweep.end = m + a * nextExtension;
    sweep.radius = radius;
    return &sweep;
}

// The null octree keeps UpdatePose from filing the wheel.
void CWheel::ApplyMove(COctree*, GenericIntersection&) {
    extension = nextExtension;
    extensionSpeed = nextExtensionSpeed;
    UpdatePose(nullptr);
}

// Body, radius and extension must be set before UpdatePose, which reads them. The contact record
// points at the wheel's own copy of the tyre material, so it does not depend on the caller's
// description staying alive. Grip starts at 0, so the first traction step with load treats the
// tyre as sliding.
void CWheel::Attach(CRigidCollisionBody* b, float ext, float speed, const CWheelDescription& d) {
    body = b;
    extension = nextExtension = ext;
    extensionSpeed = nextExtensionSpeed = speed;
    description = d;
    radius = d.radius;
    hubVelocity = suspensionForce = CVector3();
    spinRate = spinAngle = steeringAngle = 0.0f;
    grip = locked = 0;
    SetCollisionFlags(false, false, false, false, true, false);
    SetRenderFlags(true, true, false, false, true);
    UpdatePose(nullptr);
    contactRecord.body = b;
    contactRecord.material = &description.tyreMaterial;
}

void CWheel::UpdatePose(COctree* octree) {
    centre = GetCentre();
    CXForm turned(body ? body->state.orientation : TMatrix(), centre);
    // Steering comes before spin, so the wheel spins about the steered axle. Spin about local Y
    // leaves that axis in place, which is why Axle() depends on the body and the steering alone.
    turned.RotateLocalZ(steeringAngle);
    turned.RotateLocalY(-spinAngle);
    orientation = turned.GetRotation();
    box = CBoundingBox(centre - CVector3(radius, radius, radius), centre + CVector3(radius, radius, radius));
    if (octree && (flags & CollisionFlags::InOctree)) octree->AddObject(this, 7, 3);
    if (CMeshInstance* instance = GetMeshInstance()) instance->SetLocalTransform(turned, false);
}

// Without a body, the description's body-space point is returned as it stands.
CVector3 CWheel::GetMountPoint() const {
    return body ? body->state.GetPose().TransformPoint(description.restCentre) : description.restCentre;
}

CVector3 CWheel::GetAxis() const {
    return body ? body->state.GetPose().RotateVector(description.suspensionAxis) : description.suspensionAxis;
}

CVector3 CWheel::GetCentre() const { return GetMountPoint() + GetAxis() * extension; }
CVector3 CWheel::GetLocalCentre() const { return description.restCentre + GetLocalOffset(); }
CVector3 CWheel::GetLocalOffset() const { return description.suspensionAxis * extension; }

float CWheel::BodyMass() const {
    return body && body->state.massProperties ? body->state.massProperties->mass : 0.0f;
}

float CWheel::GetLoadMass() const { return BodyMass() * description.share; }

void CWheel::SetState(float ext, float speed, float spin) {
    extension = ext;
    extensionSpeed = speed;
    spinRate = spin;
    hubVelocity = suspensionForce = CVector3();
}

void CWheel::SetLocked(bool flag) {
    locked = flag ? 1 : 0;
    if (flag) spinRate = 0.0f;
}

// Velocity of the tyre at the contact point, near zero when rolling without slip. Meaningful only
// while contactResult holds a contact.
CVector3 CWheel::GetContactPatchVelocity() const {
    return (Axle() * spinRate).Cross(contactResult.point - centre) + hubVelocity;
}

float CWheel::GetGroundSpinRate() const {
    if (!HasContact()) return 0.0f;
    const CVector3& a = Axle();
    const CVector3 f = a.Cross(contactResult.normal).Normalized();
    const CVector3 g = WithoutPartAlong(hubVelocity, a);
    const CVector3 r = WithoutPartAlong(contactResult.point - GetCentre(), a);
    const float length = r.Length();
    return length > 0.0f ? f.Dot(g) / length : 0.0f;
}

void CWheel::UpdateBump(float dt) {
    const float s = body ? body->state.linearVelocity.ApproxLength() : 0.0f;
    // Roughly the distance covered this step, so bumps follow distance and not time. At speed 10
    // and dt 0.02 it is 0.2: a draw below 0.2 picks a new target, and the offset moves by at most
    // 0.08. At rest the offset stays where it is.
    const float k = s * dt;
    if (HasContact()) {
        const float r1 = Uniform();
        if (k > r1) bumpTarget = Uniform() * (groundMaterial ? groundMaterial->rollingResistance : 0.0f);
    } else {
        bumpTarget = 0.0f;
    }
    bumpOffset = Approach(bumpOffset, bumpTarget, kBumpRate * k);
}

// Finds the extension that puts the wheel centre on the plane lying r above the ground. Height
// over that plane is linear along the axis, so two samples fix it: with axis and normal both up, a
// mount 0.3 above the plane gives d1 = 0.3, d2 = 1.3 and t = -0.3.
void CWheel::TyreContact(const CVector3& p, const CVector3& n, const CSurfaceMaterial* ground) {
    groundMaterial = ground;
    const CVector3 m = GetMountPoint(), a = GetAxis();
    const float r = radius + bumpOffset + kContactClearance;
    const CVector3 c = p + n * r;
    const float d1 = n.Dot(m - c), d2 = n.Dot(m + a - c);
    // Equal heights mean the axis runs parallel to the ground and never meets the plane; the top
    // of the travel is used.
    float t = d1 == d2 ? description.travel : d1 / (d1 - d2);
    if (t <= nextExtension) {
        DebugPrintf("CWheel: Warning - body may have interpenetrated!\n");
        t = description.travel;
    }
    nextExtension = std::min(t, description.travel);
    nextExtensionSpeed = 0.0f;
}

// Solves the damped spring in closed form over dt, which must not be zero. The force is the step's
// average: stiffness times mean extension plus damping times mean speed.
void CWheel::UpdateSuspension(float dt) {
    const float c = description.damping, k = description.stiffness, L = description.travel;
    const CVector3 m = GetMountPoint(), a = GetAxis();
    suspensionForce = CVector3();
    if (extension > L) {
        extension = L;
        extensionSpeed = 0.0f;
    }
    UpdateBump(dt);
    if (!HasContact()) {
        // In the air the wheel's own mass hangs on the spring. With mass 10, stiffness 20000 and
        // an upright axis it rests at -0.0049. The solution is measured from this point, so it is
        // subtracted going in and added back coming out.
        const float xEq = a.z * description.mass * kHangingGravity / k;
        CSecondOrderGeneralSolution s(description.mass, c, k);
        s.SetInitialConditions(extension - xEq, extensionSpeed);
        nextExtension = float(s.Evaluate(dt)) + xEq;
        nextExtensionSpeed = float(s.Derivative(dt));
        const float fs = k * (float((s.Integral(dt) - s.Integral(0.0f)) / dt) + xEq);
        const float fd = c * float((s.Evaluate(dt) - s.Evaluate(0.0f)) / dt);
        suspensionForce = a * (fs + fd);
        nextExtension = std::clamp(nextExtension, -L, L);
        return;
    }
    // On the ground the body's share of mass moves against a standing wheel. What forceSum holds
    // at this moment sets the rest point: a downward 9800 with share 0.25 and stiffness 20000
    // gives 0.1225.
    const float ms = BodyMass() * description.share;
    const CVector3 fb = body ? body->state.forceSum : CVector3();
    const float xEq = -description.share * a.Dot(fb) / k;
    CSecondOrderGeneralSolution s(ms, c, k);
    // Replaces the stored speed with the hub's speed relative to the mount, so the damper sees the
    // body's real motion.
    extensionSpeed = a.Dot(hubVelocity - (body ? body->state.PointVelocity(m) : CVector3()));
    s.SetInitialConditions(extension - xEq, extensionSpeed);
    const float fs = k * (float((s.Integral(dt) - s.Integral(0.0f)) / dt) + xEq);
    const float fd = c * float((s.Evaluate(dt) - s.Evaluate(0.0f)) / dt);
    const CVector3 f = a * (fs + fd);
    const CVector3& n = contactResult.normal;
    // Only the part along the ground normal is kept; forces along the ground come from
    // UpdateTraction.
    suspensionForce = n * f.Dot(n);
    // Makes the next sweep search from the top of the travel to zero; a contact then replaces this
    // value.
    nextExtension = 0.0f;
    nextExtensionSpeed = float(s.Derivative(dt));
}

void CWheel::AddForceAtCentre(const CVector3& force) {
    if (body) body->state.AddForceAtPoint(force, GetMountPoint() + GetAxis() * extension);
}

// Gripping tyres get the force that stops their slip, sliding tyres get friction. With contact but
// no positive load, no force is added and grip is kept.
void CWheel::UpdateTraction(float dt) {
    const CVector3& a = Axle();
    const CVector3& g = hubVelocity;
    const CVector3& n = contactResult.normal;
    const float ms = BodyMass() * description.share;
    const CSurfaceMaterial& ground = groundMaterial ? *groundMaterial : GetSurfaceMaterial(0);
    const float load = n.Dot(suspensionForce);
    if (!HasContact()) {
        grip = 0;
    } else if (load > 0.0f) {
        const CVector3 f = a.Cross(n).Normalized();
        const CVector3 side = n.Cross(f);
        const float vs = side.Dot(g);
        float vl = 0.0f;
        if (!grip || locked) vl = (f.y * a.x - f.x * a.y) <= 0.0f ? f.Dot(g) - spinRate * radius : f.Dot(g) + spinRate * radius;
        if (grip) {
            const float fMax = float(MixStaticFriction(description.tyreMaterial, ground)) * load;
            // The force that would stop the carried mass within one step: 250 at a side slip of
            // 0.1 and dt 0.02 needs -1250. If either direction exceeds static friction, grip ends
            // and both are clamped.
            float fSide = -ms * vs / dt, fLong = -ms * vl / dt;
            if (fMax < std::fabs(fLong) || fMax < std::fabs(fSide)) {
                grip = 0;
                fSide = std::clamp(fSide, -fMax, fMax);
                fLong = std::clamp(fLong, -fMax, fMax);
            }
            fLong -= float(MixRollingResistance(description.tyreMaterial, ground)) * f.Dot(g) * load;
            AddForceAtCentre(f * fLong + side * fSide);
            // If grip was just lost, spinRate is left alone and the next step starts sliding from
            // it.
            if (grip && !locked) spinRate = GetGroundSpinRate();
        } else {
            float fSide = float(MixSlidingFriction(description.sideMaterial, ground)) * load;
            if (vs > 0.0f) fSide = -fSide;
            if (std::fabs(vs) < kSlideFadeSpeed) fSide *= std::fabs(vs) * 0.5f;
            float fLong = float(MixSlidingFriction(description.tyreMaterial, ground)) * load;
            if (vl > 0.0f) fLong = -fLong;
            if (!locked && description.spinInertia > 0.0f) {
                const float target = GetGroundSpinRate();
                // Uses the friction force before the low-speed fade below, so the spin still
                // catches up when slip is small.
                const float step = std::fabs(radius * fLong) / description.spinInertia * kSpinCatchUp * dt;
                spinRate = Approach(spinRate, target, step);
            }
            if (std::fabs(vl) < kSlideFadeSpeed) fLong *= std::fabs(vl) * 0.5f;
            AddForceAtCentre(f * fLong + side * fSide);
            const CVector3 patch = (a * spinRate).Cross(contactResult.point - centre) + g;
            if (patch.LengthSquared() < kGripReturnSquared) grip = 1;
        }
    }
    spinAngle += dt * spinRate;
}

// While the tyre grips, torque becomes a push of torque / radius at the mount point and the spin
// is left to UpdateTraction. Torque 3000 at radius 0.3 asks for 10000; if friction times load does
// not exceed that, grip ends and the torque goes into the spin instead.
void CWheel::ApplyDriveTorque(float torque, float dt) {
    const float inertia = description.spinInertia > 0.0f ? description.spinInertia : 1.0f;
    if (HasContact() && !locked && torque != 0.0f) {
        const CVector3& n = contactResult.normal;
        const float load = n.Dot(suspensionForce);
        const CVector3 d = Axle().Cross(n).Normalized();
        const float fd = radius > 0.0f ? torque / radius : 0.0f;
        const CSurfaceMaterial& ground = groundMaterial ? *groundMaterial : GetSurfaceMaterial(0);
        const float mu = float(MixStaticFriction(description.tyreMaterial, ground));
        if (grip && std::fabs(fd) < mu * load) {
            if (body) body->state.AddForceAtPoint(d * fd, GetMountPoint());
            return;
        }
        grip = 0;
        spinRate += torque / inertia * dt;
    } else if (torque > 0.0f) {
        spinRate += torque / inertia * dt;
    }
}
