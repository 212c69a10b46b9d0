/*
 * Exercises a skater under the player's control, then the replay of a recorded run and the search
 * for terrain edges to grind. Most tests of the ridden skater build a Ridden park, set the
 * skater's state through SkaterProbe and call a single step such as HandleInput, Drive or
 * FollowGrindPath, not a full update, so the outcome can be traced to that step. Keys reach the
 * skater either straight from the test or through the in-game layer, which the park points at
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/SkaterProbe.h"

namespace {

using skatertest::SkaterPark;

// The skater is spawned first because its id tells the in-game layer whom the player rides. An air
// time of 0 counts as being on the ground, which an ollie needs.
struct Ridden : SkaterPark {
    CSkater* s = nullptr;
    Ridden() {
        s = SpawnAt(2, 2);
        park->gameLogic = &logic;
        logic.skaterControl = true;
        logic.selectedSkaterId = int32_t(s->CGameObject::id);
        SkaterProbe::airTime(*s) = 0.0f;
        SkaterProbe::movementMode(*s) = SkaterMovementMode::Skating;
    }
    // The layer belongs to the base and is destroyed after this body, so the park lets go of it
    // first.
    ~Ridden() { park->gameLogic = nullptr; }
    // A positive action is a press, its negative the release. The value is 1.0 in both cases here,
    // so the sign alone tells them apart.
    void Press(int32_t action) { s->HandleInput(InputEvent{action, 0, 0, 1.0f}); }
};

// Taking a visitor over: its plan and its place go, the in-game layer's keys reach it, and given
// back it plans on its own again.
TEST(SkaterControl, RidingAVisitorThroughTheInGameLayer) {
    SkaterPark p;
    p.park->gameLogic = &p.logic;
    CSkater* s = p.SpawnAt(2, 2);
    CGridSquare* rest = p.Grid().GetSquare(6, 5);
    ASSERT_TRUE(s->ReserveNode(rest));
    s->path = {{p.Grid().GetSquare(2, 2), nullptr}, {rest, &p.Grid().grassLink}};
    SkaterProbe::pathMode(*s) = 1;
    SkaterProbe::targetKind(*s) = SkaterTargetKind::Rest;
    s->SetActivity(SkaterActivity::GoToTarget, 0);
    SkaterProbe::blockedSteps(*s) = 900;  // long pressed against something
    // Keys while nobody rides are not the skater's.
    p.logic.HandleInput(InputEvent{67, 0, 0, 1.0f});
    EXPECT_FALSE(SkaterProbe::crouchFlag(*s));

    ASSERT_TRUE(s->StartPlayerControl(true));
    EXPECT_TRUE(s->IsPlayerControlled());
    EXPECT_TRUE(p.logic.releaseAllowed);
    EXPECT_EQ(SkaterProbe::reservedNode(*s), nullptr);
    // A reservation is kept on both sides, so the square must lose the skater's id too; -1 marks
    // it free.
    EXPECT_EQ(rest->reservingSkaterId, -1);
    EXPECT_EQ(SkaterProbe::activity(*s), SkaterActivity::Decide);
    EXPECT_EQ(SkaterProbe::targetKind(*s), SkaterTargetKind::None);
    EXPECT_EQ(SkaterProbe::movementMode(*s), SkaterMovementMode::Skating);
    EXPECT_EQ(SkaterProbe::blockedSteps(*s), 0u);  // no push-off of 90 m/s into the first wall

    SkaterProbe::airTime(*s) = 0.0f;
    s->velocity = CVector3();
    p.logic.HandleInput(InputEvent{67, 0, 0, 1.0f});
    EXPECT_TRUE(SkaterProbe::crouchFlag(*s));
    p.logic.HandleInput(InputEvent{-67, 0, 0, 0.0f});
    EXPECT_NEAR(s->velocity.z, 4.0f, 1e-4f);

    s->StopPlayerControl();
    EXPECT_FALSE(s->IsPlayerControlled());
    EXPECT_EQ(SkaterProbe::activity(*s), SkaterActivity::Decide);
    EXPECT_TRUE(s->path.empty());
    p.logic.HandleInput(InputEvent{67, 0, 0, 1.0f});
    EXPECT_FALSE(SkaterProbe::crouchFlag(*s));
    p.park->gameLogic = nullptr;
}

// Left turns the ridden skater counter-clockwise seen from above its board, right clockwise, on
// flat ground and on slopes whichever way it faces them; its motion turns with it and keeps to
// where the board points.
TEST(SkaterControl, LeftTurnsLeftAndRightTurnsRightOnFlatGroundAndOnSlopes) {
    // A normal leaning toward -x means ground that climbs toward +x, here at about 30 degrees; the
    // other slope climbs toward +y at about 23.5.
    const CVector3 up(0, 0, 1), risingEast = CVector3(-0.5f, 0, 0.87f).Normalized(),
                   risingNorth = CVector3(0, -0.4f, 0.92f).Normalized();
    struct Case {
        const char* ground;
        CVector3 normal;
        CVector3 facing;  // roughly; laid into the ground
        float turnInput;  // as the steering reads the keys: right minus left
    } cases[] = {
        {"flat, left", up, {1, 0, 0}, -1.0f},          {"flat, right", up, {1, 0, 0}, 1.0f},
        {"flat facing south, left", up, {0, -1, 0}, -1.0f},
        {"up a slope, left", risingEast, {1, 0, 0}, -1.0f}, {"up a slope, right", risingEast, {1, 0, 0}, 1.0f},
        {"down a slope, left", risingEast, {-1, 0, 0}, -1.0f},
        {"across a slope, left", risingNorth, {1, 0, 0}, -1.0f},
        {"across a slope, right", risingNorth, {1, 0, 0}, 1.0f},
        {"across the other way, left", risingNorth, {-1, 0, 0}, -1.0f},
    };
    auto flat = [](const CVector3& v) { return CVector3(v.x, v.y, 0.0f).Normalized(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ground);
        Ridden r;
        const CVector3 n = c.normal;
        // Taking away the part along the normal lays the heading into the slope: (1, 0, 0) on the
        // eastward slope becomes about (0.87, 0, 0.50). A facing parallel to the normal would
        // leave nothing to normalize.
        const CVector3 forward = (c.facing - n * c.facing.Dot(n)).Normalized();
        r.s->SetTransform(CXForm(TMatrix(forward, n.Cross(forward), n), r.s->transform.translation));
        SkaterProbe::contactNormal(*r.s) = n;
        r.s->velocity = forward * 5.0f;
        SkaterProbe::throttle(*r.s) = 0.0f;
        SkaterProbe::turnInput(*r.s) = c.turnInput;
        const CVector3 f0 = r.s->transform.row[0], v0 = r.s->velocity;
        for (int k = 0; k < 10; ++k) r.s->Drive(0.033f);
        const CVector3 f1 = r.s->transform.row[0], v1 = r.s->velocity;
        // Counter-clockwise about the board's up axis is a turn to the left.
        const float bodyTurn = f0.Cross(f1).Dot(n), motionTurn = flat(v0).Cross(flat(v1)).z;
        // This is roughly the sine of the angle turned, so about 6 degrees or more are asked for;
        // without it the sign checks below could pass on mere rounding.
        EXPECT_GT(std::fabs(bodyTurn), 0.1f);
        EXPECT_EQ(bodyTurn > 0.0f, c.turnInput < 0.0f);
        EXPECT_EQ(motionTurn > 0.0f, c.turnInput < 0.0f);
        EXPECT_GT(flat(v1).Dot(flat(f1)), std::cos(3.0f * 3.14159265f / 180.0f));
    }
}

TEST(SkaterControl, OllieFromTheCrouchTime) {
    // The first four rows fit a jump of 4 m/s plus 12 m/s for each second crouched, capped at 7:
    // 0.125 s gives 4 + 1.5 = 5.5, while 0.5 s would give 10 and is held at 7. In the last row the
    // skater has been in the air for 0.1 s at the release, so there is no jump at all.
    struct Case {
        double crouch;
        float airTime, jump;
    } cases[] = {{0.0, 0.0f, 4.0f}, {0.125, 0.0f, 5.5f}, {0.5, 0.0f, 7.0f}, {2.0, 0.0f, 7.0f}, {0.125, 0.1f, 0.0f}};
    for (const Case& c : cases) {
        Ridden r;
        r.Press(67);
        EXPECT_TRUE(SkaterProbe::crouchFlag(*r.s));
        r.park->time += c.crouch;
        SkaterProbe::airTime(*r.s) = c.airTime;
        r.s->velocity = CVector3();
        r.Press(-67);
        EXPECT_FALSE(SkaterProbe::crouchFlag(*r.s));
        EXPECT_NEAR(r.s->velocity.z, c.jump, 1e-4f) << c.crouch << " " << c.airTime;
        EXPECT_EQ(SkaterProbe::currentTrick(*r.s), c.jump > 0.0f ? 23 : -1);
    }
}

TEST(SkaterControl, TrickKeysOnlyInTheAirAndNothingWhileCrashed) {
    Ridden r;
    r.Press(65);
    EXPECT_TRUE(SkaterProbe::trickKeys(*r.s).empty());
    SkaterProbe::airTime(*r.s) = 1.0f;
    for (int32_t a : {65, 66, 65, 66, 67}) r.Press(a);
    EXPECT_EQ(SkaterProbe::trickKeys(*r.s), (std::vector<uint32_t>{65, 66, 65, 66, 67}));
    SkaterProbe::trickKeys(*r.s).clear();
    SkaterProbe::airTime(*r.s) = 0.0f;
    r.Press(68);
    EXPECT_TRUE(SkaterProbe::grindFlag(*r.s));
    SkaterProbe::movementMode(*r.s) = SkaterMovementMode::Crashed;
    // While crashed, neither the crouch nor the step off the board starts, and the grind flag set
    // before is dropped.
    r.Press(67);
    r.Press(69);
    EXPECT_FALSE(SkaterProbe::grindFlag(*r.s));
    EXPECT_FALSE(SkaterProbe::crouchFlag(*r.s));
    EXPECT_EQ(SkaterProbe::movementMode(*r.s), SkaterMovementMode::Crashed);
}

TEST(SkaterControl, EnterStepsOffAndOnTheBoard) {
    // Walking and running both lead back to the board. In the last row a grinding skater ignores
    // the key, which shows because move 12, started beforehand, is still playing.
    struct Case {
        uint32_t from, to;
        int32_t move;
    } cases[] = {{SkaterMovementMode::Skating, SkaterMovementMode::Walking, 10},
                 {SkaterMovementMode::Walking, SkaterMovementMode::Skating, 9},
                 {SkaterMovementMode::Running, SkaterMovementMode::Skating, 9},
                 {SkaterMovementMode::Grinding, SkaterMovementMode::Grinding, 12}};
    for (const Case& c : cases) {
        Ridden r;
        SkaterProbe::movementMode(*r.s) = c.from;
        r.s->PlayMove(12, 0, 0, 1);
        r.Press(69);
        EXPECT_EQ(SkaterProbe::movementMode(*r.s), c.to) << c.from;
        EXPECT_EQ(r.s->GetPlayingMove(), c.move) << c.from;
    }
}

TEST(SkaterControl, AGrindOnARailAndTheNodesItLeaves) {
    Ridden r;
    // Placed at square (5, 5), the mesh's points shift by (105, 105, 50), so its nodes stand at
    // (105, 105.5, 50.5) and (108, 105.5, 50.5).
    CSkatableSection* rail = r.PlaceNew(r.Define(4100, 3, 1, ObjectKind::Rail),
                                        r.Mesh({{{0, 0.5f, 0.5f}, "skatenode 0 link dest 1 type grind_left"},
                                                {{3, 0.5f, 0.5f}, "skatenode 1 link dest 0 type grind_right"}}),
                                        5, 5);
    ASSERT_NE(rail, nullptr);
    CSkater& s = *r.s;
    s.transform.translation = CVector3(105.2f, 105.5f, 50.95f);  // riding at the rail's aim height
    s.velocity = CVector3(5.0f, 0.0f, 0.0f);
    SkaterProbe::grindFlag(s) = 1;
    s.FollowGrindPath();
    ASSERT_EQ(SkaterProbe::movementMode(s), SkaterMovementMode::Grinding);
    ASSERT_EQ(s.path.size(), 2u);
    EXPECT_EQ(s.path[1].node->position, CVector3(108, 105.5f, 50.5f));
    EXPECT_FLOAT_EQ(SkaterProbe::grindSpeed(s), 5.0f);
    // Letting go of the grind key ends it with a jump; the steps stay.
    r.Press(-68);
    EXPECT_EQ(SkaterProbe::movementMode(s), SkaterMovementMode::Skating);
    EXPECT_NEAR(s.velocity.z, 5.0f, 1e-4f);
    // The steps still point at the grind nodes after the jump, so the nodes have to live on until
    // the next try clears both.
    EXPECT_EQ(s.path.size(), 2u);
    // The next try finds no rail: the old grind nodes go, and no step may point at them.
    s.transform.translation = CVector3(102.0f, 102.0f, 50.45f);
    s.velocity = CVector3(0.0f, 5.0f, 0.0f);
    SkaterProbe::grindFlag(s) = 1;
    s.FollowGrindPath();
    EXPECT_NE(SkaterProbe::movementMode(s), SkaterMovementMode::Grinding);
    EXPECT_TRUE(s.path.empty());
    EXPECT_TRUE(SkaterProbe::grindNodes(s).empty());
}

TEST(SkaterControl, ACrashedPlayerGetsUpOnceStill) {
    Ridden r;
    CSkater& s = *r.s;
    s.StartCrash(0.5f);
    EXPECT_EQ(s.injury, 0.5f);
    EXPECT_EQ(SkaterProbe::activity(s), SkaterActivity::Decide);  // a ridden skater keeps its activity
    s.velocity = CVector3(2.0f, 0.0f, 0.0f);  // still sliding: the recovery clock stays at 0
    s.FollowGrindPath();
    EXPECT_EQ(SkaterProbe::skatePickCooldown(s), 0.0f);
    s.velocity = CVector3();
    int ticks = 0;
    while (SkaterProbe::movementMode(s) == SkaterMovementMode::Crashed && ticks < 100) {
        s.FollowGrindPath();
        ++ticks;
    }
    EXPECT_EQ(SkaterProbe::movementMode(s), SkaterMovementMode::Skating);
    // 15 steps come to 0.495 s and fall short of 0.5 s; the 16th reaches 0.528 s.
    EXPECT_EQ(ticks, 16);  // more than 0.5 s of 0.033 s steps
}

}  // namespace

namespace {

TEST(SkaterScript, ARecordedRunIsReplayedToItsLastRecord) {
    SkaterPark p;
    CSkater* actor = p.SpawnAt(2, 2);
    actor->aiEnabled = 0;  // drifts and falls under its own physics
    actor->velocity = CVector3(2.0f, 1.0f, 0.0f);
    actor->scriptRecording.StartScriptRecording(0.1f);
    for (int k = 0; k < 10; ++k) actor->Update(0.033f);
    CMoveScript script;
    ASSERT_TRUE(actor->scriptRecording.TakeRecordedScript(script.pathRecords, script.moveRecords));
    ASSERT_EQ(script.pathRecords.size(), 4u);  // after 0.0, 0.1, 0.2 and 0.3 s
    // The start is filled in by hand, as the recording hands over just the path and move records.
    script.startTransform = CXForm(p.Grid().GetSquare(2, 2)->position + CVector3(0, 0, 0.45f));

    // The second skater starts four squares away on each axis, so ending near the last record
    // shows that the script moved it.
    CSkater* monkey = p.SpawnAt(6, 6);
    monkey->PlayScript(script);
    int ticks = 0;
    while (monkey->playing && ticks < 100) {
        monkey->Update(0.033f);
        ++ticks;
    }
    EXPECT_FALSE(monkey->playing);
    EXPECT_LT(ticks, 20);
    // Placed on the last record, then one more physics step before the replay ends.
    EXPECT_LT((monkey->transform.translation - script.pathRecords.back().transform.translation).Length(), 0.1f);
}

}  // namespace

namespace {

TEST(SkaterGrind, TerrainCreasesWorthGrinding) {
    struct Case {
        const char* what;
        float height;  // of the ledge's top above its foot
        float length;  // of the ledge along y
        bool tilted;   // the top edge climbs along its length
        size_t edges;
    } cases[] = {{"ledge", 1.0f, 4.0f, false, 1}, {"too short", 1.0f, 0.08f, false, 0}, {"too steep", 1.0f, 0.5f, true, 0}};
    for (const Case& c : cases) {
        SkaterPark p;
        const float x = 110.0f, y0 = 100.0f, y1 = 100.0f + c.length, top = 50.0f + c.height;
        const float top1 = c.tilted ? top + 1.0f : top;
        const CVector3 a(x, y0, top), b(x, y1, top1);
        // Two faces make the top and two the upright wall below; they meet in the edge from a to
        // b, the crease to be found.
        std::vector<Tri> tris = {{{106, y0, top}, a, b}, {{106, y0, top}, b, {106, y1, top1}},
                                 {{x, y0, 50}, {x, y1, 50}, b}, {{x, y0, 50}, b, a}};
        CMeshInstance ledge;
        auto mesh = MakeMesh(tris, "ledge");
        ledge.mesh = mesh.get();
        BuildTerrainCollision(&p.park->octree, &ledge, nullptr, 6, nullptr, false, false);
        std::vector<GrindSegment> found;
        // The search is given the middle of the crease, yet has to return its full length, 4 m for
        // the first ledge.
        FindTerrainGrindEdges((a + b) * 0.5f, 0.585f, found);
        EXPECT_EQ(found.size(), c.edges) << c.what;
        if (found.size() == 1) {
            const bool forward = found[0].first == a && found[0].second == b;
            const bool backward = found[0].first == b && found[0].second == a;
            EXPECT_TRUE(forward || backward) << c.what;
        }
        // The octree was given the faces of this local instance, so they are taken out before the
        // instance and its mesh go out of scope.
        ReleaseTerrainCollision(&ledge, &p.park->octree);
    }
}

}  // namespace
