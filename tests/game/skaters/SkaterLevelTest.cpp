// Skaters on the generated levels in the running program: a ridden skater kept in the world
// through a long ride, and visitors on their way through the level's fixed obstacles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <filesystem>
#include <memory>

#include "engine/runtime/GameWorld.h"
#include "game/park/Grid.h"
#include "game/park/LevelLoader.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/GameLogic.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/TrickHistory.h"
#include "platform/DebugOutput.h"
#include "platform/Window.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/SkaterProbe.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWarehouse = 0, kBigSkatepark = 2, kCalifornia = 3;

class SkaterLevel : public ::testing::Test {
protected:
    void Load(const char* folder, int32_t index) {
        const fs::path generated = testsupport::GeneratedDataFolder();
        if (!fs::exists(generated / "terrain" / folder / "terrain.mesh")) GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {folder});
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        park = testsupport::StartGeneratedLevel(*game, index);
        ASSERT_NE(park, nullptr);
        ASSERT_NE(park->gameLogic, nullptr);
    }
    void Key(uint32_t key, bool down) { game->SetKey(key, down); }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
};

// The ridden skater pushed off from the middle of the beach in several directions, turning,
// jumping and running into whatever stands at the park's edge: it stays over the park's squares,
// held at their edge, and so never reaches the sea north of the park (which would end the ride
// the same tick).
TEST_F(SkaterLevel, ARiddenSkaterStaysOnTheBeachWhereverItIsRidden) {
    ASSERT_NO_FATAL_FAILURE(Load("California", kCalifornia));
    CGrid* grid = GetSkaterGrid();
    ASSERT_NE(grid, nullptr);
    const CVector3 middle = grid->GetSquare(grid->width / 2, grid->height / 2)->position + CVector3(0, 0, 0.45f);
    const CBoundingBox land = park->octree.root->box;
    const struct {
        const char* toward;
        float heading;  // radians from +x
    } rides[] = {{"east", 0.0f}, {"south", -1.5707964f}, {"west", 3.1415927f}, {"south-east", -0.7853982f}};
    for (const auto& ride : rides) {
        SCOPED_TRACE(ride.toward);
        CXForm start(middle);
        start.RotateLocalZ(ride.heading);
        CSkater* skater = park->gameLogic->SpawnSkaterAtTransform(start, false);
        ASSERT_NE(skater, nullptr);
        ASSERT_TRUE(skater->StartPlayerControl(true));
        const uint32_t id = skater->CGameObject::id;
        platform::DebugCapture log;
        Key(platform::VK_UP, true);
        bool inWater = false;
        float nearestEdge = 1e9f, farthestOut = 0.0f;  // to the park's edges, and beyond them
        for (int tick = 0; tick < 1500 && !inWater; ++tick) {
            // In turn: straight on, a left, a right, an ollie.
            const int phase = tick % 300;
            if (phase == 120) Key(platform::VK_LEFT, true);
            if (phase == 135) Key(platform::VK_LEFT, false);
            if (phase == 200) Key(platform::VK_RIGHT, true);
            if (phase == 215) Key(platform::VK_RIGHT, false);
            if (phase == 260) Key(platform::VK_CONTROL, true);
            if (phase == 270) Key(platform::VK_CONTROL, false);
            ASSERT_TRUE(game->Run(1));
            if (getenv("DBG") && tick > 150) { const CVector3 q = skater->transform.translation, v = skater->velocity; printf("DBG %d p %.2f %.2f %.2f v %.2f %.2f %.2f air %.2f mode %u move %d n %.2f %.2f %.2f\n", tick, q.x,q.y,q.z,v.x,v.y,v.z, SkaterProbe::airTime(*skater), SkaterProbe::movementMode(*skater), skater->GetPlayingMove(), SkaterProbe::contactNormal(*skater).x, SkaterProbe::contactNormal(*skater).y, SkaterProbe::contactNormal(*skater).z); }
            inWater = log.Text().find("Skater has fallen into water!") != std::string::npos;
            if (inWater) break;
            ASSERT_EQ(park->GetObjectById(id), skater) << "tick " << tick << "\n" << log.Text();
            ASSERT_FALSE(skater->IsDestroyPending()) << "tick " << tick;
            ASSERT_TRUE(land.ContainsBox(skater->box)) << "tick " << tick;
            const CVector3 p = skater->transform.translation - grid->origin;
            const float w = float(grid->width), h = float(grid->height);
            nearestEdge = std::min({nearestEdge, std::fabs(p.x), std::fabs(w - p.x), std::fabs(p.y), std::fabs(h - p.y)});
            farthestOut = std::max({farthestOut, -p.x, p.x - w, -p.y, p.y - h});
        }
        Key(platform::VK_UP, false);
        EXPECT_EQ(log.Text().find("Skater is outside world bounds."), std::string::npos);
        if (inWater) {
            EXPECT_GT(skater->transform.translation.y, grid->origin.y + float(grid->height));
            ASSERT_TRUE(game->Run(2));
            EXPECT_EQ(park->GetObjectById(id), nullptr);
            continue;
        }
        // It got to the park's edge and was held over the squares there.
        EXPECT_LT(nearestEdge, 1.5f);
        EXPECT_LE(farthestOut, 0.5f);
        park->gameLogic->SetFollowObject(false, true);
        ASSERT_TRUE(game->Run(1));
        park->RemoveObjectById(id);
        ASSERT_TRUE(game->Run(1));
    }
}

