/*
 * Checks the bounding-sphere tree and the free geometry functions against answers worked out by
 * hand. The sphere tests build small trees in place, then enclose, bound, copy and free them. The
 * helper tests pass literal points and matrices through one function or a related group, often
 * adding a degenerate input such as a zero-length line. Tests share no state, but within one a
 * later check may rely on what an earlier call left behind.
 */
#include "engine/spatial/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/spatial/BoundingSphereNode.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

TEST(BoundingSphereNodeTest, EncloseChildrenUsesHalfTheBoxDiagonal) {
    CBoundingSphereNode node;
    node.AllocateChildren(2);
    node.children[1].centre = CVector3(2, 0, 0);
    node.children[0].radius = node.children[1].radius = 1;
    // The children's spheres fill a box from (-1, -1, -1) to (3, 1, 1). Its half extents are 2, 1
    // and 1, so the radius is sqrt(4 + 1 + 1), looser than the 2 that would just hold both
    // spheres.
    node.EncloseChildren();
    ExpectVec(node.centre, CVector3(1, 0, 0));
    EXPECT_NEAR(node.radius, std::sqrt(6.0f), 1e-6f);

    // With no children there is nothing to enclose, so the old centre and radius are reset to zero
    // rather than kept.
    CBoundingSphereNode empty;
    empty.centre = CVector3(5, 5, 5);
    empty.radius = 3;
    empty.EncloseChildren();
    EXPECT_EQ(empty.centre, CVector3());
    EXPECT_EQ(empty.radius, 0.0f);
}

TEST(BoundingSphereNodeTest, BoundsComeFromTheLeavesNotTheInnerSphere) {
    CBoundingSphereNode node;
    node.radius = 100;
    node.AllocateChildren(2);
    node.children[0].centre = CVector3(1, 1, 1);
    node.children[0].radius = 1;
    node.children[1].AllocateChildren(1);
    node.children[1].radius = 50;
    node.children[1].children[0].centre = CVector3(5, 0, 0);
    node.children[1].children[0].radius = 0.5f;
    // Only the leaves count: they span 0 to 2 on each axis, and 4.5 to 5.5 by -0.5 to 0.5. The
    // radii 100 and 50 sit on nodes with children and would swamp the result if they were used.
    const CBoundingBox b = node.GetBounds();
    ExpectVec(b.minimum, CVector3(0, -0.5f, -0.5f));
    ExpectVec(b.maximum, CVector3(5.5f, 2, 2));
}

TEST(BoundingSphereNodeTest, CopyTransformedMovesCentresAndKeepsRadii) {
    CBoundingSphereNode node;
    node.centre = CVector3(1, 2, 3);
    node.radius = 4;
    node.AllocateChildren(1);
    node.children[0].centre = CVector3(-1, 0, 0);
    node.children[0].radius = 0.25f;
    const CXForm shift(CVector3(5, 0, 0));
    // A null destination makes the call allocate the copy, which the caller then owns.
    std::unique_ptr<CBoundingSphereNode> copy(node.CopyTransformed(&shift, nullptr));
    ExpectVec(copy->centre, CVector3(6, 2, 3));
    EXPECT_EQ(copy->radius, 4.0f);
    ASSERT_EQ(copy->childCount, 1u);
    ExpectVec(copy->children[0].centre, CVector3(4, 0, 0));
    EXPECT_EQ(copy->children[0].radius, 0.25f);
    EXPECT_EQ(copy->children[0].stamp, 0u);

    // Into an existing destination: its stamp stays, its old children are replaced.
    CBoundingSphereNode destination;
    destination.stamp = 9;
    destination.AllocateChildren(3);
    // A null transform copies the centres unchanged, and the return value is the destination that
    // was passed in.
    EXPECT_EQ(node.CopyTransformed(nullptr, &destination), &destination);
    EXPECT_EQ(destination.stamp, 9u);
    EXPECT_EQ(destination.childCount, 1u);
    ExpectVec(destination.children[0].centre, CVector3(-1, 0, 0));

    // Onto itself: mapped in place.
    EXPECT_EQ(node.CopyTransformed(&shift, &node), &node);
    // The earlier copies left the source alone, so the shift of 5 shows exactly once: 1 becomes 6
    // here and -1 becomes 4 in the child.
    ExpectVec(node.centre, CVector3(6, 2, 3));
    ExpectVec(node.children[0].centre, CVector3(4, 0, 0));

    node.FreeChildren();
    EXPECT_EQ(node.childCount, 0u);
    EXPECT_EQ(node.children, nullptr);
}

