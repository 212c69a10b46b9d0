// Free path graphs: reading descriptions of both versions, refusing damaged ones, editing,
// compaction and the nearest-node queries.
#include "game/park/3DPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"

namespace {

// Serialises small graphs to bytes and checks that C3DPath either links them into nodes and
// half-links or refuses them and stays empty, then makes further graphs through editing calls and
// from terrain polygons. Node and Link hold the raw indices that Description writes out, so a test
// can put a wrong index into a blob as easily as a right one. The reading and damage tests share
// one valid pair of nodes, while the editing and nearest-node tests start from an empty path and
// refer to nodes by the order in which they were added. The terrain test needs its park to be the
// current world while the graph is built.
struct Node {
    int32_t first;
    CVector3 p;
};
struct Link {
    int32_t from, to, twin, next, previous, name;
    float length;
};

// The blob is a 36-byte header (version, a free word, three counts and sixteen identity bytes),
// then the nodes, the half-links and the names. Nothing is checked here, so damaged indices go out
// as given.
std::vector<uint8_t> Description(uint32_t version, const std::vector<Node>& nodes, const std::vector<Link>& links,
                                 const std::vector<std::string>& names) {
    platform::ByteWriter out;
    out.U32(version);
    out.U32(77);
    out.U32(uint32_t(nodes.size()));
    out.U32(uint32_t(links.size()));
    out.U32(uint32_t(names.size()));
    for (int i = 0; i < 16; ++i) out.U8(uint8_t(0xA0 + i));
    for (const Node& n : nodes) {
        if (version == 101) {
            out.I32(n.first);
        } else {
            // In this layout the first-link index is the third of eight words before the position,
            // so a node takes 44 bytes instead of the 16 of version 101. Any version other than
            // 101 is written this way, including the 102 that the reader must refuse.
            out.U32(0), out.U32(0), out.I32(n.first);
            for (int k = 0; k < 5; ++k) out.U32(0);
        }
        out.F32(n.p.x), out.F32(n.p.y), out.F32(n.p.z);
    }
    for (const Link& l : links) {
        out.U32(0);
        // The indices are found by position alone, so this order must match the reader's. With the
        // leading word and the length, a half-link takes 32 bytes.
        for (int32_t w : {l.from, l.to, l.twin, l.next, l.previous, l.name}) out.I32(w);
        out.F32(l.length);
    }
    // The extra byte is the terminating zero, the only thing that marks where a name ends, since
    // no lengths are written.
    for (const std::string& s : names) out.Bytes(s.c_str(), s.size() + 1);
    return out.Take();
}

// Two nodes joined both ways by a link named "stairs".
const std::vector<Node> kPair = {{0, {1, 2, 3}}, {1, {4, 2, 3}}};
// Each node has a single link out, so that link is its own next and previous in a ring of one, and
// the two name each other as twin. The length 3 is the distance from x = 1 to x = 4.
const std::vector<Link> kPairLinks = {{0, 1, 1, 0, 0, 0, 3.0f}, {1, 0, 0, 1, 1, 0, 3.0f}};

}  // namespace

TEST(FreePathGraph, DescriptionsOfBothVersionsRead) {
    for (uint32_t version : {101u, 100u}) {
        C3DPath path;
        const std::vector<uint8_t> blob = Description(version, kPair, kPairLinks, {"stairs"});
        ASSERT_TRUE(path.ReadDescription(blob.data(), blob.size())) << version;
        EXPECT_EQ(path.version, version);
        EXPECT_EQ(path.descriptionWord, 77u);
        // The last identity byte is 0xA0 + 15 = 0xAF, which shows that all sixteen were read in
        // place before the nodes.
        EXPECT_EQ(path.identity[15], 0xAF);
        ASSERT_EQ(path.nodes.size(), 2u);
        EXPECT_EQ(path.nodes[1]->position, CVector3(4, 2, 3));
        EXPECT_EQ(path.box.minimum, CVector3(1, 2, 3));
        EXPECT_EQ(path.box.maximum, CVector3(4, 2, 3));
        GraphNeighbours out;
        path.GetNeighbours(path.nodes[0], out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].first, path.nodes[1]);
        EXPECT_EQ(path.GetLinkName(0), "stairs");
        EXPECT_FLOAT_EQ(path.EdgeCost(path.nodes[0], path.nodes[1], nullptr), 3.0f);
        // Moving the graph must shift the nodes and the stored box together: x = 1 becomes 11 and
        // the box's maximum goes from 4 to 14.
        path.Translate({10, 0, 0});
        EXPECT_EQ(path.nodes[0]->position, CVector3(11, 2, 3));
        EXPECT_EQ(path.box.maximum, CVector3(14, 2, 3));
        // The search works on it as on any graph.
        GraphNeighbours route;
        EXPECT_TRUE(path.AStarSearch(path.nodes[0], path.nodes[1], &route));
        EXPECT_EQ(route.size(), 2u);
    }
    C3DPath other;
    const std::vector<uint8_t> blob = Description(102, kPair, kPairLinks, {"stairs"});
    EXPECT_FALSE(other.ReadDescription(blob.data(), blob.size()));
    EXPECT_TRUE(other.nodes.empty());
    // With no nodes or links to choose from, both queries answer -1 rather than an index.
    EXPECT_EQ(other.FindNearestNode({0, 0, 0}, {}), -1);
    EXPECT_EQ(other.FindNearestEdge({0, 0, 0}), -1);
}

