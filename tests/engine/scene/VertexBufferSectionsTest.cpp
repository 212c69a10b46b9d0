// Vertex-buffer sections: cutting by material, space and bones, welding, the reordering of faces
// and slots, and the bone palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/Texture.h"
#include "platform/DebugOutput.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
const CVector3 kNoSizeLimit{FLT_MAX, FLT_MAX, FLT_MAX};

// A texture that only carries its blend setting, which is all the draw order looks at; kind 0
// is opaque, the others blend with their alpha.
CTexture* BlendTexture(uint32_t blendKind) {
    auto* t = new CTexture;
    t->mode = blendKind << 8;
    if (blendKind) t->flags |= TextureFlags::AlphaZero;
    return t;
}

// A row of unit quads along x, two faces each, quad q in slot slots[q] (kNone: no material).
// Vertex (i, r) is 2i + r at (i, r, 0) with texture coordinate 2i + r, so neighbours share
// corners.
void MakeRow(ShadedMesh& m, const std::vector<uint32_t>& slots, std::vector<CTexture*> textures) {
    const uint32_t quads = uint32_t(slots.size()), V = 2 * (quads + 1), X = uint32_t(textures.size());
    m.CreateProcedural("row", V, 2 * quads, X, X, V, 1);
    for (uint32_t i = 0; i <= quads; ++i)
        for (uint32_t r = 0; r < 2; ++r) {
            m.vertices[2 * i + r] = {float(i), float(r), 0};
            m.textureCoords[2 * (2 * i + r)] = float(i);
            m.textureCoords[2 * (2 * i + r) + 1] = float(r);
        }
    for (uint32_t q = 0; q < quads; ++q) {
        const uint16_t a = uint16_t(2 * q), b = uint16_t(2 * q + 2), c = uint16_t(2 * q + 3), d = uint16_t(2 * q + 1);
        const uint16_t tri[2][3] = {{a, b, c}, {a, c, d}};
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t f = 2 * q + k;
            m.faces[f].materialSlot = slots[q];
            for (int j = 0; j < 3; ++j) {
                m.faceIndices[3 * f + j] = tri[k][j];
                m.faces[f].corners[j].textureCoord = tri[k][j];
            }
        }
    }
    for (uint32_t k = 0; k < X; ++k) m.textureObjects[k] = m.textures[k] = textures[k];
    m.ComputeFaceNormals();
}

// A face as the player sees it: its corners from the lowest vertex on, in winding order, with
// their records, and its texture.
std::string FaceIdentity(ShadedMesh& m, uint32_t f) {
    int first = 0;
    for (int k = 1; k < 3; ++k)
        if (m.faceIndices[3 * f + k] < m.faceIndices[3 * f + first]) first = k;
    std::string id = std::to_string(reinterpret_cast<uintptr_t>(m.GetFaceTexture(f)));
    for (int j = 0; j < 3; ++j) {
        const int k = (first + j) % 3;
        const MeshCorner& c = m.faces[f].corners[k];
        id += "/" + std::to_string(m.faceIndices[3 * f + k]) + ":" + std::to_string(c.textureCoord) + ":" +
              std::to_string(c.lightNormal);
    }
    return id;
}

std::multiset<std::string> Faces(ShadedMesh& m) {
    std::multiset<std::string> out;
    for (uint32_t f = 0; f < m.GetFaceCount(); ++f) out.insert(FaceIdentity(m, f));
    return out;
}

