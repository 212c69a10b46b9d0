// The in-game tick with 50 and 500 computer skaters on a generated park of 100 sections (ramps,
// funboxes and grind bars, a food and a drink stand): decisions, path searches, the move through
// the collision step and the animation states, as the in-game layer runs them. Reported in
// microseconds per tick and as a share of the 33 ms tick.
//
// Where the time goes: the stage benchmarks below run one stage for every skater of the same
// warmed park, so their sum can be set against the whole tick.
//
// Every run the library makes builds its park afresh from the same seed, so repetitions of the
// same iteration count make the same draws and plan the same routes; a spread between them is the
// machine's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/DebugOutput.h"
#include "tests/game/skaters/SkaterTestPark.h"

namespace {

constexpr double kTickMicroseconds = 33000.0;

struct BenchPark : skatertest::GeneratedPark {
    explicit BenchPark(int skaters) : GeneratedPark(10, 10, 7) {
        const int32_t w = Grid().width, h = Grid().height;
        for (int k = 0; k < skaters; ++k) {
            // Needs held: the crowd stays for however many ticks the benchmark takes.
            if (CSkater* s = SpawnAt(platform::rand() % w, platform::rand() % h)) s->needsRunning = 0;
        }
        for (int k = 0; k < 60; ++k) Tick();
    }
};

void Quiet() { platform::SetDebugOutputSink([](const char*) {}); }
void Loud() { platform::SetDebugOutputSink(nullptr); }

// Runs body once per iteration and reports the skaters and the share of the 33 ms tick it took.
template <typename Body>
void Measure(benchmark::State& state, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.counters["skaters"] = double(GetSkaterList().size());
    state.counters["tick_pct"] = 100.0 * us / double(std::max<benchmark::IterationCount>(1, state.iterations())) /
                                 kTickMicroseconds;
}

void BM_SkaterTick(benchmark::State& state) {
    Quiet();
    {
        BenchPark park(int(state.range(0)));
        Measure(state, [&] { park.Tick(); });
    }
    Loud();
}
BENCHMARK(BM_SkaterTick)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// One stage for every skater: Think without the move (decisions, target picks and path stepping
// of skaters that must plan again), the move through the collision step, the orientation and
// animation states, and the ground rays.
enum Stage { kPlanning, kMove, kAnimation, kGroundRays };

void BM_SkaterStage(benchmark::State& state) {
    Quiet();
    {
        BenchPark park(int(state.range(1)));
        const Stage stage = Stage(state.range(0));
        std::vector<CSkater*> skaters = GetSkaterList();
        Measure(state, [&] {
            for (CSkater* s : skaters) {
                switch (stage) {
                    case kPlanning:
                        // A fresh decision each time: what a skater that has arrived pays.
                        s->ClearPath();
                        s->DecideWhatToDo();
                        break;
                    case kMove: s->StepPhysics(0.033f); break;
                    case kAnimation:
                        s->UpdateOrientation(0.033f);
                        s->UpdateAnimation();
                        break;
                    case kGroundRays: s->AlignToGround(); break;
                }
            }
        });
    }
    Loud();
}
BENCHMARK(BM_SkaterStage)
    ->ArgNames({"stage", "skaters"})
    ->ArgsProduct({{kPlanning, kMove, kAnimation, kGroundRays}, {50, 500}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
