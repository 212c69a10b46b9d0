// Face adjacency, light normals and meshes built by code.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/MeshConnectivity.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/DebugOutput.h"
#include "tests/engine/scene/TextureTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr float kPiOver3 = 1.0471976f;
constexpr float kPi = 3.1415927f;
const std::string kMalformed = "Malformed Mesh around face number ";

std::unique_ptr<MeshConnectivity> Connect(const std::vector<uint32_t>& corners, uint32_t vertexCount) {
    std::vector<CVector3> positions(vertexCount);
    // The points lie on a parabola in the z = 0 plane, so each vertex can be recognised by its
    // position.
    for (uint32_t v = 0; v < vertexCount; ++v) positions[v] = CVector3(float(v), float(v * v), 0);
    return BuildMeshConnectivity(positions.data(), vertexCount, corners.data(), uint32_t(corners.size() / 3));
}

// Half-edge index of each edge's partner, -1 for none.
std::vector<int> Partners(const MeshConnectivity& c) {
    std::vector<int> out;
    // Turns pointers into indices so that a whole mesh can be compared with one list of numbers.
    for (const auto& e : c.halfEdges) out.push_back(e.partner ? int(c.IndexOf(e.partner)) : -1);
    return out;
}

TEST(MeshConnectivity, PartnersOfSmallMeshes) {
    struct Case {
        const char* what;
        std::vector<uint32_t> corners;
        uint32_t vertices;
        std::vector<int> partners;
        std::string report;
    };
    // Half-edge i starts at corner i % 3 of face i / 3. In the second case half-edge 1 runs 1 to 2
    // and half-edge 3 runs 2 to 1, so they name each other. Edges are matched by their two
    // vertices whatever the direction, which is why the third case pairs 0 with 3 although both
    // run 0 to 1. Nothing is cut here.
    const Case cases[] = {
        {"single triangle", {0, 1, 2}, 3, {-1, -1, -1}, ""},
        {"two sharing an edge", {0, 1, 2, 2, 1, 3}, 4, {-1, 3, -1, 1, -1, -1}, ""},
        {"same winding on the shared edge", {0, 1, 2, 0, 1, 3}, 4, {3, -1, -1, 0, -1, -1}, ""},
        // The third face takes over the first half-edge; the second still names the first.
        {"three on one edge", {0, 1, 2, 1, 0, 3, 0, 1, 4}, 5, {6, -1, -1, 0, -1, -1, 0, -1, -1}, kMalformed + "2!\n"},
    };
    for (const Case& c : cases) {
        platform::DebugCapture capture;
        auto adjacency = Connect(c.corners, c.vertices);
        ASSERT_TRUE(adjacency) << c.what;
        EXPECT_EQ(Partners(*adjacency), c.partners) << c.what;
        EXPECT_EQ(capture.Text(), c.report) << c.what;
    }
}

TEST(MeshConnectivity, RecordsLinkTheirFaceAndVertices) {
    auto c = Connect({0, 1, 2, 2, 1, 3}, 4);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->VertexCount(), 4u);
    EXPECT_EQ(c->FaceCount(), 2u);
    EXPECT_EQ(c->HalfEdgeCount(), 6u);
    EXPECT_EQ(c->vertices[3].position, CVector3(3, 9, 0));
    // A half-edge index is 3 * face + corner, here 3 * 1 + 1 = 4, and the links to 5 and 3 stay
    // inside the same face.
    const auto& e = c->halfEdges[4];  // face 1, corner 1: vertex 1 to vertex 3
    EXPECT_EQ(c->IndexOf(e.start), 1u);
    EXPECT_EQ(c->IndexOf(e.end), 3u);
    EXPECT_EQ(c->IndexOf(e.face), 1u);
    EXPECT_EQ(c->IndexOf(e.next), 5u);
    EXPECT_EQ(c->IndexOf(e.previous), 3u);
    EXPECT_EQ(c->faces[1].first, &c->halfEdges[3]);
    // Vertex 3 does not exist when there are three vertices, and one bad corner makes the whole
    // build return null.
    EXPECT_EQ(Connect({0, 1, 3}, 3), nullptr);  // a corner beyond the vertices
}