// Everything a device draw relies on: sections of one slot, no empty one, indices inside their
// own section, vertices in first-use order, and every index naming a corner with the very
// vertex and record of the face it draws, in the face's winding.
void ExpectSoundTable(const ShadedMesh& m) {
    ASSERT_NE(m.sections, nullptr);
    const VertexBufferSectionTable& t = *m.sections;
    ASSERT_EQ(t.Check(m.GetFaceCount()), nullptr);
    EXPECT_EQ(t.faceStarts.back(), m.GetFaceCount());
    EXPECT_EQ(t.vertexStarts.back(), t.vertices.size());
    for (uint32_t s = 0; s < t.SectionCount(); ++s) {
        EXPECT_LT(t.faceStarts[s], t.faceStarts[s + 1]) << "section " << s << " is empty";
        uint32_t next = t.vertexStarts[s];
        for (uint32_t f = t.faceStarts[s]; f < t.faceStarts[s + 1]; ++f) {
            EXPECT_EQ(m.faces[f].materialSlot, m.faces[t.faceStarts[s]].materialSlot);
            uint32_t vertex[3];
            for (int k = 0; k < 3; ++k) {
                const uint16_t index = t.indices[3 * f + k];
                if (index == next) ++next;
                EXPECT_LT(index, next) << "vertex used before those before it";
                const uint32_t corner = t.vertices[index];
                vertex[k] = m.faceIndices[corner];
                const MeshCorner& a = m.faces[corner / 3].corners[corner % 3];
                // The corner of the face that has this vertex carries the same record.
                int own = -1;
                for (int j = 0; j < 3; ++j)
                    if (m.faceIndices[3 * f + j] == vertex[k]) own = j;
                ASSERT_GE(own, 0);
                const MeshCorner& b = m.faces[f].corners[own];
                EXPECT_EQ(a.textureCoord, b.textureCoord);
                EXPECT_EQ(a.lightNormal, b.lightNormal);
            }
            // Same cyclic order as the face.
            bool rotation = false;
            for (int r = 0; r < 3; ++r)
                rotation |= vertex[0] == m.faceIndices[3 * f + r] && vertex[1] == m.faceIndices[3 * f + (r + 1) % 3] &&
                            vertex[2] == m.faceIndices[3 * f + (r + 2) % 3];
            EXPECT_TRUE(rotation) << "face " << f << " turned over";
        }
        EXPECT_EQ(next, t.vertexStarts[s + 1]);
    }
}

}  // namespace

TEST(VertexBufferSections, CutByMaterialInDrawOrderKeepingEveryFace) {
    // Slot 0 blends additively (drawn last), 1 is opaque, 2 is blend kind 4; some quads have none.
    ShadedMesh m;
    CTexture* additive = BlendTexture(3);
    CTexture* opaque = BlendTexture(0);
    CTexture* kind4 = BlendTexture(4);
    MakeRow(m, {0, 1, kNone, 2, 1, 0, kNone, 2}, {additive, opaque, kind4});
    const std::multiset<std::string> before = Faces(m);

    platform::DebugCapture capture;
    ASSERT_TRUE(m.BuildVertexBufferSections(m.GetFaceCount(), true, true, kNoSizeLimit, 12));
    EXPECT_NE(capture.Text().find("4 Mesh Sections.\n"), std::string::npos) << capture.Text();
    ExpectSoundTable(m);
    EXPECT_EQ(Faces(m), before);  // every face still draws its own texture with its winding
    EXPECT_TRUE(m.flags & MeshFlags::VertexBufferSections);

    // No material, then opaque, then kind 4, then the additive slot.
    const VertexBufferSectionTable& t = *m.sections;
    std::vector<CTexture*> drawn;
    for (uint32_t s = 0; s < t.SectionCount(); ++s) drawn.push_back(m.GetFaceTexture(t.faceStarts[s]));
    EXPECT_EQ(drawn, (std::vector<CTexture*>{nullptr, opaque, kind4, additive}));
    EXPECT_EQ(m.textures, (std::vector<CTexture*>{opaque, kind4, additive}));
    EXPECT_EQ(m.textureObjects, m.textures);
}

TEST(VertexBufferSections, CornersWeldOnlyWhenVertexAndRecordAgree) {
    ShadedMesh m;
    MakeRow(m, {0, 0, 0}, {BlendTexture(0)});
    ASSERT_TRUE(m.BuildVertexBufferSections(m.GetFaceCount(), false, true, kNoSizeLimit, 12));
    EXPECT_EQ(m.sections->vertices.size(), 8u);  // shared corners of neighbouring faces are one

    ShadedMesh split;
    MakeRow(split, {0, 0, 0}, {BlendTexture(0)});
    split.faces[0].corners[0].lightNormal = 5;   // vertex 0 in face 0 differs from face 1's
    split.faces[3].corners[1].colour.red = 7;    // and so does one corner of face 3
    ASSERT_TRUE(split.BuildVertexBufferSections(split.GetFaceCount(), false, true, kNoSizeLimit, 12));
    EXPECT_EQ(split.sections->vertices.size(), 10u);
    ExpectSoundTable(split);
}

