// The placement cameras and their location files: the writers' exact bytes, the readers' defaults
// and corner order, the flag start's fallback, and the editing chords with their cool-downs and
// the save chord.
#include "game/play/PlacementCams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/scene/CameraView.h"
#include "game/park/Grid.h"
#include "platform/DebugOutput.h"
#include "platform/Ini.h"
#include "platform/Window.h"
#include "tests/game/screens/ParkScreenTestSupport.h"

namespace {

using namespace screentest;

// Checks cameras that are flown to a spot to place or remove markers there, and the ini files the
// markers are kept in. A test writes file text with Put or fills a camera's lists, runs a reader,
// a writer or Edit, and compares the camera's fields or the text from Get. Edit works from the
// keys Hold presses and the position At gives the view. Key state, cool-downs and cached ini text
// outlive a single camera, so the fixture resets them around the tests.
class PlacementCamsTest : public ParkScreenTest {
protected:
    // The base set-up goes first, because the next lines already use its folder and park. The
    // cache, cool-downs and keys are then cleared so that nothing left by an earlier test can
    // answer a read or block a chord.
    void SetUp() override {
        ParkScreenTest::SetUp();
        folder.MakeFolder("data/terrain/California");
        park->LocateTerrainFolder("data/terrain/California");
        platform::ClearProfileCache();
        ResetPlacementCooldowns();
        platform::ResetKeyState();
    }
    // A test may end with a chord still held or a cool-down running, as the save chord test sets
    // one by hand. Both are undone here so the next test does not start with them.
    void TearDown() override {
        platform::ResetKeyState();
        ResetPlacementCooldowns();
        ParkScreenTest::TearDown();
    }
    // Each write is followed by clearing the cached ini text, so a reader run after a second Put
    // in the same test sees the new file.
    void Put(const char* name, const std::string& text) {
        folder.Put(std::string("data/terrain/California/") + name, text);
        platform::ClearProfileCache();
    }
    std::string Get(const char* name) { return folder.Get(std::string("data/terrain/California/") + name); }
    // A grid whose only entrance square lies at (20, 30, 4).
    void OneEntrance() {
        // The new grid replaces the park's own, which is deleted below, so pointers taken from the
        // old grid must not be used after this. Call it before building a flag camera, since the
        // constructor already looks for an entrance.
        auto* grid = new CGrid(1, 1, CVector3(), 1.0f, 1.0f);
        grid->squares[0].position = CVector3(20, 30, 4);
        grid->entrances.clear();
        grid->entrances.push_back(&grid->squares[0]);
        delete park->grid;
        park->grid = grid;
    }
    // Replaces the held keys rather than adding to them, and pumps the events so the presses are
    // in effect on return. The keys stay down until the next Hold or reset, so repeated Edit calls
    // see one long press.
    void Hold(std::initializer_list<uint32_t> keys) {
        platform::ResetKeyState();
        for (uint32_t k : keys) platform::InjectKeyDown(k);
        platform::PumpEvents();
    }
    static void At(CPlacementCam& cam, const CVector3& p) { cam.view->translation = p; }
};

TEST_F(PlacementCamsTest, WritersPadToSixCharactersWithTwoDecimalsAndEndLinesWithCrLf) {
    CFlagPlacementCam flag;
    // The last three numbers of a start line are the first row of its matrix, here (-1, 0, 0). The
    // other two rows are not written.
    flag.start = CXForm(TMatrix(CVector3(-1, 0, 0), CVector3(0, -1, 0), CVector3(0, 0, 1)), CVector3(12.3456f, 0.5f, 100));
    flag.flags = {CVector3(1, 2, 3), CVector3(-4.5f, 0.004f, 1234.567f)};
    ASSERT_TRUE(flag.WriteFlagLocations());
    EXPECT_EQ(Get(kFlagLocationsFile),
              "[FlagLocations]\r\nnum_flags=2\r\nstart= 12.35,  0.50,100.00, -1.00,  0.00,  0.00\r\n"
              "flag0=  1.00,  2.00,  3.00\r\nflag1= -4.50,  0.00,1234.57\r\n");

    // Start and finish box are left at their defaults: the origin facing along x, and a box from
    // (0,0,0) to (10,10,10). The file gives finishB as corner0 and finishA as corner1, which the
    // reader can accept because it sorts the corners itself.
    CCoinPlacementCam coin;
    coin.coins = {CVector3(1, 1, 1)};
    coin.stopwatches = {CVector3(2, 2, 2), CVector3(3, 3, 3)};
    coin.multiCoins = {CVector3(4, 4, 4)};
    ASSERT_TRUE(coin.WriteCoinLocations());
    EXPECT_EQ(Get(kCoinLocationsFile),
              "[CoinLocations]\r\nnum_coins=1\r\nnum_watches=2\r\nnum_multicoins=1\r\n"
              "start=  0.00,  0.00,  0.00,  1.00,  0.00,  0.00\r\ncorner0= 10.00, 10.00, 10.00\r\n"
              "corner1=  0.00,  0.00,  0.00\r\ncoin0=  1.00,  1.00,  1.00\r\nwatch0=  2.00,  2.00,  2.00\r\n"
              "watch1=  3.00,  3.00,  3.00\r\nmulticoin0=  4.00,  4.00,  4.00\r\n");

    CGemPlacementCam gem;
    gem.gems = {CVector3(5, 6, 7)};
    gem.extendCoins = {CVector3(8, 9, 10)};
    ASSERT_TRUE(gem.SaveGemLocations());
    EXPECT_EQ(Get(kGemLocationsFile),
              "[GemLocations]\r\nnum_gems=1\r\nnum_extend_coins=1\r\nstart=  0.00,  0.00,  0.00,  1.00,  0.00,  0.00\r\n"
              "gem0=  5.00,  6.00,  7.00\r\nextend_coin0=  8.00,  9.00, 10.00\r\n");

    // This file carries no count, and each skater line has six numbers because a skater has a
    // direction as well as a position.
    CExhibitionPlacementCam exhibition;
    exhibition.skaters = {CXForm(CVector3(1, 2, 3))};
    ASSERT_TRUE(exhibition.WriteExhibitionStartLocations());
    EXPECT_EQ(Get(kExhibitionLocationsFile),
              "[SkaterPositions]\r\nstart=  0.00,  0.00,  0.00,  1.00,  0.00,  0.00\r\n"
              "skater0=  1.00,  2.00,  3.00,  1.00,  0.00,  0.00\r\n");
}

// Covers how the readers treat incomplete or odd input: a short vector, a missing entry, a
// negative count and names in another letter case.
TEST_F(PlacementCamsTest, ReadersTakeDefaultsOrderTheFinishBoxAndRebuildPlacements) {
    // The corners in either order give one box; a count beyond the entries reads defaults.
    for (const char* corners : {"corner0=1,8,3\ncorner1=4,2,9\n", "corner0=4,2,9\ncorner1=1,8,3\n"}) {
        // The box is sorted per component, so (1,8,3) and (4,2,9) give (1,2,3) and (4,8,9),
        // neither of which is a corner as written. In "coin0= 5, 6" the missing third number reads
        // as 0, while the absent coin1 becomes (-1,-1,-1) as a whole. A count of -3 gives an empty
        // list.
        Put(kCoinLocationsFile, std::string("[coinlocations]\nNUM_COINS=2\nnum_watches=-3\ncoin0= 5, 6\n") + corners +
                                      "start=1,2,3,0,2,0\n");
        CCoinPlacementCam coin;
        coin.ReadCoinLocations();
        EXPECT_EQ(coin.finishA, CVector3(1, 2, 3));
        EXPECT_EQ(coin.finishB, CVector3(4, 8, 9));
        ASSERT_EQ(coin.coins.size(), 2u);
        EXPECT_EQ(coin.coins[0], CVector3(5, 6, 0));
        EXPECT_EQ(coin.coins[1], CVector3(-1, -1, -1));
        EXPECT_TRUE(coin.stopwatches.empty());
        EXPECT_EQ(coin.start.translation, CVector3(1, 2, 3));
        EXPECT_NEAR(coin.start.row[0].y, 1.0f, 1e-5f);  // the direction, normalised
    }
    // The exhibition file: three written skaters, then six defaults, appended.
    Put(kExhibitionLocationsFile, "[SkaterPositions]\nskater0=1,1,1,1,0,0\nskater1=2,2,2,1,0,0\nskater2=3,3,3,1,0,0\n");
    CExhibitionPlacementCam exhibition;
    // One skater is present before the read, and the reader keeps it at index 0. The file's three
    // therefore land at 1 to 3 and the six defaults at 4 to 9, ten in all.
    exhibition.skaters.emplace_back();
    exhibition.ReadExhibitionStartLocations();
    ASSERT_EQ(exhibition.skaters.size(), 10u);
    EXPECT_EQ(exhibition.skaters[3].translation, CVector3(3, 3, 3));
    for (size_t i = 4; i < 10; ++i) EXPECT_EQ(exhibition.skaters[i].translation, CVector3(-1, -1, -1));
    // Writing and reading again gives the markers back at two decimals.
    CGemPlacementCam written;
    written.gems = {CVector3(1.234f, 5, 6)};
    written.start = CXForm(CVector3(7, 8, 9));
    ASSERT_TRUE(written.SaveGemLocations());
    platform::ClearProfileCache();
    // A second camera does the reading, so the values can only come from the file. 1.234 was saved
    // as 1.23, so that is what comes back.
    CGemPlacementCam read;
    read.LoadGemLocations();
    ASSERT_EQ(read.gems.size(), 1u);
    EXPECT_FLOAT_EQ(read.gems[0].x, 1.23f);
    EXPECT_EQ(read.start.translation, CVector3(7, 8, 9));
}

// The entrance has to exist before the camera is built. Its square at (20, 30, 4) gives a start of
// (20.5, 30.5, 6), an offset of half a unit sideways and two units up.
TEST_F(PlacementCamsTest, AnAuthoredFlagStartKeepsItsDirectionAndOnlyAMissingOneUsesAnEntrance) {
    OneEntrance();
    Put(kFlagLocationsFile, "[FlagLocations]\nnum_flags=1\nflag0=1,2,3\nstart=10,10,1,-1,0,0\n");
    CFlagPlacementCam flag;
    EXPECT_EQ(flag.start.translation, CVector3(20.5f, 30.5f, 6.0f));  // the constructor's entrance
    EXPECT_TRUE(flag.ReadFlagLocations());
    EXPECT_EQ(flag.start.translation, CVector3(10, 10, 1));
    EXPECT_NEAR(flag.start.row[0].x, -1.0f, 1e-5f);
    ASSERT_EQ(flag.flags.size(), 1u);

    // The same camera is read again, still holding the start (10, 10, 1) and one flag. Without a
    // start entry it returns to the entrance instead of keeping the old start, and the flag list
    // is replaced, not added to.
    Put(kFlagLocationsFile, "[FlagLocations]\nnum_flags=0\n");
    EXPECT_TRUE(flag.ReadFlagLocations());
    EXPECT_EQ(flag.start.translation, CVector3(20.5f, 30.5f, 6.0f));
    EXPECT_TRUE(flag.flags.empty());
}

// Two ways of having no entrance: no grid at all when the camera is built, then a grid without
// entrance squares when the file is read. Both leave the start at the origin, and the read still
// returns true. The capture opens before the constructor so that it covers both steps.
TEST_F(PlacementCamsTest, WithoutAnEntranceAFlagStartFailsClearly) {
    park->grid = nullptr;
    platform::DebugCapture capture;
    CFlagPlacementCam flag;
    EXPECT_EQ(flag.start.translation, CVector3());
    park->grid = new CGrid(2, 2, CVector3(), 1.0f, 1.0f);  // a grid, but no entrance square
    EXPECT_TRUE(flag.ReadFlagLocations());
    EXPECT_EQ(flag.start.translation, CVector3());
    EXPECT_NE(capture.Text().find("no entrance"), std::string::npos) << capture.Text();
}

TEST_F(PlacementCamsTest, AHeldChordTogglesOncePerCooldownAndOnlyTheFirstNearMarker) {
    CCoinPlacementCam coin;
    At(coin, CVector3(50, 50, 5));
    Hold({platform::VK_CONTROL, 'G', 'B'});
    // The camera stays put, so each toggle finds the coin the last one left. Exactly three toggles
    // in 120 ticks of 0.1 s means a cool-down of roughly four to six seconds: shorter would allow
    // a fourth, longer only two.
    for (int i = 0; i < 120; ++i) coin.Edit(0.1f);  // twelve seconds held: three toggles
    ASSERT_EQ(coin.coins.size(), 1u);                // added, then removed, then added again
    EXPECT_EQ(coin.coins[0], CVector3(50, 50, 5));
    // Two coins within reach: the first of them goes.
    coin.coins = {CVector3(0, 0, 0), CVector3(10, 0, 0.5f), CVector3(10, 0.5f, 0)};
    // The chord is still held from above, so clearing the cool-down is enough for the next Edit to
    // act. Both near coins are 0.5 from the camera, so list order decides, and the coin at the
    // origin, 10 away, is out of reach.
    ResetPlacementCooldowns();
    At(coin, CVector3(10, 0, 0));
    coin.Edit(0.1f);
    ASSERT_EQ(coin.coins.size(), 2u);
    EXPECT_EQ(coin.coins[1], CVector3(10, 0.5f, 0));
    // The cool-down is the class's: another coin camera waits too, a gem camera does not.
    CCoinPlacementCam other;
    At(other, CVector3(90, 90, 9));
    other.Edit(0.1f);
    EXPECT_TRUE(other.coins.empty());
    CGemPlacementCam gem;
    At(gem, CVector3(90, 90, 9));
    gem.Edit(0.1f);
    EXPECT_EQ(gem.extendCoins.size(), 1u);
}

// The coin camera's start follows the view on every tick. The flag camera keeps the first tick's
// (0, 1, 1), as its cool-down holds off the next two.
TEST_F(PlacementCamsTest, TheStartChordActsEveryTickExceptOnTheFlagCamera) {
    CCoinPlacementCam coin;
    CFlagPlacementCam flag;
    Hold({platform::VK_CONTROL, 'R', 'T'});
    for (int tick = 0; tick < 3; ++tick) {
        const CVector3 p(float(tick), 1, 1);
        At(coin, p);
        At(flag, p);
        coin.Edit(0.1f);
        flag.Edit(0.1f);
        EXPECT_EQ(coin.start.translation, p);
        EXPECT_EQ(flag.start.translation, CVector3(0, 1, 1));
    }
    // Shows that setting the start did not begin a cool-down for the coin camera.
    EXPECT_LE(CCoinPlacementCam::cooldown, 0.0f);
}

TEST_F(PlacementCamsTest, FinishCornersMoveTheNearerOrTheFartherCorner) {
    CCoinPlacementCam coin;  // corners (0,0,0) and (10,10,10)
    At(coin, CVector3(2, 2, 2));
    Hold({platform::VK_CONTROL, 'U', 'I'});
    coin.Edit(0.1f);
    EXPECT_EQ(coin.finishA, CVector3(2, 2, 2));
    // Keeps a cool-down from the first move from blocking the second. From (3,3,3), finishA is now
    // about 1.7 away and finishB about 12.1, so the O chord moves finishB.
    ResetPlacementCooldowns();
    At(coin, CVector3(3, 3, 3));
    Hold({platform::VK_CONTROL, 'U', 'O'});
    coin.Edit(0.1f);
    EXPECT_EQ(coin.finishB, CVector3(3, 3, 3));
    EXPECT_EQ(coin.finishA, CVector3(2, 2, 2));
}

TEST_F(PlacementCamsTest, TheSaveChordWritesClosesTheCameraAndAFailedWriteKeepsItOpen) {
    // These give the park something to fall back on: once the gem camera closes, the last of the
    // three becomes the active one.
    for (int i = 0; i < 3; ++i) park->AddCamera(new CObserverCam);
    auto* gem = new CGemPlacementCam;
    gem->gems = {CVector3(1, 1, 1)};
    CGemPlacementCam::cooldown = 3.0f;  // saving works during a cool-down
    park->SetActiveCamera(park->AddCamera(gem));
    // A folder where the file should be: it cannot be written.
    folder.MakeFolder(std::string("data/terrain/California/") + kGemLocationsFile);
    Hold({platform::VK_CONTROL, platform::VK_SHIFT, 'T'});
    {
        platform::DebugCapture capture;
        EXPECT_FALSE(gem->HandleSaveChord());
        // The chord is still down from the call above, so this one counts as the same press and
        // must not try or report again.
        EXPECT_FALSE(gem->HandleSaveChord());  // reported once per press
        EXPECT_EQ(park->GetActiveCamera(), gem);
        EXPECT_EQ(gem->gems.size(), 1u);
        size_t reports = 0;
        for (size_t at = capture.Text().find("could not be written"); at != std::string::npos;
             at = capture.Text().find("could not be written", at + 1))
            ++reports;
        EXPECT_EQ(reports, 1u);
    }
    std::filesystem::remove(folder / (std::string("data/terrain/California/") + kGemLocationsFile));
    platform::ResetKeyState();
    // The camera has to be called once with the keys up to notice the release. Only then does the
    // next Hold count as a new press.
    EXPECT_FALSE(gem->HandleSaveChord());
    Hold({platform::VK_CONTROL, platform::VK_SHIFT, 'T'});
    // A successful save removes the camera from the park, so gem must not be used from here on.
    // The checks below go through the park and the file.
    EXPECT_TRUE(gem->HandleSaveChord());  // the camera is gone now
    EXPECT_EQ(park->cameras.size(), 3u);
    EXPECT_EQ(park->GetActiveCamera(), park->cameras[2]);
    EXPECT_NE(Get(kGemLocationsFile).find("gem0=  1.00,  1.00,  1.00\r\n"), std::string::npos);
}

}  // namespace
