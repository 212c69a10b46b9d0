/*
 * Keeps a camera's field of view together with the tangent, sine and cosine of its half angle, and
 * copies and aims the camera. The three cached values must change with the angle, so the setters
 * write all four.
 */
#include "engine/runtime/CameraView.h"

#include <cmath>

CCameraView::CCameraView() {
    // Pi/3, a half angle of 60 degrees.
    const float half = 1.0471975803375244f;
    tanHalfFov = std::tan(half);
    sinHalfFov = std::sin(half);
    cosHalfFov = std::cos(half);
}

CCameraView& CCameraView::CopyFrom(const CCameraView& other) {
    if (this == &other) return *this;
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
    // The copy starts without a view volume instead of pointing at the other camera's.
    viewVolume = nullptr;
    return *this;
}

CCameraView& CCameraView::SetFieldOfView(float angle) {
    fieldOfView = angle;
    tanHalfFov = std::tan(angle * 0.5f);
    sinHalfFov = std::sin(angle * 0.5f);
    cosHalfFov = std::cos(angle * 0.5f);
    return *this;
}

// Needs no trigonometry but the arctangent: depth 1 and half extent 1 give tangent 1 and an angle
// of pi/2.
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
    // Written negated so that NaN also leaves the orientation unchanged.
    if (!(lengthSquared > 0.0f)) return *this;
    d /= std::sqrt(lengthSquared);
    if (d == up) {
        if (up.x != 0.0f)
            up.x += 0.001f;
        else
            up.y += 0.001f;
    }
    CVector3 side = up.Cross(d);
    side.Normalize();
    row[0] = d;
    row[1] = side;
    // Already unit length, as d and side are perpendicular units.
    row[2] = d.Cross(side);
    return *this;
}
