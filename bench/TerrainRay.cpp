// Ray casts against the benchmark terrain (about 200,000 triangles) through terrain triangle
// trees, one tree per tile, versus brute force over the same triangles in the same run, and
// versus Embree when it is available. Counters: brute_over_tree and embree_over_tree are time
// ratios (above 1: the trees are faster); mismatches counts rays whose nearest hit differs from
// brute force; hit_rate is the share of rays that hit. Argument 0: steep probe rays (at most 2 m
// of horizontal reach, like ground and cursor probes); 1: long slanted rays (up to 60 m), whose
// boxes cover thousands of triangles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "BenchTerrain.h"
#include "EmbreeRay.h"
#include "RayTiming.h"
#include "engine/physics/TerrainTriangleTree.h"
#include "engine/spatial/RayInfo.h"


namespace {

struct Ray {
    CVector3 start, end;
};

// Holds the tiles, one tree per tile and the rays, so each method compared casts the same rays at
// the same triangles. Tree and BruteForce both return the smallest hit fraction, or kNoHitFraction
// when nothing is hit.
struct Scene {
    explicit Scene(float horizontalReach) {
        tiles = bench::MakeTerrainTiles();
        for (const bench::TerrainTile& tile : tiles) {
            auto tree = std::make_unique<TerrainTriangleTree>();
            // Vertices keep the tile's order, so the tile's indices stay valid in the tree.
            for (const CVector3& p : tile.vertices) tree->vertices.push_back({0.0f, 0.0f, p});
            for (size_t i = 0; i < tile.indices.size(); i += 3) {
                // Indices narrow to 16 bits, so a tile may have at most 65536 vertices. For
                // corners (0,0,0), (1,0,0), (0,1,0) the swap stores (0,1,0) as p1 and (1,0,0) as
                // p2, and the normal becomes (1,0,0) x (0,1,0) = (0,0,1).
                TerrainTriangleTree::Triangle t;
                // The tree's normal is (p2 - p0) x (p1 - p0): swap the last two to face up.
                t.index[0] = uint16_t(tile.indices[i]);
                t.index[1] = uint16_t(tile.indices[i + 2]);
                t.index[2] = uint16_t(tile.indices[i + 1]);
                tree->triangles.push_back(t);
            }
            // Must follow the loops above, since the nodes are built over the finished vertex and
            // triangle lists.
            tree->BuildNodes();
            trees.push_back(std::move(tree));
        }
        // The fixed seed gives repeated runs of one build the same rays, which keeps their timings
        // and mismatch counts comparable.
        std::mt19937 rng(4321);
        std::uniform_real_distribution<float> xy(bench::kOrigin, bench::kOrigin + bench::kTerrainSize);
        std::uniform_real_distribution<float> reach(-horizontalReach, horizontalReach);
        for (int i = 0; i < 4096; ++i) {
            const CVector3 s(xy(rng), xy(rng), 90.0f);
            // Each ray drops 70 units, and its reach is drawn separately for x and y. The end may
            // fall outside the square the starts are drawn from.
            rays.push_back({s, CVector3(s.x + reach(rng), s.y + reach(rng), 20.0f)});
        }
    }

    float Tree(const Ray& r) const {
        float best = kNoHitFraction;
        for (const auto& tree : trees) {
            // A fresh RayInfo per tree keeps one tile's result out of the next query; the nearest
            // hit is picked here. Every tree is queried, also those of tiles far from the ray.
            RayInfo ray(r.start, r.end);
            if (TerrainTriangleTree::Query(tree.get(), ray) && ray.result.fraction < best) best = ray.result.fraction;
        }
        return best;
    }
    // Walks the trees' own triangles, not the tiles, so that winding and normals match what Tree
    // searches.
    float BruteForce(const Ray& r) const {
        RayInfo ray(r.start, r.end);
        float best = kNoHitFraction;
        for (const auto& tree : trees)
            for (const TerrainTriangleTree::Triangle& t : tree->triangles)
                if (ray.IntersectTriangle(tree->vertices[t.index[0]].position, tree->vertices[t.index[1]].position,
                                          tree->vertices[t.index[2]].position, t.normal, false, nullptr) &&
                    ray.result.fraction < best)
                    best = ray.result.fraction;
        return best;
    }

