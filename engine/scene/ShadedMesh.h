// A loaded mesh, shared by all its instances: name, flags, bounds, faces, placements, child meshes
// (levels of detail and vehicle parts), patch data and the material owner's texture table.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Color.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/scene/DeviceData.h"
#include "engine/scene/MeshAdjacency.h"
#include "engine/scene/PartialRenderGroups.h"
#include "engine/spatial/BoundedObject.h"

class CTexture;
class MeshConnectivity;
class MeshPatch;
class MeshAnimationData;
class CSkeletonData;
struct FaceCluster;
struct VoxelGrid;

namespace MeshFlags {
constexpr uint32_t LevelOfDetail = 0x1;
constexpr uint32_t Ordinary = 0x2;
constexpr uint32_t Internal = 0x4;
constexpr uint32_t IndexedLightNormals = 0x400;
constexpr uint32_t Modified = 0x800;
constexpr uint32_t VertexNormals = 0x1000;
constexpr uint32_t TextureCoverage = 0x2000;
constexpr uint32_t Patch = 0x4000;
constexpr uint32_t Animation = 0x8000;
constexpr uint32_t Skeleton = 0x10000;
constexpr uint32_t TextureArchive = 0x20000;
constexpr uint32_t VertexBufferSections = 0x40000;
constexpr uint32_t BoneBinding = 0x100000;
}  // namespace MeshFlags

// Attach-point ids the mesh itself interprets.
namespace AttachPointIds {
constexpr uint32_t BoundingBox = 1019;
constexpr uint32_t Named = 50000;
constexpr uint32_t TextureAnimation = 50001;
constexpr uint32_t MeshKey = 50002;
}

// One placement of a mesh: an orientation and position, an id and an owned data block.
struct MeshAttachPoint {
    // Frees the old blob and copies the given bytes (none for null data or length 0).
    void SetBlob(const void* blob, uint32_t length);

    CXForm xform;
    uint32_t id = 0;
    uint32_t dataLength = 0;
    std::vector<uint8_t> data;
    // The point's transform in every frame, or empty when it is not animated.
    std::vector<CXForm> frameXForms;
};

struct MeshCorner {
    uint32_t textureCoord = 0xFFFFFFFFu;
    uint32_t lightNormal = 0xFFFFFFFFu;
    CColor colour{255, 255, 255, 255};
};

// A face record: material slot (0xFFFFFFFF for none) and one corner per vertex index.
struct MeshFace {
    uint32_t materialSlot = 0xFFFFFFFFu;
    MeshCorner corners[3];
};

// A smoothed normal shared by the corners [first, end) of the corner list, around one vertex.
struct MeshLightNormal {
    uint32_t vertex = 0;
    uint32_t first = 0;
    uint32_t end = 0;
};

// A curved-surface record of a patch: 52 bytes and its 36-byte entries, kept as stored.
struct MeshPatchRecord {
    std::vector<uint8_t> head;     // 52 bytes
    std::vector<uint8_t> entries;  // a multiple of 36 bytes
};

// Runs of faces that share a material slot and a bounded bone set, each with its own device
// vertices (corner references face x 3 + corner) and 16-bit indices counted from the start of
// vertices. faceStarts and vertexStarts carry one entry more than there are sections.
struct VertexBufferSectionTable {
    static constexpr size_t kMaxVertices = 65536;

    uint32_t SectionCount() const { return faceStarts.empty() ? 0 : uint32_t(faceStarts.size() - 1); }
    // Why the table cannot describe a mesh of that many faces, null when it can: starts that go
    // back or past the end, corner references beyond the faces, indices outside their section.
    const char* Check(uint32_t faceCount) const;

    std::vector<uint32_t> faceStarts;
    std::vector<uint32_t> vertexStarts;
    std::vector<uint32_t> vertices;
    std::vector<uint16_t> indices;
};

// A step that keeps the mouse cursor moving between the parts of a long mesh load; the world
// installs it. Without one nothing happens.
using MeshLoadStep = void (*)();
void SetMeshLoadStep(MeshLoadStep step);
// Reads the sprite set (shadow false) or shadow sprite set of a mesh being loaded; the effects
// install it. Without one a mesh has no sets.
using MeshCompanionLoader = std::unique_ptr<CBoundedObject> (*)(ShadedMesh* mesh, bool shadow);
void SetMeshCompanionLoader(MeshCompanionLoader loader);

class ShadedMesh {
public:
    static constexpr uint32_t kVersion = 52;
    static constexpr size_t kHeaderBytes = 240;
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

