/*
 * Checks the mass integrals, hulls, closest distances and contact results of polyhedron trees
 * against values worked out by hand. Leaves share counted polyhedra; an inner node sums its
 * children's moments and can build a hull over them, and the distance search looks at that hull
 * before the pieces. The search leaves its feature pair in a cache shared by all trees, and
 * deleting a tree removes its records. The sweep query turns interpenetration at the end pose into
 * a hit fraction and a normal.
 */
#include "engine/physics/PolyhedronTree.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "engine/physics/FeaturePairCache.h"
#include "engine/physics/PolyhedronInfo.h"
#include "tests/engine/physics/PolyhedronFixtures.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

struct MassCase {
    const char* name;
    std::vector<CVector3> points;
    float volume;
    // products holds the xy, yz and zx integrals in that order. For the box from (1, 0, -1) to (2,
    // 2, 2) the means are 1.5, 1 and 0.5, so with volume 6 they are 9, 3 and 4.5.
    CVector3 first, second, products;
};

TEST(PolyhedronTreeTest, LeafMassPropertiesMatchClosedForms) {
    // Box [a, b]: volume V, first V (a + b) / 2, second V (a^2 + ab + b^2) / 3, products from the
    // means. Tetrahedron (0, e_x, e_y, e_z): 1/6, 1/24 each, 1/60 each, 1/120 each.
    const MassCase cases[] = {
        {"unit cube", BoxCorners({0, 0, 0}, {1, 1, 1}), 1.0f, {0.5f, 0.5f, 0.5f}, {1 / 3.f, 1 / 3.f, 1 / 3.f},
         {0.25f, 0.25f, 0.25f}},
        {"box 1 x 2 x 3 at (1, 0, -1)", BoxCorners({1, 0, -1}, {2, 2, 2}), 6.0f, {9.0f, 6.0f, 3.0f},
         {6.0f * 7 / 3.f, 6.0f * 4 / 3.f, 6.0f * 3 / 3.f}, {6.0f * 1.5f * 1.0f, 6.0f * 1.0f * 0.5f, 6.0f * 0.5f * 1.5f}},
        {"corner tetrahedron", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1 / 6.f, {1 / 24.f, 1 / 24.f, 1 / 24.f},
         {1 / 60.f, 1 / 60.f, 1 / 60.f}, {1 / 120.f, 1 / 120.f, 1 / 120.f}},
    };
    for (const MassCase& c : cases) {
        Polyhedron* p = HullOf(c.points);
        PolyhedronTree* t = LeafOf(p);
        EXPECT_NEAR(t->volume, c.volume, 1e-5f) << c.name;
        ExpectVec(t->firstMoments, c.first, c.name);
        ExpectVec(t->secondMoments, c.second, c.name);
        ExpectVec(t->products, c.products, c.name);
        delete t;
        p->Release();
    }
    Polyhedron* cube = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    PolyhedronTree* t = LeafOf(cube);
    // Measured from the cube's centre to a corner; from the origin it would be the square root of
    // 3.
    EXPECT_NEAR(t->radius, std::sqrt(3.0f) / 2.0f, 1e-6f);
    delete t;
    cube->Release();
}

TEST(PolyhedronTreeTest, InnerNodeSumsItsChildrenInItsFrameAndCopiesShareThePolyhedra) {
    Polyhedron* cube = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    PolyhedronTree root;
    root.children.push_back(LeafOf(cube));
    root.children.push_back(LeafOf(cube));
    root.children[1]->polyhedronToBody.t = CVector3(2, 0, 0);
    root.ComputeMassProperties();
    EXPECT_NEAR(root.volume, 2.0f, 1e-6f);
    // The second cube covers x 2 to 3 in the node's frame. Its x mean is 2.5, its x second moment
    // (4 + 6 + 9) / 3 = 19/3, and its xy product 2.5 * 0.5 = 1.25.
    ExpectVec(root.firstMoments, {3, 1, 1});
    ExpectVec(root.secondMoments, {1 / 3.f + 19 / 3.f, 2 / 3.f, 2 / 3.f});
    ExpectVec(root.products, {0.25f + 1.25f, 0.5f, 0.25f + 1.25f});

    const int32_t before = cube->referenceCount;
    PolyhedronTree* copy = PolyhedronTree::Copy(root);
    ASSERT_EQ(copy->children.size(), 2u);
    EXPECT_NE(copy->children[0], root.children[0]);
    EXPECT_EQ(copy->children[0]->GetPolyhedron(), cube);
    EXPECT_EQ(cube->referenceCount, before + 2);
    ExpectVec(copy->children[1]->polyhedronToBody.t, {2, 0, 0});
    delete copy;
    EXPECT_EQ(cube->referenceCount, before);
    cube->Release();
}

