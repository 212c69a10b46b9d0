// The world's per-tick object step (a walk of the whole ID table and the updated-objects list)
// and ID look-ups, with std::unordered_map look-ups beside them for scale.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ObjectIdTable.h"
#include "platform/DebugOutput.h"

namespace {

// Update does a single addition, which leaves the measured time mostly to the world's own walk.
class Ticker : public CGameObject {
public:
    explicit Ticker(uint32_t f) { flags = f; }
    void Update(float dt) override { accumulated += dt; }
    float accumulated = 0.0f;
};

void BM_UpdateObjects(benchmark::State& state) {
    // An empty sink swallows debug output during the run. It is put back after world.reset(), so
    // output from the world's destruction is swallowed as well.
    platform::SetDebugOutputSink([](const char*) {});
    auto world = std::make_unique<CGameWorld>(nullptr, nullptr);
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        // Odd indices also get Networked: of 100 objects, 50 are networked and 50 are not.
        uint32_t f = (i % 2) ? ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal : ObjectFlags::UpdateWhenLocal;
        world->AddObject(new Ticker(f));
    }
    for (auto _ : state) world->UpdateObjects(0.033f);
    state.SetItemsProcessed(state.iterations() * count);
    world.reset();
    platform::SetDebugOutputSink({});
}

void BM_IdTableFind(benchmark::State& state) {
    ObjectIdTable table(100);
    const uint32_t count = uint32_t(state.range(0));
    for (uint32_t id = 1; id <= count; ++id) table.Insert(id, nullptr);
    uint32_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(id));
        // Cycles through 1 to count, so each look-up is for an inserted ID: with count 100, 99
        // leads to 100 and 100 leads back to 1.
        id = id % count + 1;
    }
}

void BM_UnorderedMapFind(benchmark::State& state) {
    std::unordered_map<uint32_t, CGameObject*> table;
    const uint32_t count = uint32_t(state.range(0));
    for (uint32_t id = 1; id <= count; ++id) table.emplace(id, nullptr);
    uint32_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.find(id));
        // The same ID sequence as in BM_IdTableFind, so the two times can be compared.
        id = id % count + 1;
    }
}

}  // namespace

BENCHMARK(BM_UpdateObjects)->Arg(100)->Arg(1000);
BENCHMARK(BM_IdTableFind)->Arg(100)->Arg(2000);
BENCHMARK(BM_UnorderedMapFind)->Arg(100)->Arg(2000);
BENCHMARK_MAIN();
