// Edge records, twins and vertex walks on small meshes, and the vertex split that comes first.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/scene/MeshAdjacency.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "platform/DebugOutput.h"

namespace {

// The sentinel for a twin, a neighbour face or a last outgoing edge that does not exist; the tests
// below compare all three kinds of answer with it.
constexpr uint32_t kNone = MeshAdjacency::kNone;

IndexedTriangleMesh MakeMesh(uint32_t vertexCount, const std::vector<uint16_t>& faces) {
    IndexedTriangleMesh m;
    // The points (v, v*v, 1) lie on a parabola, so all are distinct and no three are in line. A
    // copied vertex can therefore be matched to its source by position alone.
    for (uint32_t v = 0; v < vertexCount; ++v) m.positions.emplace_back(float(v), float(v * v), 1.0f);
    m.faces = faces;
    return m;
}

// Every edge leaving the vertex of each ring, each face at most once.
std::vector<uint32_t> RingFaces(const MeshAdjacency& a, const MeshEdgeRecord* start) {
    std::vector<const MeshEdgeRecord*> ring;
    a.CollectVertexRing(start, ring);
    std::vector<uint32_t> faces;
    for (const MeshEdgeRecord* e : ring) {
        // Crossing a wrong twin would bring in an edge that leaves some other vertex, so each step
        // is held against the start.
        EXPECT_EQ(e->from, start->from);
        faces.push_back(e->face);
    }
    return faces;
}

TEST(MeshAdjacency, ClosedTetrahedronHasTwinsEverywhereAndRingsOfThree) {
    IndexedTriangleMesh m = MakeMesh(4, {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0});
    platform::DebugCapture capture;
    EXPECT_EQ(MeshAdjacency::Build(m), 0u);
    EXPECT_EQ(capture.Text(), "");
    const MeshAdjacency& a = m.adjacency;
    ASSERT_EQ(a.edges.size(), 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        const MeshEdgeRecord& e = a.edges[i];
        EXPECT_EQ(e.from, m.faces[i]);
        EXPECT_EQ(e.face, i / 3);
        // A face owns three consecutive records and its links wrap inside them: for i = 5, in face
        // 1, next is 3 + 6 % 3 = 3 and previous is 3 + 7 % 3 = 4.
        EXPECT_EQ(e.next, i / 3 * 3 + (i + 1) % 3);
        EXPECT_EQ(e.previous, i / 3 * 3 + (i + 2) % 3);
        ASSERT_NE(e.twin, kNone);
        EXPECT_EQ(a.edges[e.twin].twin, i);
        EXPECT_EQ(a.edges[e.twin].from, e.to);
        EXPECT_EQ(a.edges[e.twin].to, e.from);
        // Dividing an edge index by 3 gives its face. Edge 0 runs 0 to 1 and its twin is edge 5, 1
        // to 0, so face 0 has face 5 / 3 = 1 across corner 0.
        EXPECT_EQ(a.NeighbourFace(i / 3, i % 3), e.twin / 3);
        EXPECT_EQ(a.CornerInFace(&e), i % 3);
        const std::vector<uint32_t> faces = RingFaces(a, &e);
        // Three faces meet at every vertex of a tetrahedron. The set on the next line catches a
        // walk that returns three entries but repeats a face.
        EXPECT_EQ(faces.size(), 3u);
        EXPECT_EQ(std::set<uint32_t>(faces.begin(), faces.end()).size(), 3u);
    }
    // The table keeps the last edge leaving each vertex.
    EXPECT_EQ(a.LastEdgeFromVertex(0), 11u);
    // Edges 4, 7 and 10 leave vertex 3, and the highest index is the one that stays.
    EXPECT_EQ(a.LastEdgeFromVertex(3), 10u);
    EXPECT_EQ(a.LastEdgeFromVertex(4), kNone);
}

TEST(MeshAdjacency, OpenEdgesEndTheWalks) {
    // One triangle: three open edges, each ring just its own edge.
    IndexedTriangleMesh single = MakeMesh(3, {0, 1, 2});
    MeshAdjacency::Build(single);
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(single.adjacency.NeighbourFace(0, c), kNone);
        EXPECT_EQ(RingFaces(single.adjacency, single.adjacency.EdgeOfCorner(0, c)), std::vector<uint32_t>{0});
    }

