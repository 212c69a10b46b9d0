/*
 * Turns a camera's transform, lens and viewport into matrices, corner points and a culling volume.
 * Corners and frustum points both come from one edge calculation in view space, and the volume is
 * built from them after they are carried to world space. The viewport rectangle shapes those
 * points but not the projection matrices. The setters and LookAt change only the view's own
 * fields, so a view volume built earlier has to be built again after them.
 */
#include "engine/scene/CameraView.h"

#include <cmath>

#include "engine/spatial/ViewVolume.h"

namespace {

struct ViewportEdges {
    float left, right, top, bottom;  // y of the side edges, z of the top and bottom edges
};

// Left and up are positive, and the viewport values are fractions from the left and top. In
// perspective, depth 10, tangent 1, aspect 2 and the full viewport give left 10, right -10, top 5,
// bottom -5. The orthographic box ignores the depth.
ViewportEdges EdgesAtDepth(const CCameraView& v, float depth) {
    ViewportEdges e;
    if (v.orthographic) {
        const float w = v.orthographicWidth, h = w / v.aspect;
        e.left = w * 0.5f - v.viewportLeft * w;
        e.right = (1.0f - v.viewportRight) * w - w * 0.5f;
        e.top = h * 0.5f - v.viewportTop * h;
        e.bottom = (1.0f - v.viewportBottom) * h - h * 0.5f;
    } else {
        const float w = depth * v.tanHalfFov;
        e.left = w * (1.0f - 2.0f * v.viewportLeft);
        e.right = w * (1.0f - 2.0f * v.viewportRight);
        e.top = (w - 2.0f * v.viewportTop * w) / v.aspect;
        e.bottom = (2.0f * (1.0f - v.viewportBottom) * w - w) / v.aspect;
    }
    return e;
}

// Columns 0-2 are the given axes, row 3 the eye carried along them.
CMatrix44& ViewMatrixFromAxes(CMatrix44& out, const CVector3& eye, const CVector3& c0, const CVector3& c1,
                              const CVector3& c2) {
    out.SetIdentity();
    const CVector3 axes[3] = {c0, c1, c2};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) out.m[r][c] = axes[c][r];
        // Together with the columns this yields (p - eye) dot axis, so the eye lands on the
        // origin. It is a true inverse only while the axes are perpendicular and of unit length.
        out.m[3][c] = -eye.Dot(axes[c]);
    }
    return out;
}

// Perspective with the given horizontal and vertical scales, or the orthographic box.
CMatrix44& Projection(CMatrix44& out, const CCameraView& v, float xScale, float yScale) {
    if (v.orthographic) {
        out.SetIdentity();
        // The shift must precede the scaling to give (z - near) / (far - near): with near 1 and
        // far 101, z = 51 becomes 0.5. The scale arguments play no part in this branch.
        Matrix44Translate(out, {0.0f, 0.0f, -v.nearDistance});
        Matrix44ScaleColumns(out, {2.0f / v.orthographicWidth, 2.0f * v.aspect / v.orthographicWidth,
                                   1.0f / (v.farDistance - v.nearDistance)});
        return out;
    }
    out.SetDiagonal(0.0f);
    // View z becomes w, so the depth after division is q - near * q / z. With near 1 and far 101,
    // q is 1.01, which gives 0 at z = 1 and 1 at z = 101.
    const float q = v.farDistance / (v.farDistance - v.nearDistance);
    out.m[0][0] = xScale;
    out.m[1][1] = yScale;
    out.m[2][2] = q;
    out.m[2][3] = 1.0f;
    out.m[3][2] = -v.nearDistance * q;
    return out;
}

}  // namespace

void Matrix44Translate(CMatrix44& m, const CVector3& v) {
    // Weighting by column 3 instead of adding to the last row alone keeps this right for
    // projective matrices, whose w is not 1.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] += v[c] * m.m[r][3];
}

void Matrix44ScaleColumns(CMatrix44& m, const CVector3& s) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] *= s[c];
}

