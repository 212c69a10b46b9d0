// Curved surfaces of a mesh: a grid of control vertices cut into bicubic Bezier tiles of 4 x 4,
// and the per-instance state that keeps a level of detail per tile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"

class CMeshInstance;
class CCollisionObject;
class CPatchDrawing;
struct CCameraView;

struct MeshPatchVertex {
    CVector3 position;
    float u = 0.0f, v = 0.0f;
};

struct MeshPatchTile {
    uint32_t firstVertex = 0;
    uint16_t rowWidth = 4;
    uint8_t flags = 0;  // bit 0: not evaluated as a surface
    uint8_t neighbourEdges = 0;
    uint16_t neighbours[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    uint8_t levels[4] = {0, 0, 0, 0};
    int16_t materialSet = -1;
    uint8_t bendAngles[4] = {0, 0, 0, 0};
};

struct MeshPatchMaterialSet {
    uint16_t carried = 0;
    uint16_t textureSlots[3] = {0xFFFF, 0xFFFF, 0xFFFF};
};

class MeshPatch {
public:
    // Control vertex (x, y) of the tile, x and y in 0..3; null when it lies outside the grid.
    const MeshPatchVertex* GetControlVertex(uint32_t tile, int x, int y) const;
    // The tile's surface point at (u, v) in [0, 1] in the mesh's own frame.
    CVector3 EvaluateTile(uint32_t tile, float u, float v) const;

    uint32_t firstWord = 0;
    CBoundingBox box;
    std::vector<MeshPatchVertex> vertices;
    std::vector<MeshPatchTile> tiles;
    std::vector<MeshPatchMaterialSet> materialSets;
};

struct PatchTileState {
    uint8_t segments[4] = {1, 1, 1, 1};
    uint16_t level = 0;
    uint16_t vertexCount = 4;
    uint16_t triangleCount = 2;
};

// The tile edge neighbour words: no neighbour, and an edge with a fixed minimum level.
constexpr uint16_t kPatchNoNeighbour = 0xFFFF;
constexpr uint16_t kPatchFixedEdge = 0xFFFE;
// The finest level of a tile: 2^4 segments per edge.
constexpr uint32_t kPatchMaxLevel = 4;

class CMeshPatchInstance {
public:
    // Every tile starts at level 3, with its edge segments and counts computed from that.
    CMeshPatchInstance(const MeshPatch* patch, CMeshInstance* owner);
    ~CMeshPatchInstance();
    CMeshPatchInstance(const CMeshPatchInstance&) = delete;
    CMeshPatchInstance& operator=(const CMeshPatchInstance&) = delete;

    // True when a texture of the tile (loaded on demand) has alpha.
    bool TileHasAlpha(uint32_t tile);
    // The world box of the tile's 16 control points under the instance's world transform.
    CBoundingBox GetTileBounds(CBoundingBox& out, uint32_t tile);
    // The same over every control vertex; six zeros when there are none.
    CBoundingBox GetWorldBounds(CBoundingBox& out);

    // Picks the tiles' levels for a camera: one level for the whole patch when the camera is
    // far (three radii or more), else per tile by its distance. Skipped while the camera has
    // moved 32 units or less (near) or the projected size changed by 0.1 or less (far).
    void UpdatePatchLod(const CCameraView& camera);
    // Segments per edge from the levels, so that tiles sharing an edge agree on it, then the
    // tiles' vertex and triangle counts.
    void UpdateEdgeSegments();

    CMeshInstance* owner = nullptr;
    const MeshPatch* patch = nullptr;
    std::vector<PatchTileState> tileStates;
    CVector3 lastCameraPosition;    // of the last per-tile update
    float lastObjectValue = 0.0f;  // of the last whole-patch update
    std::vector<PatchTileState> initialStates;  // as made at creation
    std::vector<uint16_t> cacheSlots;  // one per tile, 0xFFFF for none
    // The terrain collision code's objects for the tiles; owned.
    std::vector<CCollisionObject*> terrainPatches;
    // The tiles' drawable tessellation, made when the instance is first drawn.
    std::unique_ptr<CPatchDrawing> drawing;

private:
    // The farthest control vertex from the mesh's origin: the radius of a mesh that has no
    // points of its own besides the patch.
    float m_controlRadius = 0.0f;
};

// The four cubic weights of a tile's control rows at parameter t.
void PatchCurveWeights(float t, float w[4]);

// With null outputs stores the tile's vertex and triangle counts from its edge segments.
// Otherwise writes the triangles (three u16 vertex indices at the start of each record of
// triangleStride bytes) and the vertices' surface parameters (u, v as the first two floats of
// each record of vertexStride bytes); the outputs must hold the counts.
void TessellatePatchTile(PatchTileState& tile, void* triangles, uint32_t triangleStride, void* vertices,
                         uint32_t vertexStride);
