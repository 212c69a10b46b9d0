// Visitors on every generated level with a park of catalogue pieces put down the way the build
// hand puts them: they find room wherever their ways lead, and hardly one of them stands stuck
// and is put forward on its way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/GameLogic.h"
#include "game/skaters/Skater.h"
#include "platform/DebugOutput.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/SkaterProbe.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Game time of the run of every level: 40 s here, to keep the suite quick; a longer run is asked
// for with QUARBY_VISITOR_TICKS (ten minutes are 18182 ticks).
constexpr int kRunTicks = 1200;

// Buys the piece into the hand and puts it down with its corner on the first square of a scan
// over the grid where the hand may put it, as the player does: clear of the level's fixed
// obstacles and of the pieces already down. False when it fits nowhere.
bool PutDown(CGameLogic& logic, CGrid& grid, CObjectDefinition* d, int32_t& scan) {
    CSkatableSection* s = CreateSectionForKind(d->kind);
    s->CreateBody(CXForm(grid.GetSquare(0, 0)->position), d->meshResource, false);
    GetSkatePark()->AddObject(s, kNoObjectId);
    s->SetDefinition(d, true);
    logic.heldObjectId = int32_t(s->CGameObject::id);
    // Every seventh square of every sixth row, on from where the last piece went.
    const int32_t columns = grid.width / 7, rows = grid.height / 6, spots = columns * rows;
    for (int32_t k = 0; k < spots; ++k, ++scan) {
        CXForm t = s->GetWorldTransform();
        t.translation = grid.GetSquare(2 + (scan % spots % columns) * 7, 2 + (scan % spots / columns) * 6)->position;
        s->SetTransform(t);
        if (logic.CanPlaceHeldObject()) {
            logic.PlaceSection(logic.heldObjectId);
            ++scan;
            return true;
        }
    }
    logic.SellObject(logic.heldObjectId);
    return false;
}

size_t Count(const std::string& text, const char* line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

class LevelVisitors : public ::testing::TestWithParam<int32_t> {
protected:
    void Start() {
        const std::string folder = fs::path(GetTerrainFolder(GetParam())).filename().string();
        if (!fs::exists(fs::path(testsupport::GeneratedDataFolder()) / "terrain" / folder / "terrain.mesh"))
            GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {folder.c_str()});
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        park = testsupport::StartGeneratedLevel(*game, GetParam());
        ASSERT_NE(park, nullptr);
        ASSERT_NE(park->gameLogic, nullptr);
        grid = GetParkGrid();
        ASSERT_NE(grid, nullptr);
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
    CGrid* grid = nullptr;
};

// Every corner of the grid that a way leads to has room for a visitor: nothing of the level stands
// within a visitor's reach of where it stands there. The grid's own probes look only along its
// ways, so an obstacle beside a way has to keep the squares round it out of use.
TEST_P(LevelVisitors, EveryCornerAWayLeadsToHasRoomForAVisitor) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<bool> reached(size_t(grid->squareCount), false);
    GraphNeighbours next;
    for (int32_t i = 0; i < grid->squareCount; ++i) {
        next.clear();
        grid->GetNeighbours(grid->GetSquareByIndex(i), next);
        for (const auto& [node, link] : next)
            if (auto* s = dynamic_cast<CGridSquare*>(static_cast<CSkatePathNode*>(node)))
                reached[size_t(s->row * grid->width + s->column)] = true;
    }
    std::string crowded;
    int n = 0;
    for (int32_t i = 0; i < grid->squareCount; ++i) {
        if (!reached[size_t(i)]) continue;
        const CGridSquare* s = grid->GetSquareByIndex(i);
        for (int d = 0; d < 16; ++d) {
            // Round the visitor, a little below its middle and a little above.
            const CVector3 from = s->position + CVector3(0, 0, d < 8 ? 0.3f : 0.6f);
            const float a = 0.7853982f * float(d % 8);
            RayInfo ray(from, from + CVector3(std::cos(a), std::sin(a), 0.0f) * 0.42f);
            CBoundedObject* hit = nullptr;
            // A wall, not ground it would ride up (the grid leads up slopes of about 72 degrees at most).
            if (park->octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, 0) && std::fabs(ray.result.normal.z) < 0.3f) {
                if (n++ < 20) crowded += " " + std::to_string(s->column) + "," + std::to_string(s->row);
                break;
            }
        }
    }
    EXPECT_EQ(n, 0) << "corners with a wall within reach:" << crowded;
}

// Visitors come to a park of one of each piece and stand (at a stand), skate and leave; hardly one
// of them is stuck and put forward, and none stands still on its way for ten seconds.
TEST_P(LevelVisitors, HardlyAVisitorStandsStuck) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const char* asked = std::getenv("QUARBY_VISITOR_TICKS");
    const int ticks = asked ? std::atoi(asked) : kRunTicks;
    CGameLogic& logic = *park->gameLogic;
    park->gameState.moneyWhole = 1000000;
    int placed = 0;
    int32_t scan = 0;
    const ObjectCatalogue& catalogue = GetObjectCatalogue();
    for (const auto& [categories, bank] : {std::pair{&catalogue.buildCategories, CatalogueBank::Building},
                                           std::pair{&catalogue.facilityCategories, CatalogueBank::Facility}})
        for (const BuildCategory& category : *categories)
            for (const BuildMenuItem& item : category.items)
                if (CObjectDefinition* d = GetObjectDefinition(category.categoryId, item.index, 0, bank);
                    d && d->kind != ObjectKind::SponsorSign)
                    placed += PutDown(logic, *grid, d, scan);
    EXPECT_GT(placed, 10);
    platform::DebugCapture log;
    struct Watch {
        CVector3 at;
        int since;
    };
    std::map<uint32_t, Watch> watch;
    std::string stood;
    for (int t = 0; t < ticks; ++t) {
        ASSERT_TRUE(game->Run(1));
        if (t % 300 == 0) game->ForgetRecords();
        for (CSkater* s : GetSkaterList()) {
            auto [it, fresh] = watch.try_emplace(s->CGameObject::id, Watch{s->transform.translation, t});
            const uint32_t activity = SkaterProbe::activity(*s);
            const bool waits = activity == SkaterActivity::Queue || activity == SkaterActivity::UseFacility ||
                               activity == SkaterActivity::Injured;
            if (fresh || waits || (s->transform.translation - it->second.at).ApproxLength() > 1.0f) {
                it->second = Watch{s->transform.translation, t};
            } else if (t - it->second.since == 300) {
                char line[160];
                const CVector3 p = s->transform.translation;
                std::snprintf(line, sizeof line, "\n  skater %u in activity %u at %.1f %.1f %.1f", s->CGameObject::id,
                              SkaterProbe::activity(*s), p.x, p.y, p.z);
                stood += line;
            }
        }
    }
    const size_t stuck = Count(log.Text(), "Skater Stuck!");
    std::printf("level %d: %d pieces, %u visitors, %zu put forward in %d ticks\n", GetParam(), placed,
                park->gameState.skatersEntered, stuck, ticks);
    EXPECT_GE(park->gameState.skatersEntered, 4u);
    // One in a while: a visitor seeking help walks every way, and cannot walk out of a bowl; in a
    // short run two may meet the same corner.
    EXPECT_LE(stuck, size_t(2 + ticks / 4000));
    EXPECT_EQ(stood, "") << "stood still for ten seconds:";
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, LevelVisitors, ::testing::Range(0, 10));

}  // namespace