TEST(VertexBufferSections, SortingOffSpaceAndFaceLimitsAndEmptyMeshes) {
    ShadedMesh m;
    CTexture* additive = BlendTexture(3);
    CTexture* opaque = BlendTexture(0);
    MakeRow(m, {0, 1, kNone, 0}, {additive, opaque});
    ASSERT_TRUE(m.BuildVertexBufferSections(m.GetFaceCount(), true, false, kNoSizeLimit, 12));
    ExpectSoundTable(m);
    EXPECT_EQ(m.textures, (std::vector<CTexture*>{additive, opaque}));  // identity order
    EXPECT_EQ(m.faces[0].materialSlot, kNone);  // faces without material still come first
    EXPECT_EQ(m.sections->SectionCount(), 3u);

    // A long row cut by a small size limit: several sections, all sound, every face kept.
    ShadedMesh row;
    MakeRow(row, std::vector<uint32_t>(40, 0), {BlendTexture(0)});
    const std::multiset<std::string> before = Faces(row);
    ASSERT_TRUE(row.BuildVertexBufferSections(row.GetFaceCount(), true, true, {4, 4, 4}, 12));
    EXPECT_GT(row.sections->SectionCount(), 4u);
    ExpectSoundTable(row);
    EXPECT_EQ(Faces(row), before);
    // The section boxes stay about the size limit.
    const VertexBufferSectionTable& t = *row.sections;
    for (uint32_t s = 0; s < t.SectionCount(); ++s) {
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (uint32_t f = t.faceStarts[s]; f < t.faceStarts[s + 1]; ++f)
            for (int k = 0; k < 3; ++k) {
                lo = std::min(lo, row.vertices[row.faceIndices[3 * f + k]].x);
                hi = std::max(hi, row.vertices[row.faceIndices[3 * f + k]].x);
            }
        EXPECT_LE(hi - lo, 8.0f) << "section " << s;
    }

    ShadedMesh empty;
    empty.CreateProcedural("empty", 0, 0, 0, 0, 0, 1);
    ASSERT_TRUE(empty.BuildVertexBufferSections(0, true, true, kNoSizeLimit, 12));
    EXPECT_EQ(empty.sections->faceStarts, std::vector<uint32_t>{0});
    EXPECT_EQ(empty.sections->vertexStarts, std::vector<uint32_t>{0});
    EXPECT_TRUE(empty.sections->vertices.empty());
    EXPECT_TRUE(empty.sections->indices.empty());
}

TEST(VertexBufferSections, MeshesTheTableCannotDescribeAreRefusedUnchanged) {
    ShadedMesh m;
    MakeRow(m, {0, 1}, {BlendTexture(0)});  // slot 1 is not there
    const std::multiset<std::string> before = Faces(m);
    EXPECT_FALSE(m.BuildVertexBufferSections(m.GetFaceCount(), true, true, kNoSizeLimit, 12));
    EXPECT_EQ(m.sections, nullptr);
    EXPECT_FALSE(m.flags & MeshFlags::VertexBufferSections);
    EXPECT_EQ(Faces(m), before);

    // 21846 faces whose corners all differ need 65538 device vertices: 16-bit indices do not
    // reach them, so no table is made rather than one that wraps.
    constexpr uint32_t F = 21846;
    ShadedMesh big;
    big.CreateProcedural("big", 3, F, 1, 1, 3 * F, 1);
    big.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (uint32_t f = 0; f < F; ++f)
        for (uint32_t k = 0; k < 3; ++k) {
            big.faceIndices[3 * f + k] = uint16_t(k);
            big.faces[f].materialSlot = 0;
            big.faces[f].corners[k].textureCoord = 3 * f + k;
        }
    {
        platform::DebugCapture capture;
        EXPECT_FALSE(big.BuildVertexBufferSections(F, true, true, kNoSizeLimit, 12));
        EXPECT_NE(capture.Text().find("needs more than 65536 section vertices"), std::string::npos);
    }
    EXPECT_EQ(big.sections, nullptr);

    // A table read from a file is checked against the faces it describes.
    VertexBufferSectionTable t;
    t.faceStarts = {0, 2};
    t.vertexStarts = {0, 3};
    t.vertices = {0, 1, 2};
    t.indices = {0, 1, 2, 0, 2, 1};
    EXPECT_EQ(t.Check(2), nullptr);
    EXPECT_NE(t.Check(1), nullptr);  // more faces than the mesh has
    t.indices[4] = 3;
    EXPECT_NE(t.Check(2), nullptr);  // an index past its section
    t.indices[4] = 2;
    t.vertices[1] = 6;
    EXPECT_NE(t.Check(2), nullptr);  // a corner of a face that is not there
}

