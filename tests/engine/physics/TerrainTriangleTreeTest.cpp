#include "engine/physics/TerrainTriangleTree.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/physics/BeamInfo.h"
#include "engine/scene/MeshPatch.h"
#include "engine/spatial/RayInfo.h"

namespace {

using Tree = TerrainTriangleTree;

// A ray that counts the triangle tests it is asked for.
class CountingRay : public RayInfo {
public:
    using RayInfo::RayInfo;
    bool IntersectTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& n, bool quad,
                           const CBoundingBox* box) override {
        ++tests;
        return RayInfo::IntersectTriangle(p0, p1, p2, n, quad, box);
    }
    int tests = 0;
};

// Adds a triangle whose tree normal, (c - a) x (b - a), faces up.
void AddUpTriangle(Tree& tree, const CVector3& a, const CVector3& b, const CVector3& c, float u0 = 0, float v0 = 0) {
    const uint16_t base = uint16_t(tree.vertices.size());
    tree.vertices.push_back({u0, v0, a});
    tree.vertices.push_back({u0 + 0.25f, v0, c});
    tree.vertices.push_back({u0, v0 + 0.25f, b});
    Tree::Triangle t;
    t.index[0] = base;
    t.index[1] = uint16_t(base + 1);
    t.index[2] = uint16_t(base + 2);
    tree.triangles.push_back(t);
}

// A heightfield of 2 x n x n triangles over [100, 100 + n] in x and y.
void AddTerrainGrid(Tree& tree, int n) {
    auto h = [](float x, float y) { return 50.0f + 2.0f * std::sin(x * 0.3f) * std::cos(y * 0.2f); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float x = 100.0f + float(i), y = 100.0f + float(j);
            const CVector3 a(x, y, h(x, y)), b(x + 1, y, h(x + 1, y)), c(x + 1, y + 1, h(x + 1, y + 1)),
                d(x, y + 1, h(x, y + 1));
            AddUpTriangle(tree, a, b, c);
            AddUpTriangle(tree, a, c, d);
        }
}

float BruteForce(const Tree& tree, RayInfo ray) {
    float best = kNoHitFraction;
    for (const Tree::Triangle& t : tree.triangles)
        if (ray.IntersectTriangle(tree.vertices[t.index[0]].position, tree.vertices[t.index[1]].position,
                                  tree.vertices[t.index[2]].position, t.normal, false, nullptr) &&
            ray.result.fraction < best)
            best = ray.result.fraction;
    return best;
}

class TerrainTriangleTreeTest : public ::testing::Test {
protected:
    void SetUp() override { Tree::ResetCache(); }
    void TearDown() override { Tree::ResetCache(); }
};

}  // namespace

TEST_F(TerrainTriangleTreeTest, SingleTriangleLeafReportsPatchParameters) {
    Tree tree;
    // Corner 0 has parameters (0.5, 0.5); corner 1, at +10 in y, +0.25 in u; corner 2, at +10
    // in x, +0.25 in v.
    AddUpTriangle(tree, {100, 100, 50}, {110, 100, 50}, {100, 110, 50}, 0.5f, 0.5f);
    tree.BuildNodes();
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].items.size(), 1u);
    EXPECT_NEAR(tree.triangles[0].normal.z, 1.0f, 1e-6f);
    RayInfo down(CVector3(102, 105, 60), CVector3(102, 105, 40));
    ASSERT_TRUE(Tree::Query(&tree, down));
    EXPECT_NEAR(down.result.fraction, 0.5f, 1e-6f);
    EXPECT_NEAR(down.result.u, 0.5f + 0.25f * 0.5f, 1e-6f);
    EXPECT_NEAR(down.result.v, 0.5f + 0.25f * 0.2f, 1e-6f);
    // One-sided: from below it misses.
    RayInfo up(CVector3(102, 105, 40), CVector3(102, 105, 60));
    EXPECT_FALSE(Tree::Query(&tree, up));
    EXPECT_EQ(up.result.fraction, kNoHitFraction);
}

TEST_F(TerrainTriangleTreeTest, SplitIsRefusedWhenEveryCentreFallsOnOneSide) {
    Tree tree;
    // Long in x, all centred on x = 110: every triangle goes to the lower side.
    for (int i = 0; i < 4; ++i)
        AddUpTriangle(tree, {100, 100.0f + i, 50}, {100, 101.0f + i, 50}, {120, 100.0f + i, 50});
    tree.BuildNodes();
    EXPECT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].items.size(), 4u);
}

