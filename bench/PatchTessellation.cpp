// Patch tiles per level of detail: one tile's tessellation pass alone, a whole 3 x 3 ground's
// drawing meshes made from scratch (positions, normals, texture coordinates, faces), and made
// again as the levels change. Counter: triangles per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/scene/PatchDrawing.h"
#include "tests/engine/scene/PatchGroundFixture.h"

namespace {

void TessellateTile(benchmark::State& state) {
    PatchTileState tile;
    for (uint8_t& e : tile.segments) e = uint8_t(1u << state.range(0));
    TessellatePatchTile(tile, nullptr, 0, nullptr, 0);
    std::vector<float> parameters(size_t(tile.vertexCount) * 2);
    std::vector<uint16_t> triangles(size_t(tile.triangleCount) * 3);
    for (auto _ : state) {
        TessellatePatchTile(tile, triangles.data(), 3 * sizeof(uint16_t), parameters.data(), 2 * sizeof(float));
        benchmark::DoNotOptimize(triangles.data());
        benchmark::ClobberMemory();
    }
    state.counters["triangles"] =
        benchmark::Counter(double(tile.triangleCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BuildGroundDrawing(benchmark::State& state) {
    patchtest::PatchGround ground;
    CMeshPatchInstance& patch = ground.Patch();
    for (PatchTileState& s : patch.tileStates) s.level = uint16_t(state.range(0));
    patch.UpdateEdgeSegments();
    uint32_t triangles = 0;
    for (const PatchTileState& s : patch.tileStates) triangles += s.triangleCount;
    for (auto _ : state) {
        patch.drawing = std::make_unique<CPatchDrawing>(&patch);
        patch.drawing->Update();
        benchmark::DoNotOptimize(patch.drawing->Chunks().data());
    }
    state.counters["triangles"] =
        benchmark::Counter(double(triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The camera moving between two levels, L and L + 1: every frame all chunks are made again.
void RebuildOnLevelChange(benchmark::State& state) {
    patchtest::PatchGround ground;
    CMeshPatchInstance& patch = ground.Patch();
    patch.drawing = std::make_unique<CPatchDrawing>(&patch);
    uint16_t level = uint16_t(state.range(0));
    double triangles = 0.0;
    for (auto _ : state) {
        level = level == uint16_t(state.range(0)) ? level + 1 : level - 1;
        for (PatchTileState& s : patch.tileStates) s.level = level;
        patch.UpdateEdgeSegments();
        patch.drawing->Update();
        for (const PatchTileState& s : patch.tileStates) triangles += s.triangleCount;
    }
    state.counters["triangles"] = benchmark::Counter(triangles, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(TessellateTile)->DenseRange(0, 4);
BENCHMARK(BuildGroundDrawing)->DenseRange(0, 4);
BENCHMARK(RebuildOnLevelChange)->DenseRange(0, 3);

BENCHMARK_MAIN();
