#include "engine/physics/VClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>

#include "tests/engine/physics/PolyhedronFixtures.h"
#include "tests/engine/spatial/BoundedTestObjects.h"
#include "tests/support/TempFolder.h"

namespace {

struct Search {
    float distance;
    const Feature* f1;
    const Feature* f2;
    CVector3 c1, c2;
    bool failed;
};

Search Track(const Polyhedron* a, const Polyhedron* b, const FrameTransform& X12, const Feature* f1 = nullptr,
           const Feature* f2 = nullptr) {
    Search s{};
    s.f1 = f1 ? f1 : &a->vertices.front();
    s.f2 = f2 ? f2 : &b->vertices.front();
    s.distance = VClip(a, b, X12, FrameTransform::Invert(X12), s.f1, s.f2, s.c1, s.c2, &s.failed);
    return s;
}

FrameTransform Rotation(const CVector3& axis, float angle, const CVector3& t) {
    TMatrix m;
    AxisAngleToMatrix(m, axis.Normalized(), angle);
    FrameTransform x = FrameTransform::FromXForm(CXForm(m, t));
    return x;
}

// Closest distance of two segments.
float SegmentDistance(const CVector3& p1, const CVector3& q1, const CVector3& p2, const CVector3& q2) {
    const CVector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = d1.Dot(d1), e = d2.Dot(d2), f = d2.Dot(r);
    float s, t;
    const float c = d1.Dot(r), b = d1.Dot(d2), den = a * e - b * b;
    s = den > 1e-12f ? std::clamp((b * f - c * e) / den, 0.0f, 1.0f) : 0.0f;
    t = (b * s + f) / e;
    if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-c / a, 0.0f, 1.0f);
    } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
    }
    return ((p1 + d1 * s) - (p2 + d2 * t)).Length();
}

// The distance of two disjoint convex polyhedra by brute force: vertex-face where the vertex
// projects into the face, and every pair of edges.
float BruteDistance(const Polyhedron& a, const Polyhedron& b, const FrameTransform& X12) {
    float best = FLT_MAX;
    auto vertexFace = [&best](const Polyhedron& vs, const FrameTransform& X, const Polyhedron& fs) {
        for (const Vertex& v : vs.vertices) {
            const CVector3 p = X.Map(v.position);
            for (const Face& f : fs.faces) {
                bool inside = true;
                for (const BoundaryEntry& e : f.boundary) inside = inside && e.plane->Value(p) >= 0.0f;
                if (inside) best = std::min(best, std::fabs(f.plane.Value(p)));
            }
        }
    };
    vertexFace(a, X12, b);
    vertexFace(b, FrameTransform::Invert(X12), a);
    for (const Edge& ea : a.edges)
        for (const Edge& eb : b.edges)
            best = std::min(best, SegmentDistance(X12.Map(ea.tail->position), X12.Map(ea.head->position),
                                                  eb.tail->position, eb.head->position));
    return best;
}

// Separating-axis test over the face normals and the edge cross products.
bool Disjoint(const Polyhedron& a, const Polyhedron& b, const FrameTransform& X12) {
    std::vector<CVector3> pa, pb;
    for (const Vertex& v : a.vertices) pa.push_back(X12.Map(v.position));
    for (const Vertex& v : b.vertices) pb.push_back(v.position);
    std::vector<CVector3> axes;
    for (const Face& f : a.faces) axes.push_back(X12.Rotate(f.plane.normal));
    for (const Face& f : b.faces) axes.push_back(f.plane.normal);
    for (const Edge& ea : a.edges)
        for (const Edge& eb : b.edges) axes.push_back(X12.Rotate(ea.direction).Cross(eb.direction));
    for (const CVector3& axis : axes) {
        if (axis.LengthSquared() < 1e-10f) continue;
        float loA = FLT_MAX, hiA = -FLT_MAX, loB = FLT_MAX, hiB = -FLT_MAX;
        for (const CVector3& p : pa) loA = std::min(loA, p.Dot(axis)), hiA = std::max(hiA, p.Dot(axis));
        for (const CVector3& p : pb) loB = std::min(loB, p.Dot(axis)), hiB = std::max(hiB, p.Dot(axis));
        if (hiA < loB || hiB < loA) return true;
    }
    return false;
}

struct Shapes {
    Shapes() {
        cube = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
        box = HullOf(BoxCorners({-0.5f, -0.25f, -1.0f}, {0.5f, 0.25f, 1.0f}));
        round20 = HullOf(SpherePoints(20, 0.7f));
        round200 = HullOf(SpherePoints(200, 0.6f));
        // A piece as the rigid-body builder makes it: triangles, none of them coplanar.
        std::vector<CVector3> pillow = BoxCorners({-0.6f, -0.3f, -0.3f}, {0.6f, 0.3f, 0.3f});
        for (const CVector3& c : std::vector<CVector3>{{0.65f, 0, 0}, {-0.65f, 0, 0}, {0, 0.35f, 0}, {0, -0.35f, 0}, {0, 0, 0.35f}, {0, 0, -0.35f}})
            pillow.push_back(c);
        triangulated = TrianglesOf(pillow);
    }
    ~Shapes() {
        for (Polyhedron* p : {cube, box, round20, round200, triangulated}) p->Release();
    }
    Polyhedron *cube, *box, *round20, *round200, *triangulated;
};

