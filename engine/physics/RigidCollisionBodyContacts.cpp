// What a rigid body does with the contacts the move step reports: impulses with mixed
// restitution and a small extra separation, impact reports to both sides, and on the following
// steps the resting-contact forces with static and sliding friction.
#include <cmath>

#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/RigidCollisionBody.h"
#include "engine/physics/SurfaceMaterial.h"

namespace {

constexpr float kSeparationSpeed = 0.01f;  // m/s added along the normal by every impact
// Tangential speed at which ApplyContactForces changes from weighing static friction to plain
// sliding friction.
constexpr float kSlideSpeed = 1.0f;
constexpr float kLeaveSpeed = 0.5f;
constexpr float kSpinStop = 0.5f;
constexpr float kSpinDamping = 0.1f;

// A null material counts as concrete, so the mixing functions get a real surface on both sides.
const CSurfaceMaterial& MaterialOr(const CSurfaceMaterial* m) {
    return m ? *m : GetSurfaceMaterial(SurfaceMaterialIndex::Concrete);
}

// Without mass properties both the mass and its inverse read as 0, which also removes the
// separation share from an impulse.
float Mass(const CRigidBodyState& s) { return s.massProperties ? s.massProperties->mass : 0.0f; }
float InverseMass(const CRigidBodyState& s) { return s.massProperties ? s.massProperties->inverseMass : 0.0f; }

// n . ((I^-1 (r x n)) x r): the rotational share of the impulse denominator.
float RotationalTerm(const CRigidBodyState& s, const CVector3& point, const CVector3& n) {
    // A frozen body cannot turn, so the contact sees only its mass. For a free body the term also
    // vanishes when r is parallel to n, because a push through the centre causes no spin.
    if (s.frozen) return 0.0f;
    const CVector3 r = point - s.position;
    TMatrix inv;
    s.GetWorldInverseInertia(inv);
    return n.Dot(inv.TransformVector(r.Cross(n)).Cross(r));
}

float Restitution(const CRigidBodyState& a, const CSurfaceMaterial& other) {
    return float(MixRestitution(MaterialOr(a.material), other));
}

}  // namespace

// Takes n as a unit vector pointing towards the body whose velocity comes first, so an approach
// gives a negative normalSpeed. With relative (3, -4, 0) and n (0, 1, 0), normalSpeed is -4 and
// the tangential part (3, 0, 0).
void CImpactMessage::Fill(float j, const CVector3& relative, const CVector3& n) {
    impulse = j;
    relativeVelocity = relative;
    normal = n;
    normalSpeed = relative.Dot(n);
    tangentialVelocity = relative - n * normalSpeed;
}

// Positive while the point approaches against n, negative when it already leaves. For a frozen
// body of mass 2 with e = 0.5 and a normal speed of -4, den is 0.5 and j is 1.5 * 4 / 0.5 = 12,
// which turns -4 into a rebound of +2.
float ComputeSingleImpulse(const CRigidBodyState& s, const CVector3& p, const CVector3& n, float e) {
    const float den = n.LengthSquared() * InverseMass(s) + RotationalTerm(s, p, n);
    return -(1.0f + e) * s.PointVelocity(p).Dot(n) / den;
}

float ComputePairImpulse(const CRigidBodyState& a, const CRigidBodyState& b, const CVector3& p, const CVector3& n) {
    const float e = float(MixRestitution(MaterialOr(a.material), MaterialOr(b.material)));
    float den = n.LengthSquared() * (InverseMass(a) + InverseMass(b));
    // Rotation counts only when both bodies can turn; otherwise the pair is solved as two point
    // masses.
    if (!a.frozen && !b.frozen) den += RotationalTerm(a, p, n) + RotationalTerm(b, p, n);
    return -(1.0f + e) * (a.PointVelocity(p) - b.PointVelocity(p)).Dot(n) / den;
}

float ResolveStaticImpact(CRigidBodyState& s, const CVector3& p, const CVector3& n, const CSurfaceMaterial* other) {
    // The separation share is scaled by the mass, so a push through the centre gains the same 0.01
    // m/s whether the body is light or heavy.
    const float j = ComputeSingleImpulse(s, p, n, Restitution(s, MaterialOr(other))) + kSeparationSpeed * Mass(s);
    // The body already parts faster than the separation speed. Applying j would pull it back to
    // the surface, so it is only returned.
    if (j <= 0.0f) return j;
    s.ApplyImpulseAtPoint(n * j, p);
    return j;
}