TEST(FreePathGraph, DamagedDescriptionsAreRefusedBeforeAnythingIsLinked) {
    struct Case {
        const char* name;
        std::vector<uint8_t> blob;
    };
    std::vector<Case> cases;
    auto with = [&](const char* name, std::vector<Node> nodes, std::vector<Link> links) {
        cases.push_back({name, Description(101, nodes, links, {"stairs"})});
    };
    with("node's first link out of range", {{5, {1, 2, 3}}, {1, {4, 2, 3}}}, kPairLinks);
    with("link to a node that is not there", kPair, {{0, 9, 1, 0, 0, 0, 3}, {1, 0, 0, 1, 1, 0, 3}});
    with("twin out of range", kPair, {{0, 1, 7, 0, 0, 0, 3}, {1, 0, 0, 1, 1, 0, 3}});
    with("name out of range", kPair, {{0, 1, 1, 0, 0, 4, 3}, {1, 0, 0, 1, 1, 0, 3}});
    // Link 0 names link 1 as its next, and link 1 names itself, so a walk from node 0 stays on
    // link 1 and never meets its starting link again.
    with("list that never comes back", kPair, {{0, 1, 1, 1, 0, 0, 3}, {1, 0, 0, 1, 1, 0, 3}});
    // Node 1 starts its list at link 0, which is a valid index but leaves from node 0, so a range
    // check alone would let it through.
    with("list through another node's link", {{0, {1, 2, 3}}, {0, {4, 2, 3}}}, kPairLinks);
    with("a point that is not a number", {{0, {NAN, 2, 3}}, {1, {4, 2, 3}}}, kPairLinks);
    std::vector<uint8_t> counts = Description(101, kPair, kPairLinks, {"stairs"});
    // Byte 12 begins the half-link count, after the version, the free word and the node count.
    counts[12] = 0xFF;  // more half-links than the blob holds
    cases.push_back({"counts past the end", counts});
    std::vector<uint8_t> unterminated = Description(101, kPair, kPairLinks, {"stairs"});
    unterminated.pop_back();
    cases.push_back({"name without its end", unterminated});
    // Twenty bytes hold the five header words but none of the identity bytes.
    cases.push_back({"header cut short", std::vector<uint8_t>(counts.begin(), counts.begin() + 20)});
    for (const Case& c : cases) {
        platform::DebugCapture capture;
        C3DPath path;
        EXPECT_FALSE(path.ReadDescription(c.blob.data(), c.blob.size())) << c.name;
        // A refusal must leave no partly filled arrays behind, whichever stage found the damage.
        EXPECT_TRUE(path.nodes.empty() && path.halfLinks.empty() && path.linkNames.empty()) << c.name;
        EXPECT_NE(capture.Text().find("Path Graph: damaged description"), std::string::npos) << c.name;
    }
}

TEST(FreePathGraph, EditingMergingAndCompaction) {
    C3DPath path;
    EXPECT_EQ(path.AddNode({0, 0, 0}, 0.01f), 0);
    EXPECT_EQ(path.AddNode({0.005f, 0, 0}, 0.01f), 0);  // merged
    // Ends within the tolerance of an existing node reuse it, so three calls from the origin add
    // only three nodes to node 0. Each call adds a half-link and its twin, which makes six.
    path.ConnectPoints({0, 0, 0}, {3, 4, 0}, "path", 0.01f);
    path.ConnectPoints({0, 0, 0}, {0, 0, 2}, "ramp", 0.01f);
    path.ConnectPoints({0, 0, 0}, {-1, 0, 0}, "path", 0.01f);
    ASSERT_EQ(path.nodes.size(), 4u);
    EXPECT_EQ(path.halfLinks.size(), 6u);
    EXPECT_EQ(path.linkNames, (std::vector<std::string>{"path", "ramp"}));
    EXPECT_FLOAT_EQ(path.halfLinks[0]->length, 5.0f);
    EXPECT_EQ(path.halfLinks[0]->twin, 1);
    EXPECT_EQ(path.AddEdge(0, 1, PathHalfLink()), 0);  // already there
    GraphNeighbours out;
    path.GetNeighbours(path.nodes[0], out);
    EXPECT_EQ(out.size(), 3u);

    // Node 0 has three links out; removing it takes them and their twins.
    path.RemoveNode(0);
    // Removed half-links stay in the array with from set to -1, so the indices of the others hold
    // until Compact renumbers them.
    for (const PathHalfLink* h : path.halfLinks) EXPECT_EQ(h->from, -1);
    path.ConnectPoints({3, 4, 0}, {0, 0, 2}, "bridge", 0.01f);
    path.Compact();
    ASSERT_EQ(path.nodes.size(), 2u);
    ASSERT_EQ(path.halfLinks.size(), 2u);
    // Only the bridge survives: the node at (-1, 0, 0) lost its one link with node 0 and is gone
    // as well. Twin, next, from and firstHalfLink must all have been rewritten to the new indices,
    // each link again being a ring of one.
    for (size_t i = 0; i < 2; ++i) {
        const PathHalfLink& h = *path.halfLinks[i];
        EXPECT_EQ(h.twin, int32_t(1 - i));
        EXPECT_EQ(h.next, int32_t(i));
        EXPECT_EQ(path.nodes[size_t(h.from)]->firstHalfLink, int32_t(i));
        EXPECT_EQ(path.GetLinkName(int32_t(i)), "bridge");
    }
    EXPECT_EQ(path.nodes[0]->position, CVector3(3, 4, 0));
}

