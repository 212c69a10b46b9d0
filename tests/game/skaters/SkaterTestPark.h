// The section suites' park with skaters in it: a small skater mesh with its contact points made
// in memory and handed out for every skater mesh path, a manual clock, and spawning as the
// in-game layer does it.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/DebugFlags.h"
#include "engine/scene/NodeAnimState.h"
#include "game/park/SkaterList.h"
#include "game/play/GameLogic.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "platform/Random.h"
#include "platform/Time.h"
#include "tests/game/park/SectionTestPark.h"
#include "tests/support/Checksum.h"
#include "tests/support/SkaterProbe.h"

namespace skatertest {

inline ShadedMesh*& SkaterMeshSlot() {
    static ShadedMesh* mesh = nullptr;
    return mesh;
}

inline std::unique_ptr<ShadedMesh> SkaterMesh() {
    auto mesh = MakeMesh(Floor(-0.3f, -0.2f, 0.3f, 0.2f, 0.0f), "skater");
    const struct {
        const char* name;
        CVector3 at;
    } contacts[] = {{"FrontContact", {0.3f, 0, -0.4f}},
                    {"backcontact", {-0.3f, 0, -0.4f}},
                    {"crashfrontcontact", {0, 0.3f, -0.4f}},
                    {"crashbackcontact", {0, -0.3f, -0.4f}}};
    for (const auto& c : contacts) {
        MeshAttachPoint a;
        a.id = 50000;
        a.xform.translation = c.at;
        a.SetBlob(c.name, uint32_t(std::strlen(c.name) + 1));
        mesh->attachPoints.push_back(a);
    }
    mesh->UpdateBounds();
    return mesh;
}

class SkaterPark : public sectiontest::TestPark {
public:
    explicit SkaterPark(int32_t width = kWidth, int32_t height = kHeight) : TestPark(width, height) {
        platform::SetClock(&clock);
        platform::srand(1);
        mesh = SkaterMesh();
        SkaterMeshSlot() = mesh.get();
        GetSkaterServices().findMesh = [](const char*) { return SkaterMeshSlot(); };
        park->dt = 0.033f;
        // The moves' names and categories, without animation tracks: every move ends at once.
        static const AnimTrackTable noTracks;
        BuildMoveTable("skater", &noTracks, nullptr);
        // The ground the skaters roll on.
        ground.mesh = terrain.get();
        BuildTerrainCollision(&park->octree, &ground, nullptr, 6, nullptr, false, false);
    }
    ~SkaterPark() {
        for (CSkater* s : std::vector<CSkater*>(GetSkaterList())) park->RemoveObjectById(s->CGameObject::id);
        ReleaseTerrainCollision(&ground, &park->octree);
        park.reset();
        GetSkaterList().clear();
        GetSkaterServices() = SkaterServices();
        SkaterMeshSlot() = nullptr;
        platform::SetClock(nullptr);
        ResetMoveTable();
    }

    // Standing on a square's corner node, as a path step would leave it.
    CSkater* SpawnAt(int32_t column, int32_t row) {
        const CVector3 at = Grid().GetSquare(column, row)->position + CVector3(0.0f, 0.0f, 0.45f);
        return logic.SpawnSkaterAtTransform(CXForm(at), false);
    }

    // One tick of the park as the in-game layer runs it.
    void Tick() {
        clock.Advance(33);
        park->time += 0.033;
        park->clock.Advance(0.033f);
        averagesClock += 0.033f;
        if (averagesClock > 1.0f) {
            averagesClock = 0.0f;
            logic.UpdateSkaterAverages();
        }
        park->Tick(0.033f);
        logic.UpdateArrivals(0.033f);
        park->NormaliseMoney();
    }

