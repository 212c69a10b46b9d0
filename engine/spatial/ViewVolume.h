// The convex region a camera view sees, for culling: its planes (outward normals, inside where
// the signed value is at most 0), its bounding box, and the outlines of its projections onto
// the three coordinate planes, which catch most boxes that pass every plane yet lie outside.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"

struct CCameraView;

struct ViewPlane {
    uint32_t positiveCorner = 0;  // bit per axis where the normal is >= 0: the largest corner
    uint32_t negativeCorner = 0;  // the complement: the corner with the smallest signed value
    float a = 0.0f, b = 0.0f, c = 0.0f;
    float d = 0.0f;  // -(normal . point)
    CVector3 point;
    CVector3 normal;

    float SignedValue(const CVector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
};

// An edge a u + b v + c = 0 of a projected outline, the outline lying where the value is <= 0.
struct SilhouetteEdge {
    uint32_t positiveCorner = 0;  // bit 0 when a > 0, bit 1 when b > 0
    uint32_t negativeCorner = 0;  // bit 0 when a <= 0, bit 1 when b <= 0: the rectangle corner to test
    float a = 0.0f, b = 0.0f, c = 0.0f;
};

namespace ViewClass {
constexpr int Outside = -1;
constexpr int Partial = 0;
constexpr int Inside = 1;
}  // namespace ViewClass

class CViewVolume {
public:
    CViewVolume() = default;
    // Five planes from the far-plane corners (perspective), or six from eight frustum points.
    // Defined beside the camera view (engine/scene/CameraView.cpp).
    CViewVolume(const CCameraView& view, bool eightPointBuilder);

    // The perspective volume from the far-plane corners in world space (top left, top right,
    // bottom left, bottom right), the eye and the forward axis.
    void BuildFromFarCorners(const CVector3 corners[4], const CVector3& eye, const CVector3& forward);
    // Six planes through the given points with the given outward normals (left, top, bottom,
    // right, far, near); points W7, W5, W3, W1, W6, W4, W2, W0 in that order.
    void BuildFromEightPoints(const CVector3 points[8], const CVector3 normals[6]);

    bool ContainsPoint(const CVector3& p) const;
    // -1 outside, 0 crossing, 1 inside.
    int ClassifySphere(const CVector3& centre, float radius) const;
    // -1 outside, 0 partial, 1 inside.
    int ClassifyBox(const CBoundingBox& box) const;

    CBoundingBox bounds;
    uint32_t planeCount = 0;
    std::vector<ViewPlane> planes;
    // Projections onto (x, y), (y, z) and (z, x).
    std::vector<SilhouetteEdge> silhouettes[3];

private:
    void AddPlane(const CVector3& point, const CVector3& normal);
    void BuildSilhouettes(const CVector3* points, int count);
};
