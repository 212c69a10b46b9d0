/*
 * Finds where moving spheres first touch boxes, triangles and other spheres. For a triangle, two
 * cheap rejection tests run first; then the face, edge and corner pieces each write their contact
 * into the shared result, and IntersectTriangle keeps the one with the smallest fraction. Long and
 * short sweeps take different paths inside each piece. The array version offers a primitive to its
 * beams in turn, skipping those whose stored box does not touch it, so boxes must be filled in
 * step with beams before a test.
 */
#include "engine/physics/BeamInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/spatial/FloatOrder.h"
#include "engine/spatial/GeometryHelpers.h"

// ---------------------------------------------------------------------------------------------
// One swept sphere

CBoundingBox BeamInfo::GetBounds() const {
    CBoundingBox b;
    b.SetFromTwoPoints(start, end);
    const float g = radius + 0.1f;
    b.Inflate(CVector3(g, g, g));
    return b;
}

bool BeamInfo::IntersectBox(const CBoundingBox& box) {
    // A non-finite beam is turned away before anything is computed, and result is left as it was.
    if (!IsFiniteBeam()) return false;
    CBoundingBox grown = box;
    grown.Inflate(CVector3(radius, radius, radius));
    return RayInfo::IntersectBox(grown);
}

// The signed distances are compared directly with the radius, so n has to be of unit length here.
bool BeamInfo::FaceSweep(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& n) {
    const float r = radius;
    const float dS = n.Dot(start - p0);
    const float dE = n.Dot(end - p0);
    // With StartOverTriangle the start must also lie over the triangle; without it, being within r
    // of the plane is enough.
    if ((flags & QueryFlags::InitialOverlap) && std::fabs(dS) <= r &&
        (!(flags & QueryFlags::StartOverTriangle) || PointInTriangle(start, p0, p1, p2, n))) {
        result.point = start;
        result.fraction = 0.0f;
        result.normal = n;
        return true;
    }
    if (IsLongSweep()) {
        // The leading point of the sphere meets the face.
        const CVector3 s = start, e = end;
        // The ray test reads start and end, so the path is shifted by r against the normal for the
        // call and put back before returning, hit or miss.
        start = s - n * r;
        end = e - n * r;
        const bool hit = RayInfo::IntersectTriangle(p0, p1, p2, n, false, nullptr);
        start = s;
        end = e;
        return hit;
    }
    if (std::fabs(dE) > r || !PointInTriangle(end, p0, p1, p2, n)) return false;
    float t;
    // Starting in front, the sphere touches when the distance has shrunk to r. For r = 1, dS = 1.5
    // and dE = 0.7, t is 0.5 / 0.8 = 0.625. The divisor is positive, as dE is at most r by now.
    if (dS > r)
        t = (dS - r) / (dS - dE);
    else if (dS >= -r)
        t = (dS > 0.0f && dE >= dS) ? 1.0f : 0.0f;
    else
        t = (dS + r) / (dS - dE);
    t = std::clamp(t, 0.0f, 1.0f);
    result.fraction = t;
    result.normal = n;
    result.point = start + (end - start) * t - n * r;
    return true;
}

// Intersects the centre's path with the endless cylinder of radius r around the edge, then checks
// that the contact lies between a and b. On a hit, result.point is the sphere's centre and
// result.u the position along the edge, from which EdgeSweep works out the point on the edge. The
// result is also written when that last check fails, so it means nothing after false.
bool BeamInfo::EdgeCylinderSweep(const CVector3& a, const CVector3& b, float r) {
    const CVector3 d = end - start;
    const CVector3 e = b - a;
    const CVector3 n = e.Cross(d);
    if (n.IsZero()) return false;  // the path runs along the edge
    // n is perpendicular to both lines, so this is the signed distance between them; if it exceeds
    // r, the path passes the cylinder by.
    const float along = ProjectPointOnLine(a, a + n, start) * n.Length();
    const float dist2 = along * along;
    if (dist2 > r * r) return false;
    const CVector3 m = n.Cross(e);  // the motion across the edge, scaled
    const float den = m.Dot(d);
    // Nearly parallel motion would divide by almost zero. The negated comparison also turns away
    // NaN.
    if (!(den >= 0.000001f)) return false;
    // Entry into the cylinder: the across-edge distance m^.(S + tD - A) reaches
    // -sqrt(r^2 - dist^2), with m^ the unit across-edge direction.
    const float t = (m.Dot(a - start) - m.Length() * std::sqrt(r * r - dist2)) / den;
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    const CVector3 p = start + d * t;
    result.fraction = t;
    result.point = p;
    const float s = ProjectPointOnLine(a, b, p);
    result.u = s;
    result.normal = (p - (a + e * s)).Normalized();
    // A contact beyond either end is no edge hit; VertexSweep covers the corners.
    return s >= 0.0f && s <= 1.0f;
}

