/*
 * Runs segment queries against a box, a triangle, a sphere and a two-leaf sphere tree, and clips
 * segments to positive space. A query returns whether it hit and leaves the details in ray.result,
 * whose fraction runs from 0 at the start to 1 at the end. The box, triangle, sphere and clipping
 * tests loop over worked cases. The tree tests share a fixture, and a logging ray shows which
 * flags the walk sets.
 */
#include "engine/spatial/RayInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/spatial/BoundingSphereNode.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// From outside the entry wall is reported, from inside the exit wall. Going from x = 5 to 25, the
// wall x = 10 gives (10 - 5) / 20 = 0.25. With both ends inside no wall is crossed, so the
// fraction is 0 and the normal stays unwritten.
TEST(RayInfoTest, BoxCrossings) {
    const CBoundingBox box(CVector3(10, 10, 10), CVector3(20, 20, 20));
    const CVector3 untouched(7, 7, 7);
    using Case = ProbeCase;
    // In the edge case x = 10 and y = 10 are both reached at 0.5 and the y face is expected, so
    // the order of the axes matters.
    const Case cases[] = {
        {"both ends inside", {12, 12, 12}, {18, 15, 15}, true, 0.0f, {12, 12, 12}, untouched},
        {"leaves through +x", {15, 15, 15}, {25, 15, 15}, true, 0.5f, {20, 15, 15}, {1, 0, 0}},
        {"passes through", {5, 15, 15}, {25, 15, 15}, true, 0.25f, {10, 15, 15}, {-1, 0, 0}},
        {"comes in through -z", {15, 15, 0}, {15, 15, 15}, true, 10.0f / 15.0f, {15, 15, 10}, {0, 0, -1}},
        {"edge: second crossing wins", {5, 5, 15}, {15, 15, 15}, true, 0.5f, {10, 10, 15}, {0, -1, 0}},
        {"both below on x", {5, 5, 5}, {9, 30, 30}, false, 0, {}, {}},
        {"both above on y", {5, 25, 15}, {25, 25, 15}, false, 0, {}, {}},
        {"beside a corner", {5, 15, 15}, {15, 30, 15}, false, 0, {}, {}},
        {"NaN start", {kNaN, 15, 15}, {25, 15, 15}, false, 0, {}, {}},
    };
    for (const Case& c : cases) {
        RayInfo ray(c.s, c.e);
        ray.result.normal = untouched;
        ray.result.point = untouched;
        ASSERT_EQ(ray.IntersectBox(box), c.hit) << c.name;
        if (!c.hit) continue;
        EXPECT_NEAR(ray.result.fraction, c.fraction, 1e-6f) << c.name;
        ExpectVec(ray.result.point, c.point, c.name);
        ExpectVec(ray.result.normal, c.normal, c.name);
    }
    RayInfo bad(CVector3(kNaN, 15, 15), CVector3(25, 15, 15));
    bad.IntersectBox(box);
    EXPECT_EQ(bad.result.fraction, kNoHitFraction);
}

struct TriangleCase {
    const char* name;
    CVector3 s, e;
    bool quad;
    bool oneSided, twoSided;
    float fraction, u, v;
    CVector3 normal;  // as reported by the test that hits (one-sided when both hit)
};

TEST(RayInfoTest, TriangleOneSidedAndTwoSided) {
    const CVector3 p0(10, 10, 10), p1(20, 10, 10), p2(10, 20, 10), n(0, 0, 1);
    // u and v run along p0p1 and p0p2, so (12, 12) gives (12 - 10) / 10 = 0.2 for each. At (18,
    // 18) the sum 0.8 + 0.8 exceeds 1, which misses the triangle but lies within the
    // parallelogram.
    const TriangleCase cases[] = {
        {"down onto the front", {12, 12, 15}, {12, 12, 5}, false, true, true, 0.5f, 0.2f, 0.2f, n},
        {"up onto the back", {12, 12, 5}, {12, 12, 15}, false, false, true, 0.5f, 0.2f, 0.2f, -n},
        {"parallel", {12, 12, 15}, {18, 12, 15}, false, false, false, 0, 0, 0, n},
        {"stops short", {12, 12, 15}, {12, 12, 12}, false, false, false, 0, 0, 0, n},
        {"beyond the hypotenuse", {18, 18, 15}, {18, 18, 5}, false, false, false, 0.5f, 0.8f, 0.8f, n},
        {"parallelogram", {18, 18, 15}, {18, 18, 5}, true, true, true, 0.5f, 0.8f, 0.8f, n},
    };
    for (const TriangleCase& c : cases) {
        RayInfo one(c.s, c.e);
        EXPECT_EQ(one.IntersectTriangle(p0, p1, p2, n, c.quad, nullptr), c.oneSided) << c.name;
        // A fresh ray, because a one-sided miss can leave its plane crossing in the result.
        RayInfo two(c.s, c.e);
        EXPECT_EQ(two.IntersectTriangleTwoSided(p0, p1, p2, n, c.quad, nullptr), c.twoSided) << c.name;
        RayInfo& hit = c.oneSided ? one : two;
        if (!c.oneSided && !c.twoSided) continue;
        EXPECT_NEAR(hit.result.fraction, c.fraction, 1e-6f) << c.name;
        EXPECT_NEAR(hit.result.u, c.u, 1e-5f) << c.name;
        EXPECT_NEAR(hit.result.v, c.v, 1e-5f) << c.name;
        ExpectVec(hit.result.normal, c.normal, c.name);
        ExpectVec(hit.result.point, c.s + (c.e - c.s) * c.fraction, c.name);
    }
}