// The arrow keys in the running game: Left turns the ridden skater counter-clockwise seen from
// above, Right clockwise, on the flat beach and on the dunes beyond it, whichever way it rides.
TEST_F(SkaterLevel, TheArrowKeysTurnTheRiddenSkaterTheirWay) {
    ASSERT_NO_FATAL_FAILURE(Load("California", kCalifornia));
    CGrid* grid = GetSkaterGrid();
    ASSERT_NE(grid, nullptr);
    const CVector3 middle = grid->GetSquare(grid->width / 2, grid->height / 2)->position;
    // The dunes east of the park, 5 m beyond its edge.
    const CVector3 dune(grid->origin.x + float(grid->width) + 5.0f, middle.y, middle.z + 4.0f);
    const struct {
        const char* where;
        CVector3 at;
        float heading;
        bool flat;
    } places[] = {{"flat, east", middle, 0.0f, true},         {"flat, north", middle, 1.5707964f, true},
                  {"dune, north", dune, 1.5707964f, false},   {"dune, south", dune, -1.5707964f, false},
                  {"dune, uphill", dune - CVector3(4, 0, 0), 0.0f, false}};
    auto heading = [](const CVector3& v) { return std::atan2(v.y, v.x); };
    auto turned = [](float from, float to) { return std::remainder(to - from, 6.2831853f); };
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        float turn[2] = {};  // left, right
        for (int side = 0; side < 2; ++side) {
            CXForm start(place.at + CVector3(0, 0, 0.45f));
            start.RotateLocalZ(-place.heading);  // a negative turn is to the left
            CSkater* skater = park->gameLogic->SpawnSkaterAtTransform(start, false);
            ASSERT_NE(skater, nullptr);
            ASSERT_TRUE(skater->StartPlayerControl(true));
            const uint32_t id = skater->CGameObject::id;
            Key(platform::VK_UP, true);
            ASSERT_TRUE(game->Run(20));
            ASSERT_EQ(park->GetObjectById(id), skater);
            const float before = heading(skater->transform.row[0]);
            const uint32_t key = side == 0 ? platform::VK_LEFT : platform::VK_RIGHT;
            Key(key, true);
            ASSERT_TRUE(game->Run(15));
            Key(key, false);
            Key(platform::VK_UP, false);
            ASSERT_EQ(park->GetObjectById(id), skater);
            turn[side] = turned(before, heading(skater->transform.row[0]));
            park->gameLogic->SetFollowObject(false, true);
            ASSERT_TRUE(game->Run(1));
            park->RemoveObjectById(id);
            ASSERT_TRUE(game->Run(1));
        }
        if (place.flat) {
            EXPECT_GT(turn[0], 0.2f);
            EXPECT_LT(turn[1], -0.2f);
        }
        EXPECT_GT(turn[0] - turn[1], 0.4f) << turn[0] << " " << turn[1];
    }
}

