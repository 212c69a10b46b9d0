/*
 * Makes the faces and patch tiles of mesh instances collidable, one primitive for each.
 * BuildTerrainCollision bakes world vertices, drops earlier primitives, then creates, initialises
 * and files new ones in the octree and an optional list, and repeats this for attached instances.
 * Each primitive keeps only its instance and an index, so queries read the corners from the
 * instance, which must outlive it. The instance owns the primitive arrays, and
 * ReleaseTerrainCollision takes them out of the octree before freeing them. Contacts that reach a
 * primitive are passed on to the structure named in its record.
 */
#include "engine/physics/TerrainPolygon.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/core/DebugPrintf.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/physics/TerrainTriangleTree.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"

// Attached instances whose mesh name contains this word, in upper or lower case, get no collision.
std::string CheckerMarkerWord = "checker";

namespace {

namespace F = CollisionFlags;
namespace O = CollisionObjectFlags;

constexpr uint32_t kNoMaterialSlot = 0xFFFFFFFFu;
constexpr uint32_t kFiledByTerrainBuild = F::NoCellList | F::OwnedElsewhere;

// Texture bits that terrain collision reads.
constexpr uint32_t kTexNotDrawnFace = 0x800400;
// Narrower than the mask for faces: a texture with only 0x800000 set stops a face from being drawn
// but not a tile.
constexpr uint32_t kTexNotDrawnTile = 0x400;
constexpr uint32_t kTexTwoSided = 0x800;
constexpr uint32_t kTexNotCollidable = 0x1000;
constexpr uint32_t kTexAlphaExempt = 0x2000;
constexpr uint32_t kTexFlag4000 = 0x4000;
// The comparison is strict: a sampled alpha of 64 lets the query through, 65 stops it.
constexpr uint8_t kOpaqueAlpha = 64;

void SetBits(uint32_t& flags, uint32_t bits, bool on) {
    if (on)
        flags |= bits;
    else
        flags &= ~bits;
}

// Runs after SetCollisionFlags and SetRenderFlags, so that the texture has the last word, and
// before the callers test Collidable, which it may clear.
void ApplyTextureBits(uint32_t& flags, uint32_t textureFlags, uint32_t notDrawnBits) {
    if (textureFlags & notDrawnBits) flags &= ~F::Drawable;
    if (textureFlags & kTexTwoSided) flags &= ~O::Solid;
    if (textureFlags & kTexNotCollidable) flags &= ~F::Collidable;
    if (textureFlags & kTexFlag4000) flags |= O::Flag8000000;
}

bool ContainsCheckerNoCase(const char* name) {
    if (!name) return false;
    std::string lower(name);
    std::string word = CheckerMarkerWord;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    // find reports an empty word in every name, so an empty marker is made to match nothing.
    return !word.empty() && lower.find(word) != std::string::npos;
}

// The face's three corner indices when they name existing vertices. Inlined: a sweep asks it of
// every polygon it may reach.
[[gnu::always_inline]] inline bool FaceCorners(const ShadedMesh& mesh, uint32_t face, uint32_t out[3]) {
    // Widened before the multiplication so that a large face number cannot wrap. Face 2 reads
    // entries 6, 7 and 8 and so needs at least nine indices.
    const size_t first = size_t(face) * 3;
    if (first + 2 >= mesh.faceIndices.size()) return false;
    const uint16_t* const indices = mesh.faceIndices.data() + first;
    const size_t vertexCount = mesh.vertices.size();
    for (int k = 0; k < 3; ++k) {
        out[k] = indices[k];
        // On failure out may already hold some of the corners, so callers must not use it.
        if (out[k] >= vertexCount) return false;
    }
    return true;
}

// Both baked arrays must fit the mesh, so that corners and normals come from the same space;
// otherwise the mesh's own data serve for both. The instance must have a mesh.
bool UsesBaked(const CMeshInstance& instance) {
    return instance.baked && instance.bakedVertices.size() == instance.mesh->vertices.size() &&
           instance.bakedNormals.size() == instance.mesh->faceNormals.size();
}

// Does not check the index; callers pass corners that FaceCorners has accepted.
const CVector3& Corner(const CMeshInstance& instance, uint32_t index) {
    return UsesBaked(instance) ? instance.bakedVertices[index] : instance.mesh->vertices[index];
}

CVector3 FaceNormal(const CMeshInstance& instance, uint32_t face) {
    const std::vector<CVector3>& normals = UsesBaked(instance) ? instance.bakedNormals : instance.mesh->faceNormals;
    return face < normals.size() ? normals[face] : CVector3();
}

}  // namespace

