// The dynamic state of one rigid body: pose, velocities, angular momentum, the force and torque
// gathered for the present step and the predicted pose the move step sweeps to.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/XForm.h"

struct CRigidMassProperties;
struct CSurfaceMaterial;
class CForceAccumulator;

// Pose, velocity and angular momentum: one stage of the multi-body step, and the record a
// target state is given in.
struct RigidStageRecord {
    TMatrix orientation;
    CVector3 position;
    CVector3 linearVelocity;
    CVector3 angularMomentum;
};

class CRigidBodyState {
public:
    // A frozen body gets zero angular velocity and momentum; otherwise the momentum is the world
    // inertia times the angular velocity. The sums are cleared.
    void Init(const CXForm& pose, const CVector3& velocity, const CVector3& angularVelocity,
              const CRigidMassProperties* mass, const CSurfaceMaterial* surface, bool frozen);
    // At rest exactly when the threshold is positive.
    void SetWakeThreshold(float threshold);
    // Takes the record's velocity and momentum now and its pose as the base of the next prediction.
    void SetTargetState(const RigidStageRecord& record);

    CXForm GetPose() const { return CXForm(orientation, position); }
    CXForm GetPredictedPose() const { return CXForm(predictedOrientation, predictedPosition); }
    RigidStageRecord GetStage() const { return {orientation, position, linearVelocity, angularMomentum}; }

    // The body-axis inverse inertia in world axes; component i = row i . vector.
    void GetWorldInverseInertia(TMatrix& out) const;
    void GetWorldInertia(TMatrix& out) const;
    void RecomputeAngularVelocity();

    void ClearForces();
    void AddForce(const CVector3& force);
    void AddTorque(const CVector3& torque);
    void AddForceAtPoint(const CVector3& force, const CVector3& point);
    void PointVelocity(CVector3& out, const CVector3& point) const;
    CVector3 PointVelocity(const CVector3& point) const {
        CVector3 v;
        PointVelocity(v, point);
        return v;
    }
    // Of the world point, from the present sums.
    void PointAcceleration(CVector3& out, const CVector3& point) const;
    void ApplyLinearImpulse(const CVector3& impulse);
    void ApplyAngularImpulse(const CVector3& impulse);
    void ApplyImpulseAtPoint(const CVector3& impulse, const CVector3& point);
    void IntegrateVelocities(float dt);
    // From the target pose when one is set, else the present pose: position by the velocity, the
    // body axes by a first-order turn, then re-orthonormalised.
    void PredictPose(float dt);
    void CommitPose();

    TMatrix orientation;  // rows: the body's axes in world space
    CVector3 position;    // of the centre of mass
    CVector3 linearVelocity;
    CVector3 angularMomentum;  // world axes
    const CRigidMassProperties* massProperties = nullptr;
    const CSurfaceMaterial* material = nullptr;
    CVector3 angularVelocity;  // derived from the momentum
    CVector3 forceSum;
    CVector3 torqueSum;
    TMatrix predictedOrientation;
    CVector3 predictedPosition;
    TMatrix targetOrientation;
    CVector3 targetPosition;
    bool targetValid = false;
    float wakeThreshold = 0.0f;
    bool atRest = false;
    bool frozen = false;
};

// The multi-body step: four stages weighted 1/6, 1/3, 1/3, 1/6 on each stage's acceleration over
// the whole step (the two half-step stages count their change twice) for the velocities and momenta;
// the poses are back at their start values afterwards. The accumulators are asked for their
// forces at every stage. The stage arrays are kept between calls.
void IntegrateBodies(const std::vector<CRigidBodyState*>& bodies, const std::vector<CForceAccumulator*>& accumulators,
                     float dt);
