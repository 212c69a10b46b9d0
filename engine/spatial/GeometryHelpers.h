// The small geometric vocabulary of the collision code: 3x3 column access, determinant and
// adjugate, angles between frames, point/line/segment projections, sphere entry along a
// segment, point-in-triangle, range wrapping and the two light-map triangle frames.
// AngleBetween lives with the vector type (engine/core/Vector3.h).
#pragma once

#include <cfloat>

#include "engine/core/Matrix33.h"
#include "engine/core/Vector3.h"

// The "never" answer of SegmentSphereEntry and the fraction of a result without a hit.
constexpr float kNeverFraction = FLT_MAX;

// Element 3r + c of the row-ordered nine floats is row r, column c.
void Matrix33SetColumn(TMatrix& m, unsigned c, const CVector3& v);
CVector3 Matrix33GetColumn(const TMatrix& m, CVector3& out, unsigned c);
// m0(m4 m8 - m7 m5) - m3(m1 m8 - m7 m2) + m6(m1 m5 - m4 m2).
float Matrix33Determinant(const TMatrix& m);
// Transpose of the cofactor matrix (determinant times the inverse).
void Matrix33Adjugate(const TMatrix& m, TMatrix& out);

// Largest of the three angles between corresponding rows (axes) of two orientations.
float MaxAxisAngleBetween(const TMatrix& a, const TMatrix& b);

// Parameter t of p's projection on the line a + t (b - a); 0 when a = b.
float ProjectPointOnLine(const CVector3& a, const CVector3& b, const CVector3& p);
// The same with x and y only; 0 when a and b coincide in x and y.
float ProjectPointOnLine2D(const CVector3& a, const CVector3& b, const CVector3& p);
// (v . w) / |v|^2; 0 when v is zero.
float ProjectOnVector(const CVector3& v, const CVector3& w);
// The point of the unbounded line through a and b nearest to p (a when a = b).
CVector3 ClosestPointOnLine(CVector3& out, const CVector3& a, const CVector3& b, const CVector3& p);
inline CVector3 ClosestPointOnLine(const CVector3& a, const CVector3& b, const CVector3& p) {
    CVector3 out;
    return ClosestPointOnLine(out, a, b, p);
}
// The point of segment a-b nearest to p, clamped to the ends.
CVector3 ClosestPointOnSegment(CVector3& out, const CVector3& a, const CVector3& b, const CVector3& p);
inline CVector3 ClosestPointOnSegment(const CVector3& a, const CVector3& b, const CVector3& p) {
    CVector3 out;
    return ClosestPointOnSegment(out, a, b, p);
}
// Parameter along s -> e where the distance to c first reaches r, clamped to [0, 1], or
// kNeverFraction when the line never comes that close (or a zero-length segment lies outside).
float SegmentSphereEntry(const CVector3& s, const CVector3& e, const CVector3& c, float r);
// True when p lies inside triangle a, b, c seen along n, either winding, edges included.
bool PointInTriangle(const CVector3& p, const CVector3& a, const CVector3& b, const CVector3& c,
                     const CVector3& n);
// x shifted by whole ranges into [low, high]; a whole number of ranges above high gives high.
float WrapToRange(float x, float low, float high);

// Rows r0, r1, r2 with u_i r0 + v_i r1 + r2 = p_i at the three corners.
void ComputeTriangleMapping(TMatrix& out, const float uv0[2], const float uv1[2], const float uv2[2],
                            const CVector3& p0, const CVector3& p1, const CVector3& p2);
// Inverse of the matrix with rows b - a, c - a, a: maps p to (s, t, w) with
// p = s (b - a) + t (c - a) + w a.
void BuildTriangleFrame(TMatrix& out, const CVector3& a, const CVector3& b, const CVector3& c);