    // An open strip of four triangles: at vertex 2, started in the middle face, the walk runs
    // forward to the border and then backward from the start to the other border.
    IndexedTriangleMesh strip = MakeMesh(6, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5});
    MeshAdjacency::Build(strip);
    const MeshAdjacency& a = strip.adjacency;
    EXPECT_EQ(RingFaces(a, a.EdgeOfCorner(1, 0)), (std::vector<uint32_t>{1, 2, 0}));
    // Started in the last face of the fan, the forward walk has nowhere to go, so the result is
    // the start followed by the backward part alone.
    EXPECT_EQ(RingFaces(a, a.EdgeOfCorner(2, 0)), (std::vector<uint32_t>{2, 1, 0}));
    // Corner c stands for the edge from corner c to the next one. Face 1 is 2, 1, 3: its edge 2-1
    // is shared with face 0, 1-3 is border, and 3-2 is shared with face 2.
    EXPECT_EQ(a.NeighbourFace(1, 0), 0u);
    EXPECT_EQ(a.NeighbourFace(1, 1), kNone);
    EXPECT_EQ(a.NeighbourFace(1, 2), 2u);
    // Going forward around vertex 2 from face 2 means crossing the edge 4-2, which no other face
    // has.
    EXPECT_EQ(a.NextEdgeAroundVertex(a.EdgeOfCorner(2, 0)), nullptr);
    EXPECT_EQ(a.PrevEdgeAroundVertex(a.EdgeOfCorner(2, 0)), a.EdgeOfCorner(1, 0));
}

TEST(MeshAdjacency, BowTieKeepsItsPinchAndTwoSeparateFans) {
    IndexedTriangleMesh m = MakeMesh(5, {0, 1, 2, 0, 3, 4});
    // The triangles share vertex 0 but no edge. Only conflicting edges cause a cut, so the vertex
    // stays shared, and a walk that moves across edges cannot pass from one fan to the other.
    EXPECT_EQ(MeshAdjacency::Build(m), 0u);
    EXPECT_EQ(m.GetVertexCount(), 5u);
    EXPECT_EQ(RingFaces(m.adjacency, m.adjacency.EdgeOfCorner(0, 0)), std::vector<uint32_t>{0});
    EXPECT_EQ(RingFaces(m.adjacency, m.adjacency.EdgeOfCorner(1, 0)), std::vector<uint32_t>{1});
}

