// A park structure that carries a bounding-sphere tree collides as one static obstacle: a
// world-space copy of the tree, a kind-1 contact record and the structure as owner.
#pragma once

#include "engine/core/XForm.h"
#include "engine/physics/TerrainPolygon.h"

class CBoundingSphereNode;

class CStaticObstacle : public CStaticCollisionPrimative {
public:
    CStaticObstacle() = default;
    // Frees the tree and forgets the mesh instance, which belongs to the structure.
    ~CStaticObstacle() override;

    // The world-space tree; a mesh-level ray (0x20) only meets the level of detail drawn last.
    bool Intersect(GenericIntersection& query) override;

    // tree in the structure's frame, placed by transform; the box also covers the instance's.
    void Create(const CBoundingSphereNode* tree, const CXForm& transform, CMeshInstance* instance,
                CCollisionObject* structure);

    CBoundingSphereNode* sphereTree = nullptr;  // owned, world space
};
