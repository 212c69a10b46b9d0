// The challenges' location files: the exact bytes the writers produce, what the readers make of
// written, partial and missing files, and the start of a flag run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/play/ChallengeLocations.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "tests/game/park/SectionTestPark.h"
#include "tests/support/TempFolder.h"

namespace {

// Each test works in its own temporary folder, made current so that a bare name such as
// flaglocations.ini resolves inside it. The profile cache outlives a single test, so it is cleared
// before and after; otherwise a reader could be given text from an earlier test's file.
class ChallengeLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.MakeCurrent();
        platform::ClearProfileCache();
    }
    void TearDown() override { platform::ClearProfileCache(); }
    // Replaces a file and drops the cached text, which matters when a test puts the same name
    // several times, as the flag start cases do.
    void Put(const std::string& name, const std::string& text) {
        folder.Put(name, text);
        platform::ClearProfileCache();
    }
    // TurnToward takes a point to look at, not a direction, so the direction is added to the
    // position. The facing ends up in row[0], which the files store after the position.
    static CXForm Facing(const CVector3& at, const CVector3& direction) {
        CXForm x(at);
        x.TurnToward(at + direction, true);
        return x;
    }
    // The tolerance is far below the 0.01 step of the files, so a value rounded to the wrong
    // hundredth still fails.
    static void ExpectNear(const CVector3& a, const CVector3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }

    testsupport::TempFolder folder;
};

TEST_F(ChallengeLocationsTest, WritersProduceTheExactLines) {
    CFlagLocations flags;
    flags.start = CXForm(CVector3(12.3456f, 0.5f, -3.0f));
    // These values probe the number format, six wide with two decimals: 100.125 is exact in binary
    // and its tie goes to the even 100.12, -0.004 keeps its sign as -0.00, and 1234.5 needs seven
    // characters and widens its field instead of being cut.
    flags.flags = {{1.0f, 2.0f, 3.0f}, {100.125f, -0.004f, 1234.5f}};
    CCoinLocations coins;
    coins.start = CXForm(CVector3(1, 2, 3));
    // The finish corners are written in reverse: finishB becomes corner0 and finishA becomes
    // corner1.
    coins.finishA = {1, 2, 3};
    coins.finishB = {4, 5, 6};
    coins.coins = {{7, 8, 9}, {10, 11, 12}};
    coins.multiCoins = {{0.5f, 0.5f, 0.5f}};
    CGemLocations gems;
    gems.gems = {{1, 1, 1}};
    gems.extendCoins = {{2, 2, 2}, {3, 3, 3}};
    CExhibitionLocations exhibition;
    exhibition.skaters = {Facing({5, 5, 5}, {0, 1, 0})};
    struct Case {
        std::string written, expected;
    };
    for (const Case& c : {
             Case{flags.FormatFlagLocations(),
                  "[FlagLocations]\r\nnum_flags=2\r\nstart= 12.35,  0.50, -3.00,  1.00,  0.00,  0.00\r\n"
                  "flag0=  1.00,  2.00,  3.00\r\nflag1=100.12, -0.00,1234.50\r\n"},
             Case{coins.FormatCoinLocations(),
                  "[CoinLocations]\r\nnum_coins=2\r\nnum_watches=0\r\nnum_multicoins=1\r\n"
                  "start=  1.00,  2.00,  3.00,  1.00,  0.00,  0.00\r\n"
                  "corner0=  4.00,  5.00,  6.00\r\ncorner1=  1.00,  2.00,  3.00\r\n"
                  "coin0=  7.00,  8.00,  9.00\r\ncoin1= 10.00, 11.00, 12.00\r\nmulticoin0=  0.50,  0.50,  0.50\r\n"},
             Case{gems.FormatGemLocations(),
                  "[GemLocations]\r\nnum_gems=1\r\nnum_extend_coins=2\r\n"
                  "start=  0.00,  0.00,  0.00,  1.00,  0.00,  0.00\r\ngem0=  1.00,  1.00,  1.00\r\n"
                  "extend_coin0=  2.00,  2.00,  2.00\r\nextend_coin1=  3.00,  3.00,  3.00\r\n"},
             Case{exhibition.FormatExhibitionStartLocations(),
                  "[SkaterPositions]\r\nstart=  0.00,  0.00,  0.00,  1.00,  0.00,  0.00\r\n"
                  "skater0=  5.00,  5.00,  5.00,  0.00,  1.00,  0.00\r\n"},
         })
        EXPECT_EQ(c.written, c.expected);
    ASSERT_TRUE(flags.WriteFlagLocations("flaglocations.ini"));
    EXPECT_EQ(folder.Get("flaglocations.ini"), flags.FormatFlagLocations());
}

