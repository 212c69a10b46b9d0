/*
 * Moves a sphere through a small collision world and compares what the mover and the objects
 * around it recorded. A typical test places and files the mover, adds obstacles, runs one
 * top-level move, then reads sweep spans, hit lists and message kinds. The spans show the path of
 * a blocked move: a full sweep, a shorter back-off sweep, then a sweep over the time left. The
 * move also keeps state at class level, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CollisionTestWorld.h"

namespace {

// A sphere mover that records its sweeps, the messages it receives and blocked moves.
class ProbeSphere : public CSphereCollisionObject {
public:
    GenericIntersection* CreateSweepQuery(float dt) override {
        // Back-off sweeps come through here as well as ordinary ones, so the list holds each span
        // the move tried, in order, even when it then refused to move.
        sweepSpans.push_back(dt);
        return CSphereCollisionObject::CreateSweepQuery(dt);
    }
    bool HandleCollisionMessage(CContactMessage* m, const CIntersectionResult& r) override {
        receivedKinds.push_back(m->kind);
        // With respond off the record is noted but the base response is skipped, so the velocity
        // stays as it was and the next sweep runs into the same obstacle again. The tests that
        // need repeated blocks rely on this.
        return respond ? CSphereCollisionObject::HandleCollisionMessage(m, r) : true;
    }
    void OnMoveBlocked() override { ++blockedCount; }
    bool AcceptsContact(CCollisionObject* c) override { return c != refused; }

    bool respond = true;
    std::vector<float> sweepSpans;
    std::vector<uint32_t> receivedKinds;
    int blockedCount = 0;
    const CCollisionObject* refused = nullptr;
};

// A blocking box that records every message it gets.
class RecordingBox : public CStaticCollisionPrimative {
public:
    RecordingBox(const CBoundingBox& b, uint32_t extraFlags) {
        box = b;
        SetCollisionFlags(true, false, false, false, true, false);
        // The extra bits go in after SetCollisionFlags, so they stay set whatever that call
        // writes.
        flags |= extraFlags;
    }
    bool HandleCollisionMessage(CContactMessage* m, const CIntersectionResult&) override {
        kinds.push_back(m->kind);
        return true;
    }
    std::vector<uint32_t> kinds;
};

constexpr uint32_t kMoverNote = 77;  // a game-defined record the mover hands to what it touches
constexpr uint32_t kWallNote = 55;

// Takes the low corner and the size, not two corners: BoxAt({110, 90, 90}, {1, 20, 20}) spans x
// 110 to 111, and y and z 90 to 110.
CBoundingBox BoxAt(const CVector3& lo, const CVector3& size) { return CBoundingBox(lo, lo + size); }

class MoveAndCollideTest : public ::testing::Test {
protected:
    void SetUp() override { CActiveCollisionObject::ResetMoveState(); }
    bool Move(CActiveCollisionObject& o, float dt) { return o.MoveAndCollide(&world.tree, dt, false, 4, nullptr); }

    ProbeSphere mover;
    ProbeSphere other;
    RecordingOwner structure;
    RecordingOwner closedStructure;
    CContactMessage moverNote{kMoverNote};
    CContactMessage wallNote{kWallNote};
    // Declared last and so destroyed first, while the spheres, owners and notes that were handed
    // to it or to its objects still exist.
    CollisionWorld world;
};

TEST_F(MoveAndCollideTest, UnblockedSweepTakesTheWholeMove) {
    PlaceSphere(mover, {100, 100, 100}, {10, 0, 0}, 0.5f);
    world.File(&mover);
    world.AddTerrain(Floor(90, 90, 120, 120, 90));  // far below the path
    EXPECT_TRUE(Move(mover, 0.1f));
    EXPECT_NEAR(mover.transform.translation.x, 101.0f, 1e-5f);
    EXPECT_TRUE(mover.hitObjects.empty());
    EXPECT_TRUE(mover.contactNormals.empty());
    EXPECT_EQ(mover.hitObject, nullptr);
    EXPECT_EQ(mover.blockedCount, 0);
    EXPECT_EQ(mover.sweepSpans, std::vector<float>{0.1f});
    // Refiled at the new place.
    EXPECT_NEAR(mover.box.minimum.x, 100.5f, 1e-5f);
    EXPECT_TRUE(mover.flags & CollisionFlags::InOctree);
}

// The full sweep of 2 m would end at x = 110, but the sphere of radius 0.5 touches the wall at
// 109.5, after 1.5 m or 0.075 s. Backing off 0.05 m at 20 m/s takes 0.0025 s away, so the second
// sweep lasts 0.0725 s and 0.0275 s is left for the third.
TEST_F(MoveAndCollideTest, BacksOffShortOfAWallAndSpendsTheRestOfTheStep) {
    PlaceSphere(mover, {108, 100, 100}, {20, 0, 0}, 0.5f, 0.0f, 0.0f);
    world.File(&mover);
    world.AddTerrain(WallFacingMinusX(110, 90, 110, 90, 110));
    EXPECT_TRUE(Move(mover, 0.1f));
    // Contact at x = 109.5 (fraction 0.75); brought up 0.05 m short of it.
    EXPECT_NEAR(mover.transform.translation.x, 109.45f, 1e-4f);
    ASSERT_EQ(mover.sweepSpans.size(), 3u);
    EXPECT_NEAR(mover.sweepSpans[1], 0.075f - 0.0025f, 1e-5f);  // the back-off sweep
    EXPECT_NEAR(mover.sweepSpans[2], 0.1f - 0.0725f, 1e-5f);    // the time left
    // The response has stopped the motion into the wall by the third sweep, so that sweep adds no
    // second hit.
    ASSERT_EQ(mover.hitObjects.size(), 1u);
    EXPECT_NE(dynamic_cast<CTerrainPolygon*>(mover.hitObjects[0]), nullptr);
    EXPECT_NEAR(mover.contactNormals[0].x, -1.0f, 1e-5f);
    // The wall's kind-1 record reached the response: restitution 0 stops the motion into it.
    EXPECT_EQ(mover.receivedKinds, std::vector<uint32_t>{ContactKind::StaticPrimitive});
    EXPECT_NEAR(mover.velocity.x, 0.0f, 1e-4f);
}

// The gap to the floor is 0.06 m of a 1 m fall, so contact comes after 0.006 s. Taking off 0.05 m,
// or 0.005 s, leaves 0.001 s and 1 cm of travel, below the 2 cm minimum. The sweep is still
// recorded, but the sphere stays and no time is spent.
TEST_F(MoveAndCollideTest, BackOffUnderTwoCentimetresDoesNotMoveAndKeepsTheTime) {
    PlaceSphere(mover, {115, 105, 100.56f}, {0, 0, -10}, 0.5f);
    world.File(&mover);
    world.AddTerrain(Floor(100, 100, 120, 120, 100));
    EXPECT_TRUE(Move(mover, 0.1f));
    EXPECT_FLOAT_EQ(mover.transform.translation.z, 100.56f);
    ASSERT_EQ(mover.sweepSpans.size(), 3u);
    EXPECT_NEAR(mover.sweepSpans[1], 0.001f, 1e-5f);  // would move 1 cm: refused
    EXPECT_EQ(mover.sweepSpans[2], 0.1f);             // the whole step is left
}

TEST_F(MoveAndCollideTest, FiveBlockedSweepsThenBlocked) {
    PlaceSphere(mover, {115, 105, 100.6f}, {0, 0, -10}, 0.5f);
    mover.respond = false;
    // Clearing this bit and the response leaves the sphere's place and velocity as they were after
    // every block, so it keeps meeting the floor until the move gives up.
    mover.flags &= ~CollisionObjectFlags::BacksOff;
    mover.contactMessages.push_back(&moverNote);
    world.File(&mover);
    closedStructure.flags &= ~CollisionFlags::Collidable;
    world.AddTerrain(Floor(100, 100, 120, 120, 100), &structure);
    world.AddTerrain(Floor(100, 120, 120, 140, 100), &closedStructure);

    EXPECT_FALSE(Move(mover, 0.1f));
    EXPECT_EQ(mover.hitObjects.size(), 5u);
    ASSERT_EQ(mover.contactNormals.size(), 5u);
    for (const CVector3& n : mover.contactNormals) EXPECT_NEAR(n.z, 1.0f, 1e-5f);
    EXPECT_EQ(mover.blockedCount, 1);
    EXPECT_EQ(mover.sweepSpans.size(), 5u);
    // Without back-off the mover never moved.
    EXPECT_FLOAT_EQ(mover.transform.translation.z, 100.6f);
    // The floor passed the mover's record on to its structure once for the whole move.
    EXPECT_EQ(structure.kinds, std::vector<uint32_t>{kMoverNote});
    EXPECT_TRUE(closedStructure.kinds.empty());

    // The next top-level move exchanges messages again.
    EXPECT_FALSE(Move(mover, 0.1f));
    EXPECT_EQ(structure.kinds.size(), 2u);
    // Still five, not ten: the hit list starts afresh with each top-level move, while the
    // structure's record list belongs to the test and keeps growing.
    EXPECT_EQ(mover.hitObjects.size(), 5u);
    EXPECT_EQ(mover.blockedCount, 2);
}

TEST_F(MoveAndCollideTest, RepeatedContactsWithOneObjectNudgeTheSweep) {
    PlaceSphere(mover, {115, 105, 100.6f}, {0, 0, -10}, 0.5f);
    mover.respond = false;
    mover.flags &= ~CollisionObjectFlags::BacksOff;
    world.File(&mover);
    world.AddTerrain(Floor(100, 100, 120, 120, 100));
    EXPECT_FALSE(Move(mover, 0.1f));
    // Three further contacts with the same face: 3 cm up from the plain displacement.
    auto& query = static_cast<BeamArrayInfo&>(*mover.CreateSweepQuery(0.1f));
    ASSERT_EQ(mover.hitObjects.size(), 5u);
    // The nudge is still in force after the move, so a fresh query shows it. The plain
    // displacement is -10 * 0.1 = -1 m; the beam spans -0.96 m, which is 0.04 m less, along the
    // floor's normal.
    EXPECT_NEAR(query.beams[0].end.z - query.beams[0].start.z, -1.0f + 0.04f, 1e-5f);
}

TEST_F(MoveAndCollideTest, TouchedObjectsExchangeBeforeTheBlockingRecord) {
    PlaceSphere(mover, {108, 100, 100}, {20, 0, 0}, 0.5f);
    world.File(&mover);
    RecordingBox& wall = world.Make<RecordingBox>(BoxAt({110, 90, 90}, {1, 20, 20}),
                      CollisionObjectFlags::HandsOutMessages | CollisionObjectFlags::ReceivesMoverMessages);
    wall.contactMessages.push_back(&wallNote);
    world.File(&wall);
    EXPECT_TRUE(Move(mover, 0.1f));
    // The wall's list first, then its own record as the blocking contact.
    EXPECT_EQ(mover.receivedKinds, (std::vector<uint32_t>{kWallNote, ContactKind::StaticPrimitive}));
    // The wall got the mover's kind-3 record once.
    EXPECT_EQ(wall.kinds, std::vector<uint32_t>{ContactKind::Sphere});
    EXPECT_EQ(mover.hitObjects, std::vector<CCollisionObject*>{&wall});
}

TEST_F(MoveAndCollideTest, PassiveMoverCrossesEverythingAndTouchesEachOnce) {
    // The -1 argument makes the mover passive, as the two checks below show: it has no contact
    // record of its own and lacks the Blocking bit. It covers 80 * 0.1 = 8 m to x = 108, through
    // the boxes at 102, 104 and 106 but short of the one at 120.
    PlaceSphere(mover, {100, 100, 100}, {80, 0, 0}, 0.5f, -1.0f);
    mover.contactMessages.push_back(&moverNote);
    EXPECT_EQ(mover.GetContactMessage(nullptr), nullptr);
    EXPECT_FALSE(mover.flags & CollisionObjectFlags::Blocking);
    world.File(&mover);
    RecordingBox& a = world.Make<RecordingBox>(BoxAt({102, 99, 99}, {0.5f, 2, 2}), CollisionObjectFlags::ReceivesMoverMessages);
    RecordingBox& b = world.Make<RecordingBox>(BoxAt({104, 99, 99}, {0.5f, 2, 2}), CollisionObjectFlags::ReceivesMoverMessages);
    RecordingBox& c = world.Make<RecordingBox>(BoxAt({106, 99, 99}, {0.5f, 2, 2}), CollisionObjectFlags::ReceivesMoverMessages);
    RecordingBox& beyond = world.Make<RecordingBox>(BoxAt({120, 99, 99}, {0.5f, 2, 2}), CollisionObjectFlags::ReceivesMoverMessages);
    for (RecordingBox* box : {&a, &b, &c, &beyond}) world.File(box);
    EXPECT_TRUE(Move(mover, 0.1f));
    EXPECT_NEAR(mover.transform.translation.x, 108.0f, 1e-4f);
    EXPECT_TRUE(mover.hitObjects.empty());
    // Passive movers hand out no record of their own, only their list.
    for (RecordingBox* box : {&a, &b, &c}) EXPECT_EQ(box->kinds, std::vector<uint32_t>{kMoverNote});
    EXPECT_TRUE(beyond.kinds.empty());
}

// A bounded object that is no collision object, counting the queries handed to it.
class CountingBounded : public CBoundedObject {
public:
    bool Intersect(GenericIntersection& query) override {
        ++asked;
        return CBoundedObject::Intersect(query);
    }
    int asked = 0;
};

// Candidates of different classes in turn, plain bounded objects among them: each is taken as
// what it is, so every collision object along the path is touched and the plain ones are never
// asked, whichever comes before them.
TEST_F(MoveAndCollideTest, CandidatesOfMixedClassesAreEachTakenAsTheirOwnClass) {
    PlaceSphere(mover, {100, 100, 100}, {80, 0, 0}, 0.5f, -1.0f);
    mover.contactMessages.push_back(&moverNote);
    world.File(&mover);
    std::vector<RecordingBox*> boxes;
    std::vector<CountingBounded*> plain;
    // Six boxes, each 0.4 wide, start at x = 101.5 and stand one metre apart. Indices 1 and 4
    // become plain bounded objects, so the classes change along the 8 m path.
    for (int i = 0; i < 6; ++i) {
        const CBoundingBox at = BoxAt({101.5f + float(i), 99, 99}, {0.4f, 2, 2});
        if (i % 3 == 1) {
            plain.push_back(&world.Make<CountingBounded>());
            plain.back()->box = at;
            plain.back()->flags = CollisionFlags::Collidable;
            world.File(plain.back());
            continue;
        }
        boxes.push_back(&world.Make<RecordingBox>(at, CollisionObjectFlags::ReceivesMoverMessages));
        world.File(boxes.back());
    }
    // This sphere spans x 103.9 to 104.5 and just fills the gap between the boxes of index 2 and
    // 3, adding a third class among the candidates.
    other.Create(CXForm(CVector3(104.2f, 100, 100)), CVector3(), 0.3f, nullptr, 0.0f, 0.0f, 0.0f, 0.0f);
    other.respond = false;
    world.File(&other);
    EXPECT_TRUE(Move(mover, 0.1f));
    for (RecordingBox* box : boxes) EXPECT_EQ(box->kinds, std::vector<uint32_t>{kMoverNote});
    EXPECT_EQ(other.receivedKinds, std::vector<uint32_t>{kMoverNote});
    for (CountingBounded* p : plain) EXPECT_EQ(p->asked, 0);
}

TEST_F(MoveAndCollideTest, RefusedCandidateNeitherBlocksNorTalksForTheMove) {
    PlaceSphere(mover, {100, 100, 100}, {80, 0, 0}, 0.5f);
    mover.respond = false;
    // The flag makes the move consult AcceptsContact, which turns down the box at 102.
    mover.flags |= CollisionObjectFlags::AsksAcceptsContact;
    world.File(&mover);
    RecordingBox& refused = world.Make<RecordingBox>(BoxAt({102, 99, 99}, {0.5f, 2, 2}), CollisionObjectFlags::ReceivesMoverMessages);
    RecordingBox& wall = world.Make<RecordingBox>(BoxAt({106, 90, 90}, {1, 20, 20}), CollisionObjectFlags::ReceivesMoverMessages);
    mover.refused = &refused;
    world.File(&refused);
    world.File(&wall);
    EXPECT_FALSE(Move(mover, 0.1f));
    EXPECT_TRUE(refused.kinds.empty());
    EXPECT_EQ(wall.kinds, std::vector<uint32_t>{ContactKind::Sphere});
    ASSERT_FALSE(mover.hitObjects.empty());
    for (CCollisionObject* hit : mover.hitObjects) EXPECT_EQ(hit, &wall);
    // The wall's face at 106 stops the sphere's centre at 105.5, and the back-off leaves it a
    // little short of that. A block by the refused box would have held it near 101.5.
    EXPECT_LT(mover.transform.translation.x, 105.5f);
    EXPECT_GT(mover.transform.translation.x, 105.0f);
}

TEST_F(MoveAndCollideTest, MovableMoverPushesAMovableObjectAhead) {
    PlaceSphere(mover, {100, 100, 100}, {10, 0, 0}, 0.5f);
    PlaceSphere(other, {101.2f, 100, 100}, {1, 0, 0}, 0.5f);
    for (ProbeSphere* s : {&mover, &other}) {
        s->respond = false;
        s->flags |= CollisionObjectFlags::Movable;
        world.File(s);
    }
    Move(mover, 0.1f);
    // First block at fraction 0.2, backed off to 0.015 s of travel; the second sweep (0.085 s)
    // hits the same object, which moves first with accumulated time, and the mover retries;
    // every later block by it pushes it again.
    ASSERT_FALSE(other.sweepSpans.empty());
    EXPECT_NEAR(other.sweepSpans[0], 0.085f, 1e-4f);
    EXPECT_GE(other.accumulatedTime, 0.085f - 1e-4f);
    // At 1 m/s the pushed sphere's displacement in metres equals its accumulated time in seconds,
    // and this holds however often it was pushed.
    EXPECT_NEAR(other.transform.translation.x, 101.2f + other.accumulatedTime, 1e-4f);
    EXPECT_TRUE(other.hitObjects.empty());
    // The centres must stay at least 1.0 apart, the sum of the two radii, or the spheres would
    // overlap.
    EXPECT_LE(mover.transform.translation.x + 1.0f, other.transform.translation.x + 1e-4f);
    EXPECT_GT(mover.transform.translation.x, 100.15f);
}

TEST_F(MoveAndCollideTest, ObjectsWithoutTheMovableBitAreNotPushed) {
    PlaceSphere(mover, {100, 100, 100}, {10, 0, 0}, 0.5f);
    PlaceSphere(other, {101.2f, 100, 100}, {1, 0, 0}, 0.5f);
    mover.respond = other.respond = false;
    mover.flags |= CollisionObjectFlags::Movable;
    world.File(&mover);
    world.File(&other);
    Move(mover, 0.1f);
    EXPECT_TRUE(other.sweepSpans.empty());
    EXPECT_FLOAT_EQ(other.transform.translation.x, 101.2f);
}

TEST_F(MoveAndCollideTest, NonFiniteInputChangesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        CVector3 velocity;
        float dt;
    };
    const Case cases[] = {
        {"NaN velocity", {nan, 0, -10}, 0.1f},
        {"infinite velocity", {0, 0, -inf}, 0.1f},
        {"NaN time step", {0, 0, -10}, nan},
        {"infinite time step", {0, 0, -10}, inf},
    };
    world.AddTerrain(Floor(100, 100, 120, 120, 100), &structure);
    mover.contactMessages.push_back(&moverNote);
    for (const Case& c : cases) {
        // The same drop as in the blocked tests: with valid input the sphere would reach the floor
        // after 0.1 m of a 1 m fall. The empty lists therefore show that the input was turned down
        // before any contact.
        PlaceSphere(mover, {115, 105, 100.6f}, c.velocity, 0.5f);
        world.File(&mover);
        const CBoundingBox before = mover.box;
        mover.receivedKinds.clear();
        EXPECT_FALSE(mover.MoveAndCollide(&world.tree, c.dt, false, 4, nullptr)) << c.name;
        EXPECT_EQ(mover.transform.translation, CVector3(115, 105, 100.6f)) << c.name;
        EXPECT_EQ(mover.box.minimum, before.minimum) << c.name;
        EXPECT_TRUE(mover.hitObjects.empty()) << c.name;
        EXPECT_EQ(mover.hitObject, nullptr) << c.name;
        EXPECT_TRUE(mover.receivedKinds.empty()) << c.name;
        EXPECT_TRUE(structure.kinds.empty()) << c.name;
        EXPECT_EQ(mover.blockedCount, 0) << c.name;
    }
}

}  // namespace