TEST(PolyhedronTreeTest, HullOfChildrenDropsInnerVerticesAndNamesTheRest) {
    Polyhedron* big = HullOf(BoxCorners({0, 0, 0}, {2, 2, 2}));
    Polyhedron* small = HullOf(BoxCorners({0, 0, 0}, {0.5f, 0.5f, 0.5f}));
    PolyhedronTree root;
    root.children.push_back(LeafOf(big));
    root.children.push_back(LeafOf(small));
    // The hull follows placement, while the mass sums above follow polyhedronToBody. The small
    // cube lands at 0.75 to 1.25 on each axis, so its 8 corners are dropped and the names must
    // still run v0 to v7 without a gap.
    root.children[1]->placement.translation = CVector3(0.75f, 0.75f, 0.75f);  // inside the big one
    ASSERT_EQ(root.BuildHullOfChildren(), 0);
    ASSERT_EQ(root.GetPolyhedron()->vertices.size(), 8u);
    int i = 0;
    for (const Vertex& v : root.GetPolyhedron()->vertices) EXPECT_EQ(std::string(v.name), "v" + std::to_string(i++));
    EXPECT_EQ(root.GetPolyhedron()->faces.size(), 6u);
    big->Release();
    small->Release();
}

TEST(PolyhedronTreeTest, FeaturePairsAreKeptPerTreePairAndForgottenWithTheirTree) {
    FeaturePairCache& cache = GetFeaturePairCache();
    cache.Clear();
    Polyhedron* cube = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    auto* a = LeafOf(cube);
    auto* b = LeafOf(cube);
    CVector3 ca, cb;
    // X takes a's coordinates into b's. The first cube then lies at x -3 to -2 against the second
    // at 0 to 1, a gap of 2.
    const FrameTransform X = Translation({-3, 0, 0});
    EXPECT_NEAR(VClipTrees(a, b, X, FrameTransform::Invert(X), cache, ca, cb), 2.0f, 1e-6f);
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    const FeaturePairCache::Record r = cache.FindOrInsert(a, b);
    EXPECT_NE(r.featureA, &cube->vertices.front());  // moved on from the first vertices
    // Asking for the reversed pair inserts a fresh record with no features, which makes two. Both
    // name a, so deleting a removes both.
    EXPECT_EQ(cache.FindOrInsert(b, a).featureA, nullptr);  // ordered pairs
    EXPECT_EQ(cache.GetEntryCount(), 2u);
    delete a;
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    delete b;

    // Growth past the bucket count keeps every record.
    std::vector<PolyhedronTree*> trees;
    for (int k = 0; k < 3100; ++k) trees.push_back(new PolyhedronTree);
    for (size_t k = 0; k + 1 < trees.size(); ++k) cache.FindOrInsert(trees[k], trees[k + 1]).featureA = &cube->vertices.back();
    EXPECT_GE(cache.GetBucketCount(), 6151u);
    // FindOrInsert would answer a lost pair with a new, empty record, so the comparison catches
    // anything dropped while the table grew to hold the 3099 pairs.
    for (size_t k = 0; k + 1 < trees.size(); ++k) EXPECT_EQ(cache.FindOrInsert(trees[k], trees[k + 1]).featureA, &cube->vertices.back());
    for (PolyhedronTree* t : trees) delete t;
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    cube->Release();
}

TEST(PolyhedronTreeTest, CompositeTreesSearchTheHullsFirstAndThePiecesOnlyWhenApart) {
    FeaturePairCache& cache = GetFeaturePairCache();
    // An L of two unit cubes: (0..1, 0..1) and (1..2, 0..1) raised to z 1..2 over the first.
    Polyhedron* cube = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    auto makeL = [cube] {
        auto* root = new PolyhedronTree;
        root->children.push_back(LeafOf(cube));
        root->children.push_back(LeafOf(cube));
        // The raised cube gets the same offset in placement, which the hull is built from, and in
        // polyhedronToBody, which the mass sums use. If they differed, the hull would no longer
        // match the pieces. Both must be set before the hull is built.
        root->children[1]->placement.translation = CVector3(1, 0, 1);
        root->children[1]->polyhedronToBody.t = CVector3(1, 0, 1);
        root->BuildHullOfChildren();
        return root;
    };
    PolyhedronTree* a = makeL();
    auto* probe = LeafOf(cube);
    CVector3 ca, cb;
    // The probe cube in the empty corner of the L (x 1.25..2.25, z 0..1): inside the hull, clear
    // of both pieces. The hulls' distance (<= 0) comes back without a look at the pieces.
    FrameTransform X = Translation({-1.25f, 0, 0});
    EXPECT_LE(VClipTrees(a, probe, X, FrameTransform::Invert(X), cache, ca, cb), 0.0f);
    // Apart from the hull: the nearest piece decides.
    X = Translation({-4, 0, -1});
    EXPECT_NEAR(VClipTrees(a, probe, X, FrameTransform::Invert(X), cache, ca, cb), 2.0f, 1e-5f);
    // Only x is pinned. Parallel faces leave y and z free, so z is compared with itself and y only
    // has to agree with the other point, as X has no shift in y.
    ExpectVec(ca, {2, cb.y, ca.z});
    EXPECT_NEAR(ca.x, 2.0f, 1e-5f);

    // A tree whose hull failed has no faces and meets nothing.
    PolyhedronTree flat;
    auto* sheet = new Polyhedron;
    for (const CVector3& v : std::vector<CVector3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}) sheet->AddVertex(v);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sheet->BuildHull(), 1);
    testing::internal::GetCapturedStderr();
    flat.SetPolyhedron(sheet);
    flat.ComputeMassProperties();
    EXPECT_EQ(flat.volume, 0.0f);
    EXPECT_TRUE(std::isfinite(flat.radius));
    X = Translation({0, 0, 0});
    // X is the identity and so its own inverse. The sheet lies in the probe's bottom plane, yet
    // the answer is FLT_MAX, since there are no faces to search.
    EXPECT_EQ(VClipTrees(&flat, probe, X, X, cache, ca, cb), FLT_MAX);
    delete a;
    delete probe;
    cube->Release();
}