TEST(MeshConnectivity, LargeGridPairsEveryInnerEdge) {
    // More edges than the table starts with, so it grows several times.
    const uint32_t N = 20;
    std::unique_ptr<ShadedMesh> grid(ShadedMesh::CreateGrid(int(N), nullptr, 0));
    // The mesh stores 16-bit indices while the builder reads 32-bit ones, so they are widened into
    // a separate array.
    std::vector<uint32_t> corners(grid->faceIndices.begin(), grid->faceIndices.end());
    platform::DebugCapture capture;
    auto c = BuildMeshConnectivity(grid->vertices.data(), grid->GetVertexCount(), corners.data(), grid->GetFaceCount());
    ASSERT_TRUE(c);
    size_t paired = 0;
    for (const auto& e : c->halfEdges) {
        if (!e.partner) continue;
        ++paired;
        EXPECT_EQ(e.partner->partner, &e);
        // In a grid with consistent winding, partners run in opposite directions; in general the
        // pairing does not ensure this.
        EXPECT_EQ(e.partner->start, e.end);
    }
    // For N = 20 there are 760 edges along the rows and columns and 361 diagonals, 1121 in all, of
    // which 76 are border. The 1045 inner edges give 2090 paired half-edges out of 2166.
    const size_t edges = 2 * N * (N - 1) + (N - 1) * (N - 1), border = 4 * (N - 1);
    EXPECT_EQ(paired, 2 * (edges - border));
    EXPECT_EQ(capture.Text(), "");
}

// Appends a face given clockwise seen from its front.
void AddFace(ShadedMesh& m, uint16_t a, uint16_t b, uint16_t c) {
    m.faceIndices.insert(m.faceIndices.end(), {a, b, c});
    MeshFace face;
    // No material slot and one common texture coordinate, so faces added this way do not differ in
    // anything but their vertices.
    face.materialSlot = 0xFFFFFFFFu;
    for (int k = 0; k < 3; ++k) face.corners[k].textureCoord = 0;
    m.faces.push_back(face);
}

// Unit cube, 8 shared vertices (bit 0 x, bit 1 y, bit 2 z), 12 faces facing out.
void MakeCube(ShadedMesh& m) {
    for (int i = 0; i < 8; ++i) m.vertices.emplace_back(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    m.textureCoords = {0, 0};
    // Quads a b c d, counter-clockwise seen from outside; split reversed so faces run clockwise.
    const uint16_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        // A quad a b c d becomes a c b and a d c. The first side 0, 2, 3, 1 gives 0, 3, 2 and 0,
        // 1, 3, which cross the diagonal 0-3 in opposite directions as neighbours should.
        AddFace(m, q[0], q[2], q[1]);
        AddFace(m, q[0], q[3], q[2]);
    }
}

// A flat square of two faces in the z = 0 plane, facing up.
void MakeFlatSquare(ShadedMesh& m) {
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.textureCoords = {0, 0};
    // Seen from above, 0, 2, 1 and 0, 3, 2 both run clockwise, and they share the diagonal 0-2.
    AddFace(m, 0, 2, 1);
    AddFace(m, 0, 3, 2);
}

std::vector<uint32_t> CornersPerNormal(const ShadedMesh& m) {
    std::vector<uint32_t> out;
    // The range is half open, so the difference is the number of corners that share the normal.
    for (const MeshLightNormal& n : m.lightNormals) out.push_back(n.end - n.first);
    return out;
}

