/*
 * Drives rigid body state by hand, with no collision world, and compares it with values that
 * follow from mass, force and time step. A body starts from Init or Setup, forces are summed into
 * it, IntegrateVelocities turns the sums into velocities, and PredictPose and CommitPose move it.
 * IntegrateBodies does the velocity part for several bodies and their accumulators in one call.
 * The force accumulators are tried both through it and alone, including the inputs for which they
 * must add nothing.
 */
#include "engine/physics/RigidBodyState.h"

#include <gtest/gtest.h>

#include "engine/physics/ForceAccumulator.h"
#include "platform/DebugOutput.h"
#include "tests/engine/physics/RigidBodyFixtures.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

constexpr float kDt = 0.033f;

TEST(RigidBodyStateTest, GravityAndDragFollowTheApproximateLengthAndNeverOvershoot) {
    auto d = SphereDescription(2.0f, 0.5f);
    CRigidCollisionBody body;
    body.Setup(d.get(), CXForm(CVector3(10, 10, 10)), CVector3(), CVector3());
    body.ApplyGravityAndDrag(1.0f / kDt);
    // The weight of the 2 kg body is 2 x -9.8. It has no speed yet, so drag adds nothing.
    ExpectVec(body.state.forceSum, {0, 0, -19.6f});
    body.state.IntegrateVelocities(kDt);
    // -19.6 / 2 x 0.033 = -0.3234.
    ExpectVec(body.state.linearVelocity, {0, 0, -0.3234f}, "after one step", 1e-6f);

    d->parameters.gravity = CVector3();
    body.Setup(d.get(), CXForm(CVector3(10, 10, 10)), CVector3(10, 0, 0), CVector3());
    body.ApplyGravityAndDrag(1.0f / kDt);
    // Drag is minus coefficient x mass x velocity: -0.1 x 2 x 10 = -2 along x.
    ExpectVec(body.state.forceSum, CVector3(10, 0, 0) * (-0.1f * 2.0f));

    // A drag that would more than stop the body in one step removes exactly all of it.
    d->parameters.linearDrag = CVector3(1000, 1000, 1000);
    // Uncapped, this drag would change the speed by 1000 x 10 x 0.033 = 330 in one step and throw
    // the body backwards. The limit depends on the step length, which is why the inverse time step
    // is passed in.
    body.Setup(d.get(), CXForm(CVector3(10, 10, 10)), CVector3(10, 0, 0), CVector3());
    body.ApplyGravityAndDrag(1.0f / kDt);
    body.state.IntegrateVelocities(kDt);
    ExpectVec(body.state.linearVelocity, {0, 0, 0}, "capped", 1e-4f);
}

TEST(RigidBodyStateTest, FrozenBodiesTakeImpulsesLinearlyAndConstantForcesWithoutTorque) {
    auto d = SphereDescription(2.0f, 0.5f);
    CRigidBodyState s;
    // The last argument freezes rotation, so the spin passed in is dropped and the angular
    // momentum starts at zero.
    s.Init(CXForm(CVector3(1, 1, 1)), CVector3(), CVector3(1, 0, 0), &d->massProperties, nullptr, true);
    ExpectVec(s.angularMomentum, {0, 0, 0});
    // Impulse 2 over mass 2 gives a speed of 1. The point lies 1 off the centre along x, yet a
    // frozen body gains no spin from it.
    s.ApplyImpulseAtPoint({0, 0, 2}, {2, 1, 1});
    ExpectVec(s.linearVelocity, {0, 0, 1});
    ExpectVec(s.angularVelocity, {0, 0, 0});
    ExpectVec(s.PointVelocity({5, 5, 5}), {0, 0, 1});

    CConstantForceAccumulator c;
    c.body = &s;
    c.force = CVector3(0, 0, 3);
    c.torque = CVector3(1, 0, 0);
    c.Accumulate();
    ExpectVec(s.forceSum, {0, 0, 3});
    ExpectVec(s.torqueSum, {0, 0, 0});

    CRigidBodyState spinning;
    spinning.Init(CXForm(CVector3(1, 1, 1)), CVector3(), CVector3(), &d->massProperties, nullptr, false);
    spinning.ApplyImpulseAtPoint({0, 0, 2}, {2, 1, 1});
    // Unfrozen, the same impulse does turn the body: offset (1, 0, 0) crossed with (0, 0, 2) is
    // (0, -2, 0).
    ExpectVec(spinning.angularMomentum, {0, -2, 0});
    EXPECT_NE(spinning.angularVelocity.y, 0.0f);
}

TEST(RigidBodyStateTest, PredictionStartsFromTheTargetAndCommitClearsIt) {
    auto d = SphereDescription(1.0f, 0.5f);
    CRigidBodyState s;
    s.Init(CXForm(CVector3(1, 1, 1)), CVector3(1, 0, 0), CVector3(0, 0, 1), &d->massProperties, nullptr, false);
    RigidStageRecord target{TMatrix(), CVector3(5, 5, 5), CVector3(2, 0, 0), CVector3()};
    s.SetTargetState(target);
    s.PredictPose(0.5f);
    // Prediction uses the target's position and velocity, 5 + 2 x 0.5 = 6, and not the body's own
    // (1, 1, 1).
    ExpectVec(s.predictedPosition, {6, 5, 5});
    s.CommitPose();
    EXPECT_FALSE(s.targetValid);
    ExpectVec(s.position, {6, 5, 5});

    // A first-order turn, re-orthonormalised.
    s.angularMomentum = CVector3(0, 0, 1);
    // Angular velocity is derived from the momentum, so writing the momentum directly needs this
    // call before the next prediction. The inertia is 0.4 x 1 x 0.25 = 0.1, which makes the rate
    // 10.
    s.RecomputeAngularVelocity();
    s.PredictPose(0.1f);
    // A rate of 10 over 0.1 takes the x axis to (1, 1, 0) in one linear step, about 1.41 long, so
    // the rows have to be brought back to unit length.
    EXPECT_NEAR(s.predictedOrientation.row[0].Length(), 1.0f, 1e-6f);
    EXPECT_GT(s.predictedOrientation.row[0].y, 0.0f);  // x axis turned toward y
}

