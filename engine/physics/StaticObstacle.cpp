/*
 * Turns a bounding-sphere tree into one collision primitive that answers queries from its own
 * world-space copy. Create fills the contact record, replaces the copy and fits the box around the
 * tree and the mesh instance; Intersect then hands the copy to the query. Create has to run first,
 * since without a tree Intersect reports no hit.
 */
#include "engine/physics/StaticObstacle.h"

#include "engine/physics/SurfaceMaterial.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/BoundingSphereNode.h"

CStaticObstacle::~CStaticObstacle() {
    delete sphereTree;
    sphereTree = nullptr;
    owner = nullptr;
}

void CStaticObstacle::Create(const CBoundingSphereNode* tree, const CXForm& transform, CMeshInstance* instance,
                             CCollisionObject* structure) {
    record.material = &GetSurfaceMaterial(SurfaceMaterialIndex::Concrete);
    record.primitive = this;
    record.owner = structure;
    // Only the mesh's first texture decides the material; with no instance, mesh or texture the
    // record keeps Concrete.
    if (instance && instance->mesh) {
        std::vector<CTexture*>& textures = instance->mesh->GetTextures();
        if (!textures.empty() && textures.front()) {
            CTexture* texture = textures.front();
            if (!texture->HasPixels()) texture->Load(nullptr, false);
            record.material = &GetSurfaceMaterial(texture->GetSurfaceMaterial());
        }
    }
    // The old copy is freed first, so a second Create does not leak it; a null tree leaves none.
    delete sphereTree;
    sphereTree = tree ? tree->CopyTransformed(&transform, nullptr) : nullptr;
    if (sphereTree) box = sphereTree->GetBounds();
    owner = instance;
    if (instance) {
        CBoundingBox worldBox;
        instance->GetWorldBounds(worldBox);
        if (sphereTree)
            box.GrowToBox(worldBox);
        else
            box = worldBox;
    }
    SetCollisionFlags(true, false, false, false, true, false);
    SetRenderFlags(!structure, !structure, !structure, !structure, false);
    flags |= CollisionFlags::CollidableTerrainPolygon | CollisionFlags::Terrain;
}

bool CStaticObstacle::Intersect(GenericIntersection& query) {
    CMeshInstance* instance = GetMeshInstance();
    if ((query.flags & QueryFlags::MeshLevelRay) && instance && instance->GetDrawnLod() != instance) return false;
    if (!sphereTree) return false;
    return query.IntersectSphereTree({sphereTree, nullptr, 0, sphereTree});
}
