/*
 * Gives probes their default bounds and displacement and the shared walk over a sphere tree. The
 * walk refreshes cached world centres as it reaches them, and calls the probe's own
 * IntersectSphere on each.
 */
#include "engine/spatial/GenericIntersection.h"

#include <utility>
#include <vector>

#include "engine/spatial/BoundingSphereNode.h"

CBoundingBox GenericIntersection::GetBounds() const { return CBoundingBox(); }

CVector3 GenericIntersection::GetDisplacement() const { return CVector3(); }

namespace {
// One work list for the whole program; it keeps its storage between walks.
std::vector<std::pair<CBoundingSphereNode*, CBoundingSphereNode*>>& SphereTreeWorkList() {
    // Being shared, the list allows one walk at a time: an IntersectSphere that started another
    // would clear it.
    static std::vector<std::pair<CBoundingSphereNode*, CBoundingSphereNode*>> list;
    return list;
}
}  // namespace

bool GenericIntersection::IntersectSphereTree(const SphereTreeRef& ref) {
    auto& work = SphereTreeWorkList();
    work.clear();
    if (!ref.source || !ref.cache) return false;
    work.emplace_back(ref.source, ref.cache);
    CIntersectionResult best = result;
    best.Reset();
    const uint32_t savedFlags = flags;
    bool found = false;
    // Indexing stays valid while children are appended, where iterators or references could dangle
    // after a reallocation.
    for (size_t i = 0; i < work.size(); ++i) {
        CBoundingSphereNode* source = work[i].first;
        CBoundingSphereNode* cache = work[i].second;
        // Only nodes actually reached are transformed, once per stamp; a subtree whose parent is
        // missed keeps its old centres.
        if (cache->stamp != ref.stamp) {
            cache->centre = ref.transform ? ref.transform->TransformPoint(source->centre) : source->centre;
            cache->stamp = ref.stamp;
        }
        const bool inner = source->childCount > 0;
        flags = inner ? QueryFlags::InitialOverlap : savedFlags;
        if (!IntersectSphere(cache->centre, cache->radius)) continue;
        if (!inner) {
            if (savedFlags & QueryFlags::FirstLeafEndsWalk) {
                flags = savedFlags;
                return true;
            }
            found = true;
            if (result.fraction < best.fraction) best = result;
            continue;
        }
        // A cache tree of another shape is walked only as far as both trees reach.
        const uint32_t n = source->childCount < cache->childCount ? source->childCount : cache->childCount;
        for (uint32_t c = 0; c < n; ++c) work.emplace_back(&source->children[c], &cache->children[c]);
    }
    // Inner tests and later leaves may have overwritten result, so the best copy goes back;
    // without a hit its fraction is kNoHitFraction.
    result = best;
    flags = savedFlags;
    return found;
}
