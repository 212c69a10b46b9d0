// The generated location files of the career parks, read as the challenges read them and set
// against each park's grid where the level loader places it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "game/park/Grid.h"
#include "game/park/LevelGrid.h"
#include "game/park/LevelLoader.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/PlacementCams.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/GeneratedTerrain.h"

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
        ShadedMesh terrain;
        ASSERT_TRUE(ReadGeneratedTerrain(Data(folder + "/terrain.mesh"), terrain));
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
        // Flags stand on the ground or hang higher than an ollie from the ground reaches.
        int hung = 0;
        for (const CVector3& p : flags.flags) {
            const bool high = p.z > ground + 1.0f;
            hung += high;
            if (high) {
                EXPECT_GT(p.z, ground + 3.5f) << "flag";
            }
            onGrid(p, "flag", high ? p.z - ground : 0.0f);
        }
        EXPECT_GE(hung, 1);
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

// Every park's courses bend: along the start's heading, within a rider's reach of its line, lie
// at most a few of the coins and the gems, and not the finish.
TEST_F(DatakitChallengeCourses, EveryCourseNeedsSteering) {
    for (int i = 3; i < kTerrainFolderCount; ++i) {
        const std::string folder = GetTerrainFolder(i);
        SCOPED_TRACE(folder);
        auto onTheLine = [](const CXForm& start, const CVector3& p) {
            const CVector3 d = p - start.translation;
            const float along = d.Dot(start.row[0]), across = std::fabs(d.Dot(start.row[1]));
            return along > -1.0f && across < 2.0f;
        };
        CCoinLocations coins;
        coins.ReadCoinLocations(Data(folder + "/" + kCoinLocationsFile));
        size_t ahead = 0;
        for (const auto* list : {&coins.coins, &coins.multiCoins})
            for (const CVector3& p : *list) ahead += onTheLine(coins.start, p) ? (list == &coins.coins ? 1 : 5) : 0;
        EXPECT_LT(ahead, 10u);  // the fewest coins a career course asks for
        const CVector3 finish = (coins.finishA + coins.finishB) * 0.5f;
        EXPECT_GT(std::fabs((finish - coins.start.translation).Dot(coins.start.row[1])), 5.0f);

        CGemLocations gems;
        gems.LoadGemLocations(Data(folder + "/" + kGemLocationsFile));
        size_t gemsAhead = 0;
        for (const CVector3& p : gems.gems) gemsAhead += onTheLine(gems.start, p) ? 1 : 0;
        EXPECT_LE(gemsAhead, 2u);
    }
}

}  // namespace