bool BeamInfo::EdgeSweep(const CVector3& a, const CVector3& b) {
    const float r = radius;
    if (flags & QueryFlags::InitialOverlap) {
        const CVector3 q = ClosestPointOnSegment(a, b, start);
        if ((q - start).LengthSquared() <= r * r) {
            result.point = start;
            result.fraction = 0.0f;
            return true;
        }
    }
    if (IsLongSweep()) {
        if (!EdgeCylinderSweep(a, b, r)) return false;
        result.point = a + (b - a) * result.u;
        return true;
    }
    const CVector3 q = ClosestPointOnSegment(a, b, end);
    // A short step counts only if the sphere reaches the edge where it ends; the time is then
    // traced back from there.
    if ((q - end).LengthSquared() > r * r) return false;
    // Motion along the edge does not bring the sphere closer to it.
    const CVector3 w = ClosestPointOnLine(start, start + (b - a), end);
    const float t = std::clamp(SegmentSphereEntry(w, end, q, r), 0.0f, 1.0f);
    const CVector3 p = start + (end - start) * t;
    // The nearest edge point is taken again at the time of contact, because it slides along the
    // edge when the motion has a part in that direction.
    const CVector3 q2 = ClosestPointOnSegment(a, b, p);
    result.normal = (p - q2).Normalized();
    result.point = q2;
    result.fraction = t;
    return true;
}

bool BeamInfo::VertexSweep(const CVector3& v) {
    const float r = radius;
    if (IsLongSweep()) {
        if (!RayInfo::IntersectSphere(v, r)) return false;
        // The ray test met the sphere grown around the corner; the real contact is the corner
        // itself.
        result.point = v;
        return true;
    }
    if (!((end - v).LengthSquared() < r * r)) return false;
    const float t = std::clamp(SegmentSphereEntry(start, end, v, r), 0.0f, 1.0f);
    result.fraction = t;
    result.point = v;
    result.normal = (start + (end - start) * t - v).Normalized();
    return true;
}

bool BeamInfo::MayReachPlane(const CVector3& p0, const CVector3& n) const {
    // The pieces round differently from one plane distance; the margin covers a few steps of
    // the coordinates' precision. Distances are compared squared and scaled by |n|^2, so a
    // normal that is not unit length keeps every hit.
    const float reach = radius + 1e-3f + 1e-5f * (std::fabs(p0.x) + std::fabs(p0.y) + std::fabs(p0.z));
    const float limit = reach * reach * n.LengthSquared();
    const float dE = n.Dot(end - p0);
    // Written as a negation so that NaN counts as reachable and the full test decides.
    if (!(dE * dE > limit)) return true;
    // Such a step looks only at its end, which is already too far away.
    if (!(flags & QueryFlags::InitialOverlap) && !IsLongSweep()) return false;
    const float dS = n.Dot(start - p0);
    // With both ends out of reach, only a path that changes sides can meet the plane: for a reach
    // near 1, dS = 3 with dE = -2 passes, dS = 3 with dE = 2 does not.
    return !(dS * dS > limit) || (dS > 0.0f) != (dE > 0.0f);
}

