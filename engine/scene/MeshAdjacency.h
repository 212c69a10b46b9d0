// Directed-edge adjacency of a triangle mesh: one record per face corner, twins linking the two
// faces of a shared edge, and walks around a vertex. Before the records are built, edges that more
// than two faces share, or that two faces share in the same direction, are cut open by giving the
// offending face its own copies of the edge's two vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"

class ShadedMesh;
class IndexedTriangleMesh;

// The directed edge from a corner's vertex to the next corner's vertex.
struct MeshEdgeRecord {
    uint32_t from = 0xFFFFFFFFu;
    uint32_t to = 0xFFFFFFFFu;
    uint32_t face = 0xFFFFFFFFu;
    uint32_t next = 0xFFFFFFFFu;      // corner slot 3f + (c + 1) mod 3
    uint32_t previous = 0xFFFFFFFFu;  // corner slot 3f + (c + 2) mod 3
    uint32_t twin = 0xFFFFFFFFu;      // 0xFFFFFFFF for an open edge
};

class MeshAdjacency {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // Splits conflicting edges, then builds the records unless they exist and still describe the
    // faces. Returns the number of vertices the split added.
    static uint32_t Build(ShadedMesh& mesh);
    static uint32_t Build(IndexedTriangleMesh& mesh);

    // Cuts faces loose at conflicting edges and grows every per-vertex array of the mesh with the
    // copies. A mesh that cannot take the new vertices (16-bit indices) keeps its faces. Returns
    // the number of vertices added.
    static uint32_t SplitNonManifoldVertices(ShadedMesh& mesh);
    static uint32_t SplitNonManifoldVertices(IndexedTriangleMesh& mesh);

    // Rewrites faces cut loose in place (new vertices from vertexCount on) and appends, for each new
    // vertex, the vertex it copies. Returns the length of that list.
    static uint32_t FindNonManifoldEdges(std::vector<uint16_t>& faces, uint32_t vertexCount,
                                         std::vector<uint32_t>& sources);

    // Builds the records of faces over vertexCount vertices, whatever was there before.
    void BuildRecords(const std::vector<uint16_t>& faces, uint32_t vertexCount);
    void Free();
    bool IsBuilt() const { return !edges.empty(); }

    // Queries; null or kNone outside the records.
    const MeshEdgeRecord* EdgeAt(uint32_t slot) const { return slot < edges.size() ? &edges[slot] : nullptr; }
    const MeshEdgeRecord* EdgeOfCorner(uint32_t face, uint32_t corner) const;
    uint32_t SlotOf(const MeshEdgeRecord* e) const;
    uint32_t CornerInFace(const MeshEdgeRecord* e) const;
    uint32_t NeighbourFace(uint32_t face, uint32_t corner) const;
    // The twin of e's previous edge: the next edge leaving e's start vertex, or null at a border.
    const MeshEdgeRecord* NextEdgeAroundVertex(const MeshEdgeRecord* e) const;
    // The next edge of e's twin: the edge before e around its start vertex, or null at a border.
    const MeshEdgeRecord* PrevEdgeAroundVertex(const MeshEdgeRecord* e) const;
    // The edges leaving start's vertex: forward to a border, then backward from start to the other.
    void CollectVertexRing(const MeshEdgeRecord* start, std::vector<const MeshEdgeRecord*>& out) const;
    // The last edge that leaves the vertex, kNone for a vertex no face uses.
    uint32_t LastEdgeFromVertex(uint32_t vertex) const {
        return vertex < vertexEdges.size() ? vertexEdges[vertex] : kNone;
    }

    // True when the records were built from these faces; others are rebuilt.
    bool Describes(const std::vector<uint16_t>& faces) const;

    std::vector<MeshEdgeRecord> edges;   // 3F, one per corner slot
    std::vector<uint32_t> vertexEdges;  // V
};

// A triangle mesh that owns its positions: the counts, positions, face normals and u16 vertex
// triples, with the adjacency built on them and bounds.
class IndexedTriangleMesh {
public:
    IndexedTriangleMesh() { Reset(); }

    void Reset();
    void FreeArrays();
    uint32_t GetFaceCount() const { return uint32_t(faces.size() / 3); }
    uint32_t GetVertexCount() const { return uint32_t(positions.size()); }

    // (p2 - p0) x (p1 - p0), unit length unless it is exactly zero.
    static CVector3 FaceNormal(const CVector3& p0, const CVector3& p1, const CVector3& p2);
    // With null, the mesh's own face normals are replaced; otherwise F normals go to out.
    void ComputeFaceNormals(CVector3* out);

    uint32_t firstWord = 0;
    std::vector<CVector3> positions;
    std::vector<CVector3> faceNormals;
    std::vector<uint16_t> faces;  // three per face
    MeshAdjacency adjacency;
    CVector3 centre;
    CBoundingBox box;
    float radius = 0.0f;
    float centreRadius = 0.0f;
};
