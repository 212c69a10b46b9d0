// BMP files made by ImageMagick, or by hand after the format's layout, read pixel for pixel as
// ImageMagick itself reads them; and the section's own BMP files read back by ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ui/DibFile.h"
#include "engine/ui/SectionDib.h"
#include "platform/FileSystem.h"
#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"

using testsupport::TempFolder;

namespace {

// At 24 bits a row has 21 bytes and is padded to 24; at 16 bits it has 14 and is padded to 16.
constexpr int kW = 7, kH = 5;  // odd width: rows with padding

// The search runs once per process, since the result is static. It is null when neither command
// exists, so each test checks it and skips before ToolPixels or a command line makes a string from
// it.
const char* ImageTool() {
    static const char* tool = testsupport::Installed("magick") ? "magick" : testsupport::Installed("convert") ? "convert" : nullptr;
    return tool;
}

// Success means exit status 0; whatever the command prints is discarded.
bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> Bytes(const std::string& path) {
    std::vector<uint8_t> v;
    platform::ReadWholeFile(path, v);
    return v;
}

// The file as ImageMagick decodes it: red, green, blue bytes per pixel, top row first.
std::vector<uint8_t> ToolPixels(const TempFolder& tmp, const std::string& file) {
    // The same output file is reused by each call. A failed command returns an empty vector
    // instead of reading it, so the pixels of an earlier picture cannot pass for the new ones, and
    // the size check of the callers fails.
    const std::string out = tmp / "decoded.rgb";
    if (!RunQuietly(std::string(ImageTool()) + " '" + file + "' -depth 8 rgb:'" + out + "'")) return {};
    return Bytes(out);
}

// A picture of varied colours (every channel runs through its range) as a PPM file.
std::string WritePpm(const TempFolder& tmp) {
    std::string ppm = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    // Each sum is cut to its low byte. Pixel 1 gets red 37, green 37 + 91 + 13 = 141 and blue 37 +
    // 182 + 26 = 245.
    for (int i = 0; i < kW * kH; ++i)
        for (int c = 0; c < 3; ++c) ppm.push_back(char((i * 37 + c * 91 + i * c * 13) & 0xFF));
    tmp.Put("picture.ppm", ppm);
    return tmp / "picture.ppm";
}

// Counts the set bits, wherever they lie: 0x7E0 gives 6. Only the width of a channel matters to
// the comparisons, not its position.
int Bits(uint32_t mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += mask & 1;
    return n;
}

// Every pixel of the loaded file equals ImageMagick's reading of it, to the bits the masks hold.
void ExpectSameAsTool(const TempFolder& tmp, const std::string& file, int expectDepth, const uint32_t masks[3]) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> want = ToolPixels(tmp, file);
    // Expects 7 * 5 * 3 = 105 bytes, which also keeps the indexing below in range. A failed ASSERT
    // leaves only this helper, so the calling test goes on with its next case.
    ASSERT_EQ(want.size(), size_t(kW) * kH * 3);
    CDibRef d = LoadDibFromFile(file.c_str());
    ASSERT_TRUE(d && (d->Flags() & DIB_PIXELS_VALID));
    EXPECT_EQ(d->Depth(), expectDepth);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const uint32_t c = uint32_t(d->GetPixel(x, y));
            for (int k = 0; k < 3; ++k) {
                // Low bits that the file cannot hold are left out of the comparison, because two
                // readers may fill them differently. A mask of 0x3E0 has 5 bits, so 3 are dropped;
                // a full 8-bit channel drops none.
                const int drop = 8 - std::min(8, Bits(masks[k]));
                // GetPixel has red in its low byte, so channel k matches byte k of the red, green,
                // blue triple from the tool.
                const uint32_t got = ((c >> (8 * k)) & 0xFF) >> drop;
                const uint32_t exp = uint32_t(want[(size_t(y) * kW + x) * 3 + k]) >> drop;
                // The counter grows on each mismatch, but the text is written only for the first,
                // while the count is still 0.
                if (got != exp && !wrong++)
                    first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(k) +
                            ": " + std::to_string(got) + " != " + std::to_string(exp);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << first;
}

// Stores the low byte first, as BMP fields require. The vector must already reach past the second
// byte, since nothing is appended.
void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    Put16(f, at, v & 0xFFFF);
    Put16(f, at + 2, v >> 16);
}

// A bottom-up BMP with a 40-byte info header, the masks after it when given, and pixel words
// made from the pixel index.
std::vector<uint8_t> HandMadeBmp(int depth, const uint32_t* masks) {
    // The file header takes 14 bytes and the info header 40. Three masks add 12 more, so the
    // pixels start at 54 or at 66.
    const size_t bits = 54 + (masks ? 12 : 0);
    // Rounds each row up to whole 32-bit words. At 16 bits: (112 + 31) / 32 = 4 words, or 16 bytes
    // for 14 bytes of pixels.
    const size_t row = ((size_t(kW) * depth + 31) / 32) * 4;
    std::vector<uint8_t> f(bits + row * kH, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, uint32_t(f.size()));
    Put32(f, 10, uint32_t(bits));
    Put32(f, 14, 40);
    Put32(f, 18, kW);
    Put32(f, 22, kH);
    Put16(f, 26, 1);
    Put16(f, 28, uint32_t(depth));
    // Compression 3 announces the channel masks that follow the header; 0 means the default layout
    // of the depth.
    Put32(f, 30, masks ? 3 : 0);
    if (masks)
        for (int k = 0; k < 3; ++k) Put32(f, 54 + 4 * size_t(k), masks[k]);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t i = uint32_t(y * kW + x);
            // Spreads the small index over the whole word, so that masks at high and low positions
            // both find varied bits. Index 1 gives 0x9E377931, of which a 16-bit file keeps
            // 0x7931.
            const uint32_t v = i * 0x9E3779B1u ^ (i << 7);
            if (depth == 16)
                Put16(f, bits + size_t(y) * row + 2 * size_t(x), v & 0xFFFF);
            else
                Put32(f, bits + size_t(y) * row + 4 * size_t(x), v);
        }
    return f;
}

}  // namespace

