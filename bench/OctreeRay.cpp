// Ray casts through the octree against many boxes, versus brute force over the same boxes in
// the same run (and Embree over the boxes' triangles when it is available). Counters:
// brute_over_octree and embree_over_octree are time ratios (above 1: the octree is faster);
// mismatches counts rays whose nearest hit differs from brute force.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "EmbreeRay.h"
#include "OctreeMarkFloor.h"
#include "RayTiming.h"
#include "engine/spatial/BoundedObject.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"

namespace {

// Edge of the cubic world that the tree's root box covers. The spawn range and the clamp on ray
// ends both derive from it, so changing it scales them together.
constexpr float kWorldSize = 1000.0f;

// The queries here ask for Collidable objects. The flag and the box are set in the constructor, so
// both are ready before the object is inserted.
class BenchBox : public CBoundedObject {
public:
    explicit BenchBox(const CBoundingBox& b) {
        box = b;
        flags = CollisionFlags::Collidable;
    }
};

struct Ray {
    CVector3 start, end;
};

struct Scene {
    explicit Scene(int count) {
        std::mt19937 rng(1234);
        // A box's low corner lies between 5 and 995 and its size is at most 3, so no box passes
        // 998 and all stay inside the root box of 0 to 1000.
        std::uniform_real_distribution<float> position(5.0f, kWorldSize - 5.0f);
        std::uniform_real_distribution<float> size(0.5f, 3.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<float> length(20.0f, 120.0f);
        tree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(kWorldSize, kWorldSize, kWorldSize)));
        boxes.reserve(count);
        for (int i = 0; i < count; ++i) {
            const CVector3 lo(position(rng), position(rng), position(rng));
            boxes.push_back(std::make_unique<BenchBox>(CBoundingBox(lo, lo + CVector3(size(rng), size(rng), size(rng)))));
            tree.Insert(boxes.back().get(), 7, 3);
        }
        // Runs once, after the last insert and before any ray is cast, so timed casts never
        // include this work.
        tree.Rebalance(12);
        // The benchmarks wrap their ray index at this count, while the samples of 256 and 1024
        // rays index without a wrap and so must not exceed it.
        for (int i = 0; i < 4096; ++i) {
            const CVector3 s(position(rng), position(rng), position(rng));
            CVector3 d(unit(rng), unit(rng), unit(rng));
            d.Normalize();
            CVector3 e = s + d * length(rng);
            // Each axis is clamped alone, so a ray that would leave the world is bent as well as
            // shortened: a start at x = 990 heading for x = 1040 ends at 997 with y and z
            // unchanged.
            for (int a = 0; a < 3; ++a) e[a] = std::fmin(std::fmax(e[a], 3.0f), kWorldSize - 3.0f);
            rays.push_back({s, e});
        }
    }
    // Members are destroyed in reverse order, the tree before the boxes. Unfiling here happens
    // while both are still alive.
    ~Scene() {
        for (auto& b : boxes) tree.RemoveObject(b.get());
    }

    // Nearest box hit by looking at every box; the first of equal hits stays.
    float BruteForce(const Ray& r) const {
        RayInfo ray(r.start, r.end);
        float best = kNoHitFraction;
        for (const auto& b : boxes)
            if (ray.IntersectBox(b->box) && ray.result.fraction < best) best = ray.result.fraction;
        return best;
    }
    float Octree(const Ray& r) {
        RayInfo ray(r.start, r.end);
        CBoundedObject* hit = nullptr;
        // A miss gives kNoHitFraction, the same value BruteForce returns, so the two results can
        // be compared directly. The ray info is fresh for each call because the cast leaves its
        // result in it.
        return tree.CastRay(ray, &hit, CollisionFlags::Collidable, true, 0) ? ray.result.fraction : kNoHitFraction;
    }
    float March(const Ray& r) {
        RayInfo ray(r.start, r.end);
        CBoundedObject* hit = nullptr;
        return tree.MarchRay(ray, &hit, CollisionFlags::Collidable, true, 0.5f, 0) ? ray.result.fraction
                                                                                 : kNoHitFraction;
    }

    std::vector<std::unique_ptr<BenchBox>> boxes;
    COctree tree;
    std::vector<Ray> rays;
};

Scene& SceneOf(int count) {
    // A scene is built on the first request for its count, ahead of the timed loop, then shared by
    // later benchmarks and repeated runs until the program exits.
    static std::map<int, std::unique_ptr<Scene>> scenes;
    auto& s = scenes[count];
    if (!s) s = std::make_unique<Scene>(count);
    return *s;
}

#ifdef QUARBY_HAVE_EMBREE
// The boxes as twelve triangles each in an Embree scene.
struct EmbreeScene : bench::EmbreeSceneOwner {
    explicit EmbreeScene(const Scene& scene) {
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t n = scene.boxes.size();
        auto* vertices = static_cast<float*>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8 * n));
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                       RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 12 * n));
        // Each pair of triangles covers one side of the box. The table relies on GetCorner
        // numbering where neighbouring corners differ in one bit: corners 0 to 3 share a side, as
        // do 0, 1, 4 and 5.
        static const unsigned kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                               {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
        for (size_t i = 0; i < n; ++i) {
            for (unsigned c = 0; c < 8; ++c) {
                const CVector3 p = scene.boxes[i]->box.GetCorner(c);
                vertices[(8 * i + c) * 3 + 0] = p.x;
                vertices[(8 * i + c) * 3 + 1] = p.y;
                vertices[(8 * i + c) * 3 + 2] = p.z;
            }
            // Corner numbers are shifted by eight per box. For box 2, face 0 becomes vertices 16,
            // 18, 19, stored from index 72.
            for (unsigned f = 0; f < 12; ++f)
                for (unsigned k = 0; k < 3; ++k) indices[(12 * i + f) * 3 + k] = unsigned(8 * i) + kFaces[f][k];
        }
        // The geometry is committed before the scene, whose commit builds what rays are cast
        // against. Once attached, the scene holds its own reference, so the local one can be
        // released.
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(rtc, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(rtc);
    }
    float Cast(const Ray& r) const { return bench::EmbreeCast(rtc, r.start, r.end); }
};
#endif