namespace {

// The three edges side by side, one lane each (the fourth lane is zero and never decides).
typedef float EdgeLanes __attribute__((vector_size(16)));
typedef int32_t EdgeMask __attribute__((vector_size(16)));

EdgeLanes Splat(float f) { return EdgeLanes{f, f, f, f}; }
// Picks a where the mask lane is all ones and b where it is zero. Both inputs are computed
// beforehand, so an invalid value in the lane not chosen does no harm.
EdgeLanes Select(EdgeMask m, EdgeLanes a, EdgeLanes b) {
    return reinterpret_cast<EdgeLanes>((reinterpret_cast<EdgeMask>(a) & m) | (reinterpret_cast<EdgeMask>(b) & ~m));
}

}  // namespace

bool BeamInfo::MayReachEdges(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& n) const {
    // Only the end position is examined below, which is not enough when the start or the path
    // between counts as well.
    if ((flags & QueryFlags::InitialOverlap) || IsLongSweep()) return true;
    // The same margin as the plane's, from the largest coordinates in play.
    const auto sum = [](const CVector3& p) { return std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z); };
    const float margin = 1e-3f + 1e-5f * std::max(std::max(sum(p0), sum(p1)), std::max(sum(p2), sum(end)));
    // Lane k: edge k from corner k to corner k + 1, the third corner k + 2.
    const EdgeLanes px = {p0.x, p1.x, p2.x, 0.0f}, py = {p0.y, p1.y, p2.y, 0.0f}, pz = {p0.z, p1.z, p2.z, 0.0f};
    const EdgeLanes ex = EdgeLanes{p1.x, p2.x, p0.x, 0.0f} - px, ey = EdgeLanes{p1.y, p2.y, p0.y, 0.0f} - py,
                    ez = EdgeLanes{p1.z, p2.z, p0.z, 0.0f} - pz;
    const EdgeLanes ax = Splat(end.x) - px, ay = Splat(end.y) - py, az = Splat(end.z) - pz;
    // The face test's side values, edge x normal: the end lies outside where one has the sign
    // opposite to the third corner's, which all three edges share.
    const EdgeLanes nx = Splat(n.x), ny = Splat(n.y), nz = Splat(n.z);
    const EdgeLanes sx = ey * nz - ez * ny, sy = ez * nx - ex * nz, sz = ex * ny - ey * nx;
    const EdgeLanes side2 = sx * sx + sy * sy + sz * sz;
    // The side value of p2 against edge 0; its sign tells which side of the edges is the inside.
    const float inner = sx[0] * (p2.x - p0.x) + sy[0] * (p2.y - p0.y) + sz[0] * (p2.z - p0.z);
    const float m = margin * margin;
    // In a triangle about as thin as the margin, rounding could flip that sign, so it goes on to
    // the full test.
    if (!(inner * inner > m * side2[0])) return true;
    const EdgeLanes d = sx * ax + sy * ay + sz * az;
    const EdgeLanes outward = inner > 0.0f ? -d : d;
    // For corners (0,0,0), (4,0,0), (0,4,0), normal (0,0,1) and end (2,-3,0.5), edge 0 gives inner
    // = -16 and d = 12, so the end is outside. It is about 3.04 from that edge and further from
    // the others, so a radius of 1 rejects the triangle.
    const EdgeMask outside = (outward > Splat(0.0f)) & (outward * outward > Splat(m) * side2);
    if (!(outside[0] | outside[1] | outside[2])) return true;
    // Each edge's nearest point to the end; a zero edge is its corner.
    const EdgeLanes length2 = ex * ex + ey * ey + ez * ez;
    // A zero-length edge and the unused fourth lane divide by zero here; the selection replaces
    // their quotient with 0.
    EdgeLanes t = Select(length2 > Splat(0.0f), (ax * ex + ay * ey + az * ez) / length2, Splat(0.0f));
    t = Select(t < Splat(0.0f), Splat(0.0f), t);
    t = Select(t > Splat(1.0f), Splat(1.0f), t);
    const EdgeLanes dx = ax - ex * t, dy = ay - ey * t, dz = az - ez * t;
    const float reach = radius + margin;
    const EdgeMask far = dx * dx + dy * dy + dz * dz > Splat(reach * reach);
    return !(far[0] & far[1] & far[2]);
}