TEST(GeometryHelpersTest, MatrixColumnsDeterminantAndAdjugate) {
    TMatrix m;
    m.Set(2, 0, 1, 1, 3, 2, 1, 1, 1);
    Matrix33SetColumn(m, 1, CVector3(4, 5, 6));
    CVector3 column;
    EXPECT_EQ(Matrix33GetColumn(m, column, 1), CVector3(4, 5, 6));
    EXPECT_EQ(column, CVector3(4, 5, 6));
    // Rows (2 4 1), (1 5 2), (1 6 1).
    const float det = Matrix33Determinant(m);
    EXPECT_FLOAT_EQ(det, 2 * (5 - 12) - 4 * (1 - 2) + 1 * (6 - 5));
    TMatrix adj;
    Matrix33Adjugate(m, adj);
    // A matrix times its adjugate is the determinant times the identity, here -9 on the diagonal,
    // so the check needs no division.
    const TMatrix product = m.Multiply(adj);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(product(r, c), r == c ? det : 0.0f, 1e-5f);
}

TEST(GeometryHelpersTest, AnglesBetweenFrames) {
    // The second vector is twice the first. Rounding can push the cosine of parallel vectors just
    // past 1, where acos gives NaN, and the exact comparison with 0 would catch that.
    EXPECT_EQ(AngleBetween(CVector3(0.1f, 0.7f, 0.3f), CVector3(0.2f, 1.4f, 0.6f)), 0.0f);
    TMatrix a;
    TMatrix b;
    b.row[0] = CVector3(0, 1, 0);
    b.row[1] = CVector3(-1, 0, 0);
    // Rows 0 and 1 are each a quarter turn away from a's while row 2 is unchanged, so the largest
    // angle is pi / 2.
    EXPECT_NEAR(MaxAxisAngleBetween(a, b), 1.5707964f, 1e-6f);
    EXPECT_EQ(MaxAxisAngleBetween(a, a), 0.0f);
}

TEST(GeometryHelpersTest, ProjectionsAndClosestPoints) {
    const CVector3 a(0, 0, 0), b(10, 0, 0);
    EXPECT_FLOAT_EQ(ProjectPointOnLine(a, b, CVector3(2.5f, 4, 0)), 0.25f);
    EXPECT_EQ(ProjectPointOnLine(a, a, CVector3(2, 2, 2)), 0.0f);
    // Only x and y count: 5 of 10 gives 0.5 despite the z values. In the next check the ends
    // differ only in z, so the line has no length in 2D and the answer is 0.
    EXPECT_FLOAT_EQ(ProjectPointOnLine2D(a, CVector3(10, 0, 99), CVector3(5, 3, -40)), 0.5f);
    EXPECT_EQ(ProjectPointOnLine2D(a, CVector3(0, 0, 5), CVector3(1, 1, 1)), 0.0f);
    // The result is in units of the first vector's length: 6 / 4 = 1.5.
    EXPECT_FLOAT_EQ(ProjectOnVector(CVector3(2, 0, 0), CVector3(3, 1, 0)), 1.5f);
    EXPECT_EQ(ProjectOnVector(CVector3(), CVector3(3, 1, 0)), 0.0f);

    CVector3 out;
    // The line is not clamped at its ends, so x = -5 stays; the segment version below would return
    // a.
    ExpectVec(ClosestPointOnLine(out, a, b, CVector3(-5, 3, 0)), CVector3(-5, 0, 0));
    ExpectVec(ClosestPointOnLine(a, a, CVector3(1, 2, 3)), a);
    struct Case {
        CVector3 p, closest;
    };
    const Case cases[] = {
        {{0, 5, 0}, {0, 0, 0}},   // exactly above a
        {{-3, 1, 0}, {0, 0, 0}},  // before a
        {{14, 1, 0}, {10, 0, 0}}, // beyond b
        {{4, 2, 7}, {4, 0, 0}},   // inside
    };
    for (const Case& c : cases) ExpectVec(ClosestPointOnSegment(out, a, b, c.p), c.closest);
}

TEST(GeometryHelpersTest, SegmentSphereEntry) {
    const CVector3 c(10, 0, 0);
    struct Case {
        const char* name;
        CVector3 s, e;
        float r, t;
    };
    // The sphere spans x = 8 to 12 on the axis, so the first entry is at 8 / 20 = 0.4. A path that
    // stops short but points at the sphere gives 1, not kNeverFraction, so 1 alone does not prove
    // contact.
    const Case cases[] = {
        {"enters part way", {0, 0, 0}, {20, 0, 0}, 2, 0.4f},
        {"starts inside", {9, 0, 0}, {20, 0, 0}, 2, 0.0f},
        {"met only beyond the end", {0, 0, 0}, {5, 0, 0}, 2, 1.0f},
        {"never close enough", {0, 3, 0}, {20, 3, 0}, 2, kNeverFraction},
        {"zero length inside", {11, 0, 0}, {11, 0, 0}, 2, 0.0f},
        {"zero length outside", {0, 0, 0}, {0, 0, 0}, 2, kNeverFraction},
    };
    for (const Case& k : cases) EXPECT_NEAR(SegmentSphereEntry(k.s, k.e, c, k.r), k.t, 1e-6f) << k.name;
}

