// Box tree over a patch tile's current triangles in world space, for rays and sweeps against
// curved terrain. Trees are built on first use into a fixed cache of 64 slots recycled in
// least-recently-used order; a tile remembers its slot by number.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "engine/core/BoundingBox.h"

class CMeshPatchInstance;
class GenericIntersection;
class RayInfo;

class TerrainTriangleTree {
public:
    static constexpr uint32_t kSlotCount = 64;
    static constexpr uint16_t kNoSlot = 0xFFFF;

    // The first two floats are what the patch code writes: the surface parameters.
    struct Vertex {
        float u = 0.0f, v = 0.0f;
        CVector3 position;  // world space
    };
    // The first three words are the patch code's vertex indices.
    struct Triangle {
        uint16_t index[3] = {0, 0, 0};
        CBoundingBox box;
        CVector3 normal;
    };
    // kind 1: index names a triangle; kind 0: a child node.
    struct Item {
        uint16_t index = 0;
        uint8_t kind = 0;
    };
    struct Node {
        CBoundingBox box;
        std::vector<Item> items;
    };
    // The tree again for rays, two levels of the box tree folded into each node: four child
    // boxes side by side in two cache lines, each child a node or a leaf of triangle packets.
    // Leaves hold the triangles in the order the plain walk meets them (their rank), so a ray
    // may take the nearest boxes first and still settle equal hits as that walk would.
    struct alignas(64) RayNode {
        float lo[3][4], hi[3][4];  // per axis, per child, grown by the segment filter's margin
        uint32_t ref[4];           // a node, kLeaf | the leaf's first packet, or kNoChild
        uint32_t count[4];         // a leaf's packets
    };
    // Four triangles in lanes, ranks first to first + count - 1, with what the one-sided ray
    // test takes from each: the first corner, the normal, and the edges and their determinant
    // on the two axes the test projects on. Unused lanes have a zero normal, which no ray hits.
    struct alignas(64) RayPacket {
        float p0[3][4];
        float normal[3][4];
        float e1[2][4], e2[2][4];
        float det[4];
        uint32_t first, count;
        uint32_t axes;  // bit c: lane c projects on y first (else x); bit 4 + c: on z second (else y)
        uint32_t unused;
    };
    static constexpr uint32_t kNoChild = 0xFFFFFFFF;
    static constexpr uint32_t kLeaf = 0x80000000;

    // The slot holding the tile's tree, built when the tile has none (or lost its slot).
    static TerrainTriangleTree* Get(CMeshPatchInstance* instance, uint32_t tile);
    // One-sided walk; true on a hit, with the nearest hit and the patch (u, v) of the contact
    // in the query's result.
    static bool Query(TerrainTriangleTree* tree, GenericIntersection& query);
    // Forgets every slot (the cache holds patch instances it does not own).
    static void ResetCache();

    // Evaluates the tile's present tessellation in world space and builds the tree.
    void Build(CMeshPatchInstance* instance, uint32_t tile);
    // Normals, triangle boxes and nodes from the vertices and triangles already present.
    void BuildNodes();

    CMeshPatchInstance* patchInstance = nullptr;
    int32_t tileIndex = -1;
    std::list<TerrainTriangleTree*>::iterator recency;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<Node> nodes;
    // Empty when the nodes take a shape the ray walk does not know (a node with both children
    // and triangles, or more than two children); the root is the first.
    std::vector<RayNode> rayNodes;
    std::vector<RayPacket> rayPackets;
    std::vector<uint16_t> rayOrder;  // the triangle of each rank

private:
    void BuildRayNodes();
    // exact: the ray is a plain RayInfo, whose triangle test the packets repeat lane by lane;
    // any other ray has each triangle of a leaf that its segment meets tested its own way.
    bool QueryRay(RayInfo& ray, bool exact) const;
};
