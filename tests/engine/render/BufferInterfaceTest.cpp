// The vertex layouts' fills from a tiny mesh: the source part, colours, light-map coordinates and
// the packed bone weights and register offsets of skinned vertices.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/MeshBufferPool.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"

namespace {

// Holds one triangle in one section, and the tests fill vertex 1 of it. Its position (4, 5, 6)
// differs from its neighbours, so reading the wrong vertex shows at once.
class BufferInterfaceTest : public testing::Test {
protected:
    void SetUp() override {
        pool.CreateLayouts(nullptr);
        mesh.vertices = {CVector3(1, 2, 3), CVector3(4, 5, 6), CVector3(7, 8, 9)};
        mesh.faceIndices = {0, 1, 2};
        mesh.faces.resize(1);
        mesh.textureCoords = {0.25f, 0.75f};
        mesh.lightNormals.resize(1);
        mesh.lightNormalIndices = {7};
        // All three corners share texture coordinate 0 and light normal 0. The latter is an index
        // into lightNormalIndices, which leads on to entry 7 of the normal table.
        for (MeshCorner& c : mesh.faces[0].corners) c.textureCoord = 0, c.lightNormal = 0;
        auto table = std::make_unique<VertexBufferSectionTable>();
        // The start lists have one entry more than there are sections: section 0 owns faces 0 up
        // to 1 and vertices 0 up to 3, the ends excluded.
        table->faceStarts = {0, 1};
        table->vertexStarts = {0, 3};
        table->vertices = {0, 1, 2};
        table->indices = {0, 1, 2};
        mesh.SetSectionTable(std::move(table));
        instance.mesh = &mesh;
    }
    // The instance points at a mesh that is a member of the fixture, so the pointer is cleared
    // before the instance is destroyed.
    void TearDown() override { instance.mesh = nullptr; }

    // Influences (bone, weight) for vertex 1; the palette holds bones 9, 4, 6, 2.
    void Skin(std::vector<std::pair<uint16_t, float>> influences) {
        auto s = std::make_unique<CSkeletonData>();
        s->vertexCount = 3;
        // The influences of vertex v run from entry v up to entry v + 1. With two influences the
        // list is 0, 0, 2, 2, which gives them all to vertex 1.
        s->influenceOffsets = {0, 0, uint16_t(influences.size()), uint16_t(influences.size())};
        for (auto [bone, w] : influences) {
            SkinInfluence inf;
            inf.bone = bone;
            inf.weight = w;
            s->influences.push_back(inf);
        }
        s->paletteSize = 4;
        // A bone's place in the palette decides its register, three registers to a bone: bone 9 is
        // at 0, bone 4 at 3, bone 6 at 6 and bone 2 at 9.
        s->palettes.emplace_back(new uint32_t[4]{9, 4, 6, 2});
        s->sectionPalettes = {0};
        mesh.skeleton = std::move(s);
    }
    std::pair<uint32_t, uint32_t> SkinnedWords() {
        // In this 40-byte vertex the packed weights are at byte 32 and the register offsets at
        // byte 36.
        uint8_t v[40] = {};
        pool.GetLayout(8)->Fill(&instance, 0, 1, v);
        uint32_t w, o;
        std::memcpy(&w, v + 32, 4);
        std::memcpy(&o, v + 36, 4);
        return {w, o};
    }

