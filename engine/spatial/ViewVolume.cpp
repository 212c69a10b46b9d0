/*
 * Builds a convex view volume and sorts points, spheres and boxes against it. A builder replaces
 * the planes, the bounds and the outlines of the corner points on the xy, yz and zx planes, and
 * must run before any query. Plane normals point outward, so values of zero or less are inside.
 * Box tests go from the cheap bounds check to the planes and then the outlines, and Partial also
 * covers whatever could not be ruled out.
 */
#include "engine/spatial/ViewVolume.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Building

void CViewVolume::AddPlane(const CVector3& point, const CVector3& normal) {
    ViewPlane p;
    p.point = point;
    p.normal = normal;
    p.a = normal.x;
    p.b = normal.y;
    p.c = normal.z;
    p.d = -normal.Dot(point);
    // Bits 1, 2 and 4 pick the maximum on x, y and z, giving the box corner farthest along the
    // normal. For (0.6, -0.8, 0) that is 1 + 4 = 5, and the opposite corner is 2. ClassifyBox
    // hands both to GetCorner, so the numbering must agree with it.
    p.positiveCorner = (normal.x >= 0.0f ? 1u : 0u) | (normal.y >= 0.0f ? 2u : 0u) | (normal.z >= 0.0f ? 4u : 0u);
    p.negativeCorner = ~p.positiveCorner & 7u;
    planes.push_back(p);
    planeCount = static_cast<uint32_t>(planes.size());
}

void CViewVolume::BuildFromFarCorners(const CVector3 c[4], const CVector3& e, const CVector3& forward) {
    planes.clear();
    for (auto& s : silhouettes) s.clear();
    // The corners run round the far face as 0, 1, 3, 2. The order of each cross product sets which
    // way its normal points, so corners wound the other way would turn the side planes inside out.
    AddPlane(e, (c[0] - e).Cross(c[2] - e).Normalized());
    AddPlane(e, (c[1] - e).Cross(c[0] - e).Normalized());
    AddPlane(e, (c[3] - e).Cross(c[1] - e).Normalized());
    AddPlane(e, (c[2] - e).Cross(c[3] - e).Normalized());
    // The far plane takes forward as given; it needs unit length, because ClassifySphere compares
    // plane values with a radius. There is no near plane, so the volume starts at e.
    AddPlane(c[0], forward);
    bounds.SetFromTwoPoints(c[0], c[1]);
    bounds.GrowToPoint(c[2]);
    bounds.GrowToPoint(c[3]);
    bounds.GrowToPoint(e);
    const CVector3 points[5] = {c[0], c[1], c[2], c[3], e};
    BuildSilhouettes(points, 5);
}

void CViewVolume::BuildFromEightPoints(const CVector3 points[8], const CVector3 normals[6]) {
    planes.clear();
    for (auto& s : silhouettes) s.clear();
    // Plane points: W7, W5, W3, W1, W7, W6.
    static const int kPlanePoint[6] = {0, 1, 2, 3, 0, 4};
    // Normals must come in the order of this table. Points 5 to 7 define no plane and only feed
    // the bounds and outlines.
    for (int i = 0; i < 6; ++i) AddPlane(points[kPlanePoint[i]], normals[i]);
    bounds.SetFromTwoPoints(points[0], points[1]);
    for (int i = 2; i < 8; ++i) bounds.GrowToPoint(points[i]);
    BuildSilhouettes(points, 8);
}