// Every corner names the light normal whose corner-list range holds it, around its own vertex.
void ExpectConsistentLightNormals(const ShadedMesh& m) {
    ASSERT_EQ(m.cornerList.size(), m.faces.size() * 3);
    std::vector<bool> seen(m.faces.size() * 3, false);
    for (uint32_t n = 0; n < m.lightNormals.size(); ++n) {
        const MeshLightNormal& ln = m.lightNormals[n];
        for (uint32_t at = ln.first; at < ln.end; ++at) {
            // A corner id is 3 * face + corner: id 7 is corner 1 of face 2, and the same id
            // indexes faceIndices directly.
            const uint32_t id = m.cornerList[at];
            EXPECT_FALSE(seen[id]);
            seen[id] = true;
            EXPECT_EQ(m.faces[id / 3].corners[id % 3].lightNormal, n);
            EXPECT_EQ(m.faceIndices[id], ln.vertex);
        }
    }
    // No id was met twice and none is left over, so the ranges divide up the corner list
    // completely.
    for (bool s : seen) EXPECT_TRUE(s);
    // The normals are grouped once for the mesh, but each frame has its own index for every one of
    // them.
    EXPECT_EQ(m.lightNormalIndices.size(), m.lightNormals.size() * m.frameCount);
}

TEST(LightNormals, FaceNormalsFaceTheSideTheFaceRunsClockwiseFrom) {
    ShadedMesh m;
    MakeFlatSquare(m);
    m.ComputeFaceNormals();
    EXPECT_EQ(m.faceNormals, (std::vector<CVector3>{{0, 0, 1}, {0, 0, 1}}));
    // Two equal corners make a face without area, whose normal stays zero.
    AddFace(m, 0, 1, 1);  // degenerate
    m.ComputeFaceNormals();
    EXPECT_EQ(m.faceNormals[2], CVector3());

    ShadedMesh cube;
    MakeCube(cube);
    cube.ComputeFaceNormals();
    for (uint32_t f = 0; f < 12; ++f) {
        CVector3 middle;
        for (int k = 0; k < 3; ++k) middle += cube.vertices[cube.faceIndices[3 * f + k]];
        // The cube is convex, so a normal points outward exactly when it has a positive component
        // along the line from the cube's centre to the middle of the face.
        EXPECT_GT(cube.faceNormals[f].Dot(middle / 3.0f - CVector3(0.5f, 0.5f, 0.5f)), 0.0f) << f;
    }
}

TEST(LightNormals, GroupingAcrossSmoothEdges) {
    struct Case {
        const char* what;
        void (*make)(ShadedMesh&);
        float angle;
        // Used when the angle is negative; the cases with a real angle leave it empty.
        std::vector<uint32_t> groups;  // smoothing group per face, when used
        size_t normals;
    };
    // The cube has 8 vertices with 3 sides at each. Its edges turn by 90 degrees, more than pi/3,
    // so every side keeps its own normal at a vertex: 8 * 3 = 24. Smoothing over everything leaves
    // one per vertex. With a negative angle and no groups nothing is joined, not even the flat
    // diagonals, so all 12 * 3 = 36 corners stand alone.
    const Case cases[] = {
        {"flat square", MakeFlatSquare, kPiOver3, {}, 4},
        {"cube, sharp edges", MakeCube, kPiOver3, {}, 24},
        {"cube, smoothed", MakeCube, kPi, {}, 8},
        {"cube, one smoothing group", MakeCube, -1.0f, std::vector<uint32_t>(12, 1), 8},
        {"cube, a group per side", MakeCube, -1.0f, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32}, 24},
        {"cube, no groups", MakeCube, -1.0f, {}, 36},
    };
    for (const Case& c : cases) {
        ShadedMesh m;
        c.make(m);
        m.smoothingGroups = c.groups;
        m.ComputeLightNormals(c.angle);
        EXPECT_EQ(m.lightNormals.size(), c.normals) << c.what;
        EXPECT_TRUE(m.flags & MeshFlags::IndexedLightNormals) << c.what;
        EXPECT_TRUE(m.faceNormals.empty()) << c.what;  // made for the walk, then dropped
        ExpectConsistentLightNormals(m);
    }
    ShadedMesh square;
    MakeFlatSquare(square);
    square.ComputeLightNormals(kPiOver3);
    // Normals are numbered in the order in which the walk meets their corners: 0, 2, 1 from the
    // first face, then 3. Vertices 0 and 2 lie on the diagonal and collect a corner from both
    // faces.
    EXPECT_EQ(CornersPerNormal(square), (std::vector<uint32_t>{2, 2, 1, 1}));
    // A normal is stored as the index of the nearest entry in a fixed table, so the expected value
    // goes through the same lookup.
    EXPECT_EQ(square.lightNormalIndices, std::vector<uint16_t>(4, NearestNormalIndex({0, 0, 1})));
}