TEST(MeshAdjacency, ConflictingEdgesAreCutLooseWithCopiedVertices) {
    struct Case {
        const char* name;
        uint32_t vertexCount;
        std::vector<uint16_t> faces;
        std::vector<uint16_t> split;
        // Entry j is the old vertex that the appended vertex vertexCount + j copies, in the order
        // the copies are made.
        std::vector<uint32_t> sources;
    };
    // In "cut at the last corner" the third face 0, 2, 1 closes with 1 to 0, which face 1 already
    // has. The edge's start is copied first, so 1 becomes 4, then its end, so 0 becomes 5. That
    // gives 5, 2, 4 with sources 1, 0. Vertex 2 is not on the conflicting edge and stays.
    const Case cases[] = {
        {"same direction", 4, {0, 1, 2, 0, 1, 3}, {0, 1, 2, 4, 5, 3}, {0, 1}},
        {"fin of three", 5, {0, 1, 2, 1, 0, 3, 0, 1, 4}, {0, 1, 2, 1, 0, 3, 5, 6, 4}, {0, 1}},
        {"cut at the last corner", 4, {0, 1, 2, 3, 1, 0, 0, 2, 1}, {0, 1, 2, 3, 1, 0, 5, 2, 4}, {1, 0}},
        {"manifold", 4, {0, 1, 2, 0, 2, 3}, {0, 1, 2, 0, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedTriangleMesh m = MakeMesh(c.vertexCount, c.faces);
        // Build appends to the positions, so the sources must be compared with a copy taken
        // beforehand.
        const std::vector<CVector3> before = m.positions;
        platform::DebugCapture capture;
        // The return value counts copied vertices, not cut edges: one loose edge gives 2.
        EXPECT_EQ(MeshAdjacency::Build(m), c.sources.size());
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(m.faces, c.split);
        ASSERT_EQ(m.positions.size(), c.vertexCount + c.sources.size());
        for (size_t j = 0; j < c.sources.size(); ++j) EXPECT_EQ(m.positions[c.vertexCount + j], before[c.sources[j]]);
        // Afterwards every edge is open or has one twin running the other way.
        for (uint32_t i = 0; i < m.adjacency.edges.size(); ++i) {
            const MeshEdgeRecord& e = m.adjacency.edges[i];
            if (e.twin == kNone) continue;
            EXPECT_EQ(m.adjacency.edges[e.twin].twin, i);
            EXPECT_EQ(m.adjacency.edges[e.twin].from, e.to);
        }
        // The per-vertex table has to cover the copies too, or lookups from a new index would fall
        // outside it.
        EXPECT_EQ(m.adjacency.vertexEdges.size(), m.positions.size());
        // A second build finds nothing left to cut and keeps the records.
        const MeshEdgeRecord* records = m.adjacency.edges.data();
        EXPECT_EQ(MeshAdjacency::Build(m), 0u);
        // An unchanged data pointer means the storage did not move, so edge pointers taken before
        // the second build still point into the array.
        EXPECT_EQ(m.adjacency.edges.data(), records);
    }
    // The two same-direction triangles share no edge once cut.
    IndexedTriangleMesh pair = MakeMesh(4, {0, 1, 2, 0, 1, 3});
    MeshAdjacency::Build(pair);
    for (const MeshEdgeRecord& e : pair.adjacency.edges) EXPECT_EQ(e.twin, kNone);
}

TEST(MeshAdjacency, UnsplitConflictsAreReportedAndWalksStillEnd) {
    // Records built over faces the split never saw: the fin pairs its third face with the first.
    MeshAdjacency a;
    const std::vector<uint16_t> fin = {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5};
    platform::DebugCapture capture;
    // Edge 0 runs 0 to 1 and pairs with edge 3. Edges 6 and 9 then find it taken, which produces
    // the two reports, and each takes over its twin field in turn. Edges 3 and 6 go on naming edge
    // 0 although it now names edge 9.
    a.BuildRecords(fin, 6);
    EXPECT_EQ(capture.Text(), "Malformed Mesh around face number 2!\nMalformed Mesh around face number 3!\n");
    EXPECT_EQ(a.edges[6].twin, 0u);
    EXPECT_EQ(a.edges[0].twin, 9u);
    EXPECT_EQ(a.edges[3].twin, 0u);
    for (const MeshEdgeRecord& e : a.edges) {
        std::vector<const MeshEdgeRecord*> ring;
        a.CollectVertexRing(&e, ring);
        // With one-way twins a walk need not come back to its start, so it must end some other
        // way. More entries than there are edges would mean that it went round a loop.
        EXPECT_LE(ring.size(), a.edges.size());
        for (const MeshEdgeRecord* r : ring) EXPECT_EQ(r->from, e.from);
    }
    // Same-direction twins would lead the walk off the vertex.
    MeshAdjacency same;
    // Edges 0 and 3 both run 0 to 1. The edge after edge 3 in its face leaves vertex 1, so
    // stepping across this pair as if it were a proper twin would change the vertex.
    same.BuildRecords({0, 1, 2, 0, 1, 3, 2, 1, 3}, 4);
    for (const MeshEdgeRecord& e : same.edges) {
        std::vector<const MeshEdgeRecord*> ring;
        same.CollectVertexRing(&e, ring);
        for (const MeshEdgeRecord* r : ring) EXPECT_EQ(r->from, e.from);
    }
}

TEST(MeshAdjacency, QueriesOutsideTheRecordsAnswerNone) {
    MeshAdjacency a;
    EXPECT_EQ(a.EdgeAt(0), nullptr);
    EXPECT_EQ(a.EdgeOfCorner(0, 0), nullptr);
    EXPECT_EQ(a.NeighbourFace(0, 0), kNone);
    EXPECT_EQ(a.NextEdgeAroundVertex(nullptr), nullptr);
    std::vector<const MeshEdgeRecord*> ring;
    a.CollectVertexRing(nullptr, ring);
    EXPECT_TRUE(ring.empty());
    a.BuildRecords({0, 1, 2}, 3);
    EXPECT_EQ(a.EdgeOfCorner(0, 3), nullptr);
    EXPECT_EQ(a.EdgeOfCorner(1, 0), nullptr);
    // This record lies outside the edge array, so no corner number can be derived from its
    // address.
    MeshEdgeRecord stranger;
    EXPECT_EQ(a.CornerInFace(&stranger), kNone);
    a.Free();
    EXPECT_FALSE(a.IsBuilt());
    EXPECT_TRUE(a.vertexEdges.empty());
}

TEST(IndexedTriangleMesh, FaceNormalsFollowTheirWindingAndStayZeroWhenDegenerate) {
    IndexedTriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}};
    m.faces = {0, 1, 2, 0, 2, 1, 0, 1, 3};
    m.ComputeFaceNormals(nullptr);
    ASSERT_EQ(m.faceNormals.size(), 3u);
    // Seen from +z the corners 0, 1, 2 run counter-clockwise, so the normal points to -z: a face
    // looks towards the side from which it runs clockwise. Swapping two corners flips it.
    EXPECT_EQ(m.faceNormals[0], CVector3(0, 0, -1));
    EXPECT_EQ(m.faceNormals[1], CVector3(0, 0, 1));
    // Vertices 0, 1 and 3 lie on one line, so the face has no area and no direction to normalise.
    EXPECT_EQ(m.faceNormals[2], CVector3(0, 0, 0));
    m.Reset();
    EXPECT_EQ(m.GetFaceCount(), 0u);
    EXPECT_FALSE(m.adjacency.IsBuilt());
}