// The drained pool of the house's garden, ridden from its floor into each of its corners: the
// walls meet there, and the rider stays in the bowl or climbs out onto the lawn.
TEST_F(SkaterLevel, TheDrainedPoolHoldsARiderInItsCorners) {
    ASSERT_NO_FATAL_FAILURE(Load("new_house", 1));
    CGrid* grid = GetSkaterGrid();
    ASSERT_NE(grid, nullptr);
    // The bowl is 12 by 8 m, 2 m deep; the middle of its floor is the corner of square 24, 28.
    const CVector3 floor = grid->GetSquare(24, 28)->position + CVector3(0.0f, 0.0f, 0.45f);
    ASSERT_LT(floor.z, grid->GetSquare(24, 20)->position.z - 1.5f);
    for (float heading : {0.588f, 2.554f, -0.588f, -2.554f}) {
        SCOPED_TRACE(heading);
        CXForm start(floor);
        start.RotateLocalZ(-heading);
        CSkater* skater = park->gameLogic->SpawnSkaterAtTransform(start, false);
        ASSERT_NE(skater, nullptr);
        ASSERT_TRUE(skater->StartPlayerControl(true));
        const uint32_t id = skater->CGameObject::id;
        Key(platform::VK_UP, true);
        for (int tick = 0; tick < 240; ++tick) {
            ASSERT_TRUE(game->Run(1));
            ASSERT_EQ(park->GetObjectById(id), skater) << "tick " << tick;
            ASSERT_FALSE(skater->IsDestroyPending()) << "tick " << tick;
            ASSERT_GT(skater->transform.translation.z, floor.z - 0.5f) << "tick " << tick;
        }
        Key(platform::VK_UP, false);
        park->gameLogic->SetFollowObject(false, true);
        ASSERT_TRUE(game->Run(1));
        park->RemoveObjectById(id);
        ASSERT_TRUE(game->Run(1));
    }
}

// Visitors on planned ways through the warehouse hall: past the pillars down its middle, and up
// the steps onto the loading dock and down again. Each gets to its way's end without standing
// stuck (and being put forward) anywhere.
TEST_F(SkaterLevel, VisitorsGetPastTheWarehousePillarsAndUpTheDockSteps) {
    ASSERT_NO_FATAL_FAILURE(Load("warehouse", kWarehouse));
    CGrid* grid = GetSkaterGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(game->Run(30));  // the connectivity run
    const struct {
        const char* way;
        int c0, r0, c1, r1;  // square corners, from and to
    } trips[] = {{"past the first pillar", 10, 15, 10, 25}, {"past the second pillar", 22, 15, 22, 26},
                 {"slanting past a pillar", 9, 16, 12, 24},  {"up onto the dock", 10, 28, 10, 35},
                 {"up across the dock", 12, 29, 8, 36},      {"round to the steps and up", 18, 35, 8, 35},
                 {"down off the dock", 8, 35, 20, 29}};
    for (const auto& trip : trips) {
        SCOPED_TRACE(trip.way);
        CGridSquare* from = grid->GetSquare(trip.c0, trip.r0);
        CGridSquare* to = grid->GetSquare(trip.c1, trip.r1);
        CSkater* s = park->gameLogic->SpawnSkaterAtTransform(CXForm(from->position + CVector3(0, 0, 0.45f)), false);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(game->Run(1));
        GraphNeighbours route;
        ASSERT_TRUE(grid->FindPath(s, from, to, &route));
        s->path.clear();
        for (size_t k = route.size(); k-- > 0;)
            s->path.push_back({static_cast<CSkatePathNode*>(route[k].first), route[k].second});
        SkaterProbe::pathMode(*s) = 1;
        SkaterProbe::pathIndex(*s) = 0;
        SkaterProbe::airTime(*s) = 0.0f;  // standing on its first corner, not landing there
        SkaterProbe::movementMode(*s) = SkaterMovementMode::Skating;
        SkaterProbe::targetKind(*s) = SkaterTargetKind::Skating;
        s->SetActivity(SkaterActivity::Skate, 0);
        platform::DebugCapture log;
        int tick = 0;
        while (tick < 600 && SkaterProbe::activity(*s) == SkaterActivity::Skate &&
               SkaterProbe::pathIndex(*s) < s->path.size()) {
            ASSERT_TRUE(game->Run(1));
            ++tick;
        }
        EXPECT_EQ(log.Text().find("Skater Stuck!"), std::string::npos);
        EXPECT_GE(SkaterProbe::pathIndex(*s), s->path.size() - 1)
            << "after " << tick << " ticks, activity " << SkaterProbe::activity(*s) << " target "
            << SkaterProbe::targetKind(*s);
        EXPECT_LT(tick, 600);
        park->RemoveObjectById(s->CGameObject::id);
        ASSERT_TRUE(game->Run(1));
    }
}