// Needs at least one normal. Only the first and last decide between a single bounce and a crease;
// those between can only stop the motion.
float ResolveMultiContactImpact(CRigidBodyState& s, const CVector3* normals, uint32_t count,
                                const CSurfaceMaterial* other) {
    const CVector3& first = normals[0];
    const CVector3& last = normals[count - 1];
    const float m = Mass(s);
    if (last.Dot(first) >= 0.0f) {
        // Taking the centre of mass as the contact point makes r zero, so no rotation enters and
        // the linear velocity can be changed directly.
        const float j = ComputeSingleImpulse(s, s.position, last, Restitution(s, MaterialOr(other))) + kSeparationSpeed * m;
        if (j > 0.0f) s.linearVelocity += last * (j * InverseMass(s));
        return j;
    }
    // A crease: only motion along it survives, and none when an intermediate contact blocks it.
    CVector3 d = first.Cross(last);
    d.Normalize();
    const CVector3 v = s.linearVelocity;
    // Keeps the share of v along the crease. Normals (1, 0, 0) and (-0.6, 0.8, 0) give a crease
    // along z, so v = (3, -2, 5) leaves w = (0, 0, 5) and the impulse is (-3, 2, 0) times the
    // mass.
    CVector3 w = d * v.Dot(d);
    for (uint32_t i = 1; i + 1 < count; ++i)
        if (normals[i].Dot(w) < 0.0f) w = CVector3();
    const CVector3 impulse = (w - v) * m;
    s.ApplyLinearImpulse(impulse);
    return impulse.Length();
}

// The normal points from b towards a: a is pushed along n and b against it.
float ResolvePairImpact(CRigidBodyState& a, CRigidBodyState& b, const CVector3& p, const CVector3& n) {
    const float e = float(MixRestitution(MaterialOr(a.material), MaterialOr(b.material)));
    // A resting body takes impulses up to its wake threshold like a wall.
    if (a.atRest) {
        float j = ComputeSingleImpulse(b, p, -n, e);
        // The bare impulse is compared with the threshold, before the separation share is added.
        // Above it the sleeper wakes, and the impulse is computed again below with both masses
        // taking part.
        if (j <= a.wakeThreshold) {
            j += kSeparationSpeed * Mass(b);
            if (j > 0.0f) b.ApplyImpulseAtPoint(-n * j, p);
            return j;
        }
        a.atRest = false;
    } else if (b.atRest) {
        float j = ComputeSingleImpulse(a, p, n, e);
        if (j <= b.wakeThreshold) {
            j += kSeparationSpeed * Mass(a);
            if (j > 0.0f) a.ApplyImpulseAtPoint(n * j, p);
            return j;
        }
        b.atRest = false;
    }
    const float j = ComputePairImpulse(a, b, p, n);
    // Each body gets a separation share from its own mass, so the two do not receive exactly
    // opposite impulses. The returned j leaves both shares out.
    a.ApplyImpulseAtPoint(n * (j + kSeparationSpeed * Mass(a)), p);
    b.ApplyImpulseAtPoint(-n * (j + kSeparationSpeed * Mass(b)), p);
    return j;
}

void CRigidCollisionBody::CollideWithStatic(CContactMessage* message, const CIntersectionResult& result) {
    auto* record = static_cast<CStaticContactMessage*>(message);
    // Clearing the partner makes ApplyContactForces measure sliding against a still surface and
    // send no reaction force.
    otherBody = nullptr;
    contactMaterial = record->material;
    const CVector3 before = state.linearVelocity;
    float j;
    if (contactNormals.size() > 1 && state.frozen)
        j = ResolveMultiContactImpact(state, contactNormals.data(), uint32_t(contactNormals.size()), contactMaterial);
    else
        j = ResolveStaticImpact(state, result.point, result.normal, contactMaterial);
    CImpactMessage& impact = ImpactRecord();
    impact.Fill(j, before, result.normal);
    // The body must read the shared record before it is reversed for the primitive. Reversing both
    // velocity and normal leaves normalSpeed valid, since the two signs cancel in the product.
    HandleCollisionMessage(&impact, result);
    if (record->primitive) {
        impact.relativeVelocity = -impact.relativeVelocity;
        impact.normal = -impact.normal;
        record->primitive->HandleCollisionMessage(&impact, result);
    }
}