TEST(ForeignBmp, FilesMadeByImageMagickReadAsItReadsThem) {
    if (!ImageTool()) GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder tmp;
    const std::string ppm = WritePpm(tmp);
    struct Case {
        const char* options;
        int depth;
        uint32_t masks[3];
    };
    // The depth is the one the loader must choose for the file. The masks only say how many bits
    // of each channel are compared.
    const Case cases[] = {
        {"-define bmp:subtype=RGB555", 15, {0x7C00, 0x3E0, 0x1F}},
        {"-define bmp:subtype=RGB565", 16, {0xF800, 0x7E0, 0x1F}},
        {"-alpha on", 32, {0xFF0000, 0xFF00, 0xFF}},  // bit fields with an alpha mask
        {"-type TrueColor", 24, {0xFF0000, 0xFF00, 0xFF}},
    };
    for (const Case& c : cases) {
        const std::string out = tmp / "made.bmp";
        // The bmp: prefix sets the output format. The file is overwritten in each round, so it has
        // to be compared before the next one.
        ASSERT_TRUE(RunQuietly(std::string(ImageTool()) + " '" + ppm + "' " + c.options + " 'bmp:" + out + "'")) << c.options;
        ExpectSameAsTool(tmp, out, c.depth, c.masks);
    }
}

TEST(ForeignBmp, MasksDecideTheChannelsOfSixteenAndThirtyTwoBitFiles) {
    if (!ImageTool()) GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder tmp;
    // Without withMasks the masks are not written to the file, yet they still tell the comparison
    // how many bits to check.
    struct Case {
        int depth;
        bool withMasks;
        uint32_t masks[3];  // red, green, blue
        int sectionDepth;
    };
    // Layouts other than 5-5-5 and 5-6-5 are expected to be widened to 24 bits. For 4-4-4 the
    // comparison drops four bits, so only the upper half of each channel has to agree.
    const Case cases[] = {
        {16, false, {0x7C00, 0x3E0, 0x1F}, 15},           // no masks: 5-5-5 by definition
        {16, true, {0x7C00, 0x3E0, 0x1F}, 15},
        {16, true, {0xF800, 0x7E0, 0x1F}, 16},
        {16, true, {0x0F00, 0x00F0, 0x000F}, 24},         // 4-4-4 decoded
        {16, true, {0x001F, 0x07E0, 0xF800}, 24},         // 5-6-5 with red low
        {32, true, {0x000000FF, 0x0000FF00, 0x00FF0000}, 32},  // red in the low byte
        {32, true, {0xFF000000, 0x00FF0000, 0x0000FF00}, 32},
        {32, false, {0xFF0000, 0xFF00, 0xFF}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << std::hex << c.masks[0]);
        tmp.Put("hand.bmp", HandMadeBmp(c.depth, c.withMasks ? c.masks : nullptr));
        ExpectSameAsTool(tmp, tmp / "hand.bmp", c.sectionDepth, c.masks);
    }
}

TEST(ForeignBmp, ImageMagickReadsTheSectionsFilesAsDrawn) {
    if (!ImageTool()) GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder tmp;
    struct Case {
        int depth;
        uint32_t masks[3];  // the bits each channel keeps
    };
    // At depth 8 the full masks ask for exact equality in all eight bits of each channel.
    const Case cases[] = {
        {8, {0xFF, 0xFF, 0xFF}},
        {15, {0x7C00, 0x3E0, 0x1F}},
        {16, {0xF800, 0x7E0, 0x1F}},
        {24, {0xFF0000, 0xFF00, 0xFF}},
        {32, {0xFF0000, 0xFF00, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        CDibRef s = CreateSectionDib(DibSize{kW, kH}, c.depth);
        ASSERT_TRUE(s && s->Pixels());
        std::vector<uint8_t> drawn;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t i = uint32_t(y * kW + x);
                ASSERT_EQ(s->SetPixel(x, y, (i * 0x2F1B37u) & 0xFFFFFF), 1);
                // The colour is read back because a surface of low depth may not hold it exactly;
                // the file is compared with what the surface kept, not with what was asked for.
                // Index 1 asks for 0x2F1B37, which is red 0x37, green 0x1B and blue 0x2F.
                const uint32_t got = uint32_t(s->GetPixel(x, y));
                drawn.insert(drawn.end(), {uint8_t(got), uint8_t(got >> 8), uint8_t(got >> 16)});
            }
        const std::string file = tmp / "section.bmp";
        ASSERT_EQ(s->SaveToFile(file.c_str()), 1);
        const std::vector<uint8_t> seen = ToolPixels(tmp, file);
        // Must hold before the loop, which indexes both vectors with the same position.
        ASSERT_EQ(seen.size(), drawn.size());
        int wrong = 0;
        for (size_t p = 0; p < drawn.size(); ++p) {
            // The bytes run red, green, blue, so p % 3 picks the mask of the channel.
            const int drop = 8 - std::min(8, Bits(c.masks[p % 3]));
            if ((seen[p] >> drop) != (drawn[p] >> drop)) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        // The game's reader takes its own file back unchanged.
        ExpectSameAsTool(tmp, file, c.depth, c.masks);
    }
}