TEST_F(ChallengeLocationsTest, WrittenFilesReadBackRoundedToTwoDecimals) {
    CCoinLocations coins;
    coins.start = Facing({3.333f, 4, 5}, {0, -1, 0});
    coins.coins = {{1.005f, 2, 3}};
    coins.stopwatches = {{4, 5, 6}, {7, 8, 9}};
    coins.multiCoins = {{10, 11, 12}};
    // finishA is the smaller corner on each axis, so the reader's sorting of the corners leaves
    // the two as they were.
    coins.finishA = {1, 1, 1};
    coins.finishB = {2, 3, 4};
    ASSERT_TRUE(coins.WriteCoinLocations("coinlocations.ini"));
    CCoinLocations read;
    read.ReadCoinLocations("coinlocations.ini");
    EXPECT_TRUE(read.fileFound);
    ASSERT_EQ(read.coins.size(), 1u);
    ASSERT_EQ(read.stopwatches.size(), 2u);
    ASSERT_EQ(read.multiCoins.size(), 1u);
    ExpectNear(read.stopwatches[1], {7, 8, 9});
    ExpectNear(read.start.translation, {3.33f, 4, 5});
    ExpectNear(read.start.row[0], {0, -1, 0});
    ExpectNear(read.finishA, {1, 1, 1});
    ExpectNear(read.finishB, {2, 3, 4});

    CGemLocations gems;
    gems.gems = {{1, 2, 3}, {4, 5, 6}};
    gems.extendCoins = {{7, 8, 9}};
    ASSERT_TRUE(gems.SaveGemLocations("gemlocations.ini"));
    CGemLocations gemsRead;
    gemsRead.LoadGemLocations("gemlocations.ini");
    ASSERT_EQ(gemsRead.gems.size(), 2u);
    ASSERT_EQ(gemsRead.extendCoins.size(), 1u);
    ExpectNear(gemsRead.gems[1], {4, 5, 6});
}

TEST_F(ChallengeLocationsTest, ReadersTakeKeysInAnyOrderAndCaseAndFillWhatIsMissing) {
    // corner1 below corner0, a count beyond the entries, a short value, and a negative count.
    Put("coinlocations.ini",
        "[coinlocations]\r\nCOIN1=5,6\r\nNum_Coins=3\r\ncoin0= 1.5, 2.5 , 3.5\r\nnum_watches=-2\r\nwatch0=9,9,9\r\n"
        "corner0=10,20,30\r\ncorner1=0,25,5\r\n");
    CCoinLocations coins;
    coins.ReadCoinLocations("coinlocations.ini");
    // The count decides the size, not the entries: coin2 has no line and is filled with -1 on each
    // axis, while a line that is merely short, such as 5,6, gets 0 for the missing z.
    ASSERT_EQ(coins.coins.size(), 3u);
    ExpectNear(coins.coins[0], {1.5f, 2.5f, 3.5f});
    ExpectNear(coins.coins[1], {5, 6, 0});
    ExpectNear(coins.coins[2], {-1, -1, -1});
    // A negative count reads as none, even though watch0 is there.
    EXPECT_TRUE(coins.stopwatches.empty());
    // The corners are sorted axis by axis. From (10,20,30) and (0,25,5) the smaller values give
    // finishA (0,20,5) and the larger give finishB (10,25,30), so neither result is a corner from
    // the file.
    ExpectNear(coins.finishA, {0, 20, 5});
    ExpectNear(coins.finishB, {10, 25, 30});
    ExpectNear(coins.start.translation, {-1, -1, -1});

    CGemLocations missing;
    // The gem is set beforehand to show that a missing file empties the list instead of leaving
    // old markers in it.
    missing.gems = {{1, 1, 1}};
    missing.LoadGemLocations("gemlocations.ini");
    EXPECT_FALSE(missing.fileFound);
    EXPECT_TRUE(missing.gems.empty());
}

