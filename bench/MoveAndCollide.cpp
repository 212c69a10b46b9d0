// One tick of swept-sphere move-and-collide for 50 and 500 spheres rolling and bouncing over a
// terrain of about 200,000 collision polygons in the octree. Counters: spheres, triangles,
// us_per_sphere (time per sphere move) and blocked_per_move (blocked sweeps per move). Beside it,
// re-filing the 500 spheres as they move, with allocations_per_refile (heap allocations per
// re-file once warm).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <memory>
#include <random>
#include <vector>

#include "BenchTerrain.h"
#include "OctreeMarkFloor.h"
#include "engine/physics/SphereCollisionObject.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"

// Every heap allocation of the program, counted. (The replaced pair is malloc and free; GCC
// takes the inlined free for a mismatch with new.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
std::atomic<uint64_t> g_allocations{0};

void* operator new(size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr float kTick = 0.033f;

struct World {
    explicit World(int spheres) {
        const float size = bench::kOrigin * 2 + bench::kTerrainSize;
        tree.Create(CBoundingBox(CVector3(2, 2, 2), CVector3(size, size, size)));
        for (const bench::TerrainTile& tile : bench::MakeTerrainTiles()) {
            auto mesh = std::make_unique<ShadedMesh>();
            mesh->vertices = tile.vertices;
            for (size_t i = 0; i < tile.indices.size(); i += 3) {
                const CVector3& a = tile.vertices[tile.indices[i]];
                const CVector3& b = tile.vertices[tile.indices[i + 1]];
                const CVector3& c = tile.vertices[tile.indices[i + 2]];
                for (int k = 0; k < 3; ++k) mesh->faceIndices.push_back(uint16_t(tile.indices[i + k]));
                mesh->faceNormals.push_back((b - a).Cross(c - a).Normalized());
                mesh->faces.emplace_back();
            }
            auto instance = std::make_unique<CMeshInstance>();
            instance->mesh = mesh.get();
            BuildTerrainCollision(&tree, instance.get(), nullptr, 6, nullptr, false, false);
            triangles += mesh->GetFaceCount();
            meshes.push_back(std::move(mesh));
            instances.push_back(std::move(instance));
        }
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> xy(bench::kOrigin + 10, bench::kOrigin + bench::kTerrainSize - 10);
        std::uniform_real_distribution<float> speed(-6.0f, 6.0f);
        for (int i = 0; i < spheres; ++i) {
            auto s = std::make_unique<CSphereCollisionObject>();
            const float x = xy(rng), y = xy(rng);
            s->Create(CXForm(CVector3(x, y, bench::TerrainHeight(x, y) + 1.0f)), CVector3(speed(rng), speed(rng), 0),
                      0.5f, nullptr, 0.2f, 0.05f, 0.3f, 0.0f);
            tree.AddObject(s.get(), 7, 3);
            balls.push_back(std::move(s));
        }
    }
    ~World() {
        for (auto& b : balls) tree.RemoveObject(b.get());
        for (auto& i : instances) ReleaseTerrainCollision(i.get(), &tree);
    }

    void Tick() {
        const float lo = bench::kOrigin + 5, hi = bench::kOrigin + bench::kTerrainSize - 5;
        for (auto& b : balls) {
            b->Accelerate(CVector3(0, 0, -1), 9.8f, kTick);
            // Turn back at the terrain's edge.
            CVector3& p = b->transform.translation;
            if ((p.x < lo && b->velocity.x < 0) || (p.x > hi && b->velocity.x > 0)) b->velocity.x = -b->velocity.x;
            if ((p.y < lo && b->velocity.y < 0) || (p.y > hi && b->velocity.y > 0)) b->velocity.y = -b->velocity.y;
            b->MoveAndCollide(&tree, kTick, false, 4, nullptr);
            blocked += b->hitObjects.size();
            ++moves;
        }
    }

    COctree tree;
    std::vector<std::unique_ptr<ShadedMesh>> meshes;
    std::vector<std::unique_ptr<CMeshInstance>> instances;
    std::vector<std::unique_ptr<CSphereCollisionObject>> balls;
    size_t triangles = 0;
    size_t blocked = 0;
    size_t moves = 0;
};

World& WorldOf(int spheres) {
    static std::map<int, std::unique_ptr<World>> worlds;
    auto& w = worlds[spheres];
    if (!w) {
        w = std::make_unique<World>(spheres);
        for (int i = 0; i < 30; ++i) w->Tick();  // settle onto the ground
    }
    return *w;
}

void BM_MoveAndCollideTick(benchmark::State& state) {
    World& world = WorldOf(int(state.range(0)));
    world.blocked = world.moves = 0;
    for (auto _ : state) world.Tick();
    state.SetItemsProcessed(int64_t(world.moves));
    state.counters["spheres"] = double(world.balls.size());
    state.counters["triangles"] = double(world.triangles);
    state.counters["us_per_sphere"] =
        benchmark::Counter(double(world.moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["blocked_per_move"] = world.moves ? double(world.blocked) / double(world.moves) : 0.0;
}
BENCHMARK(BM_MoveAndCollideTick)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The box queries alone: each sphere's box grown by a metre, collidable objects asked for, for
// 5, 50 and 500 spheres (the cells they reach cached, then not). Counters: us_per_query and
// found (objects per query).
void BM_QueryBoxes(benchmark::State& state) {
    World& world = WorldOf(int(state.range(0)));
    BoundedObjectList out;
    size_t found = 0, queries = 0;
    for (auto _ : state) {
        for (auto& b : world.balls) {
            CBoundingBox box = b->box;
            box.Inflate(CVector3(1, 1, 1));
            out.clear();
            world.tree.QueryBox(box, &out, CollisionFlags::Collidable, 0);
            found += out.size();
            ++queries;
        }
    }
    state.counters["us_per_query"] =
        benchmark::Counter(double(queries), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["found"] = queries ? double(found) / double(queries) : 0.0;
}
BENCHMARK(BM_QueryBoxes)->Arg(5)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The floor of BM_QueryBoxes under the marking: the same queries' cells walked and their marks
// written, nothing else. Counters: us_per_query, cells and marks (per query) and mark_lines
// (distinct cache lines those marks are in).
void BM_QueryBoxesMarkFloor(benchmark::State& state) {
    World& world = WorldOf(int(state.range(0)));
    auto boxOf = [](const CSphereCollisionObject& b) {
        CBoundingBox box = b.box;
        box.Inflate(CVector3(1, 1, 1));
        return box;
    };
    size_t queries = 0;
    for (auto _ : state) {
        for (auto& b : world.balls) {
            bench::MarkFloorQuery(world.tree, boxOf(*b), CollisionFlags::Collidable, 0);
            ++queries;
        }
    }
    bench::MarkTraffic traffic;
    for (auto& b : world.balls) {
        const bench::MarkTraffic t = bench::CountMarkTraffic(world.tree, boxOf(*b), CollisionFlags::Collidable, 0);
        traffic.cells += t.cells;
        traffic.marks += t.marks;
        traffic.lines += t.lines;
    }
    state.counters["us_per_query"] =
        benchmark::Counter(double(queries), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["cells"] = traffic.cells / double(world.balls.size());
    state.counters["marks"] = traffic.marks / double(world.balls.size());
    state.counters["mark_lines"] = traffic.lines / double(world.balls.size());
}
BENCHMARK(BM_QueryBoxesMarkFloor)->Arg(500)->Unit(benchmark::kMillisecond);

// Each sphere's box moved a little and the sphere filed again, back and forth.
void BM_RefileSpheres(benchmark::State& state) {
    static World world(500);
    auto refileAll = [](World& w, float shift) {
        for (auto& b : w.balls) {
            b->box.minimum.x += shift, b->box.maximum.x += shift;
            b->box.minimum.y += shift, b->box.maximum.y += shift;
            w.tree.AddObject(b.get(), 7, 3);
        }
    };
    for (int i = 0; i < 4; ++i) refileAll(world, i % 2 ? -0.7f : 0.7f);  // warm-up
    uint64_t refiles = 0, allocations = 0;
    float shift = 0.7f;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load();
        refileAll(world, shift);
        allocations += g_allocations.load() - before;
        refiles += world.balls.size();
        shift = -shift;
    }
    state.SetItemsProcessed(int64_t(refiles));
    state.counters["allocations_per_refile"] = refiles ? double(allocations) / double(refiles) : 0.0;
}
BENCHMARK(BM_RefileSpheres)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