bool BeamInfo::IntersectTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& n, bool,
                                 const CBoundingBox*) {
    if (!IsFiniteBeam()) return false;
    if (!MayReachPlane(p0, n) || !MayReachEdges(p0, p1, p2, n)) {
        // A rejected triangle leaves a cleared result, just as a full test without a hit does.
        result.Reset();
        return false;
    }
    CIntersectionResult best = result;
    best.Reset();
    // The pieces overwrite result, some even when they miss, so the winner is kept apart in best
    // and written back at the end.
    if (FaceSweep(p0, p1, p2, n)) best = result;
    const CVector3* corners[3] = {&p0, &p1, &p2};
    for (int k = 0; k < 3; ++k) {
        const CVector3& a = *corners[k];
        const CVector3& b = *corners[(k + 1) % 3];
        if (!EdgeSweep(a, b) || !(result.fraction < best.fraction)) continue;
        const float s = std::clamp(ProjectPointOnLine(a, b, result.point), 0.0f, 1.0f);
        // The barycentric words of the contact point on edge k.
        if (k == 0) {
            result.u = s;
            result.v = 0.0f;
        } else if (k == 1) {
            // u is the weight of p1 and v that of p2: a quarter of the way from p1 to p2, s = 0.25
            // gives u = 0.75 and v = 0.25.
            result.u = 1.0f - s;
            result.v = s;
        } else {
            result.u = 0.0f;
            result.v = 1.0f - s;
        }
        best = result;
    }
    static const float kCornerWords[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
        if (!VertexSweep(*corners[k]) || !(result.fraction < best.fraction)) continue;
        result.u = kCornerWords[k][0];
        result.v = kCornerWords[k][1];
        best = result;
    }
    result = best;
    return best.fraction < kNoHitFraction;
}

bool BeamInfo::IntersectTriangleTwoSided(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                         const CVector3& n, bool quad, const CBoundingBox*) {
    if (n.Dot(start - p0) > 0.0f) return IntersectTriangle(p0, p1, p2, n, quad, nullptr);
    // Only the normal is turned; the corners keep their order, so u and v mean the same from
    // either side.
    return IntersectTriangle(p0, p1, p2, -n, quad, nullptr);
}