void CRigidCollisionBody::CollideWithBody(CContactMessage* message, const CIntersectionResult& result) {
    auto* other = dynamic_cast<CRigidCollisionBody*>(static_cast<CBodyContactMessage*>(message)->body);
    if (!other || other == this) return;
    // Taken before the impulse changes either velocity, as the report promises the speed before
    // the impact.
    const CVector3 relative = state.linearVelocity - other->state.linearVelocity;
    const float j = ResolvePairImpact(state, other->state, result.point, result.normal);
    CImpactMessage& impact = ImpactRecord();
    impact.Fill(j, relative, result.normal);
    otherBody = other;
    contactMaterial = other->state.material;
    HandleCollisionMessage(&impact, result);
    impact.relativeVelocity = -impact.relativeVelocity;
    impact.normal = -impact.normal;
    other->HandleCollisionMessage(&impact, result);
    if (!other->state.atRest) other->flags |= CollisionObjectFlags::Movable;
}

// Reads the force sum, so the step's other forces must already be in it. The contact normal and
// hit object come from the preceding move.
void CRigidCollisionBody::ApplyContactForces(float dt) {
    stuck = false;
    const CVector3 n = contactResult.normal;
    const CVector3 F = state.forceSum;
    const float push = F.Dot(n);
    if (state.frozen) {
        if (!hitObject) return;
        normalForce = push < 0.0f ? -push : 0.0f;
    } else if (hitObject) {
        normalForce = push < 0.0f ? -push : 0.0f;
        inContact = true;
    } else {
        // A free body that has just lost its contact gets one more step of friction from the
        // stored normal force. Clearing inContact leaves the supporting force n * N out of that
        // step and ends the contact on the next.
        if (!inContact) return;
        inContact = false;
    }
    const float N = normalForce;
    if (N <= 0.0f) return;

    const CSurfaceMaterial& own = MaterialOr(state.material);
    const CSurfaceMaterial& surface = MaterialOr(contactMaterial);
    const float us = float(MixStaticFriction(surface, own));
    const float uk = float(MixSlidingFriction(surface, own));
    CVector3 u = state.linearVelocity;
    if (otherBody) u -= otherBody->state.PointVelocity(contactResult.point);
    const float un = u.Dot(n);
    const CVector3 ut = u - n * un;
    const float utLength = ut.Length();
    // Adding the support cancels the pressing part and leaves the force along the surface: F = (3,
    // -10, 0) with n = (0, 1, 0) gives N = 10 and Ft = (3, 0, 0).
    const CVector3 Ft = F + n * N;
    const float FtLength = Ft.Length();
    const float m = Mass(state);

    CVector3 f;
    if (utLength < kSlideSpeed) {
        // With Ft of length 3 and N = 10, us = 0.5 can hold up to 5, so friction cancels Ft
        // entirely. With us = 0.2 and uk = 0.1 it gives way, and friction is 1 against Ft.
        if (FtLength > 0.0f && us * N <= FtLength) {
            f = Ft * -(uk * N / FtLength);
        } else {
            f = -Ft;
            const bool leaving = FtLength > 0.0f ? un >= kLeaveSpeed : !(un < kLeaveSpeed);
            if (leaving) {
                state.ApplyLinearImpulse(ut * -m);
            } else {
                state.linearVelocity = CVector3();
                stuck = true;
            }
        }
    } else {
        const float limit = utLength / dt;
        f = ut * -((uk * N < limit ? uk * N : limit) / utLength);
    }
    const CVector3 contactForce = inContact ? f + n * N : f;
    if (stuck && state.frozen)
        state.ClearForces();
    else
        state.AddForce(contactForce);
    if (otherBody) otherBody->state.AddForce(-contactForce);

    const float s = state.angularMomentum.Dot(n);
    // Spin about the normal is removed completely below 0.5 and otherwise loses a tenth per call,
    // whatever dt is: 4 asks for -0.4, while 0.3 asks for -0.3.
    state.ApplyAngularImpulse(n * (std::fabs(s) < kSpinStop ? -s : -kSpinDamping * s));
}

bool CRigidCollisionBody::IsAtRest() const {
    const RigidBodyParameters defaults;
    const RigidBodyParameters& p = description ? description->parameters : defaults;
    if (state.linearVelocity.LengthSquared() >= p.restSpeed * p.restSpeed) return false;
    const CVector3 w = state.orientation.TransformVector(state.angularVelocity);
    // Each axis has its own limit, and reaching one exactly already counts as moving.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(w[i]) >= p.restAngularSpeeds[i]) return false;
    return true;
}

bool CRigidCollisionBody::CanSleep() const {
    if (state.atRest) return true;
    if (!hitObject || !IsAtRest()) return false;
    // A body lying on a moving one stays awake. Asking the partner for IsAtRest rather than
    // CanSleep keeps two bodies that touch each other from calling back and forth without end.
    if (otherBody) return otherBody->IsAtRest();
    return true;
}