void Report(benchmark::State& state, Scene& scene, double octreeSeconds) {
    // Brute force costs rays times boxes: 1024 x 10,000 is about 10 million box tests, and 256 x
    // 100,000 about 26 million instead of 102 million.
    const size_t sample = scene.boxes.size() > 20000 ? 256 : 1024;
    const double brute = bench::SecondsPerRay(scene.rays, sample, [&](const Ray& r) { return scene.BruteForce(r); });
    state.counters["brute_over_octree"] = brute / octreeSeconds;
    int mismatches = 0;
    for (size_t i = 0; i < sample; ++i) {
        const Ray& r = scene.rays[i];
        const float a = scene.Octree(r), b = scene.BruteForce(r);
        // The equality test comes first so that two misses agree even if their value were
        // infinite, where the difference would be NaN. Otherwise the negated comparison counts a
        // NaN as a mismatch.
        if (a != b && !(std::fabs(a - b) < 1e-6f)) ++mismatches;
    }
    state.counters["mismatches"] = mismatches;
#ifdef QUARBY_HAVE_EMBREE
    // Keyed by box count alone, which suffices because SceneOf keeps one scene per count. Repeated
    // runs reuse the built scene.
    static std::map<size_t, std::unique_ptr<EmbreeScene>> embree;
    auto& e = embree[scene.boxes.size()];
    if (!e) e = std::make_unique<EmbreeScene>(scene);
    const double embreeSeconds = bench::SecondsPerRay(scene.rays, scene.rays.size(), [&](const Ray& r) { return e->Cast(r); });
    state.counters["embree_over_octree"] = embreeSeconds / octreeSeconds;
#endif
}

void BM_OctreeCastRay(benchmark::State& state) {
    Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    size_t i = 0;
    // Timed by hand as well, because Report needs seconds per ray inside this function. The clock
    // is read before Report, keeping its brute-force work out of the figure.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(scene.Octree(scene.rays[i++ % scene.rays.size()]));
    const double perRay = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(i);
    state.SetItemsProcessed(static_cast<int64_t>(i));
    Report(state, scene, perRay);
}
BENCHMARK(BM_OctreeCastRay)->Arg(10000)->Arg(100000);

// The floor of BM_OctreeCastRay under the marking: the cells of each ray's box query walked and
// their marks written, nothing else. Counters: cells and marks (per ray) and mark_lines
// (distinct cache lines those marks are in).
void BM_OctreeRayMarkFloor(benchmark::State& state) {
    Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    // The box spans the clipped ray's two ends, so a diagonal ray reaches many cells it never
    // crosses: from (10, 10, 10) to (60, 40, 10) it covers 50 x 30.
    auto spanOf = [](const Ray& r) {
        RayInfo ray(r.start, r.end);
        ray.ClipToPositiveSpace();
        CBoundingBox span;
        span.SetFromTwoPoints(ray.start, ray.end);
        return span;
    };
    size_t i = 0;
    for (auto _ : state)
        bench::MarkFloorQuery(scene.tree, spanOf(scene.rays[i++ % scene.rays.size()]), CollisionFlags::Collidable, 0);
    state.SetItemsProcessed(static_cast<int64_t>(i));
    bench::MarkTraffic traffic;
    constexpr size_t kSample = 256;
    // Counted after the timed loop, since gathering cache lines in a set is slow. Lines are
    // distinct within one ray only; a line touched by two rays counts twice.
    for (size_t k = 0; k < kSample; ++k) {
        const bench::MarkTraffic t =
            bench::CountMarkTraffic(scene.tree, spanOf(scene.rays[k]), CollisionFlags::Collidable, 0);
        traffic.cells += t.cells;
        traffic.marks += t.marks;
        traffic.lines += t.lines;
    }
    state.counters["cells"] = traffic.cells / kSample;
    state.counters["marks"] = traffic.marks / kSample;
    state.counters["mark_lines"] = traffic.lines / kSample;
}
BENCHMARK(BM_OctreeRayMarkFloor)->Arg(10000)->Arg(100000);

void BM_OctreeMarchRay(benchmark::State& state) {
    Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(scene.March(scene.rays[i++ % scene.rays.size()]));
    state.SetItemsProcessed(static_cast<int64_t>(i));
}
BENCHMARK(BM_OctreeMarchRay)->Arg(10000)->Arg(100000);

void BM_BruteForceRay(benchmark::State& state) {
    Scene& scene = SceneOf(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(scene.BruteForce(scene.rays[i++ % scene.rays.size()]));
    state.SetItemsProcessed(static_cast<int64_t>(i));
}
BENCHMARK(BM_BruteForceRay)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
