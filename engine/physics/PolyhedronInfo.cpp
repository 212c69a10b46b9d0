/*
 * Tests whether a moving polyhedral body penetrates another at the end of its move, and fills in
 * the contact. IntersectPolyhedron relates the two poses and hands both trees to VClipTrees, which
 * measures the hulls and, while they are apart, the pieces. The cached feature pair seeds the next
 * search and tells ContactNormal which features met. After a hit, a second search at the start
 * pose yields the fraction.
 */
#include "engine/physics/PolyhedronInfo.h"

#include <cfloat>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/physics/VClip.h"

namespace {

constexpr float kBoundsHalfSize = 100.0f;

CVector3 Unit(const CVector3& v) {
    const float len = v.Length();
    return len != 0.0f ? v / len : v;
}

// Having faces implies having vertices, which seeding a search with vertices.front() needs.
bool Searchable(const PolyhedronTree* t) { return t && t->polyhedron && t->polyhedron->HasFaces(); }

}  // namespace

CBoundingBox CPolyhedronInfo::GetBounds() const {
    const CVector3 h(kBoundsHalfSize, kBoundsHalfSize, kBoundsHalfSize);
    return CBoundingBox(endPose.translation - h, endPose.translation + h);
}

float VClipTrees(const PolyhedronTree* A, const PolyhedronTree* B, const FrameTransform& XAB,
                 const FrameTransform& XBA, FeaturePairCache& cache, CVector3& closestA, CVector3& closestB) {
    if (!Searchable(A) || !Searchable(B)) return FLT_MAX;
    FeaturePairCache::Record& r = cache.FindOrInsert(A, B);
    // A new or reset record has no features, so the search starts at each polyhedron's first
    // vertex.
    if (!r.featureA || !r.featureB) {
        r.featureA = &A->polyhedron->vertices.front();
        r.featureB = &B->polyhedron->vertices.front();
    }
    // Read right to left: A's polyhedron frame to A's body, on to B's body, then into B's
    // polyhedron frame.
    const FrameTransform X12 =
        FrameTransform::Compose(B->bodyToPolyhedron, FrameTransform::Compose(XAB, A->polyhedronToBody));
    const FrameTransform X21 = FrameTransform::Invert(X12);
    SetVClipDumpNames(A->name, B->name);
    bool failed = false;
    const float d = VClip(A->polyhedron.get(), B->polyhedron.get(), X12, X21, r.featureA, r.featureB, closestA,
                          closestB, &failed);
    if (failed) r = {};
    closestA = A->polyhedronToBody.Map(closestA);
    closestB = B->polyhedronToBody.Map(closestB);
    if (d <= 0.0f || (A->children.empty() && B->children.empty())) return d;

    float best = FLT_MAX;
    CVector3 tA, tB;
    const bool overA = !A->children.empty();
    // One side is opened per level, A first: two childless pieces in A against three in B take up
    // to 1 + 2 + 6 = 9 searches. XAB links body frames, so it passes down unchanged.
    for (const PolyhedronTree* child : overA ? A->children : B->children) {
        const float dc = overA ? VClipTrees(child, B, XAB, XBA, cache, tA, tB) : VClipTrees(A, child, XAB, XBA, cache, tA, tB);
        if (dc <= 0.0f) return dc;
        // An unsearchable child returns FLT_MAX, which is not below best, so its unset points are
        // not copied.
        if (dc < best) {
            best = dc;
            closestA = tA;
            closestB = tB;
        }
    }
    return best;
}

CVector3 ContactNormal(const Feature* fA, const CXForm& poseA, const Feature* fB, const CXForm& poseB) {
    if (!fA || !fB) return CVector3();
    auto vertexNormal = [](const Feature* f, const CXForm& pose) {
        return pose.RotateVector(static_cast<const Vertex*>(f)->normalSum);
    };
    auto faceNormal = [](const Feature* f, const CXForm& pose) {
        return pose.RotateVector(static_cast<const Face*>(f)->plane.normal);
    };
    switch (fB->kind) {
        case FeatureKind::Face:
            return faceNormal(fB, poseB);
        case FeatureKind::Edge: {
            if (fA->kind == FeatureKind::Vertex) return -vertexNormal(fA, poseA);
            if (fA->kind == FeatureKind::Face) return -faceNormal(fA, poseA);
            const Edge* ea = static_cast<const Edge*>(fA);
            const Edge* eb = static_cast<const Edge*>(fB);
            const CVector3 wA = poseA.RotateVector(ea->head->position - ea->tail->position);
            const CVector3 wB = poseB.RotateVector(eb->head->position - eb->tail->position);
            const CVector3 s = poseB.RotateVector(eb->left->plane.normal) + poseB.RotateVector(eb->right->plane.normal);
            // Perpendicular to both edges but of either sign, so s, B's outward side, decides.
            // With s along +z and wB along +x, wA along +y gives c along +z, kept; wA along -y
            // gives -z, negated.
            const CVector3 c = wB.Cross(wA);
            const float f = s.Dot(c);
            // Parallel edges make c zero, which leaves s as the direction.
            if (f == 0.0f) return Unit(s);
            return f > 0.0f ? Unit(c) : -Unit(c);
        }
        case FeatureKind::Vertex:
            if (fA->kind == FeatureKind::Face) return -faceNormal(fA, poseA);
            return vertexNormal(fB, poseB);
        default:
            return CVector3();
    }
}

bool CPolyhedronInfo::IntersectPolyhedron(PolyhedronTree* other, const CXForm* otherPose) {
    closestOnSelf = CVector3();
    closestOnOther = CVector3();
    if (!tree || !other || !otherPose) return false;
    FeaturePairCache& cache = GetFeaturePairCache();
    const FrameTransform X = FrameTransform::FromXForm(otherPose->GetRelative(endPose));
    CVector3 a, b;
    const float d = VClipTrees(tree, other, X, FrameTransform::Invert(X), cache, a, b);
    closestOnSelf = endPose.TransformPoint(a);
    closestOnOther = otherPose->TransformPoint(b);
    DebugPrintf("Dist: %f\n", double(d));
    if (d >= 0.0f) return false;

    // Out of the other body toward this one, as every contact handler reads a result's normal.
    const FeaturePairCache::Record& r = cache.FindOrInsert(tree, other);
    // Must precede the start-pose search, which reuses this cache record and can change its
    // features.
    result.normal = ContactNormal(r.featureA, endPose, r.featureB, *otherPose);
    result.point = closestOnOther;
    const float pen = (closestOnSelf - closestOnOther).ApproxLength();

    const FrameTransform X0 = FrameTransform::FromXForm(otherPose->GetRelative(startPose));
    CVector3 a0, b0;
    const float d0 = VClipTrees(tree, other, X0, FrameTransform::Invert(X0), cache, a0, b0);
    // Contact begins where the separation, shrinking from d0 at the start to -pen at the end,
    // reaches 0.
    float fraction = 0.0f;
    // With d0 = 3 and pen = 1 the fraction is 3 / 4 = 0.75; bodies already touching at the start
    // keep 0.
    if (d0 > 0.0f && d0 != pen && d0 != FLT_MAX) fraction = d0 / (d0 + pen);
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    result.fraction = fraction;
    return true;
}