bool BeamInfo::IntersectSphere(const CVector3& c, float radiusOfSphere) {
    if (!IsFiniteBeam() || !std::isfinite(radiusOfSphere)) return false;
    const float rs = radiusOfSphere + radius;
    if (IsLongSweep()) {
        if (!RayInfo::IntersectSphere(c, rs)) return false;
        // Moves the point from the grown sphere, where the centre path ends, back to the surface
        // of the given sphere.
        if (flags & QueryFlags::ContactData) result.point = c + result.normal * radiusOfSphere;
        return true;
    }
    if (!((end - c).LengthSquared() < rs * rs)) return false;
    const float t = std::clamp(SegmentSphereEntry(start, end, c, rs), 0.0f, 1.0f);
    const CVector3 p = start + (end - start) * t;
    result.normal = (p - c).Normalized();
    result.point = c + result.normal * radiusOfSphere;
    result.fraction = t;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Several swept spheres

CBoundingBox BeamArrayInfo::GetBounds() const {
    // Beams and boxes are paired by index, so a surplus in either list is ignored.
    const size_t n = std::min(beams.size(), boxes.size());
    if (n == 0) return CBoundingBox();
    CBoundingBox b = boxes[0];
    for (size_t i = 1; i < n; ++i) b.GrowToBox(boxes[i]);
    return b;
}

CVector3 BeamArrayInfo::GetDisplacement() const { return beams.empty() ? CVector3() : beams[0].GetDisplacement(); }

// The array's own flags are not consulted: each beam is tested with its own, and a beam whose
// stored box is out of date may be passed over. The winning beam's result stays in that beam as
// well.
template <class Intersector>
bool BeamArrayInfo::TestEachBeam(Intersector& intersector, const CBoundingBox& primitiveBox, size_t first,
                                 bool firstTouches) {
    const size_t n = std::min(beams.size(), boxes.size());
    size_t best = n;
    float bestFraction = kNoHitFraction;
    // A single beam already known to touch needs no keys at all.
    const size_t compared = firstTouches ? first + 1 : first;
    const BeamBoxKeys primitive = compared < n ? BeamBoxKeys(primitiveBox) : BeamBoxKeys();
    for (size_t i = first; i < n; ++i) {
        if (i >= compared && !BeamBoxKeys(boxes[i]).Touches(primitive)) continue;
        if (intersector.Intersect(beams[i]) && beams[i].result.fraction < bestFraction) {
            best = i;
            bestFraction = beams[i].result.fraction;
        }
    }
    if (best == n) return false;
    result = beams[best].result;
    return true;
}

bool BeamArrayInfo::TestBeams(BeamIntersectedObject& intersector, const CBoundingBox& primitiveBox) {
    return TestEachBeam(intersector, primitiveBox);
}

bool BeamArrayInfo::AnyBeamTouches(const CBoundingBox& primitiveBox) const {
    return FirstTouchingBeam(primitiveBox) < std::min(beams.size(), boxes.size());
}

bool BeamArrayInfo::IntersectTriangleFrom(size_t first, const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                          const CVector3& normal, bool twoSided, const CBoundingBox& primitiveBox) {
    // When first equals the beam count, as FirstTouchingBeam returns for no touch, this is false
    // and the loop in TestEachBeam finds nothing to run.
    if (first + 1 == std::min(beams.size(), boxes.size())) {
        // The last beam is the only one left, and it touches: TestEachBeam's one step. The
        // array's beams are BeamInfo objects themselves, so their tests are called directly.
        BeamInfo& beam = beams[first];
        const bool hit = twoSided ? beam.BeamInfo::IntersectTriangleTwoSided(p0, p1, p2, normal, false, nullptr)
                                  : beam.BeamInfo::IntersectTriangle(p0, p1, p2, normal, false, nullptr);
        // The same condition TestEachBeam applies, so the shortcut accepts exactly the same hits.
        if (!hit || !(beam.result.fraction < kNoHitFraction)) return false;
        result = beam.result;
        return true;
    }
    if (twoSided) {
        BeamPoly2SidedIntersector intersector(p0, p1, p2, normal);
        return TestEachBeam(intersector, primitiveBox, first, true);
    }
    BeamPolyIntersector intersector(p0, p1, p2, normal);
    return TestEachBeam(intersector, primitiveBox, first, true);
}

bool BeamArrayInfo::IntersectBox(const CBoundingBox& box) {
    BeamBoxIntersector intersector(box);
    return TestEachBeam(intersector, box);
}

bool BeamArrayInfo::IntersectTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                      const CVector3& normal, bool, const CBoundingBox* box) {
    BeamPolyIntersector intersector(p0, p1, p2, normal);
    // A caller that already has the triangle's box saves building it here; null means it is made
    // from the corners.
    if (box) return TestEachBeam(intersector, *box);
    CBoundingBox own;
    own.SetFromThreePoints(p0, p1, p2);
    return TestEachBeam(intersector, own);
}

bool BeamArrayInfo::IntersectTriangleTwoSided(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                              const CVector3& normal, bool, const CBoundingBox* box) {
    BeamPoly2SidedIntersector intersector(p0, p1, p2, normal);
    if (box) return TestEachBeam(intersector, *box);
    CBoundingBox own;
    own.SetFromThreePoints(p0, p1, p2);
    return TestEachBeam(intersector, own);
}

bool BeamArrayInfo::IntersectSphere(const CVector3& centre, float radius) {
    BeamSphereIntersector intersector(centre, radius);
    // The sphere's enclosing box only sorts out beams; the exact test is left to each beam.
    CBoundingBox box;
    box.SetFromCenterRadius(centre, radius);
    return TestEachBeam(intersector, box);
}