// Two slopes meeting at a ridge along y at right angles.
void MakeTent(ShadedMesh& m) {
    // Vertices 0 and 1 form the ridge at z = 1; 2 and 3 are the foot of the left slope, 4 and 5
    // that of the right.
    m.vertices = {{0, 0, 1}, {0, 2, 1}, {-1, 0, 0}, {-1, 2, 0}, {1, 0, 0}, {1, 2, 0}};
    m.textureCoords = {0, 0};
    AddFace(m, 2, 1, 0);  // left slope
    AddFace(m, 2, 3, 1);
    AddFace(m, 0, 5, 4);  // right slope
    AddFace(m, 0, 1, 5);
}

TEST(LightNormals, TentNormalsAreAngleWeighted) {
    // The right slope is cut so that its corners at the ridge have different angles.
    ShadedMesh m;
    MakeTent(m);
    m.ComputeFaceNormals();
    // Both slopes stand at 45 degrees, so their unit normals are (-h, 0, h) and (h, 0, h).
    const float h = std::sqrt(0.5f);
    for (uint32_t f = 0; f < 4; ++f) {
        EXPECT_NEAR(m.faceNormals[f].x, f < 2 ? -h : h, 1e-6f) << f;
        EXPECT_NEAR(m.faceNormals[f].z, h, 1e-6f) << f;
    }
    m.ComputeLightNormals(kPi);
    ASSERT_EQ(m.lightNormals.size(), 6u);
    for (uint32_t n = 0; n < 6; ++n) {
        // At vertex 0 the left slope has one corner of 90 degrees and the right slope has two, of
        // about 35 and 55 degrees. Weighted by angle the sides balance and the sum points straight
        // up. Counting each face once would tilt it to the right.
        const uint32_t v = m.lightNormals[n].vertex;
        // Both slopes meet the ridge vertices with 90 degrees in all.
        const CVector3 expected = v < 2 ? CVector3(0, 0, 1) : CVector3(v < 4 ? -h : h, 0, h);
        EXPECT_EQ(m.lightNormalIndices[n], NearestNormalIndex(expected)) << v;
    }
    EXPECT_FALSE(m.faceNormals.empty());  // the mesh had them, so it keeps them

    m.ComputeLightNormals(kPiOver3);
    // With a limit of 60 degrees the ridge, which turns by 90, is sharp. Its two vertices have a
    // normal for each slope and the four foot vertices one each: 2 * 2 + 4 = 8.
    EXPECT_EQ(m.lightNormals.size(), 8u);
    ExpectConsistentLightNormals(m);
}

