#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/WorldServices.h"
#include "game/park/GameLogic.h"
#include "game/park/SkatePark.h"
#include "platform/DebugOutput.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using testsupport::TempFolder;

TEST(WorldServices, LevelTables) {
    const int32_t unlocked[] = {1, 2, 3, 7, 5, 6, 9, 8, 4, 31};
    for (int32_t c = 0; c < 10; ++c) EXPECT_EQ(GetTerrainUnlockedByChallenge(c), unlocked[c]) << c;
    EXPECT_EQ(GetTerrainUnlockedByChallenge(10), -1);
    EXPECT_EQ(GetTerrainUnlockedByChallenge(-1), -1);
    const int32_t terrain[] = {3, 7, 8, 4, 5, 6, 9};
    for (int32_t l = 0; l < 7; ++l) {
        EXPECT_EQ(CareerMapToTerrainIndex(l), terrain[l]) << l;
        EXPECT_EQ(TerrainIndexToCareerMap(terrain[l]), l) << l;  // the two tables invert each other
    }
    EXPECT_EQ(CareerMapToTerrainIndex(7), -1);
    EXPECT_EQ(TerrainIndexToCareerMap(2), -1);
    EXPECT_STREQ(GetTerrainFolder(5), "data/terrain/china");
    EXPECT_EQ(GetTerrainFolder(10), nullptr);
    EXPECT_EQ(GetTerrainFolder(31), nullptr);
}

TEST(WorldServices, BalanceRecordClampsAddsButNotSets) {
    double value = 100.0;
    EXPECT_DOUBLE_EQ(AdjustBalanceRecord(&value, -250.0, false), 0.0);
    EXPECT_DOUBLE_EQ(AdjustBalanceRecord(&value, -5.0, true), -5.0);
    EXPECT_DOUBLE_EQ(value, -5.0);
    EXPECT_DOUBLE_EQ(AdjustBalanceRecord(&value, 7.5, false), 2.5);
    EXPECT_DOUBLE_EQ(AdjustBalanceRecord(nullptr, 1.0, false), 0.0);
}

TEST(WorldServices, ParkRecordsStartFromTheirResetValues) {
    ParkFlagRecord flags;
    flags.word = 9;
    InitParkFlagRecord(flags);
    EXPECT_EQ(flags.word, 0u);
    EXPECT_EQ(flags.first, 0);
    EXPECT_EQ(flags.second, 1);

    ParkGameState state;
    state.moneyWhole = 3;
    state.parkName = "Old";
    state.sponsors[2].sponsorId = 44;
    ResetParkGameState(state);
    EXPECT_EQ(state.moneyWhole, 10000);
    EXPECT_DOUBLE_EQ(state.moneyFraction, 0.0);
    EXPECT_DOUBLE_EQ(state.arrivalAccumulator, 999999999.0);
    EXPECT_FLOAT_EQ(state.admissionPrice, 40.0f);
    EXPECT_EQ(state.nextSkaterNumber, 10u);
    EXPECT_EQ(state.sponsors[2].sponsorId, -1);
    EXPECT_TRUE(state.parkName.empty());
    EXPECT_FLOAT_EQ(state.visibilitySetting, 1.0f);
}

TEST(WorldServices, TerrainFolderGetsItsSeparator) {
    TempFolder temp;
    fs::create_directories(temp.Path() + "/Rome");
    CGameWorld world(nullptr, nullptr);
    world.LocateTerrainFolder(temp.Path() + "/Rome");
    EXPECT_EQ(world.terrainFolder, temp.Path() + "/Rome/");
    world.LocateTerrainFolder(temp.Path() + "/Rome\\");
    EXPECT_EQ(world.terrainFolder, temp.Path() + "/Rome\\");
}

TEST(WorldServices, VisibilityNodesThatCannotBeReadOrLoadedLeaveTheFlagClear) {
    TempFolder temp;
    fs::create_directories(temp.Path() + "/china");
    CGameWorld world(nullptr, nullptr);
    world.LocateTerrainFolder(temp.Path() + "/china");
    world.visibilityNodesLoaded = true;
    world.LoadVisibilityNodes(nullptr);  // no file
    EXPECT_FALSE(world.visibilityNodesLoaded);
    {
        std::FILE* f = std::fopen((temp.Path() + "/china/visnodes.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a tree", f);
        std::fclose(f);
    }
    platform::DebugCapture capture;
    world.LoadVisibilityNodes(nullptr);
    EXPECT_FALSE(world.visibilityNodesLoaded);
    EXPECT_EQ(capture.Text().find("Loading Visibility Nodes"), std::string::npos);
}

TEST(WorldServices, AccessorsFollowTheWorlds) {
    EXPECT_EQ(GetGameWorld(), nullptr);
    EXPECT_EQ(GetGameLogic(), nullptr);
    {
        CSkatePark park(nullptr, nullptr);
        SetGameWorld(&park);
        EXPECT_EQ(GetCurrentWorld(), &park);
        EXPECT_EQ(GetWorldOctree(), &park.octree);
        EXPECT_EQ(GetWorldMode(), WorldMode::Local);
        EXPECT_EQ(GetResourceFromWorld(0), nullptr);  // no registry
        CGameLogic logic;
        park.gameLogic = &logic;
        EXPECT_EQ(GetGameLogic(), &logic);
        park.gameLogic = nullptr;
        SetGameWorld(nullptr);
    }
    EXPECT_EQ(GetCurrentWorld(), nullptr);
    EXPECT_EQ(GetWorldOctree(), nullptr);
    EXPECT_EQ(GetWorldMode(), 0u);
}

TEST(SkatePark, TooltipAndBalanceRecord) {
    CSkatePark park(nullptr, nullptr);
    EXPECT_EQ(park.gameState.moneyWhole, 10000);
    EXPECT_EQ(park.clock.week, 1u);
    park.SetTooltipText("Half-pipe");
    EXPECT_EQ(park.GetTooltipText(), "Half-pipe");
    park.SetTooltipText(nullptr);
    EXPECT_EQ(park.GetTooltipText(), "");
    park.SetBalanceRecord(new double(5.0));
    park.SetBalanceRecord(new double(6.0));  // the first is freed
    EXPECT_DOUBLE_EQ(*park.GetBalanceRecord(), 6.0);
}

TEST(SkatePark, GameLogicTickRunsTheObjectStep) {
    CSkatePark park(nullptr, nullptr);
    CGameLogic* logic = new CGameLogic;
    park.AddLayerAtBottom(logic);
    park.Tick(0.033f);
    park.Tick(0.033f);
    EXPECT_EQ(park.frameCount, 2u);
    EXPECT_NEAR(park.time, 0.066, 1e-6);
}

}  // namespace