    std::vector<bench::TerrainTile> tiles;
    std::vector<std::unique_ptr<TerrainTriangleTree>> trees;
    std::vector<Ray> rays;
};

// Builds each scene on first use and keeps it, as the library may call the benchmark several
// times. kind indexes the array directly, so only 0 and 1 are valid.
Scene& SceneOf(int kind) {
    static std::unique_ptr<Scene> scenes[2];
    auto& s = scenes[kind];
    if (!s) s = std::make_unique<Scene>(kind == 0 ? 2.0f : 60.0f);
    return *s;
}

#ifdef QUARBY_HAVE_EMBREE
struct EmbreeScene : bench::EmbreeSceneOwner {
    explicit EmbreeScene(const Scene& scene) {
        for (const bench::TerrainTile& tile : scene.tiles) {
            RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
            auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                  3 * sizeof(float), tile.vertices.size()));
            for (size_t i = 0; i < tile.vertices.size(); ++i) {
                v[3 * i] = tile.vertices[i].x;
                v[3 * i + 1] = tile.vertices[i].y;
                v[3 * i + 2] = tile.vertices[i].z;
            }
            auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                       3 * sizeof(unsigned), tile.indices.size() / 3));
            // The tile's winding is kept here without the trees' swap; Embree by default hits
            // triangles from both sides.
            for (size_t i = 0; i < tile.indices.size(); ++i) idx[i] = tile.indices[i];
            rtcCommitGeometry(g);
            rtcAttachGeometry(rtc, g);
            // The scene took its own reference on attach, so this drops only the local one.
            rtcReleaseGeometry(g);
        }
        rtcCommitScene(rtc);
    }
    float Cast(const Ray& r) const { return bench::EmbreeCast(rtc, r.start, r.end); }
};
#endif

void BM_TerrainTreeRay(benchmark::State& state) {
    Scene& scene = SceneOf(int(state.range(0)));
    size_t i = 0;
    size_t hits = 0;
    // Started after SceneOf, so building the scene stays out of perRay, the divisor of both ratios
    // below.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const float f = scene.Tree(scene.rays[i++ % scene.rays.size()]);
        hits += f < kNoHitFraction;
        benchmark::DoNotOptimize(f);
    }
    const double perRay = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(i);
    state.SetItemsProcessed(int64_t(i));
    state.counters["triangles"] = double(bench::TriangleCount(scene.tiles));
    state.counters["hit_rate"] = double(hits) / double(i);

    // Brute force tests every triangle for each ray: with 200,000 triangles, 256 rays already mean
    // 51.2 million tests.
    const size_t sample = state.range(0) == 0 ? 256 : 64;
    const double brute = bench::SecondsPerRay(scene.rays, sample, [&](const Ray& r) { return scene.BruteForce(r); });
    state.counters["brute_over_tree"] = brute / perRay;
    int mismatches = 0;
    for (size_t k = 0; k < sample; ++k) {
        const float a = scene.Tree(scene.rays[k]), b = scene.BruteForce(scene.rays[k]);
        // Exact comparison: the slightest difference counts, while two misses agree because both
        // return kNoHitFraction.
        if (a != b) ++mismatches;
    }
    state.counters["mismatches"] = mismatches;
#ifdef QUARBY_HAVE_EMBREE
    static std::unique_ptr<EmbreeScene> embree;  // the same triangles for both ray sets
    if (!embree) embree = std::make_unique<EmbreeScene>(scene);
    const double embreeSeconds =
        bench::SecondsPerRay(scene.rays, scene.rays.size(), [&](const Ray& r) { return embree->Cast(r); });
    state.counters["embree_over_tree"] = embreeSeconds / perRay;
    int embreeMisses = 0;
    for (size_t k = 0; k < sample; ++k) {
        const float a = scene.Tree(scene.rays[k]), e = embree->Cast(scene.rays[k]);
        // Embree does its own arithmetic, so fractions may differ by 1e-4, about 0.007 units of
        // the 70 unit drop: 0.5 against 0.50005 passes, 0.5 against 0.5002 counts.
        if ((a < kNoHitFraction) != (e < kNoHitFraction) || std::fabs(a - e) > 1e-4f) ++embreeMisses;
    }
    state.counters["embree_mismatches"] = embreeMisses;
#endif
}
BENCHMARK(BM_TerrainTreeRay)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
