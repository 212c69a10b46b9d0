// Face groups: grown across seamless edges, one material each, sorted by material, and their
// record in the mesh file.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/scene/PartialRenderGroups.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"

namespace {

// Stands for no material in a face's slot. As the largest unsigned value it also comes last when
// groups are sorted by material.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// An n x n grid of vertices, two faces per cell, one material; each corner's texture
// coordinate is its vertex's number, so corners at a vertex agree.
void MakeGrid(ShadedMesh& m, int n, uint32_t material = 0) {
    // Appends to the mesh, so it expects an empty one; the indices count from vertex 0. A 4 x 4
    // grid has 9 cells and 18 faces.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) m.vertices.emplace_back(float(i), float(j), 0.0f);
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const uint16_t b = uint16_t(i + j * n);
            // The two faces of a cell share the diagonal from b + n to b + 1 and run along it in
            // opposite directions. Cell 0 of a 4 x 4 grid gives 0, 4, 1 and 4, 5, 1.
            for (uint16_t v : {b, uint16_t(b + n), uint16_t(b + 1), uint16_t(b + n), uint16_t(b + n + 1), uint16_t(b + 1)})
                m.faceIndices.push_back(v);
        }
    m.faces.resize(m.faceIndices.size() / 3);
    for (size_t f = 0; f < m.faces.size(); ++f) {
        m.faces[f].materialSlot = material;
        for (int k = 0; k < 3; ++k) m.faces[f].corners[k].textureCoord = m.faceIndices[3 * f + size_t(k)];
    }
}

// The column of a grid face: cell i of row j gives faces 2 (i + j (n - 1)) and the next one.
int ColumnOf(uint32_t face, int n) { return int(face / 2) % (n - 1); }

// Reads the face table and not the group's own list, so it serves as a second opinion on that
// list. The faces come out in ascending order.
std::vector<uint32_t> FacesOfGroup(const PartialRenderGroups& g, uint32_t group) {
    std::vector<uint32_t> faces;
    for (uint32_t f = 0; f < g.faceCount; ++f)
        if (g.faceGroup[f] == group) faces.push_back(f);
    return faces;
}

// Every face in one group, sizes and lists agreeing with the face table.
void ExpectPartition(const PartialRenderGroups& g, const ShadedMesh& m) {
    // An assertion that fails here ends only this helper; the calling test carries on with its
    // next line.
    ASSERT_EQ(g.faceCount, m.GetFaceCount());
    ASSERT_EQ(g.groupFaces.size(), g.GetGroupCount());
    uint32_t total = 0;
    for (uint32_t h = 0; h < g.GetGroupCount(); ++h) {
        ASSERT_EQ(g.groupSizes[h], g.groupFaces[h].size());
        total += g.groupSizes[h];
        for (uint32_t f : g.groupFaces[h]) {
            EXPECT_EQ(g.faceGroup[f], h);
            // Each face is compared with the first one of its group, which is enough to show that
            // the group has one material.
            EXPECT_EQ(m.faces[f].materialSlot, m.faces[g.groupFaces[h][0]].materialSlot);
        }
    }
    EXPECT_EQ(total, g.faceCount);
    // Since each group has a single material, its first face can speak for it here. The loop
    // starts at 1 because it looks back one group, and it needs groups that are not empty.
    for (uint32_t h = 1; h < g.GetGroupCount(); ++h)
        EXPECT_LE(m.faces[g.groupFaces[h - 1][0]].materialSlot, m.faces[g.groupFaces[h][0]].materialSlot);
}

