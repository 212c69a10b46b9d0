/*
 * Exercises the binary texture record in both directions: textures built from generated pixels are
 * written raw or JPEG-packed, read back and compared field by field, and hand-built records stand
 * in for older versions. Writing sets the bitmap's key, a CRC that the record carries and the
 * bitmap database is indexed by, so reads of a known key share one bitmap. Because that database
 * is shared state, a test that depends on a record really being decoded must start from an empty
 * one. The remaining tests patch bytes at fixed offsets in a good record and check that the reader
 * refuses it or leaves no pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/core/Crc32.h"
#include "engine/core/FileLoader.h"
#include "engine/scene/KeyframeController.h"
#include "platform/DebugOutput.h"
#include "platform/Jpeg.h"
#include "platform/Window.h"
#include "tests/engine/scene/TextureTestSupport.h"
#include "tests/support/TempFolder.h"

using namespace scene_test;
using testsupport::TempFolder;

namespace {

constexpr uint32_t kMipRequest = 0x13;  // square, power of two, mips

// Reads a little-endian word. Each byte is widened to uint32_t before shifting, because a byte of
// 0x80 or more shifted left by 24 as a promoted int would reach the sign bit. The caller must make
// sure that at + 3 is inside the vector.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Inverse of U32At: the low byte goes first, and four existing bytes are overwritten without
// growing the vector.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Offset of the bitmap record inside a texture record without animation.
constexpr size_t kBitmapAt = 98;
// The bitmap record opens with the key at +0, a zero word at +4 and the length at +8. The 16-bit
// compression is at +14 and the 13 header words start at +16, so the payload begins at 16 + 52 =
// 68, or 166 from the start of the record.
constexpr size_t kPayloadAt = kBitmapAt + 68;

// Compares the 13 header words and the level offsets, which together with the pixels are what the
// key is computed from. Mismatches are reported by index and do not stop the test.
void ExpectSameHeader(const CTextureBitmap& a, const CTextureBitmap& b) {
    uint32_t wa[13], wb[13];
    a.HeaderWords(wa);
    b.HeaderWords(wb);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(wa[i], wb[i]) << "header word " << i;
    for (uint32_t k = 0; k < a.mipCount; ++k) EXPECT_EQ(a.mipOffsets[k], b.mipOffsets[k]) << "level " << k;
}

// Over the levels with sides of 32 or more: smaller levels are all edges to JPEG's subsampled
// chroma and lose more.
int LargestColourDifference(const CTextureBitmap& a, const CTextureBitmap& b) {
    // Both bitmaps must have the same layout, since a's offsets index both pixel arrays. Each
    // level holds a quarter of the bytes of the one before: for 256 x 256, level 3 has 262144 >> 6
    // = 4096 bytes, which is 32 x 32 x 4, and is the last one compared.
    int worst = 0;
    for (uint32_t k = 0; k < a.mipCount && a.GetMipWidth(k) >= 32 && a.GetMipHeight(k) >= 32; ++k) {
        const size_t end = a.mipOffsets[k] + (a.level0Bytes >> (2 * k));
        for (size_t i = a.mipOffsets[k]; i < end; ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    }
    // Every fourth byte was left out because it is alpha, which a JPEG-packed opaque texture reads
    // back as 0 while its source holds 255.
    return worst;
}

// Gives the optional fields values that differ from one another, so that a field dropped or read
// from the wrong place shows up as a mismatch.
TEST(TextureRecord, RawRoundTripKeepsEveryFieldAndTheKey) {
    DatabaseGuard guard;
    auto source = MakeTexture(RampPixels(256, 256, [](uint32_t x, uint32_t) { return uint8_t(x & 1 ? 0 : 200); }),
                              256, 256, kMipRequest);
    source->mode = 0x205;
    source->lodBias = -0.5f;
    source->extra0 = 0.25f;
    source->extra1 = 77;
    source->animation = std::make_unique<CKeyframeController>();
    source->animation->positionKeys = {{0.0f, 0.5f, CVector3(1, 2, 3)}, {2.0f, 0.0f, CVector3(4, 5, 6)}};
    const std::vector<uint8_t> record = RecordOf(*source, false);
    ASSERT_FALSE(record.empty());
    // The version is the first 16-bit word of the record, low byte first; 4102 is what the writer
    // produces.
    EXPECT_EQ(record[0] | record[1] << 8, 4102);

    CTexture copy;
    CFileLoader nowhere;
    // The fourth argument asks for the top level to be dropped; false keeps all levels, so the
    // pixels can be compared byte for byte.
    ASSERT_TRUE(copy.ReadRecord(&nowhere, record.data(), record.size(), false, true));
    EXPECT_STREQ(copy.name, "tex");
    EXPECT_EQ(copy.flags, source->flags);
    EXPECT_EQ(copy.mode, 0x205u);
    EXPECT_EQ(copy.lodBias, -0.5f);
    EXPECT_EQ(copy.extra0, 0.25f);
    EXPECT_EQ(copy.extra1, 77u);
    ASSERT_TRUE(copy.animation);
    EXPECT_EQ(copy.animation->positionKeys.size(), 2u);
    // The controller's length matches the time of its last key, 2.0.
    EXPECT_EQ(copy.animation->length, 2.0f);
    ASSERT_TRUE(copy.bitmap && copy.bitmap->HasPixels());
    // Halving 256 down to 1 takes eight steps, which with level 0 makes nine levels.
    EXPECT_EQ(copy.bitmap->mipCount, 9u);
    ExpectSameHeader(*source->bitmap, *copy.bitmap);
    EXPECT_EQ(std::memcmp(source->bitmap->pixels.get(), copy.bitmap->pixels.get(), source->bitmap->totalBytes), 0);
    EXPECT_EQ(copy.bitmap->key, source->bitmap->key);
    EXPECT_EQ(copy.bitmap->compression, 0);
}

// Rebuilds the CRC independently of the writer. Raw and packed records must carry the same key
// because it covers the unpacked pixels, not the JPEG streams.
TEST(TextureRecord, KeyIsTheCrcOfHeaderOffsetsAndPixelsWhateverThePacking) {
    DatabaseGuard guard;
    auto t = MakeTexture(RampPixels(8, 8, [](uint32_t, uint32_t) { return uint8_t(255); }), 8, 8, kMipRequest);
    const std::vector<uint8_t> raw = RecordOf(*t, false);
    const std::vector<uint8_t> packed = RecordOf(*t, true);
    const CTextureBitmap& b = *t->bitmap;
    uint32_t words[13];
    b.HeaderWords(words);
    // The order matters to the CRC: header words, then level offsets, then pixels. Words are split
    // into bytes low byte first, as they are stored in the record.
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    for (uint32_t k = 0; k < b.mipCount; ++k)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(b.mipOffsets[k] >> (8 * i)));
    bytes.insert(bytes.end(), b.pixels.get(), b.pixels.get() + b.totalBytes);
    const uint32_t expected = Crc32(0, bytes.data(), std::ptrdiff_t(bytes.size()));
    EXPECT_EQ(U32At(raw, kBitmapAt), expected);
    EXPECT_EQ(U32At(packed, kBitmapAt), expected);
    EXPECT_EQ(U32At(raw, kBitmapAt + 4), 0u);
    // The length word counts everything after it.
    EXPECT_EQ(U32At(raw, kBitmapAt + 8), raw.size() - kBitmapAt - 12);
    // The 12 bytes taken off are the key, the zero word and the length word itself.
    EXPECT_EQ(U32At(packed, kBitmapAt + 8), packed.size() - kBitmapAt - 12);
    // 4097 in the compression field marks a JPEG payload; a raw one has 0.
    EXPECT_EQ(packed[kBitmapAt + 14] | packed[kBitmapAt + 15] << 8, 4097);
}

// The database finds bitmaps by key, so a write that changes the key of a registered bitmap has to
// re-register it, or later lookups and the removal on release would use a key it is not filed
// under.
TEST(TextureRecord, WritingMovesTheDatabaseEntryToTheNewKey) {
    DatabaseGuard guard;
    auto t = MakeTexture(RampPixels(8, 8, [](uint32_t, uint32_t) { return uint8_t(255); }), 8, 8, kMipRequest);
    CTextureBitmap* b = t->bitmap;
    const uint32_t before = b->key;
    ASSERT_TRUE(AddBitmapToDatabase(b));
    // Called for its side effect on the key; the returned bytes are not needed.
    RecordOf(*t, false);
    EXPECT_EQ(FindBitmapInDatabase(b->key), b);
    // If the write left the key as it was, looking up the old key rightly finds the bitmap, so the
    // check holds only after a change.
    if (b->key != before) {
        EXPECT_EQ(FindBitmapInDatabase(before), nullptr);
    }
    // Released, it leaves nothing behind.
    const uint32_t now = b->key;
    t->ReleaseBitmap();
    EXPECT_EQ(FindBitmapInDatabase(now), nullptr);
}

// With no pixels, neither level offsets nor image data follow the header, whichever packing is
// asked for. The length word is then 68 - 12 = 56.
TEST(TextureRecord, BitmapWithoutPixelsHasKeyZeroAndAnEmptyPayload) {
    CTexture t;
    t.CreateFromPixels(nullptr, 4, 64, 64, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x80, "target", true);
    EXPECT_EQ(t.bitmap->totalBytes, 0u);
    for (bool jpeg : {false, true}) {
        const std::vector<uint8_t> record = RecordOf(t, jpeg);
        ASSERT_EQ(record.size(), kPayloadAt) << jpeg;
        EXPECT_EQ(U32At(record, kBitmapAt), 0u);
        EXPECT_EQ(U32At(record, kBitmapAt + 8), 56u);
    }
}

// The level offsets take 9 x 4 bytes, so the table of JPEG stream offsets starts at payload + 36.
// Its entries count from the first stream, which is why the first is 0.
TEST(TextureRecord, JpegRoundTripMatchesUpToJpegLoss) {
    DatabaseGuard guard;
    auto source = MakeTexture(RampPixels(256, 256, [](uint32_t, uint32_t) { return uint8_t(255); }), 256, 256,
                              kMipRequest);
    ASSERT_FALSE(source->HasAlpha());
    const std::vector<uint8_t> record = RecordOf(*source, true);
    ASSERT_FALSE(record.empty());
    // No alpha flags: the JPEG offset table follows the mip offsets directly, level 0 at 0.
    EXPECT_EQ(U32At(record, kPayloadAt + 9 * 4), 0u);
    EXPECT_GT(U32At(record, kPayloadAt + 10 * 4), 0u);
    EXPECT_LT(record.size(), source->bitmap->totalBytes / 4);

    TempFolder dir;
    const std::string path = dir / "ramp.tex";
    ASSERT_TRUE(platform::WriteWholeFile(path, record));
    CTexture copy;
    ASSERT_TRUE(copy.Load(nullptr, true) == false);  // no reference yet
    CFileLoader file(path, CFileLoader::kWholeFile);
    ASSERT_TRUE(copy.Load(&file, true));
    ASSERT_TRUE(copy.bitmap && copy.bitmap->HasPixels());
    ExpectSameHeader(*source->bitmap, *copy.bitmap);
    // The decoded colours differ slightly and the alpha is gone, yet the keys match: the copy
    // keeps the key stored in the record, and recomputing it from decoded pixels would give
    // another value.
    EXPECT_EQ(copy.bitmap->key, source->bitmap->key);
    EXPECT_LE(LargestColourDifference(*source->bitmap, *copy.bitmap), 12);
    // Unpacking without an alpha block leaves the alpha bytes 0.
    EXPECT_EQ(copy.bitmap->pixels[3], 0);
    EXPECT_STREQ(copy.fileRef.GetFileName().c_str(), path.c_str());
}

// The alpha block sits between the level offsets and the JPEG offsets, as a length word and then
// either runs or one byte per pixel. It covers the pixels of all levels and is lossless, so the
// alpha read back is compared exactly.
TEST(TextureRecord, AlphaPlaneIsStoredAsRunsOnlyWhenShorter) {
    struct Case {
        const char* what;
        uint8_t (*alpha)(uint32_t, uint32_t);
        bool runs;
    };
    const Case cases[] = {
        {"one value throughout", [](uint32_t, uint32_t) { return uint8_t(128); }, true},
        {"alternating values", [](uint32_t x, uint32_t) { return uint8_t(x & 1 ? 0 : 255); }, false},
    };
    for (const Case& c : cases) {
        DatabaseGuard guard;
        auto source = MakeTexture(RampPixels(32, 32, c.alpha), 32, 32, kMipRequest);
        ASSERT_TRUE(source->HasAlpha()) << c.what;
        // Counts the pixels of all six levels: 1024 + 256 + 64 + 16 + 4 + 1 = 1365.
        const uint32_t pixelCount = source->bitmap->totalBytes / 4;
        const std::vector<uint8_t> record = RecordOf(*source, true);
        const uint32_t mips = source->bitmap->mipCount;
        const uint32_t a = U32At(record, kPayloadAt + 4 * mips);
        if (c.runs) {
            // 1365 pixels: five runs of 255 and one of 90.
            EXPECT_EQ(a, 2u * ((pixelCount + 254) / 255)) << c.what;
            // A run takes two bytes with its length in the second, and 255 is the longest a byte
            // can hold. The six runs take 12 bytes, and the last byte of the block is the 90 left
            // over.
            EXPECT_EQ(record[kPayloadAt + 4 * mips + 4 + 1], 255);
            EXPECT_EQ(record[kPayloadAt + 4 * mips + 4 + a - 1], pixelCount % 255);
        } else {
            // Level 0 alone changes value at each step along a row, so runs would need about 2 x
            // 1024 bytes against 1365 for the plain plane. The length word equal to the pixel
            // count shows that the plain form was chosen.
            EXPECT_EQ(a, pixelCount) << c.what;
        }
        TempFolder dir;
        const std::string path = dir / "alpha.tex";
        ASSERT_TRUE(platform::WriteWholeFile(path, record));
        CTexture copy;
        CFileLoader file(path, CFileLoader::kWholeFile);
        ASSERT_TRUE(copy.Load(&file, true));
        ASSERT_TRUE(copy.bitmap->HasPixels());
        for (uint32_t i = 0; i < pixelCount; ++i)
            ASSERT_EQ(copy.bitmap->pixels[4 * i + 3], source->bitmap->pixels[4 * i + 3]) << c.what << " pixel " << i;
    }
}

// Dropping level 0 has to rewrite the whole header, not just skip pixels: sides, logarithms, level
// count, byte counts and offsets all move down one level. A short chain such as 4 x 4 with three
// levels ignores the request.
TEST(TextureRecord, DroppingTheTopLevelHalvesLongChainsOnly) {
    for (bool jpeg : {false, true}) {
        DatabaseGuard guard;
        auto big = MakeTexture(RampPixels(256, 256, [](uint32_t, uint32_t) { return uint8_t(255); }), 256, 256,
                               kMipRequest);
        TempFolder dir;
        const std::string path = dir / "big.tex";
        ASSERT_TRUE(platform::WriteWholeFile(path, RecordOf(*big, jpeg)));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
        CFileLoader file(path, CFileLoader::kWholeFile);
        CTexture dropped;
        ASSERT_TRUE(dropped.ReadRecord(&file, bytes.data(), bytes.size(), true, true));
        const CTextureBitmap& b = *dropped.bitmap;
        EXPECT_EQ(b.width, 128u) << jpeg;
        EXPECT_EQ(b.height, 128u);
        EXPECT_EQ(b.mipCount, 8u);
        EXPECT_EQ(b.log2Width, 7u);
        EXPECT_EQ(b.log2Height, 7u);
        EXPECT_EQ(b.level0Bytes, 65536u);
        // Offsets are rebased by the size of the dropped level: the old level 2 began at 262144 +
        // 65536 = 327680, and less 262144 that is 65536.
        EXPECT_EQ(b.mipOffsets[1], 65536u);
        EXPECT_EQ(b.totalBytes, big->bitmap->totalBytes - 262144u);
        ASSERT_TRUE(b.HasPixels());
        // The new level 0 is the old level 1.
        const uint8_t* old1 = big->bitmap->GetMipData(1);
        int worst = 0;
        for (size_t i = 0; i < 65536; ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(int(old1[i]) - int(b.pixels[i])));
        // Raw levels must match exactly; packed ones may differ by the JPEG loss.
        EXPECT_LE(worst, jpeg ? 12 : 0);
    }
    DatabaseGuard guard;
    auto small = MakeTexture(RampPixels(4, 4, [](uint32_t, uint32_t) { return uint8_t(255); }), 4, 4, kMipRequest);
    const std::vector<uint8_t> record = RecordOf(*small, false);
    // With the database empty, the read cannot be answered by a stored bitmap that has the same
    // key.
    ClearBitmapDatabase();
    CTexture whole;
    ASSERT_TRUE(whole.ReadRecord(nullptr, record.data(), record.size(), true, true));
    EXPECT_EQ(whole.bitmap->mipCount, 3u);
    EXPECT_EQ(whole.bitmap->width, 4u);
}

TEST(TextureRecord, NewerVersionShowsTheBoxAndKeepsNoContent) {
    // The null backend keeps the text of the last message box, so the test can read it without a
    // real window.
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    DatabaseGuard guard;
    auto t = MakeTexture(RampPixels(4, 4, [](uint32_t, uint32_t) { return uint8_t(255); }), 4, 4, 0);
    std::vector<uint8_t> record = RecordOf(*t, false);
    // 4103 is one above the version the writer produces; it is stored low byte first.
    record[0] = uint8_t(4103 & 0xFF);
    record[1] = uint8_t(4103 >> 8);
    CTexture copy;
    EXPECT_FALSE(copy.ReadRecord(nullptr, record.data(), record.size(), false, true));
    EXPECT_EQ(platform::GetNullDisplayState()->lastMessageBox, "Version Waring: Texture Version is too new for this build!");
    EXPECT_EQ(copy.bitmap, nullptr);
    EXPECT_TRUE(copy.flags & TextureFlags::Released);

    // A version word no build ever wrote (random bytes, another kind of file) is a damaged file.
    record[0] = 0x3A, record[1] = 0xC7;
    // The loader supplies the file name for the message, while the bytes being read are those of
    // the record passed in.
    const CFileLoader file("data/textures/noise.tex", CFileLoader::kWholeFile);
    platform::DebugCapture log;
    EXPECT_FALSE(copy.ReadRecord(&file, record.data(), record.size(), false, true));
    EXPECT_EQ(platform::GetNullDisplayState()->lastMessageBox,
              "Damaged Texture: Texture file 'data/textures/noise.tex' is damaged and cannot be read.");
    // The bytes 0x3A, 0xC7 read low byte first give 0xC73A, which is 51002.
    EXPECT_NE(log.Text().find("its version word 51002 is none a build writes"), std::string::npos) << log.Text();
    // The checks above are all EXPECTs, which do not return, so this reset is reached after a
    // failure too. An ASSERT that failed would leave the null backend in place for later tests.
    platform::ResetWindowSystem();
}

// A version 4097 record packed with absolute offsets, as older tools wrote them, at an offset
// inside its file.
std::vector<uint8_t> LegacyJpegRecord(uint32_t fileOffset, uint16_t storedCompression) {
    std::vector<uint8_t> rgb(8 * 8 * 3);
    // A single flat colour keeps the JPEG loss small enough for the narrow tolerances used on the
    // decoded pixels.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i % 3 == 0 ? 200 : i % 3 == 1 ? 100 : 50);
    std::vector<uint8_t> level0, level1;
    EXPECT_TRUE(platform::JpegCompressRgb(rgb.data(), 8, 8, 90, level0, nullptr));
    // Level 1 can use the first 48 bytes of the same buffer because all pixels are equal.
    EXPECT_TRUE(platform::JpegCompressRgb(rgb.data(), 4, 4, 90, level1, nullptr));
    platform::ByteWriter w;
    w.U16(4097);
    w.U16(storedCompression);
    w.FixedString("legacy", 68);
    // Here the flags 0x13 come after the masks, followed by two zero words, the logarithms 3 and
    // 3, and two levels. Level 0 takes 8 x 8 x 4 = 256 bytes and level 1 adds 64, which makes 320.
    const uint32_t body[18] = {8, 8, 4, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x13, 0, 0, 3, 3, 2, 256, 320, 0, 0};
    for (uint32_t v : body) w.U32(v);
    w.U32(0);
    w.U32(256);
    // The 8 skips the two offset words about to be written. For a record at 84, 152 bytes are
    // already written, so the first stream is at 84 + 152 + 8 = 244.
    const uint32_t streams = fileOffset + uint32_t(w.Size()) + 8;
    w.U32(streams);
    w.U32(streams + uint32_t(level0.size()));
    w.Bytes(level0.data(), level0.size());
    w.Bytes(level1.data(), level1.size());
    return w.Take();
}

TEST(TextureRecord, Version4097ReadsAbsoluteJpegOffsetsWhateverItsCompressionSays) {
    DatabaseGuard guard;
    TempFolder dir;
    // An archive entry 76 bytes into its file: absolute offsets count from the file's start.
    const uint32_t at = 8 + 76;
    const std::vector<uint8_t> record = LegacyJpegRecord(at, 0);
    // Eight leading bytes and one 76-byte directory entry come before the record. The entry holds
    // its data offset at +68 and its size at +72.
    std::vector<uint8_t> file(at, 0);
    PutU32(file, 0, 1);
    PutU32(file, 8 + 68, at);
    PutU32(file, 8 + 72, uint32_t(record.size()));
    file.insert(file.end(), record.begin(), record.end());
    const std::string path = dir / "legacy.mob";
    ASSERT_TRUE(platform::WriteWholeFile(path, file));
    CFileLoader entry(path, 0);
    ASSERT_EQ(entry.GetEntryOffset(), at);
    CTexture t;
    ASSERT_TRUE(t.Load(&entry, true));
    ASSERT_TRUE(t.bitmap && t.bitmap->HasPixels());
    // The record stored compression 0, but version 4097 is read as JPEG with absolute offsets
    // regardless, and the bitmap reports that as 4096.
    EXPECT_EQ(t.bitmap->compression, 4096);
    EXPECT_EQ(t.bitmap->key, 0u);
    EXPECT_EQ(BitmapDatabaseSize(), 0u);  // legacy bitmaps are never shared
    EXPECT_EQ(t.bitmap->flags, 0x13u);
    // Blend kind 0 becomes 1 with the alpha reference bits.
    EXPECT_EQ(t.mode, 0x11Eu);
    EXPECT_NEAR(t.bitmap->pixels[2], 200, 6);  // red at 0xFF0000
    EXPECT_NEAR(t.bitmap->pixels[1], 100, 6);
    EXPECT_NEAR(t.bitmap->pixels[256 + 0], 50, 6);  // level 1 blue
    EXPECT_EQ(t.version, 4102);
}

// Each later version puts more in front of the name: 4099 has only the extras, 4100 adds the
// drawing fields before them, and 4101 adds the animation before those. A group read for the wrong
// version would shift everything after it, so the name and last pixel serve as alignment checks.
TEST(TextureRecord, LegacyVersionsReadTheirOwnFields) {
    DatabaseGuard guard;
    struct Case {
        uint16_t version;
        bool animation, drawing, extras;
    };
    const Case cases[] = {{4099, false, false, true}, {4100, false, true, true}, {4101, true, true, true}};
    for (const Case& c : cases) {
        platform::ByteWriter w;
        w.U16(c.version);
        w.U16(0);  // raw
        if (c.version == 4101) {
            // A word of 1 announces that an animation block follows.
            w.U32(1);
            CKeyframeController k;
            k.scalarKeys = {{0.0f, 0.0f, 0.5f, 0.5f}};
            k.Write(w);
        }
        if (c.drawing) {
            w.U32(0x234);  // blend kind 2 is kept
            w.F32(-1.5f);
            w.U32(0x80);
        }
        if (c.extras) {
            w.F32(0.75f);
            // The stored length is 12 but 13 bytes follow, since the terminator is not counted.
            // The reader has to step over both text and terminator to find the name.
            w.U32(12);
            w.Bytes("skipped text", 13);
        }
        w.FixedString("old", 68);
        const uint32_t body[18] = {2, 2, 4, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x8 | 0x20, 0, 0, 1, 1, 1, 16, 16, 0, 0};
        for (uint32_t v : body) w.U32(v);
        w.U32(0);
        for (uint8_t i = 0; i < 16; ++i) w.U8(uint8_t(i * 3));
        const std::vector<uint8_t> record = w.Take();
        CTexture t;
        ASSERT_TRUE(t.ReadRecord(nullptr, record.data(), record.size(), false, true)) << c.version;
        EXPECT_STREQ(t.name, "old") << c.version;
        EXPECT_EQ(t.animation != nullptr, c.animation) << c.version;
        if (c.drawing) {
            EXPECT_EQ(t.mode, 0x234u) << c.version;
            EXPECT_EQ(t.lodBias, -1.5f);
            EXPECT_EQ(t.blendValue, 0x80u);
            EXPECT_FALSE(t.flags & TextureFlags::TwoSided);
        } else {
            // Blend kind 0 becomes 1; with alpha the texture turns two-sided.
            EXPECT_EQ(t.mode, 0x11Eu) << c.version;
            EXPECT_TRUE(t.flags & TextureFlags::TwoSided) << c.version;
        }
        EXPECT_EQ(t.extra0, 0.75f) << c.version;
        EXPECT_EQ(t.extra1, 12u);
        ASSERT_TRUE(t.bitmap && t.bitmap->HasPixels()) << c.version;
        EXPECT_EQ(t.bitmap->flags, 0x28u);
        // The last of the 16 pixel bytes is 15 x 3 = 45.
        EXPECT_EQ(t.bitmap->pixels[15], 45);
        EXPECT_EQ(t.bitmap->compression, 0);
    }
}

// The second read finds the first one's bitmap by key and takes a reference instead of making
// another. The bitmap and its database entry go only when the count reaches zero, and the debug
// messages mark the first entry and the last removal.
TEST(TextureRecord, SharedBitmapsAreCountedAndLeaveTheDatabaseWithTheirLastTexture) {
    DatabaseGuard guard;
    auto source = MakeTexture(RampPixels(16, 16, [](uint32_t, uint32_t) { return uint8_t(255); }), 16, 16, 0);
    const std::vector<uint8_t> record = RecordOf(*source, false);
    platform::DebugCapture capture;
    auto a = std::make_unique<CTexture>();
    auto b = std::make_unique<CTexture>();
    ASSERT_TRUE(a->ReadRecord(nullptr, record.data(), record.size(), false, true));
    ASSERT_TRUE(b->ReadRecord(nullptr, record.data(), record.size(), false, true));
    EXPECT_NE(capture.Text().find("CTexture: Adding First Bitmap to Bitmap Database!\n"), std::string::npos);
    ASSERT_EQ(a->bitmap, b->bitmap);
    EXPECT_EQ(a->bitmap->refCount, 2u);
    EXPECT_EQ(BitmapDatabaseSize(), 1u);

    // A bitmap made from pixels whose written key equals the stored one is not in the database,
    // so releasing it leaves the shared entry alone.
    platform::ByteWriter scratch;
    source->WriteRecord(scratch, false);
    EXPECT_EQ(source->bitmap->key, a->bitmap->key);
    source.reset();
    EXPECT_EQ(FindBitmapInDatabase(a->bitmap->key), a->bitmap);

    a.reset();
    ASSERT_TRUE(b->bitmap->HasPixels());
    EXPECT_EQ(b->bitmap->refCount, 1u);
    EXPECT_EQ(capture.Text().find("Last Bitmap Removed"), std::string::npos);
    b.reset();
    EXPECT_EQ(BitmapDatabaseSize(), 0u);
    EXPECT_NE(capture.Text().find("CTexture: Last Bitmap Removed from the Bitmap Database!\n"), std::string::npos);
}

// Damages one thing at a time in a good 16 x 16 record. The read may either fail or succeed
// without pixels; what it must not do is present pixels from inconsistent sizes.
TEST(TextureRecord, MalformedRecordsFailCleanly) {
    DatabaseGuard guard;
    auto source = MakeTexture(RampPixels(16, 16, [](uint32_t, uint32_t) { return uint8_t(255); }), 16, 16,
                              kMipRequest);
    const std::vector<uint8_t> good = RecordOf(*source, false);
    struct Case {
        const char* what;
        size_t at;  // 0: cut the record to `value` bytes instead
        uint32_t value;
    };
    // The values target particular checks. Level 1 holds 256 bytes, so the offset 0xFFFFFF00 plus
    // that size wraps to 0 in 32 bits and would pass a bounds test done that way. Offset 94 is the
    // animation word just before the bitmap record; setting it to 1 makes the reader look for an
    // animation block where the bitmap starts.
    const Case cases[] = {
        {"cut inside the header", 0, 50},
        {"cut inside the bitmap header", 0, kBitmapAt + 30},
        {"cut inside the pixels", 0, uint32_t(good.size() - 10)},
        {"width beyond the data", kBitmapAt + 16, 4096},
        {"huge mip count", kBitmapAt + 56, 0xFFFFFFFF},
        {"total bytes beyond the data", kBitmapAt + 64, 0x7FFFFFFF},
        {"offset beyond the pixels", kPayloadAt + 4, 0xFFFFFF00},
        {"bytes per pixel 0", kBitmapAt + 24, 0},
        {"animation block that does not fit", 94, 1},
        {"unknown compression", kBitmapAt + 14, 7},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // The compression field is 16 bits wide, so it is patched as two bytes; PutU32 would also
        // overwrite the low half of the width that follows it.
        if (c.at == 0) bad.resize(c.value);
        else if (c.at == kBitmapAt + 14) bad[c.at] = uint8_t(c.value), bad[c.at + 1] = 0;
        else PutU32(bad, c.at, c.value);
        // The damaged records still carry the original key in most cases, so a bitmap stored under
        // it could otherwise be shared and hide the damage.
        ClearBitmapDatabase();
        platform::DebugCapture capture;
        CTexture t;
        const bool read = t.ReadRecord(nullptr, bad.data(), bad.size(), false, true);
        EXPECT_TRUE(!read || !t.bitmap || !t.bitmap->HasPixels()) << c.what;
        EXPECT_EQ(t.HasPixels(), false) << c.what;
    }
    // A legacy record of an unknown version is reported.
    std::vector<uint8_t> legacy = good;
    legacy[0] = 0x00;
    legacy[1] = 0x10;  // 4096
    platform::DebugCapture capture;
    CTexture t;
    EXPECT_FALSE(t.ReadRecord(nullptr, legacy.data(), legacy.size(), false, true));
    EXPECT_EQ(capture.Text(), "CTexture: Unknown Texture Data Format!\n");
}

// A packed level whose stored offset lies inside level 0 has no place once level 0 is dropped.
TEST(TextureRecord, PackedLevelInsideTheDroppedLevelFailsTheRecord) {
    DatabaseGuard guard;
    auto source = MakeTexture(RampPixels(16, 16, [](uint32_t, uint32_t) { return uint8_t(255); }), 16, 16,
                              kMipRequest);
    std::vector<uint8_t> record = RecordOf(*source, true);
    ASSERT_EQ(source->bitmap->mipCount, 5u);
    // The 64 bytes of level 2 still fit inside the pixels when all levels are kept, so that read
    // succeeds. Dropping level 0 lowers offsets by its 1024 bytes, and 0 - 1024 has no valid
    // position.
    PutU32(record, kPayloadAt + 4 * 2, 0);  // level 2 at the start of level 0
    for (bool drop : {false, true}) {
        ClearBitmapDatabase();
        platform::DebugCapture capture;
        CTexture t;
        const bool read = t.ReadRecord(nullptr, record.data(), record.size(), drop, true);
        EXPECT_EQ(read && t.HasPixels(), !drop) << drop;
    }
}

TEST(TextureRecord, CorruptJpegLevelIsReportedAndLeftBlack) {
    DatabaseGuard guard;
    auto source = MakeTexture(RampPixels(16, 16, [](uint32_t, uint32_t) { return uint8_t(255); }), 16, 16,
                              kMipRequest);
    std::vector<uint8_t> record = RecordOf(*source, true);
    const uint32_t mips = source->bitmap->mipCount;
    // The pixels are opaque, so there is no alpha block and the streams follow two tables of five
    // words each, at payload + 40.
    const size_t streams = kPayloadAt + 8 * mips;
    // Scramble level 0's entropy data (past its tables) and cut level 4's stream short.
    for (size_t i = streams + 300; i < streams + 340; ++i) record[i] ^= 0x5A;
    // Entry 4 of the JPEG offset table, counted from the first stream. The cut leaves only 20
    // bytes of that stream, too few for a complete JPEG image.
    const uint32_t last = U32At(record, kPayloadAt + 4 * mips + 4 * 4);
    record.resize(streams + last + 20);
    TempFolder dir;
    const std::string path = dir / "corrupt.tex";
    ASSERT_TRUE(platform::WriteWholeFile(path, record));
    platform::DebugCapture capture;
    CTexture t;
    CFileLoader file(path, CFileLoader::kWholeFile);
    // A level that fails to decode does not fail the whole load; the other levels stay usable.
    ASSERT_TRUE(t.Load(&file, true));
    ASSERT_TRUE(t.bitmap->HasPixels());
    EXPECT_NE(capture.Text().find("Previous error pertains to: JPEG Decompression failed.\n"), std::string::npos);
    // Level 1 decoded; level 4 is black.
    EXPECT_GT(t.bitmap->GetMipData(1)[2], 100);
    EXPECT_EQ(t.bitmap->GetMipData(4)[2], 0);
}

// The header agrees with itself, as 4096 x 4096 x 4 is 1 << 26 bytes, so only a comparison with
// the amount of data present can reject it.
TEST(TextureRecord, PackedHeaderPromisingMorePixelsThanItsDataIsRefused) {
    DatabaseGuard guard;
    auto source = MakeTexture(RampPixels(8, 8, [](uint32_t, uint32_t) { return uint8_t(255); }), 8, 8, 0);
    std::vector<uint8_t> record = RecordOf(*source, true);
    // A consistent 4096 x 4096 single-level header over the 8 x 8 level's few hundred bytes.
    const uint32_t words[13] = {4096, 4096, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x20, 12, 12, 1, 1u << 26, 1u << 26};
    for (int i = 0; i < 13; ++i) PutU32(record, kBitmapAt + 16 + 4 * i, words[i]);
    PutU32(record, kBitmapAt, 0x12345678);
    CTexture t;
    EXPECT_FALSE(t.ReadRecord(nullptr, record.data(), record.size(), false, true));
    EXPECT_FALSE(t.HasPixels());
}

TEST(TextureRecord, FailedPackingFailsTheRecord) {
    DatabaseGuard guard;
    auto t = MakeTexture(RampPixels(16, 16, [](uint32_t, uint32_t) { return uint8_t(255); }), 16, 16, kMipRequest);
    t->bitmap->mipOffsets[2] = t->bitmap->totalBytes;  // a level that lies outside the pixels
    platform::ByteWriter out;
    // A byte already in the writer shows that a failed record leaves earlier output untouched and
    // adds nothing of its own: the size must still be 1.
    out.U8(9);
    EXPECT_FALSE(t->WriteRecord(out, true));
    EXPECT_EQ(out.Size(), 1u);
    EXPECT_FALSE(t->SaveToFile("unused-never-written.tex", true));
}

// The parent folders of the first path do not exist, so creating the file fails; the same texture
// then saves into the existing folder, which shows that the path was the cause.
TEST(TextureRecord, SaveToFileReportsAFileThatCannotBeCreated) {
    DatabaseGuard guard;
    auto t = MakeTexture(RampPixels(4, 4, [](uint32_t, uint32_t) { return uint8_t(255); }), 4, 4, 0);
    TempFolder dir;
    platform::DebugCapture capture;
    const std::string bad = dir / "missing/folder/x.tex";
    EXPECT_FALSE(t->SaveToFile(bad, false));
    EXPECT_EQ(capture.Text(), "Error Creating File: '" + bad + "' - Check Path and File Attributes!\n");
    EXPECT_TRUE(t->SaveToFile(dir / "x.tex", false));
}

}  // namespace
