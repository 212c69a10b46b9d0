/*
 * Pins down the numeric behaviour of the maths types: vectors, boxes, matrices, quaternions, rigid
 * transforms, colors, the CRC and barycentric points. Matrices follow the row convention, in which
 * a vector is multiplied from the left and each row is the image of an axis, so in a product the
 * left factor acts first. Expected values are mostly worked out by hand or built with AxisAngle,
 * whose own convention has a separate test. The Expect helpers compare component by component, and
 * a tolerance of 0 demands exact results. Several tests also pass the output object as an input,
 * which the functions must allow.
 */
#include "engine/core/Maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/DebugOutput.h"
#include "platform/Random.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 1e-5f;

// A NaN component fails here too, because EXPECT_NEAR needs the difference to compare as within
// eps.
void ExpectVec(const CVector3& actual, const CVector3& expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

void ExpectRows(const TMatrix& m, const CVector3& r0, const CVector3& r1, const CVector3& r2, float eps = kEps) {
    ExpectVec(m.row[0], r0, eps);
    ExpectVec(m.row[1], r1, eps);
    ExpectVec(m.row[2], r2, eps);
}

// Compares signs as well: q and -q describe the same rotation but do not match here, which is what
// lets the slerp tests tell the two arcs apart.
void ExpectQuat(const CQuaternion& q, float x, float y, float z, float w, float eps = kEps) {
    EXPECT_NEAR(q.x, x, eps);
    EXPECT_NEAR(q.y, y, eps);
    EXPECT_NEAR(q.z, z, eps);
    EXPECT_NEAR(q.w, w, eps);
}

TMatrix AxisAngle(const CVector3& axis, float angle) {
    TMatrix m;
    AxisAngleToMatrix(m, axis, angle);
    return m;
}

// Unit rows at right angles could still be a reflection, so the mirror check is needed to
// establish a proper rotation.
void ExpectOrthonormal(const CXForm& xf) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(xf.row[i].Length(), 1.0f, 1e-4f) << "row " << i;
        for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(xf.row[i].Dot(xf.row[j]), 0.0f, 1e-4f);
    }
    EXPECT_FALSE(xf.IsMirrored());
}

// The three sides differ in length, so a corner with swapped axes can't pass by accident.
const CBoundingBox kUnitBox({0, 0, 0}, {1, 2, 3});

}  // namespace