    ShadedMesh();
    ~ShadedMesh();
    ShadedMesh(const ShadedMesh&) = delete;
    ShadedMesh& operator=(const ShadedMesh&) = delete;

    // Empties the mesh without releasing anything; it becomes its own material owner.
    void Reset();
    // Releases the arrays, sub-records, children and (without a parent) the texture objects.
    void Unload();

    // Reads a ".mesh" file and its children, loads the textures when asked and writes an upgraded
    // file back. False for a child file without a parent, a missing, unreadable or damaged file;
    // the mesh is then left empty.
    bool Load(const char* fileName, ShadedMesh* parentMesh, int textureDetail, bool loadTextures,
              bool releasePixels);
    // Fills the mesh from a file image; false (and the mesh left empty) when the image is damaged.
    bool ParseFileImage(const uint8_t* image, size_t size);
    // Writes the mesh, its archive (top-level mesh) and its children's files. False when any of
    // them could not be written.
    bool Save(const char* fileName, ShadedMesh* parentMesh);
    uint32_t GetSerializedSize();
    void Serialize(uint8_t* buffer);
    // Switches to archive storage; with write, writes the archive. False when writing failed.
    bool WriteTextures(bool write);
    void LoadTextures(bool keepPixels);

    // Index of the first id-50000 point naming the name (without regard to case), 0 for none.
    uint32_t FindNamedAttachPoint(const char* name) const;
    // The same, but kNotFound when no point has the name.
    uint32_t FindNamedAttachPointOrNone(const char* name) const;

    CTexture* GetTexture(uint32_t slot);
    CTexture* GetFaceTexture(uint32_t face);

    // --- Operations on the loaded mesh ---
    // Appends a copy of the placement (with its own blob), its per-frame transforms when asked
    // and its bone; returns its index. A transform with NaN is reported and kept.
    uint32_t AddAttachPoint(const MeshAttachPoint& point, bool perFrame = false, uint32_t bone = kNotFound);
    uint32_t AddAttachPoint(const float rotation[9], const CVector3& position, uint32_t id, uint32_t blobLength,
                            const void* blob, bool perFrame, uint32_t bone);
    // The bone that carries the placement, kNotFound for none or beyond the table.
    uint32_t GetAttachPointBone(uint32_t index) const;
    // Index of the first placement with that id, or -1.
    int FindAttachPoint(uint32_t id) const;
    // Empties out, then appends the indices of all placements with that id, in placement order.
    void CollectAttachPoints(uint32_t id, std::vector<uint32_t>& out) const;
    // Makes the frame current (nothing when it is not below the frame count).
    void SetFrame(uint32_t frame);
    // Moves every point, normal, placement and patch box into the transform's frame.
    void ApplyTransform(const CXForm& transform);
    // Gives every texture its pixels and lets go of it, so freeing the mesh leaves them alive.
    void DetachTextures();
    // The id-1019 box when there is one, else the box of every frame's points; stored.
    CBoundingBox ComputeBounds();
    // Box, centre and both radii.
    void UpdateBounds();
    // The box of every frame's points in the transform's frame, from the origin when asked.
    CBoundingBox& ComputeTransformedBounds(CBoundingBox& out, const CXForm& transform, bool includeOrigin) const;
    // Unit normal of the vertex in the current frame; zero without vertex normals.
    CVector3 GetVertexNormal(uint32_t vertex) const;
    // The 16-byte identity of the first id-50002 placement, zeros without one.
    void GetMeshKey(uint32_t out[4]) const;
    // The textures of the first group animating the slot, then the slot's own.
    void CollectTextureAnimation(uint32_t slot, std::vector<CTexture*>& out);
    // The faces of every face group whose first face has the material slot.
    void CollectStripFacesOfMaterial(uint32_t slot, std::vector<uint32_t>& out) const;
    // This mesh's position in its parent's child table, -1 without a parent.
    int GetLodIndex() const;
    // Texture coordinate at barycentric (s, t), corner weights (1 - s - t, s, t); (0, 0) when a
    // corner has none.
    void GetFaceTexCoord(float& u, float& v, uint32_t face, float s, float t) const;
    // Frees the present grid and installs the new one.
    void SetVoxelGrid(std::unique_ptr<VoxelGrid> grid);
    // Installs the vertex-buffer section tables (flag 0x40000 follows).
    void SetSectionTable(std::unique_ptr<VertexBufferSectionTable> table);
    // Negative when slot a is drawn before slot b.
    int64_t CompareMaterialDrawOrder(uint32_t a, uint32_t b) const;

