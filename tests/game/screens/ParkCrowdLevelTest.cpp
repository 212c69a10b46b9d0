// A first park bought and put down in the Parking Lot the way the player does it, run headless for
// three game days: it draws a crowd and roughly pays its way at the default admission, and a larger
// park draws more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/GameLogic.h"
#include "game/screens/BuildDialogs.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kParkingLot = 0;
// Ten opening hours at 400 times real time, in ticks of 33 ms.
constexpr int kTicksPerDay = 2727;

struct Piece {
    int32_t category, index, variant;
    bool facility;
};

// The piece the player picks in the build menu: bank, category, item and size.
CObjectDefinition* Definition(const Piece& p) {
    return GetObjectDefinition(p.category, p.index, p.variant,
                               p.facility ? CatalogueBank::Facility : CatalogueBank::Building);
}

struct Outcome {
    int placed = 0;
    size_t mostAtOnce = 0;
    int dayMostReached = -1;
    double moneyAfterBuilding = 0.0, moneyAtEnd = 0.0;
    float capacity = 0.0f, variety = 0.0f, connectivity = 0.0f;
};

class ParkCrowd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder = fs::path(GetTerrainFolder(kParkingLot)).filename().string();
        if (!fs::exists(fs::path(testsupport::GeneratedDataFolder()) / "terrain" / folder / "terrain.mesh"))
            GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {folder.c_str()});
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        park = testsupport::StartGeneratedLevel(*game, kParkingLot);
        ASSERT_NE(park, nullptr);
        ASSERT_NE(park->gameLogic, nullptr);
        grid = GetParkGrid();
        ASSERT_NE(grid, nullptr);
    }

    // Buys the piece and puts it down on the first free square of a walk out from the entrance,
    // leaving two squares round it for the ways on and off.
    bool BuyAndPlace(const Piece& p) {
        CGameLogic& logic = *park->gameLogic;
        CObjectDefinition* d = Definition(p);
        if (!d || BuyIntoHand(d, p.facility) != BuyResult::Bought) return false;
        auto* s = dynamic_cast<CSkatableSection*>(park->GetObjectById(uint32_t(logic.heldObjectId)));
        if (!s) return false;
        const CGridSquare* entrance = grid->entrances.empty() ? nullptr : grid->entrances.front();
        const int32_t ex = entrance ? entrance->column : 0, ey = entrance ? entrance->row : 0;
        for (int32_t ring = 0; ring < std::max(grid->width, grid->height); ++ring)
            for (int32_t dy = -ring; dy <= ring; ++dy)
                for (int32_t dx = -ring; dx <= ring; ++dx) {
                    if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
                    const int32_t x = ex + dx, y = ey + 2 + dy;
                    if (x < 2 || y < 2 || x + d->width + 2 >= grid->width || y + d->depth + 2 >= grid->height)
                        continue;
                    if (!Clear(x - 2, y - 2, d->width + 4, d->depth + 4, entrance ? entrance->position.z : 0.0f)) continue;
                    CXForm t = s->GetWorldTransform();
                    t.translation = grid->GetSquare(x, y)->position;
                    s->SetTransform(t);
                    if (logic.CanPlaceHeldObject()) {
                        logic.PlaceSection(logic.heldObjectId);
                        return true;
                    }
                }
        logic.SellObject(logic.heldObjectId);
        return false;
    }

    // Free and level with the entrance: a piece whose way on starts on a kerb is not reached.
    bool Clear(int32_t x0, int32_t y0, int32_t w, int32_t h, float ground) const {
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) {
                const CGridSquare* q = grid->GetSquare(x, y);
                if (!q || q->HasSeveralSections() || std::fabs(q->position.z - ground) > 0.01f) return false;
            }
        return true;
    }

    // The pieces bought out of one of the instant-action budgets, then the days run.
    Outcome Run(const std::vector<Piece>& pieces, int32_t budget, int days) {
        park->gameState.moneyWhole = budget;
        park->gameState.moneyFraction = 0.0;
        Outcome o;
        for (const Piece& p : pieces) o.placed += BuyAndPlace(p);
        o.moneyAfterBuilding = park->GetMoney();
        for (int t = 0; t < days * kTicksPerDay; ++t) {
            if (!game->Run(1)) break;
            if (t % 300 == 0) game->ForgetRecords();
            const size_t n = GetSkaterList().size();
            if (n > o.mostAtOnce) {
                o.mostAtOnce = n;
                o.dayMostReached = t / kTicksPerDay;
            }
        }
        o.moneyAtEnd = park->GetMoney();
        o.capacity = park->gameState.capacity;
        o.variety = park->gameState.variety;
        o.connectivity = park->gameState.connectivity;
        std::printf("%d pieces: capacity %.2f variety %.3f connectivity %.3f, %zu at once (day %d), %u came, "
                    "$%.0f after building, $%.0f after %d days\n",
                    o.placed, o.capacity, o.variety, o.connectivity, o.mostAtOnce, o.dayMostReached + 1,
                    park->gameState.skatersEntered, o.moneyAfterBuilding, o.moneyAtEnd, days);
        return o;
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
    CGrid* grid = nullptr;
};

const Piece kHalfPipe{0, 0, 0, false}, kBank{1, 0, 0, false}, kFunbox{1, 1, 0, false}, kRail{3, 0, 0, false},
    kStairs{4, 0, 0, false}, kKicker{0, 1, 0, false}, kBench{5, 0, 0, false}, kDeck{5, 1, 0, false},
    kCurb{3, 1, 0, false}, kHotDogs{0, 0, 0, true}, kDrinks{0, 1, 0, true}, kRestRoom{1, 0, 0, true};

// The first park a player builds: a half pipe, a rail, a bank, stairs and food and drink.
TEST_F(ParkCrowd, AFirstParkDrawsACrowdAndPaysItsWay) {
    const Outcome o = Run({kHalfPipe, kRail, kBank, kStairs, kHotDogs, kDrinks}, 10000, 3);
    ASSERT_EQ(o.placed, 6);
    EXPECT_GE(o.mostAtOnce, 5u);
    // Admissions and the stands' takings about meet the running costs, the first day's few
    // visitors included.
    EXPECT_GE(o.moneyAtEnd, o.moneyAfterBuilding - 100.0);
}

// More pieces of more kinds hold more visitors than the first park can.
TEST_F(ParkCrowd, ALargerParkDrawsMore) {
    const Outcome o = Run({kHalfPipe, kRail, kBank, kStairs, kFunbox, kKicker, kBench, kDeck, kCurb, kHotDogs, kDrinks,
                           kRestRoom},
                          50000, 3);
    ASSERT_GE(o.placed, 11);
    EXPECT_GE(o.mostAtOnce, 8u);
    EXPECT_GE(o.moneyAtEnd, o.moneyAfterBuilding);
}

}  // namespace