// Visitors on a park of one of each catalogue piece in the warehouse hall: they launch, perform
// flips, airs and grinds, land them cleanly or off balance or crash, and none of them is thrown
// out of the world on the way (a visitor held in a piece once gathered speed while it stood, and
// flew off).
TEST_F(SkaterLevel, VisitorsPerformLandAndCrashTricksAndGrindOnAParkOfCataloguePieces) {
    ASSERT_NO_FATAL_FAILURE(Load("warehouse", kWarehouse));
    CGrid* grid = GetSkaterGrid();
    ASSERT_NE(grid, nullptr);
    park->gameState.moneyWhole = 1000000;
    int n = 0;
    for (const BuildCategory& category : GetObjectCatalogue().buildCategories)
        for (const BuildMenuItem& item : category.items) {
            CObjectDefinition* d = GetObjectDefinition(category.categoryId, item.index, 0, CatalogueBank::Building);
            if (!d) continue;
            // Put down on a square's corner, as the build hand does.
            const CVector3 at = grid->GetSquare(4 + (n % 4) * 8, 5 + (n / 4) * 7)->position;
            ++n;
            auto* section = new CSkatableSection;
            section->CreateBody(CXForm(at), d->meshResource, false);
            const int32_t id = int32_t(park->AddObject(section));
            section->SetDefinition(d, true);
            park->gameLogic->PlaceSection(id);
            ASSERT_TRUE(game->Run(1));
        }
    ASSERT_GE(GetSectionList().size(), 8u);
    ASSERT_TRUE(game->Run(60));
    for (int i = 0; i < 12; ++i) {
        ASSERT_NE(park->gameLogic->SpawnSkaterAtEntrance(false), nullptr);
        ASSERT_TRUE(game->Run(10));
    }
    platform::DebugCapture log;
    std::map<uint32_t, int32_t> lastMove;
    std::map<uint32_t, uint32_t> started;  // by category of the move started
    uint32_t grindTicks = 0;
    for (int tick = 0; tick < 3000; ++tick) {
        ASSERT_TRUE(game->Run(1));
        for (CSkater* s : GetSkaterList()) {
            const int32_t move = s->GetPlayingMove();
            if (move != lastMove[s->CGameObject::id] && move >= 0) ++started[s->GetPlayingCategory()];
            if (move == 6 || move == 7) ++started[100 + uint32_t(move)];
            lastMove[s->CGameObject::id] = move;
            grindTicks += SkaterProbe::movementMode(*s) == SkaterMovementMode::Grinding;
        }
    }
    EXPECT_GT(started[2], 0u);  // flips
    EXPECT_GT(started[3], 0u);  // airs and grabs
    EXPECT_GT(started[4], 0u);  // grinds and slides
    EXPECT_GT(started[7], 0u);  // crashes
    EXPECT_GT(started[106], 0u);  // clean landings
    EXPECT_GT(grindTicks, 0u);
    EXPECT_EQ(log.Text().find("Skater is outside world bounds."), std::string::npos);
}


