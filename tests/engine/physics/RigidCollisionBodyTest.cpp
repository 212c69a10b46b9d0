/*
 * Exercises rigid bodies in contact, first by handing them made-up contact records and then by
 * letting them fall, slide and land in a small collision world. A hit reaches
 * HandleCollisionMessage, which changes the velocities and sends an impact report to both sides;
 * the recording classes keep these reports for the checks. Lasting contact is different:
 * ApplyContactForces reads the stored contact and the force sum, so gravity and pushes must be
 * added before it. Sweep queries predict a pose, and it becomes the body's state only when
 * ApplyMove takes it.
 */
#include "engine/physics/RigidCollisionBody.h"

#include <gtest/gtest.h>

#include "engine/physics/BeamInfo.h"
#include "engine/physics/PolyhedronInfo.h"
#include "tests/engine/physics/CollisionTestWorld.h"
#include "tests/engine/physics/PolyhedronFixtures.h"
#include "tests/engine/physics/RigidBodyFixtures.h"
#include "tests/engine/spatial/BoundedTestObjects.h"
#include "tests/support/EngineState.h"

namespace {

constexpr float kDt = 0.033f;

class RigidCollisionBodyTest : public ::testing::Test {
protected:
    // Engine state is shared between tests, so it is reset before each one to keep results
    // independent of their order.
    void SetUp() override { testsupport::ResetEngineState(); }
};

// The record keeps a pointer to the material, not a copy. A null primitive leaves no object on the
// static side to receive the impact report.
CStaticContactMessage StaticRecord(uint32_t material, CCollisionObject* primitive = nullptr) {
    CStaticContactMessage m;
    m.material = &GetSurfaceMaterial(material);
    m.primitive = primitive;
    return m;
}

CIntersectionResult Contact(const CVector3& point, const CVector3& normal) {
    CIntersectionResult r;
    r.point = point;
    r.normal = normal;
    r.fraction = 0.5f;
    return r;
}

// The rebound speed is restitution x closing speed plus 0.01, so CONCRETE gives 0.2 x 5 + 0.01 =
// 1.01. A body already moving away keeps its speed.
TEST_F(RigidCollisionBodyTest, StaticImpactsBounceWithMixedRestitutionAndReportToBothSides) {
    struct Case {
        uint32_t surface;
        float down;
        float up;  // expected speed after the impact
    };
    // CONCRETE on CONCRETE: 0.2; on ICE: 0.45 (equal weights); a separating body: unchanged.
    const Case cases[] = {{SurfaceMaterialIndex::Concrete, -5.0f, 1.01f},
                          {SurfaceMaterialIndex::Ice, -5.0f, 0.45f * 5.0f + 0.01f},
                          {SurfaceMaterialIndex::Concrete, 0.5f, 0.5f}};
    auto d = SphereDescription(3.0f, 0.5f);
    for (const Case& c : cases) {
        RecordingBody body;
        body.Setup(d.get(), CXForm(CVector3(10, 10, 10)), CVector3(0, 0, c.down), CVector3());
        RecordingOwner structure;
        CStaticContactMessage record = StaticRecord(c.surface, &structure);
        // The contact point is straight below the centre along the normal, so the impulse has no
        // lever arm and the angular momentum stays zero.
        EXPECT_TRUE(body.HandleCollisionMessage(&record, Contact({10, 10, 9.5f}, {0, 0, 1})));
        ExpectVec(body.state.linearVelocity, {0, 0, c.up}, "after impact", 1e-5f);
        ExpectVec(body.state.angularMomentum, {0, 0, 0});
        // A separating contact is reported too, only without a positive impulse.
        ASSERT_EQ(body.impacts.size(), 1u);
        ExpectVec(body.impacts[0].normal, {0, 0, 1});
        EXPECT_FLOAT_EQ(body.impacts[0].normalSpeed, c.down);
        EXPECT_EQ(body.impacts[0].impulse > 0.0f, c.down < 0.0f);
        EXPECT_EQ(structure.kinds, std::vector<uint32_t>{ContactKind::Impact});
    }
    // Kinds a plain rigid body does not handle.
    RecordingBody body;
    body.Setup(d.get(), CXForm(CVector3(10, 10, 10)), CVector3(), CVector3());
    CSphereContactMessage sphere;
    // RecordingBody handles impact messages itself and passes this one on, so the false comes from
    // the base class.
    EXPECT_FALSE(body.HandleCollisionMessage(&sphere, Contact({}, {0, 0, 1})));
}

TEST_F(RigidCollisionBodyTest, RestingBodyTakesKnocksBelowItsThresholdLikeAWall) {
    auto heavy = SphereDescription(50.0f, 0.5f);
    // The threshold is compared with the impulse of a knock: the first one, 50, stays below 100
    // and the later one goes over it.
    heavy->parameters.wakeThreshold = 100.0f;
    auto light = SphereDescription(10.0f, 0.5f);
    RecordingBody resting, mover;
    resting.Setup(heavy.get(), CXForm(CVector3(10, 10, 10)), CVector3(), CVector3());
    // With this threshold and no starting velocity the body is at rest from Setup on, and it is
    // not flagged as movable.
    EXPECT_TRUE(resting.state.atRest);
    EXPECT_FALSE(resting.flags & CollisionObjectFlags::Movable);
    // A single impulse of 1.2 x 10 x 50/12 = 50 on the light body.
    mover.Setup(light.get(), CXForm(CVector3(9, 10, 10)), CVector3(50.0f / 12.0f, 0, 0), CVector3());
    CContactMessage* record = resting.GetContactMessage(&mover);
    ASSERT_EQ(record->kind, ContactKind::Body);
    // The normal points out of what was hit, toward the mover.
    mover.HandleCollisionMessage(record, Contact({9.5f, 10, 10}, {-1, 0, 0}));
    ExpectVec(resting.state.linearVelocity, {0, 0, 0});
    EXPECT_TRUE(resting.state.atRest);
    // The mover rebounds as from a wall: 0.2 x 4.167 + 0.01 is about 0.84, now toward -x. The 50
    // kg body takes up none of the motion.
    EXPECT_NEAR(mover.state.linearVelocity.x, -0.2f * 50.0f / 12.0f - 0.01f, 1e-4f);
    ASSERT_EQ(resting.impacts.size(), 1u);
    // The report to the body that was hit carries the normal turned round, pointing out of the
    // mover.
    ExpectVec(resting.impacts[0].normal, {1, 0, 0});

    // A harder knock wakes it, and both move.
    mover.Setup(light.get(), CXForm(CVector3(9, 10, 10)), CVector3(20, 0, 0), CVector3());
    // The record obtained earlier still stands for the resting body, so it can be used again. At
    // speed 20 even the impulse shared between two free bodies is 1.2 x 20 x (10 x 50 / 60) = 200,
    // twice the threshold.
    mover.HandleCollisionMessage(record, Contact({9.5f, 10, 10}, {-1, 0, 0}));
    EXPECT_FALSE(resting.state.atRest);
    EXPECT_GT(resting.state.linearVelocity.x, 0.0f);
    EXPECT_TRUE(resting.flags & CollisionObjectFlags::Movable);
}

TEST_F(RigidCollisionBodyTest, ContactForcesSlideStickAndDampSpinAboutTheNormal) {
    auto d = SphereDescription(2.0f, 0.5f);
    CollisionWorld world;
    RecordingOwner floor;  // stands for the hit object
    struct Case {
        const char* name;
        uint32_t surface;
        CVector3 velocity;
        CVector3 push;  // force besides gravity
        bool stopsDead;
    };
    const Case cases[] = {
        {"sliding on GRASS", 7, {2, 0, 0}, {}, false},
        {"slow, pushed under the static limit", 0, {0.5f, 0, 0}, {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        CRigidCollisionBody body;
        body.Setup(d.get(), CXForm(CVector3(10, 10, 10)), c.velocity, CVector3());
        // These three fields describe a lasting contact. They are filled in by hand here, so the
        // forces can be checked without a sweep having to find the floor first.
        body.hitObject = &floor;
        body.contactResult = Contact({10, 10, 9.5f}, {0, 0, 1});
        body.contactMaterial = &GetSurfaceMaterial(c.surface);
        body.ApplyGravityAndDrag(1.0f / kDt);
        body.state.AddForce(c.push);
        // Taken after gravity, drag and push but before the contact forces, so the difference
        // later on is what the contact alone added.
        const CVector3 before = body.state.forceSum;
        body.ApplyContactForces(kDt);
        // The floor carries the full weight, 2 x 9.8 = 19.6, as nothing else acts along the
        // normal.
        const float N = 2.0f * 9.8f;
        EXPECT_NEAR(body.normalForce, N, 1e-3f) << c.name;
        EXPECT_TRUE(body.inContact) << c.name;
        EXPECT_EQ(body.stuck, c.stopsDead) << c.name;
        // Taking away the normal force as well leaves the friction.
        const CVector3 friction = body.state.forceSum - before - CVector3(0, 0, N);
        if (c.stopsDead) {
            ExpectVec(body.state.linearVelocity, {0, 0, 0}, c.name);
            // Static friction cancels what is left along the floor: the push of 1 less a drag of
            // 0.1 x 2 x 0.5 = 0.1, so about 0.9 against the push. The remaining speed is removed
            // at once.
            ExpectVec(friction, -(before + CVector3(0, 0, N)), c.name, 1e-3f);
        } else {
            const float uk = float(MixSlidingFriction(GetSurfaceMaterial(c.surface), d->parameters.material));
            // Sliding friction opposes the motion with uk x N. The other limit, 2 / 0.033 or about
            // 60.6, takes over only when uk is above roughly 3.09.
            EXPECT_NEAR(friction.x, -std::min(uk * N, 2.0f / kDt), 1e-3f) << c.name;
        }
    }

    // Spin about the normal: below 0.5 it stops, above it loses a tenth.
    for (float spin : {0.3f, 2.0f}) {
        CRigidCollisionBody body;
        body.Setup(d.get(), CXForm(CVector3(10, 10, 10)), CVector3(), CVector3());
        body.state.angularMomentum = CVector3(0, 0, spin);
        body.state.RecomputeAngularVelocity();
        body.hitObject = &floor;
        body.contactResult = Contact({10, 10, 9.5f}, {0, 0, 1});
        body.ApplyGravityAndDrag(1.0f / kDt);
        body.ApplyContactForces(kDt);
        EXPECT_NEAR(body.state.angularMomentum.z, spin < 0.5f ? 0.0f : 0.9f * spin, 1e-6f);
    }
}

TEST_F(RigidCollisionBodyTest, DroppedBodyBouncesThenRestsOnTheFloorAndASlidingOneStops) {
    CollisionWorld world;
    RecordingOwner structure;
    world.AddTerrain(Floor(5, 5, 60, 60, 10), &structure);
    auto d = SphereDescription(2.0f, 0.25f);

    RecordingBody ball;
    ball.Setup(d.get(), CXForm(CVector3(20, 20, 11.5f)), CVector3(), CVector3());
    world.File(&ball);
    bool bounced = false, slept = false;
    // 300 ticks of 0.033 make 9.9 seconds, time enough to fall, bounce and settle.
    for (int tick = 0; tick < 300; ++tick) {
        StepBody(ball, &world.tree, kDt);
        // A ball touching the floor has its centre at 10 + 0.25, so a height under 10.2 means it
        // has sunk in.
        ASSERT_GT(ball.state.position.z, 10.2f) << "fell through at tick " << tick;
        if (ball.state.linearVelocity.z > 0.1f) bounced = true;
        // Sleep is sampled over the last 20 ticks, and one tick that allows it is enough. This
        // tolerates small jitter in a settled body.
        if (tick >= 280) slept = slept || ball.CanSleep();
    }
    EXPECT_TRUE(bounced);
    ASSERT_FALSE(ball.impacts.empty());
    EXPECT_GT(ball.impacts.front().impulse, 0.0f);
    ExpectVec(ball.impacts.front().normal, {0, 0, 1});
    EXPECT_FALSE(structure.kinds.empty());
    EXPECT_NEAR(ball.state.position.z, 10.3f, 0.06f);  // the radius plus the back-off
    EXPECT_LT(ball.state.linearVelocity.Length(), 0.5f);
    EXPECT_TRUE(ball.IsAtRest());
    EXPECT_TRUE(slept);

    RecordingBody slider;
    // Starts at the resting height found above, so it slides from the first ticks instead of
    // dropping and bouncing.
    slider.Setup(d.get(), CXForm(CVector3(20, 30, 10.3f)), CVector3(3, 0, 0), CVector3());
    world.File(&slider);
    for (int tick = 0; tick < 300; ++tick) StepBody(slider, &world.tree, kDt);
    EXPECT_LT(slider.state.linearVelocity.Length(), 0.5f);
    EXPECT_GT(slider.state.position.x, 20.5f);
    // Drag alone would let it coast 3 / 0.1 x (1 - e^-0.99), about 19 units in this time. Staying
    // under 10 therefore shows that floor friction acts.
    EXPECT_LT(slider.state.position.x, 30.0f);
    EXPECT_NEAR(slider.state.position.z, 10.3f, 0.06f);
}

TEST_F(RigidCollisionBodyTest, SweepQueriesFollowTheShapeAndTheCachesSwapOnlyWhenAMoveIsTaken) {
    auto d = SphereDescription(2.0f, 0.25f);
    // With its children gone the root sphere is itself the shape, so the sweep below consists of a
    // single beam of radius 0.4.
    d->rootSphere.FreeChildren();
    d->rootSphere.radius = 0.4f;
    CRigidCollisionBody body;
    body.Setup(d.get(), CXForm(CVector3(10, 10, 10)), CVector3(1, 0, 0), CVector3());
    GenericIntersection* q = body.CreateSweepQuery(0.5f);
    ASSERT_EQ(q->kind, QueryKind::BeamArray);
    EXPECT_TRUE(q->flags & QueryFlags::StaticInstance);
    auto* beams = static_cast<BeamArrayInfo*>(q);
    ASSERT_EQ(beams->beams.size(), 1u);
    EXPECT_FLOAT_EQ(beams->beams[0].radius, 0.4f);
    // The beam ends at the predicted centre, 10 + 1 x 0.5.
    ExpectVec(beams->beams[0].end, {10.5f, 10, 10});

    // Blocked: nothing changes; the next query overwrites the next cache again.
    CBoundingSphereNode* current = body.currentSpheres;
    body.CreateSweepQuery(0.5f);
    EXPECT_EQ(body.currentSpheres, current);
    EXPECT_EQ(body.currentPoseStamp, 1u);
    ExpectVec(body.state.position, {10, 10, 10});
    // Taking the move makes the predicted pose current: the sphere caches trade places, the stamps
    // catch up with the counter and the position advances.
    body.ApplyMove(nullptr, *q);
    EXPECT_NE(body.currentSpheres, current);
    EXPECT_EQ(body.currentPoseStamp, body.poseCounter);
    EXPECT_EQ(body.currentSpheres->stamp, body.poseCounter);
    ExpectVec(body.state.position, {10.5f, 10, 10});

    RecordingOwner something;
    // Placing the body elsewhere must forget its old contact, or contact forces would go on acting
    // from an object it no longer touches.
    body.hitObject = &something;
    body.SetState(CXForm(CVector3(20, 20, 20)), nullptr);
    EXPECT_EQ(body.hitObject, nullptr);
    ExpectVec(body.box.minimum, CVector3(20, 20, 20) + d->bounds.minimum);

    // With polyhedra the sweep is the polyhedron query from the present to the predicted pose.
    Polyhedron* cube = HullOf(BoxCorners({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
    d->polyhedra = LeafOf(cube);
    // The leaf holds a reference of its own, so the one from building the hull is given up here
    // while the shape stays in use.
    cube->Release();
    CRigidCollisionBody boxy;
    // A fresh body is set up after the description has gained its polyhedra, as its own tree is
    // made from them.
    boxy.Setup(d.get(), CXForm(CVector3(10, 10, 10)), CVector3(0, 0, -2), CVector3());
    ASSERT_NE(boxy.polyhedra, nullptr);
    // The body has its own tree node but shares the polyhedron itself with the description.
    EXPECT_NE(boxy.polyhedra, d->polyhedra);
    EXPECT_EQ(boxy.polyhedra->GetPolyhedron(), d->polyhedra->GetPolyhedron());
    GenericIntersection* pq = boxy.CreateSweepQuery(0.5f);
    ASSERT_EQ(pq->kind, QueryKind::Polyhedron);
    // -2 x 0.5 = -1 along z.
    ExpectVec(pq->GetDisplacement(), {0, 0, -1});
}

TEST_F(RigidCollisionBodyTest, PolyhedralBodyLandsOnAnotherAndBothReportTheImpact) {
    CollisionWorld world;
    // A small box dropping onto the middle of a big one, turned a little.
    auto d = SphereDescription(5.0f, 0.5f);
    Polyhedron* cube = HullOf(BoxCorners({-0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, 0.25f}));
    d->polyhedra = LeafOf(cube);
    cube->Release();
    auto heavy = SphereDescription(50.0f, 0.5f);
    Polyhedron* block = HullOf(BoxCorners({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
    heavy->polyhedra = LeafOf(block);
    block->Release();
    // The falling box delivers an impulse of a few tens at most, far below this, so the block
    // stays at rest and acts as a wall.
    heavy->parameters.wakeThreshold = 1e6f;  // a plinth that never moves
    TMatrix turn;
    AxisAngleToMatrix(turn, {0, 0, 1}, 0.3f);
    RecordingBody plinth, falling;
    plinth.Setup(heavy.get(), CXForm(CVector3(20, 20, 10)), CVector3(), CVector3());
    // The block's top is at 10.5 and the box's underside at 11.05. Starting at speed 3, the box
    // closes the gap of 0.55 in about 0.15 seconds, or five ticks, well inside the 20 allowed.
    falling.Setup(d.get(), CXForm(turn, CVector3(20.1f, 20.2f, 11.3f)), CVector3(0, 0, -3), CVector3());
    world.File(&plinth);
    world.File(&falling);
    // Output written to stderr during the run is captured and dropped to keep the test log short.
    testing::internal::CaptureStderr();
    // Stops at the first impact, so the velocity checked below is still the one just after the
    // bounce.
    for (int tick = 0; tick < 20 && falling.impacts.empty(); ++tick) StepBody(falling, &world.tree, kDt);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(falling.impacts.empty());
    // The reported speed is the one before the impulse, hence negative, while the body's own
    // velocity already points up.
    EXPECT_LT(falling.impacts[0].normalSpeed, 0.0f);  // was closing
    EXPECT_GT(falling.state.linearVelocity.z, 0.0f);  // bounced off
    EXPECT_FALSE(plinth.impacts.empty());
    ExpectVec(falling.impacts[0].normal, {0, 0, 1}, "out of the plinth's top");
    // Resting contact would put the centre at 10.5 + 0.25 = 10.75, so anything above 10.7 rules
    // out real overlap.
    EXPECT_GT(falling.state.position.z, 10.7f);
}

}  // namespace
