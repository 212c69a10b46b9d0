// Putting pieces down on the Parking Lot as the player does: where the open floor takes a half
// pipe, why the build view refuses a spot, and a placed piece moved to another spot.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/GameLogic.h"
#include "game/screens/BuildDialogs.h"
#include "game/skaters/Skater.h"
#include "platform/DebugOutput.h"
#include "tests/support/GameLogicProbe.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kParkingLot = 0;

class ParkingLotPlacing : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder = fs::path(GetTerrainFolder(kParkingLot)).filename().string();
        if (!fs::exists(fs::path(testsupport::GeneratedDataFolder()) / "terrain" / folder / "terrain.mesh"))
            GTEST_SKIP() << "the data is not built";
        level = std::make_unique<testsupport::CopiedGeneratedLevel>(kParkingLot);
        game = level->game.get();
        park = level->park;
        ASSERT_NE(park, nullptr);
        ASSERT_NE(park->gameLogic, nullptr);
        grid = GetParkGrid();
        ASSERT_NE(grid, nullptr);
        park->gameState.moneyWhole = 1000000;
    }
    CGameLogic& Logic() { return *park->gameLogic; }
    // The first item of the first build category, the smaller half pipe.
    int32_t BuyHalfPipe() {
        CObjectDefinition* d = GetObjectDefinition(0, 0, 0, CatalogueBank::Building);
        if (!d || BuyIntoHand(d, false) != BuyResult::Bought) return -1;
        return Logic().heldObjectId;
    }
    // The held piece over the square, as the cursor puts it there.
    void Hover(int32_t column, int32_t row) {
        GameLogicProbe::hoveredSquare(Logic()) = grid->GetSquare(column, row);
        Logic().MoveHeldSectionToCursor();
    }
    void Settle() {
        for (int i = 0; i < 300 && grid->IsComputingGroups(); ++i) game->Run(1);
    }
    CSkatableSection* Section(int32_t id) {
        return dynamic_cast<CSkatableSection*>(park->GetObjectById(uint32_t(id)));
    }

    std::unique_ptr<testsupport::CopiedGeneratedLevel> level;
    testsupport::HeadlessGame* game = nullptr;
    CSkatePark* park = nullptr;
    CGrid* grid = nullptr;
};

// The open floor between the entrance and the pillars takes the first piece of the build menu at
// many spots, and visitors reach it wherever it goes down: a piece boxed in by the level's own
// pad and pillar made the park's rating fall once it was moved there.
TEST_F(ParkingLotPlacing, TheFrontHalfTakesAHalfPipeWhereVisitorsReachIt) {
    int accepted = 0;
    std::string unreached;
    for (int32_t row = 0; row < grid->height / 2; ++row)
        for (int32_t column = 0; column < grid->width; ++column) {
            const int32_t id = BuyHalfPipe();
            ASSERT_NE(id, -1);
            Hover(column, row);
            if (Logic().CanPlaceHeldObject()) {
                ++accepted;
                Logic().PlaceSection(id);
                Settle();
                if (park->gameState.connectivity <= 0.0f)
                    unreached += std::to_string(column) + "," + std::to_string(row) + " ";
                Logic().PickUpSection(id);
                Settle();
            }
            Logic().SellObject(id);
            game->Run(1);
        }
    EXPECT_GT(accepted, 80);
    EXPECT_EQ(unreached, "");
}

// The build view's hover box says why the held piece is red, and says nothing over a green spot.
TEST_F(ParkingLotPlacing, TheHoverBoxGivesTheReasonOfARefusedSpotOnly) {
    ASSERT_NE(BuyHalfPipe(), -1);
    game->Run(90);  // the hint after the purchase is over
    int refused = 0, accepted = 0;
    for (int y = 80; y <= 400; y += 20)
        for (int x = 40; x <= 600; x += 40) {
            game->MoveMouse(x, y);
            game->Run(10);  // the hovered square follows the pointer within a quarter of a second
            const std::string shown = park->GetTooltipText();
            if (park->mouseClaimed) continue;
            const char* why = Logic().WhyHeldObjectCannotGoDown();
            if (why) {
                ++refused;
                EXPECT_EQ(shown, why) << x << ", " << y;
            } else {
                ++accepted;
                EXPECT_EQ(shown, "") << x << ", " << y;
            }
        }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

// A half pipe ridden by a visitor is taken up and put down again ten squares along: the visitors
// find their way on, and the park's layout ratings come back once it is down.
TEST_F(ParkingLotPlacing, APieceMovedAcrossTheFrontHalfKeepsItsVisitorsAndRating) {
    const int32_t id = BuyHalfPipe();
    ASSERT_NE(id, -1);
    Hover(16, 12);
    ASSERT_TRUE(Logic().CanPlaceHeldObject());
    Logic().PlaceSection(id);
    Settle();
    const float connectivity = park->gameState.connectivity, capacity = park->gameState.capacity;
    ASSERT_GT(connectivity, 0.0f);
    CSkatableSection* piece = Section(id);
    ASSERT_NE(piece, nullptr);
    auto ridden = [&] {
        const CBoundingBox& b = piece->box;
        for (CSkater* s : GetSkaterList()) {
            const CVector3& p = s->transform.translation;
            if (p.x > b.minimum.x && p.x < b.maximum.x && p.y > b.minimum.y && p.y < b.maximum.y &&
                p.z > b.minimum.z + 0.3f)
                return true;
        }
        return false;
    };
    int ticks = 0;
    for (; ticks < 20000 && !ridden(); ++ticks) {
        game->Run(1);
        if (ticks % 300 == 0) game->ForgetRecords();
    }
    ASSERT_TRUE(ridden()) << "nobody rode the piece";

    platform::DebugCapture capture;
    Logic().PickUpSection(id);
    game->Run(30);
    EXPECT_EQ(park->gameState.capacity, 0.0f);  // a piece in the hand does not count
    Hover(28, 12);
    ASSERT_TRUE(Logic().CanPlaceHeldObject());
    Logic().PlaceSection(id);
    Settle();
    EXPECT_FLOAT_EQ(park->gameState.connectivity, connectivity);
    EXPECT_FLOAT_EQ(park->gameState.capacity, capacity);
    for (int i = 0; i < 900; ++i) {
        game->Run(1);
        if (i % 300 == 0) game->ForgetRecords();
    }
    EXPECT_EQ(capture.Text().find("Skater Cannot Find start node!"), std::string::npos);
}

}  // namespace
