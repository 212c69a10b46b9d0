// Shading tables (built and read), software images made from textures, the store and its keys.
#include <gtest/gtest.h>

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using swtest::FreshTables;
using swtest::MakeTexture;

class SoftwareTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshTables();
        prefix = dir.Path() + "/";
    }
    void TearDown() override {
        swtest::FreshTables();  // later tests find built tables, as the rasterizer leaves them
    }
    // A tables file: header, then the block with every byte from fill(i).
    void WriteTablesFile(const std::string& name, size_t blockBytes, uint8_t seed) {
        std::vector<uint8_t> bytes(8 + blockBytes);
        for (size_t i = 0; i < blockBytes; ++i) bytes[8 + i] = uint8_t(i * 7 + seed);
        ASSERT_TRUE(platform::WriteWholeFile(prefix + name, bytes));
    }
    testsupport::TempFolder dir;
    std::string prefix;
};

TEST_F(SoftwareTextureTest, BuiltPaletteRampsAndShades) {
    const ShadeLookupTables& t = SoftwareTextures().Tables();
    const struct {
        int entry;
        uint16_t color;
    } palette[] = {{0, 0x0000}, {31, 0x7FFF}, {40, 0x0008}, {70, 0x00C0}, {100, 0x1000},
                   {130, 0x2102}, {170, 0x2148}, {200, 0x2108}, {255, 0x009B}};
    for (const auto& p : palette) EXPECT_EQ(t.palette[p.entry], p.color) << "entry " << p.entry;
    EXPECT_EQ(t.colorCount, 256u);
    // Entry 31 is 0x7FFF: full at level 31, 248 / 32 = 7 per channel (top five bits 0) at level 0.
    EXPECT_EQ(t.shade[31][31], 0x7FFF);
    EXPECT_EQ(t.shade[0][31], 0x0000);
    EXPECT_EQ(t.shade[15][31], 0x3DEF);  // 248 x 0.5 = 124 -> 15 per channel
    for (int level = 0; level < 32; ++level) EXPECT_EQ(t.shade[level][0], 0);
}

TEST_F(SoftwareTextureTest, InverseMapPicksNearestNonzeroIndex) {
    const ShadeLookupTables& t = SoftwareTextures().Tables();
    // Black is entry 0 and entry 32; 0 is never chosen, so the first exact match wins.
    EXPECT_EQ(t.inverse[0x0000], 32);
    EXPECT_EQ(t.inverse[0x7FFF], 31);
    EXPECT_EQ(t.inverse[0x001F], 63);  // pure blue
    EXPECT_EQ(t.inverse[0x7C00], 127);  // pure red
    for (uint32_t c = 0; c < 32768; ++c) ASSERT_NE(t.inverse[c], 0) << c;
    // Every palette colour but the duplicates maps to a palette entry of that very colour.
    for (int j = 1; j < 256; ++j) EXPECT_EQ(t.palette[t.inverse[t.palette[j]]], t.palette[j]) << j;
}

TEST_F(SoftwareTextureTest, KeyedTexelsFollowBit31) {
    const ShadeLookupTables& t = SoftwareTextures().Tables();
    // One row: alpha 0x7F white, alpha 0x80 white, alpha 0xFF red, alpha 0 red.
    const uint32_t px[4] = {0x7FFFFFFF, 0x80FFFFFF, 0xFFFF0000, 0x00FF0000};
    SoftwareSourcePixels src;
    src.pixels = reinterpret_cast<const uint8_t*>(px);
    src.size = sizeof px;
    src.width = 4, src.height = 1, src.bytesPerPixel = 4;
    src.redMask = 0xFF0000, src.greenMask = 0xFF00, src.blueMask = 0xFF;
    CSoftwareTexture keyed;
    keyed.BuildFromPixels(src, true, 5, t);
    EXPECT_EQ(keyed.image.bits, (std::vector<uint8_t>{0, 31, 127, 0}));
    EXPECT_EQ(keyed.keyed, 1u);
    EXPECT_EQ(keyed.built, 1u);
    EXPECT_EQ(keyed.key, 5u);
    CSoftwareTexture opaque;
    opaque.BuildFromPixels(src, false, 5, t);
    EXPECT_EQ(opaque.image.bits, (std::vector<uint8_t>{31, 31, 127, 127}));
    // 3-byte pixels are red, green, blue in memory order.
    const uint8_t rgb[6] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    src.pixels = rgb, src.size = 6, src.width = 2, src.bytesPerPixel = 3;
    opaque.BuildFromPixels(src, false, 5, t);
    EXPECT_EQ(opaque.image.bits, (std::vector<uint8_t>{63, 31}));
    // Too few bytes for the size: nothing converted, nothing read beyond them.
    src.size = 5;
    opaque.BuildFromPixels(src, false, 5, t);
    EXPECT_EQ(opaque.image.bits, (std::vector<uint8_t>{0, 0}));
}

