/*
 * Runs creatures through a small local world with a flat floor at height 10 and checks what they
 * do with input, steering, items, paths and state records. The fixture builds the floor and one
 * shared mesh, then makes creatures from a creation message. Bare creatures on the stack serve
 * where a single method is enough. Input codes or the AI interface set the move inputs, ticks turn
 * those into speed, position and animation, and the tests read the fields back. Expected values
 * depend on this setup: heading 0 faces +x with +y to the left, and the tick is 1/32 s.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/physics/TerrainPolygon.h"
#include "engine/scene/MeshInstance.h"
#include "game/park/3DPath.h"
#include "game/skaters/Creature.h"
#include "game/skaters/PickupItem.h"
#include "tests/game/skaters/ItemTestKit.h"
#include "tests/game/skaters/RecordingEffect.h"
#include "tests/support/RecordingScene.h"

using namespace itemtest;

namespace {

constexpr float kFloor = 10.0f;
// A power of two, so the step is exact in binary and tick counts convert cleanly: 16 ticks are
// half a second and 320 are ten.
constexpr float kTick = 1.0f / 32.0f;

// A body 1.8 m tall standing on one sphere, with every animation of the table one second long
// ("lookleft" half a second).
std::unique_ptr<ShadedMesh> CreatureMesh() {
    // Only the vertices of the upper quad are added. They stretch the bounds to 1.8 m without
    // giving the mesh a second surface.
    auto mesh = MakeMesh(Floor(-0.3f, -0.3f, 0.3f, 0.3f, 0.0f), "creature");
    auto top = MakeMesh(Floor(-0.3f, -0.3f, 0.3f, 0.3f, 1.8f));
    for (const CVector3& v : top->vertices) mesh->vertices.push_back(v);
    const float radius = 0.5f;
    // The blob of this point is the sphere's radius. With its centre 0.5 up and a radius of 0.5,
    // the sphere touches the ground exactly at the mesh origin, where the foot point lies.
    mesh->attachPoints.push_back(Point(2, CVector3(0, 0, 0.5f), &radius, 4));
    mesh->attachPoints.push_back(Point(CCreature::kFootPoint, CVector3(0, 0, 0)));
    std::vector<std::pair<std::string, float>> tracks;
    for (const char* name : kCreatureAnimationNames)
        tracks.emplace_back(name, std::strcmp(name, "lookleft") == 0 ? 0.5f : 1.0f);
    AddTracks(*mesh, tracks);
    // Has to follow the added vertices, or the bounds would miss the upper quad.
    mesh->UpdateBounds();
    return mesh;
}

// Adds the floor and the creatures to ItemWorld. As a base class, ItemWorld is constructed first
// and destroyed last, so the octree and the registry exist for the whole life of this part.
class Creatures : public ::testing::Test, public ItemWorld {
protected:
    Creatures() {
        terrain = MakeMesh(Floor(2, 2, 100, 100, kFloor), "terrain");
        ground.mesh = terrain.get();
        BuildTerrainCollision(&world.octree, &ground, nullptr, 6, nullptr, false, false);
        creatureMesh = AddMesh("creature.mesh", CreatureMesh());
    }
    // The creatures go first, while the world and their mesh still exist. The floor must leave the
    // octree here too, because ground and terrain are destroyed right after this body. Creatures
    // made from messages are not in ItemWorld's own list, hence the separate one.
    ~Creatures() override {
        for (CGameObject* c : spawned) world.RemoveObjectById(c->id);
        ReleaseTerrainCollision(&ground, &world.octree);
        ResetRoamingPickups();
    }

    // A creature made as a creation message makes it: the factory's code 5, then the message.
    CCreature* Create(const CVector3& at, float heading = 0.0f) {
        // This one never enters the world. It only carries the position and heading that
        // WriteState turns into the record of the message.
        CCreature proto;
        proto.transform.translation = at;
        proto.heading = heading;
        uint8_t record[CreatureMsg::kRecordBytes];
        proto.WriteState(record);
        WorldMessage m = world.NewMessage(CreatureMsg::kCreateBytes, 500, msg::kTypeCreate);
        m.PutU8(msg::kClassCode, CCreature::kClassCode);
        m.PutU32(msg::kOwnerId, kNoObjectId);
        m.PutU32(16, uint32_t(creatureMesh));
        m.PutBytes(CreatureMsg::kCreateRecordAt, record, sizeof record);
        m.PutU16(CreatureMsg::kCreateDamageAt, 0);
        world.ReceiveMessage(0, m);
        // The newest object has the id just below the next free one. The cast gives null if that
        // object is not a creature, and only real creatures are noted for removal, since the
        // destructor reads their ids.
        auto* c = dynamic_cast<CCreature*>(world.GetObjectById(world.nextObjectId - 1));
        if (c) spawned.push_back(c);
        return c;
    }
    // Standing on the floor with the first contact behind it.
    CCreature* Standing(const CVector3& at) {
        // Starts 5 cm above the floor and gets half a second to drop and settle, so the tests
        // begin with a grounded creature.
        CCreature* c = Create(at + CVector3(0, 0, 0.05f));
        Tick(kTick, 16);
        return c;
    }

    std::unique_ptr<ShadedMesh> terrain;
    CMeshInstance ground;
    int32_t creatureMesh = -1;
    std::vector<CGameObject*> spawned;
};

TEST_F(Creatures, TheFactoryMakesThemFromACreationMessage) {
    CCreature* c = Create(CVector3(20, 20, 10.2f), 1.0f);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->meshResource, uint32_t(creatureMesh));
    ASSERT_TRUE(c->HasCollisionSpheres());
    EXPECT_FLOAT_EQ(c->GetRadius(), 0.5f);
    EXPECT_NEAR(c->transform.translation.z, 10.2f, 1e-4f);
    // The tolerance is wider than for the position because the record keeps the heading in steps
    // of a thousandth.
    EXPECT_NEAR(c->heading, 1.0f, 1e-3f);
    ASSERT_NE(c->GetInventory(), nullptr);
    EXPECT_FLOAT_EQ(c->GetInventory()->capacity, 100.0f);
    EXPECT_NE(c->params.animations[CreatureAnim::RollLeft], nullptr);
    EXPECT_FLOAT_EQ(c->GetHealthFraction(), 1.0f);
    EXPECT_STREQ(c->GetName(), "<Creature>");
}

TEST_F(Creatures, JumpsAddToRisingOrFallingSpeed) {
    // A falling creature gets 6.5 added, so -2 becomes 4.5. One at rest or rising is lifted to at
    // least 6.5 but never slowed: 3 becomes 6.5 and 8 stays 8.
    const struct {
        float before, after;
    } cases[] = {{3.0f, 6.5f}, {8.0f, 8.0f}, {-2.0f, 4.5f}, {0.0f, 6.5f}};
    for (const auto& k : cases) {
        CCreature c;
        c.largestDrop = 0.0f;  // grounded
        c.velocity.z = k.before;
        c.jumpRequested = 1;
        // With a step of zero seconds the jump is the only thing that can change the speed.
        c.UpdateVelocity(0.0f);
        EXPECT_FLOAT_EQ(c.velocity.z, k.after) << k.before;
        EXPECT_EQ(c.jumpRequested, 0);
    }
    CCreature locked;
    locked.largestDrop = 0.0f;
    locked.jumpRequested = 1;
    locked.currentAnimation = CreatureAnim::RollLeft;
    locked.UpdateVelocity(0.0f);
    EXPECT_EQ(locked.jumpRequested, 1);  // no jumping out of a roll
}

TEST_F(Creatures, LookAndMoveControls) {
    CCreature c;
    // A heading of -0.1 wraps to 2 pi - 0.1.
    c.turnInput = 0.1f / 4.5f;
    // Turning runs at 4.5 radians per second and a positive input lowers the heading, so 0.1 / 4.5
    // held for one second takes 0.1 off a heading of 0.
    c.UpdateLook(1.0f);
    EXPECT_NEAR(c.heading, 2.0f * 3.14159265f - 0.1f, 1e-4f);
    // A full pair of inputs is scaled to length 1 first.
    c.forwardInput = c.sideInput = 1.0f;
    // The pair (1, 1) becomes (0.707, 0.707), which gives 8 * 0.707 = 5.66 forward and 7 * 0.707 =
    // 4.95 sideways. The side speed is negative because a positive side input means right while a
    // positive side speed means left.
    c.ComputeMoveSpeeds();
    EXPECT_NEAR(c.forwardSpeed, 8.0f * std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(c.sideSpeed, -7.0f * std::sqrt(0.5f), 1e-4f);
    c.movementMode = CreatureMode::Crouch;
    c.ComputeMoveSpeeds();
    EXPECT_FLOAT_EQ(c.forwardSpeed, 0.0f);
    c.forwardInput = -1.0f, c.sideInput = 0.0f;
    c.movementMode = CreatureMode::Run;
    c.ComputeMoveSpeeds();
    EXPECT_FLOAT_EQ(c.forwardSpeed, -8.0f);
    // Pitch stays within its limits.
    c.pitchInput = 1.0f;
    c.UpdateLook(1.0f);
    EXPECT_FLOAT_EQ(c.pitch, 1.0f);
    // Releases clear only their own direction.
    c.HandleInput({19, 0, 0, 1.0f});
    // A negative code is the release of that control. Letting go of 20 must not cancel the 19
    // still held, otherwise a quick change of direction would stop the creature.
    c.HandleInput({-20, 0, 0, 0.0f});
    EXPECT_FLOAT_EQ(c.forwardInput, 1.0f);
    c.HandleInput({-19, 0, 0, 0.0f});
    EXPECT_FLOAT_EQ(c.forwardInput, 0.0f);
    c.HandleInput({38, 0, 0, 1.0f});
    // The mode follows the same rule: releasing 39 leaves the sneaking that 38 began, and only the
    // release of 38 returns to walking.
    c.HandleInput({-39, 0, 0, 0.0f});
    EXPECT_EQ(c.movementMode, CreatureMode::Sneak);
    c.HandleInput({-38, 0, 0, 0.0f});
    EXPECT_EQ(c.movementMode, CreatureMode::Walk);
}

TEST_F(Creatures, RollsMoveSidewaysWithABellShapedSpeed) {
    CCreature* c = Standing(CVector3(20, 20, kFloor));
    // The roll track lasts one second, so the time is also its phase. The numbers fit 6 * (1 - (2t
    // - 1)^4): at 0.25 that is 6 * (1 - 0.0625) = 5.625, with the peak of 6 halfway. At 2 s the
    // roll is over and the speed has to be zero, not negative.
    const struct {
        float time, speed;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 5.625f}, {0.5f, 6.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}};
    for (const auto& k : cases) {
        CVector3 v;
        c->GetAnimationVelocity(v, CreatureAnim::RollLeft, k.time);
        EXPECT_NEAR(v.y, k.speed, 1e-4f) << k.time;  // heading 0: left is +y
        c->GetAnimationVelocity(v, CreatureAnim::RollRight, k.time);
        EXPECT_NEAR(v.y, -k.speed, 1e-4f) << k.time;
    }
    CVector3 none;
    // The forward walk brings no speed of its own; the vector comes back as zero.
    c->GetAnimationVelocity(none, CreatureAnim::Forward, 0.5f);
    EXPECT_EQ(none, CVector3());
}

TEST_F(Creatures, TheAnimationFollowsTheMotionAndTheMode) {
    CCreature* c = Standing(CVector3(20, 20, kFloor));
    ASSERT_TRUE(c->IsGrounded());
    using namespace CreatureAnim;
    // Each row gives the mode, the two speeds and the turn input, then the animation being left
    // and the one that must follow. A positive side speed picks the left variant. Rolls start only
    // from a crouch, leaving a crouch passes through GetUp, and a fall that finds ground under it
    // ends in LandStand.
    const struct {
        uint32_t mode;
        float forward, side, turn;
        uint32_t from, expected;
    } cases[] = {
        {0, 0, 0, 0, Forward, Idle},           {0, 1, 0, 0, Idle, Forward},
        {1, 1, 0, 0, Idle, RunForward},        {2, 0, 1, 0, Idle, SneakStrafeLeft},
        {0, 0, -1, 0, Idle, StrafeRight},      {1, -1, 0, 0, Idle, RunBack},
        {0, 0, 0, 1, Idle, TurnLeft},          {2, 0, 0, -1, Idle, TurnRight},
        {3, 0, 0, 0, Idle, Crouch},            {3, 0, 1, 0, Crouch, RollLeft},
        {3, 0, -1, 0, CrouchIdle, RollRight},  {3, 0, 0, 0, Crouch, CrouchIdle},
        {0, 0, 0, 0, CrouchIdle, GetUp},       {0, 0, 0, 0, Fall, LandStand},
    };
    for (const auto& k : cases) {
        c->movementMode = k.mode;
        c->forwardSpeed = k.forward, c->sideSpeed = k.side, c->turnInput = k.turn;
        // No track is longer than one second, so five seconds in, even an animation that has to
        // finish first no longer holds back the choice.
        c->PlayAnimation(k.from, 5.0f);  // long finished
        c->UpdateAnimation(0.0f);
        EXPECT_EQ(c->currentAnimation, k.expected) << k.mode << " " << k.forward << " " << k.side << " " << k.from;
    }
    // A landing plays to its end before the next choice; a walk keeps its stride phase.
    c->movementMode = 0, c->forwardSpeed = c->sideSpeed = c->turnInput = 0;
    // Half a second into a one second track the landing is still playing, so the idle that the
    // inputs call for has to wait.
    c->PlayAnimation(Land, 0.5f);
    c->UpdateAnimation(0.0f);
    EXPECT_EQ(c->currentAnimation, Land);
    c->PlayAnimation(Forward, 0.3f);
    c->movementMode = 1, c->forwardSpeed = 1;
    // Going from walk to run changes the track but carries the time of 0.3 over, so the legs do
    // not jump back to the start of a stride.
    c->UpdateAnimation(0.0f);
    EXPECT_EQ(c->currentAnimation, RunForward);
    EXPECT_FLOAT_EQ(c->animationTime, 0.3f);
    // The look actions play unless crouching.
    c->StartAction1();
    EXPECT_TRUE(c->IsDoingAction1());
    c->movementMode = 3;
    c->StartAction2();
    EXPECT_FALSE(c->IsDoingAction2());
}

TEST_F(Creatures, SteeringAndTurningThroughTheInterface) {
    CCreature* c = Standing(CVector3(20, 20, kFloor));
    CAIControlInterface* ai = c;
    // A copy, so all targets below are measured from the same spot.
    const CVector3 at = c->transform.translation;
    // 0.5 ahead at speed 2: the distance counts as 1.
    ai->SteerToward(at + CVector3(0.5f, 0, 0), 0, 2.0f, 0.1f);
    EXPECT_FLOAT_EQ(c->forwardInput, 1.0f);
    EXPECT_FLOAT_EQ(c->sideInput, 0.0f);
    // Inside its own box but beyond the arrival distance: still driven (to the right here).
    ai->SteerToward(at + CVector3(0, -0.3f, 0.5f), 0, 1.0f, 0.2f);
    EXPECT_FLOAT_EQ(c->forwardInput, 0.0f);
    // The input is distance times speed, here 0.3 * 1. The target lies towards -y, which is right
    // at heading 0, so the side input is positive.
    EXPECT_NEAR(c->sideInput, 0.3f, 1e-5f);
    // Within the arrival distance and inside the box: arrived.
    ai->SteerToward(at + CVector3(0.05f, 0, 0.5f), 0, 1.0f, 0.2f);
    EXPECT_FLOAT_EQ(c->forwardInput, 0.0f);
    EXPECT_FLOAT_EQ(c->sideInput, 0.0f);
    // Takes a direction, not a position: +y is left, so the side input is minus the speed.
    ai->MoveToward(CVector3(0, 1, 0), 0, 0.5f);
    EXPECT_FLOAT_EQ(c->sideInput, -0.5f);
    ai->TurnToward(at + CVector3(0, 3, 0), 0);
    // A target a quarter turn to the left gives -0.5. The sign is negative because a positive
    // input lowers the heading.
    EXPECT_NEAR(c->turnInput, -0.5f, 1e-6f);
    ai->TurnToward(at + CVector3(3, 0, 0), 0);
    EXPECT_NEAR(c->turnInput, 0.0f, 1e-6f);
    ai->StopMoving();
    EXPECT_FLOAT_EQ(c->turnInput, 0.0f);
}

TEST_F(Creatures, UseItemAnswersTrueWhenTheItemWasUsed) {
    CCreature* c = Standing(CVector3(20, 20, kFloor));
    CountingItem* item = Register(1);
    item->reloadTime = 1.0f;
    CAIControlInterface* ai = c;
    EXPECT_FALSE(ai->UseItem(1, CVector3(1, 2, 3)));  // not held
    // Two units, so the refusal at the end comes from the reload time and not from an empty stock.
    ASSERT_TRUE(c->GetInventory()->PickUp(1, 2));
    EXPECT_TRUE(ai->UseItem(1, CVector3(1, 2, 3)));
    EXPECT_EQ(item->collected, 1);
    EXPECT_EQ(c->GetInventory()->aimPoint, CVector3(1, 2, 3));
    EXPECT_FALSE(ai->UseItem(1, CVector3()));  // reloading
}

TEST_F(Creatures, HeldFireRepeatsOnlyForItemsThatRepeat) {
    CCreature* c = Standing(CVector3(20, 20, kFloor));
    CountingItem* hose = Register(1);
    // Without cool-downs nothing but the repeat flag limits how often a held button uses the item.
    hose->hasCoolDowns = 0;
    hose->repeatsWhileHeld = 1;
    CountingItem* rock = Register(2);
    rock->hasCoolDowns = 0;
    CItemInventory& inv = *c->GetInventory();
    inv.PickUp(1, 10);
    inv.PickUp(2, 10);
    c->HandleInput({42, 0, 0, 1});
    // Holding the button uses one unit per tick, so three ticks make three uses and the press
    // itself adds none.
    Tick(kTick, 3);
    EXPECT_EQ(hose->collected, 3);
    EXPECT_TRUE(c->fireHeld);
    c->HandleInput({-42, 0, 0, 0});
    c->HandleInput({43, 0, 0, 1});  // the next item
    EXPECT_EQ(inv.GetSelectedItemId(), 2);
    c->HandleInput({42, 0, 0, 1});
    Tick(kTick, 3);
    // An item that does not repeat is used once, and the held state then clears itself although no
    // release arrived.
    EXPECT_EQ(rock->collected, 1);
    EXPECT_FALSE(c->fireHeld);
}

TEST_F(Creatures, JumpsAndLandingsShowInTheTriggerValues) {
    CCreature* c = Standing(CVector3(20, 20, kFloor));
    EXPECT_FLOAT_EQ(c->GetTriggerValue(0), 1.0f);
    EXPECT_FLOAT_EQ(c->GetTriggerValue(80), 0.0f);  // walking mode, but standing still
    // A small hop is over in less than 0.4 s: no landing.
    c->params.jumpSpeed = 2.0f;
    // Settling on the floor may already have set a landing time, so later landings are compared
    // with this value and not with zero.
    const float firstLanding = c->lastLandingTime;
    c->HandleInput({31, 0, 0, 1});
    // The press only asks for a jump; the next tick carries it out, and only then does trigger 83
    // show it.
    Tick(kTick);
    EXPECT_FLOAT_EQ(c->GetTriggerValue(83), 1.0f);
    // 40 ticks are 1.25 s, long enough for the hop to be over when the landing time is compared.
    Tick(kTick, 40);
    EXPECT_FLOAT_EQ(c->lastLandingTime, firstLanding);
    EXPECT_FLOAT_EQ(c->GetTriggerValue(84), 0.0f);
    // A full jump rises about a metre and lands after more than 0.4 s in the air.
    c->params.jumpSpeed = 6.5f;
    c->HandleInput({31, 0, 0, 1});
    float highest = 0.0f;
    bool landed = false;
    // At most 60 ticks, just under two seconds, so a landing that never comes fails the test and
    // does not hang it.
    for (int i = 0; i < 60 && !landed; ++i) {
        Tick(kTick);
        highest = std::max(highest, c->transform.translation.z - kFloor);
        landed = c->lastLandingTime > firstLanding;
    }
    EXPECT_TRUE(landed);
    EXPECT_GT(highest, 0.8f);
    EXPECT_FLOAT_EQ(c->GetTriggerValue(84), 1.0f);
    // Ten ticks are about 0.31 s, after which the landing no longer shows.
    Tick(kTick, 10);
    EXPECT_FLOAT_EQ(c->GetTriggerValue(84), 0.0f);
}

TEST_F(Creatures, TheStateRecordTruncatesAndRefusesPositionsOutsideTheLevel) {
    CCreature* a = Standing(CVector3(20, 20, kFloor));
    // Velocities are cut to hundredths, heading and inputs to thousandths, without rounding: 1.239
    // becomes 1.23, 1.2345 becomes 1.234 and 0.7777 becomes 0.777.
    a->velocity = CVector3(1.239f, -0.5f, 0.0f);
    a->heading = 1.2345f;
    a->movementMode = CreatureMode::Run;
    a->forwardInput = 0.7777f;
    uint8_t record[CreatureMsg::kRecordBytes];
    a->WriteState(record);
    // Stands elsewhere, so a position that was not taken from the record would show.
    CCreature* b = Standing(CVector3(40, 40, kFloor));
    ASSERT_TRUE(b->ReadState(record, sizeof record));
    EXPECT_NEAR(b->transform.translation.x, 20.0f, 1e-4f);
    EXPECT_FLOAT_EQ(b->velocity.x, 1.23f);
    EXPECT_FLOAT_EQ(b->velocity.y, -0.5f);
    EXPECT_FLOAT_EQ(b->heading, 1.234f);
    EXPECT_FLOAT_EQ(b->forwardInput, 0.777f);
    EXPECT_EQ(b->movementMode, CreatureMode::Run);
    EXPECT_FALSE(b->ReadState(record, sizeof record - 1));

    // The record begins with the x position as a float, and the octree starts at 0, so -5 lies
    // outside.
    float outside = -5.0f;
    std::memcpy(record, &outside, 4);
    // The record as a whole is still accepted; only the position in it is passed over.
    ASSERT_TRUE(b->ReadState(record, sizeof record));
    EXPECT_NEAR(b->transform.translation.x, 20.0f, 1e-4f);  // kept
}

TEST_F(Creatures, VisiblePathNodesAreTheNearestThatNoGeometryHides) {
    CCreature* c = Standing(CVector3(20, 20, kFloor));
    C3DPath path;
    path.ConnectPoints(CVector3(25, 20, 11), CVector3(20, 24, 11), "walk", 0.1f);
    // A wall between the point and the nearer node.
    auto wall = MakeMesh(WallFacingMinusX(24, 15, 25, 9, 13), "wall");
    CMeshInstance wallInstance;
    wallInstance.mesh = wall.get();
    BuildTerrainCollision(&world.octree, &wallInstance, nullptr, 6, nullptr, false, false);
    const CVector3 from(22, 20, 11);
    // The last argument is how many further nodes may be tried after the nearest. Node 0 is 3 m
    // away but behind the wall, so 0 finds nothing, while 1 goes on to node 1 at about 4.5 m.
    EXPECT_EQ(c->FindVisiblePathNode(&path, from, 0), -1);
    EXPECT_EQ(c->FindVisiblePathNode(&path, from, 1), 1);
    // From beyond the wall nothing stands in front of node 0, 5 m away.
    EXPECT_EQ(c->FindVisiblePathNode(&path, CVector3(30, 20, 11), 0), 0);
    EXPECT_EQ(c->FindVisiblePathNode(&path, CVector3(-5, 20, 11), 5), -1);  // outside the level
    // The wall and its instance are locals, so the octree must let go of them before the test
    // returns.
    ReleaseTerrainCollision(&wallInstance, &world.octree);
}

// Walks the graph's nodes in order from the nearest visible one, steering and turning toward
// each, and notes the animations it sees.
class PathWalker : public CAIController {
public:
    PathWalker(CCreature* c, C3DPath* p) : body(c), path(p) {}
    void Think(float) override {
        const CVector3 at = body->GetTransform()->translation;
        // Looks from a metre above the feet and allows three further nodes. While nothing is
        // visible the node stays -1 and the search runs again at the next think.
        if (node < 0) node = body->FindVisiblePathNode(path, at + CVector3(0, 0, 1), 3);
        if (node < 0 || size_t(node) >= path->nodes.size()) return;
        const CVector3 goal = path->nodes[size_t(node)]->position;
        // Height is left out because the nodes float half a metre above the floor. The limit of
        // 0.2 is wider than the 0.05 given to SteerToward, so the walker moves on to the next node
        // before the steering counts as arrived.
        if (std::fabs(goal.x - at.x) + std::fabs(goal.y - at.y) < 0.2f) {
            // The last node is noted again on each think spent near it, so the list may end in
            // repeats.
            reached.push_back(node);
            if (size_t(node) + 1 >= path->nodes.size()) return;
            ++node;
        }
        body->TurnToward(path->nodes[size_t(node)]->position, 0);
        body->SteerToward(path->nodes[size_t(node)]->position, 0, 0.5f, 0.05f);
        seen.push_back(body->currentAnimation);
    }
    CCreature* body;
    C3DPath* path;
    int32_t node = -1;
    std::vector<int32_t> reached;
    std::vector<uint32_t> seen;
};

TEST_F(Creatures, AControllerWalksOneAlongAFreePathGraphPickingUpWhatLiesOnTheWay) {
    CCreature* c = Standing(CVector3(20, 20, kFloor));
    C3DPath path;
    const float h = kFloor + 0.5f;
    path.ConnectPoints(CVector3(22, 20, h), CVector3(26, 20, h), "walk", 0.1f);
    // Begins where the first leg ends. The shared point becomes one node, giving three nodes and
    // not four.
    path.ConnectPoints(CVector3(26, 20, h), CVector3(26, 24, h), "walk", 0.1f);
    ASSERT_EQ(path.nodes.size(), 3u);
    CountingItem* coin = Register(1);
    auto* pickup = new CPickupItem;
    // Halfway along the second leg, so it can only be reached after the corner has been turned.
    pickup->Place(CVector3(26, 22, kFloor + 0.5f), 1.0f, 1.0f, true);
    pickup->mode = PickupMode::OneShot;
    Add(pickup);

    auto* walker = new PathWalker(c, &path);
    c->SetController(walker);
    const float startTime = c->GetMeshInstance()->animState.time;
    // Ten seconds for a route of about ten metres.
    Tick(kTick, 320);

    ASSERT_FALSE(walker->reached.empty());
    EXPECT_EQ(walker->reached.back(), 2);
    const CVector3 end = c->transform.translation;
    EXPECT_NEAR(end.x, 26.0f, 0.3f);
    EXPECT_NEAR(end.y, 24.0f, 0.3f);
    EXPECT_NEAR(end.z, kFloor, 0.05f);
    EXPECT_NE(std::find(walker->seen.begin(), walker->seen.end(), CreatureAnim::Forward), walker->seen.end());
    EXPECT_EQ(c->currentAnimation, CreatureAnim::Idle);  // standing at the end
    EXPECT_NE(c->GetMeshInstance()->animState.track, nullptr);
    EXPECT_NE(c->GetMeshInstance()->animState.time, startTime);
    // The pick-up on the second leg went into the creature's inventory.
    EXPECT_EQ(c->GetInventory()->GetCount(1), 1u);
    EXPECT_TRUE(pickup->IsDown());
    // The coin was stored once and not used up on contact, which would have raised the other
    // counter.
    EXPECT_EQ(coin->added, 1);
}

}  // namespace

TEST_F(Creatures, DrawsItsAttachedEffectsAfterItsMesh) {
    CCreature* c = Create(CVector3(40, 40, kFloor + 1));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->GetMeshInstance(), nullptr);
    auto* effect = new testsupport::RecordingEffect(c->GetMeshInstance());
    c->attachObjects.push_back(effect);
    testsupport::RecordingScene scene;
    // Moved by hand with no tick in between, so only Draw can bring the mesh instance to the new
    // place. The effect notes where the mesh is when it is drawn, which shows that the mesh was
    // placed first.
    c->transform.translation = CVector3(41, 42, kFloor + 2);
    c->Draw(&scene.renderer);
    ASSERT_EQ(effect->renderers.size(), 1u);
    EXPECT_EQ(effect->renderers[0], &scene.renderer);
    EXPECT_EQ(effect->meshAt[0], CVector3(41, 42, kFloor + 2));
}
