// Swept spheres. A sweep at least as long as the radius is a ray test of the centre's path
// against the primitive grown by the radius; a shorter one is tested where the sphere stands at
// the end of the step, with the time of first touch worked out backward from there.
// BeamArrayInfo moves several swept spheres as one query and reports the earliest contact.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/spatial/RayInfo.h"

class BeamInfo : public RayInfo {
public:
    BeamInfo() { kind = QueryKind::Beam; }
    BeamInfo(const CVector3& s, const CVector3& e, float r) : RayInfo(s, e), radius(r) { kind = QueryKind::Beam; }

    // The box of start and end grown by radius + 0.1.
    CBoundingBox GetBounds() const override;
    // The box grown by the radius (sharp corners), tested on the centre's path; the point
    // reported is the centre at contact.
    bool IntersectBox(const CBoundingBox& box) override;
    // Face, then the three edges, then the three corners; ties go face > edge > corner and to
    // the earlier edge or corner. quad and box are ignored.
    bool IntersectTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& normal,
                           bool quad, const CBoundingBox* box) override;
    // The side the start centre is on (a start on the plane counts as behind).
    bool IntersectTriangleTwoSided(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                   const CVector3& normal, bool quad, const CBoundingBox* box) override;
    bool IntersectSphere(const CVector3& centre, float radius) override;
    bool IntersectPolyhedron(PolyhedronTree*, const CXForm*) override { return false; }

    // The pieces of the triangle test.
    bool FaceSweep(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& normal);
    bool EdgeSweep(const CVector3& a, const CVector3& b);
    bool EdgeCylinderSweep(const CVector3& a, const CVector3& b, float r);
    bool VertexSweep(const CVector3& v);
    // False when every piece of the triangle test must miss: the centre stays further than the
    // radius (and a rounding margin) from the triangle's plane wherever a piece looks, at the end
    // of a short step or along the whole path of a long one or an overlap test.
    bool MayReachPlane(const CVector3& p0, const CVector3& normal) const;
    // False when a short step without the overlap test ends with the centre outside the
    // triangle seen along the normal (so the face cannot be met) and further than the radius
    // and the margin from all three edges (so no edge or corner can be).
    bool MayReachEdges(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& normal) const;

    // Long sweep: r^2 <= |end - start|^2.
    bool IsLongSweep() const { return radius * radius <= (end - start).LengthSquared(); }
    // Start, end and radius finite: no exponent field of the seven is all ones.
    bool IsFiniteBeam() const {
        typedef float Lanes __attribute__((vector_size(16)));
        typedef int32_t Words __attribute__((vector_size(16)));
        const Lanes a = {start.x, start.y, start.z, end.x}, b = {end.y, end.z, radius, 0.0f};
        const Words exponent = {0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000};
        const Words infinite = ((reinterpret_cast<Words>(a) & exponent) == exponent) |
                               ((reinterpret_cast<Words>(b) & exponent) == exponent);
        uint64_t halves[2];
        std::memcpy(halves, &infinite, sizeof halves);
        return (halves[0] | halves[1]) == 0;
    }

    float radius = 0.0f;
};

// One primitive wrapped so it can be replayed against each beam of an array.
class BeamIntersectedObject {
public:
    virtual bool Intersect(BeamInfo& beam) = 0;

protected:
    ~BeamIntersectedObject() = default;
};

class BeamBoxIntersector final : public BeamIntersectedObject {
public:
    explicit BeamBoxIntersector(const CBoundingBox& b) : box(b) {}
    bool Intersect(BeamInfo& beam) override { return beam.IntersectBox(box); }
    const CBoundingBox& box;
};

class BeamPolyIntersector final : public BeamIntersectedObject {
public:
    BeamPolyIntersector(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& n)
        : p0(a), p1(b), p2(c), normal(n) {}
    bool Intersect(BeamInfo& beam) override { return beam.IntersectTriangle(p0, p1, p2, normal, false, nullptr); }
    const CVector3& p0;
    const CVector3& p1;
    const CVector3& p2;
    const CVector3& normal;
};

class BeamPoly2SidedIntersector final : public BeamIntersectedObject {
public:
    BeamPoly2SidedIntersector(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& n)
        : p0(a), p1(b), p2(c), normal(n) {}
    bool Intersect(BeamInfo& beam) override {
        return beam.IntersectTriangleTwoSided(p0, p1, p2, normal, false, nullptr);
    }
    const CVector3& p0;
    const CVector3& p1;
    const CVector3& p2;
    const CVector3& normal;
};