TEST(PolyhedronInfoTest, SweepHitsOnlyOnInterpenetrationWithNormalAndFraction) {
    Polyhedron* cube = HullOf(BoxCorners({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
    PolyhedronTree* moving = LeafOf(cube);
    PolyhedronTree* ground = LeafOf(cube);
    const CXForm groundPose(CVector3(10, 10, 10));
    CPolyhedronInfo q;
    q.tree = moving;
    q.endPose = CXForm(CVector3(1, 2, 3));
    const CBoundingBox b = q.GetBounds();
    ExpectVec(b.minimum, {-99, -98, -97});
    ExpectVec(b.maximum, {101, 102, 103});

    struct Case {
        const char* name;
        float startZ, endZ;
        bool hit;
        float fraction;
    };
    // The ground's top is at z = 10.5 and the mover's half height is 0.5, so contact is at 11.
    // From 12 to 10.8 the mover covers 1 of 1.2 m before that, a fraction of 0.833. A start at
    // 10.9 is already 0.1 deep and gives 0, while an exact touch counts as no hit.
    const Case cases[] = {
        {"apart", 12.0f, 11.5f, false, 0.0f},
        {"just clear at the end", 12.0f, 11.001f, false, 0.0f},
        {"touching exactly at the end", 12.0f, 11.0f, false, 0.0f},
        {"ends 0.2 deep", 12.0f, 10.8f, true, 1.0f / 1.2f},
        {"already inside at the start", 10.9f, 10.8f, true, 0.0f},
    };
    // Slightly turned and offset, so that no two features coincide (exactly coincident
    // features of interpenetrating boxes end the search at distance 0, which reads as touching).
    TMatrix turn;
    // A turn about z keeps the mover's bottom level, so the contact height and the +z normal stay
    // the same.
    AxisAngleToMatrix(turn, {0, 0, 1}, 0.05f);
    for (const Case& c : cases) {
        q.startPose = CXForm(turn, CVector3(10.1f, 10.13f, c.startZ));
        q.endPose = CXForm(turn, CVector3(10.1f, 10.13f, c.endZ));
        q.result = CIntersectionResult();
        testing::internal::CaptureStderr();
        EXPECT_EQ(q.IntersectPolyhedron(ground, &groundPose), c.hit) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Dist: "), std::string::npos);
        if (!c.hit) {
            EXPECT_EQ(q.result.fraction, kNoHitFraction) << c.name;
            continue;
        }
        EXPECT_NEAR(q.result.fraction, c.fraction, 0.02f) << c.name;
        // Out of the ground toward the mover: its top face normal.
        ExpectVec(q.result.normal, {0, 0, 1}, c.name, 1e-4f);
    }
    delete moving;
    delete ground;
    cube->Release();
}

TEST(PolyhedronInfoTest, ContactNormalFollowsTheFeatureKinds) {
    Polyhedron* cube = HullOf(BoxCorners({0, 0, 0}, {1, 1, 1}));
    const Face* top = nullptr;
    for (const Face& f : cube->faces)
        if (f.plane.normal.z > 0.9f) top = &f;
    const Vertex* v = &cube->vertices.front();
    const Edge* e1 = &cube->edges.front();
    TMatrix quarter;
    AxisAngleToMatrix(quarter, {1, 0, 0}, 1.5707964f);
    const CXForm turned(quarter, CVector3());
    const CXForm still;
    // The normal points from B towards A: a face of B is used as it is, a face of A negated. The
    // expected vectors go through RotateVector too, so the test does not depend on the sense of
    // the quarter turn.
    ExpectVec(ContactNormal(v, still, top, turned), turned.RotateVector({0, 0, 1}), "face of B");
    ExpectVec(ContactNormal(top, turned, v, still), -turned.RotateVector({0, 0, 1}), "face of A, vertex of B");
    ExpectVec(ContactNormal(v, still, v, turned), turned.RotateVector(v->normalSum), "vertex-vertex");
    ExpectVec(ContactNormal(v, turned, e1, still), -turned.RotateVector(v->normalSum), "vertex-edge");
    const CVector3 ee = ContactNormal(e1, turned, e1, still);
    EXPECT_NEAR(ee.Length(), 1.0f, 1e-5f);
    cube->Release();
}

}  // namespace
