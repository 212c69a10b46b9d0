// One park tick with 50 and 500 computer skaters on a 48 x 48 park of open ground and ramps:
// decisions, path searches, the move through the collision step and the animation states, as
// the in-game layer runs them. Reported in microseconds per tick.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/physics/TerrainPolygon.h"
#include "game/park/GameLogic.h"
#include "game/park/LevelGrid.h"
#include "game/park/SectionFootprint.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterList.h"
#include "platform/DebugOutput.h"
#include "platform/Random.h"
#include "platform/Time.h"
#include "tests/game/park/SectionTestPark.h"

namespace {

ShadedMesh* g_skaterMesh = nullptr;

struct BenchPark {
    static constexpr int32_t kSize = 48;

    explicit BenchPark(int skaters) {
        platform::SetDebugOutputSink([](const char*) {});
        platform::SetClock(&clock);
        platform::srand(7);
        park = std::make_unique<CSkatePark>(nullptr, nullptr);
        park->mode = WorldMode::Local;
        park->dt = 0.033f;
        SetGameWorld(park.get());
        SetCurrentWorld(park.get());
        park->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
        park->grid = new CGrid(kSize, kSize, CVector3(100, 100, 50), 1.0f, 1.0f);
        for (CGridSquare& s : park->grid->squares) {
            s.moveFlags = 0x1FE;
            s.buildFlags = GridBuildFlags::Planar | GridBuildFlags::Flat;
            s.centreGround = CVector3(s.position.x + 0.5f, s.position.y + 0.5f, 50.0f);
        }
        park->grid->GetSquare(1, 4)->moveFlags |= GridMoveFlags::Entrance;
        park->grid->GetSquare(kSize - 2, kSize - 2)->moveFlags |= GridMoveFlags::Exit;
        park->grid->CollectEntrancesAndExits();
        terrain = MakeMesh(Floor(99, 99, 101 + kSize, 101 + kSize, 50), "terrain");
        CreateTerrainSectionFromMesh(terrain.get(), CXForm());
        ground.mesh = terrain.get();
        BuildTerrainCollision(&park->octree, &ground, nullptr, 6, nullptr, false, false);

        auto d = std::make_unique<CObjectDefinition>();
        d->slot = 3300;
        d->width = 2;
        d->depth = 1;
        d->footprint[0][0] = d->footprint[1][0] = 1;
        d->kind = ObjectKind::StreetRamp;
        definition = d.get();
        GetObjectCatalogue().definitions[3300] = std::move(d);
        rampMesh = sectiontest::SectionMesh(sectiontest::RampPath());
        for (int32_t row = 3; row < kSize - 3; row += 6)
            for (int32_t column = 3; column < kSize - 4; column += 7) Place(column, row);
        Connect();

        skaterMesh = MakeMesh(Floor(-0.3f, -0.2f, 0.3f, 0.2f, 0.0f), "skater");
        g_skaterMesh = skaterMesh.get();
        GetSkaterServices().findMesh = [](const char*) { return g_skaterMesh; };
        for (int k = 0; k < skaters; ++k) {
            const CGridSquare* s = park->grid->GetSquare(platform::rand() % kSize, platform::rand() % kSize);
            // Needs held: the crowd stays for however many ticks the benchmark takes.
            if (CSkater* skater = logic.SpawnSkaterAtTransform(CXForm(s->position + CVector3(0.5f, 0.5f, 0.5f)), false))
                skater->needsRunning = 0;
        }
        for (int k = 0; k < 60; ++k) Tick();
    }
    ~BenchPark() {
        for (CSkater* s : std::vector<CSkater*>(GetSkaterList())) park->RemoveObjectById(s->CGameObject::id);
        ReleaseTerrainCollision(&ground, &park->octree);
        park.reset();
        SetGameWorld(nullptr);
        SetCurrentWorld(nullptr);
        ReleaseObjectCatalogue();
        GetSectionList().clear();
        GetSkaterList().clear();
        GetSkaterServices() = SkaterServices();
        ResetMoveTable();
        platform::SetClock(nullptr);
        platform::SetDebugOutputSink(nullptr);
    }

    void Place(int32_t column, int32_t row) {
        CSkatableSection* s = CreateSectionForKind(definition->kind);
        s->CreateBodyFromMesh(CXForm(park->grid->GetSquare(column, row)->position), rampMesh.get(), false);
        s->SetDefinition(definition, true);
        park->AddObject(s, kNoObjectId);
        std::vector<GridCell> cells;
        CollectObjectFootprint(cells, s->CGameObject::id);
        for (const GridCell& c : cells)
            if (CGridSquare* square = park->grid->GetSquare(c.first, c.second))
                square->AddSectionId(int32_t(s->CGameObject::id));
        s->OnPlaced();
    }

    void Connect() {
        park->grid->ComputeStrongConnectivity();
        while (!park->grid->ContinueStrongConnectivity(2000)) {
        }
    }

    void Tick() {
        clock.Advance(33);
        park->time += 0.033;
        park->clock.Advance(0.033f);
        park->Tick(0.033f);
        park->NormaliseMoney();
    }

    platform::ManualClock clock;
    std::unique_ptr<CSkatePark> park;
    std::unique_ptr<ShadedMesh> terrain, rampMesh, skaterMesh;
    CMeshInstance ground;
    CObjectDefinition* definition = nullptr;
    CGameLogic logic;
};

void BM_SkaterTick(benchmark::State& state) {
    BenchPark park(int(state.range(0)));
    for (auto _ : state) park.Tick();
    state.counters["skaters"] = double(GetSkaterList().size());
}
BENCHMARK(BM_SkaterTick)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
