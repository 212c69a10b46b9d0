/*
 * Builds small convex solids, by hull or face by face, and tests their topology, planes and names
 * and the verdict of Check. Check returns 0 for a sound solid and 1 otherwise; it reports
 * nonconvex edges on stderr and a failed Euler count on stdout, so the tests capture the streams
 * to tell the two apart. Polyhedra are counted: a test takes one count, by AddRef or through
 * HullOf and TrianglesOf, and gives it back with Release.
 */
#include "engine/physics/Polyhedron.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/engine/physics/PolyhedronFixtures.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

const Face* FaceWithNormal(const Polyhedron& p, const CVector3& n) {
    for (const Face& f : p.faces)
        if ((f.plane.normal - n).Length() < 1e-5f) return &f;
    return nullptr;
}

// Averages both ends of every boundary edge, so it does not matter which way an edge runs along
// this face. Each corner ends two edges and is counted twice: a quad sums 8 positions, hence the
// divisor 2 * 4. The face must have at least one boundary entry.
CVector3 Centre(const Face& f) {
    CVector3 sum;
    for (const BoundaryEntry& e : f.boundary) sum += e.edge->tail->position + e.edge->head->position;
    return sum / float(2 * f.boundary.size());
}

TEST(PolyhedronTest, CubeHullMergesCoplanarTrianglesIntoSixSoundQuads) {
    Polyhedron* cube = new Polyhedron;
    cube->AddRef();
    for (const CVector3& c : BoxCorners({0, 0, 0}, {1, 1, 1})) cube->AddVertex(c);
    ASSERT_EQ(cube->BuildHull(), 0);
    EXPECT_EQ(cube->vertices.size(), 8u);
    // The 12 hull triangles have 18 edges; merging drops the diagonal of each of the 6 sides,
    // which leaves 12.
    EXPECT_EQ(cube->edges.size(), 12u);
    ASSERT_EQ(cube->faces.size(), 6u);
    int index = 0;
    for (const Face& f : cube->faces) {
        EXPECT_EQ(f.sideCount, 4u);
        EXPECT_EQ(f.boundary.size(), 4u);
        EXPECT_EQ(std::string(f.name), "f" + std::to_string(index++));
        // Outward: the centre lies behind every face.
        EXPECT_LT(f.plane.Value({0.5f, 0.5f, 0.5f}), 0.0f);
    }
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(cube->Check(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const Vertex& v : cube->vertices) {
        const CVector3 diagonal = (v.position - CVector3(0.5f, 0.5f, 0.5f)).Normalized();
        // Three perpendicular faces meet at each corner, so their normals add up to the direction
        // of the diagonal. The comparison with a unit vector also shows that normalSum is stored
        // at length 1.
        ExpectVec(v.normalSum, diagonal, "vertex normal", 1e-5f);
    }
    for (const Edge& e : cube->edges) {
        ASSERT_NE(e.left, nullptr);
        ASSERT_NE(e.right, nullptr);
        // The side planes point into their faces: each face's centre is on the positive side.
        EXPECT_GT(e.leftPlane.Value(Centre(*e.left)), 0.0f);
        EXPECT_GT(e.rightPlane.Value(Centre(*e.right)), 0.0f);
    }
    cube->Release();
}

TEST(PolyhedronTest, TopFrontEdgeOfACubeHasItsSidePlanesPointingIntoBothFaces) {
    Polyhedron* cube = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    const Face* top = FaceWithNormal(*cube, {0, 0, 1});
    const Face* front = FaceWithNormal(*cube, {0, -1, 0});
    ASSERT_TRUE(top && front);
    const Edge* shared = nullptr;
    for (const Edge& e : cube->edges)
        if ((e.left == top && e.right == front) || (e.left == front && e.right == top)) shared = &e;
    ASSERT_NE(shared, nullptr);
    // Which face ends up left or right depends on how the hull was built, so the plane is chosen
    // by face. The shared edge lies at y = 0, z = 1: the top face extends from it towards +y and
    // the front face towards -z.
    const Plane& intoTop = shared->left == top ? shared->leftPlane : shared->rightPlane;
    const Plane& intoFront = shared->left == top ? shared->rightPlane : shared->leftPlane;
    ExpectVec(intoTop.normal, {0, 1, 0}, "into the top face");
    ExpectVec(intoFront.normal, {0, 0, -1}, "into the front face");
    cube->Release();
}

TEST(PolyhedronTest, HullDropsInteriorAndDuplicatePointsAndFailsCleanlyOnDegenerateSets) {
    std::vector<CVector3> points = BoxCorners({0, 0, 0}, {2, 2, 2});
    points.push_back({1, 1, 1});  // inside
    points.push_back({0, 0, 0});  // duplicate of a corner
    Polyhedron* p = HullOf(points);
    EXPECT_EQ(p->vertices.size(), 8u);
    for (const Vertex& v : p->vertices) EXPECT_NE(v.position, CVector3(1, 1, 1));
    EXPECT_EQ(p->faces.size(), 6u);
    p->Release();

    struct Case {
        const char* name;
        std::vector<CVector3> points;
    };
    const Case degenerate[] = {
        {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"one plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 3, 0}}},
        {"one line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}},
        {"no points", {}},
        {"a coordinate that is not a number", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {std::nanf(""), 1, 1}}},
    };
    // A failed build returns 1 and leaves no faces or edges. In the last case four good corners
    // come with one NaN point, and the whole build fails rather than dropping that point.
    for (const Case& c : degenerate) {
        auto* q = new Polyhedron;
        q->AddRef();
        for (const CVector3& v : c.points) q->AddVertex(v);
        testing::internal::CaptureStderr();
        EXPECT_EQ(q->BuildHull(), 1) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("error building convex hull of Polyhedron \a\nexitcode: "), std::string::npos) << c.name;
        EXPECT_TRUE(q->faces.empty()) << c.name;
        EXPECT_TRUE(q->edges.empty()) << c.name;
        q->Release();
    }
    // qhull is usable again after its error exit.
    Polyhedron* again = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(again->faces.size(), 6u);
    again->Release();
}

TEST(PolyhedronTest, FlatEdgesBetweenCoplanarTrianglesFailTheCheck) {
    testing::internal::CaptureStderr();
    // Capture starts before the solid is built because TrianglesOf runs Check itself, which
    // already reports the flat edges.
    Polyhedron* box = TrianglesOf(BoxCorners({-1, -0.5f, -0.25f}, {1, 0.5f, 0.25f}));
    EXPECT_EQ(box->faces.size(), 12u);
    EXPECT_EQ(box->Check(), 1);
    testing::internal::GetCapturedStderr();
    box->Release();
    // Pushing each face's centre out a little leaves no two triangles in one plane.
    std::vector<CVector3> pillow = BoxCorners({-1, -0.5f, -0.25f}, {1, 0.5f, 0.25f});
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f}) {
            CVector3 c;
            // For axis 0 the new points are (-1.02, 0, 0) and (1.02, 0, 0), just outside the sides
            // at -1 and 1. Six such points join the 8 corners.
            c[axis] = side * (CVector3(1, 0.5f, 0.25f)[axis] + 0.02f);
            pillow.push_back(c);
        }
    testing::internal::CaptureStderr();
    Polyhedron* p = TrianglesOf(pillow);
    EXPECT_EQ(p->Check(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    p->Release();
}

TEST(PolyhedronTest, InwardTetrahedronReportsEveryEdgeButPassesEuler) {
    auto* t = new Polyhedron;
    t->AddRef();
    Vertex& a = t->AddVertex({0, 0, 0}, "a");
    Vertex& b = t->AddVertex({1, 0, 0}, "b");
    Vertex& c = t->AddVertex({0, 1, 0}, "c");
    Vertex& d = t->AddVertex({0, 0, 1}, "d");
    // Counter-clockwise seen from inside: the normals point in.
    t->AddFace("abc", {&a, &b, &c}, false);
    t->AddFace("abd", {&b, &a, &d}, false);
    t->AddFace("acd", {&a, &c, &d}, false);
    t->AddFace("bcd", {&b, &d, &c}, false);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The normal of abc is +z, towards d and so into the solid. The other faces are wound inward
    // as well, which makes all six edges nonconvex.
    EXPECT_EQ(t->Check(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    size_t count = 0;
    for (size_t at = err.find("\anonconvex edge:  tail="); at != std::string::npos;
         at = err.find("\anonconvex edge:  tail=", at + 1))
        ++count;
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(t->vertices.size() - t->edges.size() + t->faces.size(), 2u);
    t->Release();
}

TEST(PolyhedronTest, SharedEdgeWalkedTheSameWayFailsEuler) {
    auto* t = new Polyhedron;
    t->AddRef();
    Vertex& a = t->AddVertex({0, 0, 0});
    Vertex& b = t->AddVertex({1, 0, 0});
    Vertex& c = t->AddVertex({0, 1, 0});
    Vertex& d = t->AddVertex({0, 0, 1});
    // Face 1 shares all three of its sides in the same direction with a neighbour: a-b with face
    // 2, c-a with face 3 and b-c with face 4. A closed solid needs each edge walked once each way,
    // which would give 6 edges here.
    t->AddFace("1", {&a, &b, &c}, true);
    t->AddFace("2", {&a, &b, &d}, true);  // walks a-b in the same direction
    t->AddFace("3", {&a, &d, &c}, true);
    t->AddFace("4", {&b, &c, &d}, true);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(t->Check(), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("\apolyhedral Euler formula failure: nv=4 ne=", 0), 0u);
    t->Release();
}

TEST(PolyhedronTest, NamesKeepFourteenCharactersAndEdgeNamesShareOneBuffer) {
    auto* t = new Polyhedron;
    t->AddRef();
    Vertex& v3 = t->AddVertex({0, 0, 0}, "v3");
    Vertex& v7 = t->AddVertex({1, 0, 0}, "v7");
    Vertex& v9 = t->AddVertex({0, 1, 0}, "v9");
    const Face& f = t->AddFace("fourteen_chars", {&v3, &v7, &v9}, false);
    EXPECT_STREQ(f.GetName(), "fourteen_chars");
    Vertex& longer = t->AddVertex({0, 0, 1}, "fifteen_chars__");
    EXPECT_EQ(std::strlen(longer.GetName()), 14u);
    const char* first = t->edges.front().GetName();
    EXPECT_STREQ(first, "v3:v7");
    // The call for the second edge rewrites the buffer that first points to, so first now reads
    // v7:v9. Code that needs two edge names at once must copy the first.
    const char* second = std::next(t->edges.begin())->GetName();
    EXPECT_STREQ(second, "v7:v9");
    EXPECT_STREQ(first, "v7:v9");
    t->Release();
}

}  // namespace
