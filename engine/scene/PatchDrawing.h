// The drawable form of a patch instance: its tiles tessellated at their current edge segments
// into small in-memory meshes, each drawn by an instance of its own through the renderer's
// ordinary mesh path (lighting, fog, clipping, translucent queue) on either rasterizer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"

class CMeshInstance;
class CMeshPatchInstance;
class CRenderer;
class MeshPatch;
class ShadedMesh;

// A point of the tile's surface in the mesh's frame. Points on an edge are evaluated along that
// edge's four control vertices in an order that does not depend on the tile, so two tiles that
// share the edge give bit-identical points whichever way each runs along it.
CVector3 EvaluateTileForDrawing(const MeshPatch& patch, uint32_t tile, float u, float v);

class CPatchDrawing {
public:
    // Tiles per mesh: small enough to cull by box, and far below 16-bit vertex indices at the
    // finest level (289 vertices a tile).
    static constexpr uint32_t kTilesPerChunk = 16;

    // Where one tile's tessellation lies in its chunk's mesh, and its vertices' surface parameters
    // (u, v per vertex).
    struct TileRange {
        uint32_t tile = 0;
        uint32_t firstVertex = 0, vertexCount = 0;
        uint32_t firstFace = 0, faceCount = 0;
        uint8_t segments[4] = {0, 0, 0, 0};  // as tessellated
        std::vector<float> parameters;
    };
    struct Chunk {
        std::vector<TileRange> tiles;
        CBoundingBox box;  // of the tiles' control vertices, in the mesh's frame
        // The instance goes before its mesh.
        std::unique_ptr<ShadedMesh> mesh;
        std::unique_ptr<CMeshInstance> instance;
    };

    explicit CPatchDrawing(CMeshPatchInstance* patch);
    ~CPatchDrawing();
    CPatchDrawing(const CPatchDrawing&) = delete;
    CPatchDrawing& operator=(const CPatchDrawing&) = delete;

    // Re-tessellates the chunks holding a tile whose edge segments changed since it was built.
    // Returns how many chunks were rebuilt.
    uint32_t Update();
    const std::vector<Chunk>& Chunks() const { return m_chunks; }

private:
    void Build(Chunk& chunk);

    CMeshPatchInstance* m_patch;
    std::vector<Chunk> m_chunks;
    std::vector<uint16_t> m_normalCache;  // table normals of the finest level's grid points, per tile
};

// Draws the patch tiles of an instance being drawn: levels brought up to date for the view, the
// tessellation rebuilt where they changed, and each chunk in view drawn with the instance's
// transform. An instance cut into patch sections shows its tiles only in frames in which the view
// query found one of those sections.
void DrawPatchTiles(CRenderer& renderer, CMeshInstance* instance);
