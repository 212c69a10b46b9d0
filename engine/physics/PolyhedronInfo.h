// The sweep query of a body made of convex polyhedra: does the body, moving from its start pose
// to its end pose, meet another polyhedral body, and where, with which normal and at which
// fraction of the move. A hit needs interpenetration at the end pose; the result's normal points
// out of the other body toward the moving one.
#pragma once

#include "engine/physics/FeaturePairCache.h"
#include "engine/physics/PolyhedronTree.h"
#include "engine/spatial/GenericIntersection.h"

class CPolyhedronInfo : public GenericIntersection {
public:
    CPolyhedronInfo() { kind = QueryKind::Polyhedron; }

    // A cube of half-size 100 around the end pose's position.
    CBoundingBox GetBounds() const override;
    CVector3 GetDisplacement() const override { return endPose.translation - startPose.translation; }
    bool IntersectBox(const CBoundingBox&) override { return false; }
    bool IntersectTriangle(const CVector3&, const CVector3&, const CVector3&, const CVector3&, bool,
                           const CBoundingBox*) override {
        return false;
    }
    bool IntersectTriangleTwoSided(const CVector3&, const CVector3&, const CVector3&, const CVector3&, bool,
                                   const CBoundingBox*) override {
        return false;
    }
    bool IntersectSphere(const CVector3&, float) override { return false; }
    bool IntersectPolyhedron(PolyhedronTree* otherTree, const CXForm* otherPose) override;

    PolyhedronTree* tree = nullptr;  // the moving body's, not owned
    CXForm startPose;
    CXForm endPose;
    // World positions of the closest points of the last query, for debug drawing.
    CVector3 closestOnSelf;
    CVector3 closestOnOther;
};

// Distance between two trees' polyhedra (> 0 apart, <= 0 touching or penetrating) with the
// closest points in each tree's body frame. The hulls are searched first; the pieces only when
// the hulls are apart. A tree whose polyhedron has no faces, and a search cut off at the step
// limit, take part in no contact: the result is then positive (FLT_MAX when nothing is known),
// and a cut-off pair is forgotten so the next search starts afresh.
float VClipTrees(const PolyhedronTree* A, const PolyhedronTree* B, const FrameTransform& XAB,
                 const FrameTransform& XBA, FeaturePairCache& cache, CVector3& closestA, CVector3& closestB);

// World contact normal pointing out of B toward A, from the final feature kinds.
CVector3 ContactNormal(const Feature* featureA, const CXForm& poseA, const Feature* featureB, const CXForm& poseB);