// --- the shared part ---

CStaticCollisionPrimative::CStaticCollisionPrimative() {
    record.primitive = this;
    record.material = &GetSurfaceMaterial(SurfaceMaterialIndex::Concrete);
}

CContactMessage* CStaticCollisionPrimative::GetContactMessage(CCollisionObject*) { return &record; }

bool CStaticCollisionPrimative::AcceptsContact(CCollisionObject*) { return true; }

// Forwards the message only to an owner that is a collidable CCollisionObject. A null owner fails
// the cast and ends in false, like one that is not collidable.
bool CStaticCollisionPrimative::HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) {
    // A patch tile's mesh section names the owner but takes no messages.
    auto* structure = dynamic_cast<CCollisionObject*>(record.owner);
    if (structure && (structure->flags & F::Collidable)) return structure->HandleCollisionMessage(message, result);
    return false;
}

// --- polygons ---

CTerrainPolygon::~CTerrainPolygon() { owner = nullptr; }

// Without a texture the material stays as Attach left it, which is Concrete, so Attach has to come
// first.
void CTerrainPolygon::TakeMaterialOf(const CTexture* texture) {
    if (texture) record.material = &GetSurfaceMaterial(texture->GetSurfaceMaterial());
}

// Common start of faces and tiles. It resets the whole link to instance and structure, so a
// primitive can be initialised again. The index is a face number for a polygon and a tile number
// for a patch.
void CTerrainPolygon::Attach(CMeshInstance* instance, uint32_t index, CCollisionObject* structure) {
    record.material = &GetSurfaceMaterial(SurfaceMaterialIndex::Concrete);
    record.primitive = this;
    record.owner = structure;
    owner = instance;
    faceIndex = int32_t(index);
}

// Expects an instance with a mesh, already baked if it is not at the world identity, because the
// box is taken from the corners as they are now.
void CTerrainPolygon::InitFromFace(CMeshInstance* instance, uint32_t face, CCollisionObject* structure) {
    Attach(instance, face, structure);
    ShadedMesh& mesh = *instance->mesh;

    CTexture* texture = face < mesh.faces.size() ? mesh.GetTexture(mesh.faces[face].materialSlot) : nullptr;
    TakeMaterialOf(texture);
    // A face without a texture counts as opaque.
    const bool solid = !texture || !texture->HasAlpha();
    SetBits(flags, O::Solid | O::SolidFace, solid);

    SetCollisionFlags(true, false, false, false, true, false);
    const bool structureDraws = !structure || (structure->flags & F::RenderOption1000);
    SetRenderFlags(!instance->partialLists.empty(), true, !structure || !(structure->flags & F::RenderOption400),
                   structureDraws && solid, false);
    // Comes after SetRenderFlags so that the structure's choice is the one that stays.
    if (structure && (structure->flags & F::RenderOption800)) flags &= ~F::RenderOption10000000;
    if (texture) ApplyTextureBits(flags, texture->flags, kTexNotDrawnFace);

    // Tested only now because a texture with 0x1000 has just cleared Collidable. Such a face still
    // gets Terrain below, but not CollidableTerrainPolygon.
    if (flags & F::Collidable) flags |= F::CollidableTerrainPolygon;
    flags |= F::Terrain;
    if (structure) flags |= F::OwnedTerrainPolygon;

    uint32_t corners[3] = {0, 0, 0};
    // With bad corners the box is left as it was; BuildTerrainCollision skips such faces before it
    // gets here.
    if (FaceCorners(mesh, face, corners))
        box.SetFromThreePoints(Corner(*instance, corners[0]), Corner(*instance, corners[1]),
                               Corner(*instance, corners[2]));

    // Replaces the null owner stored by Attach with the instance's range object for this face.
    if (!structure) {
        record.owner = static_cast<CCollisionObject*>(instance->GetRangeObject(face));
    }
    words[0] = words[1] = 0;
}

