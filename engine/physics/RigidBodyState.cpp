/*
 * Advances rigid bodies under forces, with angular momentum as the stored quantity and angular
 * velocity derived from it through the world inverse inertia. For a single body, forces are
 * gathered into the sums, IntegrateVelocities applies them, PredictPose works out the next pose
 * and CommitPose adopts it. IntegrateBodies runs several bodies through four stages together, so
 * that accumulators see all of them at the same stage. Frozen bodies keep their linear motion but
 * never turn. Without mass properties, a body responds to no force or impulse.
 */
#include "engine/physics/RigidBodyState.h"

#include "engine/physics/ForceAccumulator.h"
#include "engine/physics/RigidBodyDescription.h"

namespace {

// Oᵀ B O: a body-axis tensor in world axes for the row-dot convention.
TMatrix ToWorld(const TMatrix& O, const TMatrix& B) {
    TMatrix out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) s += O(k, i) * B(k, l) * O(l, j);
            out(i, j) = s;
        }
    return out;
}

const TMatrix kZero{CVector3{}, CVector3{}, CVector3{}};

}  // namespace

void CRigidBodyState::Init(const CXForm& pose, const CVector3& velocity, const CVector3& spin,
                           const CRigidMassProperties* mass, const CSurfaceMaterial* surface, bool isFrozen) {
    orientation = pose.GetRotation();
    position = pose.translation;
    linearVelocity = velocity;
    massProperties = mass;
    material = surface;
    frozen = isFrozen;
    if (frozen) {
        angularVelocity = CVector3();
        angularMomentum = CVector3();
    } else {
        TMatrix inertia;
        GetWorldInertia(inertia);
        // The spin is kept only as momentum and then derived again, so both agree from the start.
        // If there are no mass properties, or the inertia could not be inverted, the angular
        // velocity comes out as zero whatever was passed in.
        angularMomentum = inertia.TransformVector(spin);
        RecomputeAngularVelocity();
    }
    ClearForces();
}

void CRigidBodyState::SetWakeThreshold(float threshold) {
    wakeThreshold = threshold;
    atRest = threshold > 0.0f;
}

void CRigidBodyState::SetTargetState(const RigidStageRecord& r) {
    linearVelocity = r.linearVelocity;
    angularMomentum = r.angularMomentum;
    RecomputeAngularVelocity();
    targetOrientation = r.orientation;
    targetPosition = r.position;
    // Makes the next PredictPose start from the target pose; CommitPose clears it, so a target
    // serves until one pose is committed.
    targetValid = true;
}

void CRigidBodyState::GetWorldInverseInertia(TMatrix& out) const {
    out = massProperties ? ToWorld(orientation, massProperties->inverseInertia) : kZero;
}

void CRigidBodyState::GetWorldInertia(TMatrix& out) const {
    out = massProperties ? ToWorld(orientation, massProperties->inertia) : kZero;
}

// Needed after each change of the momentum, since nothing else keeps the two in step. The inverse
// inertia depends on the present orientation, so that must be set first.
void CRigidBodyState::RecomputeAngularVelocity() {
    if (frozen) {
        angularVelocity = CVector3();
        return;
    }
    TMatrix inv;
    GetWorldInverseInertia(inv);
    angularVelocity = inv.TransformVector(angularMomentum);
}

void CRigidBodyState::ClearForces() {
    forceSum = CVector3();
    torqueSum = CVector3();
}

void CRigidBodyState::AddForce(const CVector3& force) { forceSum += force; }

void CRigidBodyState::AddTorque(const CVector3& torque) {
    if (!frozen) torqueSum += torque;
}

void CRigidBodyState::AddForceAtPoint(const CVector3& force, const CVector3& point) {
    // A force off the centre also turns the body: (0, 0, 10) applied 2 units along x adds the
    // torque (0, -20, 0). The linear part is the same wherever the force acts.
    if (!frozen) torqueSum += (point - position).Cross(force);
    forceSum += force;
}

void CRigidBodyState::PointVelocity(CVector3& out, const CVector3& point) const {
    out = frozen ? linearVelocity : linearVelocity + angularVelocity.Cross(point - position);
}

void CRigidBodyState::PointAcceleration(CVector3& out, const CVector3& point) const {
    const float inverseMass = massProperties ? massProperties->inverseMass : 0.0f;
    const CVector3 r = point - position;
    TMatrix inv;
    GetWorldInverseInertia(inv);
    // Euler's equation in world axes: the cross product is the part of the torque used up in
    // turning the momentum along with the body.
    const CVector3 alpha = inv.TransformVector(torqueSum - angularVelocity.Cross(angularMomentum));
    // The last term is the pull towards the axis: a spin of 2 about z at 1 unit along x gives (-4,
    // 0, 0).
    out = forceSum * inverseMass + alpha.Cross(r) + angularVelocity.Cross(angularVelocity.Cross(r));
}

void CRigidBodyState::ApplyLinearImpulse(const CVector3& impulse) {
    linearVelocity += impulse * (massProperties ? massProperties->inverseMass : 0.0f);
}

void CRigidBodyState::ApplyAngularImpulse(const CVector3& impulse) {
    if (frozen) return;
    angularMomentum += impulse;
    RecomputeAngularVelocity();
}

void CRigidBodyState::ApplyImpulseAtPoint(const CVector3& impulse, const CVector3& point) {
    ApplyLinearImpulse(impulse);
    if (frozen) return;
    angularMomentum += (point - position).Cross(impulse);
    RecomputeAngularVelocity();
}

