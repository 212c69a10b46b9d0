// Patch tiles: tessellation order and counts, surface points, and levels of detail that keep
// shared edges in step.
#include "engine/scene/MeshPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/DebugOutput.h"

namespace {

// The tessellator fills these through a raw pointer and a stride of sizeof(Vertex), so the struct
// must stay two plain floats in the order u, v.
struct Vertex {
    float u, v;
};
struct Triangle {
    uint16_t index[3];
};

// Indices in triangles point into vertices of the same tessellation, so the two lists belong
// together.
struct Tessellation {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
};

// Runs the tessellator twice on one state: first with null buffers to learn the counts, then into
// buffers of exactly that size. The second call depends on the state the first one filled in, so
// the same object has to be passed again.
Tessellation Tessellate(uint8_t e0, uint8_t e1, uint8_t e2, uint8_t e3) {
    PatchTileState state;
    state.segments[0] = e0;
    state.segments[1] = e1;
    state.segments[2] = e2;
    state.segments[3] = e3;
    TessellatePatchTile(state, nullptr, 0, nullptr, 0);
    Tessellation t;
    t.vertices.resize(state.vertexCount, {-1.0f, -1.0f});
    // The fill values lie outside what a tile can produce: coordinates run from 0 to 1, and index
    // 0xFFFF fails the range check in the coverage test. An element the second call leaves
    // unwritten therefore doesn't pass for a real one.
    t.triangles.resize(state.triangleCount, {{0xFFFF, 0xFFFF, 0xFFFF}});
    TessellatePatchTile(state, t.triangles.data(), sizeof(Triangle), t.vertices.data(), sizeof(Vertex));
    return t;
}

// Half the cross product of two sides, so the sign tells the winding. For (0,0), (1,0), (0,1) it
// gives 0.5 * (1 * 1 - 0 * 0) = 0.5, and swapping the last two corners gives -0.5.
float SignedArea(const Tessellation& t, const Triangle& tri) {
    const Vertex& a = t.vertices[tri.index[0]];
    const Vertex& b = t.vertices[tri.index[1]];
    const Vertex& c = t.vertices[tri.index[2]];
    return 0.5f * ((b.u - a.u) * (c.v - a.v) - (c.u - a.u) * (b.v - a.v));
}

TEST(MeshPatchTest, CountsAndCoverageOfEveryEdgeCombination) {
    struct Case {
        uint8_t e[4];
        uint16_t vertices, triangles;
    };
    // With the same count n on all four edges the tile is a plain grid of (n + 1)^2 vertices and 2
    // n^2 triangles: n = 8 gives 81 and 128, n = 16 gives 289 and 512. The mixed rows pin the
    // counts for edges that differ.
    const Case cases[] = {
        {{1, 1, 1, 1}, 4, 2},  {{2, 2, 2, 2}, 9, 8},   {{4, 1, 4, 1}, 10, 8},  {{1, 4, 1, 4}, 10, 8},
        {{1, 4, 2, 4}, 11, 9}, {{2, 8, 1, 8}, 19, 17}, {{8, 8, 8, 8}, 81, 128}, {{16, 4, 8, 2}, 52, 72},
        {{16, 16, 16, 16}, 289, 512},
    };
    for (const Case& c : cases) {
        const Tessellation t = Tessellate(c.e[0], c.e[1], c.e[2], c.e[3]);
        SCOPED_TRACE(testing::Message() << int(c.e[0]) << "," << int(c.e[1]) << "," << int(c.e[2]) << "," << int(c.e[3]));
        ASSERT_EQ(t.vertices.size(), c.vertices);
        ASSERT_EQ(t.triangles.size(), c.triangles);
        // One winding, no overlap: the triangles' areas add up to the unit square.
        float area = 0.0f;
        for (const Triangle& tri : t.triangles) {
            // This has to be an assertion that stops the test, because SignedArea below indexes
            // the vertices without a check.
            for (uint16_t i : tri.index) ASSERT_LT(i, t.vertices.size());
            const float a = SignedArea(t, tri);
            // The product is positive only if both areas have the same sign and neither is zero,
            // so this rejects flipped and degenerate triangles alike.
            EXPECT_GT(a * SignedArea(t, t.triangles[0]), 0.0f);
            area += std::fabs(a);
        }
        EXPECT_NEAR(area, 1.0f, 1e-4f);
        // Each edge carries exactly its own segment count, so a neighbour of the same count meets it.
        auto onEdge = [&](int k) {
            // Edges are numbered 0 for v = 0, 1 for u = 1, 2 for v = 1 and 3 for u = 0. A corner
            // lies on two edges and is counted in both.
            std::set<float> at;
            for (const Vertex& v : t.vertices) {
                if (k == 0 && v.v == 0.0f) at.insert(v.u);
                if (k == 1 && v.u == 1.0f) at.insert(v.v);
                if (k == 2 && v.v == 1.0f) at.insert(v.u);
                if (k == 3 && v.u == 0.0f) at.insert(v.v);
            }
            return at;
        };
        for (int k = 0; k < 4; ++k) {
            std::set<float> expected;
            // A count of 4 expects 0, 0.25, 0.5, 0.75 and 1. The comparison is exact, which works
            // because the counts are powers of two and such fractions have no rounding in a float.
            for (int s = 0; s <= c.e[k]; ++s) expected.insert(float(s) / float(c.e[k]));
            EXPECT_EQ(onEdge(k), expected) << "edge " << k;
        }
    }
}

// Pins the order of the output as well as its content, so a change that yields the same surface in
// another order fails here.
TEST(MeshPatchTest, SmallTilesInTheirExactOrder) {
    const Tessellation grid = Tessellate(2, 2, 2, 2);
    const std::vector<std::pair<float, float>> gridVertices = {{0, 0},   {0.5f, 0}, {1, 0}, {0.5f, 0.5f}, {0, 1},
                                                                {0.5f, 1}, {1, 1},  {0, 0.5f}, {1, 0.5f}};
    for (size_t i = 0; i < gridVertices.size(); ++i) {
        EXPECT_EQ(grid.vertices[i].u, gridVertices[i].first) << i;
        EXPECT_EQ(grid.vertices[i].v, gridVertices[i].second) << i;
    }
    // Vertex 3 is the centre (0.5, 0.5) and is part of each triangle. The pairs cover edge 0, edge
    // 2, edge 3 and edge 1 in that order; the first two triangles, for example, join the centre to
    // vertices 0, 1 and 2 along v = 0.
    const std::vector<std::array<uint16_t, 3>> gridTriangles = {{3, 0, 1}, {3, 1, 2}, {4, 3, 5}, {5, 3, 6},
                                                                 {0, 3, 7}, {7, 3, 4}, {3, 2, 8}, {3, 8, 6}};
    for (size_t i = 0; i < gridTriangles.size(); ++i)
        EXPECT_EQ((std::array<uint16_t, 3>{grid.triangles[i].index[0], grid.triangles[i].index[1],
                                            grid.triangles[i].index[2]}),
                  gridTriangles[i])
            << i;

    // Edges 4, 1, 4, 1: zipped from edge 3 to edge 1 along sides 2 and 0.
    const Tessellation thin = Tessellate(4, 1, 4, 1);
    EXPECT_EQ(thin.vertices[0].u, 0.0f);
    EXPECT_EQ(thin.vertices[0].v, 1.0f);
    EXPECT_EQ(thin.vertices[1].u, 0.0f);
    EXPECT_EQ(thin.vertices[1].v, 0.0f);
    EXPECT_EQ(thin.triangles[0].index[0], 0);
    EXPECT_EQ(thin.triangles[0].index[1], 1);
    // Index 9 is the last of the ten vertices this edge combination yields, so the zip must end on
    // the side u = 1.
    EXPECT_EQ(thin.vertices[9].u, 1.0f);
}

// A mesh with a patch of tiles in a row, each over its own 4 x 4 control grid in x, flat or bent.
struct PatchRow {
    explicit PatchRow(int tiles, uint8_t bend) {
        // Neighbouring tiles share a column of control vertices, so each tile after the first adds
        // three: two tiles need 7 columns, and tile 1 starts at vertex 3.
        const int columns = 3 * tiles + 1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < columns; ++x) {
                MeshPatchVertex v;
                // One inner control vertex of each tile is raised by 5 whatever the bend is, while
                // the corners stay at z = 0. How far a tile counts as bent comes from bendAngles
                // alone.
                v.position = CVector3(float(x) * 10.0f, float(y) * 10.0f, (x % 3 == 1 && y == 1) ? 5.0f : 0.0f);
                patch.vertices.push_back(v);
            }
        for (int t = 0; t < tiles; ++t) {
            MeshPatchTile tile;
            tile.firstVertex = uint32_t(3 * t);
            tile.rowWidth = uint16_t(columns);
            tile.bendAngles[0] = tile.bendAngles[1] = bend;
            // Edge 1 (u = 1) touches the next tile's edge 3.
            if (t + 1 < tiles) {
                tile.neighbours[1] = uint16_t(t + 1);
                // Each edge has two bits that hold the number of the neighbour's touching edge.
                // Bits 2 and 3 belong to edge 1 and get 3; bits 6 and 7 belong to edge 3 and get
                // 1.
                tile.neighbourEdges |= 3 << 2;
            }
            if (t > 0) {
                tile.neighbours[3] = uint16_t(t - 1);
                tile.neighbourEdges |= 1 << 6;
            }
            patch.tiles.push_back(tile);
        }
        mesh.boundingRadius = 1000.0f;
        // The instance points at the mesh inside the same object, so a copied or moved row would
        // still refer to the mesh of the old one.
        instance.mesh = &mesh;
    }
    MeshPatch patch;
    ShadedMesh mesh;
    CMeshInstance instance;
};