    platform::ManualClock clock;
    CMeshInstance ground;
    std::unique_ptr<ShadedMesh> mesh;
    CGameLogic logic;
    float averagesClock = 0.0f;
};

// A food stand two squares wide whose serving place lies on the square corner (column, row).
inline CSkatableFacility* PlaceStand(sectiontest::TestPark& p, int32_t column, int32_t row, float fee, float baseFee,
                                     uint32_t kind = ObjectKind::FoodStand, const char* target = "buy_food",
                                     int32_t slot = 20150) {
    CObjectDefinition* d = p.Define(slot, 2, 1, kind, 800.0, 0.0f);
    d->useFee = baseFee;
    const std::string node0 = std::string("skatenode 0 target ") + target + " action link dest 1 type walk";
    auto* stand = dynamic_cast<CSkatableFacility*>(
        p.PlaceNew(d, p.Mesh({{{0, 0, 0}, node0}, {{1, 0, 0}, "skatenode 1 link dest 0 type walk"}}), column, row));
    if (stand) stand->fee = fee;
    return stand;
}

// A grind bar on posts two squares long: ollie on at one end, grind, ollie off at the other.
inline std::vector<sectiontest::PathPoint> RailPath() {
    return {{{0, 0, 0}, "skatenode 0 link dest 1 type ollie"},
            {{0.3f, 0.5f, 0.5f}, "skatenode 1 target grind link dest 2 type grind_left link dest 0 type ollie"},
            {{1.7f, 0.5f, 0.5f}, "skatenode 2 target grind link dest 1 type grind_right link dest 3 type ollie"},
            {{2, 0, 0}, "skatenode 3 link dest 2 type ollie"}};
}

// A park laid out by a seeded draw: columns x rows cells of 7 x 5 squares with one ramp, funbox
// or grind bar in each at a drawn place, a food and a drink stand below them, the entrance near
// the first corner and an exit in the far one. The octree is fitted to the park and rebalanced, as
// a level's is to its terrain; ratings are worked out as the in-game layer does once connectivity
// is done.
class GeneratedPark : public SkaterPark {
public:
    static constexpr int32_t kCellWidth = 7, kCellHeight = 5;

    GeneratedPark(int32_t columns, int32_t rows, uint32_t seed)
        : SkaterPark(columns * kCellWidth + 2, rows * kCellHeight + 4) {
        const CVector3 corner = Grid().origin;
        park->octree.Reset(CBoundingBox(corner - CVector3(2, 2, 10),
                                        corner + CVector3(float(Grid().width + 2), float(Grid().height + 2), 30)));
        platform::srand(seed);
        Grid().GetSquare(Grid().width - 2, Grid().height - 2)->moveFlags |= GridMoveFlags::Exit;
        Grid().CollectEntrancesAndExits();
        CObjectDefinition* kinds[] = {Define(3200, 2, 1), Define(3201, 2, 1, ObjectKind::Funbox),
                                      Define(3202, 2, 1, ObjectKind::Rail)};
        ShadedMesh* meshes[] = {Mesh(sectiontest::RampPath()), Mesh(sectiontest::RampPath()), Mesh(RailPath())};
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                const uint32_t kind = uint32_t(platform::rand()) % 3;
                const int32_t column = 1 + c * kCellWidth + 1 + platform::rand() % 4;
                const int32_t row = r * kCellHeight + 1 + platform::rand() % 3;
                PlaceNew(kinds[kind], meshes[kind], column, row);
                ++sections;
            }
        const int32_t standRow = rows * kCellHeight + 1;
        PlaceStand(*this, 3, standRow, 3.0f, 2.0f);
        PlaceStand(*this, Grid().width / 2, standRow, 2.0f, 1.5f, ObjectKind::DrinkStand, "buy_drink", 20151);
        for (int i = 0; i < 3; ++i) park->octree.Rebalance(12);
        logic.UpdateParkRatings();
    }

    int32_t sections = 0;
};

// Node ids as a park file numbers them before writing: grid squares keep their index, section
// nodes count on from the square count and section links from 10, through the section list.
inline void NumberSkatePaths(CGrid& grid) {
    int32_t node = grid.squareCount;
    uint32_t link = 10;
    for (CSkatableSection* s : GetSectionList()) {
        for (CObjectSkatePathNode& n : s->nodes) n.nodeId = node++;
        for (PathEdgeRecord& e : s->edges) e.link.id = link++;
    }
}

// A hash of the park's state: every skater's place, activity and target, the money and the ratings.
inline uint64_t ParkStateChecksum(const CSkatePark& park) {
    testsupport::Checksum sum;
    for (const CSkater* s : GetSkaterList()) {
        sum.Add(s->transform.translation);
        sum.Add(SkaterProbe::activity(*s));
        sum.Add(SkaterProbe::targetKind(*s));
        sum.Add(s->path.empty() || !s->path.back().node ? -1 : s->path.back().node->nodeId);
        sum.Add(SkaterProbe::reservedNode(*s) ? SkaterProbe::reservedNode(*s)->nodeId : -1);
        sum.Add(SkaterProbe::pathIndex(*s));
        sum.Add(uint32_t(s->path.size()));
    }
    const ParkGameState& g = park.gameState;
    sum.Add(g.moneyWhole);
    sum.Add(g.moneyFraction);
    for (float rating : {g.variety, g.connectivity, g.capacity, g.averageSkill, g.averageHappiness, g.compositeScore})
        sum.Add(rating);
    return sum.value;
}

}  // namespace skatertest