void Matrix44TransformPoint(float out[4], const CMatrix44& m, const CVector3& p) {
    for (int c = 0; c < 4; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
}

CCameraView::CCameraView() {
    // Half the default fieldOfView; the two defaults have to change together.
    const float half = 1.0471975803375244f;
    tanHalfFov = std::tan(half);
    sinHalfFov = std::sin(half);
    cosHalfFov = std::cos(half);
}

// The view volume is built here rather than with the rest of it: only the view knows its corners,
// and the culling stands below the scene.
CViewVolume::CViewVolume(const CCameraView& view, bool eightPointBuilder) {
    const CVector3 forward = view.row[0], left = view.row[1], up = view.row[2];
    if (!eightPointBuilder) {
        CVector3 corners[4];
        for (int k = 0; k < 4; ++k) {
            CVector3 corner;
            corners[k] = view.TransformPoint(view.GetFarPlaneCorner(corner, k));
        }
        BuildFromFarCorners(corners, view.translation, forward);
        return;
    }
    // Bit 0 selects far, bit 1 left and bit 2 top, so the order is far top left, top right, bottom
    // left, bottom right, then the same four on the near plane.
    static const int kOrder[8] = {7, 5, 3, 1, 6, 4, 2, 0};
    CVector3 points[8];
    for (int i = 0; i < 8; ++i) {
        const int k = kOrder[i];
        const float fractions[3] = {(k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f, (k & 4) ? 1.0f : 0.0f};
        CVector3 point;
        points[i] = view.TransformPoint(view.GetFrustumPoint(point, fractions));
    }
    CVector3 normals[6];
    if (view.orthographic) {
        // The normals point outward, in the order left, top, bottom, right, far, near; the
        // perspective branch keeps the same order.
        normals[0] = left;
        normals[1] = up;
        normals[2] = -up;
        normals[3] = -left;
        normals[4] = forward;
        normals[5] = -forward;
    } else {
        // The same half angle serves the horizontal and the vertical sides.
        const float s = view.sinHalfFov, co = view.cosHalfFov;
        const CVector3 local[6] = {{-s, co, 0.0f}, {-s, 0.0f, co}, {-s, 0.0f, -co},
                                   {-s, -co, 0.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
        for (int i = 0; i < 6; ++i) normals[i] = view.RotateVector(local[i]);
    }
    BuildFromEightPoints(points, normals);
}

CCameraView::~CCameraView() { DeleteViewVolume(); }

void CCameraView::DeleteViewVolume() {
    delete viewVolume;
    viewVolume = nullptr;
}

void CCameraView::BuildViewVolume(bool eightPoint) {
    DeleteViewVolume();
    viewVolume = new CViewVolume(*this, eightPoint);
}

CCameraView& CCameraView::CopyFrom(const CCameraView& other) {
    // Without this test a self-assignment would delete the view's own volume.
    if (this == &other) return *this;
    DeleteViewVolume();
    CXForm::Assign(other);
    nearDistance = other.nearDistance;
    farDistance = other.farDistance;
    fieldOfView = other.fieldOfView;
    aspect = other.aspect;
    orthographic = other.orthographic;
    orthographicWidth = other.orthographicWidth;
    viewportLeft = other.viewportLeft;
    viewportTop = other.viewportTop;
    viewportRight = other.viewportRight;
    viewportBottom = other.viewportBottom;
    tanHalfFov = other.tanHalfFov;
    sinHalfFov = other.sinHalfFov;
    cosHalfFov = other.cosHalfFov;
    return *this;
}

CCameraView& CCameraView::SetFieldOfView(float angle) {
    fieldOfView = angle;
    tanHalfFov = std::tan(angle * 0.5f);
    sinHalfFov = std::sin(angle * 0.5f);
    cosHalfFov = std::cos(angle * 0.5f);
    return *this;
}

// Takes the ratios straight from the triangle: depth 3 and half extent 4 give tangent 4/3, sine
// 0.8 and cosine 0.6. The depth must not be zero.
CCameraView& CCameraView::SetFieldOfViewFromExtents(float depth, float halfExtent) {
    const float hypotenuse = std::sqrt(depth * depth + halfExtent * halfExtent);
    tanHalfFov = halfExtent / depth;
    sinHalfFov = halfExtent / hypotenuse;
    cosHalfFov = depth / hypotenuse;
    fieldOfView = 2.0f * std::atan(tanHalfFov);
    return *this;
}

CCameraView& CCameraView::LookAt(const CVector3& target, CVector3 up) {
    CVector3 d = target - translation;
    const float lengthSquared = d.LengthSquared();
    // A target at the eye gives no direction, so the rotation stays as it was; the negated test
    // also stops a NaN length.
    if (!(lengthSquared > 0.0f)) return *this;
    d /= std::sqrt(lengthSquared);
    if (d == up) {
        if (up.x != 0.0f)
            up.x += 0.001f;
        else
            up.y += 0.001f;
    }
    // Up cross forward gives left in this frame. Normalizing it here makes the last row unit
    // length too, since forward and side are then perpendicular unit vectors.
    CVector3 side = up.Cross(d);
    side.Normalize();
    row[0] = d;
    row[1] = side;
    row[2] = d.Cross(side);
    return *this;
}

CMatrix44& CCameraView::GetViewMatrix(CMatrix44& out) const {
    return ViewMatrixFromAxes(out, translation, row[0], row[1], row[2]);
}

CMatrix44& CCameraView::GetDeviceViewMatrix(CMatrix44& out) const {
    return ViewMatrixFromAxes(out, translation, -row[1], row[2], row[0]);
}

CMatrix44& CCameraView::GetProjectionMatrix(CMatrix44& out) const {
    // The vertical half extent is the tangent divided by the aspect, hence the aspect in the
    // numerator.
    return Projection(out, *this, 1.0f / tanHalfFov, aspect / tanHalfFov);
}

CMatrix44& CCameraView::GetTextureProjectionMatrix(CMatrix44& out) const {
    CMatrix44 view, projection;
    GetDeviceViewMatrix(view);
    // The same scale on both axes: a projector's frustum is square.
    Projection(projection, *this, 1.0f / tanHalfFov, 1.0f / tanHalfFov);
    out = view.Multiply(projection);
    // Adds w to x and y before halving, so -w..w becomes 0..w and the division by w then gives
    // 0..1.
    Matrix44Translate(out, {1.0f, 1.0f, 0.0f});
    Matrix44ScaleColumns(out, {0.5f, 0.5f, 1.0f});
    return out;
}

CVector3& CCameraView::GetCornerAtDepth(CVector3& out, int corner, float depth) const {
    const ViewportEdges e = EdgesAtDepth(*this, depth);
    return out.Set(depth, (corner & 1) ? e.right : e.left, corner >= 2 ? e.bottom : e.top);
}

CVector3& CCameraView::GetFrustumPoint(CVector3& out, const float fractions[3]) const {
    const float d = nearDistance + (farDistance - nearDistance) * fractions[0];
    // The edges are taken at the interpolated depth because a perspective frustum widens with
    // distance.
    const ViewportEdges e = EdgesAtDepth(*this, d);
    return out.Set(d, e.right + (e.left - e.right) * fractions[1], e.bottom + (e.top - e.bottom) * fractions[2]);
}