TEST(LightNormals, OlderFilesAreRegroupedWithTheAngleOfTheirFrameCount) {
    struct Case {
        uint32_t frames;
        size_t normals;  // a sharp ridge for one frame, smoothed over when animated
    };
    // Both tents are saved with the 8 normals of a sharp ridge, so getting 6 back in the animated
    // case shows that the loader grouped the corners anew with another angle.
    for (const Case& c : {Case{1, 8}, Case{2, 6}}) {
        ShadedMesh tent;
        MakeTent(tent);
        tent.frameCount = c.frames;
        // Extra frame positions are filled in for an animated mesh alone; a single frame is taken
        // from the vertices.
        for (uint32_t f = 0; c.frames > 1 && f < c.frames; ++f)
            tent.framePositions.insert(tent.framePositions.end(), tent.vertices.begin(), tent.vertices.end());
        tent.ComputeLightNormals(kPiOver3);
        const uint32_t F = 4, V = 6, T = 1, L = uint32_t(tent.lightNormals.size());
        std::vector<uint8_t> image(tent.GetSerializedSize());
        tent.Serialize(image.data());
        // The older form: no flag 0x400 and 12-byte vectors in place of the u16 indices.
        uint32_t flags;
        // The flags are read from byte 76 of the image with memcpy, which makes no demand on
        // alignment. One bit is cleared and the rest are put back as they were.
        std::memcpy(&flags, &image[76], 4);
        flags &= ~MeshFlags::IndexedLightNormals;
        std::memcpy(&image[76], &flags, 4);
        // The offset of the index array, past the header and the arrays before it. For one frame
        // with L = 8 it is 240 + 24 + 72 + 160 + 8 + 96 + 48 = 648. There the 16 bytes of indices
        // make way for 96 bytes of vectors.
        const size_t at = 240 + F * 6 + V * c.frames * 12 + F * 40 + T * 8 + L * 12 + F * 12;
        image.erase(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + L * c.frames * 2));
        // The vectors can be zero because the loader works the normals out again instead of using
        // them.
        image.insert(image.begin() + std::ptrdiff_t(at), L * c.frames * 12, 0);

        platform::DebugCapture capture;
        ShadedMesh loaded;
        ASSERT_TRUE(loaded.ParseFileImage(image.data(), image.size()));
        EXPECT_NE(capture.Text().find("Updating Mesh: Computing Light Normals...\n"), std::string::npos);
        EXPECT_EQ(loaded.lightNormals.size(), c.normals) << c.frames;
        // The upgrade changed the mesh, so it no longer matches its file and is marked as such.
        EXPECT_TRUE(loaded.flags & MeshFlags::Modified);
        ExpectConsistentLightNormals(loaded);
    }
}

TEST(LightNormals, SmoothAndSeamlessEdges) {
    ShadedMesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.textureCoords = {0, 0, 1, 1};
    AddFace(m, 0, 1, 2);
    AddFace(m, 1, 0, 3);
    // These are set by hand and do not fit the vertices. Their dot product is 0.5, which puts the
    // angle right on the limit used first.
    m.faceNormals = {{0, 0, 1}, {0, 0.8660254f, 0.5f}};  // exactly pi/3 apart
    std::vector<uint32_t> corners(m.faceIndices.begin(), m.faceIndices.end());
    auto c = BuildMeshConnectivity(m.vertices.data(), 4, corners.data(), 2);
    ASSERT_TRUE(c);
    // An angle equal to the limit counts as sharp; 1.05 is just above pi/3 = 1.0472 and makes the
    // same edge smooth.
    EXPECT_FALSE(m.IsSmoothEdge(*c, 0, kPiOver3));
    EXPECT_TRUE(m.IsSmoothEdge(*c, 0, 1.05f));
    // Half-edge 3 is the same edge seen from face 1, and the answer does not depend on the side
    // asked.
    EXPECT_TRUE(m.IsSmoothEdge(*c, 3, 1.05f));
    EXPECT_FALSE(m.IsSmoothEdge(*c, 1, kPi));  // a border
    m.faceNormals[1] = CVector3();
    EXPECT_TRUE(m.IsSmoothEdge(*c, 0, 0.01f));  // no normal counts as no angle

    // An edge is seamless when both faces have the same material slot and their corners at its two
    // ends agree in texture coordinate, colour and light normal. A border edge has nothing to
    // agree with and is not seamless.
    EXPECT_TRUE(m.IsSeamlessEdge(*c, 0));
    EXPECT_FALSE(m.IsSeamlessEdge(*c, 1));
    m.faces[1].corners[2].textureCoord = 1;  // corner 2 of face 1 is vertex 3, off the edge
    EXPECT_TRUE(m.IsSeamlessEdge(*c, 0));
    m.faces[1].corners[1].colour = CColor(1, 2, 3, 4);  // vertex 0 on the edge
    EXPECT_FALSE(m.IsSeamlessEdge(*c, 0));
    // Each difference is undone before the next is made, so the following check can fail for one
    // reason alone.
    m.faces[1].corners[1].colour = m.faces[0].corners[0].colour;
    m.faces[1].corners[0].lightNormal = 7;  // vertex 1
    EXPECT_FALSE(m.IsSeamlessEdge(*c, 3));
    m.faces[1].corners[0].lightNormal = m.faces[0].corners[1].lightNormal;
    m.faces[1].materialSlot = 0;
    EXPECT_FALSE(m.IsSeamlessEdge(*c, 0));
}