class BeamSphereIntersector final : public BeamIntersectedObject {
public:
    BeamSphereIntersector(const CVector3& c, float r) : centre(c), radius(r) {}
    bool Intersect(BeamInfo& beam) override { return beam.IntersectSphere(centre, radius); }
    const CVector3& centre;
    float radius;
};

// A box's six order keys (FloatOrderKey) in two lanes of four, the fourth lane 0 in both, so the
// touch test of KeyBoxesTouch runs as two vector comparisons.
typedef int32_t BeamKeyLanes __attribute__((vector_size(16)));
typedef int64_t BeamWordLanes __attribute__((vector_size(16)));

struct BeamBoxKeys {
    BeamKeyLanes lo = {};
    BeamKeyLanes hi = {};
    BeamBoxKeys() = default;
    explicit BeamBoxKeys(const CBoundingBox& b) {
        lo = Lanes(b.minimum);
        hi = Lanes(b.maximum);
        lo ^= (lo >> 31) & 0x7FFFFFFF;
        hi ^= (hi >> 31) & 0x7FFFFFFF;
    }
    // x and y as one 64-bit word and z as another: two loads, no shuffling of single floats.
    static BeamKeyLanes Lanes(const CVector3& v) {
        int64_t xy;
        uint32_t z;
        std::memcpy(&xy, &v.x, sizeof xy);
        std::memcpy(&z, &v.z, sizeof z);
        return reinterpret_cast<BeamKeyLanes>(BeamWordLanes{xy, static_cast<int64_t>(z)});
    }
    bool Touches(const BeamBoxKeys& o) const {
        const BeamKeyLanes inside = (o.lo <= hi) & (lo <= o.hi);
        uint64_t halves[2];
        std::memcpy(halves, &inside, sizeof halves);
        return (halves[0] & halves[1]) == ~uint64_t(0);
    }
};

class BeamArrayInfo final : public GenericIntersection {
public:
    BeamArrayInfo() { kind = QueryKind::BeamArray; }

    // Box 0 grown by every further box, for as many boxes as there are beams.
    CBoundingBox GetBounds() const override;
    // The displacement of beam 0.
    CVector3 GetDisplacement() const override;
    bool IntersectBox(const CBoundingBox& box) override;
    bool IntersectTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& normal,
                           bool quad, const CBoundingBox* box) override;
    bool IntersectTriangleTwoSided(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                   const CVector3& normal, bool quad, const CBoundingBox* box) override;
    bool IntersectSphere(const CVector3& centre, float radius) override;
    bool IntersectPolyhedron(PolyhedronTree*, const CXForm*) override { return false; }

    // Replays the primitive over every beam whose box touches the primitive's box; the earliest
    // hit wins, the lower index on ties, and its result is copied into the array's.
    bool TestBeams(BeamIntersectedObject& intersector, const CBoundingBox& primitiveBox);
    // Whether some beam's box touches the box: without one, TestBeams finds nothing.
    bool AnyBeamTouches(const CBoundingBox& primitiveBox) const;
    // The first beam whose box touches the box; the beam count when none does. Inline: every
    // polygon a sweep meets asks it first.
    size_t FirstTouchingBeam(const CBoundingBox& primitiveBox) const {
        const size_t n = std::min(beams.size(), boxes.size());
        const BeamBoxKeys primitive(primitiveBox);
        for (size_t i = 0; i < n; ++i)
            if (BeamBoxKeys(boxes[i]).Touches(primitive)) return i;
        return n;
    }
    // IntersectTriangle (two-sided: IntersectTriangleTwoSided) with the triangle's box, for a box
    // whose first touching beam is already known: the beams before it are passed over and its
    // own box is not compared again.
    bool IntersectTriangleFrom(size_t first, const CVector3& p0, const CVector3& p1, const CVector3& p2,
                               const CVector3& normal, bool twoSided, const CBoundingBox& primitiveBox);

    std::vector<BeamInfo> beams;
    std::vector<CBoundingBox> boxes;  // box i is beam i's GetBounds

private:
    // TestBeams with the primitive's own intersector type: its test is called directly.
    template <class Intersector>
    bool TestEachBeam(Intersector& intersector, const CBoundingBox& primitiveBox, size_t first = 0,
                      bool firstTouches = false);
};
