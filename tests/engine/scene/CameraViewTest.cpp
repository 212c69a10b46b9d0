/*
 * Checks the camera's corner points, matrices, view volume and orientation against values worked
 * out by hand. Camera space runs forward, left, up along x, y, z, so points to the right have
 * negative y; the device matrices turn that into right, up, forward. Points go through a matrix by
 * way of Apply, and TiltedView supplies the placed camera that the matrix and volume tests share.
 */
#include "engine/scene/CameraView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectVec(const CVector3& actual, const CVector3& expected, float eps = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

void ExpectRows(const TMatrix& m, const CVector3& r0, const CVector3& r1, const CVector3& r2) {
    ExpectVec(m.row[0], r0);
    ExpectVec(m.row[1], r1);
    ExpectVec(m.row[2], r2);
}

// Unit rows at right angles could still form a mirrored frame, so handedness is checked as well.
void ExpectOrthonormal(const CXForm& xf) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(xf.row[i].Length(), 1.0f, 1e-4f) << "row " << i;
        for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(xf.row[i].Dot(xf.row[j]), 0.0f, 1e-4f);
    }
    EXPECT_FALSE(xf.IsMirrored());
}

// Returns the point before the division by w, which perspective callers do themselves; w is
// written only when the caller passes a place for it.
CVector3 Apply(const CMatrix44& m, const CVector3& p, float* w = nullptr) {
    float h[4];
    Matrix44TransformPoint(h, m, p);
    if (w) *w = h[3];
    return {h[0], h[1], h[2]};
}

// A view at (10, 20, 5) looking along +y, left -x, up +z.
CCameraView TiltedView() {
    CCameraView view;
    view.translation.Set(10, 20, 5);
    view.LookAt({10, 30, 5}, {0, 0, 1});
    view.SetFieldOfView(kPi / 2);
    view.nearDistance = 1;
    view.farDistance = 101;
    return view;
}

}  // namespace

// Half of the 90 degree view has tangent 1, so at depth 100 the half width is 100 and the half
// height 75, a ratio of 4 to 3. Corners run top left, top right, bottom left, bottom right.
TEST(CameraViewCorners, FarCornersOfAFullScreenView) {
    CCameraView view;
    view.SetFieldOfView(kPi / 2);
    view.farDistance = 100;
    CVector3 c;
    ExpectVec(view.GetFarPlaneCorner(c, 0), {100, 100, 75});
    ExpectVec(view.GetFarPlaneCorner(c, 1), {100, -100, 75});
    ExpectVec(view.GetFarPlaneCorner(c, 2), {100, 100, -75});
    ExpectVec(view.GetFarPlaneCorner(c, 3), {100, -100, -75});
    ExpectVec(view.GetNearPlaneCorner(c, 3), {0.3f, -0.3f, -0.225f});

    // The right half of the screen: its left edge is the screen's centre line.
    view.viewportLeft = 0.5f;
    ExpectVec(view.GetFarPlaneCorner(c, 0), {100, 0, 75});

    const float nearBottomRight[3] = {0, 0, 0}, farTopLeft[3] = {1, 1, 1}, middle[3] = {0.5f, 0.5f, 0.5f};
    ExpectVec(view.GetFrustumPoint(c, nearBottomRight), {0.3f, -0.3f, -0.225f});
    ExpectVec(view.GetFrustumPoint(c, farTopLeft), {100, 0, 75});
    // Halfway between 0.3 and 100 is depth 50.15. There the half screen spans y from 0 to -50.15,
    // so its middle is at -0.5 * 50.15.
    ExpectVec(view.GetFrustumPoint(c, middle), {50.15f, -0.5f * 50.15f, 0});
}

// A width of 40 with aspect 2 gives half extents 20 and 10 at any depth. A right edge at 0.75 lies
// at y = 20 - 0.75 * 40 = -10.
TEST(CameraViewCorners, OrthographicCornersIgnoreDepth) {
    CCameraView view;
    view.SetOrthographic().SetOrthographicWidth(40);
    view.aspect = 2;
    CVector3 c;
    ExpectVec(view.GetFarPlaneCorner(c, 0), {10000, 20, 10});
    ExpectVec(view.GetNearPlaneCorner(c, 3), {0.3f, -20, -10});
    view.viewportRight = 0.75f;
    ExpectVec(view.GetCornerAtDepth(c, 1, 5), {5, -10, 10});
}