TEST(FreePathGraph, NearestQueries) {
    C3DPath path;
    path.ConnectPoints({0, 0, 0}, {10, 0, 0}, "a", 0.01f);
    path.ConnectPoints({10, 0, 0}, {10, 10, 0}, "b", 0.01f);
    // The squared distances from (9, 2, 0) are 85, 5 and 65 for nodes 0, 1 and 2, so node 1 wins,
    // and node 2 follows once 1 is excluded.
    EXPECT_EQ(path.FindNearestNode({9, 2, 0}, {}), 1);
    EXPECT_EQ(path.FindNearestNode({9, 2, 0}, {1}), 2);
    EXPECT_EQ(path.FindNearestNode({9, 1, 0}, {0, 1, 2}), -1);
    EXPECT_EQ(path.FindNearestNode({200000, 0, 0}, {}), -1);  // beyond 100000
    std::vector<int32_t> near;
    // Nodes 1 and 2 both lie exactly 5 away, so this holds the radius to be inclusive.
    path.CollectNodesInRadius({10, 5, 0}, 5.0f, {}, near);
    EXPECT_EQ(near, (std::vector<int32_t>{1, 2}));
    // The point is 1 from link "a" and 5 from "b". Either half-link of the pair would do, so the
    // name is compared and not the index.
    const int32_t edge = path.FindNearestEdge({5, 1, 0});
    ASSERT_GE(edge, 0);
    EXPECT_EQ(path.GetLinkName(edge), "a");
}

#include "engine/runtime/WorldServices.h"
#include "game/park/SkatePark.h"
#include "tests/engine/physics/CollisionTestWorld.h"

TEST(FreePathGraph, BuiltFromTheTerrainsPolygons) {
    CSkatePark park(nullptr, nullptr);
    SetCurrentWorld(&park);
    park.octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
    // A floor of two triangles sharing their diagonal, and a steep wall nobody walks.
    std::vector<Tri> tris = Floor(100, 100, 110, 110, 50);
    for (const Tri& t : WallFacingMinusX(120, 100, 110, 50, 60)) tris.push_back(t);
    auto mesh = MakeMesh(tris);
    auto* instance = new CMeshInstance;  // the world deletes its terrain
    instance->mesh = mesh.get();
    BuildTerrainCollision(&park.octree, instance, nullptr, 6, nullptr, false, true);
    park.terrainMeshes.push_back(instance);
    {
        platform::DebugCapture capture;
        C3DPath path;
        path.BuildFromPolygons(0.7f, 2, true, 0.3f, 2, 0.5f);
        EXPECT_NE(capture.Text().find("Graph Contains 4 nodes"), std::string::npos) << capture.Text();
        ASSERT_EQ(path.nodes.size(), 4u);  // two on the diagonal, two centres
        for (const CPathNode* n : path.nodes) EXPECT_NEAR(n->position.z, 50.1f, 1e-4f);
        // Every point reaches every other.
        path.BeginStrongConnectivity(path.nodes[0]);
        while (!path.ContinueStrongConnectivity(100)) {
        }
        for (const CPathNode* n : path.nodes) EXPECT_EQ(n->group, path.nodes[0]->group);
        C3DPath none;
        // The z of a unit normal cannot exceed 1, so a threshold of 1.01 rejects even the level
        // floor that 0.7 accepted.
        none.BuildFromPolygons(1.01f, 2, true, 0.3f, 2, 0.5f);
        EXPECT_TRUE(none.nodes.empty());
    }
    // The mesh is declared after the park and so is destroyed before it. The environment is taken
    // down here, while the mesh still lives and the park is still the current world.
    park.NukeEnvironment();
    SetCurrentWorld(nullptr);
}
