/*
 * Exercises keyframe tracks for position, rotation, stretch and scalar values: evaluation at a
 * given time, the binary block form, and key reduction. A controller is set up by filling its key
 * vectors and then calling UpdateInverseIntervals, which derives the reciprocal of the time to the
 * next key, before values between keys are asked for. Written bytes are read back into a second
 * object, and are also cut short or altered to check that a failing read leaves no keys behind.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/KeyframeController.h"
#include "platform/ByteStream.h"

namespace {

// Takes keys in ascending time. The inverse intervals go in as 0 and are filled afterwards, since
// a key's interval is not known until its successor is in the list.
CKeyframeController WithPositions(std::vector<std::pair<float, CVector3>> keys) {
    CKeyframeController c;
    for (auto& [t, p] : keys) c.positionKeys.push_back({t, 0.0f, p});
    c.UpdateInverseIntervals();
    return c;
}

TEST(KeyframeController, EmptyControllerIsTheIdentityAndScalarOne) {
    CKeyframeController c;
    // The pose starts away from the origin, so the identity result proves that evaluation
    // overwrites it even with no keys.
    CXForm pose(CVector3(5, 5, 5));
    c.EvaluateTransform(3.0f, pose);
    EXPECT_TRUE(pose.IsIdentity());
    EXPECT_EQ(c.EvaluateScalar(3.0f), 1.0f);
}

TEST(KeyframeController, PositionsAtBetweenAndOutsideKeys) {
    const CKeyframeController c =
        WithPositions({{0.0f, CVector3(0, 0, 0)}, {1.0f, CVector3(10, 0, 0)}, {3.0f, CVector3(10, 20, 0)},
                       {4.0f, CVector3(0, 0, 8)}, {6.0f, CVector3(2, 2, 2)}});
    struct Case {
        float t;
        CVector3 expected;
    };
    // Times outside the keys hold the nearest end key. At 3.25 the pose is a quarter of the way
    // from (10, 20, 0) to (0, 0, 8): 10 - 2.5, 20 - 5 and 0 + 2. The gap from 4 to 6 lasts two
    // seconds, so 5.0 is its middle and shows that the interval length is taken into account.
    const Case cases[] = {
        {-5.0f, {0, 0, 0}},   {0.0f, {0, 0, 0}},  {0.5f, {5, 0, 0}},     {1.0f, {10, 0, 0}},
        {2.0f, {10, 10, 0}},  {3.0f, {10, 20, 0}}, {3.25f, {7.5f, 15, 2}}, {4.0f, {0, 0, 8}},
        {5.0f, {1, 1, 5}},    {6.0f, {2, 2, 2}},  {60.0f, {2, 2, 2}},
    };
    for (const Case& k : cases) {
        CXForm pose;
        c.EvaluateTransform(k.t, pose);
        EXPECT_NEAR(pose.translation.x, k.expected.x, 1e-5) << k.t;
        EXPECT_NEAR(pose.translation.y, k.expected.y, 1e-5) << k.t;
        EXPECT_NEAR(pose.translation.z, k.expected.z, 1e-5) << k.t;
        EXPECT_TRUE(pose.GetRotation().row[0] == CVector3(1, 0, 0));
    }
    // A single key has no interval to interpolate over, so its value holds at every time.
    const CKeyframeController one = WithPositions({{2.0f, CVector3(1, 2, 3)}});
    for (float t : {-1.0f, 2.0f, 9.0f}) {
        CXForm pose;
        one.EvaluateTransform(t, pose);
        EXPECT_EQ(pose.translation, CVector3(1, 2, 3)) << t;
    }
}

TEST(KeyframeController, RotationsSlerpAndStretchActsBeforeTheRotation) {
    CKeyframeController c;
    // A quaternion stores the sine and cosine of half the angle, w last, so 90 degrees needs sin
    // 45 = cos 45 = s. The same number is the cosine expected at the half-way pose.
    const float s = std::sqrt(0.5f);
    c.rotationKeys = {{0.0f, 0.0f, CQuaternion(0, 0, 0, 1)}, {2.0f, 0.0f, CQuaternion(0, 0, s, s)}};  // 90 deg about z
    c.UpdateInverseIntervals();
    CXForm pose;
    c.EvaluateTransform(1.0f, pose);
    // Half way: 45 degrees; row 0 (the x axis) turns toward y.
    EXPECT_NEAR(pose.row[0].x, s, 1e-5);
    EXPECT_NEAR(std::fabs(pose.row[0].y), s, 1e-5);
    c.EvaluateTransform(2.0f, pose);
    EXPECT_NEAR(pose.row[0].x, 0.0f, 1e-5);

    TMatrix stretch;
    stretch.Set(2, 0, 0, 0, 1, 0, 0, 0, 1);  // doubles the node's own x axis
    // One key needs no UpdateInverseIntervals call: 0 is already the right inverse interval for a
    // last key.
    c.stretchKeys = {{0.0f, 0.0f, stretch}};
    c.EvaluateTransform(2.0f, pose);
    const TMatrix rotation = c.rotationKeys[1].value.ToMatrix();
    // At 90 degrees the order shows in the row lengths. Stretching first doubles row 0 and leaves
    // row 1 at length 1; rotating first would put the doubled x component into row 1 instead.
    EXPECT_NEAR(pose.row[0].Length(), 2.0f, 1e-5);
    EXPECT_NEAR(pose.row[0].x, 2.0f * rotation.row[0].x, 1e-5);
    EXPECT_NEAR(pose.row[0].y, 2.0f * rotation.row[0].y, 1e-5);
    EXPECT_NEAR(pose.row[1].Length(), 1.0f, 1e-5);
}

TEST(KeyframeController, ScalarUsesTheLeftKeysEndValue) {
    CKeyframeController c;
    // Each scalar key carries a start and an end value. At 0.5 the first key gives 0.5, half way
    // from 0 to 1; blending toward the next key's 5 would give 2.5. The value then jumps to 5 at
    // time 1.
    c.scalarKeys = {{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 5.0f, 5.0f}};
    c.UpdateInverseIntervals();
    struct Case {
        float t, expected;
    };
    for (const Case& k : {Case{-1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{1.0f, 5.0f}, Case{7.0f, 5.0f}})
        EXPECT_NEAR(c.EvaluateScalar(k.t), k.expected, 1e-6) << k.t;
}

TEST(KeyframeController, BlockRoundTripAndSize) {
    CKeyframeController c;
    std::snprintf(c.name, sizeof(c.name), "Bip01 Spine");
    c.frameTime = 1.0f / 30.0f;
    c.startTime = 0.5f;
    c.positionKeys = {{0.0f, 0.0f, {1, 2, 3}}, {2.0f, 0.0f, {4, 5, 6}}};
    c.rotationKeys = {{0.0f, 0.0f, {}}, {1.0f, 0.0f, {0, 1, 0, 0}}, {3.5f, 0.0f, {}}};
    c.scalarKeys = {{0.0f, 0.0f, 0.5f, 1.0f}};
    c.UpdateInverseIntervals();
    // 92 fixed bytes, two position keys of 20, three rotation keys of 24 and one scalar key of 16:
    // 92 + 40 + 72 + 16 = 220.
    EXPECT_EQ(c.SerializedSize(), 220u);
    platform::ByteWriter out;
    c.Write(out);
    ASSERT_EQ(out.Size(), 220u);
    // The length is the latest key time over the tracks: positions end at 2, rotations at 3.5.
    EXPECT_EQ(c.length, 3.5f);
    platform::ByteReader in(out.Buffer());
    CKeyframeController copy;
    ASSERT_TRUE(copy.Read(in));
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_STREQ(copy.name, "Bip01 Spine");
    EXPECT_EQ(copy.length, 3.5f);
    EXPECT_EQ(copy.startTime, 0.5f);
    ASSERT_EQ(copy.rotationKeys.size(), 3u);
    EXPECT_EQ(copy.rotationKeys[1].value.y, 1.0f);
    // 1 / (3.5 - 1.0) = 0.4, the time from this key to the third one.
    EXPECT_EQ(copy.rotationKeys[1].inverseInterval, 0.4f);
    EXPECT_EQ(copy.positionKeys[1].value, CVector3(4, 5, 6));

    // Counts that run past the data fail and leave nothing behind.
    for (size_t cut : {size_t(10), size_t(80), size_t(219)}) {
        // The first two cuts end inside the 92 fixed bytes; the last one lacks a single byte,
        // after position and rotation keys could already have been read.
        platform::ByteReader shortIn(out.Buffer().data(), cut);
        CKeyframeController bad;
        EXPECT_FALSE(bad.Read(shortIn)) << cut;
        EXPECT_TRUE(bad.positionKeys.empty() && bad.rotationKeys.empty()) << cut;
    }
    std::vector<uint8_t> huge = out.Buffer();
    // Little-endian 0x7FFFFFFF: multiplied by a key size it no longer fits 32 bits, so the length
    // check must not wrap.
    huge[76] = 0xFF, huge[77] = 0xFF, huge[78] = 0xFF, huge[79] = 0x7F;
    platform::ByteReader hugeIn(huge);
    CKeyframeController bad;
    EXPECT_FALSE(bad.Read(hugeIn));
}

TEST(MeshAnimationData, BlocksBackToBackAndMaxStretch) {
    MeshAnimationData data;
    EXPECT_EQ(data.GetMaxStretch(), 1.0f);
    data.controllers.resize(2);
    data.controllers[0].positionKeys = {{1.0f, 0.0f, {1, 1, 1}}};
    TMatrix m;
    // The negative factor mirrors the axis; the maximum goes by magnitude and gives 3.5.
    m.Set(1, 0, 0, 0, -3.5f, 0, 0, 0, 1);
    data.controllers[1].stretchKeys = {{0.0f, 0.0f, m}};
    EXPECT_EQ(data.GetMaxStretch(), 3.5f);
    // Version and controller count take 4 bytes each; the blocks are 92 + 20 for one position key
    // and 92 + 44 for one stretch key.
    EXPECT_EQ(data.SerializedSize(), 8u + 112u + 136u);
    platform::ByteWriter out;
    data.Write(out);
    ASSERT_EQ(out.Size(), data.SerializedSize());
    platform::ByteReader in(out.Buffer());
    MeshAnimationData copy;
    ASSERT_TRUE(copy.Read(in));
    EXPECT_EQ(copy.version, 1u);
    ASSERT_EQ(copy.controllers.size(), 2u);
    EXPECT_EQ(copy.controllers[0].length, 1.0f);
    EXPECT_EQ(copy.GetMaxStretch(), 3.5f);
    std::vector<uint8_t> lying = out.Buffer();
    lying[4] = 200;  // more controllers than the data holds
    platform::ByteReader lyingIn(lying);
    // The target still holds two controllers from the read above, so this also checks that a
    // failed read empties it.
    EXPECT_FALSE(copy.Read(lyingIn));
    EXPECT_TRUE(copy.controllers.empty());
}

TEST(KeyframeController, ReduceKeysDropsWhatInterpolationPredicts) {
    // Half way between 10 and 12 lies 11, exactly the middle key, so it can go. The first key's
    // inverse interval must then be derived again: 1 / 2 instead of 1.
    CKeyframeController c = WithPositions({{0.0f, {10, 0, 0}}, {1.0f, {11, 0, 0}}, {2.0f, {12, 0, 0}}});
    c.ReduceKeys(0.01f, 0.01f, 0.01f);
    ASSERT_EQ(c.positionKeys.size(), 2u);
    EXPECT_EQ(c.positionKeys[0].time, 0.0f);
    EXPECT_EQ(c.positionKeys[1].time, 2.0f);
    EXPECT_EQ(c.positionKeys[0].inverseInterval, 0.5f);
    EXPECT_EQ(c.positionKeys[1].inverseInterval, 0.0f);

    // A bend is kept.
    CKeyframeController bent = WithPositions({{0.0f, {10, 0, 0}}, {1.0f, {11, 5, 0}}, {2.0f, {12, 0, 0}}});
    // Interpolation predicts y = 0 at time 1 but the key has 5, far outside the 0.01 tolerance.
    bent.ReduceKeys(0.01f, 0.01f, 0.01f);
    EXPECT_EQ(bent.positionKeys.size(), 3u);

    // Two keys that both sit at the origin say nothing.
    CKeyframeController still = WithPositions({{0.0f, {0.001f, 0, 0}}, {1.0f, {0, 0.002f, 0}}});
    still.rotationKeys = {{0.0f, 0.0f, {}}, {1.0f, 0.0f, {}}};
    // The two positions differ, yet both lie within 0.01 of the origin. An empty track evaluates
    // to the identity, so dropping it changes the pose by less than the tolerance.
    still.ReduceKeys(0.01f, 0.01f, 0.01f);
    EXPECT_TRUE(still.positionKeys.empty());
    EXPECT_TRUE(still.rotationKeys.empty());
}

}  // namespace
