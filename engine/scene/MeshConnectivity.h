// Face adjacency of a triangle mesh: one half-edge per face corner, partners found through the
// undirected vertex pair of each edge. Instances build it from their mesh's current frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Vector3.h"

// What a consumer hangs on a record; freed with the structure.
class MeshConnectivityData {
public:
    virtual ~MeshConnectivityData() = default;
};

class MeshConnectivity {
public:
    struct HalfEdge;

    struct Vertex {
        CVector3 position;
        uint32_t mark = 0;
        std::unique_ptr<MeshConnectivityData> data;
    };

    struct Face {
        HalfEdge* first = nullptr;  // the half-edge of corner 0
        std::unique_ptr<MeshConnectivityData> data;
    };

    // Half-edge 3f + k runs from the vertex of corner k of face f to that of corner (k + 1) mod 3.
    struct HalfEdge {
        Vertex* start = nullptr;
        Vertex* end = nullptr;
        Face* face = nullptr;
        HalfEdge* next = nullptr;
        HalfEdge* previous = nullptr;
        HalfEdge* partner = nullptr;  // none on an open border
        std::unique_ptr<MeshConnectivityData> data;
    };

    uint32_t VertexCount() const { return uint32_t(vertices.size()); }
    uint32_t HalfEdgeCount() const { return uint32_t(halfEdges.size()); }
    uint32_t FaceCount() const { return uint32_t(faces.size()); }

    uint32_t IndexOf(const Vertex* v) const { return uint32_t(v - vertices.data()); }
    uint32_t IndexOf(const Face* f) const { return uint32_t(f - faces.data()); }
    uint32_t IndexOf(const HalfEdge* e) const { return uint32_t(e - halfEdges.data()); }

    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<HalfEdge> halfEdges;
};

// Builds the adjacency of faceCount faces over the corner triples. An edge met by a third face is
// reported as malformed; the first and the latest of its half-edges end as partners. Null when a
// corner names a vertex out of range.
std::unique_ptr<MeshConnectivity> BuildMeshConnectivity(const CVector3* positions, uint32_t vertexCount,
                                                        const uint32_t* corners, uint32_t faceCount);