// A paid exhibition on the big skatepark, a visitor ridden from its popup: a plain ollie with a
// grab typed as soon as the keys count, and a high one with a flip and a grab in a row. Both land
// and pay, and the money comes on top of what was left after the fee.
TEST_F(SkaterLevel, ARiddenExhibitionPaysForLandedTricksAndCombos) {
    ASSERT_NO_FATAL_FAILURE(Load("the_roman_empire_at_the_height_of_its_power", kBigSkatepark));
    CGrid* grid = GetSkaterGrid();
    ASSERT_NE(grid, nullptr);
    CGameLogic& logic = *park->gameLogic;
    // Down the open paving east of the fountain, heading north.
    CXForm start(grid->GetSquare(grid->width / 2 + 8, 6)->position + CVector3(0, 0, 0.45f));
    start.RotateLocalZ(-1.5707964f);
    CSkater* skater = logic.SpawnSkaterAtTransform(start, false);
    ASSERT_NE(skater, nullptr);
    ASSERT_TRUE(game->Run(5));
    // The popup's Ride button, then the dialog's paid exhibition, where the generated banks draw them.
    logic.OpenSkaterPopup(int32_t(skater->CGameObject::id));
    ASSERT_TRUE(game->Run(2));
    game->Click(411, 418);
    ASSERT_TRUE(game->Run(3));
    const double paid = park->GetMoney() - 400.0;
    game->Click(390, 370);
    ASSERT_TRUE(game->Run(3));
    ASSERT_TRUE(skater->IsPlayerControlled());
    ASSERT_GT(logic.exhibitionClock, 100.0f);
    ASSERT_NEAR(park->GetMoney(), paid, 1.0);  // the park's own takings and costs go on
    const CTrickHistory& tricks = GetSkaterTrickHistory(skater->Records());

    // Rolls, crouches for the ticks given and jumps; once the keys count in the air, types each
    // trick in one go and waits for it to start.
    auto jump = [&](int crouchTicks, std::initializer_list<std::initializer_list<uint32_t>> tricksTyped) {
        for (int tick = 0; tick < 150 && SkaterProbe::movementMode(*skater) == SkaterMovementMode::Crashed; ++tick)
            ASSERT_TRUE(game->Run(1));
        Key(platform::VK_UP, true);
        ASSERT_TRUE(game->Run(30));
        Key(platform::VK_UP, false);
        Key(platform::VK_CONTROL, true);
        ASSERT_TRUE(game->Run(crouchTicks));
        Key(platform::VK_CONTROL, false);
        for (int tick = 0; tick < 30 && skater->IsOnGround(); ++tick) ASSERT_TRUE(game->Run(1));
        for (const auto& keys : tricksTyped) {
            for (uint32_t key : keys) Key(key, true), Key(key, false);
            Key(platform::VK_CONTROL, true);
            Key(platform::VK_CONTROL, false);
            const size_t before = tricks.GetCount();
            for (int tick = 0; tick < 40 && tricks.GetCount() == before; ++tick) ASSERT_TRUE(game->Run(1));
            ASSERT_GT(tricks.GetCount(), before) << "no trick started";
        }
        for (int tick = 0; tick < 90 && !tricks.GetEntry(0)->resolved; ++tick) ASSERT_TRUE(game->Run(1));
        ASSERT_TRUE(game->Run(30));
    };
    ASSERT_NO_FATAL_FAILURE(jump(3, {{platform::VK_LEFT}}));
    ASSERT_TRUE(tricks.IsFinished(0));
    EXPECT_TRUE(tricks.IsLanded(0)) << "the tail grab after a plain ollie crashed";
    const float first = logic.currentExhibitionEarnings;
    EXPECT_GT(first, 0.0f);
    ASSERT_NO_FATAL_FAILURE(jump(16, {{platform::VK_UP, platform::VK_DOWN}, {platform::VK_UP}}));
    ASSERT_TRUE(tricks.IsFinished(0));
    EXPECT_EQ(tricks.GetEntry(0)->comboId, tricks.GetEntry(1)->comboId) << "not one combo";
    EXPECT_TRUE(tricks.IsLanded(0)) << "the flip and grab in a row crashed";
    EXPECT_GT(logic.currentExhibitionEarnings, first);
    EXPECT_NEAR(park->GetMoney(), paid + double(logic.currentExhibitionEarnings), 1.0);
    // The rider's landings count like a visitor's: the grab, the flip and the grab.
    EXPECT_EQ(skater->stats.totalLandings, 3u);
}

}  // namespace

