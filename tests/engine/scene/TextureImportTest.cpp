/*
 * Checks what CTexture makes of image files and raw pixel arrays: size, mip chain, byte layout,
 * flags, blend mode and debug messages. In the file tests a builder returns the bytes, Write
 * stores them in a temporary folder, a CFileLoader opens the path, and LoadTarga or LoadBitmap
 * fills the texture. The pixel request, conversion and filter tests skip the files and work on
 * small arrays whose results can be computed by hand. The reload checks depend on order: a texture
 * is loaded from a file, loses its pixels through FreePixels, and only then can Load with a null
 * loader bring them back. The last test puts a fake device texture behind a bitmap to follow
 * lookups and ownership.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/DDTexture.h"
#include "engine/scene/PixelFormat.h"
#include "platform/DebugOutput.h"
#include "tests/engine/scene/TextureTestSupport.h"
#include "tests/support/TempFolder.h"

using namespace scene_test;
using testsupport::TempFolder;

namespace {

// Sizes, depth and type go into the 18-byte header unchecked against the pixel data, so callers
// can describe more pixels than they supply and get a damaged file on purpose.
std::vector<uint8_t> Targa(uint16_t w, uint16_t h, uint8_t bits, const std::vector<uint8_t>& pixels, uint8_t type = 2,
                           uint8_t idLength = 0) {
    platform::ByteWriter out;
    out.U8(idLength);
    out.U8(0);
    out.U8(type);
    // Five bytes of colour map description and four of image origin, which puts the width at byte
    // 12 of the file.
    out.Zeros(9);
    out.U16(w);
    out.U16(h);
    out.U8(bits);
    out.U8(0);
    out.Zeros(idLength);
    out.Bytes(pixels.data(), pixels.size());
    return out.Take();
}

// A 24-bit BMP with rows stored bottom-up (or top-down), each padded to four bytes.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint16_t bits, const std::vector<uint8_t>& bgrRowsTopFirst) {
    // A negative height is the BMP mark for rows stored top-down, so the row count is its absolute
    // value.
    const uint32_t rows = uint32_t(h < 0 ? -h : h);
    // Rounds the row up to a multiple of four: 3 pixels take 9 bytes and are stored in 12, while 4
    // pixels already fill 12.
    const uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
    platform::ByteWriter out;
    out.U16(0x4D42);
    out.U32(54 + stride * rows);
    out.U32(0);
    out.U32(54);
    out.U32(40);
    out.I32(w);
    out.I32(h);
    out.U16(1);
    // Only the header field changes with this argument. The rows below are written with three
    // bytes per pixel whatever it says, so 8 gives a file whose stated depth is the thing to
    // reject.
    out.U16(bits);
    out.U32(0);
    // The last five fields of the 40-byte info header, all zero, which brings the pixel data to
    // offset 54 as announced above.
    out.Zeros(20);
    for (uint32_t r = 0; r < rows; ++r) {
        // The input has its top row first. For a positive height the file must start with the
        // bottom row, so with two rows r = 0 takes source row 1 and r = 1 takes row 0.
        const uint32_t source = h < 0 ? r : rows - 1 - r;
        out.Bytes(&bgrRowsTopFirst[size_t(source) * w * 3], size_t(w) * 3);
        out.Zeros(stride - uint32_t(w) * 3);
    }
    return out.Take();
}

// Fixture for tests that need real files. Write returns the full path for the CFileLoader; a
// failed write is only an EXPECT, so the test goes on and fails again at the load.
struct ImportTest : ::testing::Test {
    DatabaseGuard guard;
    TempFolder dir;
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir / name;
        EXPECT_TRUE(platform::WriteWholeFile(path, bytes));
        return path;
    }
};

// The import request grows both sides to one common power of two: 100 x 60 becomes 128 x 128, and
// halving 128 down to 1 gives eight levels.
TEST_F(ImportTest, Targa24BitBecomesAStandardSquarePowerOfTwoChain) {
    std::vector<uint8_t> bgr(100 * 60 * 3);
    // Neighbouring pixels differ by 21 in each channel, modulo 256, so a lookup that is off by one
    // column shows up in the comparisons below.
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 7);
    const std::string path = Write("sign.tga", Targa(100, 60, 24, bgr));
    CTexture t;
    CFileLoader file(path, CFileLoader::kWholeFile);
    ASSERT_TRUE(t.LoadTarga(&file, PixelRequest::Import));
    const CTextureBitmap& b = *t.bitmap;
    EXPECT_EQ(b.width, 128u);
    EXPECT_EQ(b.height, 128u);
    EXPECT_EQ(b.mipCount, 8u);
    EXPECT_TRUE(b.IsStandardFormat());
    EXPECT_EQ(t.flags & 0xFF, 0x1u | 0x2u | 0x10u | 0x20u);
    EXPECT_EQ(t.flags & (TextureFlags::FromTarga | TextureFlags::TwoSided), 0x8800u);
    EXPECT_EQ(t.GetBlendKind(), 0u);
    EXPECT_STREQ(t.name, "sign.tga");
    // Runs over totalBytes and not just level 0, so the alpha added to the 24-bit source has to be
    // opaque in the smaller levels too.
    for (size_t i = 3; i < b.totalBytes; i += 4) ASSERT_EQ(b.pixels[i], 255) << i;
    // Level 0 is the nearest-pixel resize: pixel (1, 0) comes from source column 0.
    EXPECT_EQ(std::memcmp(&b.pixels[4], &bgr[0], 3), 0);
    // Column 2 maps to 2 x 100 / 128 = 1.56, cut down to source column 1, whose bytes start at
    // index 3.
    EXPECT_EQ(std::memcmp(&b.pixels[8], &bgr[3], 3), 0);
}

// The alpha values in the file decide both the alpha flags and the blend state. Any alpha below
// 255 in these cases leads to kind 3 with its values cleared; a fully opaque image leaves the
// blend state as it was.
TEST_F(ImportTest, TargaAlphaClassification) {
    struct Case {
        const char* what;
        std::vector<uint8_t> alphas;
        uint32_t flags;
        // 3 means the load must switch to kind 3. The 0 of the opaque case is not an expected
        // kind: it selects the check that the preset kind 7 stays.
        uint32_t blendKind;
    };
    const Case cases[] = {
        {"alpha 0 and 128", {0, 128, 255, 255}, 0x4 | 0x8, 3},
        {"all alpha 0", {0, 0, 0, 0}, 0x4 | 0x400, 3},
        {"all opaque", {255, 255, 255, 255}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bgra;
        for (uint8_t a : c.alphas) bgra.insert(bgra.end(), {10, 20, 30, a});
        const std::string path = Write("a.tga", Targa(2, 2, 32, bgra));
        CTexture t;
        // Sets the three kind bits (0x700) and the whole low byte, so the test can tell a load
        // that resets the mode from one that leaves it alone.
        t.mode = 0x7FF;
        t.blendValue = 9;
        CFileLoader file(path, CFileLoader::kWholeFile);
        ASSERT_TRUE(t.LoadTarga(&file, PixelRequest::Import)) << c.what;
        // The mask keeps the three alpha bits and hides flags such as the Targa origin, which are
        // set for other reasons.
        EXPECT_EQ(t.flags & 0x40C, c.flags) << c.what;
        EXPECT_EQ(t.GetBlendKind(), c.blendKind == 3 ? 3u : 7u) << c.what;
        if (c.blendKind == 3) {
            EXPECT_EQ(t.mode & 0xFF, 0u) << c.what;
            EXPECT_EQ(t.blendValue, 0u) << c.what;
        }
    }
}

// A failed load must not leave the previous image in place: the texture ends up marked released
// and without pixels, whatever stage the failure came from.
TEST_F(ImportTest, BadTargaFilesFailAndReleaseTheOldContent) {
    const std::vector<uint8_t> pixels(4 * 4 * 3, 50);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool reported;
    };
    // The shared pixel data is 48 bytes, exactly 4 x 4 at 24 bits, so a 4 x 5 image needing 60
    // runs short. The 4097-wide case does carry all its 12291 bytes, which leaves the side length
    // as the reason it fails. Only an unsupported type or depth is reported with the message.
    const Case cases[] = {
        {"palette image", Targa(4, 4, 8, pixels, 1), true},
        {"run-length image", Targa(4, 4, 24, pixels, 10), true},
        {"16 bits", Targa(4, 4, 16, pixels), true},
        {"pixels cut short", Targa(4, 5, 24, pixels), false},
        {"huge sides, no data", Targa(65535, 65535, 32, pixels), false},
        {"id field past the end", Targa(4, 4, 24, {}, 2, 255), false},
        {"zero width", Targa(0, 4, 24, pixels), false},
        {"side beyond the largest texture", Targa(4097, 1, 24, std::vector<uint8_t>(4097 * 3, 1)), false},
        {"header cut short", {0, 0, 2, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // Starts with valid content, since releasing it could not be observed on an empty texture.
        auto t = MakeTexture(RampPixels(4, 4, [](uint32_t, uint32_t) { return uint8_t(255); }), 4, 4, 0);
        const std::string path = Write("bad.tga", c.file);
        platform::DebugCapture capture;
        CFileLoader file(path, CFileLoader::kWholeFile);
        EXPECT_FALSE(t->LoadTarga(&file, PixelRequest::Import)) << c.what;
        EXPECT_TRUE(t->flags & TextureFlags::Released) << c.what;
        // Either outcome is accepted: no bitmap at all, or a bitmap that no longer holds pixels.
        EXPECT_FALSE(t->bitmap && t->bitmap->HasPixels()) << c.what;
        // Compares in both directions. For the cases marked false it requires only that the text
        // differs from this message, not that nothing was printed.
        EXPECT_EQ(capture.Text() == "Error Loading Targa - Must be 24 or 32 bit true color (no palletes)!\n",
                  c.reported)
            << c.what;
    }
    CTexture unset;
    EXPECT_FALSE(unset.LoadTarga(nullptr, PixelRequest::Import));
}

TEST_F(ImportTest, BmpRowsArriveTopFirstAsRedGreenBlue) {
    // 3 x 2: top row red, green, blue; bottom row white, black, grey.
    const std::vector<uint8_t> bgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    // The same picture is stored bottom-up and then top-down, and the expectations do not change,
    // so the loader has to undo the row order itself.
    for (int32_t h : {2, -2}) {
        const std::string path = Write("img.bmp", Bmp(3, h, 24, bgr));
        CTexture t;
        CFileLoader file(path, CFileLoader::kWholeFile);
        ASSERT_TRUE(t.LoadBitmap(&file, 0)) << h;
        const CTextureBitmap& b = *t.bitmap;
        // With a request of 0 the size stays 3 x 2, not a power of two, and the masks below put
        // red in the first byte although BMP stores blue first.
        EXPECT_EQ(b.width, 3u);
        EXPECT_EQ(b.height, 2u);
        EXPECT_EQ(b.redMask, 0xFFu);
        EXPECT_EQ(b.blueMask, 0xFF0000u);
        EXPECT_EQ(b.alphaMask, 0u);
        EXPECT_TRUE(t.flags & TextureFlags::FromBmp);
        CColor c;
        b.GetTexelColor(c, 0.0f, 0.0f, 0);
        EXPECT_EQ(c.red, 255) << h;
        EXPECT_EQ(c.green, 0);
        // Aims at the middle of a texel: 2.5 / 3 of a width of 3 is column 2. Below, 0.75 of a
        // height of 2 is 1.5, so row 1, where the grey pixel lies.
        b.GetTexelColor(c, 2.5f / 3.0f, 0.0f, 0);
        EXPECT_EQ(c.blue, 255) << h;
        b.GetTexelColor(c, 2.5f / 3.0f, 0.75f, 0);
        EXPECT_EQ(c.red, 128) << h;
        EXPECT_EQ(c.alpha, 255);
    }
    // The import rule makes it the standard layout with opaque alpha.
    const std::string path = Write("img.bmp", Bmp(3, 2, 24, bgr));
    CTexture standard;
    CFileLoader file(path, CFileLoader::kWholeFile);
    ASSERT_TRUE(standard.LoadBitmap(&file, PixelRequest::Import));
    EXPECT_TRUE(standard.bitmap->IsStandardFormat());
    // The standard layout has its bytes in the order blue, green, red, alpha, so red is at index 2
    // and the added opaque alpha at index 3.
    EXPECT_EQ(standard.bitmap->pixels[2], 255);  // red of the top left pixel
    EXPECT_EQ(standard.bitmap->pixels[3], 255);
}

TEST_F(ImportTest, BadBmpFilesFail) {
    const std::vector<uint8_t> bgr(4 * 4 * 3, 9);
    std::vector<uint8_t> shortPixels = Bmp(4, 4, 24, bgr);
    // The full file is 54 + 48 = 102 bytes; with 97 left the header is intact and only the last
    // row is incomplete.
    shortPixels.resize(shortPixels.size() - 5);
    std::vector<uint8_t> hugeWidth = Bmp(4, 4, 24, bgr);
    // Bytes 18 to 21 hold the width, low byte first, so this is 0x7FFFFFFF, the largest positive
    // value. Size computations on it must not wrap to something that seems to fit the file.
    hugeWidth[18] = 0xFF, hugeWidth[19] = 0xFF, hugeWidth[20] = 0xFF, hugeWidth[21] = 0x7F;
    std::vector<uint8_t> hugeOffset = Bmp(4, 4, 24, bgr);
    // Bytes 10 to 13 hold the offset of the pixels. It becomes 0xFF0000F0, far past the end of a
    // 102-byte file.
    hugeOffset[10] = 0xF0, hugeOffset[13] = 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    };
    const Case cases[] = {
        {"8 bits", Bmp(4, 4, 8, bgr), "Bitmap Must be 24 bit color!"},
        {"pixels cut short", shortPixels, "Error Loading Bitmap - Check Path and File Exists!\n"},
        {"huge width", hugeWidth, "Error Loading Bitmap - Check Path and File Exists!\n"},
        {"pixels beyond the file", hugeOffset, "Error Loading Bitmap - Check Path and File Exists!\n"},
        {"not a bitmap", {'P', 'K', 3, 4}, "Error Loading Bitmap - Check Path and File Exists!\n"},
    };
    for (const Case& c : cases) {
        const std::string path = Write("bad.bmp", c.file);
        platform::DebugCapture capture;
        CTexture t;
        CFileLoader file(path, CFileLoader::kWholeFile);
        EXPECT_FALSE(t.LoadBitmap(&file, PixelRequest::Import)) << c.what;
        // An exact comparison, so a failure prints one message and no second one on top of it.
        EXPECT_EQ(capture.Text(), c.message) << c.what;
    }
    platform::DebugCapture capture;
    CTexture missing;
    CFileLoader file(dir / "missing.bmp", CFileLoader::kWholeFile);
    EXPECT_FALSE(missing.LoadBitmap(&file, 0));
    // Searches for the message instead of comparing the whole text, so further output about the
    // missing file is allowed here.
    EXPECT_NE(capture.Text().find("Error Loading Bitmap - Check Path and File Exists!\n"), std::string::npos);
}

// A 2 x 2 input is enlarged to 4 x 4, which gives levels of 16, 4 and 1 pixels, 84 bytes in all. A
// null name becomes "NoName".
TEST(PixelRequests, SmallInputGrowsToFourWithThreeLevels) {
    const uint32_t px[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    CTexture t;
    t.CreateFromPixels(reinterpret_cast<const uint8_t*>(px), 4, 2, 2, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x113,
                       nullptr, true);
    const CTextureBitmap& b = *t.bitmap;
    EXPECT_STREQ(t.name, "NoName");
    EXPECT_EQ(b.width, 4u);
    EXPECT_EQ(b.mipCount, 3u);
    EXPECT_EQ(b.totalBytes, 4u * (16 + 4 + 1));
    const uint32_t* level0 = reinterpret_cast<const uint32_t*>(b.pixels.get());
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(level0[y * 4 + x], px[(y / 2) * 2 + x / 2]) << x << "," << y;
    // Each 2 x 2 block of level 0 repeats one source pixel, so averaging it gives back the
    // original four pixels.
    const uint32_t* level1 = reinterpret_cast<const uint32_t*>(b.GetMipData(1));
    EXPECT_EQ(level1[0], px[0]);
    EXPECT_EQ(level1[3], px[3]);
    // Level 2 averages the four with truncation.
    const uint32_t* level2 = reinterpret_cast<const uint32_t*>(b.GetMipData(2));
    // Red, for example: 0x10 + 0x40 + 0x70 + 0xA0 = 352, and a quarter of that is 88, or 0x58.
    EXPECT_EQ(level2[0], 0xFF586878u);
}

TEST(PixelRequests, LightMapPageBecomesOpaqueStandardWithOneLevel) {
    // The fill also puts 0x33 in the fourth byte, but the alpha mask passed below is 0. The
    // conversion therefore has to write 255 there and not carry the byte over.
    std::vector<uint8_t> px(8 * 8 * 4, 0x33);
    platform::DebugCapture capture;
    CTexture t;
    t.CreateFromPixels(px.data(), 4, 8, 8, 0xFF0000, 0xFF00, 0xFF, 0, 0x103, "LightMap", true);
    EXPECT_EQ(capture.Text(), "CTexture: Converting input into standard 32bit ARGB format.\n");
    const CTextureBitmap& b = *t.bitmap;
    EXPECT_TRUE(b.IsStandardFormat());
    EXPECT_EQ(b.mipCount, 1u);
    EXPECT_FALSE(t.HasAlpha());
    for (size_t i = 0; i < b.totalBytes; i += 4) ASSERT_EQ(b.pixels[i + 3], 255);
    EXPECT_EQ(b.pixels[0], 0x33);
}

TEST(PixelRequests, NoStorageKeepsSizeAndLayoutOnly) {
    CTexture t;
    // Here each side is rounded up by itself, 100 to 128 and 50 to 64, without the square shape
    // that an import produces.
    t.CreateFromPixels(nullptr, 4, 100, 50, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x80 | 0x2, "target", true);
    const CTextureBitmap& b = *t.bitmap;
    EXPECT_EQ(b.width, 128u);
    EXPECT_EQ(b.height, 64u);
    EXPECT_FALSE(b.HasPixels());
    EXPECT_EQ(b.totalBytes, 0u);
    // Without input pixels the alpha counts as all zero.
    EXPECT_EQ(b.flags & 0x404, 0x404u);
}

// Checks single pixels between layouts described by bytes per pixel and four channel masks.
// Channels pass through eight bits: widening fills the low bits with zeros, so five-bit red 31
// becomes 0xF8 and not 0xFF, and narrowing drops them. A source without an alpha mask counts as
// opaque.
TEST(PixelConversion, Table) {
    struct Case {
        const char* what;
        uint32_t source;
        uint32_t sbpp, sr, sg, sb, sa;
        uint32_t dbpp, dr, dg, db, da;
        uint32_t expected;
    };
    // For the 555 row, red 0xFF keeps 31, placed as 0x7C00, and green 0x80 keeps 16, placed as
    // 0x200, which add up to 0x7E00. In the last row red and blue trade places and the alpha 0x12
    // disappears.
    const Case cases[] = {
        {"565 red to standard", 0xF800, 2, 0xF800, 0x7E0, 0x1F, 0, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0xFFF80000},
        {"888 white to 565", 0x00FFFFFF, 3, 0xFF0000, 0xFF00, 0xFF, 0, 2, 0xF800, 0x7E0, 0x1F, 0, 0xFFFF},
        {"standard to 555", 0x80FF8000, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 2, 0x7C00, 0x3E0, 0x1F, 0, 0x7E00},
        {"4444 to standard", 0x8F0F, 2, 0xF00, 0xF0, 0xF, 0xF000, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x80F000F0},
        {"alpha dropped", 0x12345678, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 0xFF, 0xFF00, 0xFF0000, 0, 0x785634},
    };
    for (const Case& c : cases) {
        uint8_t in[4], out[4] = {0, 0, 0, 0};
        WritePixelValue(in, c.sbpp, c.source);
        ConvertPixelFormat(in, out, 1, 1, 4, 4, c.sbpp, c.sr, c.sg, c.sb, c.sa, c.dbpp, c.dr, c.dg, c.db, c.da);
        EXPECT_EQ(ReadPixelValue(out, c.dbpp), c.expected) << c.what;
    }
    // The six green bits, 63, end up at the top of a byte: 63 x 4 = 252. A mask of 0 stands for a
    // missing channel and yields 0.
    EXPECT_EQ(ExtractColorChannel(0x7E0, 0x7E0), 0xFC);
    EXPECT_EQ(ExtractColorChannel(0xABCD, 0), 0);
}

TEST(PixelConversion, PitchesAndBoxFilters) {
    // Rows advance by the pitches, not by the width.
    const uint8_t src[2 * 8] = {1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 7, 8, 9, 9, 9, 9};
    // The rows here are 6 bytes apart for 4 bytes of pixel, while the source rows are 8 apart; the
    // second result therefore starts at byte 6. The 9s in the source are padding that must not be
    // copied.
    uint8_t dst[2 * 6] = {};
    ConvertPixelFormat(src, dst, 1, 2, 8, 6, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 0xFF0000, 0xFF00, 0xFF,
                       0xFF000000);
    EXPECT_EQ(ReadPixelValue(dst, 4), 0x04030201u);
    EXPECT_EQ(ReadPixelValue(dst + 6, 4), 0x08070605u);

    // Four pixels whose averages are not whole: blue is 25 / 4 = 6.25, red 86 / 4 = 21.5 and alpha
    // 1019 / 4 = 254.75, and all three are cut down, not rounded.
    const uint8_t quad[16] = {0, 10, 20, 255, 4, 10, 21, 255, 8, 10, 22, 255, 13, 10, 23, 254};
    uint8_t box[4] = {};
    DownsampleArgb32(quad, box, 2, 2);
    EXPECT_EQ(box[0], 6);
    EXPECT_EQ(box[2], 21);
    EXPECT_EQ(box[3], 254);
    // 565 without alpha: per-channel averages, truncated.
    const uint16_t quad565[4] = {0xF800, 0x0000, 0x0000, 0x0000};
    uint16_t out565 = 0xFFFF;
    DownsampleMasked(reinterpret_cast<const uint8_t*>(quad565), reinterpret_cast<uint8_t*>(&out565), 2, 2, 2,
                     0xF800, 0x7E0, 0x1F, 0);
    EXPECT_EQ(out565, 0x3800);  // 248 / 4 = 62 placed back into five bits
    uint8_t untouched = 77;
    // A source one pixel wide contains no complete 2 x 2 block, so the filter must return without
    // writing.
    DownsampleMasked(quad, &untouched, 1, 4, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    EXPECT_EQ(untouched, 77);
}

TEST(PixelConversion, ResampleTakesNearestSourceColumns) {
    const uint8_t src[3] = {10, 20, 30};
    uint8_t dst[4] = {};
    // Destination column x takes source column x x 3 / 4 without the fraction: 0, 0.75, 1.5 and
    // 2.25 give 0, 0, 1 and 2.
    ResamplePixels(src, dst, 3, 1, 4, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{10, 10, 20, 30}));
}

TEST_F(ImportTest, SaveTargaWritesTheHeaderAndOptionallyFlips) {
    // The value changes from row to row, so the first stored row reveals whether the image was
    // flipped.
    std::vector<uint8_t> px = RampPixels(4, 4, [](uint32_t, uint32_t y) { return uint8_t(y * 60); });
    auto t = MakeTexture(px, 4, 4, 0);
    for (bool flip : {false, true}) {
        const std::string path = dir / (flip ? "f.tga" : "n.tga");
        ASSERT_TRUE(t->SaveTarga(path, flip));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
        ASSERT_EQ(bytes.size(), 18u + 64u);
        EXPECT_EQ(bytes[2], 2);
        EXPECT_EQ(bytes[12], 4);
        EXPECT_EQ(bytes[16], 32);
        EXPECT_EQ(bytes[17], 0x38);
        // Flipping stores the bottom row first, row 3 at byte 48 of the source. The header checked
        // above is the same either way.
        const uint32_t firstRow = flip ? 3 : 0;
        EXPECT_EQ(std::memcmp(&bytes[18], &px[firstRow * 16], 16), 0) << flip;
    }
    // A texture in another layout is brought to the standard one first.
    CTexture page;
    std::vector<uint8_t> rgb(4 * 4 * 3, 0x40);
    page.CreateFromPixels(rgb.data(), 3, 4, 4, 0xFF0000, 0xFF00, 0xFF, 0, 0, "page", true);
    // The conversion is done on the texture itself and not on a temporary copy, so after saving,
    // its bitmap has the standard layout.
    ASSERT_TRUE(page.SaveTarga(dir / "page.tga", false));
    EXPECT_TRUE(page.bitmap->IsStandardFormat());
    platform::DebugCapture capture;
    EXPECT_FALSE(page.SaveTarga(dir / "no/such/folder.tga", false));
    EXPECT_EQ(capture.Text(), "Error Creating File - Check Path and File Exists!\n");
}

TEST(TextureBitmapTexels, WrapAndLevels) {
    std::vector<uint8_t> px(4 * 4 * 4);
    // Blue holds the texel's index, row x 4 + column, so a lookup shows which texel it hit. Only
    // texel 0 is transparent.
    for (uint32_t i = 0; i < 16; ++i) px[4 * i] = uint8_t(i), px[4 * i + 3] = uint8_t(i ? 255 : 0);
    auto t = MakeTexture(px, 4, 4, 0x10);
    CColor c;
    struct Case {
        float u, v;
        uint32_t level;
        uint8_t blue;
    };
    // Coordinates wrap around: 1.25 is read as 0.25 and hits column 1, -0.25 as 0.75 and hits
    // column 3. A v of 0.5 is row 2, whose first index is 8, and 0.99 stays in the last column and
    // row.
    const Case cases[] = {{1.25f, 0.0f, 0, 1}, {0.0f, 0.5f, 0, 8}, {-0.25f, 0.0f, 0, 3}, {0.99f, 0.99f, 0, 15}};
    for (const Case& k : cases) EXPECT_EQ(t->GetTexelColor(c, k.u, k.v, k.level).blue, k.blue) << k.u << "," << k.v;
    // Alpha counts only when the flags say the texture has some.
    EXPECT_EQ(t->GetTexelColor(c, 0.0f, 0.0f, 0).alpha, 0);
    auto opaque = MakeTexture(RampPixels(4, 4, [](uint32_t, uint32_t) { return uint8_t(0); }), 4, 4, 0);
    // The stored alpha is still 0, but with all three alpha bits cleared the lookup has to answer
    // 255.
    opaque->bitmap->flags &= ~0x40Cu;
    EXPECT_EQ(opaque->GetTexelColor(c, 0.0f, 0.0f, 0).alpha, 255);
    // No pixels and no way to load them: white.
    opaque->FreePixels();
    EXPECT_EQ(opaque->GetTexelColor(c, 0.0f, 0.0f, 0).red, 255);
}

// Kind 3 needs a texture with alpha and falls back to 0 without it; kind 2 is accepted in both
// cases.
TEST(TextureBlendMode, Table) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t kind;
        bool twoSided;
        uint32_t blendKind;
    };
    const Case cases[] = {
        {"kind 3 without alpha", 0, 0x300, true, 0},
        {"kind 3 with alpha", 0x8, 0x300, true, 3},
        {"kind 2 without alpha", 0, 0x200, false, 2},
        {"kind 2 with alpha", 0x4, 0x200, false, 2},
    };
    for (const Case& c : cases) {
        CTexture t;
        // The flag starts as the opposite of what is requested, so SetBlendMode has to set it or
        // clear it in each case.
        t.flags = c.flags | (c.twoSided ? 0 : TextureFlags::TwoSided);
        // Bit 0x800 is clear while the kind bits and the bits above it are set. The later check
        // for 0xF000 proves that a new kind leaves all five upper bits alone.
        t.mode = 0xF7FF;
        t.SetBlendMode(c.kind, 0x40, 0x1FF & 0xFF, c.twoSided);
        EXPECT_EQ(t.GetBlendKind(), c.blendKind) << c.what;
        EXPECT_EQ(t.mode & 0xFF, 0x40u) << c.what;
        EXPECT_EQ(t.mode & 0xF800, 0xF000u) << c.what;
        EXPECT_EQ(t.blendValue, 0xFFu) << c.what;
        EXPECT_EQ((t.flags & TextureFlags::TwoSided) != 0, c.twoSided) << c.what;
    }
}

// A detail of 1 keeps the 64-pixel level; 0.75 and 0.5 both skip exactly one level and start at
// 32. A null loader works only when an earlier load left a reference to the file.
TEST(TextureLoad, DetailDropsTheTopLevelAndNeedsAReference) {
    DatabaseGuard guard;
    TempFolder dir;
    auto source = MakeTexture(RampPixels(64, 64, [](uint32_t, uint32_t) { return uint8_t(255); }), 64, 64, 0x13);
    const std::string path = dir / "d.tex";
    ASSERT_TRUE(source->SaveToFile(path, false));
    CTexture never;
    EXPECT_FALSE(never.Load(nullptr, true));
    for (float detail : {1.0f, 0.75f, 0.5f}) {
        ClearBitmapDatabase();
        GetSettings()->detail[0] = detail;
        CTexture t;
        CFileLoader file(path, CFileLoader::kWholeFile);
        ASSERT_TRUE(t.Load(&file, true));
        EXPECT_EQ(t.bitmap->width, detail == 1.0f ? 64u : 32u) << detail;
        // A reload through its own reference reads the file again.
        t.FreePixels();
        ASSERT_TRUE(t.Load(nullptr, true));
        EXPECT_TRUE(t.bitmap->HasPixels());
    }
    // A Targa-sourced texture imports its file again.
    GetSettings()->detail[0] = 1.0f;
    std::vector<uint8_t> bgr(8 * 8 * 3, 60);
    const std::string tga = dir / "t.tga";
    ASSERT_TRUE(platform::WriteWholeFile(tga, Targa(8, 8, 24, bgr)));
    CTexture imported;
    CFileLoader file(tga, CFileLoader::kWholeFile);
    ASSERT_TRUE(imported.LoadTarga(&file, PixelRequest::Import));
    imported.FreePixels();
    // The general Load is called, not LoadTarga, so the texture must remember what kind of file
    // its reference names and run the import again.
    ASSERT_TRUE(imported.Load(nullptr, true));
    EXPECT_TRUE(imported.bitmap->HasPixels());
    EXPECT_TRUE(imported.flags & TextureFlags::FromTarga);
}

}  // namespace

namespace {

// Counts its own destruction through a pointer, so the counter has to outlive the texture that
// holds it. It answers every lookup with the same colour, 1, 2, 3, 4, which the ramp image is not
// expected to give.
struct FakeDeviceTexture : CDDTexture {
    explicit FakeDeviceTexture(int* deletions) : deletions(deletions) {}
    ~FakeDeviceTexture() override { ++*deletions; }
    CColor& GetTexelColor(CColor& out, float, float, uint32_t) override { return out = CColor(1, 2, 3, 4); }
    int* deletions;
};

TEST(TextureDeviceCopy, TexelsComeFromTheCopyAndTheCopyGoesWithTheTexture) {
    int deletions = 0;
    {
        auto t = MakeTexture(RampPixels(4, 4, [](uint32_t, uint32_t) { return uint8_t(255); }), 4, 4, 0);
        // The bitmap takes over this object: the test never deletes it and relies on the texture's
        // destruction to do so.
        t->bitmap->deviceTexture = new FakeDeviceTexture(&deletions);
        // With the system memory pixels gone, lookups have to go to the device copy, which must
        // itself survive this call.
        t->FreePixels();
        CColor c;
        t->GetTexelColor(c, 0.5f, 0.5f, 0);
        EXPECT_EQ(c.red, 1);
        EXPECT_EQ(c.alpha, 255);  // no alpha flags: opaque whatever the copy says
        t->bitmap->flags |= BitmapFlags::AlphaPartial;
        EXPECT_EQ(t->GetTexelColor(c, 0.5f, 0.5f, 0).alpha, 4);
        // The device copy alone is enough for the texture to count as having pixels.
        EXPECT_TRUE(t->HasPixels());
    }
    // Checked after the inner scope has destroyed the texture. A count of 0 would be a leak and 2
    // a double delete.
    EXPECT_EQ(deletions, 1);
}

}  // namespace