TEST(VertexBufferSections, LevelsOfDetailUseTheParentsSlotOrderAndAnimatedSlotsFollow) {
    ShadedMesh parent;
    CTexture* additive = BlendTexture(3);
    CTexture* opaque = BlendTexture(0);
    MakeRow(parent, {0, 1, 0, 1}, {additive, opaque});
    // A texture animation over slots 0 and 1 based on slot 0.
    MeshAttachPoint anim;
    anim.id = AttachPointIds::TextureAnimation;
    std::vector<uint8_t> blob(84, 0);
    const uint32_t words[5] = {2, 0, 0, 0, 1};  // count at 64, base at 68, list from 76
    std::memcpy(blob.data() + 64, &words[0], 8);
    std::memcpy(blob.data() + 76, &words[3], 8);
    anim.SetBlob(blob.data(), uint32_t(blob.size()));
    parent.AddAttachPoint(anim);

    auto* lod = new ShadedMesh;
    MakeRow(*lod, {0, 1}, {nullptr, nullptr});
    lod->textureObjects.assign(2, nullptr);
    lod->parent = lod->materialOwner = &parent;
    lod->flags |= MeshFlags::LevelOfDetail;
    parent.children.push_back(lod);
    parent.childAttachPoints.push_back(kNone);
    const std::multiset<std::string> lodBefore = Faces(*lod);

    ASSERT_TRUE(parent.BuildVertexBufferSections(parent.GetFaceCount(), true, true, kNoSizeLimit, 12));
    EXPECT_EQ(parent.textures, (std::vector<CTexture*>{opaque, additive}));
    EXPECT_EQ(Faces(*lod), lodBefore);  // its faces were moved to the new slots with the parent's
    ExpectSoundTable(parent);
    ExpectSoundTable(*lod);
    EXPECT_EQ(lod->GetFaceTexture(lod->sections->faceStarts[0]), opaque);

    uint32_t base = 0, list[2] = {};
    std::memcpy(&base, parent.attachPoints[0].data.data() + 68, 4);
    std::memcpy(list, parent.attachPoints[0].data.data() + 76, 8);
    EXPECT_EQ(base, 1u);
    EXPECT_EQ(list[0], 1u);
    EXPECT_EQ(list[1], 0u);
}

TEST(VertexBufferSections, FindSectionOfIndex) {
    ShadedMesh m;
    m.sections = std::make_unique<VertexBufferSectionTable>();
    m.sections->faceStarts = {2, 5, 5, 9};
    const std::pair<uint32_t, uint32_t> cases[] = {{0, kNone}, {1, kNone}, {2, 0}, {4, 0}, {5, 2},
                                                   {8, 2},     {9, kNone}, {100, kNone}};
    for (auto [face, section] : cases) EXPECT_EQ(m.FindSectionOfIndex(face), section) << face;
    m.sections.reset();
    EXPECT_EQ(m.FindSectionOfIndex(0), kNone);
}

namespace {

// The row skinned so that column i of vertices follows bone i: quad q uses bones q and q + 1.
void SkinRow(ShadedMesh& m, uint32_t bones) {
    auto s = std::make_unique<CSkeletonData>();
    s->bones.resize(bones);
    s->paletteCuttingCount = bones;
    s->vertexCount = m.GetVertexCount();
    s->influenceOffsets = {0};
    for (uint32_t v = 0; v < m.GetVertexCount(); ++v) {
        SkinInfluence k;
        k.bone = uint16_t(v / 2);
        k.weight = 1.0f;
        s->influences.push_back(k);
        s->influenceOffsets.push_back(uint16_t(s->influences.size()));
    }
    m.skeleton = std::move(s);
}

std::set<uint32_t> SectionBones(const ShadedMesh& m, uint32_t s) {
    std::set<uint32_t> bones;
    for (uint32_t f = m.sections->faceStarts[s]; f < m.sections->faceStarts[s + 1]; ++f) m.CollectFaceBones(f, bones);
    return bones;
}

}  // namespace

