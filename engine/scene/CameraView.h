// What a camera sees: its transform (rows forward, left, up, then the eye position, in the
// CXForm layout), near and far distances, field of view or orthographic width, screen viewport.
#pragma once

#include <cstring>

#include "engine/core/Matrix44.h"
#include "engine/core/XForm.h"

class CViewVolume;

struct CCameraView : CXForm {
    float nearDistance = 0.3f;
    float farDistance = 10000.0f;
    float fieldOfView = 2.0943951f;  // full horizontal angle, radians
    float aspect = 1.3333334f;       // width / height
    bool orthographic = false;
    float orthographicWidth = 100.0f;  // world units across; the height is width / aspect
    float viewportLeft = 0.0f, viewportTop = 0.0f, viewportRight = 1.0f, viewportBottom = 1.0f;
    // Of half the field of view; always in step with fieldOfView.
    float tanHalfFov, sinHalfFov, cosHalfFov;
    CMatrix44 textureProjection;
    CViewVolume* viewVolume = nullptr;

    CCameraView();
    // Copies never share the view volume.
    CCameraView(const CCameraView& other) : CXForm(other) { CopyFrom(other); }
    CCameraView& operator=(const CCameraView& other) { return CopyFrom(other); }
    ~CCameraView();

    // Everything but the texture-projection matrix; the copy owns no view volume.
    CCameraView& CopyFrom(const CCameraView& other);

    // Replaces the owned view volume by one built from this view (eightPoint: from frustum
    // points, as orthographic views need; otherwise from the far-plane corners).
    void BuildViewVolume(bool eightPoint);
    void DeleteViewVolume();
    void ReleaseViewVolume() { DeleteViewVolume(); }

    CCameraView& SetOrthographic() {
        orthographic = true;
        return *this;
    }
    CCameraView& SetPerspective() {
        orthographic = false;
        return *this;
    }
    CCameraView& SetOrthographicWidth(float width) {
        orthographicWidth = width;
        return *this;
    }
    CCameraView& SetFieldOfView(float angle);
    CCameraView& SetFieldOfViewFromExtents(float depth, float halfExtent);

    // Re-aims the rotation rows at the target; the eye does not move. An up vector equal to the
    // viewing direction is nudged so the frame stays usable.
    CCameraView& LookAt(const CVector3& target, CVector3 up);

    // World to view space (x forward, y left, z up) for the renderer.
    CMatrix44& GetViewMatrix(CMatrix44& out) const;
    // World to the device's left-handed space (x right, y up, z forward).
    CMatrix44& GetDeviceViewMatrix(CMatrix44& out) const;
    // Device projection: depth 0 at the near plane, 1 at the far plane.
    CMatrix44& GetProjectionMatrix(CMatrix44& out) const;
    // For a view used as a projector: x and y in 0..1 across its frustum after division by w.
    CMatrix44& GetTextureProjectionMatrix(CMatrix44& out) const;
    void UpdateProjection() { GetTextureProjectionMatrix(textureProjection); }
    const CMatrix44& GetTextureProjection() const { return textureProjection; }
    // The same into sixteen floats row by row.
    float* GetViewMatrix(float out[16]) const { return CopyOut(out, &CCameraView::GetViewMatrix); }
    float* GetDeviceViewMatrix(float out[16]) const { return CopyOut(out, &CCameraView::GetDeviceViewMatrix); }
    float* GetProjectionMatrix(float out[16]) const { return CopyOut(out, &CCameraView::GetProjectionMatrix); }
    float* GetTextureProjectionMatrix(float out[16]) const {
        return CopyOut(out, &CCameraView::GetTextureProjectionMatrix);
    }

    // View-space corners of the viewport rectangle: bit 0 of corner selects the right edge,
    // corners 2 and 3 the bottom edge (0 top left, 1 top right, 2 bottom left, 3 bottom right).
    CVector3& GetCornerAtDepth(CVector3& out, int corner, float depth) const;
    CVector3& GetFarPlaneCorner(CVector3& out, int corner) const { return GetCornerAtDepth(out, corner, farDistance); }
    CVector3& GetNearPlaneCorner(CVector3& out, int corner) const { return GetCornerAtDepth(out, corner, nearDistance); }
    // View-space point at depth near + (far - near) f[0]; f[1] from the right edge (0) to the
    // left (1), f[2] from the bottom (0) to the top (1).
    CVector3& GetFrustumPoint(CVector3& out, const float fractions[3]) const;

private:
    float* CopyOut(float out[16], CMatrix44& (CCameraView::*get)(CMatrix44&) const) const {
        CMatrix44 m;
        (this->*get)(m);
        std::memcpy(out, m.Data(), sizeof m.m);
        return out;
    }
};

// 4x4 helpers in the row-vector convention, p' = (p, 1) x M.
// m := m x translation(v).
void Matrix44Translate(CMatrix44& m, const CVector3& v);
// Scales columns 0-2 by the components of s.
void Matrix44ScaleColumns(CMatrix44& m, const CVector3& s);
// The four homogeneous coordinates of (p, 1) x m.
void Matrix44TransformPoint(float out[4], const CMatrix44& m, const CVector3& p);
// Signed distance of a point from a plane given as (normal x, y, z, w).
inline float Dot4(const CVector3& point, const float plane[4]) {
    return point.x * plane[0] + point.y * plane[1] + point.z * plane[2] + plane[3];
}