TEST(GeometryHelpersTest, PointInTriangleAcceptsEitherWindingAndEdges) {
    const CVector3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    // Flipping the normal as well as the winding covers all four sign combinations. Height along
    // the normal is ignored, which is why the point at z = 5 passes.
    for (const CVector3 n : {CVector3(0, 0, 1), CVector3(0, 0, -1)}) {
        EXPECT_TRUE(PointInTriangle(CVector3(1, 1, 0), a, b, c, n));
        EXPECT_TRUE(PointInTriangle(CVector3(1, 1, 0), a, c, b, n));
        EXPECT_TRUE(PointInTriangle(CVector3(2, 0, 0), a, b, c, n));  // on an edge
        EXPECT_TRUE(PointInTriangle(CVector3(1, 1, 5), a, b, c, n));  // above it
        EXPECT_FALSE(PointInTriangle(CVector3(3, 3, 0), a, b, c, n));
        EXPECT_FALSE(PointInTriangle(CVector3(-1, 1, 0), a, b, c, n));
    }
}

TEST(GeometryHelpersTest, WrapToRange) {
    struct Case {
        float x, low, high, want;
    };
    // Both ends belong to the range, and the side x comes from decides which one a whole multiple
    // lands on: 3 in 0..1 gives the high end 1, while -20 in 0..10 gives the low end 0.
    const Case cases[] = {{-0.5f, 0, 1, 0.5f}, {3, 0, 1, 1}, {0.25f, 0, 1, 0.25f}, {1, 0, 1, 1},
                          {12, 0, 10, 2},       {-3, 0, 10, 7}, {25, 0, 10, 5},    {-20, 0, 10, 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(WrapToRange(c.x, c.low, c.high), c.want) << c.x;
}

TEST(GeometryHelpersTest, TriangleMappingAndFrame) {
    const float uv0[2] = {0, 0}, uv1[2] = {1, 0}, uv2[2] = {0, 1};
    const CVector3 p0(1, 2, 3), p1(4, 2, 3), p2(1, 7, 3);
    TMatrix m;
    // The rows satisfy u * row0 + v * row1 + row2 = point. With unit texture corners they are
    // simply the two edges and p0.
    ComputeTriangleMapping(m, uv0, uv1, uv2, p0, p1, p2);
    ExpectVec(m.row[0], p1 - p0);
    ExpectVec(m.row[1], p2 - p0);
    ExpectVec(m.row[2], p0);

    // A general mapping reproduces every corner.
    const float q0[2] = {0.2f, 0.1f}, q1[2] = {0.9f, 0.3f}, q2[2] = {0.4f, 0.8f};
    ComputeTriangleMapping(m, q0, q1, q2, p0, p1, p2);
    ExpectVec(m.row[0] * q1[0] + m.row[1] * q1[1] + m.row[2], p1, "", 1e-4f);
    ExpectVec(m.row[0] * q2[0] + m.row[1] * q2[1] + m.row[2], p2, "", 1e-4f);

    TMatrix frame;
    BuildTriangleFrame(frame, p0, p1, p2);
    const CVector3 p = (p1 - p0) * 0.25f + (p2 - p0) * 0.5f + p0 * 2.0f;
    // The frame undoes the matrix whose rows are the two edges and p0, so it recovers the weights
    // 0.25, 0.5 and 2 that p was built from.
    ExpectVec(frame.RotateVector(p), CVector3(0.25f, 0.5f, 2.0f), "", 1e-4f);

    // Inside the singular band the matrix itself is returned.
    BuildTriangleFrame(frame, CVector3(), CVector3(1, 0, 0), CVector3(2, 0, 0));
    // The edges are parallel and p0 is the origin, so no inverse exists. A triangle whose plane
    // passes through the origin is singular too, since the three rows then lie in one plane.
    ExpectVec(frame.row[0], CVector3(1, 0, 0));
    ExpectVec(frame.row[1], CVector3(2, 0, 0));
    ExpectVec(frame.row[2], CVector3());
}

}  // namespace
