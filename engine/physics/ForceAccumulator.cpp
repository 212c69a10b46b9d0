/*
 * Turns the present poses and motions of rigid bodies into forces and adds these to the bodies.
 * The two-body kinds map their points to world space, compute one force, and apply it to A and
 * negated to B. A missing body is a fixed world point for the spring, but makes the other kinds do
 * nothing.
 */
#include "engine/physics/ForceAccumulator.h"

#include "engine/core/DebugPrintf.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/RigidBodyState.h"

namespace {

CVector3 WorldPoint(const CRigidBodyState* body, const CVector3& p) {
    return body ? body->GetPose().TransformPoint(p) : p;
}

// Columns: the acceleration of the point r (from the centre) per unit force along each axis.
TMatrix PointCompliance(const CRigidBodyState& body, const CVector3& r) {
    TMatrix inv;
    body.GetWorldInverseInertia(inv);
    const float inverseMass = body.massProperties ? body.massProperties->inverseMass : 0.0f;
    TMatrix K;
    for (int j = 0; j < 3; ++j) {
        CVector3 e;
        e[j] = 1.0f;
        // The force gives the body a spin acceleration of inverse inertia times r x e; crossed
        // with r, that is the angular share of the point's acceleration. Writing r first in the
        // product brings the minus sign.
        K.SetColumn(j, e * inverseMass - r.Cross(inv.TransformVector(r.Cross(e))));
    }
    return K;
}

float Det(const CVector3& c0, const CVector3& c1, const CVector3& c2) { return c0.Dot(c1.Cross(c2)); }

}  // namespace

void CConstantForceAccumulator::Accumulate() {
    if (!body) return;
    body->AddForce(force);
    body->AddTorque(torque);
}

void CSpringForceAccumulator::Accumulate() {
    const CVector3 pA = WorldPoint(bodyA, pointA), pB = WorldPoint(bodyB, pointB);
    const CVector3 vA = bodyA ? bodyA->PointVelocity(pA) : CVector3();
    const CVector3 vB = bodyB ? bodyB->PointVelocity(pB) : CVector3();
    const CVector3 d = pB - pA;
    const float length = d.ApproxLength();
    // Coincident points give no direction to push along.
    if (!(length > 0.0f)) return;
    const CVector3 u = d / length;
    const float stretch = length - restLength;
    const float closing = (vB - vA).Dot(u);
    // u runs from A to B, so a stretched spring pulls A towards B: stiffness 10, rest length 2 and
    // length 3 give 10u on A and -10u on B. closing is positive while the points move apart.
    const CVector3 F = u * (stiffness * stretch) + u * (damping * closing);
    if (bodyA) bodyA->AddForceAtPoint(F, pA);
    if (bodyB) bodyB->AddForceAtPoint(-F, pB);
}

void CBodyPairPointConstraintAccumulator::Accumulate() {
    if (!bodyA || !bodyB) return;
    const CVector3 pA = WorldPoint(bodyA, pointA), pB = WorldPoint(bodyB, pointB);
    const CVector3 rA = pA - bodyA->position, rB = pB - bodyB->position;
    TMatrix K = PointCompliance(*bodyA, rA);
    K.AddInPlace(PointCompliance(*bodyB, rB));
    CVector3 aA, aB;
    bodyA->PointAcceleration(aA, pA);
    bodyB->PointAcceleration(aB, pB);
    const CVector3 g = aB - aA;
    const CVector3 c0 = K.GetColumn(0), c1 = K.GetColumn(1), c2 = K.GetColumn(2);
    const float det = Det(c0, c1, c2);
    if (det == 0.0f) {
        DebugPrintf("Warning: Singularity in constraint force solver!\n");
        return;
    }
    // Cramer's rule for K f = g, which follows from aA + KA f = aB - KB f. With K twice the
    // identity and g = (4, 0, 0), f is (2, 0, 0).
    const CVector3 f(Det(g, c1, c2) / det, Det(c0, g, c2) / det, Det(c0, c1, g) / det);
    bodyA->AddForceAtPoint(f, pA);
    bodyB->AddForceAtPoint(-f, pB);
}
