// What a camera sees: its transform (rows forward, left, up, then the eye position, in the
// CXForm layout), near and far distances, field of view or orthographic width, screen viewport.
#pragma once

#include "engine/runtime/Matrix44.h"
#include "engine/runtime/XForm.h"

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

    // Everything but the texture-projection matrix; the copy owns no view volume.
    CCameraView& CopyFrom(const CCameraView& other);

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
};
