/*
 * Tests a segment against boxes, triangles and spheres, and moves its ends out of the region at or
 * below zero. Each test turns down a non-finite segment first and leaves a hit in the shared
 * result. That result is meaningful only after a true return, because the triangle tests store
 * values before their last rejections. Even on a hit some fields can keep old values: a box
 * holding both ends sets no normal, and the sphere test fills in contact data only when the flags
 * ask for it.
 */
#include "engine/spatial/RayInfo.h"

#include <algorithm>
#include <cmath>

#include "engine/spatial/FloatOrder.h"
#include "engine/spatial/GeometryHelpers.h"

bool RayInfo::IsFinite() const { return IsFiniteVector(start) && IsFiniteVector(end); }

CBoundingBox RayInfo::GetBounds() const {
    CBoundingBox b;
    b.SetFromTwoPoints(start, end);
    b.Inflate(CVector3(0.1f, 0.1f, 0.1f));
    return b;
}

bool RayInfo::IntersectBox(const CBoundingBox& box) {
    if (!IsFinite()) return false;
    const CVector3& s = start;
    const CVector3& e = end;
    // Both ends beyond the same face means the segment cannot reach the box, so most of the work
    // is skipped for distant boxes.
    for (int a = 0; a < 3; ++a)
        if (KeyLT(s[a], box.minimum[a]) && KeyLT(e[a], box.minimum[a])) return false;
    for (int a = 0; a < 3; ++a)
        if (KeyLT(box.maximum[a], s[a]) && KeyLT(box.maximum[a], e[a])) return false;
    if (KeyBoxContainsPoint(box, s) && KeyBoxContainsPoint(box, e)) {
        result.point = s;
        result.fraction = 0.0f;
        return true;
    }
    const CVector3 d = e - s;
    int kept = 0;
    float keptT = 0.0f;
    CVector3 keptPoint, keptNormal;
    for (int k = 0; k < 2; ++k) {
        const CVector3& face = k == 0 ? box.minimum : box.maximum;
        for (int a = 0; a < 3; ++a) {
            const int b = (a + 1) % 3, c = (a + 2) % 3;
            // An axis with almost no movement would divide by nearly zero; such a segment can only
            // cross the faces of the other axes.
            if (std::fabs(e[a] - s[a]) < 0.00001f) continue;
            const float t = (face[a] - s[a]) / (e[a] - s[a]);
            if (!(t >= 0.0f && t <= 1.0f)) continue;
            CVector3 h;
            // The face coordinate is copied rather than interpolated, so rounding cannot lift the
            // hit off the face.
            h[a] = face[a];
            h[b] = s[b] + d[b] * t;
            h[c] = s[c] + d[c] * t;
            if (!(box.minimum[b] <= h[b] && h[b] <= box.maximum[b] && box.minimum[c] <= h[c] &&
                  h[c] <= box.maximum[c]))
                continue;
            CVector3 n;
            n[a] = k == 0 ? -1.0f : 1.0f;
            // With a box from 0 to 10 on x and a segment from x = 15 to -5, the minimum face is
            // met first in the loop at t = 0.75, then the maximum face at 0.25, which replaces it.
            if (kept == 1) {
                // Two crossings: the nearer wins, the second on a tie.
                if (t <= keptT) {
                    keptT = t;
                    keptPoint = h;
                    keptNormal = n;
                }
                result.point = keptPoint;
                result.fraction = keptT;
                result.normal = keptNormal;
                return true;
            }
            kept = 1;
            keptT = t;
            keptPoint = h;
            keptNormal = n;
        }
    }
    // A lone crossing is reported even when it is an exit: from x = 5 to 15 in a box from 0 to 10,
    // t is 0.5 and the normal is +1 on x.
    if (kept == 0) return false;
    result.point = keptPoint;
    result.fraction = keptT;
    result.normal = keptNormal;
    return true;
}

void RayInfo::ProjectionAxes(const CVector3& n, int& ia, int& ib) {
    // Dropping the largest component keeps the projected triangle as large as possible, so the
    // determinant stays well away from zero. A normal of (0.6, 0.8, 0) drops y and gives axes 0
    // and 2.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (az >= ax && az >= ay) {
        ia = 0;
        ib = 1;
    } else if (ax >= ay && ax >= az) {
        ia = 1;
        ib = 2;
    } else {
        ia = 0;
        ib = 2;
    }
}