TEST_F(ChallengeLocationsTest, ExhibitionFileAlwaysAppendsNinePlacements) {
    CExhibitionLocations written;
    written.skaters = {Facing({1, 1, 1}, {1, 0, 0}), Facing({2, 2, 2}, {0, 1, 0}), Facing({3, 3, 3}, {-1, 0, 0})};
    ASSERT_TRUE(written.WriteExhibitionStartLocations("exhibitionstartlocation.ini"));
    CExhibitionLocations read;
    read.skaters = {CXForm()};  // kept: the reader appends
    read.ReadExhibitionStartLocations("exhibitionstartlocation.ini");
    // One entry kept plus nine read makes ten. The third written skater is therefore at index 3,
    // and indices 4 to 9 stand for the six missing lines, filled with -1.
    ASSERT_EQ(read.skaters.size(), 10u);
    ExpectNear(read.skaters[3].translation, {3, 3, 3});
    ExpectNear(read.skaters[3].row[0], {-1, 0, 0});
    for (size_t i = 4; i < 10; ++i) ExpectNear(read.skaters[i].translation, {-1, -1, -1});
}

TEST_F(ChallengeLocationsTest, AnAuthoredFlagStartIsKeptWhicheverWayItFaces) {
    sectiontest::TestPark park;
    // Without a start line the reader falls back on the first entrance, moved by (0.5, 0.5, 2) and
    // facing diagonally between x and y.
    const CVector3 entrance = park.Grid().entrances.front()->position + CVector3(0.5f, 0.5f, 2.0f);
    struct Case {
        const char* file;
        CVector3 position, direction;
    };
    // The second case spells out -1 for all six numbers. It must still count as an authored start
    // and not give way to the entrance; its direction comes back with unit length.
    for (const Case& c : {Case{"[FlagLocations]\r\nnum_flags=0\r\nstart=4,5,6,-1,0,0\r\n", {4, 5, 6}, {-1, 0, 0}},
                          Case{"[FlagLocations]\r\nnum_flags=0\r\nstart=-1,-1,-1,-1,-1,-1\r\n", {-1, -1, -1},
                               CVector3(-1, -1, -1).Normalized()},
                          Case{"[FlagLocations]\r\nnum_flags=1\r\nflag0=1,2,3\r\n", entrance,
                               CVector3(1, 1, 0).Normalized()}}) {
        Put("flaglocations.ini", c.file);
        CFlagLocations flags;
        flags.ReadFlagLocations("flaglocations.ini");
        ExpectNear(flags.start.translation, c.position);
        ExpectNear(flags.start.row[0], c.direction);
    }
}

TEST_F(ChallengeLocationsTest, AFlagStartWithoutAnEntranceStaysAndSaysWhy) {
    sectiontest::TestPark park;
    park.Grid().entrances.clear();
    std::vector<std::string> lines;
    platform::SetDebugOutputSink([&](const char* text) { lines.push_back(text); });
    CFlagLocations flags;
    flags.start = CXForm(CVector3(7, 7, 7));
    flags.ReadFlagLocations("flaglocations.ini");
    // The sink refers to the local lines, so it is removed before the test can end.
    platform::SetDebugOutputSink(nullptr);
    ExpectNear(flags.start.translation, {7, 7, 7});
    EXPECT_FALSE(flags.fileFound);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("no entrance"), std::string::npos);
}

TEST_F(ChallengeLocationsTest, AFileThatCannotBeWrittenIsReportedAndTheMarkersStay) {
    // A plain file named blocked makes it impossible to create blocked/flaglocations.ini beneath
    // it.
    folder.Put("blocked", "a file where the folder should be");
    std::vector<std::string> lines;
    platform::SetDebugOutputSink([&](const char* text) { lines.push_back(text); });
    CFlagLocations flags;
    flags.flags = {{1, 2, 3}};
    const bool written = flags.WriteFlagLocations("blocked/flaglocations.ini");
    platform::SetDebugOutputSink(nullptr);
    EXPECT_FALSE(written);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("Error Creating File"), std::string::npos);
    EXPECT_EQ(folder.Get("blocked"), "a file where the folder should be");
    EXPECT_EQ(flags.flags.size(), 1u);
}

}  // namespace
