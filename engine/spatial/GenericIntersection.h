// The query protocol: every probe (ray, swept sphere, group of swept spheres, moving polyhedron)
// is a GenericIntersection. The octree and the move step hand it to each candidate object, and
// the object calls back the test for the shape it is made of; the answer stays in the result.
// No primitive test compares with an earlier hit: whoever tests several primitives keeps a
// best copy and replaces it only by a strictly smaller fraction, so the first of equal hits stays.
#pragma once

#include <cfloat>
#include <cstdint>

#include "engine/core/BoundingBox.h"
#include "engine/core/XForm.h"

class CBoundingSphereNode;
class PolyhedronTree;

// Fraction of a result without a hit (the largest finite float).
constexpr float kNoHitFraction = FLT_MAX;

struct CIntersectionResult {
    CVector3 point;                  // contact point of the last test that wrote it
    float fraction = kNoHitFraction;  // 0 at the probe's start, 1 at its end
    // Test-specific words: barycentric u (weight of p1 - p0) and v (weight of p2 - p0) of a
    // triangle hit, the edge parameter of a swept-sphere edge hit in u, a patch's (u, v).
    float u = 0.0f;
    float v = 0.0f;
    CVector3 normal;

    // Fraction to "no hit" and both words to 0; point and normal stay.
    void Reset() {
        fraction = kNoHitFraction;
        u = 0.0f;
        v = 0.0f;
    }
};

namespace QueryKind {
constexpr uint32_t Generic = 0;
constexpr uint32_t Ray = 1;
constexpr uint32_t Beam = 2;
constexpr uint32_t BeamArray = 4;
constexpr uint32_t Polyhedron = 5;
}  // namespace QueryKind

namespace QueryFlags {
constexpr uint32_t ContactData = 0x1;
constexpr uint32_t InitialOverlap = 0x8;
constexpr uint32_t FirstLeafEndsWalk = 0x10;
constexpr uint32_t MeshLevelRay = 0x20;
constexpr uint32_t StartOverTriangle = 0x40;
constexpr uint32_t TwoSidedAlphaTest = 0x80;
constexpr uint32_t AlphaExemption = 0x100;
constexpr uint32_t StaticInstance = 0x80000000u;
}  // namespace QueryFlags

// What an object hands to IntersectSphereTree: its tree in its own frame, its pose and pose
// stamp, and a tree of the same shape holding world-space centres. A tree already in world
// space passes itself as both roots, no transform and stamp 0.
struct SphereTreeRef {
    CBoundingSphereNode* source = nullptr;
    const CXForm* transform = nullptr;
    uint32_t stamp = 0;
    CBoundingSphereNode* cache = nullptr;
};

class GenericIntersection {
public:
    GenericIntersection() = default;
    virtual ~GenericIntersection() = default;

    // Virtual operations in slot order.
    // The box the whole probe motion covers; all zero in the base.
    virtual CBoundingBox GetBounds() const;
    // End minus start of the motion; zero in the base.
    virtual CVector3 GetDisplacement() const;
    virtual bool IntersectBox(const CBoundingBox& box) = 0;
    // One-sided triangle (or parallelogram p0, p1, p1 + p2 - p0, p2 when quad); box is the
    // triangle's box or null.
    virtual bool IntersectTriangle(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                   const CVector3& normal, bool quad, const CBoundingBox* box) = 0;
    virtual bool IntersectTriangleTwoSided(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                           const CVector3& normal, bool quad, const CBoundingBox* box) = 0;
    virtual bool IntersectSphere(const CVector3& centre, float radius) = 0;
    // Breadth-first walk shared by every query: inner nodes are tested with flags exactly 0x8
    // (no contact data); the nearest leaf hit is kept, or the first with flag 0x10.
    virtual bool IntersectSphereTree(const SphereTreeRef& ref);
    virtual bool IntersectPolyhedron(PolyhedronTree* otherTree, const CXForm* otherPose) = 0;

    uint32_t kind = QueryKind::Generic;
    uint32_t flags = QueryFlags::ContactData;
    CIntersectionResult result;
};
