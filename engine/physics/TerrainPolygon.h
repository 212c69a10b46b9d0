// Static collision primitives of terrain and structures: one polygon per mesh face, one patch
// object per curved patch tile. They never move, answer queries with their own shape, name their
// surface material and owner in a kind-1 contact record, and pass contact messages on to the
// structure that owns them. Polygons also serve partial rendering and the occluder code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/physics/CollisionObject.h"
#include "engine/scene/OccluderObject.h"

class COctree;
class CMeshInstance;
class CTexture;

// Common part of terrain polygons, patches and static obstacles.
class CStaticCollisionPrimative : public CCollisionObject {
public:
    CStaticCollisionPrimative();

    // The kind-1 record, whoever asks.
    CContactMessage* GetContactMessage(CCollisionObject* other) override;
    bool AcceptsContact(CCollisionObject* candidate) override;
    // To the owner when it exists and is collidable (0x4); otherwise false.
    bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) override;

    CStaticContactMessage record;
};

class CTerrainPolygon : public CStaticCollisionPrimative, public COccluderObjectInterface {
public:
    CTerrainPolygon() = default;
    // Forgets the mesh instance, which belongs to the scene.
    ~CTerrainPolygon() override;

    // The face, one-sided when solid; with query flag 0x80 two-sided and kept only where the
    // face's sampled alpha is above 64.
    bool Intersect(GenericIntersection& query) override;
    // Adds the face to its section's partial-render list.
    void Draw(CRenderer* renderer) override;

    const void* GetOccluderGeometry() override;
    int32_t GetOccluderId() override { return faceIndex; }

    void InitFromFace(CMeshInstance* instance, uint32_t face, CCollisionObject* structure);
    // The face's corners and normal as collision sees them; false without a face.
    bool GetTriangle(CVector3 corners[3], CVector3& normal) const;

    int32_t faceIndex = -1;
    uint32_t words[2] = {0, 0};

protected:
    // The surface material of a texture's top flag byte.
    void TakeMaterialOf(const CTexture* texture);
    // Concrete until a texture says otherwise; owned by the instance, filed under the structure.
    void Attach(CMeshInstance* instance, uint32_t index, CCollisionObject* structure);
};

class CTerrainPatch : public CTerrainPolygon {
public:
    // The tile's triangle tree.
    bool Intersect(GenericIntersection& query) override;
    void Draw(CRenderer*) override {}

    void InitFromPatch(CMeshInstance* instance, uint32_t tile, CCollisionObject* structure);
};

// The word that marks the level's checker meshes (compared without regard to case): the level
// loader hides them and the terrain collision leaves them out. A challenge that keeps them sets a
// word that matches nothing while its level loads.
extern std::string CheckerMarkerWord;

// Creates the polygons and patch objects of the instance and of every attached instance whose
// mesh name does not contain the checker marker word (any case). octree none: not filed; list, when given,
// gets every primitive made; levels bounds the fine filing; grow lets the octree be created or
// widened to the instance's box; mark sets (or clears) 0x400 on every polygon.
void BuildTerrainCollision(COctree* octree, CMeshInstance* instance, std::vector<CCollisionObject*>* list,
                           int levels, CCollisionObject* structure, bool grow, bool mark);
// Takes the polygons and patch objects of the instance and of its attached instances (all that
// BuildTerrainCollision made for it) out of the octree, when given, and destroys them.
void ReleaseTerrainCollision(CMeshInstance* instance, COctree* octree);