    CMeshBufferPool pool;
    ShadedMesh mesh;
    CMeshInstance instance;
};

TEST_F(BufferInterfaceTest, KindsSizesAndSourceFields) {
    const uint32_t sizes[10] = {40, 20, 32, 32, 36, 36, 40, 40, 40, 40};
    for (int k = 0; k < 10; ++k) {
        ASSERT_TRUE(pool.GetLayout(k));
        EXPECT_EQ(pool.GetLayout(k)->GetBufferKind(), uint32_t(k));
        EXPECT_EQ(pool.GetLayout(k)->GetVertexSize(), sizes[k]);
        // From kind 2 on the layouts come in pairs, the odd one of each being the software one;
        // kinds 0 and 1 are both outside that rule.
        EXPECT_EQ(pool.GetLayout(k)->IsSoftware(), k >= 2 && k % 2 == 1);
    }
    EXPECT_EQ(pool.GetLayout(-1), nullptr);

    // As floats this layout is position 0 to 2, normal 3 to 5, texture coordinate 6 and 7,
    // light-map coordinate 8 and 9.
    float v[10] = {};
    pool.GetLayout(6)->Fill(&instance, 0, 1, reinterpret_cast<uint8_t*>(v));
    EXPECT_EQ(v[0], 4.0f);
    EXPECT_EQ(v[2], 6.0f);
    EXPECT_EQ(v[3], NormalTable::Get(7).x);
    EXPECT_EQ(v[6], 0.25f);
    EXPECT_EQ(v[7], 0.75f);
    EXPECT_EQ(v[8], 0.0f);  // no light-map face data: (0, 0)
    EXPECT_EQ(v[9], 0.0f);

    instance.lightMapFaces = std::make_unique<LightMapFaceMapping[]>(1);
    const float corners[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // The six numbers are one pair for each corner, so corner 1 owns 0.3 and 0.4.
    std::copy(corners, corners + 6, instance.lightMapFaces[0].corners);
    pool.GetLayout(7)->Fill(&instance, 0, 1, reinterpret_cast<uint8_t*>(v));
    EXPECT_EQ(v[8], 0.3f);
    EXPECT_EQ(v[9], 0.4f);
    instance.lightMapFaces = nullptr;

    // The vertex colour comes between the normal and the uv: the instance's own, else the face's.
    uint8_t vc[36];
    uint32_t colour;
    float uv[2];
    // The face's colour is checked first, while the instance has no overrides; once these are set
    // they win.
    mesh.faces[0].corners[1].colour = CColor(5, 6, 7, 8);
    pool.GetLayout(4)->Fill(&instance, 0, 1, vc);
    std::memcpy(&colour, vc + 24, 4);
    EXPECT_EQ(colour, CColor(5, 6, 7, 8).ToArgb());
    std::memcpy(uv, vc + 28, 8);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.75f);
    instance.cornerColourOverrides = {CColor(1, 2, 3, 4), CColor(10, 20, 30, 40), CColor(0, 0, 0)};
    pool.GetLayout(5)->Fill(&instance, 0, 1, vc);
    std::memcpy(&colour, vc + 24, 4);
    EXPECT_EQ(colour, CColor(10, 20, 30, 40).ToArgb());
    instance.cornerColourOverrides.clear();
}

TEST_F(BufferInterfaceTest, SkinnedWeightsAndOffsets) {
    auto [w0, o0] = SkinnedWords();  // no skeleton: everything on the fourth influence, register 0
    EXPECT_EQ(w0, 0xFF000000u);
    EXPECT_EQ(o0, 0u);

    Skin({{4, 0.5f}, {6, 0.5f}});
    auto [w1, o1] = SkinnedWords();
    EXPECT_EQ(w1, 0x007F7F00u);  // influence 0 in byte 2, influence 1 in byte 1; 127 each
    // Bones 4 and 6 have registers 3 and 6, and each offset sits in the same byte as its weight.
    EXPECT_EQ(o1, (3u << 16) | (6u << 8));

    Skin({{9, 1}, {4, 1}, {6, 1}, {2, 1}, {9, 4}});  // the fifth is dropped, the rest share alike
    auto [w2, o2] = SkinnedWords();
    // The dropped weight of 4 must not enter the sum: a quarter of 255 is 63.75, cut to 63 or
    // 0x3F, whereas a sum of 8 would give 31.
    EXPECT_EQ(w2, 0x3F3F3F3Fu);
    EXPECT_EQ(o2, (0u << 16) | (3u << 8) | 6u | (9u << 24));

    Skin({{4, 0}, {6, 0}});
    // Weights that add up to zero cannot be scaled, so all four bytes stay zero, unlike the case
    // without a skeleton.
    EXPECT_EQ(SkinnedWords().first, 0u);
}

}  // namespace
