// One park tick with 50 and 500 computer skaters on a 48 x 48 park of open ground and ramps:
// decisions, path searches, the move through the collision step and the animation states, as
// the in-game layer runs them. Reported in microseconds per tick.
#include <benchmark/benchmark.h>

#include "platform/DebugOutput.h"
#include "tests/game/skaters/SkaterTestPark.h"

namespace {

struct BenchPark : skatertest::SkaterPark {
    static constexpr int32_t kSize = 48;

    explicit BenchPark(int skaters) : SkaterPark(kSize, kSize) {
        platform::srand(7);
        Grid().GetSquare(kSize - 2, kSize - 2)->moveFlags |= GridMoveFlags::Exit;
        Grid().CollectEntrancesAndExits();
        CObjectDefinition* ramp = Define(3300, 2, 1);
        ShadedMesh* rampMesh = Mesh(sectiontest::RampPath());
        for (int32_t row = 3; row < kSize - 3; row += 6)
            for (int32_t column = 3; column < kSize - 4; column += 7) PlaceNew(ramp, rampMesh, column, row);
        for (int k = 0; k < skaters; ++k) {
            // Needs held: the crowd stays for however many ticks the benchmark takes.
            if (CSkater* s = SpawnAt(platform::rand() % kSize, platform::rand() % kSize)) s->needsRunning = 0;
        }
        for (int k = 0; k < 60; ++k) Tick();
    }
};

void BM_SkaterTick(benchmark::State& state) {
    platform::SetDebugOutputSink([](const char*) {});
    {
        BenchPark park(int(state.range(0)));
        for (auto _ : state) park.Tick();
        state.counters["skaters"] = double(GetSkaterList().size());
    }
    platform::SetDebugOutputSink(nullptr);
}
BENCHMARK(BM_SkaterTick)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