void CViewVolume::BuildSilhouettes(const CVector3* points, int count) {
    struct Projected {
        float u, v, angle, dist2;
    };
    for (int k = 0; k < 3; ++k) {
        const int ku = k, kv = (k + 1) % 3;
        int pivot = 0;
        for (int i = 1; i < count; ++i) {
            const float v = points[i][kv], u = points[i][ku];
            const float pv = points[pivot][kv], pu = points[pivot][ku];
            // The lowest point, leftmost on a tie, is sure to be on the outline, and every other
            // direction from it lies between 0 and pi, so sorting by angle never wraps round.
            if (v < pv || (v == pv && u < pu)) pivot = i;
        }
        const float pu = points[pivot][ku], pv = points[pivot][kv];
        std::vector<Projected> sorted;
        for (int i = 0; i < count; ++i) {
            if (i == pivot) continue;
            const float du = points[i][ku] - pu, dv = points[i][kv] - pv;
            const float d2 = du * du + dv * dv;
            // A point that projects onto the pivot has no direction to sort by.
            if (d2 == 0.0f) continue;
            sorted.push_back({points[i][ku], points[i][kv], std::atan2(dv, du), d2});
        }
        std::sort(sorted.begin(), sorted.end(), [](const Projected& a, const Projected& b) {
            return a.angle < b.angle || (a.angle == b.angle && a.dist2 < b.dist2);
        });
        // Of points in nearly the same direction only the farthest stays.
        std::vector<Projected> ordered;
        for (const Projected& p : sorted) {
            if (!ordered.empty() && p.angle - ordered.back().angle < 0.00001f) {
                if (p.dist2 > ordered.back().dist2) ordered.back() = p;
                continue;
            }
            ordered.push_back(p);
        }
        // Graham scan; points where the outline does not turn strictly are dropped.
        std::vector<std::pair<float, float>> hull{{pu, pv}};
        for (const Projected& p : ordered) {
            while (hull.size() >= 2) {
                const auto& a = hull[hull.size() - 2];
                const auto& b = hull.back();
                const float cross = (b.first - a.first) * (p.v - a.second) - (b.second - a.second) * (p.u - a.first);
                // Only a left turn keeps b. For (0, 0), (1, 0), (2, 0) the cross is 0, so the
                // middle point goes.
                if (cross > 0.0f) break;
                hull.pop_back();
            }
            hull.push_back({p.u, p.v});
        }
        if (hull.size() < 3) return;  // this projection and the following ones keep no edges
        // The scan runs counter-clockwise; edges are walked clockwise so the inside is <= 0.
        const size_t n = hull.size();
        for (size_t step = 0; step < n; ++step) {
            const auto& pi = hull[(n - step) % n];
            const auto& pj = hull[(n - step - 1) % n];
            SilhouetteEdge edge;
            // For the outline (0, 0), (1, 0), (0, 1), the first edge runs from (0, 0) to (0, 1)
            // and gives a = -1, b = 0, c = 0, so an inner point at u = 0.25 yields -0.25.
            edge.a = -(pj.second - pi.second);
            edge.b = pj.first - pi.first;
            edge.c = -(edge.a * pi.first + edge.b * pi.second);
            // Bit 1 selects the box's maximum u and bit 2 its maximum v, matching the corners
            // table in ClassifyBox.
            edge.positiveCorner = (edge.a > 0.0f ? 1u : 0u) | (edge.b > 0.0f ? 2u : 0u);
            edge.negativeCorner = (edge.a <= 0.0f ? 1u : 0u) | (edge.b <= 0.0f ? 2u : 0u);
            silhouettes[k].push_back(edge);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Classification

bool CViewVolume::ContainsPoint(const CVector3& p) const {
    for (const ViewPlane& plane : planes)
        if (!(plane.SignedValue(p) <= 0.0f)) return false;
    return true;
}

int CViewVolume::ClassifySphere(const CVector3& centre, float radius) const {
    bool crossing = false;
    for (const ViewPlane& plane : planes) {
        const float value = plane.SignedValue(centre);
        // One plane with the whole sphere in front settles it, but a crossing does not, as a later
        // plane may still reject. With radius 2, a value of 3 is Outside, 1 is crossing and -2 is
        // still inside.
        if (value > radius) return ViewClass::Outside;
        if (value > -radius) crossing = true;
    }
    return crossing ? ViewClass::Partial : ViewClass::Inside;
}

int CViewVolume::ClassifyBox(const CBoundingBox& box) const {
    if (!(bounds.minimum.x < box.maximum.x && bounds.maximum.x >= box.minimum.x && bounds.minimum.y < box.maximum.y &&
          bounds.maximum.y >= box.minimum.y && bounds.minimum.z < box.maximum.z && bounds.maximum.z >= box.minimum.z))
        return ViewClass::Outside;
    // A box around the whole volume must overlap it without being inside, so the planes need not
    // be asked.
    if (box.ContainsBox(bounds)) return ViewClass::Partial;
    bool inside = true;
    for (const ViewPlane& plane : planes) {
        // If even the corner deepest behind the plane is in front of it, so is the rest of the
        // box. The opposite corner must be strictly behind every plane for Inside.
        if (plane.SignedValue(box.GetCorner(plane.negativeCorner)) > 0.0f) return ViewClass::Outside;
        if (!(plane.SignedValue(box.GetCorner(plane.positiveCorner)) < 0.0f)) inside = false;
    }
    if (inside) return ViewClass::Inside;
    // A box near an edge of the volume can straddle planes without touching the volume. An outline
    // edge with the whole projected box beyond it proves them apart; an empty outline rejects
    // nothing.
    for (int k = 0; k < 3; ++k) {
        const int ku = k, kv = (k + 1) % 3;
        const float corners[4][2] = {{box.minimum[ku], box.minimum[kv]},
                                     {box.maximum[ku], box.minimum[kv]},
                                     {box.minimum[ku], box.maximum[kv]},
                                     {box.maximum[ku], box.maximum[kv]}};
        for (const SilhouetteEdge& edge : silhouettes[k]) {
            const float* c = corners[edge.negativeCorner];
            if (edge.a * c[0] + edge.b * c[1] + edge.c > 0.0f) return ViewClass::Outside;
        }
    }
    return ViewClass::Partial;
}