// The return value, not the fraction, tells a hit: at (19, 19) u + v is 1.8, outside the triangle,
// yet the result already describes the plane crossing.
TEST(RayInfoTest, OneSidedMissLeavesThePlaneCrossingBehind) {
    const CVector3 p0(10, 10, 10), p1(20, 10, 10), p2(10, 20, 10), n(0, 0, 1);
    RayInfo ray(CVector3(19, 19, 15), CVector3(19, 19, 5));
    EXPECT_FALSE(ray.IntersectTriangle(p0, p1, p2, n, false, nullptr));
    EXPECT_FLOAT_EQ(ray.result.fraction, 0.5f);
    ExpectVec(ray.result.point, CVector3(19, 19, 10), "plane crossing");
    ExpectVec(ray.result.normal, n, "normal as given");
}

TEST(RayInfoTest, SphereHits) {
    const CVector3 c(50, 50, 50);
    const float r = 2.0f;
    using Case = ProbeCase;
    // The near surface at x = 48 gives (48 - 40) / 20 = 0.4, and a distance of exactly r counts as
    // a hit. A start inside gives fraction 0, but the normal points from centre to start for the
    // 0.01 long segment and against the direction of travel for the longer one.
    const Case cases[] = {
        {"short segment inside", {50.5f, 50, 50}, {50.5f, 50, 50.01f}, true, 0, {50.5f, 50, 50}, {1, 0, 0}},
        {"short segment outside", {53, 50, 50}, {53, 50, 50.01f}, false, 0, {}, {}},
        {"through the middle", {40, 50, 50}, {60, 50, 50}, true, 0.4f, {48, 50, 50}, {-1, 0, 0}},
        {"start inside", {51, 50, 50}, {61, 50, 50}, true, 0, {51, 50, 50}, {-1, 0, 0}},
        {"grazing at exactly r", {40, 52, 50}, {60, 52, 50}, true, 0.5f, {50, 52, 50}, {0, 1, 0}},
        {"passes beside", {40, 53, 50}, {60, 53, 50}, false, 0, {}, {}},
        {"ends before it", {40, 50, 50}, {45, 50, 50}, false, 0, {}, {}},
    };
    for (const Case& k : cases) {
        RayInfo ray(k.s, k.e);
        ASSERT_EQ(ray.IntersectSphere(c, r), k.hit) << k.name;
        if (!k.hit) continue;
        EXPECT_NEAR(ray.result.fraction, k.fraction, 1e-5f) << k.name;
        ExpectVec(ray.result.point, k.point, k.name);
        ExpectVec(ray.result.normal, k.normal, k.name);
    }
    RayInfo detectOnly(CVector3(40, 50, 50), CVector3(60, 50, 50));
    // With no flags set the query still answers yes or no, but the fraction stays at no hit.
    detectOnly.flags = 0;
    EXPECT_TRUE(detectOnly.IntersectSphere(c, r));
    EXPECT_EQ(detectOnly.result.fraction, kNoHitFraction);
}

TEST(RayInfoTest, ClipToPositiveSpace) {
    struct Case {
        const char* name;
        CVector3 s, e, clippedS, clippedE;
    };
    // A negative x moves along the segment to 2, while 1 stays because it is not negative. Between
    // -5 and 1 no point has x = 2, so both ends become 2. A zero-length segment is left as it is.
    const Case cases[] = {
        {"starts below x", {-5, 10, 10}, {20, 10, 10}, {2, 10, 10}, {20, 10, 10}},
        {"ends below x", {20, 10, 10}, {-5, 10, 10}, {20, 10, 10}, {2, 10, 10}},
        {"positive but under 2 is left alone", {1, 1, 1}, {5, 5, 5}, {1, 1, 1}, {5, 5, 5}},
        {"wholly below 2 on x collapses", {-5, 10, 10}, {1, 10, 10}, {2, 10, 10}, {2, 10, 10}},
        {"zero length", {-5, 10, 10}, {-5, 10, 10}, {-5, 10, 10}, {-5, 10, 10}},
    };
    for (const Case& c : cases) {
        RayInfo ray(c.s, c.e);
        ray.ClipToPositiveSpace();
        ExpectVec(ray.start, c.clippedS, c.name);
        ExpectVec(ray.end, c.clippedE, c.name);
    }
    RayInfo exact(CVector3(-5, 10, 10), CVector3(20, 10, 10));
    exact.ClipToPositiveSpace();
    EXPECT_EQ(exact.start.x, 2.0f);
}

