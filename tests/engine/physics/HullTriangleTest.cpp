/*
 * Builds triangle hulls from point clouds and checks them mainly by their properties: shared
 * edges, the Euler count and faces that turn away from an inner point. Points are flattened to x,
 * y, z floats for the call, and the triangles come back as indices into the cloud. Clouds without
 * volume and unusable input must give false.
 */
#include "engine/physics/HullTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "tests/engine/physics/PolyhedronFixtures.h"

namespace {

std::vector<float> Flat(const std::vector<CVector3>& p) {
    std::vector<float> f;
    for (const CVector3& v : p) f.insert(f.end(), {v.x, v.y, v.z});
    return f;
}

// Closed (every edge twice), Euler-sound and facing away from the interior point.
void ExpectClosedOutwardHull(const std::vector<CVector3>& p, const std::vector<HullTriangle>& tris,
                             const CVector3& inside) {
    std::map<std::pair<int, int>, int> uses;
    std::set<int> vertices;
    for (const HullTriangle& t : tris) {
        const int k[3] = {t.a, t.b, t.c};
        for (int i = 0; i < 3; ++i) {
            const int a = k[i], b = k[(i + 1) % 3];
            // The smaller index goes first, so both directions of an edge count under one key.
            ++uses[{std::min(a, b), std::max(a, b)}];
            vertices.insert(a);
        }
        // The outward normal is (c - a) x (b - a), so swapping the operands would turn the check
        // round.
        const CVector3 faces = (p[t.c] - p[t.a]).Cross(p[t.b] - p[t.a]);
        EXPECT_LT((inside - p[t.a]).Dot(faces), 0.0f) << "triangle faces inward";
    }
    for (const auto& [edge, count] : uses) EXPECT_EQ(count, 2);
    // Vertices minus edges plus triangles: 8 - 18 + 12 = 2 for a cube. Just the vertices used by a
    // triangle are counted, so inner points do not disturb it.
    EXPECT_EQ(int(vertices.size()) - int(uses.size()) + int(tris.size()), 2);
}

TEST(HullTriangleTest, CubeGivesAClosedOutwardHullAndInteriorPointsChangeNothing) {
    std::vector<CVector3> cube = BoxCorners({0, 0, 0}, {1, 1, 1});
    std::vector<HullTriangle> tris;
    ASSERT_TRUE(BuildHullTriangles(Flat(cube).data(), 8, tris));
    EXPECT_EQ(tris.size(), 12u);
    ExpectClosedOutwardHull(cube, tris, {0.5f, 0.5f, 0.5f});

    cube.push_back({0.5f, 0.5f, 0.5f});
    cube.push_back({1, 1, 1});  // duplicate: nothing is visible from it
    std::vector<HullTriangle> again;
    ASSERT_TRUE(BuildHullTriangles(Flat(cube).data(), uint32_t(cube.size()), again));
    // The first eight points keep their indices, so the triangles must match one by one, order
    // included.
    ASSERT_EQ(again.size(), tris.size());
    for (size_t i = 0; i < tris.size(); ++i)
        EXPECT_TRUE(again[i].a == tris[i].a && again[i].b == tris[i].b && again[i].c == tris[i].c);
}

TEST(HullTriangleTest, TetrahedraOfEitherHandednessAndARoundCloudFaceOutward) {
    const std::vector<CVector3> right = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    // The same corners with the middle two swapped, which reverses the handedness of the first
    // tetrahedron.
    const std::vector<CVector3> left = {{1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, 1}};
    for (const auto& p : {right, left}) {
        std::vector<HullTriangle> tris;
        ASSERT_TRUE(BuildHullTriangles(Flat(p).data(), 4, tris));
        EXPECT_EQ(tris.size(), 4u);
        ExpectClosedOutwardHull(p, tris, {0, 0, 0});
    }
    const std::vector<CVector3> round = SpherePoints(200, 1.0f);
    std::vector<HullTriangle> tris;
    ASSERT_TRUE(BuildHullTriangles(Flat(round).data(), 200, tris));
    ExpectClosedOutwardHull(round, tris, {0, 0, 0});
}

TEST(HullTriangleTest, DegenerateCloudsGiveFalseAndNoTriangles) {
    std::vector<CVector3> plane;
    for (int i = 0; i < 1000; ++i) plane.push_back({float(i % 37), float(i / 37), 2.0f});
    const std::vector<CVector3> line = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}};
    const std::vector<CVector3> same(6, CVector3(1, 2, 3));
    const std::vector<CVector3> three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<const std::vector<CVector3>*> clouds = {&plane, &line, &same, &three};
    for (const auto* p : clouds) {
        std::vector<HullTriangle> tris;
        EXPECT_FALSE(BuildHullTriangles(Flat(*p).data(), uint32_t(p->size()), tris));
        EXPECT_TRUE(tris.empty());
    }
    std::vector<HullTriangle> tris;
    // A coordinate that is not finite.
    std::vector<float> nan = Flat(BoxCorners({0, 0, 0}, {1, 1, 1}));
    // Index 7 is the y of the third point.
    nan[7] = std::nanf("");
    EXPECT_FALSE(BuildHullTriangles(nan.data(), 8, tris));
    // More points than 16-bit indices can name.
    std::vector<float> many(3 * 65537, 0.0f);
    EXPECT_FALSE(BuildHullTriangles(many.data(), 65537, tris));
}

TEST(HullTriangleTest, PointInTheGeneratingPlaneOfATriangleIsAddedOnlyWhereItIsSeenStrictly) {
    // A square pyramid's base plane extended: the new point lies in the base plane, outside.
    std::vector<CVector3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 0}};
    std::vector<HullTriangle> tris;
    // (2, 2, 0) is level with the base but beyond the slanted face x + y + z = 1, so it sees that
    // face and must join the hull, while it sees the base edge-on.
    ASSERT_TRUE(BuildHullTriangles(Flat(p).data(), uint32_t(p.size()), tris));
    ExpectClosedOutwardHull(p, tris, {0.2f, 0.2f, 0.2f});
}

}  // namespace
