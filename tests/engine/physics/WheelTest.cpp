/*
 * Exercises one wheel step by step: suspension, tyre contact, sweep query, drive torque and
 * traction. Only the settling test runs the move and suspension steps in a loop. The traction and
 * drive tests skip collision and have Touch write the contact, load and ground material straight
 * into the wheel, then call a single step. Results are read from the wheel's own fields and from
 * the force sum of the body it is attached to. That sum accumulates, so loops over cases clear it
 * before each one.
 */
#include "engine/physics/Wheel.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/physics/RigidCollisionBody.h"
#include "platform/DebugOutput.h"
#include "tests/engine/physics/RigidBodyFixtures.h"
#include "tests/engine/spatial/BoundedTestObjects.h"
#include "tests/support/EngineState.h"

namespace {

constexpr float kDt = 0.033f;

// A wheel of radius 0.3 under a 400 kg body at (10, 10, 10): rest centre at the body's centre,
// 0.25 of travel straight up.
class WheelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        // The body is given a raw pointer, so the fixture keeps the description. It is declared
        // before the body and therefore destroyed after it.
        description = SphereDescription(400.0f, 0.5f);
        body.Setup(description.get(), CXForm(CVector3(10, 10, 10)), CVector3(), CVector3());
        wd.travel = 0.25f;
        wd.radius = 0.3f;
        wd.spinInertia = 0.5f * wd.mass * 0.09f;
        // Attaching comes last, once the body is placed and travel, radius and inertia are filled
        // in.
        wheel.Attach(&body, 0.0f, 0.0f, wd);
    }

    // Ground under the wheel as the last move found it, carrying the load.
    void Touch(float load) {
        wheel.hitObject = &ground;
        // The contact point lies one radius straight below the wheel's centre, which fits the
        // upward normal and the purely vertical load.
        wheel.contactResult.point = wheel.GetCentre() - CVector3(0, 0, wheel.radius);
        wheel.contactResult.normal = CVector3(0, 0, 1);
        wheel.suspensionForce = CVector3(0, 0, load);
        wheel.groundMaterial = &GetSurfaceMaterial(SurfaceMaterialIndex::Concrete);
    }

    // The largest force along the ground that the tyre holds without slipping: the mixed static
    // friction times the load. Multiplied by the radius it becomes the torque limit.
    float StaticLimit(float load) const {
        return float(MixStaticFriction(wd.tyreMaterial, GetSurfaceMaterial(SurfaceMaterialIndex::Concrete))) * load;
    }

    std::unique_ptr<CRigidBodyDescription> description;
    CRigidCollisionBody body;
    CWheelDescription wd;
    CWheel wheel;
    CCollisionObject ground;
};

TEST_F(WheelTest, HangingWheelSettlesUnderItsOwnWeightAndOvertravelIsCutFirst) {
    wheel.SetState(0.25f, 0.0f, 0.0f);
    // 120 ticks of 0.033 s are about 4 s, long enough for the drop from the top of the travel to
    // die out.
    for (int tick = 0; tick < 120; ++tick) {
        wheel.MoveAndCollide(nullptr, kDt, false, 4, nullptr);
        wheel.UpdateSuspension(kDt);
    }
    // At rest the spring force balances the weight, 20000 * x = 10 * -9.8, so the wheel hangs
    // slightly below its rest centre.
    EXPECT_NEAR(wheel.extension, 10.0f * -9.8f / 20000.0f, 1e-4f);  // -0.0049
    EXPECT_FALSE(wheel.HasContact());

    // Starting above the travel, whatever the speed, is starting at the travel at rest.
    CWheel over, top;
    over.Attach(&body, 0.4f, 3.0f, wd);
    top.Attach(&body, 0.25f, 0.0f, wd);
    over.UpdateSuspension(kDt);
    top.UpdateSuspension(kDt);
    EXPECT_FLOAT_EQ(over.extension, 0.25f);
    EXPECT_FLOAT_EQ(over.nextExtension, top.nextExtension);
    EXPECT_FLOAT_EQ(over.nextExtensionSpeed, top.nextExtensionSpeed);
    ExpectVec(over.suspensionForce, top.suspensionForce);
}

TEST_F(WheelTest, TyreContactPlacesTheWheelOnTheSurfaceOrWarnsOfInterpenetration) {
    const struct {
        float groundZ;
        bool warns;
        float next;
    } cases[] = {{9.75f, false, 0.06f}, {10.2f, false, 0.25f}, {9.6f, true, 0.25f}, {9.0f, true, 0.25f}};
    // The new extension is ground height plus radius less the hub's 10, with 0.01 of clearance:
    // 9.75 + 0.3 - 10 + 0.01 = 0.06. Ground at 10.2 would need 0.51 and is cut to the travel of
    // 0.25. Ground at 9.6 or 9.0 lies below the tyre's lowest point, 9.7, which brings the warning
    // and the full travel.
    for (const auto& c : cases) {
        // Each call overwrites the extension, so every case has to start again from 0.
        wheel.nextExtension = 0.0f;
        // A fresh capture for each case keeps an earlier warning from being found again.
        platform::DebugCapture capture;
        wheel.TyreContact(CVector3(10, 10, c.groundZ), CVector3(0, 0, 1), &GetSurfaceMaterial(0));
        EXPECT_EQ(capture.Text().find("CWheel: Warning - body may have interpenetrated!\n") != std::string::npos, c.warns)
            << c.groundZ;
        EXPECT_NEAR(wheel.nextExtension, c.next, 1e-4f) << c.groundZ;
        EXPECT_EQ(wheel.nextExtensionSpeed, 0.0f);
    }
}