    // --- Derived data and built meshes ---
    // Face normals of every frame; the last frame is current afterwards.
    void ComputeFaceNormals();
    // Groups the corners around each vertex that meet across smooth edges into light normals; a
    // negative angle uses the smoothing groups.
    void ComputeLightNormals(float smoothingAngle);
    // Normal-table index of every light normal in every frame, from angle-weighted face normals.
    void ComputeLightNormalIndices();
    bool IsSmoothEdge(const MeshConnectivity& adjacency, uint32_t halfEdge, float angle) const;
    bool IsSeamlessEdge(const MeshConnectivity& adjacency, uint32_t halfEdge) const;
    // An empty mesh of the given sizes: zeroed arrays, blank face records, empty texture tables.
    void CreateProcedural(const char* name, uint32_t vertexCount, uint32_t faceCount, uint32_t textureCount,
                          uint32_t slotCount, uint32_t texCoordCount, uint32_t frameCount);
    // N x N vertices (vertex (i, j) at j N + i, coordinate (i, j) / (N - 1)) and 2 (N - 1)^2 faces;
    // the mesh owns the textures, texture and slot k being the k-th. Positions are left zero.
    static ShadedMesh* CreateGrid(int n, CTexture* const* textures, int textureCount);
    // Makes and fills the face groups (which builds the edge adjacency and may split vertices).
    bool BuildStripSet();

    // Derived data the loader computes for files that lack it.
    void ComputeTextureCoverage();
    void ComputeVertexNormals();
    // Cuts the faces into vertex-buffer sections by material (in draw order when sorting), space
    // and bone count, reorders the texture slots and faces to match and installs the table; with
    // recursion the level-of-detail meshes follow. False, with the mesh unchanged, when a face
    // names a slot or vertex that is not there or the table would need more vertices than 16-bit
    // indices reach.
    bool BuildVertexBufferSections(uint32_t faceLimit, bool recurse, bool sortByTexture, CVector3 sizeLimit,
                                   uint32_t boneLimit);
    // New slot i takes old slot order[i], in this mesh and its levels of detail.
    void ApplyTextureOrder(const std::vector<uint32_t>& order);
    // New face position i takes old face order[i].
    void ApplyFaceOrder(const std::vector<uint32_t>& order);
    // The section whose faces hold the face, kNotFound for none.
    uint32_t FindSectionOfIndex(uint32_t face) const;

    // "<stem>-a.<ext>" for child 0, "-b" for child 1, ...
    static std::string ChildPath(const std::string& path, uint32_t child);
    // True when the name is that of a child file ("-" and a lower-case letter before ".mesh").
    static bool IsChildFileName(const std::string& path);

    // Bones of a skinned mesh. CollectFaceBones adds the bones of every influence of the face's
    // three vertices to the set. ComputeBoneAddCost prices adding a face to a piece that uses
    // the set: 0 when it brings no new bone, FLT_MAX when the piece would pass the limit, else
    // the count of new bones plus a fraction that grows with the highest new bone.
    void CollectFaceBones(uint32_t face, std::set<uint32_t>& bones) const;
    double ComputeBoneAddCost(uint32_t face, const std::set<uint32_t>& bones, uint32_t limit) const;
    // Splits the faces (consumed) into pieces of at most the limit of bones each, appended to
    // pieces; a seed face that alone passes the limit still makes a piece. Without a skeleton the
    // faces are one piece.
    void SplitByBoneLimit(std::vector<uint32_t>& faceList, uint32_t boneLimit,
                          std::vector<std::vector<uint32_t>>& pieces) const;
    // Groups the sections into palettes of at most the size, first fit in section order, and
    // gives them to the skeleton; a section that alone passes the size gets a larger palette.
    void BuildBonePalettes(uint32_t paletteSize);

    const char* GetName() const { return name.c_str(); }
    float GetRadius() const { return boundingRadius; }
    uint32_t GetFaceCount() const { return uint32_t(faces.size()); }
    // The current-frame position of the vertex at a face's corner; the origin for one it lacks.
    CVector3 GetFaceCornerPosition(uint32_t face, uint32_t corner) const {
        const size_t at = size_t(face) * 3 + corner;
        const uint32_t vertex = at < faceIndices.size() ? faceIndices[at] : 0xFFFFFFFFu;
        return vertex < vertices.size() ? vertices[vertex] : CVector3();
    }
    uint32_t GetVertexCount() const { return uint32_t(vertices.size()); }
    std::vector<CTexture*>& GetTextures() { return MaterialOwner()->textures; }
    ShadedMesh* MaterialOwner() { return materialOwner ? materialOwner : this; }
    const ShadedMesh* MaterialOwner() const { return materialOwner ? materialOwner : this; }

