// The ray query: a segment from start (fraction 0) to end (fraction 1) and its four primitive
// tests. A probe with a NaN or infinite coordinate misses everything and writes nothing.
#pragma once

#include "engine/spatial/GenericIntersection.h"

class RayInfo : public GenericIntersection {
public:
    RayInfo() { kind = QueryKind::Ray; }
    RayInfo(const CVector3& s, const CVector3& e) : start(s), end(e) { kind = QueryKind::Ray; }

    // The box of start and end grown by 0.1 on every side.
    CBoundingBox GetBounds() const override;
    CVector3 GetDisplacement() const override { return end - start; }
    // Crossing of the segment with the box: both ends inside give fraction 0 at the start;
    // otherwise the nearer of at most two face crossings (a segment leaving the box reports
    // its exit).
    bool IntersectBox(const CBoundingBox& box) override;
    // One-sided: only a segment moving against the normal hits; the normal is reported as given.
    bool IntersectTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& normal,
                           bool quad, const CBoundingBox* box) override;
    // Both sides; the reported normal faces the side the ray came from.
    bool IntersectTriangleTwoSided(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                   const CVector3& normal, bool quad, const CBoundingBox* box) override;
    bool IntersectSphere(const CVector3& centre, float radius) override;
    bool IntersectPolyhedron(PolyhedronTree*, const CXForm*) override { return false; }

    // Pulls a segment that reaches coordinates of 0 or less into the region where every
    // coordinate is at least 2.0 (start toward end, then end toward the new start).
    void ClipToPositiveSpace();

    bool IsFinite() const;

    CVector3 start;
    CVector3 end;

    // The two axes the one-sided triangle test projects on: those left when the normal's
    // dominant axis is dropped (z before x before y on ties).
    static void ProjectionAxes(const CVector3& normal, int& ia, int& ib);
};