TEST(CameraViewMatrices, ViewAndDeviceSpaces) {
    const CCameraView view = TiltedView();
    const CVector3 p(13, 32, 9);  // 12 ahead, 3 to the right (y = -3), 4 up
    CMatrix44 m;
    ExpectVec(Apply(view.GetViewMatrix(m), p), {12, -3, 4});
    ExpectVec(Apply(view.GetViewMatrix(m), p), view.InverseTransformPoint(p));
    ExpectVec(Apply(view.GetDeviceViewMatrix(m), p), {3, 4, 12});
    float raw[16];
    EXPECT_EQ(view.GetDeviceViewMatrix(raw), raw);
    EXPECT_EQ(std::memcmp(raw, m.Data(), sizeof raw), 0);
}

TEST(CameraViewMatrices, ProjectionDepthRunsFromNearToFar) {
    const CCameraView view = TiltedView();
    CMatrix44 deviceView, projection;
    view.GetDeviceViewMatrix(deviceView);
    view.GetProjectionMatrix(projection);
    const CMatrix44 both = deviceView.Multiply(projection);
    float w = 0;
    // Depth 1 is the near plane and maps to 0; y = 121 below is depth 101, the far plane, and maps
    // to 1.
    CVector3 h = Apply(both, {10, 21, 5}, &w);
    EXPECT_NEAR(h.z / w, 0.0f, 1e-5f);
    EXPECT_NEAR(w, 1.0f, 1e-5f);
    h = Apply(both, {10, 121, 5}, &w);
    EXPECT_NEAR(h.z / w, 1.0f, 1e-5f);
    // The right edge of the screen at depth 10 lands on x = 1, the top edge on y = 1.
    h = Apply(both, {20, 30, 5}, &w);
    EXPECT_NEAR(h.x / w, 1.0f, 1e-5f);
    h = Apply(both, {10, 30, 5 + 10 / view.aspect}, &w);
    EXPECT_NEAR(h.y / w, 1.0f, 1e-5f);

    CCameraView ortho = TiltedView();
    ortho.SetOrthographic().SetOrthographicWidth(20);
    ortho.GetDeviceViewMatrix(deviceView);
    ortho.GetProjectionMatrix(projection);
    // An orthographic width of 20 puts the right edge 10 from the axis at any depth, and w stays
    // 1, so no division is needed.
    h = Apply(deviceView.Multiply(projection), {20, 21, 5}, &w);
    EXPECT_NEAR(w, 1.0f, 1e-6f);
    EXPECT_NEAR(h.x, 1.0f, 1e-5f);
    EXPECT_NEAR(h.z, 0.0f, 1e-5f);
}

TEST(CameraViewMatrices, TextureProjectionCoversZeroToOne) {
    CCameraView view = TiltedView();
    // GetTextureProjection hands back a stored matrix, which UpdateProjection has to fill first.
    view.UpdateProjection();
    const CMatrix44& m = view.GetTextureProjection();
    float w = 0;
    CVector3 h = Apply(m, {10, 40, 5}, &w);
    EXPECT_NEAR(h.x / w, 0.5f, 1e-5f);
    EXPECT_NEAR(h.y / w, 0.5f, 1e-5f);
    // Square frustum whatever the aspect: 20 to the right and 20 up at depth 20 are both 1.
    h = Apply(m, {30, 40, 25}, &w);
    EXPECT_NEAR(h.x / w, 1.0f, 1e-5f);
    EXPECT_NEAR(h.y / w, 1.0f, 1e-5f);
    h = Apply(m, {-10, 40, -15}, &w);
    EXPECT_NEAR(h.x / w, 0.0f, 1e-5f);
    EXPECT_NEAR(h.y / w, 0.0f, 1e-5f);
}