// Gives the same corners and normal that Intersect tests. Both outputs are written only when the
// result is true.
bool CTerrainPolygon::GetTriangle(CVector3 out[3], CVector3& normal) const {
    const auto* instance = static_cast<const CMeshInstance*>(owner);
    if (!instance || !instance->mesh || faceIndex < 0) return false;
    uint32_t corners[3];
    if (!FaceCorners(*instance->mesh, uint32_t(faceIndex), corners)) return false;
    for (int k = 0; k < 3; ++k) out[k] = Corner(*instance, corners[k]);
    normal = FaceNormal(*instance, uint32_t(faceIndex));
    return true;
}

bool CTerrainPolygon::Intersect(GenericIntersection& query) {
    // Swept spheres that cannot reach the face's box are turned away before its corners are
    // fetched.
    auto* const array = query.kind == QueryKind::BeamArray ? static_cast<BeamArrayInfo*>(&query) : nullptr;
    // The index is passed on to the triangle test below, so beams already found not to touch the
    // box are not tried again. The smaller of the two list sizes means that no beam touches it.
    const size_t firstBeam = array ? array->FirstTouchingBeam(box) : 0;
    if (array && firstBeam == std::min(array->beams.size(), array->boxes.size())) return false;
    CMeshInstance* instance = GetMeshInstance();
    if (!instance || !instance->mesh || faceIndex < 0) return false;
    // Without this, several levels of detail of one mesh could all answer the same ray.
    if ((query.flags & QueryFlags::MeshLevelRay) && instance->GetDrawnLod() != instance) return false;
    ShadedMesh& mesh = *instance->mesh;
    const uint32_t face = uint32_t(faceIndex);
    uint32_t corners[3];
    if (!FaceCorners(mesh, face, corners)) return false;
    // Baked or not is asked once for the three corners and the normal.
    const bool baked = UsesBaked(*instance);
    const std::vector<CVector3>& vertices = baked ? instance->bakedVertices : mesh.vertices;
    const std::vector<CVector3>& normals = baked ? instance->bakedNormals : mesh.faceNormals;
    const CVector3& p0 = vertices[corners[0]];
    const CVector3& p1 = vertices[corners[1]];
    const CVector3& p2 = vertices[corners[2]];
    const CVector3 normal = face < normals.size() ? normals[face] : CVector3();

    const bool alphaTest = (query.flags & QueryFlags::TwoSidedAlphaTest) != 0;
    // An alpha-testing query hits back faces even on solid faces; other queries do so only where
    // Solid is cleared.
    const bool twoSided = !(flags & O::Solid) || alphaTest;
    const bool hit = array ? array->IntersectTriangleFrom(firstBeam, p0, p1, p2, normal, twoSided, box)
                     : twoSided ? query.IntersectTriangleTwoSided(p0, p1, p2, normal, false, &box)
                                : query.IntersectTriangle(p0, p1, p2, normal, false, &box);
    if (!hit || !alphaTest) return hit;

    // From here the geometry is hit and only transparency can still undo it. A face with no
    // material slot or no texture stays a hit.
    const uint32_t slot = face < mesh.faces.size() ? mesh.faces[face].materialSlot : kNoMaterialSlot;
    if (slot == kNoMaterialSlot) return true;
    CTexture* texture = mesh.GetTexture(slot);
    if (!texture) return true;
    // Sampling below needs the pixels, so they are loaded on first use.
    if (!texture->HasPixels()) texture->Load(nullptr, true);
    // Both sides must agree: the texture has to carry the exemption and the query has to ask for
    // it.
    if ((texture->flags & kTexAlphaExempt) && (query.flags & QueryFlags::AlphaExemption)) return true;
    CColor colour;
    bool valid = false;
    // Samples at the u and v of the hit, so it can only follow the triangle test.
    instance->SampleSurfaceColor(colour, face, query.result.u, query.result.v, true, &valid);
    // A face whose colour cannot be sampled counts as opaque.
    if (!valid) return true;
    return colour.alpha > kOpaqueAlpha;
}

