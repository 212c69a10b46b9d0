// The generated location files of the career parks, read as the challenges read them and set
// against each park's grid where the level loader places it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "game/park/Grid.h"
#include "game/park/LevelGrid.h"
#include "game/park/ParkServices.h"
#include "game/screens/ChallengeLocations.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/" + path; }

class DatakitChallengeCourses : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::FileExists(Data("data/.stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
        platform::ClearProfileCache();
    }
    void TearDown() override { ClearBitmapDatabase(); }
};

TEST_F(DatakitChallengeCourses, EveryCareerParkHasItsCoursesOnItsGrid) {
    for (int i = 3; i < kTerrainFolderCount; ++i) {
        const std::string folder = GetTerrainFolder(i);
        SCOPED_TRACE(folder);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(Data(folder + "/terrain.mesh"), bytes));
        ShadedMesh terrain;
        terrain.fileName = "terrain.mesh";
        ASSERT_TRUE(terrain.ParseFileImage(bytes.data(), bytes.size()));
        // As the level loader moves it: the terrain's lowest corner at (1000, 1000, 1000).
        terrain.ApplyTransform(CXForm(terrain.ComputeBounds().minimum - CVector3(1000, 1000, 1000)));
        std::unique_ptr<CGrid> grid(CreateGridForTerrain(&terrain));
        ASSERT_NE(grid, nullptr);
        const CVector3 lo = grid->origin, hi = lo + CVector3(float(grid->width), float(grid->height), 0.0f);
        // The grid's marker reaches a metre below the flat ground.
        const float ground = lo.z + 1.0f;
        // Collectables float at a rider's middle; flags stand on the ground.
        auto onGrid = [&](const CVector3& p, const char* what, float above = 0.5f) {
            EXPECT_TRUE(p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y) << what << " " << p.x << "," << p.y;
            EXPECT_NEAR(p.z, ground + above, 0.1f) << what;
        };

        CFlagLocations flags;
        flags.ReadFlagLocations(Data(folder + "/" + kFlagLocationsFile));
        EXPECT_EQ(flags.flags.size(), 5u);
        for (const CVector3& p : flags.flags) onGrid(p, "flag", 0.0f);
        onGrid(flags.start.translation, "flag start");

        CCoinLocations coins;
        coins.ReadCoinLocations(Data(folder + "/" + kCoinLocationsFile));
        EXPECT_GE(coins.coins.size() + 5 * coins.multiCoins.size(), 20u);
        for (const auto* list : {&coins.coins, &coins.stopwatches, &coins.multiCoins})
            for (const CVector3& p : *list) onGrid(p, "coin");
        onGrid(coins.start.translation, "course start");
        // The finish lies on the grid, its middle (where the trophy stands) on the ground, and
        // reaches above a rider.
        const CVector3 finish = (coins.finishA + coins.finishB) * 0.5f;
        onGrid(finish + CVector3(0, 0, 0.5f), "finish");
        EXPECT_GT(coins.finishB.z, ground + 2.0f);

        CGemLocations gems;
        gems.LoadGemLocations(Data(folder + "/" + kGemLocationsFile));
        EXPECT_GE(gems.gems.size(), 4u);
        EXPECT_FALSE(gems.extendCoins.empty());
        for (const auto* list : {&gems.gems, &gems.extendCoins})
            for (const CVector3& p : *list) onGrid(p, "gem");

        CExhibitionLocations exhibition;
        exhibition.ReadExhibitionStartLocations(Data(folder + "/" + kExhibitionLocationsFile));
        for (const CXForm& x : exhibition.skaters) onGrid(x.translation, "competitor");
    }
}

}  // namespace