// Two triangles sharing an edge in the same direction, two frames, vertex normals and skin.
void MakeAnimatedPair(ShadedMesh& m) {
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    m.frameCount = 2;
    // Frames are stored end to end. Frame 0 repeats the vertices and frame 1 is the same shape
    // raised by 5 in z, so a value shows which frame it came from.
    m.framePositions = m.vertices;
    for (const CVector3& v : m.vertices) m.framePositions.push_back(v + CVector3(0, 0, 5));
    m.vertexNormalIndices = {10, 11, 12, 13, 20, 21, 22, 23};
    m.faceIndices = {0, 1, 2, 0, 1, 3};
    m.faces.resize(2);
    m.skeleton = std::make_unique<CSkeletonData>();
    m.skeleton->vertexCount = 4;
    // Vertex 0 has two influences, vertex 1 one, the others none.
    m.skeleton->influenceOffsets = {0, 2, 3, 3, 3};
    for (uint16_t k = 0; k < 3; ++k) {
        SkinInfluence influence;
        // Bones 1 and 2 belong to vertex 0 and bone 3 to vertex 1, following the offsets above.
        influence.bone = uint16_t(k + 1);
        m.skeleton->influences.push_back(influence);
    }
}

TEST(ShadedMeshAdjacency, SplitGrowsEveryPerVertexArrayOfEveryFrame) {
    ShadedMesh m;
    MakeAnimatedPair(m);
    EXPECT_EQ(MeshAdjacency::Build(m), 2u);
    EXPECT_EQ(m.faceIndices, (std::vector<uint16_t>{0, 1, 2, 4, 5, 3}));
    ASSERT_EQ(m.GetVertexCount(), 6u);
    EXPECT_EQ(m.vertices[4], m.vertices[0]);
    EXPECT_EQ(m.vertices[5], m.vertices[1]);
    // The frame stride grows from 4 to 6, so copies go at the end of each frame rather than at the
    // end of the array. Frame 1 now starts at index 6, and its copy of vertex 0 is at 6 + 4 = 10.
    ASSERT_EQ(m.framePositions.size(), 12u);
    EXPECT_EQ(m.framePositions[4], CVector3(0, 0, 0));
    EXPECT_EQ(m.framePositions[6], CVector3(0, 0, 5));
    EXPECT_EQ(m.framePositions[10], CVector3(0, 0, 5));
    EXPECT_EQ(m.framePositions[11], CVector3(1, 0, 5));
    EXPECT_EQ(m.vertexNormalIndices, (std::vector<uint16_t>{10, 11, 12, 13, 10, 11, 20, 21, 22, 23, 20, 21}));
    const CSkeletonData& s = *m.skeleton;
    EXPECT_EQ(s.vertexCount, 6u);
    // Vertex 4 gets the range 3 to 5 and vertex 5 the range 5 to 6. The influences themselves are
    // duplicated, so a copy does not point back into its source's range.
    EXPECT_EQ(s.influenceOffsets, (std::vector<uint16_t>{0, 2, 3, 3, 3, 5, 6}));
    ASSERT_EQ(s.influences.size(), 6u);
    EXPECT_EQ(s.influences[3].bone, 1);
    EXPECT_EQ(s.influences[4].bone, 2);
    EXPECT_EQ(s.influences[5].bone, 3);
    EXPECT_EQ(m.adjacency.vertexEdges.size(), 6u);

    // Reloading or emptying the mesh drops its records.
    m.Unload();
    EXPECT_FALSE(m.adjacency.IsBuilt());
}

TEST(ShadedMeshAdjacency, MeshAtTheIndexLimitKeepsItsFaces) {
    ShadedMesh m;
    m.vertices.assign(65535, CVector3());
    m.faceIndices = {0, 1, 2, 0, 1, 3};
    m.faces.resize(2);
    // Two copies would need the indices 65535 and 65536, and the second does not fit in 16 bits.
    // The conflict is left in place, yet the records are still built for all six edges.
    EXPECT_EQ(MeshAdjacency::Build(m), 0u);
    EXPECT_EQ(m.faceIndices, (std::vector<uint16_t>{0, 1, 2, 0, 1, 3}));
    EXPECT_EQ(m.GetVertexCount(), 65535u);
    EXPECT_EQ(m.adjacency.edges.size(), 6u);
}

}  // namespace