TEST(BonePalettes, SectionsKeepWithinTheBoneLimitAndShareFirstFitPalettes) {
    ShadedMesh m;
    MakeRow(m, std::vector<uint32_t>(9, 0), {BlendTexture(0)});
    SkinRow(m, 10);
    const std::multiset<std::string> before = Faces(m);
    ASSERT_TRUE(m.BuildVertexBufferSections(m.GetFaceCount(), true, true, kNoSizeLimit, 4));
    ExpectSoundTable(m);
    EXPECT_EQ(Faces(m), before);
    const uint32_t n = m.sections->SectionCount();
    EXPECT_GE(n, 3u);
    for (uint32_t s = 0; s < n; ++s) EXPECT_LE(SectionBones(m, s).size(), 4u) << "section " << s;

    // A palette as large as the skeleton takes every section.
    m.BuildBonePalettes(10);
    EXPECT_EQ(m.skeleton->sectionPalettes, std::vector<uint32_t>(n, 0));
    EXPECT_EQ(m.skeleton->paletteSize, 10u);
    ASSERT_EQ(m.skeleton->palettes.size(), 1u);
    for (uint32_t b = 0; b < 10; ++b) EXPECT_EQ(m.skeleton->palettes[0][b], b);

    // Palettes of 3 cannot hold a section of 4 bones: it gets a palette of its own, larger than
    // asked, and the stored size says so.
    m.BuildBonePalettes(3);
    EXPECT_EQ(m.skeleton->paletteSize, 4u);
    for (uint32_t s = 0; s < n; ++s) {
        const uint32_t p = m.skeleton->sectionPalettes[s];
        ASSERT_LT(p, m.skeleton->palettes.size());
        for (uint32_t bone : SectionBones(m, s)) EXPECT_NE(m.skeleton->FindBoneInPalette(bone, p), kNone);
        // Bones ascending, the tail padded.
        const uint32_t* list = m.skeleton->GetPaletteBones(p);
        for (uint32_t i = 1; i < m.skeleton->paletteSize; ++i)
            EXPECT_TRUE(list[i] == kNone || list[i] > list[i - 1]);
    }

    ShadedMesh plain;
    MakeRow(plain, {0, 0}, {BlendTexture(0)});
    ASSERT_TRUE(plain.BuildVertexBufferSections(plain.GetFaceCount(), true, true, kNoSizeLimit, 1));
    EXPECT_EQ(plain.sections->SectionCount(), 1u);  // no skeleton: no bone cut
    plain.BuildBonePalettes(2);                      // and nothing to group
}

TEST(BonePalettes, PiecesGrowByCheapestFaceAndOversizedSeedsStandAlone) {
    // Faces over vertices skinned to: f0 {0, 1}, f1 {0, 1} again, f2 {5, 6, 7}, f3 {1, 2}.
    ShadedMesh m;
    m.vertices.resize(9);
    m.faceIndices = {0, 1, 0, 1, 0, 0, 5, 6, 7, 1, 2, 2};
    m.faces.resize(4);
    auto s = std::make_unique<CSkeletonData>();
    s->bones.resize(8);
    s->paletteCuttingCount = 8;
    s->vertexCount = 9;
    s->influenceOffsets = {0};
    for (uint32_t v = 0; v < 9; ++v) {
        SkinInfluence k;
        k.bone = uint16_t(v);
        s->influences.push_back(k);
        s->influenceOffsets.push_back(uint16_t(s->influences.size()));
    }
    m.skeleton = std::move(s);

    std::vector<uint32_t> faces = {2, 3, 0, 1};
    std::vector<std::vector<uint32_t>> pieces;
    m.SplitByBoneLimit(faces, 2, pieces);
    EXPECT_TRUE(faces.empty());
    // Seed f0 (lowest bone), then f1 at no cost even at the limit; f3 would bring bone 2. Then
    // f3 alone, then f2, whose three bones pass the limit but still make a piece.
    EXPECT_EQ(pieces, (std::vector<std::vector<uint32_t>>{{0, 1}, {3}, {2}}));

    std::vector<uint32_t> all = {2, 3, 0, 1};
    pieces.clear();
    m.skeleton.reset();
    m.SplitByBoneLimit(all, 2, pieces);
    EXPECT_EQ(pieces, (std::vector<std::vector<uint32_t>>{{2, 3, 0, 1}}));
}