bool RayInfo::IntersectTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& n,
                                bool quad, const CBoundingBox*) {
    if (!IsFinite()) return false;
    const float d0 = n.Dot(start - p0);
    const float d1 = n.Dot(end - p0);
    // Rejects segments parallel to the plane or moving along the normal, and guarantees a positive
    // divisor below. Plane values of 3 and -1 give t = 3 / 4 = 0.75.
    if (!(d1 < d0)) return false;
    const float t = d0 / (d0 - d1);
    const CVector3 p = start + (end - start) * t;
    result.fraction = t;
    result.point = p;
    result.normal = n;
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    int ia, ib;
    ProjectionAxes(n, ia, ib);
    const CVector3 e1 = p1 - p0, e2 = p2 - p0, h = p - p0;
    const float det = e1[ia] * e2[ib] - e1[ib] * e2[ia];
    if (det == 0.0f) return false;
    // Solves h = u * e1 + v * e2 on the two kept axes, so u runs toward p1 and v toward p2.
    const float u = (e2[ib] * h[ia] - h[ib] * e2[ia]) / det;
    const float v = (h[ib] * e1[ia] - e1[ib] * h[ia]) / det;
    result.u = u;
    result.v = v;
    // A quad is the parallelogram whose fourth corner is p1 + p2 - p0: u = 0.75, v = 0.5 hits it
    // but misses the triangle.
    if (quad) return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

bool RayInfo::IntersectTriangleTwoSided(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                        const CVector3& n, bool quad, const CBoundingBox*) {
    if (!IsFinite()) return false;
    // Cramer's rule on d * t + c1 * u + c2 * v = rhs, which sets the point on the segment equal to
    // the point on the triangle. The passed normal plays no part in the hit decision, only in the
    // reported side.
    const CVector3 d = end - start;
    const CVector3 c1 = p0 - p1, c2 = p0 - p2, rhs = p0 - start;
    TMatrix m;
    Matrix33SetColumn(m, 0, d);
    Matrix33SetColumn(m, 1, c1);
    Matrix33SetColumn(m, 2, c2);
    const float det = Matrix33Determinant(m);
    // Zero when the segment is parallel to the plane or the triangle has no area.
    if (det == 0.0f) return false;
    TMatrix mt = m, mu = m, mv = m;
    Matrix33SetColumn(mt, 0, rhs);
    Matrix33SetColumn(mu, 1, rhs);
    Matrix33SetColumn(mv, 2, rhs);
    const float t = Matrix33Determinant(mt) / det;
    const float u = Matrix33Determinant(mu) / det;
    const float v = Matrix33Determinant(mv) / det;
    result.fraction = t;
    result.u = u;
    result.v = v;
    if (!(t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return false;
    if (!(u + v <= 1.0f || quad)) return false;
    result.point = start + d * t;
    result.normal = n.Dot(d) >= 0.0f ? -n : n;
    return true;
}

bool RayInfo::IntersectSphere(const CVector3& c, float r) {
    if (!IsFinite() || !std::isfinite(r)) return false;
    const CVector3 d = end - start;
    const float l2 = d.LengthSquared();
    const float r2 = r * r;
    // Too short to divide by its squared length, so the segment is treated as the single point
    // start.
    if (l2 < 0.001f) {
        if ((start - c).LengthSquared() > r2) return false;
        result.point = start;
        result.fraction = 0.0f;
        if (flags & QueryFlags::ContactData) result.normal = (start - c).Normalized();
        return true;
    }
    // tc is the closest approach on the endless line, tk the same held to the segment; tk decides
    // the hit, tc locates the entry point.
    const float tc = (c - start).Dot(d) / l2;
    const float tk = std::clamp(tc, 0.0f, 1.0f);
    if ((c - (start + d * tk)).LengthSquared() > r2) return false;
    if (!(flags & QueryFlags::ContactData)) return true;
    const float s2 = (tc < 0.0f || tc > 1.0f) ? (c - (start + d * tc)).LengthSquared()
                                              : (c - (start + d * tk)).LengthSquared();
    const float h = std::max(r2 - s2, 0.0f);
    // Steps back from the closest approach by half the chord. For a length of 10, a centre on the
    // line at tc = 0.5 and radius 3, this is 0.5 - sqrt(9 / 100) = 0.2.
    const float t = tc - std::sqrt(h / l2);
    const CVector3 p = start + d * t;
    result.normal = (p - c).Normalized();
    // The segment began past the entry point, so the hit is moved to start, while the normal still
    // belongs to the entry point behind it.
    if (t < 0.0f) {
        result.fraction = 0.0f;
        result.point = start;
    } else {
        result.fraction = t;
        result.point = p;
    }
    return true;
}

// Moves `from` toward `to` until every coordinate that rises toward 2.0 has reached it.
static void PullIntoPositiveSpace(CVector3& from, const CVector3& to) {
    float t = 0.0f;
    for (int a = 0; a < 3; ++a) {
        if (2.0f - from[a] > 0.0f && to[a] - from[a] > 0.0f) {
            const float q = (2.0f - from[a]) / (to[a] - from[a]);
            // The slowest axis decides, since a smaller step would leave it short of 2.0. Going
            // from -2 toward 6, q is 4 / 8 = 0.5.
            if (q > t) t = q;
        }
    }
    if (t > 0.0f) from = from + (to - from) * t;
}

void RayInfo::ClipToPositiveSpace() {
    if (!IsFinite()) return;
    // The trigger is 0 but the target is 2.0, so a segment with a coordinate of 1 and none at or
    // below 0 stays as it is.
    if (start.x > 0.0f && start.y > 0.0f && start.z > 0.0f && end.x > 0.0f && end.y > 0.0f && end.z > 0.0f)
        return;
    if (start == end) return;
    PullIntoPositiveSpace(start, end);
    PullIntoPositiveSpace(end, start);
}