TEST_F(SoftwareTextureTest, TexelColorWrapsThroughTheBrightestShade) {
    auto tex = MakeTexture(4, 2, "tex/wrap.tex", [](uint32_t x, uint32_t) { return x == 1 ? 0xFFFF0000u : 0xFFFFFFFFu; });
    CSoftwareTexture* img = SoftwareTextures().GetSoftwareTexture(tex.get());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetWidth(), 4u);
    EXPECT_EQ(img->GetHeight(), 2u);
    CColor c;
    // Column trunc(5 x 0.25) = 1: red.
    EXPECT_EQ(img->GetTexelColor(c, 0.25f, 0, 0), CColor(248, 0, 0, 255));
    // trunc(5 x 1.25) = 6, masked to 2: white.
    EXPECT_EQ(img->GetTexelColor(c, 1.25f, 0, 0), CColor(248, 248, 248, 255));
    img->image.bits[0] = 0;
    EXPECT_EQ(img->GetTexelColor(c, 0, 0, 0), CColor(0, 0, 0, 0));
}

TEST_F(SoftwareTextureTest, KeysFollowThePathAndEntry) {
    // h = 7 + 'A' x 1 + 'B' x 2 = 7 + 65 + 132 = 204; ((204 << 8) | 2) x (e + 3).
    EXPECT_EQ(TextureKey("ab", -1), ((204u << 8) | 2u) * 2u);
    EXPECT_EQ(TextureKey("AB", 4), ((204u << 8) | 2u) * 7u);
    EXPECT_EQ(TextureKey(nullptr, 0), 0u);
    EXPECT_NE(TextureKey("data/a.tex", -1), TextureKey("data/b.tex", -1));
}

TEST_F(SoftwareTextureTest, StoreSharesImagesByKeyAndRefusesWithoutReference) {
    auto a = MakeTexture(4, 4, "Data/Stone.tex", [](uint32_t, uint32_t) { return 0xFF808080u; });
    auto b = MakeTexture(4, 4, "data/stone.TEX", [](uint32_t, uint32_t) { return 0xFFFF0000u; });
    SoftwareTextureStore& store = SoftwareTextures();
    CSoftwareTexture* first = store.GetSoftwareTexture(a.get());
    ASSERT_NE(first, nullptr);
    // Keys ignore case, so the second file is taken for the first.
    EXPECT_EQ(store.GetSoftwareTexture(b.get()), first);
    EXPECT_EQ(store.Count(), 1u);

    auto loose = MakeTexture(4, 4, "x", [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    loose->fileRef = CFileLoader();
    EXPECT_EQ(store.GetSoftwareTexture(loose.get()), nullptr);
    EXPECT_EQ(store.GetSoftwareTexture(nullptr), nullptr);
}

TEST_F(SoftwareTextureTest, StoreHoldsAtMost2048Images) {
    SoftwareTextureStore& store = SoftwareTextures();
    for (uint32_t k = 1; k <= SoftwareTextureStore::kCapacity; ++k) {
        auto* t = new CSoftwareTexture();
        t->key = k;
        ASSERT_EQ(store.Add(t), t);
    }
    auto extra = MakeTexture(4, 4, "data/extra.tex", [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    EXPECT_EQ(store.GetSoftwareTexture(extra.get()), nullptr);
    EXPECT_EQ(store.Count(), SoftwareTextureStore::kCapacity);
    EXPECT_NE(store.Find(2048), nullptr);
}

TEST_F(SoftwareTextureTest, DestroyedImageLeavesTheStore) {
    auto tex = MakeTexture(4, 4, "data/gone.tex", [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    SoftwareTextureStore& store = SoftwareTextures();
    CSoftwareTexture* img = store.GetSoftwareTexture(tex.get());
    ASSERT_NE(img, nullptr);
    const uint32_t generation = store.Generation();
    delete img;
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_NE(store.Generation(), generation);
}

TEST_F(SoftwareTextureTest, TablesFileReadLimitedAndChecked) {
    SoftwareTextureStore& store = SoftwareTextures();
    WriteTablesFile("texture2.bin", ShadeLookupTables::kBytes, 3);
    auto tex = MakeTexture(4, 4, "data/kept.tex", [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    ASSERT_NE(store.GetSoftwareTexture(tex.get()), nullptr);

    // Index 5 reads the file of index 2; the block replaces the tables and retires the images.
    EXPECT_TRUE(store.LoadLookupTables(prefix, 5));
    EXPECT_EQ(store.Tables().palette[0], uint16_t(3 | (10 << 8)));
    EXPECT_EQ(store.Tables().inverse[32767], uint8_t(49667 * 7 + 3));
    EXPECT_EQ(store.Count(), 0u);
    // The same tables again keep what was made with them.
    ASSERT_NE(store.GetSoftwareTexture(tex.get()), nullptr);
    EXPECT_TRUE(store.LoadLookupTables(prefix, 2));
    EXPECT_EQ(store.Count(), 1u);

    // Short file: refused, tables built.
    WriteTablesFile("texture1.bin", ShadeLookupTables::kBytes - 1, 9);
    {
        platform::DebugCapture capture;
        EXPECT_FALSE(store.LoadLookupTables(prefix, 1));
        EXPECT_NE(capture.Text().find("texture1.bin"), std::string::npos);
    }
    EXPECT_EQ(store.Tables().palette[40], 0x0008);

    // Missing file: the standard report, tables built.
    store.Reset();
    platform::DebugCapture capture;
    EXPECT_FALSE(store.LoadLookupTables(prefix, 0));
    EXPECT_NE(capture.Text().find("Error Loading File: '" + prefix + "texture0.bin' - Check Path and File Exists!\n"),
              std::string::npos);
    EXPECT_NE(capture.Text().find("Current Working Directory: "), std::string::npos);
    EXPECT_EQ(store.Tables().palette[255], 0x009B);
}

}  // namespace
