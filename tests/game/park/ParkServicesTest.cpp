#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/runtime/WorldServices.h"
#include "engine/ui/Font.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"

namespace {

TEST(ParkServices, LevelTablesAgreeWithOneAnother) {
    // Every career location is a level whose folder exists, and the two career tables invert
    // each other.
    int locations = 0;
    for (int32_t l = 0; CareerMapToTerrainIndex(l) != -1; ++l, ++locations) {
        const int32_t terrain = CareerMapToTerrainIndex(l);
        EXPECT_NE(GetTerrainFolder(terrain), nullptr) << l;
        EXPECT_EQ(TerrainIndexToCareerMap(terrain), l) << l;
    }
    EXPECT_EQ(locations, 7);
    for (int32_t t = -1; t <= kTerrainFolderCount; ++t) {
        const int32_t l = TerrainIndexToCareerMap(t);
        if (l != -1) {
            EXPECT_EQ(CareerMapToTerrainIndex(l), t) << t;
        }
    }
    // Winning a challenge unlocks a level or, for the last, nothing that has a folder.
    for (int32_t c = 0; c < 9; ++c) EXPECT_NE(GetTerrainFolder(GetTerrainUnlockedByChallenge(c)), nullptr) << c;
    EXPECT_EQ(GetTerrainFolder(GetTerrainUnlockedByChallenge(9)), nullptr);
    EXPECT_EQ(GetTerrainUnlockedByChallenge(10), -1);
    EXPECT_EQ(GetTerrainUnlockedByChallenge(-1), -1);
    // Folders are distinct and lie under the terrain folder.
    std::set<std::string> folders;
    for (int32_t t = 0; t < kTerrainFolderCount; ++t) {
        ASSERT_NE(GetTerrainFolder(t), nullptr) << t;
        EXPECT_EQ(std::string(GetTerrainFolder(t)).rfind("data/terrain/", 0), 0u) << t;
        folders.insert(GetTerrainFolder(t));
    }
    EXPECT_EQ(folders.size(), size_t(kTerrainFolderCount));
    EXPECT_STREQ(GetTerrainFolder(5), "data/terrain/china");
    EXPECT_EQ(GetTerrainFolder(-1), nullptr);
    EXPECT_EQ(GetTerrainFolder(kTerrainFolderCount), nullptr);
}

TEST(ParkServices, BalanceRecordClampsAddsButNotSets) {
    double value = 100.0;
    EXPECT_DOUBLE_EQ(AdjustBalanceRecord(&value, -250.0, false), 0.0);
    EXPECT_DOUBLE_EQ(AdjustBalanceRecord(&value, -5.0, true), -5.0);
    EXPECT_DOUBLE_EQ(value, -5.0);
    EXPECT_DOUBLE_EQ(AdjustBalanceRecord(&value, 7.5, false), 2.5);
    EXPECT_DOUBLE_EQ(AdjustBalanceRecord(nullptr, 1.0, false), 0.0);
}

TEST(ParkServices, ParkRecordsStartFromTheirResetValues) {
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
    EXPECT_FLOAT_EQ(state.skateCameraDistance, 1.0f);
}

TEST(ParkServices, TheParkAndItsLogicFollowTheGameWorld) {
    EXPECT_EQ(GetSkatePark(), nullptr);
    EXPECT_EQ(GetGameLogic(), nullptr);
    {
        // A plain engine world is not a park.
        CGameWorld world(nullptr, nullptr);
        SetCurrentWorld(&world);
        EXPECT_EQ(GetSkatePark(), nullptr);
        EXPECT_EQ(GetGameLogic(), nullptr);
        SetCurrentWorld(nullptr);
    }
    {
        CSkatePark park(nullptr, nullptr);
        SetCurrentWorld(&park);
        EXPECT_EQ(GetSkatePark(), &park);
        EXPECT_EQ(GetGameLogic(), nullptr);
        CGameLogic logic;
        park.gameLogic = &logic;
        EXPECT_EQ(GetGameLogic(), &logic);
        park.ForgetGameLogic();
        EXPECT_EQ(GetGameLogic(), nullptr);
        SetCurrentWorld(nullptr);
    }
    EXPECT_EQ(GetSkatePark(), nullptr);
}

TEST(SkatePark, TooltipStaysOnScreenAndOffTheLabelItExplains) {
    // The pointer on a top tool bar, in the middle, on a bottom panel, in the corners; a text of
    // 120 x 15 on 640 x 480 and on 1024 x 768.
    struct Case {
        int mx, my, viewWidth, viewHeight;
    } cases[] = {{26, 20, 640, 480},  {320, 240, 640, 480}, {380, 470, 640, 480},  {2, 2, 640, 480},
                 {636, 478, 640, 480}, {1020, 20, 1024, 768}, {512, 760, 1024, 768}};
    const int w = 120, h = 15;
    for (const Case& c : cases) {
        const TooltipSpot at = TooltipPlace(c.mx, c.my, w, h, c.viewWidth, c.viewHeight);
        EXPECT_GE(at.x, 0) << c.mx << "," << c.my;
        EXPECT_GE(at.y, 0) << c.mx << "," << c.my;
        EXPECT_LE(at.x + w, c.viewWidth) << c.mx << "," << c.my;
        EXPECT_LE(at.y + h, c.viewHeight) << c.mx << "," << c.my;
        // The text pointed at lies on the tip's line, half a line either side of it.
        const bool clear = at.y >= c.my + 8 || at.y + h <= c.my - 2;
        EXPECT_TRUE(clear) << c.mx << "," << c.my << " -> " << at.x << "," << at.y;
        if (c.mx > w && c.mx + w < c.viewWidth) {
            EXPECT_EQ(at.x, c.mx - w / 2);  // centred where it can be
        }
    }

    // A text that explains a button of a strip stands beside the strip, level with the pointer,
    // on screen: it covers none of the strip's buttons, nor what lies under the strip (the build
    // dialog under the item strip, its title just below the item).
    struct StripCase {
        int mx, my, viewWidth, viewHeight;
        DibRect strip, under;
    } strips[] = {
        // the build categories down the left edge, their item strip open beside the hovered one
        {25, 70, 640, 480, {2, 40, 137, 248}, {2, 40, 137, 248}},
        // the stats menu, four buttons one above the other, at the pointer and at the right edge
        {200, 90, 640, 480, {180, 40, 300, 164}, {180, 40, 300, 164}},
        {600, 90, 640, 480, {520, 40, 640, 164}, {520, 40, 640, 164}},
        {1000, 700, 1024, 768, {904, 640, 1024, 764}, {904, 640, 1024, 764}},
        // the item strip with the build dialog under it
        {64, 67, 640, 480, {44, 48, 137, 89}, {44, 82, 285, 270}},
    };
    auto overlaps = [&](const TooltipSpot& at, const DibRect& r) {
        return at.x < r.right && at.x + w > r.left && at.y < r.bottom && at.y + h > r.top;
    };
    for (const StripCase& c : strips) {
        const TooltipSpot at = TooltipPlace(c.mx, c.my, w, h, c.viewWidth, c.viewHeight, &c.strip);
        EXPECT_GE(at.x, 0) << c.mx << "," << c.my;
        EXPECT_LE(at.x + w, c.viewWidth) << c.mx << "," << c.my;
        EXPECT_FALSE(overlaps(at, c.strip)) << c.mx << "," << c.my << " -> " << at.x << "," << at.y;
        EXPECT_FALSE(overlaps(at, c.under)) << c.mx << "," << c.my << " -> " << at.x << "," << at.y;
        EXPECT_TRUE(at.y <= c.my && c.my < at.y + h) << c.mx << "," << c.my << " -> " << at.x << "," << at.y;
    }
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

}  // namespace

// The placement hint has two lines: its box is as tall as both and as wide as the wider.
TEST(SkatePark, TooltipBoxCoversEveryLine) {
    CSkatePark park(nullptr, nullptr);
    CFont* font = park.GetFont(6);
    if (!font || font->GetLineHeight() <= 0) GTEST_SKIP() << "no hover font";
    const TooltipSpot one = MeasureTooltip(font, "Right click to rotate");
    const TooltipSpot two = MeasureTooltip(font, "Right click to rotate\n Hold Ctrl to clone");
    EXPECT_EQ(two.y, 2 * one.y);
    EXPECT_EQ(two.x, one.x);
    EXPECT_EQ(MeasureTooltip(font, "").y, 0);
}
