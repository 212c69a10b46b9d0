// Objects that add forces and torques to one or two rigid-body states whenever the integrator
// asks for the forces of the present moment; they compute from the bodies' present state only.
#pragma once

#include "engine/core/Vector3.h"

class CRigidBodyState;

class CForceAccumulator {
public:
    virtual ~CForceAccumulator() = default;
    virtual void Accumulate() {}
};

class CConstantForceAccumulator : public CForceAccumulator {
public:
    // The force, and unless the body is frozen the torque (both world space).
    void Accumulate() override;

    CRigidBodyState* body = nullptr;
    CVector3 force;
    CVector3 torque;
};

// A spring-damper between two points, measured with the approximate length. A point is in its
// body's frame, or in world space when that body is none.
class CSpringForceAccumulator : public CForceAccumulator {
public:
    void Accumulate() override;

    CRigidBodyState* bodyA = nullptr;
    CRigidBodyState* bodyB = nullptr;
    CVector3 pointA, pointB;
    float stiffness = 0.0f;
    float damping = 0.0f;
    float restLength = 0.0f;
};

// The force that, applied at the two points with opposite signs, gives both points the same
// acceleration. It acts on accelerations only: drift apart is not corrected.
class CBodyPairPointConstraintAccumulator : public CForceAccumulator {
public:
    void Accumulate() override;

    CRigidBodyState* bodyA = nullptr;
    CRigidBodyState* bodyB = nullptr;
    CVector3 pointA, pointB;  // in each body's own frame
};