TEST(CameraViewMatrices, HelpersAndPlaneDistance) {
    CMatrix44 m;
    // Translation acts first, then the scale: (1 + 1) * 2 = 4, and likewise 6 and 8.
    Matrix44Translate(m, {1, 2, 3});
    Matrix44ScaleColumns(m, {2, 2, 2});
    ExpectVec(Apply(m, {1, 1, 1}), {4, 6, 8});
    const float plane[4] = {0, 0, 1, -5};  // z = 5, normal up
    EXPECT_EQ(Dot4({3, 4, 5}, plane), 0.0f);
    EXPECT_GT(Dot4({0, 0, 6}, plane), 0.0f);
    EXPECT_LT(Dot4({0, 0, 4}, plane), 0.0f);
}

TEST(CameraViewVolume, CopiesNeverShareTheVolume) {
    CCameraView view = TiltedView();
    view.BuildViewVolume(false);
    ASSERT_NE(view.viewVolume, nullptr);
    CViewVolume* const built = view.viewVolume;

    CCameraView copy;
    // Gives the target a volume of its own, so CopyFrom has to drop it and not merely leave a null
    // pointer null.
    copy.BuildViewVolume(true);
    copy.CopyFrom(view);
    EXPECT_EQ(copy.viewVolume, nullptr);
    EXPECT_EQ(view.viewVolume, built);
    EXPECT_EQ(copy.translation, view.translation);
    EXPECT_EQ(copy.farDistance, 101.0f);

    const CCameraView constructed(view);
    EXPECT_EQ(constructed.viewVolume, nullptr);
    const CCameraView& same = view;
    // The reference names view itself, so this is a self-assignment and must keep the built
    // volume, unlike a copy from another view.
    view = same;
    EXPECT_EQ(view.viewVolume, built);
    view.DeleteViewVolume();
    EXPECT_EQ(view.viewVolume, nullptr);
}
TEST(CameraView, DefaultsAndFieldOfView) {
    CCameraView view;
    EXPECT_FLOAT_EQ(view.fieldOfView, 2.0943951f);
    EXPECT_FLOAT_EQ(view.tanHalfFov, 1.7320508f);
    EXPECT_TRUE(view.IsIdentity());
    // The angle is twice the arctangent of 1 / 1, so half of it is 45 degrees and sine and cosine
    // agree.
    view.SetFieldOfViewFromExtents(1, 1);
    EXPECT_FLOAT_EQ(view.fieldOfView, kPi / 2);
    EXPECT_FLOAT_EQ(view.sinHalfFov, 0.7071068f);
    EXPECT_FLOAT_EQ(view.cosHalfFov, 0.7071068f);
    view.SetFieldOfView(1.0f);
    EXPECT_FLOAT_EQ(view.tanHalfFov, std::tan(0.5f));

    view.translation.Set(1, 2, 3);
    view.SetOrthographic().SetOrthographicWidth(50);
    CCameraView copy;
    copy.CopyFrom(view);
    EXPECT_EQ(copy.translation, view.translation);
    EXPECT_TRUE(copy.orthographic);
    EXPECT_EQ(copy.orthographicWidth, 50.0f);
    EXPECT_EQ(copy.viewVolume, nullptr);
}

TEST(CameraView, LookAtBuildsForwardLeftUp) {
    CCameraView view;
    view.translation.Set(10, 10, 2);
    view.LookAt({10, 20, 2}, {0, 0, 1});
    ExpectRows(view.GetRotation(), {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    EXPECT_EQ(view.translation, CVector3(10, 10, 2));

    // Up equal to the viewing direction is nudged in y (x is 0) and the frame stays usable.
    view.LookAt({10, 10, 50}, {0, 0, 1});
    ExpectRows(view.GetRotation(), {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    ExpectOrthonormal(view);

    // Looking at the eye itself changes nothing.
    const CCameraView before = view;
    view.LookAt(view.translation, {0, 0, 1});
    // Zero tolerances demand an unchanged frame: a viewing direction of zero length cannot be
    // normalised, so LookAt has to leave the rotation alone.
    EXPECT_TRUE(view.IsNear(before, 0, 0));
}