TEST_F(TerrainTriangleTreeTest, SplitTreeAgreesWithBruteForce) {
    Tree tree;
    AddTerrainGrid(tree, 24);
    tree.BuildNodes();
    ASSERT_GT(tree.nodes.size(), 100u);
    // Split nodes hold exactly two children; every triangle sits in exactly one leaf.
    std::vector<int> seen(tree.triangles.size(), 0);
    for (const Tree::Node& node : tree.nodes) {
        if (!node.items.empty() && node.items[0].kind == 0) {
            EXPECT_EQ(node.items.size(), 2u);
            continue;
        }
        EXPECT_GT(node.items.size(), 0u);
        for (const Tree::Item& item : node.items) ++seen[item.index];
    }
    for (int count : seen) EXPECT_EQ(count, 1);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xy(98, 126), z(45, 58);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        RayInfo ray(CVector3(xy(rng), xy(rng), 60 + z(rng)), CVector3(xy(rng), xy(rng), z(rng) - 10));
        const float expected = BruteForce(tree, ray);
        const bool hit = Tree::Query(&tree, ray);
        EXPECT_EQ(hit, expected < kNoHitFraction) << i;
        if (hit) {
            ++hits;
            EXPECT_EQ(ray.result.fraction, expected) << i;
        }
    }
    EXPECT_GT(hits, 200);
    // Sweeps go through the same walk.
    BeamInfo sweep(CVector3(110.3f, 110.6f, 60), CVector3(110.3f, 110.6f, 40), 0.5f);
    EXPECT_TRUE(Tree::Query(&tree, sweep));
}

TEST_F(TerrainTriangleTreeTest, QueryBoxOutsideTheRootTestsNoTriangle) {
    Tree tree;
    AddTerrainGrid(tree, 8);
    tree.BuildNodes();
    CountingRay far(CVector3(300, 300, 60), CVector3(300, 300, 40));
    EXPECT_FALSE(Tree::Query(&tree, far));
    EXPECT_EQ(far.tests, 0);
    CountingRay near(CVector3(103.5f, 104.2f, 60), CVector3(103.5f, 104.2f, 40));
    EXPECT_TRUE(Tree::Query(&tree, near));
    EXPECT_GT(near.tests, 0);
    EXPECT_LT(near.tests, 20);
}

TEST_F(TerrainTriangleTreeTest, CacheRecyclesTheLeastRecentlyUsedSlot) {
    MeshPatch patch;
    patch.tiles.resize(65);
    CMeshPatchInstance instance(&patch, nullptr);
    Tree* first = Tree::Get(&instance, 0);
    EXPECT_EQ(instance.cacheSlots[0], 63u);  // the list runs from slot 63 to slot 0
    EXPECT_EQ(Tree::Get(&instance, 0), first);
    Tree* second = Tree::Get(&instance, 1);
    EXPECT_EQ(instance.cacheSlots[1], 62u);
    for (uint32_t tile = 2; tile < 65; ++tile) Tree::Get(&instance, tile);
    // Tile 64 took tile 0's slot; tile 0 again rebuilds in the slot of tile 1.
    EXPECT_EQ(instance.cacheSlots[64], 63u);
    EXPECT_EQ(first->tileIndex, 64);
    Tree* again = Tree::Get(&instance, 0);
    EXPECT_EQ(again, second);
    EXPECT_EQ(instance.cacheSlots[0], 62u);
    EXPECT_EQ(again->tileIndex, 0);
    EXPECT_EQ(again->patchInstance, &instance);
    // Tile 1 keeps its stale number and is rebuilt elsewhere.
    EXPECT_EQ(instance.cacheSlots[1], 62u);
    Tree* tile1 = Tree::Get(&instance, 1);
    EXPECT_NE(tile1, again);
    EXPECT_EQ(tile1->tileIndex, 1);
    EXPECT_EQ(instance.cacheSlots[1], 61u);
}

TEST_F(TerrainTriangleTreeTest, EqualHitsInTwoLeavesKeepTheFirstFound) {
    Tree tree;
    // Two overlapping coplanar pairs; their box centres (101 and 102.5) fall on either side of
    // the root's centre (102), so each pair becomes a leaf. The lower side is walked first.
    AddUpTriangle(tree, {100, 100, 50}, {102, 100, 50}, {102, 102, 50}, 0.0f, 0.0f);
    AddUpTriangle(tree, {100, 100, 50}, {102, 102, 50}, {100, 102, 50}, 0.0f, 0.0f);
    AddUpTriangle(tree, {101, 100, 50}, {104, 100, 50}, {104, 102, 50}, 0.5f, 0.5f);
    AddUpTriangle(tree, {101, 100, 50}, {104, 102, 50}, {101, 102, 50}, 0.5f, 0.5f);
    tree.BuildNodes();
    ASSERT_EQ(tree.nodes.size(), 3u);
    RayInfo ray(CVector3(101.5f, 100.5f, 60), CVector3(101.5f, 100.5f, 40));
    ASSERT_TRUE(Tree::Query(&tree, ray));
    EXPECT_NEAR(ray.result.fraction, 0.5f, 1e-6f);
    EXPECT_LT(ray.result.u, 0.5f);
    EXPECT_LT(ray.result.v, 0.5f);
}