// For (0.6, 0.8, 0) the result is 0.8 + 0.6 / 4 = 0.95 although the true length is 1; for (-3, 1,
// 1) it is 3 + 2 / 4 = 3.5. Signs are dropped first.
TEST(MathsVector, ApproxLengthTakesLargestPlusQuarterOfOthers) {
    struct Case {
        CVector3 v;
        float expected;
    } cases[] = {
        {{0.6f, 0.8f, 0.0f}, 0.95f}, {{-3.0f, 1.0f, 1.0f}, 3.5f}, {{0.0f, 0.0f, -2.0f}, 2.0f},
        {{1.0f, 1.0f, 1.0f}, 1.5f},  {{0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.v.ApproxLength(), c.expected);
}

TEST(MathsVector, NormalizeLeavesZeroAndHelpersHandleDegenerateInput) {
    CVector3 zero;
    zero.Normalize();
    EXPECT_EQ(zero, CVector3());
    ExpectVec(CVector3(0, 3, 4).Normalized(), {0, 0.6f, 0.8f});
    // A zero vector has no direction, and the angle is defined as 0 instead of becoming NaN. The
    // next check uses a vector of length 2, so the inputs need not be normalized.
    EXPECT_EQ(AngleBetween({0, 0, 0}, {1, 0, 0}), 0.0f);
    EXPECT_NEAR(AngleBetween({1, 0, 0}, {-2, 0, 0}), kPi, 1e-5f);
    ExpectVec(CVector3(1, 0, 0).Cross({0, 1, 0}), {0, 0, 1});
    // The two bounds may come in either order, and a value equal to a bound counts as between.
    EXPECT_TRUE(IsBetween(5.0f, 10.0f, 0.0f));
    EXPECT_TRUE(IsBetween(10.0f, 10.0f, 0.0f));
    EXPECT_FALSE(IsBetween(-0.5f, 0.0f, 10.0f));
}

// Bit 0 stands for x, bit 1 for y and bit 2 for z. With bits = 5, x and z take the maximum and y
// the minimum, giving (1, 0, 3).
TEST(MathsBox, CornerBitsSelectMaximumPerAxis) {
    struct Case {
        unsigned bits;
        CVector3 expected;
    } cases[] = {
        {0, {0, 0, 0}}, {1, {1, 0, 0}}, {2, {0, 2, 0}}, {5, {1, 0, 3}}, {6, {0, 2, 3}}, {7, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kUnitBox.GetCorner(c.bits), c.expected) << c.bits;
        EXPECT_EQ(kUnitBox.GetCornerXYZ(c.bits & 1, c.bits & 2, c.bits & 4), c.expected) << c.bits;
    }
}

// A box that begins exactly at this box's maximum does not overlap it, while one that ends exactly
// at its minimum does. For touching boxes the answer thus depends on which one is asked.
TEST(MathsBox, OverlapIsStrictAtMaximumAndInclusiveAtMinimum) {
    const CBoundingBox box({0, 0, 0}, {10, 10, 10});
    const CBoundingBox startsAtMax({10, 0, 0}, {20, 10, 10});
    const CBoundingBox endsAtMin({-10, 0, 0}, {0, 10, 10});
    EXPECT_FALSE(box.Overlaps(startsAtMax));
    EXPECT_TRUE(box.Overlaps(endsAtMin));

    CBoundingBox out;
    // The output is written even when the result is false: here it is a slab of zero thickness at
    // x = 10. Callers have to test the return value and can't count on out keeping its old
    // content.
    EXPECT_FALSE(box.Intersect(startsAtMax, out));
    EXPECT_EQ(out.minimum, CVector3(10, 0, 0));
    EXPECT_EQ(out.maximum, CVector3(10, 10, 10));
    EXPECT_TRUE(box.Intersect(CBoundingBox({5, 5, 5}, {15, 6, 20}), out));
    EXPECT_EQ(out.minimum, CVector3(5, 5, 5));
    EXPECT_EQ(out.maximum, CVector3(10, 6, 10));

    EXPECT_TRUE(box.ContainsBox(box));
    EXPECT_FALSE(box.ContainsBox(startsAtMax));
}

TEST(MathsBox, BuildersAndGrowth) {
    CBoundingBox box;
    box.SetFromThreePoints({1, 5, -1}, {3, 2, 0}, {2, 4, 7});
    EXPECT_EQ(box.minimum, CVector3(1, 2, -1));
    EXPECT_EQ(box.maximum, CVector3(3, 5, 7));
    // Each call changes the box and returns it, so the order reads left to right: -1 to 3 on every
    // axis, then x moves to 0 to 4, then z widens to -2 to 4.
    box.SetFromCenterRadius({1, 1, 1}, 2).Translate({1, 0, 0}).Inflate({0, 0, 1});
    EXPECT_EQ(box.minimum, CVector3(0, -1, -2));
    EXPECT_EQ(box.maximum, CVector3(4, 3, 4));
    box.GrowToPoint({5, 0, -3});
    EXPECT_EQ(box.minimum, CVector3(0, -1, -3));
    EXPECT_EQ(box.maximum, CVector3(5, 3, 4));

    const CBoundingBox a({0, 0, 0}, {1, 1, 1}), b({1, 0, 0}, {2, 1, 1});
    // The union is 2 x 1 x 1 with volume 2, less the volume 1 of a itself.
    EXPECT_FLOAT_EQ(a.UnionVolumeGrowth(b), 1.0f);
    EXPECT_FLOAT_EQ(a.UnionVolumeGrowth(a), 0.0f);
    // GrowToBox changes the box it is called on, hence the copy of the const a.
    EXPECT_EQ(GetBoxSize(CBoundingBox(a).GrowToBox(b)), CVector3(2, 1, 1));
}

// A coordinate moves by the box size until it lies inside, with both ends counted as inside. So 30
// goes to 20 and stops at 10, while -20 goes to -10 and stops at 0; 10 and 0 are not folded into
// one value.
TEST(MathsBox, WrapPointShiftsByWholeExtents) {
    const CBoundingBox box({0, 0, 0}, {10, 10, 10});
    struct Case {
        float in, out;
    } cases[] = {{12, 2}, {-3, 7}, {10, 10}, {25, 5}, {4, 4}, {0, 0}, {-10, 0}, {-20, 0}, {30, 10}};
    for (const Case& c : cases) {
        const CVector3 p = box.WrapPoint({c.in, 5, c.in});
        EXPECT_FLOAT_EQ(p.x, c.out) << c.in;
        EXPECT_FLOAT_EQ(p.y, 5);
        EXPECT_FLOAT_EQ(p.z, c.out) << c.in;
    }
}

TEST(MathsBox, RandomPointStaysInsideAndUsesTheGameGenerator) {
    const CBoundingBox box({2, 4, 6}, {3, 8, 16});
    platform::srand(7);
    // A second generator with the same seed predicts the draws. Separate statements fix the order
    // as x, y, z; an additional or reordered draw in RandomPoint would break the match.
    platform::Random15 reference(7);
    const CVector3 p = box.RandomPoint();
    EXPECT_FLOAT_EQ(p.x, 2 + reference.Next() / 32767.0f * 1);
    EXPECT_FLOAT_EQ(p.y, 4 + reference.Next() / 32767.0f * 4);
    EXPECT_FLOAT_EQ(p.z, 6 + reference.Next() / 32767.0f * 10);
}

TEST(MathsMatrix, TMatrixOrthonormalizeByApproximateColumns) {
    TMatrix identity;
    EXPECT_TRUE(identity.Orthonormalize());
    ExpectRows(identity, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f);

    // Orthonormal, first column (0.6, 0.8, 0): its approximate length is 0.95, not 1.
    TMatrix m;
    // Set takes its values row by row, so the first column is (0.6, 0.8, 0). Dividing by 0.95
    // leaves a column of length about 1.053: repeating the call on a rotated matrix is not
    // neutral, and exact unit length must not be assumed afterwards.
    m.Set(0.6f, -0.8f, 0, 0.8f, 0.6f, 0, 0, 0, 1);
    EXPECT_TRUE(m.Orthonormalize());
    ExpectVec(m.GetColumn(0), {0.6f / 0.95f, 0.8f / 0.95f, 0});
    EXPECT_NEAR(m.GetColumn(0).Length(), 1.0f / 0.95f, 1e-5f);
    ExpectVec(m.GetColumn(1), {-0.8f / 0.95f, 0.6f / 0.95f, 0});
    ExpectVec(m.GetColumn(2), {0, 0, 1});
}

TEST(MathsMatrix, OrthonormalizeFailuresResetToIdentityWithMessage) {
    platform::DebugCapture capture;
    TMatrix zero;
    zero.Set(0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(zero.Orthonormalize());
    ExpectRows(zero, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f);
    EXPECT_EQ(capture.Text(), "TMatrix: Error in Orthonormalization! - resetting to identity!\n");

    capture.Clear();
    // Rows 0 and 2 are parallel, so their cross product is zero and row 1 can't be rebuilt. The
    // valid row 1 given here does not help.
    COrientation parallel({0, 0, 2}, {0, 1, 0}, {0, 0, 5});
    EXPECT_FALSE(parallel.Orthonormalize());
    ExpectRows(parallel, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f);
    EXPECT_EQ(capture.Text(), "COrientation: Error in Orthonormalization! - resetting to identity!\n");
}

TEST(MathsMatrix, COrientationOrthonormalizeByExactRows) {
    COrientation o(AxisAngle(CVector3(1, 2, 2) / 3.0f, 0.7f));
    const COrientation before = o;
    EXPECT_TRUE(o.Orthonormalize());
    ExpectRows(o, before.row[0], before.row[1], before.row[2]);

    // A skewed, scaled frame comes back with unit rows: row 1 rebuilt from rows 2 and 0.
    COrientation skewed({3, 0, 0}, {1, 1, 0}, {0, 0.5f, 2});
    // Row 2 x row 0 is (0, 2, -0.5) in direction, with length sqrt(4.25) = 2.0616, which gives (0,
    // 0.970143, -0.242536). The old row 1 has no influence on the result.
    EXPECT_TRUE(skewed.Orthonormalize());
    ExpectRows(skewed, {1, 0, 0}, {0, 0.970143f, -0.242536f}, {0, 0.242536f, 0.970143f});
}

TEST(MathsMatrix, AxisAngleIsRightHandedInRowConvention) {
    // 90 degrees about z carries x onto y.
    ExpectRows(AxisAngle({0, 0, 1}, kPi / 2), {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    // 120 degrees about the diagonal cycles the axes.
    ExpectRows(AxisAngle(CVector3(1, 1, 1).Normalized(), 2 * kPi / 3), {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
    // Axis along x takes the dedicated branch, with the sign of x.
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    // Row 1 is the image of y, which turns toward z for a positive angle. Reversing the axis flips
    // the sign of the sine terms and leaves the cosines alone.
    ExpectRows(AxisAngle({1, 0, 0}, 0.5f), {1, 0, 0}, {0, c, s}, {0, -s, c});
    ExpectRows(AxisAngle({-1, 0, 0}, 0.5f), {1, 0, 0}, {0, c, -s}, {0, s, c});
}

TEST(MathsMatrix, MultiplyAppliesLeftFirst) {
    const TMatrix a = AxisAngle({0, 0, 1}, kPi / 2), b = AxisAngle({1, 0, 0}, kPi / 2);
    const CVector3 v(1, 0, 0);
    ExpectVec(a.Multiply(b).RotateVector(v), b.RotateVector(a.RotateVector(v)));
    // The quarter turn about z carries x onto y, then the one about x carries y onto z. The
    // reverse order would leave x on y.
    ExpectVec(a.Multiply(b).RotateVector(v), {0, 0, 1});
    TMatrix out;
    a.Multiply(b, out);
    ExpectRows(out, a.Multiply(b).row[0], a.Multiply(b).row[1], a.Multiply(b).row[2], 0.0f);
}

TEST(MathsMatrix, TensorHelpers) {
    const TMatrix m({1, 2, 3}, {4, 5, 6}, {7, 8, 10});
    // Component i = row i . v, the transpose of the row convention.
    ExpectVec(m.TransformVector({1, 0, -1}), {-2, -2, -3}, 0);
    // This is row 0 minus row 2: (1 - 7, 2 - 8, 3 - 10).
    ExpectVec(m.RotateVector({1, 0, -1}), {-6, -6, -7}, 0);
    ExpectVec(m.Transposed().RotateVector({1, 0, -1}), m.TransformVector({1, 0, -1}), 0);
    EXPECT_FLOAT_EQ(m.Determinant(), -3);

    TMatrix sum = m;
    // Adds the identity first and doubles afterwards, so the first diagonal entry is (1 + 1) * 2 =
    // 4. Both calls work on sum itself and can be chained.
    sum.AddInPlace(TMatrix()).ScaleInPlace(2);
    ExpectRows(sum, {4, 4, 6}, {8, 12, 12}, {14, 16, 22}, 0);
    TMatrix out;
    sum.Subtract(m, out);
    ExpectRows(out, {3, 2, 3}, {4, 7, 6}, {7, 8, 12}, 0);
    // Whatever out held before is replaced: the first entry is halfway between 1 and 4, so 2.5.
    out.Lerp(TMatrix(), sum, 0.5f);
    ExpectRows(out, {2.5f, 2, 3}, {4, 6.5f, 6}, {7, 8, 11.5f}, 0);
    CVector3 r;
    m.GetRow(2, r);
    EXPECT_EQ(r, CVector3(7, 8, 10));
}

// The half turns have w = 0, so the other components can't be found by dividing by w. In the
// names, i is the index of the largest diagonal entry. The 150 degree case also has a negative
// trace, 1 + 2 * cos(150) = -0.73, but with a w that isn't zero.
TEST(MathsQuaternion, SetFromMatrixBranches) {
    struct Case {
        const char* name;
        TMatrix m;
        CQuaternion expected;
    } cases[] = {
        {"identity", TMatrix(), {0, 0, 0, 1}},
        {"half turn z (i = 2)", TMatrix({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}), {0, 0, 1, 0}},
        {"half turn x (i = 0)", TMatrix({1, 0, 0}, {0, -1, 0}, {0, 0, -1}), {1, 0, 0, 0}},
        {"half turn y (i = 1)", TMatrix({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {0, 1, 0, 0}},
        {"quarter turn z", AxisAngle({0, 0, 1}, kPi / 2), {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}},
        {"150 degrees about y", AxisAngle({0, 1, 0}, 5 * kPi / 6),
         {0, std::sin(5 * kPi / 12), 0, std::cos(5 * kPi / 12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQuaternion q;
        q.SetFromMatrix(c.m);
        ExpectQuat(q, c.expected.x, c.expected.y, c.expected.z, c.expected.w);
    }
}

TEST(MathsQuaternion, ToMatrixInvertsSetFromMatrix) {
    const CVector3 axes[] = {{0, 0, 1}, CVector3(1, -2, 3).Normalized(), CVector3(-1, 1, 0).Normalized()};
    // Angles close to half a turn bring w near 0, the delicate range for the conversion. Comparing
    // the matrices avoids the sign question, since q and -q give the same one.
    const float angles[] = {0.1f, 1.5f, 3.0f, 3.14f, -2.5f};
    for (const CVector3& axis : axes)
        for (float angle : angles) {
            const TMatrix m = AxisAngle(axis, angle);
            CQuaternion q;
            q.SetFromMatrix(m);
            EXPECT_NEAR(q.Length(), 1.0f, 1e-4f);
            ExpectRows(q.ToMatrix(), m.row[0], m.row[1], m.row[2], 1e-4f);
        }
}

TEST(MathsQuaternion, SlerpEndsAndShorterArc) {
    const CQuaternion from(0, 0, 0, 1);
    // A quaternion holds half the rotation angle, so 90 degrees appears as kPi / 4, and the
    // midpoint of the path as kPi / 8.
    const CQuaternion to(0, 0, std::sin(kPi / 4), std::cos(kPi / 4));  // 90 degrees about z
    CQuaternion q;
    ExpectQuat(q.Slerp(from, to, 0), 0, 0, 0, 1);
    ExpectQuat(q.Slerp(from, to, 1), to.x, to.y, to.z, to.w);
    ExpectQuat(q.Slerp(from, to, 0.5f), 0, 0, std::sin(kPi / 8), std::cos(kPi / 8));

    // 270 degrees about z has a negative dot with the identity: the path goes the short way,
    // through -45 degrees, and t = 1 ends at the negated quaternion.
    const CQuaternion far(0, 0, std::sin(3 * kPi / 4), std::cos(3 * kPi / 4));
    ExpectQuat(q.Slerp(from, far, 0.5f), 0, 0, -std::sin(kPi / 8), std::cos(kPi / 8));
    ExpectQuat(q.Slerp(from, far, 1), -far.x, -far.y, -far.z, -far.w);

    // The result may be one of the inputs.
    q = from;
    // Here q is both the start and the destination, so the inputs must be read before the result
    // is stored.
    q.Slerp(q, to, 1);
    ExpectQuat(q, to.x, to.y, to.z, to.w);
}

TEST(MathsQuaternion, SlerpCloseInputsInterpolateLinearlyAndRenormalise) {
    // 1 - dot = 0.0008: linear weights, then divided by the length.
    const CQuaternion a(0, 0, 0, 1);
    const float w = 0.9992f, z = std::sqrt(1 - w * w);
    const CQuaternion b(0, 0, z, w);
    CQuaternion q;
    q.Slerp(a, b, 0.25f);
    // The weights are 0.75 and 0.25: lw = 0.75 + 0.25 * 0.9992 = 0.9998 and lz is about 0.01.
    // Their length is slightly below 1, which is why the division is needed.
    const float lz = 0.25f * z, lw = 0.75f + 0.25f * w, len = std::sqrt(lz * lz + lw * lw);
    ExpectQuat(q, 0, 0, lz / len, lw / len, 1e-6f);

    // Equal inputs (sin of the angle 0) stay finite.
    q.Slerp(b, b, 0.7f);
    ExpectQuat(q, 0, 0, z, w, 1e-6f);

    // Scaled inputs fall in the linear branch and still come back unit length.
    q.Slerp(CQuaternion(0, 0, 0, 2), CQuaternion(0, 0, 0, 2), 0.3f);
    ExpectQuat(q, 0, 0, 0, 1, 0.0f);
}

TEST(MathsQuaternion, Matrix33SlerpHalfwayBetweenRotations) {
    TMatrix out;
    Matrix33Slerp(out, TMatrix(), AxisAngle({0, 0, 1}, kPi / 2), 0.5f);
    const TMatrix expected = AxisAngle({0, 0, 1}, kPi / 4);
    ExpectRows(out, expected.row[0], expected.row[1], expected.row[2]);
}

TEST(MathsXForm, TransformAndInverseRoundTrip) {
    const CXForm xf(AxisAngle(CVector3(1, 2, 3).Normalized(), 1.1f), {5, -2, 7});
    // The coordinate of 1000 is the reason for the loose tolerance of 1e-3 below, as float
    // rounding grows with the size of the values.
    const CVector3 points[] = {{0, 0, 0}, {1, 2, 3}, {-40, 0.5f, 1e3f}};
    for (const CVector3& p : points) {
        ExpectVec(xf.InverseTransformPoint(xf.TransformPoint(p)), p, 1e-3f);
        ExpectVec(xf.InverseRotateVector(xf.RotateVector(p)), p, 1e-3f);
    }
    // p.x row0 + p.y row1 + p.z row2 + translation.
    const CXForm simple(TMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 2}), {10, 20, 30});
    // The rotated part is 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 2) = (-2, 1, 6); adding the
    // translation gives (8, 21, 36). RotateVector leaves the translation out.
    ExpectVec(simple.TransformPoint({1, 2, 3}), {8, 21, 36}, 0.0f);
    ExpectVec(simple.RotateVector({1, 2, 3}), {-2, 1, 6}, 0.0f);
    ExpectVec(CXForm::FromPosition({1, 2, 3}).TransformPoint({1, 1, 1}), {2, 3, 4}, 0.0f);
}

TEST(MathsXForm, CompositionAppliesLocalThenParent) {
    const CXForm parent(AxisAngle({0, 0, 1}, kPi / 2), {10, 0, 0});
    const CXForm local(AxisAngle({1, 0, 0}, kPi / 2), {1, 0, 0});
    const CXForm composed = parent.Compose(local);
    // The parent's quarter turn carries the local offset (1, 0, 0) onto (0, 1, 0), and the
    // parent's position (10, 0, 0) is added.
    ExpectVec(composed.translation, {10, 1, 0});
    const CVector3 p(0.5f, -2, 3);
    ExpectVec(composed.TransformPoint(p), parent.TransformPoint(local.TransformPoint(p)), 1e-5f);

    // Writing over one of the inputs gives the same result.
    CXForm out = parent;
    // ComposeXForms takes the output, then local, then parent, while SetComposition below takes
    // the parent first. Swapping the two compiles but applies them in the wrong order.
    ComposeXForms(out, local, out);
    EXPECT_TRUE(out.IsNear(composed, 1e-6f, 1e-6f));
    out = local;
    out.SetComposition(parent, out);
    EXPECT_TRUE(out.IsNear(composed, 1e-6f, 1e-6f));
}

TEST(MathsXForm, GetRelativeInvertsComposition) {
    const CXForm a(AxisAngle(CVector3(0, 1, 1).Normalized(), 0.8f), {3, 4, 5});
    const CXForm b(AxisAngle(CVector3(1, 0, 0), -1.2f), {-1, 2, 0.5f});
    // GetRelative expresses its argument in the frame of a, so composing a with the result leads
    // back to the argument.
    EXPECT_TRUE(a.GetRelative(a.Compose(b)).IsNear(b, 1e-5f, 1e-5f));
    // Relative to the identity from a: the rigid inverse of a.
    const CXForm inverse = a.GetRelative(CXForm());
    EXPECT_TRUE(a.Compose(inverse).IsNear(CXForm(), 1e-5f, 1e-5f));
    EXPECT_TRUE(inverse.Compose(a).IsNear(CXForm(), 1e-5f, 1e-5f));
}

TEST(MathsXForm, LocalRotationsMixTwoRows) {
    CXForm xf(TMatrix(), {1, 2, 3});
    // A positive angle turns the opposite way from AxisAngleToMatrix: row 0 becomes (0, -1, 0)
    // here, where the axis-angle form about z gives (0, 1, 0). The same holds for the X and Y
    // versions below.
    xf.RotateLocalZ(kPi / 2);
    ExpectRows(xf.GetRotation(), {0, -1, 0}, {1, 0, 0}, {0, 0, 1});
    xf = CXForm();
    xf.RotateLocalX(kPi / 2);
    ExpectRows(xf.GetRotation(), {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    xf = CXForm();
    xf.RotateLocalY(kPi / 2);
    ExpectRows(xf.GetRotation(), {0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    EXPECT_EQ(xf.translation, CVector3());

    // Rotation becomes axis-angle x rotation.
    CXForm turned(AxisAngle({1, 0, 0}, 0.3f), {0, 0, 0});
    turned.RotateAboutAxis({0, 0, 1}, 0.5f);
    // The new turn is the left factor, so it acts before the rotation already present and its axis
    // is read in the local frame.
    const TMatrix expected = AxisAngle({0, 0, 1}, 0.5f).Multiply(AxisAngle({1, 0, 0}, 0.3f));
    ExpectRows(turned.GetRotation(), expected.row[0], expected.row[1], expected.row[2]);
}

TEST(MathsXForm, TurnTowardRebuildingRows) {
    CXForm xf(TMatrix(), {1, 1, 0});
    // With true, the old rows are discarded. Row 0 becomes the unit direction to the target, row 1
    // a level vector at right angles to it, and row 2 completes the frame.
    xf.TurnToward({1, 5, 0}, true);
    ExpectRows(xf.GetRotation(), {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    EXPECT_EQ(xf.translation, CVector3(1, 1, 0));

    // Straight above: no level perpendicular exists, row 1 stays zero.
    xf.TurnToward({1, 1, 9}, true);
    // Row 2 is zero as well, so the result is no longer a rotation and can't be inverted. Callers
    // that may aim straight up or down have to allow for this.
    ExpectRows(xf.GetRotation(), {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, 0.0f);

    // At the position itself nothing changes.
    CXForm same(AxisAngle({0, 0, 1}, 0.4f), {2, 2, 2});
    const CXForm before = same;
    same.TurnToward({2, 2, 2}, true);
    EXPECT_TRUE(same.IsNear(before, 0, 0));
}

// With false, the existing frame is turned through the smallest angle that brings row 0 onto the
// target. Facing exactly away leaves the turning axis undetermined, so the loop checks the
// direction and that the frame stays a proper rotation, without prescribing rows 1 and 2.
TEST(MathsXForm, TurnTowardMinimalRotation) {
    struct Case {
        const char* name;
        CXForm start;
        CVector3 target;
    } cases[] = {
        {"sideways", CXForm(TMatrix(), {0, 0, 0}), {0, 3, 0}},
        {"up and back", CXForm(AxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}), {-4, 1, 9}},
        {"exactly away", CXForm(TMatrix(), {0, 0, 0}), {-2, 0, 0}},
        {"already facing", CXForm(TMatrix(), {5, 0, 0}), {9, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXForm xf = c.start;
        xf.TurnToward(c.target, false);
        ExpectVec(xf.row[0], (c.target - c.start.translation).Normalized(), 1e-5f);
        ExpectOrthonormal(xf);
        EXPECT_EQ(xf.translation, c.start.translation);
    }
    // The other rows turn with row 0: sideways by 90 degrees about z.
    CXForm xf;
    xf.TurnToward({0, 3, 0}, false);
    ExpectRows(xf.GetRotation(), {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});

    // A target at the position leaves the transform as it was.
    CXForm same(AxisAngle({1, 0, 0}, 0.4f), {2, 2, 2});
    const CXForm before = same;
    same.TurnToward({2, 2, 2}, false);
    EXPECT_TRUE(same.IsNear(before, 0, 0));
}

TEST(MathsXForm, Interpolate) {
    const CXForm from(TMatrix(), {0, 0, 0});
    const CXForm to(AxisAngle({0, 0, 1}, kPi / 2), {10, -4, 2});
    CXForm xf;
    xf.Interpolate(from, to, 0.25f);
    ExpectVec(xf.translation, {2.5f, -1, 0.5f});
    // A quarter of the way through 90 degrees is 22.5 degrees, or kPi / 8. The position is blended
    // linearly with the same factor.
    const TMatrix expected = AxisAngle({0, 0, 1}, kPi / 8);
    ExpectRows(xf.GetRotation(), expected.row[0], expected.row[1], expected.row[2]);
    xf = from;
    xf.Interpolate(xf, to, 1.0f);
    EXPECT_TRUE(xf.IsNear(to, 1e-5f, 1e-5f));
}

TEST(MathsXForm, Predicates) {
    EXPECT_TRUE(CXForm().IsIdentity());
    // The identity test is exact: even an offset of 1e-30 fails it. IsNear is the one that takes
    // tolerances, first for position and then for rotation.
    EXPECT_FALSE(CXForm::FromPosition({0, 0, 1e-30f}).IsIdentity());

    const CXForm a(TMatrix(), {0, 0, 0});
    // The positions are sqrt(0.09 + 0.16) = 0.5 apart and one matrix entry differs by 0.1. Both
    // limits are inclusive, and each can reject on its own.
    const CXForm b(TMatrix({1, 0.1f, 0}, {0, 1, 0}, {0, 0, 1}), {0.3f, 0.4f, 0});
    EXPECT_TRUE(a.IsNear(b, 0.5f, 0.1f));
    EXPECT_FALSE(a.IsNear(b, 0.49f, 0.1f));
    EXPECT_FALSE(a.IsNear(b, 0.5f, 0.09f));

    CXForm bad;
    EXPECT_TRUE(bad.IsValid());
    bad.row[2].y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(bad.IsValid());
    // The NaN makes the determinant NaN, and that counts as mirrored. IsMirrored alone therefore
    // can't tell a reflection from broken data; IsValid can.
    EXPECT_TRUE(bad.IsMirrored());
    bad = CXForm::FromPosition({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    EXPECT_FALSE(bad.IsValid());

    EXPECT_FALSE(CXForm().IsMirrored());
    EXPECT_TRUE(CXForm(TMatrix({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}), {}).IsMirrored());
}

// Kind 0 means every scale is 1 within the tolerance, 1 means the scales agree with each other,
// and 2 means they differ. So (2, 2.005, 2) still counts as uniform, while 1.02 beside two ones
// does not.
TEST(MathsXForm, ScaleKind) {
    struct Case {
        CVector3 scales;
        int expected;
    } cases[] = {
        {{1, 1, 1}, 0}, {{1.005f, 0.996f, 1}, 0}, {{2, 2, 2}, 1}, {{2, 2.005f, 2}, 1}, {{1, 2, 1}, 2}, {{1, 1, 1.02f}, 2},
    };
    for (const Case& c : cases) {
        const CXForm xf(TMatrix({c.scales.x, 0, 0}, {0, c.scales.y, 0}, {0, 0, c.scales.z}), {});
        EXPECT_EQ(xf.GetScaleKind(0.01f), c.expected) << c.scales.x << " " << c.scales.y << " " << c.scales.z;
    }
}

TEST(MathsXForm, Matrix44Layout) {
    const CXForm xf(TMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 9}), {10, 11, 12});
    CMatrix44 m;
    xf.ToMatrix44(m);
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    EXPECT_EQ(std::memcmp(m.Data(), expected, sizeof expected), 0);

    // The 99s sit in the fourth column, which must be ignored on the way back because the
    // transform has no place for it.
    float values[16] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
    CXForm back;
    back.SetFromMatrix44Values(values);
    EXPECT_TRUE(back.IsNear(xf, 0, 0));

    // Row-vector device matrices multiply in application order.
    CMatrix44 t;
    CXForm::FromPosition({1, 2, 3}).ToMatrix44(t);
    CMatrix44 r;
    r.SetFromMatrix33(AxisAngle({0, 0, 1}, kPi / 2));
    // The move comes first and the turn second, so the offset (1, 2, 3) is itself rotated and
    // lands in the last row as (-2, 1, 3).
    const CMatrix44 tr = t.Multiply(r);
    EXPECT_NEAR(tr.m[3][0], -2, 1e-6f);
    EXPECT_NEAR(tr.m[3][1], 1, 1e-6f);
    EXPECT_NEAR(tr.m[3][2], 3, 1e-6f);
    EXPECT_EQ(CMatrix44().SetDiagonal(2).m[1][1], 2.0f);
    EXPECT_EQ(CMatrix44().SetDiagonal(2).m[3][0], 0.0f);
}

TEST(MathsMatrix44, DeterminantAndAdjugate) {
    CMatrix44 m;
    m.Set(2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, 6, 7, 1);
    // The last column is (0, 0, 0, 1), so the upper 3 x 3 part decides: 2 * (3 * 4) + 1 * (1 * 1)
    // = 25. A matrix times its adjugate is the determinant times the identity, which the loop
    // below checks.
    EXPECT_FLOAT_EQ(m.Determinant(), 25);
    CMatrix44 adj;
    m.Adjugate(adj);
    const CMatrix44 product = m.Multiply(adj);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 25.0f : 0.0f, 1e-4f) << r << c;
    // Writing over the source must give the same bytes, so no entry may be replaced while later
    // ones still need it.
    m.Adjugate(m);
    EXPECT_EQ(std::memcmp(m.Data(), adj.Data(), sizeof m.m), 0);
    EXPECT_FLOAT_EQ(CMatrix44().SetDiagonal(2).Determinant(), 16);
    CBoundingBox box({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(box.Clear().maximum, CVector3());
}

TEST(MathsColor, FloatsPackingAndSaturation) {
    CColor c;
    c.SetFromFloats(1.5f, -0.2f, 0.5f);
    // Values are clamped to 0 to 1 and then cut, not rounded: 0.5 * 255 = 127.5 becomes 127. NaN
    // becomes 0, and alpha is set to 255.
    EXPECT_EQ(c, CColor(255, 0, 127, 255));
    c.SetFromFloats(std::numeric_limits<float>::quiet_NaN(), 1e30f, 0.999f);
    EXPECT_EQ(c, CColor(0, 255, 254, 255));

    // Each channel loses its low three bits: 31, 16 and 1 combine as 0x7C00 + 0x0200 + 0x0001 =
    // 0x7E01. Any channel below 8 vanishes.
    EXPECT_EQ(CColor(255, 128, 8).ToRgb555(), 0x7E01);
    EXPECT_EQ(CColor(7, 7, 7).ToRgb555(), 0);

    CColor sum(250, 10, 0, 77);
    sum.AddSaturate(0x00102030);
    // Red stops at 255 instead of wrapping from 266, so no carry can reach a neighbouring channel.
    EXPECT_EQ(sum, CColor(255, 42, 48, 77));

    // Memory order blue, green, red, alpha; as a word 0xAARRGGBB.
    const CColor packed = CColor::FromArgb(0x11223344);
    unsigned char bytes[4];
    std::memcpy(bytes, &packed, 4);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[1], 0x33);
    EXPECT_EQ(bytes[2], 0x22);
    EXPECT_EQ(bytes[3], 0x11);
    EXPECT_EQ(packed.ToArgb(), 0x11223344u);
}

TEST(MathsColor, LerpTruncatesTowardTheStartAndClamps) {
    CColor c(100, 200, 0, 255);
    c.Lerp(CColor(201, 0, 255, 0), 0.5f);
    // The step is what gets cut, not the sum: blue moves by 127.5 and reaches 127, while alpha
    // moves by -127.5, cut to -127, and ends at 128.
    EXPECT_EQ(c, CColor(150, 100, 127, 128));
    c.Lerp(CColor(0, 255, 255, 255), 2.0f);
    EXPECT_EQ(c, CColor(0, 255, 255, 255));
    EXPECT_EQ(CColor().SetArgb(0x80FF4020), CColor(0xFF, 0x40, 0x20, 0x80));
}

TEST(MathsColor, RandomColorDrawsBlueGreenRed) {
    platform::srand(12345);
    platform::Random15 reference(12345);
    // Declarators in one statement are evaluated from left to right, so the draws go to blue,
    // green and red in turn. A draw of 32767 would scale to 256, which the uint8_t casts below
    // turn into 0.
    const int b = reference.Next() * 256 / 32767, g = reference.Next() * 256 / 32767, r = reference.Next() * 256 / 32767;
    EXPECT_EQ(RandomColor(), CColor(uint8_t(r), uint8_t(g), uint8_t(b), 255));
    // Alpha must hold at 255 whatever the draws, including a red that scales past one byte.
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(RandomColor().alpha, 255);
}

TEST(MathsCrc32, KnownValues) {
    EXPECT_EQ(Crc32(0, "abc", 3), 0x2C17398Cu);
    // The MPEG-2 check value: start 0xFFFFFFFF, no final inversion.
    EXPECT_EQ(Crc32(0xFFFFFFFFu, "123456789", 9), 0x0376E6E7u);
    // With a zero or negative length the start value comes back unchanged.
    EXPECT_EQ(Crc32(0x1234u, "abc", 0), 0x1234u);
    EXPECT_EQ(Crc32(0x1234u, "abc", -5), 0x1234u);
    // Since nothing is inverted at the end, a result can serve as the start for the next piece,
    // and "ab" followed by "c" equals "abc" in one call.
    EXPECT_EQ(Crc32(Crc32(0, "ab", 2), "c", 1), 0x2C17398Cu);
}

TEST(MathsBarycentric, PointFromSurfaceParameters) {
    const CVector3 p0(1, 1, 1), p1(3, 1, 1), p2(1, 5, 1);
    ExpectVec(BarycentricPoint(0, 0, p0, p1, p2), p0, 0);
    // The first parameter weighs the edge to p1 and the second the edge to p2: (1, 1, 1) + 0.5 *
    // (2, 0, 0) + 0.25 * (0, 4, 0) = (2, 2, 1).
    ExpectVec(BarycentricPoint(0.5f, 0.25f, p0, p1, p2), {2, 2, 1}, 0);
    CVector3 out;
    BarycentricPoint(out, 1, 0, p0, p1, p2);
    ExpectVec(out, p1, 0);
}