namespace {

// Each park's layouts read back by the game's own loader into the running level: the pieces
// stand on the park, and none of them covers a collectable, the finish or a start of its course.
class DatakitChallengeLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::FileExists(Data("data/.stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
        platform::ClearProfileCache();
    }
};

struct LayoutCase {
    const char* file;
    // The spots of its course that the pieces must leave free, from the level's location files;
    // the start first, a rider's middle above the ground.
    std::vector<CVector3> (*spots)(const std::string& level);
};

std::vector<CVector3> FlagSpots(const std::string& level) {
    CFlagLocations l;
    l.ReadFlagLocations(level + "/" + kFlagLocationsFile);
    std::vector<CVector3> out = {l.start.translation};
    out.insert(out.end(), l.flags.begin(), l.flags.end());
    return out;
}

std::vector<CVector3> CoinSpots(const std::string& level) {
    CCoinLocations l;
    l.ReadCoinLocations(level + "/" + kCoinLocationsFile);
    std::vector<CVector3> out = {l.start.translation, (l.finishA + l.finishB) * 0.5f};
    out.insert(out.end(), l.coins.begin(), l.coins.end());
    out.insert(out.end(), l.stopwatches.begin(), l.stopwatches.end());
    out.insert(out.end(), l.multiCoins.begin(), l.multiCoins.end());
    return out;
}

std::vector<CVector3> GemSpots(const std::string& level) {
    CGemLocations l;
    l.LoadGemLocations(level + "/" + kGemLocationsFile);
    std::vector<CVector3> out = {l.start.translation};
    out.insert(out.end(), l.gems.begin(), l.gems.end());
    out.insert(out.end(), l.extendCoins.begin(), l.extendCoins.end());
    return out;
}

std::vector<CVector3> ExhibitionSpots(const std::string& level) {
    CExhibitionLocations l;
    l.ReadExhibitionStartLocations(level + "/" + kExhibitionLocationsFile);
    std::vector<CVector3> out = {l.start.translation};
    for (const CXForm& x : l.skaters) out.push_back(x.translation);
    return out;
}

TEST_F(DatakitChallengeLayouts, EveryLayoutLoadsIntoItsParkClearOfItsCourse) {
    const LayoutCase cases[] = {{LayoutFiles::Flags, FlagSpots},
                                {LayoutFiles::Coins, CoinSpots},
                                {LayoutFiles::Gems, GemSpots},
                                {LayoutFiles::Exhibition, ExhibitionSpots}};
    int layouts = 0;
    for (int terrain = 3; terrain < kTerrainFolderCount; ++terrain) {
        const std::string folder = GetTerrainFolder(terrain);
        const std::string level = folder.substr(std::string("data/terrain/").size());
        SCOPED_TRACE(level);
        testsupport::TempFolder data;
        testsupport::CopyGeneratedData(data.Path(), {level.c_str()});
        testsupport::HeadlessGame game("", data.Path());
        CSkatePark* park = testsupport::StartGeneratedLevel(game, terrain);
        ASSERT_NE(park, nullptr);
        for (const LayoutCase& c : cases) {
            const std::string path = Data(folder + "/" + c.file);
            if (!platform::FileExists(path)) continue;
            SCOPED_TRACE(c.file);
            ++layouts;
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
            std::string why;
            ASSERT_TRUE(ApplyParkFile(bytes, &why)) << why;
            ASSERT_TRUE(game.Run(1));
            std::vector<CSkatableSection*> pieces;
            for (CSkatableSection* s : CollectWorldSections())
                if (!s->isBase) pieces.push_back(s);
            EXPECT_GE(pieces.size(), 3u);
            const std::vector<CVector3> spots = c.spots(Data(folder));
            for (CSkatableSection* s : pieces) {
                ASSERT_NE(s->definition, nullptr);
                CBoundingBox box = static_cast<CCollisionObject*>(s)->box;
                box.Inflate(CVector3(1, 1, 1));
                auto inside = [&](const CVector3& p) {
                    return p.x >= box.minimum.x && p.x <= box.maximum.x && p.y >= box.minimum.y && p.y <= box.maximum.y;
                };
                for (const CVector3& p : spots)
                    EXPECT_FALSE(inside(p)) << s->definition->name << " covers " << p.x << "," << p.y;
                // On the park's ground, not in the air or under it.
                EXPECT_NEAR(box.minimum.z + 1.0f, spots.front().z - 0.45f, 0.3f) << s->definition->name;
            }
        }
    }
    // The flag, the course and the gem hunt where a career list names them, the exhibition everywhere.
    EXPECT_EQ(layouts, 22);
}

// A location is complete when most of its challenges are won, never with a single win.
TEST_F(DatakitChallengeCourses, EveryLocationAsksForMostOfItsChallenges) {
    for (int location = 0; location < 7; ++location) {
        const std::string list = Data(std::string(GetTerrainFolder(CareerMapToTerrainIndex(location))) + "/challenge_list.ini");
        SCOPED_TRACE(list);
        const int32_t count = platform::GetProfileInt("Challenges", "num_challenges", 0, list);
        const int32_t unlock = platform::GetProfileInt("Challenges", "unlock", 9999, list);
        EXPECT_GE(count, 5);
        EXPECT_GT(2 * unlock, count);
        EXPECT_LE(unlock, count);
    }
}

}  // namespace