TEST(MeshPatchTest, EvaluateTileReturnsTheCornerControlVertices) {
    PatchRow row(2, 0);
    const MeshPatch& p = row.patch;
    EXPECT_EQ(p.EvaluateTile(1, 0, 0), p.GetControlVertex(1, 0, 0)->position);
    EXPECT_EQ(p.EvaluateTile(1, 1, 0), p.GetControlVertex(1, 3, 0)->position);
    EXPECT_EQ(p.EvaluateTile(1, 0, 1), p.GetControlVertex(1, 0, 3)->position);
    EXPECT_EQ(p.EvaluateTile(1, 1, 1), p.GetControlVertex(1, 3, 3)->position);
    // With this flag set the tile evaluates to the zero vector. The corner asked for would
    // otherwise be (60, 30, 0), so the result can't match by chance.
    row.patch.tiles[1].flags = 1;
    EXPECT_EQ(p.EvaluateTile(1, 1, 1), CVector3());
}

TEST(MeshPatchTest, NearLevelsFollowTheCameraAndKeepSharedEdgesEqual) {
    PatchRow bent(3, 64);
    CMeshPatchInstance state(&bent.patch, &bent.instance);
    // Tiles start at level 3 before any camera has been seen; the later expectations are changes
    // from that.
    for (const PatchTileState& t : state.tileStates) EXPECT_EQ(t.level, 3);
    CCameraView camera;
    camera.translation = CVector3(5.0f, 15.0f, 34.0f);
    platform::DebugCapture capture;
    state.UpdatePatchLod(camera);
    EXPECT_NE(capture.Text().find("Patch Updating Face-Level LOD: CamFOV = 2.094395\n"), std::string::npos);
    // The camera stands at x = 5, over tile 0, which spans 0 to 30. Tile 2 spans 60 to 90 and so
    // gets the coarser level.
    EXPECT_GT(state.tileStates[0].level, state.tileStates[2].level);
    // Levels may differ from tile to tile, but both sides of a shared edge need the same segment
    // count or the surface would crack there.
    for (size_t t = 0; t + 1 < state.tileStates.size(); ++t)
        EXPECT_EQ(state.tileStates[t].segments[1], state.tileStates[t + 1].segments[3]) << t;

    // A move of exactly 32 units changes nothing; any further does.
    const std::vector<PatchTileState> before = state.tileStates;
    capture.Clear();
    camera.translation = CVector3(5.0f + 32.0f, 15.0f, 34.0f);
    state.UpdatePatchLod(camera);
    EXPECT_EQ(capture.Text(), "");
    // The distance is taken from the last camera that caused an update, not from the last call.
    // Measured from the previous call this step would be only 0.01 and nothing would be logged.
    camera.translation = CVector3(5.0f + 32.01f, 15.0f, 34.0f);
    state.UpdatePatchLod(camera);
    EXPECT_NE(capture.Text(), "");

    // Bend angles of 0 bring each tile down to level 0 even with the camera this close, and
    // despite the raised control vertex.
    PatchRow flat(2, 0);
    CMeshPatchInstance flatState(&flat.patch, &flat.instance);
    camera.translation = CVector3(1.0f, 1.0f, 40.0f);
    flatState.UpdatePatchLod(camera);
    for (const PatchTileState& t : flatState.tileStates) EXPECT_EQ(t.level, 0);
}