TEST(VClipTest, SeparatedCubesFinishWithTheFacingFacesTwoApart) {
    Shapes s;
    const Search r = Track(s.cube, s.cube, Translation({-3, 0, 0}));  // cube 1's frame into cube 2's
    EXPECT_FALSE(r.failed);
    EXPECT_NEAR(r.distance, 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ(r.c1.x, 1.0f);  // on cube 1's face x = 1
    EXPECT_FLOAT_EQ(r.c2.x, 0.0f);  // on cube 2's face x = 0 (its own frame)
    EXPECT_FALSE(r.f1->kind == FeatureKind::Edge && r.f2->kind == FeatureKind::Face);
    EXPECT_FALSE(r.f1->kind == FeatureKind::Face && r.f2->kind == FeatureKind::Edge);

    // Restarting from the final pair with the same poses takes one handler call.
    Search again = Track(s.cube, s.cube, Translation({-3, 0, 0}), r.f1, r.f2);
    EXPECT_NEAR(again.distance, 2.0f, 1e-6f);
    EXPECT_EQ(GetVClipLastCallCount(), 1u);
    EXPECT_EQ(again.f1, r.f1);
    EXPECT_EQ(again.f2, r.f2);
}

TEST(VClipTest, ClosestFeatureKindsOfTheNamedCases) {
    Shapes s;
    // Corner to corner along the diagonal.
    Search vv = Track(s.cube, s.cube, Translation({-2, -2, -2}));
    EXPECT_NEAR(vv.distance, std::sqrt(3.0f), 1e-5f);
    EXPECT_EQ(vv.f1->kind, FeatureKind::Vertex);
    EXPECT_EQ(vv.f2->kind, FeatureKind::Vertex);
    ExpectVec(vv.c1, {1, 1, 1});
    ExpectVec(vv.c2, {0, 0, 0});

    // Parallel edges: cube 2 one up and one across, so the closest features are the edges along
    // y; started from them, the first edge's end is taken (den = 0).
    const Edge* alongY[2] = {nullptr, nullptr};
    for (const Edge& e : s.cube->edges) {
        const CVector3 m = (e.tail->position + e.head->position) * 0.5f;
        if (std::fabs(e.direction.y) == 1.0f && m.x == 1.0f && m.z == 1.0f) alongY[0] = &e;
        if (std::fabs(e.direction.y) == 1.0f && m.x == 0.0f && m.z == 0.0f) alongY[1] = &e;
    }
    ASSERT_TRUE(alongY[0] && alongY[1]);
    Search ee = Track(s.cube, s.cube, Translation({-2, -0.25f, -2}), alongY[0], alongY[1]);
    EXPECT_NEAR(ee.distance, std::sqrt(2.0f), 1e-5f);
    ASSERT_EQ(ee.f1->kind, FeatureKind::Edge);
    ASSERT_EQ(ee.f2->kind, FeatureKind::Edge);
    const Edge* e1 = static_cast<const Edge*>(ee.f1);
    EXPECT_TRUE(ee.c1 == e1->tail->position || ee.c1 == e1->head->position);

    // An edge of a box turned 45 degrees about y hanging over the cube's top face: an
    // edge-face pair is never final, the distance is the gap below the edge.
    const FrameTransform turned = FrameTransform::Compose(
        Rotation({0, 1, 0}, 0.78539816f, {0.5f, 0.5f, 1.0f + std::sqrt(0.5f) + 0.25f}), Translation({-0.5f, -0.5f, -0.5f}));
    Search ef = Track(s.cube, s.cube, turned);
    EXPECT_NEAR(ef.distance, 0.25f, 1e-5f);
    EXPECT_FALSE(ef.failed);
    EXPECT_GT(ef.distance, 0.0f);
    EXPECT_FALSE((ef.f1->kind == FeatureKind::Edge && ef.f2->kind == FeatureKind::Face) ||
                 (ef.f1->kind == FeatureKind::Face && ef.f2->kind == FeatureKind::Edge));
}

TEST(VClipTest, OverlapAndTouchingReadAsContact) {
    Shapes s;
    const Search overlap = Track(s.cube, s.cube, Translation({-0.5f, 0, 0}));
    EXPECT_FALSE(overlap.failed);
    EXPECT_LE(overlap.distance, 0.0f);
    const Search inside = Track(s.box, s.cube, Translation({0.5f, 0.5f, 0.5f}));
    EXPECT_LE(inside.distance, 0.0f);

    // A tetrahedron's apex exactly on the cube's top face, inside it: -1 with distance 0 and the
    // closest point equal to the vertex.
    Polyhedron* tip = HullOf({{0, 0, 0}, {-0.2f, -0.2f, 0.5f}, {0.3f, -0.2f, 0.5f}, {0, 0.3f, 0.5f}});
    const Vertex* apex = nullptr;
    for (const Vertex& v : tip->vertices)
        if (v.position == CVector3(0, 0, 0)) apex = &v;
    ASSERT_NE(apex, nullptr);
    const Face* top = nullptr;
    for (const Face& f : s.cube->faces)
        if (f.plane.normal.z > 0.99f) top = &f;
    const Search touch = Track(tip, s.cube, Translation({0.5f, 0.5f, 1.0f}), apex, top);
    EXPECT_EQ(touch.distance, 0.0f);
    ExpectVec(touch.c2, {0.5f, 0.5f, 1.0f});
    tip->Release();
}

TEST(VClipTest, AgreesWithBruteForceOnRandomSeparatedPairsAndTracksCoherently) {
    Shapes s;
    const Polyhedron* shapes[] = {s.cube, s.box, s.round20, s.round200, s.triangulated};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int separated = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const Polyhedron* a = shapes[trial % 5];
        const Polyhedron* b = shapes[(trial / 5) % 5];
        const FrameTransform X = Rotation({u(rng), u(rng), u(rng) + 0.01f}, 3.0f * u(rng),
                                          CVector3(u(rng), u(rng), u(rng)) * 2.5f);
        Search r = Track(a, b, X);
        ASSERT_FALSE(r.failed) << trial;
        ASSERT_FALSE(r.f1->kind == FeatureKind::Face && r.f2->kind == FeatureKind::Face);
        const float brute = BruteDistance(*a, *b, X);
        if (Disjoint(*a, *b, X) && brute > 1e-3f) {
            ++separated;
            EXPECT_NEAR(r.distance, brute, 1e-4f * std::max(1.0f, brute)) << trial;
            EXPECT_NEAR((X.Map(r.c1) - r.c2).Length(), r.distance, 1e-4f) << trial;
        } else if (!Disjoint(*a, *b, X)) {
            EXPECT_LE(r.distance, 0.0f) << "apart reported for an overlapping pair " << trial;
        }
        // A small step from there starts where the last search ended and needs few calls.
        const FrameTransform Y = Rotation({0, 0, 1}, 0.01f, {0.003f, 0, 0});
        const FrameTransform moved = FrameTransform::Compose(X, Y);
        Search next = Track(a, b, moved, r.f1, r.f2);
        EXPECT_FALSE(next.failed);
        EXPECT_LT(GetVClipLastCallCount(), 40u) << trial;
    }
    EXPECT_GT(separated, 50);
}