namespace {

// A new rider's paid exhibition on the parking lot, riding east along the open floor of the hall:
// a tap or a short crouch of the ollie key, then the keys of a trick typed at a person's pace (a
// key every eighth of a second, the first a quarter second after the jump). The trick lands and
// pays, though a tapped ollie keeps the board in the air for only two thirds of a second.
TEST_F(SkaterLevel, ANewRidersTricksAfterAnOllieOnFlatGroundLand) {
    ASSERT_NO_FATAL_FAILURE(Load("warehouse", kWarehouse));
    CGrid* grid = GetSkaterGrid();
    ASSERT_NE(grid, nullptr);
    CGameLogic& logic = *park->gameLogic;
    const CXForm start(grid->GetSquare(grid->width / 2, 14)->position + CVector3(0, 0, 0.45f));
    struct Case {
        const char* what;
        int crouchTicks;
        std::vector<uint32_t> keys;
        int32_t trick;
    } cases[] = {
        {"a shuvit after a tapped ollie", 1, {platform::VK_LEFT, platform::VK_RIGHT}, 25},
        {"a kickflip after a tapped ollie", 1, {platform::VK_UP, platform::VK_DOWN}, 24},
        {"a tail grab after a short crouch", 3, {platform::VK_LEFT}, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSkater* skater = logic.SpawnSkaterAtTransform(start, false);
        ASSERT_NE(skater, nullptr);
        ASSERT_TRUE(game->Run(3));
        ASSERT_TRUE(skater->StartPlayerControl(true));
        logic.exhibitionClock = 100.0f;
        const float before = logic.currentExhibitionEarnings;
        Key(platform::VK_UP, true);
        ASSERT_TRUE(game->Run(15));
        Key(platform::VK_UP, false);
        Key(platform::VK_CONTROL, true);
        ASSERT_TRUE(game->Run(c.crouchTicks));
        Key(platform::VK_CONTROL, false);
        ASSERT_TRUE(game->Run(8));
        std::vector<uint32_t> typed = c.keys;
        typed.push_back(platform::VK_CONTROL);
        for (uint32_t key : typed) {
            Key(key, true);
            ASSERT_TRUE(game->Run(1));
            Key(key, false);
            ASSERT_TRUE(game->Run(3));
        }
        const CTrickHistory& tricks = GetSkaterTrickHistory(skater->Records());
        for (int tick = 0; tick < 60 && !(tricks.GetEntry(0) && tricks.GetEntry(0)->resolved); ++tick)
            ASSERT_TRUE(game->Run(1));
        ASSERT_NE(tricks.GetEntry(0), nullptr) << "no trick started";
        EXPECT_EQ(tricks.GetMove(0), c.trick);
        EXPECT_TRUE(tricks.IsFinished(0));
        EXPECT_TRUE(tricks.IsLanded(0)) << "crashed";
        EXPECT_GT(logic.currentExhibitionEarnings, before);
        skater->StopPlayerControl();
        skater->LeavePark();
        ASSERT_TRUE(game->Run(2));
    }
}

}  // namespace
