// A loaded mesh, shared by all its instances: name, flags, bounds, faces, placements, child meshes
// (levels of detail and vehicle parts), patch data and the material owner's texture table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

class CTexture;
class MeshPatch;

// One placement of a mesh: an orientation and position, an id and an owned data block.
struct MeshAttachPoint {
    CXForm xform;
    uint32_t id = 0;
    uint32_t dataLength = 0;
    std::vector<uint8_t> data;
};

// The first word of a face record is its material slot (0xFFFFFFFF for none).
struct MeshFace {
    uint32_t materialSlot = 0xFFFFFFFFu;
};

class ShadedMesh {
public:
    ShadedMesh() = default;
    ~ShadedMesh();
    ShadedMesh(const ShadedMesh&) = delete;
    ShadedMesh& operator=(const ShadedMesh&) = delete;

    // True when the mesh was read and set up. A level-of-detail companion (a stem ending in '-'
    // and a lower-case letter) is refused without a parent; a missing file gives false.
    bool Load(const char* fileName, ShadedMesh* lodParent, int skipLevels, bool mapFile,
              bool upgradeTextures, bool thirdOption);
    // Index of the first placement with that id, or -1.
    int FindAttachPoint(uint32_t id) const;
    // Appends the indices of all placements with that id, in placement order.
    void CollectAttachPoints(uint32_t id, std::vector<uint32_t>& out) const;
    void AddAttachPoint(const MeshAttachPoint& placement, int, int);
    // Carries vertices, normals and placements through the inverse of the transform.
    void ApplyTransform(const CXForm& transform);
    // This mesh's position in its parent's child table, -1 without a parent.
    int GetLodIndex() const;
    // The texture of a material slot of the material owner, loaded on demand; null out of range.
    CTexture* GetTexture(uint32_t slot);
    CTexture* GetFaceTexture(uint32_t face);
    // N x N vertices in row-major order and (N - 1)^2 x 2 triangles, texture coordinates i/N and
    // j/N, the textures as material slots. Positions start at the origin; the caller sets them.
    static ShadedMesh* CreateGrid(int n, CTexture* const* textures, int textureCount);

    const char* GetName() const { return name.c_str(); }
    float GetRadius() const { return boundingRadius; }
    uint32_t GetFaceCount() const { return uint32_t(faces.size()); }
    std::vector<CTexture*>& GetTextures() { return MaterialOwner()->textures; }
    ShadedMesh* MaterialOwner() { return materialOwner ? materialOwner : this; }

    std::string name;
    uint32_t flags = 0;
    CBoundingBox bounds;
    float boundingRadius = 0.0f;
    std::vector<CVector3> vertices;     // current positions
    std::vector<float> textureCoords;   // u, v per vertex
    std::vector<CVector3> faceNormals;  // one per face
    std::vector<uint16_t> faceIndices;  // three per face
    std::vector<MeshFace> faces;
    std::vector<MeshAttachPoint> attachPoints;
    std::vector<ShadedMesh*> children;  // owned
    ShadedMesh* parent = nullptr;
    int32_t parentPlacement = -1;
    MeshPatch* patch = nullptr;  // owned
    ShadedMesh* materialOwner = nullptr;
    std::vector<CTexture*> textures;  // the material owner's table
};