TEST_F(WheelTest, SweepIsOneReusedQueryFromTheTopOfTheTravel) {
    wheel.nextExtension = -0.1f;
    GenericIntersection* first = wheel.CreateSweepQuery(kDt);
    GenericIntersection* second = wheel.CreateSweepQuery(kDt);
    // Both calls return the same object, so a second call overwrites the first query; use one
    // before asking for the next.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->flags & QueryFlags::StaticInstance);
    const auto* beam = static_cast<BeamInfo*>(first);
    ExpectVec(beam->start, {10, 10, 10.25f});
    // The sweep runs from the top of the travel, 10 + 0.25, down to the coming extension, 10 - 0.1
    // = 9.9.
    ExpectVec(beam->end, {10, 10, 9.9f});
    EXPECT_FLOAT_EQ(beam->radius, 0.3f);
}

TEST_F(WheelTest, DriveTorqueGripsBelowTheStaticLimitAndSpinsTheWheelAbove) {
    const float load = 1000.0f;
    const float limitTorque = StaticLimit(load) * wd.radius;
    const struct {
        bool contact;
        bool locked;
        float torque;
        bool pushes;
        float spinGain;
    } cases[] = {
        {true, false, 0.5f * limitTorque, true, 0.0f},
        {true, false, 1.5f * limitTorque, false, 1.5f * limitTorque / wd.spinInertia * kDt},
        {false, false, -200.0f, false, 0.0f},
        {false, false, 200.0f, false, 200.0f / wd.spinInertia * kDt},
        {true, true, 200.0f, false, 200.0f / wd.spinInertia * kDt},
    };
    // Below the limit the torque becomes a push of torque / radius and the spin stays. Above it,
    // or with the wheel locked, the body gets no push and the spin gains torque / inertia * time.
    // In the air a positive torque spins the wheel by the same rule, while a negative one changes
    // nothing.
    for (const auto& c : cases) {
        wheel.Attach(&body, 0.0f, 0.0f, wd);
        body.state.ClearForces();
        wheel.hitObject = nullptr;
        if (c.contact) Touch(load);
        wheel.grip = 1;
        wheel.spinRate = 2.0f;
        wheel.SetLocked(c.locked);
        // Read after SetLocked, because locking sets the spin to zero and would otherwise count as
        // a change of -2.
        const float spinBefore = wheel.spinRate;
        wheel.ApplyDriveTorque(c.torque, kDt);
        EXPECT_EQ(body.state.forceSum.x != 0.0f, c.pushes) << c.torque;
        if (c.pushes) {
            EXPECT_NEAR(body.state.forceSum.x, c.torque / wd.radius, 1e-2f);
        }
        EXPECT_NEAR(wheel.spinRate - spinBefore, c.spinGain, 1e-3f) << c.torque;
    }
    EXPECT_EQ(wheel.locked, 1);
    // The last case left a locked wheel that has gained spin; locking it again must stop it.
    wheel.SetLocked(true);
    EXPECT_EQ(wheel.spinRate, 0.0f);
}

TEST_F(WheelTest, SidewaysSlideFadesInBelowTwoMetresPerSecond) {
    const float load = 1000.0f;
    const float full = float(MixSlidingFriction(wd.sideMaterial, GetSurfaceMaterial(0))) * load;
    const struct {
        float sideSpeed, share;
    } cases[] = {{1.0f, 0.5f}, {2.0f, 1.0f}, {3.0f, 1.0f}, {-1.0f, 0.5f}};
    // The friction share is the side speed divided by 2, at most 1, so 1 m/s gives half the
    // sliding friction. The fade keeps the force from jumping between full values when the slide
    // changes sign near zero.
    for (const auto& c : cases) {
        body.state.ClearForces();
        Touch(load);
        wheel.grip = 0;
        wheel.SetLocked(true);
        wheel.hubVelocity = CVector3(0, c.sideSpeed, 0);
        wheel.UpdateTraction(kDt);
        // The force opposes the slide, hence the negated sign of the side speed.
        EXPECT_NEAR(body.state.forceSum.y, -std::copysign(full * c.share, c.sideSpeed), 1e-2f) << c.sideSpeed;
        EXPECT_EQ(wheel.grip, 0);
        EXPECT_EQ(wheel.spinRate, 0.0f);  // a locked wheel keeps still
    }
}

TEST_F(WheelTest, RollingWheelGripsAndSpinsWithTheGround) {
    Touch(1000.0f);
    wheel.grip = 1;
    wheel.hubVelocity = CVector3(3.0f, 0, 0);
    wheel.UpdateTraction(kDt);
    EXPECT_EQ(wheel.grip, 1);
    // Rolling without slip means 3 / 0.3 = 10 radians per second. Only the size is compared, so
    // the test does not depend on which way counts as positive. One tick then turns the wheel by
    // 0.33.
    EXPECT_NEAR(std::fabs(wheel.spinRate), 3.0f / wd.radius, 1e-3f);
    EXPECT_NEAR(wheel.spinAngle, kDt * wheel.spinRate, 1e-6f);
    // Rolling resistance only: a small force against the motion.
    EXPECT_LT(body.state.forceSum.x, 0.0f);
    // The bound is a twentieth of the 1000 load, which separates rolling resistance from a skid.
    EXPECT_GT(body.state.forceSum.x, -50.0f);
}

}  // namespace