TEST(LightNormals, MalformedMeshesEndAndEveryCornerIsGrouped) {
    // The first mesh has three faces on the edge 0-1 and the second has two faces running along it
    // in the same direction. Partners are then not mutual or not opposite, and a walk around a
    // vertex must neither loop for ever nor leave a corner out.
    for (const std::vector<uint16_t>& faces : {std::vector<uint16_t>{0, 1, 2, 1, 0, 3, 0, 1, 4},
                                               std::vector<uint16_t>{0, 1, 2, 0, 1, 3}}) {
        ShadedMesh m;
        m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
        m.textureCoords = {0, 0};
        for (size_t f = 0; f < faces.size(); f += 3) AddFace(m, faces[f], faces[f + 1], faces[f + 2]);
        platform::DebugCapture capture;
        m.ComputeLightNormals(kPi);
        ExpectConsistentLightNormals(m);
    }
}

TEST(LightNormals, IndicesFollowEveryFrame) {
    ShadedMesh m;
    MakeFlatSquare(m);
    m.frameCount = 2;
    m.framePositions = m.vertices;
    // Maps (x, y, 0) to (0, x, y), which carries the square into the x = 0 plane and its normal
    // from +z to +x.
    for (const CVector3& p : m.vertices) m.framePositions.emplace_back(0, p.x, p.y);  // turned to face +x
    m.SetFrame(1);
    m.ComputeLightNormals(kPi);
    // Grouping the normals leaves the mesh at frame 0, even though frame 1 was selected before the
    // call.
    EXPECT_EQ(m.currentFrame, 0u);
    const uint16_t up = NearestNormalIndex({0, 0, 1}), side = NearestNormalIndex({1, 0, 0});
    // Indices are laid out frame by frame, four normals at a time, so entry 5 is normal 1 of frame
    // 1.
    EXPECT_EQ(m.lightNormalIndices, (std::vector<uint16_t>{up, up, up, up, side, side, side, side}));
    m.SetFrame(1);
    m.ComputeLightNormalIndices();
    // Recomputing the indices alone visits every frame as well but leaves the selected one in
    // place, unlike the full computation above.
    EXPECT_EQ(m.currentFrame, 1u);
    EXPECT_EQ(m.lightNormalIndices[5], side);
    m.ComputeFaceNormals();
    EXPECT_EQ(m.currentFrame, 1u);  // left at the last frame
    EXPECT_EQ(m.frameFaceNormals[0], CVector3(0, 0, 1));
    // faceNormals holds the current frame's values, here those of frame 1, while frameFaceNormals
    // starts with frame 0.
    EXPECT_EQ(m.faceNormals[0], CVector3(1, 0, 0));
}