namespace {

// The walk without pruning by the segment: every node whose box meets the query's bounds, in the
// tree's own order, a hit replaced only by a strictly nearer one.
CIntersectionResult PlainWalk(const Tree& tree, GenericIntersection& query) {
    CIntersectionResult best = query.result;
    best.Reset();
    std::vector<uint32_t> stack;
    if (!tree.nodes.empty() && !tree.triangles.empty()) stack.push_back(0);
    const CBoundingBox bounds = query.GetBounds();
    while (!stack.empty()) {
        const Tree::Node& node = tree.nodes[stack.back()];
        stack.pop_back();
        if (!node.box.Overlaps(bounds)) continue;
        for (const Tree::Item& item : node.items) {
            if (item.kind == 0) {
                stack.push_back(item.index);
                continue;
            }
            const Tree::Triangle& t = tree.triangles[item.index];
            if (!t.box.Overlaps(bounds)) continue;
            const Tree::Vertex& a = tree.vertices[t.index[0]];
            const Tree::Vertex& b = tree.vertices[t.index[1]];
            const Tree::Vertex& c = tree.vertices[t.index[2]];
            if (!query.IntersectTriangle(a.position, b.position, c.position, t.normal, false, nullptr)) continue;
            if (!(query.result.fraction < best.fraction)) continue;
            best = query.result;
            best.u = a.u + (b.u - a.u) * query.result.u + (c.u - a.u) * query.result.v;
            best.v = a.v + (b.v - a.v) * query.result.u + (c.v - a.v) * query.result.v;
        }
    }
    return best;
}

// The same hit, fraction, patch parameters, contact and normal, bit for bit.
::testing::AssertionResult SameAnswer(bool hit, const CIntersectionResult& got, const CIntersectionResult& expected) {
    bool same = hit == (expected.fraction < kNoHitFraction) && got.fraction == expected.fraction &&
                got.u == expected.u && got.v == expected.v;
    for (int a = 0; a < 3; ++a) same = same && got.point[a] == expected.point[a] && got.normal[a] == expected.normal[a];
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "hit " << hit << " fraction " << got.fraction << " u " << got.u << " v "
                                         << got.v << ", expected fraction " << expected.fraction << " u "
                                         << expected.u << " v " << expected.v;
}

}  // namespace

// Rays of every slant and length, grazing ones and ones along the grid's own lines, with
// duplicated triangles for ties: the same hit, contact, normal and patch parameters as the walk
// that tests every node the ray's box meets.
TEST_F(TerrainTriangleTreeTest, PrunedWalkMatchesThePlainWalkBitForBit) {
    Tree tree;
    AddTerrainGrid(tree, 24);
    const size_t once = tree.triangles.size();
    for (size_t i = 0; i < once; i += 7) tree.triangles.push_back(tree.triangles[i]);  // equal hits
    tree.BuildNodes();
    std::mt19937 random(99);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        CVector3 s(uniform(95, 130), uniform(95, 130), uniform(44, 60));
        CVector3 e(uniform(95, 130), uniform(95, 130), uniform(40, 60));
        switch (i % 5) {
            case 0: e.z = s.z; break;                         // level: grazing the hills
            case 1: e.x = s.x, e.y = s.y; break;              // straight down or up
            case 2: s.x = e.x = 100.0f + float(i % 24); break;  // along a grid line
            case 3: e = s + (e - s) * 0.01f; break;           // short
            default: break;
        }
        RayInfo pruned(s, e), plain(s, e);
        const bool hit = Tree::Query(&tree, pruned);
        const CIntersectionResult expected = PlainWalk(tree, plain);
        hits += hit;
        ASSERT_TRUE(SameAnswer(hit, pruned.result, expected)) << i;
    }
    EXPECT_GT(hits, 300);
}

