/*
 * Checks how a physics body gathers damage from hits, impacts, contacts and area messages, and how
 * it is destroyed at its limit or on leaving the world. A fixture sets up a local world and one
 * sphere body in it, and a subclass counts how often destruction is set off. The amounts scale
 * with the time step, so the expected values use the same step as the world. Damage adds up in the
 * body, and tests that compare single amounts set it back to zero first.
 */
#include "game/skaters/Body.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "platform/DebugOutput.h"
#include "tests/engine/physics/RigidBodyFixtures.h"
#include "tests/support/EngineState.h"

namespace {

constexpr float kDt = 0.033f;

// Counts the calls and hands on to the base class, so the normal destruction still takes place.
class CountingBody : public CBody {
public:
    float OnMaximumDamage() override {
        ++destroyed;
        return CBody::OnMaximumDamage();
    }
    int destroyed = 0;
};

class BodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        world->mode = WorldMode::Local;
        world->dt = kDt;
        world->time = 50.0;
        SetCurrentWorld(world.get());
        world->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
        description = SphereDescription(10.0f, 0.5f);
        body.Init(-1, CXForm(CVector3(20, 20, 20)), CVector3(), CVector3(), 0.0f, description.get());
    }
    void TearDown() override {
        // The world goes while it is still the current one, and the pointer is cleared afterwards
        // so that it does not dangle.
        world.reset();
        SetCurrentWorld(nullptr);
    }

    CImpactMessage Report(float impulse) {
        CImpactMessage m;
        m.impulse = impulse;
        return m;
    }

    std::unique_ptr<CGameWorld> world;
    // Declared before the body, which is given a plain pointer to it: members are destroyed in
    // reverse, so the description outlives the body.
    std::unique_ptr<CRigidBodyDescription> description;
    CountingBody body;
};

TEST_F(BodyTest, DamageFromHitsImpactsAndContactsStopsAtTheLimit) {
    const CVector3 p(20, 20, 20);
    // An impulse of exactly 256 does no harm. Above that the excess counts: (356 - 256) * 0.033 *
    // 0.2 = 0.66.
    body.OnImpact(p, 256.0f);
    EXPECT_EQ(body.damageTaken, 0.0f);
    body.OnImpact(p, 356.0f);
    EXPECT_NEAR(body.damageTaken, 100.0f * kDt * 0.2f, 1e-5f);  // 0.66

    body.damageTaken = 0.0f;
    body.contactEffectTime = 1.0f;
    body.OnContact(p, Report(30000.0f));
    EXPECT_EQ(body.damageTaken, 0.0f);
    EXPECT_EQ(body.contactEffectTime, 0.0f);  // effects had their turn
    // A second report 0.2 s later still damages, but leaves the effect timer running.
    body.contactEffectTime = 0.2f;
    body.OnContact(p, Report(40000.0f));
    EXPECT_NEAR(body.damageTaken, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(body.contactEffectTime, 0.2f);

    // This value follows the world's time, not Update: it is 1 right after the contact and back to
    // 0 once 0.2 s have passed.
    EXPECT_EQ(body.GetTriggerValue(9), 1.0f);
    world->time += 0.2;
    EXPECT_EQ(body.GetTriggerValue(9), 0.0f);

    // The 1 from the contact plus 150 makes 151, which is kept whole and not cut to the limit.
    // After that further damage is ignored and destruction is not set off again.
    body.TakeDamage(p, 150.0f);
    EXPECT_NEAR(body.damageTaken, 151.0f, 1e-4f);
    EXPECT_EQ(body.destroyed, 1);
    EXPECT_EQ(body.GetTriggerValue(5), 1.0f);
    body.TakeDamage(p, 10.0f);
    EXPECT_NEAR(body.damageTaken, 151.0f, 1e-4f);
    EXPECT_EQ(body.destroyed, 1);
    EXPECT_TRUE(body.IsDestroyPending());

    // A client's replica takes no damage of its own.
    CountingBody replica;
    replica.Init(-1, CXForm(CVector3(30, 20, 20)), CVector3(), CVector3(), 0.0f, description.get());
    // The mode is looked up when damage comes in, so switching after Init is enough.
    world->mode = WorldMode::Client;
    replica.TakeDamage(p, 50.0f);
    EXPECT_EQ(replica.damageTaken, 0.0f);
}

TEST_F(BodyTest, AreaRecordsWeakenWithDistanceAndEndAtTheirRadius) {
    const CVector3 centre(20, 20, 20);
    const struct {
        float offset;
        float damage;
    } cases[] = {{0.0f, 40.0f * kDt}, {2.0f, 40.0f * (1.0f - 0.5f) * kDt}, {1.0f, 40.0f * 0.75f * kDt}, {3.0f, 0.0f}};
    for (const auto& c : cases) {
        body.damageTaken = 0.0f;
        StructureRadialMessage area(StructureMessageKind::RadialDamage);
        // The message holds a pointer, so the centre has to live as long as the message is used.
        area.centre = &centre;
        area.damage = 40.0f;
        area.radius = 2.0f;
        area.falloff = 0.5f;
        CIntersectionResult at;
        at.point = centre + CVector3(c.offset, 0, 0);
        // The message counts as handled even beyond the radius, where it does no damage.
        EXPECT_TRUE(body.HandleCollisionMessage(&area, at));
        EXPECT_NEAR(body.damageTaken, c.damage, 1e-5f) << c.offset;
    }
    StructureValueMessage push(StructureMessageKind::Force);
    push.force = CVector3(0, 0, 100);
    CIntersectionResult at;
    at.point = CVector3(21, 20, 20);
    body.state.ClearForces();
    body.HandleCollisionMessage(&push, at);
    EXPECT_EQ(body.state.torqueSum.LengthSquared(), 0.0f);  // at the centre unless asked
    // The point is 1 off the centre along x and the force runs along z, so applying it there gives
    // a turning force.
    push.atPoint = 1;
    body.HandleCollisionMessage(&push, at);
    EXPECT_GT(body.state.torqueSum.LengthSquared(), 0.0f);
    EXPECT_EQ(body.touched, 1);
}

TEST_F(BodyTest, BodyBelowTheWorldReportsItsExitAndIsDestroyed) {
    body.SetState(CXForm(CVector3(20, 20, -30)), nullptr);
    // Set up before the update, so that the text the body writes while leaving is caught.
    platform::DebugCapture capture;
    body.Update(kDt);
    EXPECT_NE(capture.Text().find("<Body> has exited environment ("), std::string::npos);
    EXPECT_NE(capture.Text().find(") destroyed!\n"), std::string::npos);
    // Leaving the world goes through the same call as reaching the damage limit, and does so once.
    EXPECT_EQ(body.destroyed, 1);
    EXPECT_TRUE(body.IsDestroyPending());
}

}  // namespace