// Draws nothing itself: it adds the face to the partial list of the mesh section that holds it.
// The frame is stamped even when no face could be added.
void CTerrainPolygon::Draw(CRenderer* renderer) {
    CMeshInstance* instance = GetMeshInstance();
    if (instance && faceIndex >= 0) {
        if (instance->partialLists.empty()) {
            DebugPrintf("Error! Trying to partial render a non-partial render mesh!\n");
        } else if (const uint32_t index = instance->mesh ? instance->mesh->FindSectionOfIndex(uint32_t(faceIndex))
                                                          : ShadedMesh::kNotFound;
                   index != ShadedMesh::kNotFound) {
            const std::vector<uint32_t>& starts = instance->mesh->sections->faceStarts;
            if (index < instance->partialLists.size()) {
                PartialRenderList& list = instance->partialLists[index];
                // The list may never hold more faces than its section. With starts 0, 12 and 20,
                // section 1 takes at most 8, and a ninth means that some face was added twice.
                if (list.activeCount < starts[index + 1] - starts[index]) {
                    // activeCount is the live length, and entries beyond it are leftovers. They
                    // are overwritten before the vector is made to grow.
                    if (list.activeFaces.size() > list.activeCount)
                        list.activeFaces[list.activeCount] = uint32_t(faceIndex);
                    else
                        list.activeFaces.push_back(uint32_t(faceIndex));
                    ++list.activeCount;
                } else {
                    DebugPrintf("Error - Adding active face twice in partial render!\n");
                }
            }
        }
    }
    if (renderer) StampFrameRecords(renderer->frameCounter);
}

// Returns the adjacency of the whole instance, not of this one face, and the instance keeps
// ownership of it.
const void* CTerrainPolygon::GetOccluderGeometry() {
    CMeshInstance* instance = GetMeshInstance();
    if (!instance) return nullptr;
    instance->BuildFaceAdjacency();
    return instance->faceAdjacency.get();
}

// --- patches ---

void CTerrainPatch::InitFromPatch(CMeshInstance* instance, uint32_t tile, CCollisionObject* structure) {
    Attach(instance, tile, structure);
    CMeshPatchInstance* state = instance->patch;
    const MeshPatch* patch = state ? state->patch : nullptr;

    // The tile's material item names its texture by the item's first slot.
    CTexture* texture = nullptr;
    // The tile, its material set and the mesh are each checked; if one is missing, the texture
    // stays null and the material Concrete.
    if (patch && tile < patch->tiles.size()) {
        const int16_t set = patch->tiles[tile].materialSet;
        if (set >= 0 && size_t(set) < patch->materialSets.size() && instance->mesh)
            texture = instance->mesh->GetTexture(patch->materialSets[size_t(set)].textureSlots[0]);
    }
    TakeMaterialOf(texture);
    // Transparency is asked of the tile, not of the texture as for a face.
    const bool alpha = state && state->TileHasAlpha(tile);
    SetBits(flags, O::Solid | O::SolidFace, !alpha);

    SetCollisionFlags(true, false, false, false, true, false);
    SetRenderFlags(true, true, !structure || !(structure->flags & F::RenderOption400), !alpha, false);
    if (structure && (structure->flags & F::RenderOption800)) flags &= ~F::RenderOption10000000;
    if (texture) ApplyTextureBits(flags, texture->flags, kTexNotDrawnTile);

    // Unlike a face, a tile that is not collidable does not get Terrain either.
    if (flags & F::Collidable) flags |= F::CollidableTerrainPolygon | F::Terrain;
    flags |= O::PatchPrimitive;
    if (state) state->GetTileBounds(box, tile);
    // Without a structure the tile belongs to the instance's section that draws it.
    if (!structure) record.owner = instance->FindSectionForFace(tile);
    words[0] = words[1] = 0;
}

// Leaves the work to the triangle tree of this tile, so neither the Solid flag nor the texture's
// alpha is looked at here.
bool CTerrainPatch::Intersect(GenericIntersection& query) {
    CMeshInstance* instance = GetMeshInstance();
    if (!instance || !instance->patch || faceIndex < 0) return false;
    return TerrainTriangleTree::Query(TerrainTriangleTree::Get(instance->patch, uint32_t(faceIndex)), query);
}

// --- building ---

namespace {

// The octree holds plain pointers, so primitives are removed from it before their memory goes.
// With a null octree nothing is removed, and the caller must know that none of them is still
// filed.
void ReleaseOwnPrimitives(CMeshInstance* instance, COctree* octree) {
    if (instance->terrainPolygons) {
        if (octree)
            for (uint32_t i = 0; i < instance->terrainPolygonCount; ++i)
                octree->RemoveObject(&instance->terrainPolygons[i]);
        delete[] instance->terrainPolygons;
        instance->terrainPolygons = nullptr;
        instance->terrainPolygonCount = 0;
    }
    if (instance->patch && !instance->patch->terrainPatches.empty()) {
        std::vector<CCollisionObject*>& patches = instance->patch->terrainPatches;
        if (octree)
            for (CCollisionObject* p : patches) octree->RemoveObject(p);
        // All tiles come from one new[] and were listed in order, so the first entry is the start
        // of the array. The cast restores the element type that delete[] needs; reordering the
        // list would break this.
        delete[] static_cast<CTerrainPatch*>(patches.front());
        patches.clear();
    }
}

}  // namespace