// Rays laid on the tree's own node boxes: through their corners, along their faces, parallel to
// an axis and of length zero, with duplicated triangles for ties. The nearest-first walk gives
// the plain walk's answer bit for bit.
TEST_F(TerrainTriangleTreeTest, RaysOnNodeCornersAndFacesMatchThePlainWalk) {
    Tree tree;
    AddTerrainGrid(tree, 16);
    const size_t once = tree.triangles.size();
    for (size_t i = 0; i < once; i += 3) tree.triangles.push_back(tree.triangles[i]);
    tree.BuildNodes();
    std::vector<std::pair<CVector3, CVector3>> rays;
    for (size_t n = 0; n < tree.nodes.size(); n += 5) {
        const CBoundingBox& b = tree.nodes[n].box;
        const CVector3 lo = b.minimum, hi = b.maximum;
        const CVector3 corner(lo.x, lo.y, hi.z), far(hi.x, hi.y, lo.z);
        rays.push_back({corner + CVector3(0, 0, 5), far - CVector3(0, 0, 5)});     // corner to corner
        rays.push_back({CVector3(lo.x, lo.y, 60), CVector3(lo.x, lo.y, 40)});      // down a vertical edge
        rays.push_back({CVector3(lo.x, lo.y - 3, 60), CVector3(lo.x, hi.y + 3, 45)});  // in the face x = lo
        rays.push_back({CVector3(lo.x - 2, lo.y, lo.z), CVector3(hi.x + 2, lo.y, lo.z)});  // along x on an edge
        rays.push_back({CVector3(lo.x, lo.y - 2, hi.z), CVector3(lo.x, hi.y + 2, hi.z)});  // along y on an edge
        rays.push_back({corner, corner});                                            // zero length
        const CVector3 mid = (lo + hi) * 0.5f;
        rays.push_back({mid, mid});
    }
    int hits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        RayInfo walked(rays[i].first, rays[i].second), plain(rays[i].first, rays[i].second);
        const bool hit = Tree::Query(&tree, walked);
        const CIntersectionResult expected = PlainWalk(tree, plain);
        hits += hit;
        ASSERT_TRUE(SameAnswer(hit, walked.result, expected)) << i;
    }
    EXPECT_GT(hits, int(rays.size() / 4));
}

// Terrain far from the origin, where the floats' own steps are coarse, and at very small and
// very large scales, where the grown boxes and the packets' leaves hold few or many cells: the
// lanes' tests and the walk find what the plain walk finds, bit for bit.
TEST_F(TerrainTriangleTreeTest, RaysAtAnyScaleAndDistanceMatchThePlainWalk) {
    struct Case {
        float origin, cell, height;
    };
    const Case cases[] = {{100.0f, 1.0f, 2.0f}, {0.5f, 0.01f, 0.02f}, {3000.0f, 40.0f, 25.0f}, {90000.0f, 0.5f, 1.0f}};
    for (const Case& k : cases) {
        Tree tree;
        const int n = 20;
        auto h = [&](int i, int j) { return 50.0f + k.height * std::sin(float(i) * 0.7f) * std::cos(float(j) * 0.4f); };
        auto at = [&](int i, int j) { return CVector3(k.origin + float(i) * k.cell, k.origin + float(j) * k.cell, h(i, j)); };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                AddUpTriangle(tree, at(i, j), at(i + 1, j), at(i + 1, j + 1));
                AddUpTriangle(tree, at(i, j), at(i + 1, j + 1), at(i, j + 1));
            }
        tree.BuildNodes();
        ASSERT_FALSE(tree.rayNodes.empty());
        std::mt19937 random(7);
        auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
        const float lo = k.origin - k.cell, hi = k.origin + float(n + 1) * k.cell;
        const float top = 50.0f + 2.0f * k.height, bottom = 50.0f - 2.0f * k.height;
        int hits = 0;
        for (int i = 0; i < 1500; ++i) {
            CVector3 s(uniform(lo, hi), uniform(lo, hi), uniform(50.0f, top));
            CVector3 e(uniform(lo, hi), uniform(lo, hi), uniform(bottom, 50.0f));
            if (i % 3 == 0) e.x = s.x, e.y = s.y;                                 // straight down
            if (i % 3 == 1) s = at(i % n, (i / n) % n) + CVector3(0, 0, k.height);  // from above a corner
            RayInfo walked(s, e), plain(s, e);
            const bool hit = Tree::Query(&tree, walked);
            const CIntersectionResult expected = PlainWalk(tree, plain);
            hits += hit;
            ASSERT_TRUE(SameAnswer(hit, walked.result, expected)) << k.origin << " " << k.cell << " ray " << i;
        }
        EXPECT_GT(hits, 500) << k.origin << " " << k.cell;
    }
}
