// Spatial face clusters: merging by inflated boxes, absorbing small clusters, halving large ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <vector>

#include "engine/scene/FaceCluster.h"
#include "engine/scene/ShadedMesh.h"

namespace {

using Faces = std::vector<uint32_t>;
const CVector3 kNoSizeLimit(FLT_MAX, FLT_MAX, FLT_MAX);

// Appends a triangle with corners at, at + u and at + v.
uint32_t AddFace(ShadedMesh& m, const CVector3& at, const CVector3& u = {1, 0, 0}, const CVector3& v = {0, 1, 0}) {
    const uint16_t base = uint16_t(m.vertices.size());
    for (const CVector3& p : {at, at + u, at + v}) m.vertices.push_back(p);
    for (uint16_t k = 0; k < 3; ++k) m.faceIndices.push_back(uint16_t(base + k));
    m.faces.emplace_back();
    return uint32_t(m.faces.size() - 1);
}

Faces AllFaces(const ShadedMesh& m) {
    Faces f(m.GetFaceCount());
    for (uint32_t i = 0; i < f.size(); ++i) f[i] = i;
    return f;
}

std::vector<Faces> Cluster(const ShadedMesh& m, uint32_t small, int32_t large, const CVector3& size = kNoSizeLimit) {
    std::vector<FaceCluster> clusters;
    m.ClusterFaces(AllFaces(m), clusters, small, large, size);
    std::vector<Faces> faces;
    for (const FaceCluster& c : clusters) faces.push_back(c.faces);
    return faces;
}

TEST(FaceCluster, FacesMergeWhenTheirInflatedBoxesReachEachOther) {
    ShadedMesh none;
    EXPECT_TRUE(Cluster(none, 1, 100).empty());

    struct Case {
        float gap;
        size_t clusters;
    };
    for (const Case c : {Case{2.0f, 1}, Case{2.1f, 2}}) {
        ShadedMesh m;
        AddFace(m, {0, 0, 0});
        AddFace(m, {1.0f + c.gap, 0, 0});
        EXPECT_EQ(Cluster(m, 1, 100).size(), c.clusters) << c.gap;
    }

    // A face reaching two clusters merges both: the one merged last comes first.
    ShadedMesh m;
    AddFace(m, {0, 0, 0});
    AddFace(m, {10, 0, 0});
    AddFace(m, {3, 0, 0}, {5, 0, 0});
    std::vector<FaceCluster> clusters;
    m.ClusterFaces(AllFaces(m), clusters, 1, 100, kNoSizeLimit);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].faces, (Faces{1, 0, 2}));
    EXPECT_FLOAT_EQ(clusters[0].box.minimum.x, -1.01f);
    EXPECT_FLOAT_EQ(clusters[0].box.maximum.x, 12.01f);
}

TEST(FaceCluster, SmallClustersAreAbsorbedByTheNeighbourThatGrowsLeast) {
    ShadedMesh m;
    AddFace(m, {0, 0, 0});
    AddFace(m, {10, 0, 0});
    AddFace(m, {30, 0, 0});
    EXPECT_EQ(Cluster(m, 1, 100), (std::vector<Faces>{{0}, {1}, {2}}));
    // The first joins its near neighbour, that pair joins the last, which then stands alone.
    EXPECT_EQ(Cluster(m, 100, 100), (std::vector<Faces>{{0, 1, 2}}));
    // A face next to the second makes a pair; with a limit of two the first face joins that pair
    // (it grows less than the far face would), and the far face then joins them too.
    AddFace(m, {11, 0, 0});
    EXPECT_EQ(Cluster(m, 2, 100), (std::vector<Faces>{{2, 0, 1, 3}}));
}

TEST(FaceCluster, LargeClustersAreHalvedAtTheMeanOfTheirCorners) {
    // Five faces in a row merge into one cluster 7 wide.
    ShadedMesh row;
    for (int i = 0; i < 5; ++i) AddFace(row, {1.5f * float(i), 0, 0});
    EXPECT_EQ(Cluster(row, 1, 100).size(), 1u);
    std::vector<FaceCluster> halves;
    row.ClusterFaces(AllFaces(row), halves, 1, 100, {3, FLT_MAX, FLT_MAX});
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[0].faces, (Faces{0, 1, 2}));
    EXPECT_EQ(halves[1].faces, (Faces{3, 4}));
    // Parts take the plain boxes of their triangles.
    EXPECT_EQ(halves[0].box.minimum, CVector3(0, 0, 0));
    EXPECT_EQ(halves[0].box.maximum, CVector3(4, 1, 0));

    // Four faces are never divided for their size, only for their count.
    ShadedMesh four;
    for (int i = 0; i < 4; ++i) AddFace(four, {1.5f * float(i), 0, 0});
    EXPECT_EQ(Cluster(four, 1, 100, {0.1f, 0.1f, 0.1f}).size(), 1u);
    EXPECT_EQ(Cluster(four, 1, 1), (std::vector<Faces>{{0}, {1}, {2}, {3}}));

    // Faces whose centroids coincide cannot be told apart and stay together.
    ShadedMesh stack;
    for (int i = 0; i < 3; ++i) AddFace(stack, {0, 0, 0});
    EXPECT_EQ(Cluster(stack, 1, 1), (std::vector<Faces>{{0, 1, 2}}));
    EXPECT_EQ(Cluster(stack, 1, -1), (std::vector<Faces>{{0, 1, 2}}));
}

TEST(FaceCluster, EqualCentroidSpreadsSplitAlongTheFirstAxis) {
    // Three faces whose centroids spread equally along two axes; the first axis of the tie is
    // cut first, which separates the face at (2, 1) before the face at (1, 2).
    struct Case {
        const char* name;
        CVector3 a, b, u, v;
    };
    const Case cases[] = {
        {"x before y", {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {"y before z", {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        ShadedMesh m;
        AddFace(m, {0, 0, 0}, c.u, c.v);
        AddFace(m, c.a * 2 + c.b, c.u, c.v);
        AddFace(m, c.a + c.b * 2, c.u, c.v);
        EXPECT_EQ(Cluster(m, 1, 1), (std::vector<Faces>{{0}, {2}, {1}})) << c.name;
    }
}

TEST(FaceCluster, LoaderArgumentsGiveOneClusterPerMaterialGroup) {
    // Two material groups, each scattered over islands far apart.
    ShadedMesh m;
    Faces groups[2];
    for (int i = 0; i < 12; ++i) groups[i % 2].push_back(AddFace(m, {float(i % 3) * 40, float(i / 3) * 25, float(i % 2) * 9}));
    const uint32_t F = m.GetFaceCount();
    for (const Faces& group : groups) {
        std::vector<FaceCluster> clusters;
        m.ClusterFaces(group, clusters, F, int32_t(2 * F), kNoSizeLimit);
        ASSERT_EQ(clusters.size(), 1u);
        Faces got = clusters[0].faces;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, group);
    }
}

}  // namespace