    // Header.
    uint32_t version = kVersion;
    CVector3 centre;
    CBoundingBox bounds;
    float boundingRadius = 0.0f;  // about the origin
    float centreRadius = 0.0f;    // about the centre
    uint32_t flags = 0;
    std::string name;  // at most 32 characters
    uint32_t frameCount = 1;
    uint32_t currentFrame = 0;
    uint32_t textureCount = 0;  // X
    uint32_t slotCount = 0;     // S

    // Geometry. The current frame lives in vertices and faceNormals; every frame in the frame
    // arrays, whose current-frame slice the writer takes from the former.
    std::vector<CVector3> vertices;
    std::vector<CVector3> framePositions;   // V x N when N > 1
    std::vector<float> textureCoords;       // u, v per texture coordinate
    std::vector<CVector3> faceNormals;      // one per face, when the file has them
    std::vector<CVector3> frameFaceNormals;  // F x N when N > 1
    std::vector<uint16_t> faceIndices;      // three per face
    std::vector<MeshFace> faces;
    std::vector<MeshLightNormal> lightNormals;
    std::vector<uint32_t> cornerList;          // F x 3 corner ids, grouped by light normal
    std::vector<uint16_t> lightNormalIndices;  // L x N normal-table indices
    std::vector<uint16_t> vertexNormalIndices;  // V x N normal-table indices
    std::vector<uint32_t> smoothingGroups;     // one mask per face, when present
    std::vector<float> coverage;               // one per material slot
    std::unique_ptr<PartialRenderGroups> strips;  // face groups for partial rendering, or none

    std::vector<MeshAttachPoint> attachPoints;
    std::vector<uint32_t> boneBinding;  // one per attach point, 0xFFFFFFFF unbound
    std::vector<ShadedMesh*> children;  // owned
    std::vector<uint32_t> childAttachPoints;  // the attach point that places each child
    ShadedMesh* parent = nullptr;
    int32_t parentPlacement = -1;
    MeshPatch* patch = nullptr;  // owned
    std::vector<MeshPatchRecord> patchRecords;
    std::unique_ptr<MeshAnimationData> animation;
    std::unique_ptr<CSkeletonData> skeleton;
    std::unique_ptr<VertexBufferSectionTable> sections;
    std::unique_ptr<CMeshDeviceData> deviceData;  // the hardware rasterizer's buffers of it, or none
    std::unique_ptr<VoxelGrid> voxelGrid;  // the "vxl" companion, or none
    // The ".spr" and ".shad" companions (CMeshSpriteSet, engine/effects), or none.
    std::unique_ptr<CBoundedObject> spriteSet;
    std::unique_ptr<CBoundedObject> shadowSet;

    // Textures: the owner's texture objects (owned), legacy names and slot table.
    ShadedMesh* materialOwner = nullptr;
    std::vector<CTexture*> textureObjects;
    std::vector<std::string> legacyTextureNames;
    std::vector<CTexture*> textures;  // the material owner's slot table
    std::string archiveName;          // at most 63 characters
    bool texturesLoaded = false;
    int textureDetail = 0;
    std::string fileName;

    // Adjacency, face groups and clusters.
    // The directed-edge records of the faces, built on demand (MeshAdjacency::Build).
    MeshAdjacency adjacency;
    // Gives vertex V + j a copy of vertex sources[j] in every per-vertex array of every frame
    // (positions, vertex-normal indices, skin influences). False, with nothing changed, when the
    // mesh cannot take them.
    bool AppendVertexCopies(const std::vector<uint32_t>& sources);
    // Partitions the faces into spatial clusters: faces near each other merge, clusters below the
    // small limit are absorbed, those above the large limit or the size limit are halved.
    void ClusterFaces(const std::vector<uint32_t>& faceList, std::vector<FaceCluster>& clusters,
                      uint32_t smallLimit, int32_t largeLimit, const CVector3& sizeLimit) const;

private:
    // The face's three vertex indices exist and name vertices.
    bool FaceInRange(uint32_t face) const;
    CVector3 FaceNormalOf(const CVector3* positions, uint32_t face) const;
    float CornerAngle(const CVector3* positions, uint32_t face, uint32_t corner) const;
    CVector3 CurrentFaceNormal(uint32_t face) const;
    template <typename Visit>
    void ForEachPoint(Visit visit) const;

    // Empties the mesh but keeps its place in its family, its path and its load option.
    void ClearKeepingPlace();
    bool FamilyModified() const;
    void ClearFamilyModified();
    void UpgradeAfterParse(bool lightNormalsPending);
};