// Goes through all attached instances, also those the build skips by name; a null one returns at
// once.
void ReleaseTerrainCollision(CMeshInstance* instance, COctree* octree) {
    if (!instance) return;
    ReleaseOwnPrimitives(instance, octree);
    for (CMeshInstance::Attached& a : instance->attached) ReleaseTerrainCollision(a.instance, octree);
}

// Pointers put in list are borrowed: they hold until the instance is released or built again, and
// nothing here takes them out. octree and list may each be null, and then that step is left out.
void BuildTerrainCollision(COctree* octree, CMeshInstance* instance, std::vector<CCollisionObject*>* list,
                           int levels, CCollisionObject* structure, bool grow, bool mark) {
    if (!instance || !instance->mesh) return;
    ShadedMesh& mesh = *instance->mesh;
    // Baking comes first because the bounds, the boxes and the degenerate test below all read the
    // instance's current vertices.
    if (!instance->IsWorldIdentity()) instance->BakeWorldVertices();

    // The root has to contain the instance before anything is inserted. A root that is too small
    // is reset to the union of both boxes, and one that is large enough is left alone.
    if (octree && grow) {
        CBoundingBox bounds;
        instance->GetWorldBounds(bounds);
        if (!octree->root)
            octree->Create(bounds);
        else if (!octree->root->box.ContainsBox(bounds))
            octree->Reset(octree->root->box.GetUnion(bounds));
    }

    // Building twice replaces the earlier primitives instead of leaking them.
    ReleaseOwnPrimitives(instance, octree);

    const uint32_t faceCount = mesh.GetFaceCount();
    if (faceCount > 0) {
        // One slot for each face, including those skipped below, so that the array position
        // remains the face number.
        instance->terrainPolygons = new CTerrainPolygon[faceCount];
        instance->terrainPolygonCount = faceCount;
        for (uint32_t i = 0; i < faceCount; ++i) {
            uint32_t corners[3];
            // A face with a zero normal or bad corners has no usable plane or box. Its slot stays
            // as constructed and enters neither the octree nor the list.
            if (FaceNormal(*instance, i).LengthSquared() == 0.0f || !FaceCorners(mesh, i, corners)) {
                DebugPrintf("Degenerate Polygon at Face %i\n", int(i));
                continue;
            }
            CTerrainPolygon& polygon = instance->terrainPolygons[i];
            polygon.InitFromFace(instance, i, structure);
            polygon.flags |= kFiledByTerrainBuild;
            // Overrides what InitFromFace chose for this bit, so it must come after it. Tiles do
            // not get the mark.
            SetBits(polygon.flags, F::RenderOption400, mark);
            if (octree) octree->InsertFine(&polygon, levels);
            if (list) list->push_back(&polygon);
        }
    }

    if (CMeshPatchInstance* state = instance->patch; state && state->patch && !state->patch->tiles.empty()) {
        const uint32_t tileCount = uint32_t(state->patch->tiles.size());
        CTerrainPatch* patches = new CTerrainPatch[tileCount];
        // Listed before initialisation and in array order, as ReleaseOwnPrimitives needs the first
        // entry to be the array's start.
        for (uint32_t i = 0; i < tileCount; ++i) state->terrainPatches.push_back(&patches[i]);
        for (uint32_t i = 0; i < tileCount; ++i) {
            patches[i].InitFromPatch(instance, i, structure);
            patches[i].flags |= kFiledByTerrainBuild;
            if (octree) octree->InsertFine(&patches[i], levels);
            if (list) list->push_back(&patches[i]);
        }
    }

    for (CMeshInstance::Attached& a : instance->attached) {
        // Skipping an instance also skips whatever is attached to it, because the recursion never
        // enters it. The name of the instance first passed in is not tested.
        if (!a.instance || (a.instance->mesh && ContainsCheckerNoCase(a.instance->mesh->GetName()))) continue;
        BuildTerrainCollision(octree, a.instance, list, levels, structure, grow, mark);
    }
}