// Does not clear the sums, so the caller must do so before gathering forces for another step.
void CRigidBodyState::IntegrateVelocities(float dt) {
    linearVelocity += forceSum * ((massProperties ? massProperties->inverseMass : 0.0f) * dt);
    if (frozen) return;
    angularMomentum += torqueSum * dt;
    RecomputeAngularVelocity();
}

void CRigidBodyState::PredictPose(float dt) {
    const TMatrix& baseOrientation = targetValid ? targetOrientation : orientation;
    const CVector3& basePosition = targetValid ? targetPosition : position;
    // Uses the velocity as it stands, so the velocities have to be integrated first for new forces
    // to affect this move.
    predictedPosition = basePosition + linearVelocity * dt;
    if (frozen) {
        predictedOrientation = baseOrientation;
        return;
    }
    COrientation o(baseOrientation);
    // Adding the turn lengthens the axes slightly: (1, 0, 0) with a spin of 1 about z and dt 0.1
    // becomes (1, 0.1, 0), of length 1.005. Orthonormalising removes that before it can build up.
    for (CVector3& row : o.row) row += angularVelocity.Cross(row) * dt;
    o.Orthonormalize();
    predictedOrientation = o;
}

void CRigidBodyState::CommitPose() {
    orientation = predictedOrientation;
    position = predictedPosition;
    targetValid = false;
}

namespace {

struct StageArrays {
    std::vector<RigidStageRecord> start, latest, result;
};

void SetStage(CRigidBodyState& b, const RigidStageRecord& r) {
    b.orientation = r.orientation;
    b.position = r.position;
    b.linearVelocity = r.linearVelocity;
    b.angularMomentum = r.angularMomentum;
    // Comes last because it reads both the orientation and the momentum just set.
    b.RecomputeAngularVelocity();
}

void Accumulate(const std::vector<CRigidBodyState*>& bodies, const std::vector<CForceAccumulator*>& accumulators) {
    // All sums are cleared before the first accumulator runs; clearing body by body in between
    // could wipe forces already added.
    for (CRigidBodyState* b : bodies) b->ClearForces();
    for (CForceAccumulator* a : accumulators) a->Accumulate();
}

// One stage from the bodies' present states: velocities by dt, then (when asked) the pose;
// the change of velocity and momentum, scaled to the whole step, goes into the result with the
// weight, so that the weights act on a full step's worth of each stage's acceleration.
void Stage(const std::vector<CRigidBodyState*>& bodies, StageArrays& s, float dt, float weight, bool move) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        CRigidBodyState& b = *bodies[i];
        const CVector3 v = b.linearVelocity, L = b.angularMomentum;
        b.IntegrateVelocities(dt);
        if (move) {
            b.PredictPose(dt);
            b.CommitPose();
        }
        s.latest[i] = b.GetStage();
        // Uses only the change within this stage, so the starting point, which differs between
        // stages, does not enter the result.
        s.result[i].linearVelocity += (b.linearVelocity - v) * weight;
        s.result[i].angularMomentum += (b.angularMomentum - L) * weight;
    }
}

// Every body halfway between the start and the last stage.
void Halfway(const std::vector<CRigidBodyState*>& bodies, StageArrays& s) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        const RigidStageRecord& a = s.start[i];
        const RigidStageRecord& b = s.latest[i];
        CXForm pose;
        pose.Interpolate(CXForm(a.orientation, a.position), CXForm(b.orientation, b.position), 0.5f);
        SetStage(*bodies[i], {pose.GetRotation(), pose.translation, (a.linearVelocity + b.linearVelocity) * 0.5f,
                              (a.angularMomentum + b.angularMomentum) * 0.5f});
    }
}

}  // namespace

void IntegrateBodies(const std::vector<CRigidBodyState*>& bodies, const std::vector<CForceAccumulator*>& accumulators,
                     float dt) {
    // Kept between calls: a vehicle integrates every tick.
    static StageArrays s;
    s.start.resize(bodies.size());
    s.latest.resize(bodies.size());
    s.result.resize(bodies.size());
    // The result begins as the start state, and the stages add their weighted changes to it.
    for (size_t i = 0; i < bodies.size(); ++i) s.start[i] = s.result[i] = bodies[i]->GetStage();

    Accumulate(bodies, accumulators);
    Stage(bodies, s, dt, 1.0f / 6.0f, true);
    // The first stage ran to the end of the step; going back to the middle lets the next stage use
    // forces taken there.
    Halfway(bodies, s);
    Accumulate(bodies, accumulators);
    // The half steps count twice: taken at face value, they would leave a constant force a third
    // short of its effect.
    Stage(bodies, s, dt * 0.5f, 2.0f / 3.0f, true);
    Halfway(bodies, s);
    Accumulate(bodies, accumulators);
    Stage(bodies, s, dt * 0.5f, 2.0f / 3.0f, true);
    Accumulate(bodies, accumulators);
    // No halving before this stage: it takes its forces at the end of the step, where the third
    // stage left the bodies, and needs only the change in velocity.
    Stage(bodies, s, dt, 1.0f / 6.0f, false);

    for (size_t i = 0; i < bodies.size(); ++i) {
        const RigidStageRecord& r = s.result[i];
        // Only velocity and momentum carry over; the pose goes back to where it was, for a later
        // move to advance.
        SetStage(*bodies[i], {s.start[i].orientation, s.start[i].position, r.linearVelocity, r.angularMomentum});
        bodies[i]->ClearForces();
    }
}