TEST(VClipTest, CutOffSearchHasNoResultAndItsDumpStaysBounded) {
    testsupport::TempFolder folder;
    folder.MakeCurrent();
    // A corner whose Voronoi plane toward one edge disagrees with the edge's own plane: the
    // search goes back and forth between the corner and the edge.
    Polyhedron* cube = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    Vertex& corner = cube->vertices.front();
    NeighbourPlane& entry = corner.neighbours.front();
    Plane flipped = *entry.plane;
    flipped.normal = -flipped.normal;
    flipped.offset = -flipped.offset;
    entry.plane = &flipped;
    Polyhedron* other = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    const CVector3 out = corner.position + (corner.position - CVector3(0.5f, 0.5f, 0.5f)) * 4.0f;

    testing::internal::CaptureStderr();
    const Search r = Track(cube, other, Translation(-out), &corner, &other->vertices.front());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(GetVClipLastCallCount(), kVClipStepLimit + 1);
    EXPECT_GT(r.distance, 0.0f);  // never reads as contact
    EXPECT_NE(err.find("vclip cycle detected! \a\n"), std::string::npos);
    const std::string dump = folder.Get("vclipCrash");
    EXPECT_EQ(dump.rfind("(,)\n", 0), 0u);
    EXPECT_NE(dump.find("X12\n"), std::string::npos);
    EXPECT_NE(dump.find("\n\n ***** \n"), std::string::npos);

    // A full dump file is left as it is.
    folder.Put("vclipCrash", std::string(size_t(kVClipDumpLimit), 'x'));
    testing::internal::CaptureStderr();
    Track(cube, other, Translation(-out), &corner, &other->vertices.front());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vclip cycle detected!"), std::string::npos);
    EXPECT_EQ(folder.Get("vclipCrash").size(), size_t(kVClipDumpLimit));
    cube->Release();
    other->Release();
}

TEST(VClipTest, FaceFaceStartIsRefusedWithoutAResult) {
    Shapes s;
    testing::internal::CaptureStderr();
    const Search r = Track(s.cube, s.cube, Translation({-3, 0, 0}), &s.cube->faces.front(), &s.cube->faces.back());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\ninvalid feature pair combination in vclip\n");
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.distance, FLT_MAX);
}

}  // namespace