TEST(MeshPatchTest, FarCameraSetsOneLevelFromTheProjectedSize) {
    PatchRow row(2, 128);
    // The distance of 80 against a radius of 20 is what leads to one level for the whole mesh; the
    // default radius of 1000 in the row would keep this camera near.
    row.mesh.boundingRadius = 20.0f;
    CMeshPatchInstance state(&row.patch, &row.instance);
    CCameraView camera;
    camera.translation = CVector3(80.0f, 0.0f, 0.0f);  // four radii away
    platform::DebugCapture capture;
    state.UpdatePatchLod(camera);
    EXPECT_EQ(capture.Text(), "Patch Updating Object-Level LOD: CamFOV = 2.094395\nPatch Updating Mesh-Level LOD\n");
    for (const PatchTileState& t : state.tileStates) EXPECT_EQ(t.level, 4);  // bent: one finer than the far start
    capture.Clear();
    state.UpdatePatchLod(camera);  // the same value: nothing
    EXPECT_EQ(capture.Text(), "");
}

TEST(MeshPatchTest, FixedEdgesAndOffsetsSetTheirSegmentCounts) {
    PatchRow row(2, 0);
    // On a fixed edge the tile's own level entry acts as a minimum level, while on a shared edge
    // the entry is subtracted from the level. The same field therefore makes one edge finer and
    // the other coarser.
    row.patch.tiles[0].neighbours[0] = kPatchFixedEdge;
    row.patch.tiles[0].levels[0] = 4;
    row.patch.tiles[1].levels[3] = 1;  // one level coarser than tile 0's side
    CMeshPatchInstance state(&row.patch, &row.instance);
    EXPECT_EQ(state.tileStates[0].segments[0], 16);  // fixed minimum level 4 over level 3
    EXPECT_EQ(state.tileStates[0].segments[2], 8);   // no neighbour: 2^3
    EXPECT_EQ(state.tileStates[1].segments[3], 4);   // 2^(3 - 1)
    // An offset beyond the neighbour's level still gives one segment.
    row.patch.tiles[1].levels[3] = 9;
    // Segment counts are worked out when the state is made, so a later change to the levels shows
    // only after this call. Here 3 - 9 is negative and the exponent stops at 0, giving 2^0 = 1.
    state.UpdateEdgeSegments();
    EXPECT_EQ(state.tileStates[1].segments[3], 1);
}

}  // namespace