// Records the flags each sphere test sees.
class RecordingRay : public RayInfo {
public:
    using RayInfo::RayInfo;
    // Logs before delegating, so an entry holds the flags the walk had set for that test.
    bool IntersectSphere(const CVector3& c, float r) override {
        seen.push_back(flags);
        centres.push_back(c);
        return RayInfo::IntersectSphere(c, r);
    }
    std::vector<uint32_t> seen;
    std::vector<CVector3> centres;
};

// Root enclosing leaf A at x = 30 and leaf B at x = 20, in that order.
struct TwoLeafTree {
    TwoLeafTree() {
        root.AllocateChildren(2);
        root.children[0].centre = CVector3(30, 10, 10);
        root.children[0].radius = 1;
        root.children[1].centre = CVector3(20, 10, 10);
        root.children[1].radius = 1;
        // Has to follow the leaf setup, since the root's sphere is derived from the leaves.
        root.EncloseChildren();
    }
    SphereTreeRef Ref() { return {&root, nullptr, 0, &root}; }
    CBoundingSphereNode root;
};

TEST(SphereTreeWalkTest, KeepsTheNearestLeafAndTestsInnerNodesWithoutContactData) {
    TwoLeafTree tree;
    RecordingRay ray(CVector3(10, 10, 10), CVector3(40, 10, 10));
    ray.flags = QueryFlags::ContactData | 0x4;
    ASSERT_TRUE(ray.IntersectSphereTree(tree.Ref()));
    EXPECT_NEAR(ray.result.fraction, 9.0f / 30.0f, 1e-6f);  // leaf B, though A came first
    // The root is tested with InitialOverlap alone, then both leaves with the caller's 0x5. The
    // extra 0x4 shows that the other flags are restored along with ContactData.
    EXPECT_EQ(ray.seen, (std::vector<uint32_t>{QueryFlags::InitialOverlap, 0x5, 0x5}));
    EXPECT_EQ(ray.flags, 0x5u);
}

TEST(SphereTreeWalkTest, FirstLeafEndsTheWalkWithFlag0x10) {
    TwoLeafTree tree;
    RayInfo ray(CVector3(10, 10, 10), CVector3(40, 10, 10));
    ray.flags = QueryFlags::ContactData | QueryFlags::FirstLeafEndsWalk;
    ASSERT_TRUE(ray.IntersectSphereTree(tree.Ref()));
    EXPECT_NEAR(ray.result.fraction, 19.0f / 30.0f, 1e-6f);  // leaf A, not the nearest
}

TEST(SphereTreeWalkTest, NoLeafHitLeavesNoHit) {
    TwoLeafTree tree;
    // Through the root's sphere between the leaves.
    RayInfo ray(CVector3(25, 0, 10), CVector3(25, 20, 10));
    // Shows that the root is hit, so the miss below comes from the leaves. It also fills
    // ray.result, so the walk has to reset the fraction.
    ASSERT_TRUE(ray.IntersectSphere(tree.root.centre, tree.root.radius));
    EXPECT_FALSE(ray.IntersectSphereTree(tree.Ref()));
    EXPECT_EQ(ray.result.fraction, kNoHitFraction);
}

TEST(SphereTreeWalkTest, CacheCentresRefreshOncePerPoseStamp) {
    TwoLeafTree tree;
    std::unique_ptr<CBoundingSphereNode> cache(tree.root.CopyTransformed(nullptr, nullptr));
    CXForm pose(CVector3(100, 0, 0));
    RecordingRay ray(CVector3(110, 10, 10), CVector3(140, 10, 10));
    // The pose moves leaf B from x = 20 to 120, and the node keeps the stamp it was posed for.
    ASSERT_TRUE(ray.IntersectSphereTree({&tree.root, &pose, 7, cache.get()}));
    EXPECT_EQ(cache->children[1].centre, CVector3(120, 10, 10));
    EXPECT_EQ(cache->children[1].stamp, 7u);

    pose.translation = CVector3(200, 0, 0);  // same stamp: the cache stays as it is
    ray.IntersectSphereTree({&tree.root, &pose, 7, cache.get()});
    EXPECT_EQ(cache->children[1].centre, CVector3(120, 10, 10));
    // A new stamp recomputes the centre from the unposed tree, giving an offset of 200, not 100 +
    // 200. Callers must change the stamp whenever the pose changes.
    ray.IntersectSphereTree({&tree.root, &pose, 8, cache.get()});
    EXPECT_EQ(cache->centre, tree.root.centre + CVector3(200, 0, 0));
}

}  // namespace
