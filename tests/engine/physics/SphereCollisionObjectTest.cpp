/*
 * Exercises a moving sphere body from placement through contact to movement, with expected vectors
 * worked out by hand. PlaceSphere or Create sets up the spheres, boxes and flags; CreateSweepQuery
 * turns velocity and time into a beam, and ApplyMove carries the body along it. Contacts arrive
 * through HandleCollisionMessage and change the velocity. The response depends on state kept on
 * the body, such as contactNormals, hitObject and contactResult, which the tests set directly to
 * choose a branch. Tests that search an octree file their bodies in a CollisionWorld first.
 */
#include "engine/physics/SphereCollisionObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CollisionTestWorld.h"
#include "engine/physics/BeamInfo.h"

namespace {

void ExpectVec(const CVector3& got, const CVector3& want, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

CIntersectionResult ContactWithNormal(const CVector3& n) {
    CIntersectionResult r;
    r.fraction = 0.5f;
    r.normal = n;
    return r;
}

// The radius travels as the four raw bytes of a float in the attach point's data. Id 2 is what
// makes the point a sphere marker: the point with id 7 in SpheresAndBoxes adds no sphere.
MeshAttachPoint SphereMarker(const CVector3& at, float radius) {
    MeshAttachPoint p;
    p.xform = CXForm(at);
    p.id = 2;
    p.data.resize(4);
    std::memcpy(p.data.data(), &radius, 4);
    return p;
}

class SphereCollisionObjectTest : public ::testing::Test {
protected:
    // The move state is static and so outlives a test's ball; without the reset one test could see
    // what another left behind.
    void SetUp() override { CActiveCollisionObject::ResetMoveState(); }
    CSphereCollisionObject ball;
};

}  // namespace

TEST_F(SphereCollisionObjectTest, BounceAndSlideResponses) {
    struct Case {
        const char* name;
        float restitution, damping;
        CVector3 velocity, normal, expected;
    };
    const CVector3 up(0, 0, 1);
    // The expected values fit one rule: the velocity gains (1 + restitution) |v.n| along the
    // normal, and the part along the surface is scaled by 1 - damping. The fall gives -2 + 1.5 * 2
    // = 1 and the slide 3 * 0.8 = 2.4. The body already moving away gives 1 + 1 * 1 = 2, because
    // the size of v.n counts and not its sign.
    const Case cases[] = {
        {"falls at 2 m/s, restitution 0.5", 0.5f, 0.0f, {0, 0, -2}, up, {0, 0, 1}},
        {"slides at 3 m/s, damping 0.2", 0.5f, 0.2f, {3, 0, 0}, up, {2.4f, 0, 0}},
        {"falls and slides, restitution 0", 0.0f, 0.5f, {4, 0, -1}, up, {2, 0, 0}},
        {"moving away still gains the reflection", 0.0f, 0.0f, {0, 0, 1}, up, {0, 0, 2}},
        {"wall facing -x", 1.0f, 0.0f, {5, 1, 0}, {-1, 0, 0}, {-5, 1, 0}},
    };
    for (const Case& c : cases) {
        PlaceSphere(ball, {50, 50, 50}, c.velocity, 0.5f, c.restitution, c.damping);
        // The cases share one ball, and its stored normals decide between the bounce and the wedge
        // response, so each case starts with none.
        ball.contactNormals.clear();
        ball.ContactResponse(ContactWithNormal(c.normal));
        ExpectVec(ball.velocity, c.expected, c.name);
    }
}

TEST_F(SphereCollisionObjectTest, WedgedBallKeepsOnlyTheCreaseMotion) {
    PlaceSphere(ball, {50, 50, 50}, {3, 2, -1}, 0.5f, 0.5f, 0.0f);
    // A V-shaped valley along y: the two walls face each other.
    const CVector3 p = CVector3(1, 0, 0.5f).Normalized(), q = CVector3(-1, 0, 0.5f).Normalized();
    // p is about (0.894, 0, 0.447) and q about (-0.894, 0, 0.447). Their dot product is -0.6, and
    // a negative value is what makes two surfaces face each other.
    ball.contactNormals = {p, q};
    ball.ContactResponse(ContactWithNormal(q));
    const CVector3 s = p + q;
    const float a = s.ApproxLength();
    // The crease p x q runs along -y: only the y motion is kept, then the push out of the wedge.
    ExpectVec(ball.velocity, CVector3(0, 2, 0) + s * (0.005f / a), "wedge");

    // A middle normal that the kept motion runs into stops it; only the push remains.
    PlaceSphere(ball, {50, 50, 50}, {3, 2, -1}, 0.5f, 0.5f, 0.0f);
    // The motion kept along the crease is (0, 2, 0), and its dot product with the middle normal is
    // -2, so it runs into that surface and is dropped.
    ball.contactNormals = {p, CVector3(0, -1, 0), q};
    ball.ContactResponse(ContactWithNormal(q));
    ExpectVec(ball.velocity, s * (0.005f / a), "wedge with a stop");

    // Surfaces that do not face each other use the plain bounce.
    PlaceSphere(ball, {50, 50, 50}, {0, 0, -2}, 0.5f, 0.5f, 0.0f);
    // Here the dot product of the two normals is about +0.447, so this is no wedge and the fall at
    // 2 comes back as 0.5 * 2 = 1.
    ball.contactNormals = {p, CVector3(0, 0, 1)};
    ball.ContactResponse(ContactWithNormal(CVector3(0, 0, 1)));
    ExpectVec(ball.velocity, CVector3(0, 0, 1), "open corner");
}

TEST_F(SphereCollisionObjectTest, ContactMessagesByKindAndHandler) {
    PlaceSphere(ball, {50, 50, 50}, {0, 0, -2}, 0.5f, 0.5f, 0.0f);
    CStaticContactMessage floor;
    CContactMessage unknown(42);
    EXPECT_FALSE(ball.HandleCollisionMessage(&unknown, ContactWithNormal({0, 0, 1})));
    ExpectVec(ball.velocity, {0, 0, -2}, "unknown kind ignored");
    EXPECT_TRUE(ball.HandleCollisionMessage(&floor, ContactWithNormal({0, 0, 1})));
    ExpectVec(ball.velocity, {0, 0, 1}, "static contact bounced");

    // A handler takes every message in the object's place.
    struct Handler : CCollisionObject {
        bool HandleCollisionMessage(CContactMessage*, const CIntersectionResult&) override {
            ++calls;
            return false;
        }
        int calls = 0;
    } handler;
    ball.contactRecord.handler = &handler;
    // The handler's own answer is passed back: the same floor message returned true above, when
    // the ball dealt with it itself.
    EXPECT_FALSE(ball.HandleCollisionMessage(&floor, ContactWithNormal({0, 0, 1})));
    EXPECT_EQ(handler.calls, 1);
    ExpectVec(ball.velocity, {0, 0, 1}, "handler left the velocity");

    // Passive: no record, not blocking, ignores contacts.
    CSphereCollisionObject passive;
    // The negative restitution is what makes this body passive.
    PlaceSphere(passive, {50, 50, 50}, {0, 0, -2}, 0.5f, -1.0f);
    EXPECT_EQ(passive.GetContactMessage(&ball), nullptr);
    EXPECT_FALSE(passive.flags & CollisionObjectFlags::Blocking);
    EXPECT_EQ(passive.flags & 0x28000u, 0x28000u);
    // A passive body still reports the contact as handled, although its velocity stays as it was.
    EXPECT_TRUE(passive.HandleCollisionMessage(&floor, ContactWithNormal({0, 0, 1})));
    ExpectVec(passive.velocity, {0, 0, -2}, "passive");
    // The message is the ball's own member and not a copy, so the pointer is good for as long as
    // the ball lives.
    EXPECT_EQ(ball.GetContactMessage(&passive), &ball.contactRecord);
    EXPECT_EQ(ball.contactRecord.owner, &ball);
    EXPECT_EQ(ball.contactRecord.kind, ContactKind::Sphere);
}

TEST_F(SphereCollisionObjectTest, AccelerationIntoAGentleSlopeDoesNotSlide) {
    struct Case {
        const char* name;
        float slopeDegrees;
        bool blocked;
        bool slides;
    };
    const Case cases[] = {
        {"10 degrees, limit 0.3", 10, true, false},
        {"30 degrees (tangent 0.577), limit 0.3", 30, true, true},
        {"not blocked", 10, false, true},
    };
    const CVector3 down(0, 0, -1);
    CStaticContactMessage dummy;
    CCollisionObject ground;
    for (const Case& c : cases) {
        const float a = c.slopeDegrees * 3.14159265f / 180.0f;
        const CVector3 n(-std::sin(a), 0, std::cos(a));
        PlaceSphere(ball, {50, 50, 50}, {0, 0, 0}, 0.5f, 0.0f, 0.0f, 0.3f);
        // hitObject decides whether the ball counts as resting on something. When it is null the
        // slope normal below plays no part and the ball gains the full acceleration.
        ball.hitObject = c.blocked ? &ground : nullptr;
        ball.contactResult.normal = n;
        ball.Accelerate(down, 9.8f, 0.033f);
        const CVector3 full = down * (9.8f * 0.033f);
        if (c.slides) {
            ExpectVec(ball.velocity, full, c.name);
        } else {
            // Only the part along the normal: no motion along the slope.
            ExpectVec(ball.velocity, n * n.Dot(full), c.name);
            // This is n turned by a quarter circle in the xz plane, so the two are at right
            // angles. For 10 degrees the tangent is 0.176, below the limit of 0.3: of the full
            // gain of -0.3234 along z the ball keeps about (0.055, 0, -0.314), which presses into
            // the slope without moving along it.
            const CVector3 alongSlope(std::cos(a), 0, std::sin(a));
            EXPECT_NEAR(ball.velocity.Dot(alongSlope), 0.0f, 1e-6f) << c.name;
        }
    }
}

TEST_F(SphereCollisionObjectTest, SpheresAndBoxes) {
    PlaceSphere(ball, {50, 60, 70}, {0, 0, 0}, 0.5f);
    ASSERT_EQ(ball.spheres.size(), 1u);
    EXPECT_EQ(ball.spheres[0].centre, CVector3());
    EXPECT_EQ(ball.spheres[0].radius, 0.5f);
    ExpectVec(ball.localBox.minimum, {-0.5f, -0.5f, -0.5f}, "local min");
    ExpectVec(ball.localBox.maximum, {0.5f, 0.5f, 0.5f}, "local max");
    ExpectVec(ball.box.minimum, {49.5f, 59.5f, 69.5f}, "world min");
    EXPECT_TRUE(ball.HasCollisionSpheres());
    // The mask looks at bits 2 to 7 alone: 2, 5, 6 and 7 must be set, 3 and 4 clear.
    EXPECT_EQ(ball.flags & 0xFCu, 0x4u | 0x20u | 0x40u | 0x80u);

    // Radius 0: one sphere per marker of the mesh; the size sums the marker radii; the box also
    // covers the mesh's radius about its origin.
    ShadedMesh mesh;
    mesh.boundingRadius = 0.8f;
    mesh.attachPoints = {SphereMarker({0, 0, 0.3f}, 0.3f), SphereMarker({0, 0, 1.2f}, 0.25f)};
    MeshAttachPoint other;
    other.id = 7;
    mesh.attachPoints.push_back(other);
    CSphereCollisionObject body;
    body.Create(CXForm(CVector3(10, 10, 10)), {}, 0.0f, &mesh, 0.2f, 0.1f, 0.5f, 0.0f);
    ASSERT_EQ(body.spheres.size(), 2u);
    EXPECT_FLOAT_EQ(body.size, 0.55f);
    EXPECT_EQ(body.spheres[1].centre, CVector3(0, 0, 1.2f));
    // The mesh radius of 0.8 sets five of the six sides. The top comes from the second marker, 1.2
    // + 0.25 = 1.45; the first reaches just 0.3 + 0.3 = 0.6.
    ExpectVec(body.localBox.minimum, {-0.8f, -0.8f, -0.8f}, "mesh min");
    ExpectVec(body.localBox.maximum, {0.8f, 0.8f, 1.45f}, "mesh max");
    ASSERT_NE(body.GetMeshInstance(), nullptr);

    // No radius and no markers: an empty box, not a read past the sphere list.
    CSphereCollisionObject empty;
    ShadedMesh bare;
    // The last argument, 2, comes back as the size, whereas body passed 0 there and got the sum of
    // its marker radii, 0.3 + 0.25. With no sphere to enclose, the box shrinks to the body's
    // position.
    empty.Create(CXForm(CVector3(5, 5, 5)), {}, 0.0f, &bare, 0.2f, 0.1f, 0.5f, 2.0f);
    EXPECT_FALSE(empty.HasCollisionSpheres());
    EXPECT_EQ(empty.size, 2.0f);
    ExpectVec(empty.box.minimum, {5, 5, 5}, "empty box");
}

TEST_F(SphereCollisionObjectTest, SweepQueryIsTheSharedStaticArray) {
    PlaceSphere(ball, {50, 50, 50}, {10, 0, 0}, 0.5f);
    // The beam runs 10 * 0.1 = 1 along x. The query is one object shared by the class, so the
    // caller does not own it and should finish with it before another sweep is made.
    GenericIntersection* q = ball.CreateSweepQuery(0.1f);
    EXPECT_EQ(q, &CSphereCollisionObject::SweepQuery());
    EXPECT_TRUE(q->flags & QueryFlags::StaticInstance);
    auto& beams = static_cast<BeamArrayInfo*>(q)->beams;
    ASSERT_EQ(beams.size(), 1u);
    ExpectVec(beams[0].start, {50, 50, 50}, "start");
    ExpectVec(beams[0].end, {51, 50, 50}, "end");
    EXPECT_EQ(beams[0].radius, 0.5f);
    EXPECT_EQ(beams[0].kind, QueryKind::Beam);
    // With null as the first argument nothing stops the move, so the ball goes to the end of the
    // beam and its box follows.
    ball.ApplyMove(nullptr, *q);
    ExpectVec(ball.transform.translation, {51, 50, 50}, "moved");
    ExpectVec(ball.box.minimum, {50.5f, 49.5f, 49.5f}, "box");
}

TEST_F(SphereCollisionObjectTest, OverlapTestFindsBlockingBodiesAndRestoresItsOwnBit) {
    CSphereCollisionObject target, probe, passiveProbe;
    CollisionWorld world;
    PlaceSphere(target, {100, 100, 100}, {}, 0.5f);
    target.flags |= CollisionObjectFlags::OverlapTarget;
    world.File(&target);
    PlaceSphere(probe, {120, 120, 120}, {}, 0.5f);
    world.File(&probe);
    // Two radii of 0.5 overlap when the centres are less than 1 apart: 0.9 does, 2 does not.
    EXPECT_TRUE(probe.TestOverlap(CXForm(CVector3(100.9f, 100, 100)), &world.tree));
    EXPECT_FALSE(probe.TestOverlap(CXForm(CVector3(102, 100, 100)), &world.tree));
    // The probe never finds itself, and its own blocking bit is as it was.
    EXPECT_FALSE(probe.TestOverlap(CXForm(CVector3(120, 120, 120)), &world.tree));
    EXPECT_TRUE(probe.flags & CollisionObjectFlags::Blocking);
    PlaceSphere(passiveProbe, {130, 130, 130}, {}, 0.5f, -1.0f);
    world.File(&passiveProbe);
    // A passive probe finds the target just as a blocking one does, and its blocking bit must
    // still be clear afterwards.
    EXPECT_TRUE(passiveProbe.TestOverlap(CXForm(CVector3(100.9f, 100, 100)), &world.tree));
    EXPECT_FALSE(passiveProbe.flags & CollisionObjectFlags::Blocking);
    // A body without the overlap bit is not a candidate.
    target.flags &= ~CollisionObjectFlags::OverlapTarget;
    EXPECT_FALSE(probe.TestOverlap(CXForm(CVector3(100.9f, 100, 100)), &world.tree));
}

TEST_F(SphereCollisionObjectTest, SetTransformRefilesInTheCurrentOctreeAndForgetsTheHit) {
    CollisionWorld world;
    PlaceSphere(ball, {100, 100, 100}, {}, 0.5f);
    world.File(&ball);
    CCollisionObject wall;
    ball.hitObject = &wall;
    ball.SetTransform(CXForm(CVector3(200, 200, 200)));
    EXPECT_EQ(ball.hitObject, nullptr);
    ExpectVec(ball.box.minimum, {199.5f, 199.5f, 199.5f}, "box");
    std::vector<CBoundedObject*> found;
    world.tree.QueryBox(CBoundingBox(CVector3(199, 199, 199), CVector3(201, 201, 201)), &found,
                        CollisionFlags::Collidable, 0);
    EXPECT_EQ(found, std::vector<CBoundedObject*>{&ball});
    // Ray and sweep tests meet the spheres at their world place.
    RayInfo ray(CVector3(190, 200, 200), CVector3(210, 200, 200));
    EXPECT_TRUE(ball.Intersect(ray));
    // The sphere's near side is at x = 199.5, which is 9.5 along a ray 20 long, or 0.475.
    EXPECT_NEAR(ray.result.fraction, 9.5f / 20.0f, 1e-5f);
}