TEST(RigidBodyStateTest, MultiBodyStepKeepsPosesAndIntegratesConstantForcesExactly) {
    auto d = SphereDescription(2.0f, 0.5f);
    CRigidBodyState a, b;
    a.Init(CXForm(CVector3(1, 1, 1)), CVector3(1, 2, 3), CVector3(0.5f, 0, 0.25f), &d->massProperties, nullptr, false);
    b.Init(CXForm(CVector3(4, 1, 1)), CVector3(), CVector3(), &d->massProperties, nullptr, false);
    const RigidStageRecord before = a.GetStage();
    IntegrateBodies({&a, &b}, {}, kDt);
    ExpectVec(a.linearVelocity, before.linearVelocity);
    ExpectVec(a.angularMomentum, before.angularMomentum);
    // The position holds although the body has velocity: this step changes velocities and does not
    // move anything.
    ExpectVec(a.position, before.position);

    CConstantForceAccumulator push;
    push.body = &b;
    push.force = CVector3(4, 0, 0);
    for (int i = 0; i < 3; ++i) IntegrateBodies({&a, &b}, {&push}, kDt);
    ExpectVec(b.linearVelocity, {3 * kDt * 2.0f, 0, 0}, "three steps of 2 m/s2", 1e-5f);
    ExpectVec(b.position, {4, 1, 1});
    // The sums are cleared by the end of a call; if they piled up, the second step would apply the
    // first push again.
    ExpectVec(b.forceSum, {0, 0, 0});
}

TEST(RigidBodyStateTest, SpringsPullStretchedAndPushCompressedEndsAndIgnoreZeroLength) {
    auto d = SphereDescription(1.0f, 0.5f);
    CRigidBodyState b;
    b.Init(CXForm(CVector3(5, 1, 1)), CVector3(), CVector3(), &d->massProperties, nullptr, false);
    CSpringForceAccumulator spring;
    spring.bodyB = &b;
    spring.pointA = CVector3(1, 1, 1);  // a world point
    spring.stiffness = 10.0f;
    struct Case {
        float rest;
        float expectX;  // sign of B's force along x
    };
    // The anchor at x = 1 and the body at x = 5 make the length 4. Rest length 4 gives no force, 2
    // means stretched and pulls toward -x, 6 means compressed and pushes toward +x.
    for (const Case c : {Case{4.0f, 0.0f}, Case{2.0f, -1.0f}, Case{6.0f, 1.0f}}) {
        b.ClearForces();
        spring.restLength = c.rest;
        spring.Accumulate();
        if (c.expectX == 0.0f)
            ExpectVec(b.forceSum, {0, 0, 0}, "at rest length");
        else
            EXPECT_EQ(b.forceSum.x > 0.0f, c.expectX > 0.0f) << c.rest;
        ExpectVec(b.torqueSum, {0, 0, 0});
    }
    b.ClearForces();
    // With both ends in one place the spring has no direction to act along, so it must add nothing
    // even though its rest length is 1.
    spring.pointA = b.position;
    spring.restLength = 1.0f;
    spring.Accumulate();
    ExpectVec(b.forceSum, {0, 0, 0}, "zero length");
}

TEST(RigidBodyStateTest, PointConstraintEqualisesTheAccelerationsOrWarnsWhenSingular) {
    auto d = SphereDescription(2.0f, 0.5f);
    CRigidBodyState a, b;
    a.Init(CXForm(CVector3(1, 1, 1)), CVector3(), CVector3(), &d->massProperties, nullptr, false);
    b.Init(CXForm(CVector3(3, 1, 1)), CVector3(), CVector3(), &d->massProperties, nullptr, false);
    a.AddForce({0, 0, -20});
    CBodyPairPointConstraintAccumulator hinge;
    hinge.bodyA = &a;
    hinge.bodyB = &b;
    hinge.pointA = CVector3(1, 0, 0);
    hinge.pointB = CVector3(-1, 0, 0);
    // Outside forces must be summed before this call, since it balances the accelerations they
    // cause. Both local points are (2, 1, 1) in the world, where the two bodies must then
    // accelerate alike.
    hinge.Accumulate();
    CVector3 accA, accB;
    a.PointAcceleration(accA, {2, 1, 1});
    b.PointAcceleration(accB, {2, 1, 1});
    ExpectVec(accA, accB, "shared point", 1e-4f);

    // With zero inverse mass and inertia no force can accelerate either body, so the constraint
    // has no solution.
    CRigidMassProperties nothing;
    nothing.inverseMass = 0.0f;
    nothing.inverseInertia = TMatrix{CVector3{}, CVector3{}, CVector3{}};
    a.Init(CXForm(CVector3(1, 1, 1)), CVector3(), CVector3(), &nothing, nullptr, false);
    b.Init(CXForm(CVector3(3, 1, 1)), CVector3(), CVector3(), &nothing, nullptr, false);
    // Has to exist before Accumulate runs in order to collect its warning.
    platform::DebugCapture capture;
    hinge.Accumulate();
    EXPECT_EQ(capture.Text(), "Warning: Singularity in constraint force solver!\n");
    // Init has dropped the earlier -20 as well, and the failed solve added nothing.
    ExpectVec(a.forceSum, {0, 0, 0});
}

}  // namespace
