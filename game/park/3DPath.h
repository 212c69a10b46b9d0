// A free path graph: points in space joined by named half-links, read from a level mesh's
// placement, independent of the park grid. It is a directed graph (route search and
// connectivity work on it) and a bounded object that the octree holds and the debug view draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/spatial/BoundedObject.h"
#include "game/park/DirectedGraph.h"

class CPathNode : public CGraphNode {
public:
    int32_t firstHalfLink = -1;  // -1: no links, the node counts as removed
    CVector3 position;
};

struct PathHalfLink {
    int32_t from = -1;  // -1: removed
    int32_t to = -1;
    int32_t twin = -1;
    int32_t next = -1;  // around the from node, circular
    int32_t previous = -1;
    int32_t name = -1;  // into the link names
    float length = 0.0f;
};

class C3DPath : public CDirectedGraph, public CBoundedObject {
public:
    static constexpr uint32_t kVersion = 101;
    static constexpr uint32_t kOlderVersion = 100;

    C3DPath();
    ~C3DPath() override;

    void GetNeighbours(CGraphNode* node, GraphNeighbours& out) override;
    float EdgeCost(CGraphNode* from, CGraphNode* to, const PathLinkData* link) override;
    float Heuristic(CGraphNode* node, CGraphNode* goal) override;

    // Fills the graph from a description. A damaged one is reported and leaves the graph empty;
    // one of another version leaves it empty too. False in both cases.
    virtual bool ReadDescription(const uint8_t* blob, size_t size);
    void Translate(const CVector3& offset);

    // An existing node closer than the radius, or a new one at the point.
    virtual int32_t AddNode(const CVector3& point, float mergeRadius);
    // The half-link from from to to: an existing one, or the record appended and linked in.
    virtual int32_t AddEdge(int32_t from, int32_t to, const PathHalfLink& record);
    void ConnectPoints(const CVector3& a, const CVector3& b, const char* name, float mergeRadius);
    virtual void RemoveNode(int32_t node);
    virtual void RemoveHalfLink(int32_t halfLink);
    // Drops removed half-links and nodes, renumbering what refers past them.
    virtual void Compact();

    virtual int32_t FindNearestEdge(const CVector3& point) const;
    // Among nodes with links not in the excluded list, the nearest within 100000; -1 for none.
    virtual int32_t FindNearestNode(const CVector3& point, const std::vector<int32_t>& excluded);
    virtual void CollectNodesInRadius(const CVector3& point, float radius, const std::vector<int32_t>& excluded,
                                      std::vector<int32_t>& out);
    // Derives a walking graph from the octree's terrain polygons whose normals point up at least
    // minNormalZ (water left out): points along the edges shared with neighbouring polygons (and
    // the centres when asked), joined where a sphere of the radius passes between them at each of
    // the heights without touching terrain.
    virtual void BuildFromPolygons(float minNormalZ, int32_t samplesPerEdge, bool addCentres, float sphereRadius,
                                   int32_t heightCount, float heightSpacing);

    // The debug view: links in green, nodes near the camera as spheres; key P turns it on and off.
    void Draw(CRenderer* renderer) override;

    // The name of a half-link, empty for none.
    const std::string& GetLinkName(int32_t halfLink) const;

    uint32_t version = kVersion;
    uint32_t descriptionWord = 0;
    uint8_t identity[16] = {};
    bool filled = false;
    std::vector<PathHalfLink*> halfLinks;
    std::vector<CPathNode*> nodes;
    std::vector<std::string> linkNames;
    int32_t highlightedNode = -1;

private:
    void Clear();
    void GrowBounds(const CVector3& p);
    bool Live(int32_t halfLink) const;
};
