/*
 * Gives AI-driven bodies two shared helpers: a search for a nearby path node in plain sight of a
 * point, and movement in a direction recast as steering toward a point.
 */
#include "game/skaters/AIControlInterface.h"

#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/3DPath.h"

int32_t CAIControlInterface::FindVisiblePathNode(C3DPath* path, const CVector3& point, int32_t tries) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !path || !world->octree.root) return -1;
    const CBoundingBox& level = world->octree.root->box;
    if (!IsBetween(point.x, level.minimum.x, level.maximum.x) || !IsBetween(point.y, level.minimum.y, level.maximum.y) ||
        !IsBetween(point.z, level.minimum.z, level.maximum.z))
        return -1;
    std::vector<int32_t> excluded;
    // One blocked node joins the excluded list per pass, so tries = 2 tests up to three nodes; a
    // negative tries tests none and yields -1.
    while (int64_t(excluded.size()) <= int64_t(tries)) {
        const int32_t node = path->FindNearestNode(point, excluded);
        if (node < 0) return -1;
        RayInfo ray(point, path->nodes[size_t(node)]->position);
        CBoundedObject* hit = nullptr;
        if (!world->octree.MarchRay(ray, &hit, kSightBlockingFlag, false, kSightStep, 0)) return node;
        excluded.push_back(node);
    }
    return -1;
}

void CAIControlInterface::MoveToward(const CVector3& direction, float ignored, float speed) {
    const CXForm* t = GetTransform();
    const CVector3 at = t ? t->translation : CVector3();
    // Without a transform the direction itself becomes the target.
    SteerToward(at + direction, ignored, speed, 0.1f);
}