TEST(BuiltMeshes, ProceduralFlagsAndBlankRecords) {
    struct Case {
        const char* name;
        uint32_t flags;
    };
    // The flag comes from the end of the name: a name with both suffixes takes the one that stands
    // last.
    const Case cases[] = {{"ramp", MeshFlags::Ordinary},
                          {"wheel_LOD", MeshFlags::LevelOfDetail},
                          {"hitbox_INTERNAL", MeshFlags::Internal},
                          {"odd_INTERNAL_LOD", MeshFlags::LevelOfDetail}};
    for (const Case& c : cases) {
        ShadedMesh m;
        m.CreateProcedural(c.name, 5, 3, 2, 4, 6, 3);
        EXPECT_EQ(m.flags, c.flags) << c.name;
    }
    ShadedMesh m;
    m.CreateProcedural("a_rather_long_name_of_forty_characters__", 5, 3, 2, 4, 6, 3);
    // The name field holds 32 characters, and the last 8 of the 40 are dropped.
    EXPECT_EQ(m.name, "a_rather_long_name_of_forty_char");
    EXPECT_EQ(m.version, ShadedMesh::kVersion);
    EXPECT_EQ(m.vertices.size(), 5u);
    // Five vertices in each of three frames. The six texture coordinates likewise take 12 floats,
    // two apiece.
    EXPECT_EQ(m.framePositions.size(), 15u);
    EXPECT_EQ(m.frameCount, 3u);
    EXPECT_EQ(m.faceIndices, std::vector<uint16_t>(9, 0));
    EXPECT_EQ(m.textureCoords.size(), 12u);
    EXPECT_EQ(m.textureObjects.size(), 2u);
    EXPECT_EQ(m.textures.size(), 4u);
    EXPECT_EQ(m.textureCount, 2u);
    EXPECT_EQ(m.slotCount, 4u);
    ASSERT_EQ(m.faces.size(), 3u);
    for (const MeshCorner& c : m.faces[2].corners) {
        // All bits set marks a corner as not yet assigned, whereas index 0 would name a real
        // coordinate or normal.
        EXPECT_EQ(c.textureCoord, 0xFFFFFFFFu);
        EXPECT_EQ(c.lightNormal, 0xFFFFFFFFu);
        EXPECT_EQ(c.colour.ToArgb(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(m.faces[2].materialSlot, 0xFFFFFFFFu);
}

TEST(BuiltMeshes, GridLayoutAndOwnedTextures) {
    scene_test::DatabaseGuard database;
    auto pixels = scene_test::RampPixels(4, 4, [](uint32_t x, uint32_t) { return uint8_t(x * 60); });
    CTexture* list[2] = {scene_test::MakeTexture(pixels, 4, 4, 0, "cloud").release(),
                         scene_test::MakeTexture(pixels, 4, 4, 0, "haze").release()};
    // The mesh takes over the released pointers, so this test must not delete them itself. Three
    // vertices a side give 2 * 2 cells and 8 faces.
    std::unique_ptr<ShadedMesh> grid(ShadedMesh::CreateGrid(3, list, 2));
    EXPECT_EQ(grid->name, "Grid");
    EXPECT_TRUE(grid->fileName.empty());
    EXPECT_EQ(grid->GetVertexCount(), 9u);
    ASSERT_EQ(grid->GetFaceCount(), 8u);
    EXPECT_EQ(std::vector<uint16_t>(grid->faceIndices.begin(), grid->faceIndices.begin() + 6),
              (std::vector<uint16_t>{0, 3, 1, 3, 4, 1}));
    EXPECT_EQ(grid->faceIndices[6], 3u);  // r = 0, c = 1: b = 3
    // The second cell starts at vertex 3 rather than 1, so cells follow each other in steps of the
    // side length.
    EXPECT_EQ(grid->faceIndices[7], 6u);
    EXPECT_EQ(grid->faces[1].materialSlot, 0u);
    // Grid corners use their vertex index for the texture coordinate too: corner 1 of face 1 is
    // vertex 4.
    EXPECT_EQ(grid->faces[1].corners[1].textureCoord, 4u);
    // Coordinates run from 0 to 1 across the grid: 1 / 2 = 0.5 and 2 / 2 = 1.
    EXPECT_FLOAT_EQ(grid->textureCoords[2 * 7], 0.5f);  // vertex 7 is (1, 2)
    EXPECT_FLOAT_EQ(grid->textureCoords[2 * 7 + 1], 1.0f);
    EXPECT_EQ(grid->textureCount, 2u);
    EXPECT_EQ(grid->slotCount, 2u);
    EXPECT_EQ(grid->textureObjects, (std::vector<CTexture*>{list[0], list[1]}));
    EXPECT_EQ(grid->GetTexture(1), list[1]);
    grid.reset();  // frees both textures

    // One vertex a side leaves no cell to fill, so the result is a mesh without faces rather than
    // a null pointer.
    std::unique_ptr<ShadedMesh> dot(ShadedMesh::CreateGrid(1, nullptr, 0));
    EXPECT_EQ(dot->GetVertexCount(), 1u);
    EXPECT_EQ(dot->GetFaceCount(), 0u);
    std::unique_ptr<ShadedMesh> bare(ShadedMesh::CreateGrid(2, nullptr, 0));
    EXPECT_EQ(bare->faces[0].materialSlot, 0xFFFFFFFFu);  // no slot 0 to name
}

TEST(BuiltMeshes, ProceduralMeshSurvivesSaveAndLoad) {
    scene_test::DatabaseGuard database;
    testsupport::TempFolder folder;
    auto pixels = scene_test::RampPixels(8, 8, [](uint32_t x, uint32_t y) { return uint8_t((x ^ y) * 30); });
    ShadedMesh wedge;
    wedge.CreateProcedural("wedge", 6, 4, 1, 1, 4, 1);
    // A ramp rising along x from z = 0 to z = 1 at x = 4, closed there by an upright back.
    // Vertices 4 and 5 are the ridge between them.
    wedge.vertices = {{0, 0, 0}, {0, 2, 0}, {4, 0, 0}, {4, 2, 0}, {4, 0, 1}, {4, 2, 1}};
    wedge.textureCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t tri[4][3] = {{0, 1, 5}, {0, 5, 4}, {2, 4, 5}, {2, 5, 3}};
    const uint32_t tex[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 2}, {0, 2, 1}};
    for (uint32_t f = 0; f < 4; ++f) {
        wedge.faces[f].materialSlot = 0;
        for (int k = 0; k < 3; ++k) {
            wedge.faceIndices[3 * f + k] = tri[f][k];
            wedge.faces[f].corners[k].textureCoord = tex[f][k];
        }
    }
    wedge.textureObjects[0] = wedge.textures[0] = scene_test::MakeTexture(pixels, 8, 8, 0, "deck").release();
    // All derived data must be in place before the save, since whatever is absent or out of date
    // would be worked out again on loading and the two images would differ. Face normals come
    // first because the light normals are built from them.
    wedge.ComputeFaceNormals();
    wedge.ComputeLightNormals(kPiOver3);
    wedge.ComputeVertexNormals();
    wedge.ComputeTextureCoverage();
    wedge.UpdateBounds();
    ASSERT_TRUE(wedge.BuildVertexBufferSections(4, true, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12));
    const std::string path = folder / "wedge.mesh";
    ASSERT_TRUE(wedge.Save(path.c_str(), nullptr));

    platform::DebugCapture capture;
    ShadedMesh loaded;
    ASSERT_TRUE(loaded.Load(path.c_str(), nullptr, 0, true, false));
    EXPECT_EQ(capture.Text().find("Updating Mesh"), std::string::npos);  // nothing left to upgrade
    std::vector<uint8_t> a(wedge.GetSerializedSize()), b(loaded.GetSerializedSize());
    wedge.Serialize(a.data());
    loaded.Serialize(b.data());
    // Comparing the serialized images covers every stored array at once, with no need for a check
    // per field.
    EXPECT_EQ(a, b);
    // The slope and the back turn by about 104 degrees at the ridge, beyond the pi/3 limit, so
    // vertices 4 and 5 have two normals each and the other four one: 4 + 4 = 8.
    EXPECT_EQ(loaded.lightNormals.size(), 8u);  // the ridge at the back is sharp
    ASSERT_NE(loaded.textureObjects[0], nullptr);
    EXPECT_STREQ(loaded.textureObjects[0]->name, "deck");
    EXPECT_EQ(loaded.bounds.maximum, CVector3(4, 2, 1));
}

}  // namespace
