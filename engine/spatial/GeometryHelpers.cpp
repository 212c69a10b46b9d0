/*
 * Computes matrix, projection, sphere and triangle results from the arguments alone, with no state
 * kept between calls. ClosestPointOnLine rests on ProjectPointOnLine, and both triangle frames go
 * through one inverse built from the determinant and the adjugate. Degenerate input raises no
 * error: zero-length lines and near-singular matrices get fixed answers, so callers must know
 * these.
 */
#include "engine/spatial/GeometryHelpers.h"

#include <algorithm>
#include <cmath>

void Matrix33SetColumn(TMatrix& m, unsigned c, const CVector3& v) { m.SetColumn(static_cast<int>(c), v); }

CVector3 Matrix33GetColumn(const TMatrix& m, CVector3& out, unsigned c) {
    out = m.GetColumn(static_cast<int>(c));
    return out;
}

float Matrix33Determinant(const TMatrix& m) {
    const float m0 = m(0, 0), m1 = m(0, 1), m2 = m(0, 2);
    const float m3 = m(1, 0), m4 = m(1, 1), m5 = m(1, 2);
    const float m6 = m(2, 0), m7 = m(2, 1), m8 = m(2, 2);
    return m0 * (m4 * m8 - m7 * m5) - m3 * (m1 * m8 - m7 * m2) + m6 * (m1 * m5 - m4 * m2);
}

// All nine elements are read before out is written, so out may be m itself.
void Matrix33Adjugate(const TMatrix& m, TMatrix& out) {
    const float m0 = m(0, 0), m1 = m(0, 1), m2 = m(0, 2);
    const float m3 = m(1, 0), m4 = m(1, 1), m5 = m(1, 2);
    const float m6 = m(2, 0), m7 = m(2, 1), m8 = m(2, 2);
    out.Set(m4 * m8 - m5 * m7, m2 * m7 - m1 * m8, m1 * m5 - m2 * m4,  //
            m5 * m6 - m3 * m8, m0 * m8 - m2 * m6, m2 * m3 - m0 * m5,  //
            m3 * m7 - m4 * m6, m1 * m6 - m0 * m7, m0 * m4 - m1 * m3);
}

// Rounding can push the dot product of two unit rows just past 1, where acos gives NaN; std::max
// above would then silently drop that angle.
static float ClampedAcos(float c) { return std::acos(std::clamp(c, -1.0f, 1.0f)); }

// Rows must be of unit length, since their dot product is taken as the cosine. The result is in
// radians, from 0 to pi.
float MaxAxisAngleBetween(const TMatrix& a, const TMatrix& b) {
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i) largest = std::max(largest, ClampedAcos(a.row[i].Dot(b.row[i])));
    return largest;
}

// The parameter is not clamped: a = (0,0,0), b = (4,0,0), p = (6,3,0) gives 24 / 16 = 1.5, beyond
// b.
float ProjectPointOnLine(const CVector3& a, const CVector3& b, const CVector3& p) {
    const CVector3 ab = b - a;
    const float l2 = ab.LengthSquared();
    if (l2 == 0.0f) return 0.0f;
    return (p - a).Dot(ab) / l2;
}

float ProjectPointOnLine2D(const CVector3& a, const CVector3& b, const CVector3& p) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float l2 = dx * dx + dy * dy;
    if (l2 == 0.0f) return 0.0f;
    return ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
}

float ProjectOnVector(const CVector3& v, const CVector3& w) {
    const float l2 = v.LengthSquared();
    if (l2 == 0.0f) return 0.0f;
    return v.Dot(w) / l2;
}

CVector3 ClosestPointOnLine(CVector3& out, const CVector3& a, const CVector3& b, const CVector3& p) {
    out = a + (b - a) * ProjectPointOnLine(a, b, p);
    return out;
}

CVector3 ClosestPointOnSegment(CVector3& out, const CVector3& a, const CVector3& b, const CVector3& p) {
    const CVector3 ab = b - a;
    // The end tests come first, so a = b returns a here and the division below never sees a zero
    // length.
    if ((p - a).Dot(ab) <= 0.0f) {
        out = a;
    } else if ((p - b).Dot(a - b) <= 0.0f) {
        out = b;
    } else {
        out = a + ab * ((p - a).Dot(ab) / ab.LengthSquared());
    }
    return out;
}

float SegmentSphereEntry(const CVector3& s, const CVector3& e, const CVector3& c, float r) {
    const CVector3 d = e - s;
    const float l2 = d.LengthSquared();
    if (l2 == 0.0f) return (c - s).Length() <= r ? 0.0f : kNeverFraction;
    const float tc = (c - s).Dot(d) / l2;
    const float d2 = (s + d * tc - c).LengthSquared();
    if (d2 > r * r) return kNeverFraction;
    // Steps back from the nearest point by half the chord: s = (0,0,0), e = (10,0,0), c = (5,3,0),
    // r = 5 gives 0.5 - sqrt(16 / 100) = 0.1. A start inside the sphere gives 0, and a sphere
    // wholly past e gives 1, not kNeverFraction.
    return std::clamp(tc - std::sqrt((r * r - d2) / l2), 0.0f, 1.0f);
}

// Each product tells the side of one edge. An offset of p along n cancels out, so distance from
// the plane is not tested.
bool PointInTriangle(const CVector3& p, const CVector3& a, const CVector3& b, const CVector3& c,
                     const CVector3& n) {
    const float s0 = n.Dot((p - a).Cross(b - a));
    const float s1 = n.Dot((p - b).Cross(c - b));
    const float s2 = n.Dot((p - c).Cross(a - c));
    return (s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f) || (s0 <= 0.0f && s1 <= 0.0f && s2 <= 0.0f);
}

// Needs high > low. With 0 and 360, -30 becomes 330 and 750 becomes 750 - 2 * 360 = 30.
float WrapToRange(float x, float low, float high) {
    const float range = high - low;
    if (x < low) return x + std::ceil((low - x) / range) * range;
    if (x >= high) return x - std::ceil((x - high) / range) * range;
    return x;
}

// The band in which no inverse is formed; the two bounds differ by a factor of ten.
static bool InSingularBand(float det) { return det >= -0.000005f && det <= 0.0000005f; }

static TMatrix InverseOrSelf(const TMatrix& m) {
    const float det = Matrix33Determinant(m);
    // The caller gets m back unchanged, with no sign that it was not inverted.
    if (InSingularBand(det)) return m;
    TMatrix adj;
    Matrix33Adjugate(m, adj);
    const float inv = 1.0f / det;
    for (auto& r : adj.row) r *= inv;
    return adj;
}

void ComputeTriangleMapping(TMatrix& out, const float uv0[2], const float uv1[2], const float uv2[2],
                            const CVector3& p0, const CVector3& p1, const CVector3& p2) {
    const TMatrix a(CVector3(uv0[0], uv0[1], 1.0f), CVector3(uv1[0], uv1[1], 1.0f),
                    CVector3(uv2[0], uv2[1], 1.0f));
    const TMatrix positions(p0, p1, p2);
    // Each row of a times out must give the matching corner, hence inverse times positions.
    out = InverseOrSelf(a).Multiply(positions);
}

void BuildTriangleFrame(TMatrix& out, const CVector3& a, const CVector3& b, const CVector3& c) {
    // The determinant also vanishes when the triangle's plane passes through the origin, not only
    // for a degenerate triangle.
    out = InverseOrSelf(TMatrix(b - a, c - a, a));
}
