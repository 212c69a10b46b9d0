// Light-map baking of a rolling patch of ground under the default lights and a lamp (texels per
// second), and patch tile tessellation at each level of detail (triangles per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/LightMaps.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"

namespace {

// Times the baking of light maps for a small wavy mesh and the tessellation of a single patch
// tile. Ground prepares mesh, normals, bounds and lights before the clock starts; its instance and
// light list are given raw pointers to its own members, so it must stay in place while in use.
// Each bake fills a new page set, while the tile benchmark reuses buffers sized once.
struct Ground {
    Ground() {
        mesh.reset(ShadedMesh::CreateGrid(9, nullptr, 0));
        for (size_t i = 0; i < mesh->vertices.size(); ++i) {
            // Turns the index into a column and row of the 9 x 9 grid: i = 20 is column 2, row 2,
            // so x and y are both 18.
            const float x = float(i % 9) * 4.0f + 10.0f, y = float(i / 9) * 4.0f + 10.0f;
            mesh->vertices[i] = CVector3(x, y, std::sin(x * 0.2f) * std::cos(y * 0.15f) * 2.0f);
        }
        mesh->ComputeFaceNormals();
        mesh->ComputeLightNormals(1.0f);
        mesh->ComputeVertexNormals();
        mesh->UpdateBounds();
        instance.mesh = mesh.get();
        lights.Reset();
        lamp.Setup({0.6f, 0.5f, 0.3f}, {26, 26, 6}, LightFlags::Enabled | LightFlags::ExplicitRanges, 20.0f, 2.0f, 1);
        lights.AddLight(&lamp);
    }
    std::unique_ptr<ShadedMesh> mesh;
    CMeshInstance instance;
    CPointLight lamp;
    CLightList lights{nullptr};
};

void BM_BakeTerrainLightMaps(benchmark::State& state) {
    Ground g;
    // An argument of 4 makes texels 0.25 wide, about sixteen times as many as an argument of 1.
    const float texel = 1.0f / float(state.range(0));
    size_t texels = 0;
    for (auto _ : state) {
        LightMapPageSet set;
        BakeInstanceLightMaps(&g.instance, &g.lights, set, texel);
        for (const auto& page : set.pages) {
            // Both corners belong to the rectangle, hence the + 1: x0 = 0 and x1 = 7 are 8 texels.
            for (const LightMapRect& r : page->rects) texels += size_t(r.x1 - r.x0 + 1) * size_t(r.y1 - r.y0 + 1);
            delete page->texture;
        }
    }
    state.counters["texels/s"] = benchmark::Counter(double(texels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BakeTerrainLightMaps)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_TessellatePatchTile(benchmark::State& state) {
    PatchTileState tile;
    // Arguments 0 to 4 give 1, 2, 4, 8 and 16 segments on each entry.
    const uint8_t segments = uint8_t(1u << state.range(0));
    for (uint8_t& s : tile.segments) s = segments;
    // With null buffers this call only fills in the counts that size the two vectors below.
    TessellatePatchTile(tile, nullptr, 0, nullptr, 0);
    std::vector<uint16_t> triangles(size_t(tile.triangleCount) * 3);
    std::vector<float> uv(size_t(tile.vertexCount) * 2);
    size_t made = 0;
    for (auto _ : state) {
        // The strides are in bytes: three 16-bit indices make 6, two floats make 8.
        TessellatePatchTile(tile, triangles.data(), 6, uv.data(), 8);
        benchmark::DoNotOptimize(triangles.data());
        made += tile.triangleCount;
    }
    state.counters["triangles/s"] = benchmark::Counter(double(made), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TessellatePatchTile)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