TEST(PartialRenderGroups, GridOfOneMaterialIsOneGroupUntilASeamCutsIt) {
    ShadedMesh m;
    MakeGrid(m, 4);
    PartialRenderGroups g;
    g.Build(m);
    ExpectPartition(g, m);
    EXPECT_EQ(g.GetGroupCount(), 1u);
    EXPECT_EQ(g.groupFaces[0].front(), 0u);
    // Build also fills in the mesh's adjacency, with three edge entries per face: 54 for the 18
    // faces here.
    EXPECT_EQ(m.adjacency.edges.size(), 3 * m.faces.size());

    // Faces left of the line x = 1 give their corners on the line other texture coordinates.
    ShadedMesh seamed;
    MakeGrid(seamed, 4);
    // Only corners at x = 1 that belong to column 0 are changed. Adding 100 goes beyond the 16
    // vertex numbers, so no changed coordinate can equal one across the line.
    for (size_t f = 0; f < seamed.faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            if (ColumnOf(uint32_t(f), 4) == 0 && seamed.vertices[seamed.faceIndices[3 * f + size_t(k)]].x == 1.0f)
                seamed.faces[f].corners[k].textureCoord += 100;
    // The same object is built a second time, so Build has to replace the earlier groups
    // completely.
    g.Build(seamed);
    ExpectPartition(g, seamed);
    ASSERT_EQ(g.GetGroupCount(), 2u);
    for (uint32_t h = 0; h < 2; ++h) {
        const bool left = ColumnOf(g.groupFaces[h][0], 4) == 0;
        // Each group must lie wholly on one side of the seam; which side comes first is left open.
        for (uint32_t f : g.groupFaces[h]) EXPECT_EQ(ColumnOf(f, 4) == 0, left) << f;
    }
}

TEST(PartialRenderGroups, MaterialsNeverShareAGroupAndNoMaterialSortsLast) {
    ShadedMesh m;
    MakeGrid(m, 4);
    // Column 0 has no material, column 1 material 5, column 2 material 2; the corners agree.
    const uint32_t byColumn[3] = {kNone, 5, 2};
    // The corners still agree everywhere, so the material alone has to stop a group from growing
    // into the next column.
    for (size_t f = 0; f < m.faces.size(); ++f) m.faces[f].materialSlot = byColumn[ColumnOf(uint32_t(f), 4)];
    PartialRenderGroups g;
    g.Build(m);
    ExpectPartition(g, m);
    ASSERT_EQ(g.GetGroupCount(), 3u);
    EXPECT_EQ(m.faces[g.groupFaces[0][0]].materialSlot, 2u);
    EXPECT_EQ(m.faces[g.groupFaces[1][0]].materialSlot, 5u);
    EXPECT_EQ(m.faces[g.groupFaces[2][0]].materialSlot, kNone);
    // Three rows with two faces per cell make 6 faces in each column.
    for (uint32_t h = 0; h < 3; ++h) EXPECT_EQ(g.groupSizes[h], 6u);
}

TEST(PartialRenderGroups, LoneFacesStartGroupsThatSortStablyByMaterial) {
    // Four separate triangles with materials 7, 3, 7, 1: groups fourth, second, third, first.
    ShadedMesh m;
    // The faces share no vertices, so each becomes a group of its own and only the sorting is left
    // to observe.
    const uint32_t materials[4] = {7, 3, 7, 1};
    for (uint16_t f = 0; f < 4; ++f) {
        for (int k = 0; k < 3; ++k) {
            m.vertices.emplace_back(float(10 * f + k), float(k == 2), 0.0f);
            m.faceIndices.push_back(uint16_t(3 * f + k));
        }
        m.faces.emplace_back();
        m.faces.back().materialSlot = materials[f];
    }
    PartialRenderGroups g;
    g.Build(m);
    ExpectPartition(g, m);
    // Material 1 puts face 3 in group 0 and material 3 puts face 1 in group 1. Of the two groups
    // with material 7, face 2 comes before face 0, so equal materials do not come out in face
    // order.
    EXPECT_EQ(g.faceGroup, (std::vector<uint32_t>{3, 1, 2, 0}));
    EXPECT_EQ(FacesOfGroup(g, 3), std::vector<uint32_t>{0});
}

TEST(PartialRenderGroups, VertexAttributesConflictWithinAGroupOnly) {
    // Two triangles sharing edge 1-2; the second gives vertex 2 another colour.
    ShadedMesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.faceIndices = {0, 1, 2, 2, 1, 3};
    m.faces.resize(2);
    // Corner 0 of the second face is vertex 2, which the first face uses with the default colour.
    // The shared edge therefore has one end where the faces disagree, and that is enough to part
    // them.
    m.faces[1].corners[0].colour = CColor(1, 2, 3, 4);
    PartialRenderGroups g;
    g.Build(m);
    ExpectPartition(g, m);
    EXPECT_EQ(g.GetGroupCount(), 2u);
    // Asks whether corner 0 of face 1 would clash with the group of face 0. It does at vertex 2;
    // corner 1 is vertex 1, where the colours agree, and against its own group the face has
    // nothing to clash with.
    EXPECT_TRUE(g.ConflictsAtVertex(m, 1, 0, g.faceGroup[0]));
    EXPECT_FALSE(g.ConflictsAtVertex(m, 1, 1, g.faceGroup[0]));
    EXPECT_FALSE(g.ConflictsAtVertex(m, 1, 0, g.faceGroup[1]));
}

TEST(PartialRenderGroups, SplitVerticesOfASameDirectionPairKeepTheFacesApart) {
    ShadedMesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // Both faces run along the edge from vertex 0 to vertex 1 in the same direction, unlike a
    // properly shared edge, where the two directions are opposite.
    m.faceIndices = {0, 1, 2, 0, 1, 3};
    m.faces.resize(2);
    PartialRenderGroups g;
    g.Build(m);
    ExpectPartition(g, m);
    // Build changes the mesh it is given: the two shared vertices are doubled, taking 4 to 6. With
    // no vertex in common the faces can't join into one group.
    EXPECT_EQ(m.GetVertexCount(), 6u);
    EXPECT_EQ(g.GetGroupCount(), 2u);
}

TEST(PartialRenderGroups, BuiltMeshesCarryTheirGroups) {
    // Column 1 of the grid has material 3, the others material 0.
    ShadedMesh m;
    MakeGrid(m, 4);
    // Columns 0 and 2 have the same material but are parted by column 1, so the faces asked for
    // below are a strip through the middle of the grid.
    for (size_t f = 0; f < m.faces.size(); ++f) m.faces[f].materialSlot = ColumnOf(uint32_t(f), 4) == 1 ? 3 : 0;
    ASSERT_TRUE(m.BuildStripSet());
    ASSERT_TRUE(m.strips);
    ExpectPartition(*m.strips, m);
    std::vector<uint32_t> faces;
    m.CollectStripFacesOfMaterial(3, faces);
    std::vector<uint32_t> column;
    for (uint32_t f = 0; f < m.GetFaceCount(); ++f)
        if (ColumnOf(f, 4) == 1) column.push_back(f);
    // The order in which the faces are collected is not part of the check, so they are sorted to
    // match the ascending list.
    std::sort(faces.begin(), faces.end());
    EXPECT_EQ(faces, column);
}

TEST(PartialRenderGroups, RecordRoundTripsAndHasItsSize) {
    ShadedMesh m;
    MakeGrid(m, 3);
    m.faces[0].materialSlot = 4;
    PartialRenderGroups g;
    g.Build(m);
    platform::ByteWriter out;
    g.Write(out);
    ASSERT_EQ(out.Size(), g.SerializedSize());
    // The record is made of 32-bit words: two counts, a group for each face, a size for each group
    // and the faces listed by group. With 8 faces in 2 groups that is (2 + 2 * 8 + 2) * 4 = 80
    // bytes.
    EXPECT_EQ(g.SerializedSize(), (g.GetGroupCount() + 2 * g.faceCount + 2) * 4);
    platform::ByteReader in(out.Buffer());
    PartialRenderGroups back;
    ASSERT_TRUE(back.Read(in));
    // Nothing may be left over, because in a mesh file other data can follow the record and a
    // wrong length would shift it.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(back.faceCount, g.faceCount);
    EXPECT_EQ(back.faceGroup, g.faceGroup);
    EXPECT_EQ(back.groupSizes, g.groupSizes);
    EXPECT_EQ(back.groupFaces, g.groupFaces);

    PartialRenderGroups empty;
    empty.Free();
    // An empty set still writes its two counts.
    EXPECT_EQ(empty.SerializedSize(), 8u);

    // The mesh file carries the record and reads it back.
    m.slotCount = 5;
    // Gives the mesh its own copy of the groups. This has to come before the size is asked for,
    // since the buffer must have room for the record.
    m.strips = std::make_unique<PartialRenderGroups>(g);
    std::vector<uint8_t> image(m.GetSerializedSize());
    m.Serialize(image.data());
    ShadedMesh loaded;
    ASSERT_TRUE(loaded.ParseFileImage(image.data(), image.size()));
    ASSERT_TRUE(loaded.strips);
    EXPECT_EQ(loaded.strips->groupFaces, g.groupFaces);
}

TEST(PartialRenderGroups, DamagedRecordsAreRefused) {
    // F = 2, G = 1: both faces in group 0, listed as 1 then 0.
    const std::vector<uint32_t> good = {2, 1, 0, 0, 2, 1, 0};
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        bool ok;
        uint32_t faceCount;  // what the set keeps
    };
    // A set without groups is accepted if all its remaining words are zero, and it keeps its face
    // count. In the row with missing faces the sizes add up to 1 for 2 faces. The huge counts need
    // 0x40000000 * 4 bytes per list, which is 2^32 and wraps to 0 in 32 bits, so a size check done
    // carelessly in that width would let them through.
    const Case cases[] = {
        {"good", good, true, 2},
        {"cut short", {2, 1, 0, 0, 2, 1}, false, 0},
        {"face out of range", {2, 1, 0, 0, 2, 1, 2}, false, 0},
        {"face listed twice", {2, 1, 0, 0, 2, 1, 1}, false, 0},
        {"group out of range", {2, 1, 0, 1, 2, 1, 0}, false, 0},
        {"sizes miss faces", {2, 2, 0, 1, 1, 0, 0, 1}, false, 0},
        {"no groups", {2, 0, 0, 0, 0, 0}, true, 2},
        {"no groups but a group entry", {2, 0, 0, 1, 0, 0}, false, 0},
        {"no groups but a face word", {2, 0, 0, 0, 0, 1}, false, 0},
        {"huge counts", {0x40000000u, 0x40000000u}, false, 0},
    };
    for (const Case& c : cases) {
        platform::ByteWriter out;
        for (uint32_t w : c.words) out.U32(w);
        platform::ByteReader in(out.Buffer());
        PartialRenderGroups g;
        EXPECT_EQ(g.Read(in), c.ok) << c.name;
        // A refused record must leave a face count of 0 and not the count it had already read.
        EXPECT_EQ(g.faceCount, c.faceCount) << c.name;
    }
}

}  // namespace
