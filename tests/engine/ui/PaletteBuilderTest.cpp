/*
 * Checks how a section DIB is turned into a palettized or direct-colour one: which palette is
 * chosen, which index each pixel gets, and which bytes the row encoders write. Most tests paint a
 * small source with Picture, convert it with Build, which sets options on a new target before
 * DrawInto does the work, and then read back the palette, pixels or row codes. Others call the
 * encoders and distance functions directly with hand-made arrays. FixedColors and the idle runner
 * are state shared across the process, so the tests that change them also put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "engine/ui/DirectColorDib.h"
#include "engine/ui/PaletteBuilder.h"
#include "engine/ui/PalettizedDib.h"
#include "engine/ui/SectionDib.h"
#include "platform/IdlePriority.h"
#include "tests/engine/ui/DibTestSupport.h"

namespace {

// A 24-bit section filled from a function of (x, y) giving bytes blue, green, red.
template <class Fn>
CDibRef Picture(int w, int h, Fn color) {
    CDibRef ref = CreateSectionDib(DibSize{w, h}, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = color(x, y);
            // Rows are stepped by Stride() and not by 3 * w, because DIB rows may be padded: a
            // 15-pixel row holds 45 bytes of colour but takes 48 when aligned to four.
            uint8_t* p = ref->Pixels() + y * ref->Stride() + 3 * x;
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
        }
    return ref;
}

// The returned pointer is borrowed from target, so it must not be used once target is given
// another image. Callers that reuse one reference read what they need before the next Build.
CPalettizedDib* Build(CDibRef& source, CDibRef& target, uint16_t flags = 0, int32_t maxColors = -1) {
    target = CreatePalettizedDib();
    target->AddFlags(flags);
    target->SetMaxColors(maxColors);
    // EXPECT is used because gtest's ASSERT macros return without a value and so compile only in
    // void functions.
    EXPECT_EQ(source->DrawInto(target, 0, 0), 1);
    return static_cast<CPalettizedDib*>(target.Get());
}

// Returns a copy, so the colours can still be compared after the DIB they came from has been
// replaced.
std::vector<uint16_t> PaletteOf(CPalettizedDib* d) {
    int32_t n = 0;
    const uint16_t* p = d->GetPalette(&n);
    return std::vector<uint16_t>(p, p + n);
}

// Valid only for plain storage with one index byte per pixel and no row padding; in a run-coded
// DIB the same offset would land among run codes.
uint8_t IndexAt(CPalettizedDib* d, int x, int y) { return d->Pixels()[y * d->Width() + x]; }

}  // namespace

TEST(PaletteBuilder, FewColoursKeepTheirOwnPalette) {
    // Colour k (grey level 8k) covers k + 1 pixels of a 55-pixel strip.
    std::vector<int> pixels;
    for (int k = 0; k < 10; ++k) pixels.insert(pixels.end(), size_t(k + 1), k);
    CDibRef src = Picture(55, 1, [&](int x, int) { return 0x080808u * uint32_t(pixels[x]); });
    CDibRef tgt;
    CPalettizedDib* d = Build(src, tgt);
    auto pal = PaletteOf(d);
    ASSERT_EQ(pal.size(), 10u);
    std::set<uint16_t> expected;
    for (int k = 0; k < 10; ++k) expected.insert(uint16_t((k << 10) | (k << 5) | k));
    // Compared as sets because only the place of the most frequent colour is pinned down, by the
    // next check.
    EXPECT_EQ(std::set<uint16_t>(pal.begin(), pal.end()), expected);
    EXPECT_EQ(pal[0], (9 << 10) | (9 << 5) | 9);  // the most frequent comes first
    ASSERT_TRUE(d->IsRunCoded());  // long enough runs of equal indices
    for (int x = 0; x < 55; ++x) EXPECT_EQ(d->GetPixel(x, 0), (pixels[x] << 10) | (pixels[x] << 5) | pixels[x]);
    EXPECT_EQ(d->DataBlock()[16], 3);
}

// In 5-bit channels A is (16, 16, 16) and A' is (17, 16, 16), one step apart, while B is pure blue
// 31. Going from three colours to two must therefore fold the single A' pixel into A, and A must
// keep its exact value instead of shifting towards A'.
TEST(PaletteBuilder, ReductionMergesTheCheapestColour) {
    // Ten pixels of A, one of A' next to it, five of a far colour B; room for two colours.
    CDibRef src = Picture(16, 1, [](int x, int) -> uint32_t {
        if (x < 10) return 0x808080;
        if (x == 10) return 0x888080;
        return 0x0000F8;
    });
    CDibRef tgt;
    CPalettizedDib* d = Build(src, tgt, 0, 2);
    auto pal = PaletteOf(d);
    ASSERT_EQ(pal.size(), 2u);
    EXPECT_NE(std::find(pal.begin(), pal.end(), Rgb24To15(0x80, 0x80, 0x80)), pal.end());
    EXPECT_NE(std::find(pal.begin(), pal.end(), Rgb24To15(0, 0, 0xF8)), pal.end());
    EXPECT_EQ(d->GetPixel(10, 0), Rgb24To15(0x80, 0x80, 0x80));

    CDibRef one;
    CPalettizedDib* single = Build(src, one, 0, 1);
    ASSERT_EQ(PaletteOf(single).size(), 1u);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(single->GetPixel(x, 0), PaletteOf(single)[0]);
}

TEST(PaletteBuilder, StorageChoice) {
    CDibRef flat15 = Picture(15, 4, [](int, int) { return 0x204060u; });
    CDibRef t;
    EXPECT_FALSE(Build(flat15, t)->IsRunCoded());  // too narrow for runs
    CDibRef flat16 = Picture(16, 4, [](int, int) { return 0x204060u; });
    EXPECT_TRUE(Build(flat16, t)->IsRunCoded());
    EXPECT_FALSE(Build(flat16, t, DIB_DITHER)->IsRunCoded());  // never when dithering
    // Stepping x by 1 adds 37, which moves the 5-bit blue by 5 modulo 32, so no two neighbours in
    // a row are equal and there is nothing for a fill to gather, although the width of 16 would
    // allow runs.
    CDibRef noisy = Picture(16, 4, [](int x, int y) { return uint32_t((x * 37 + y * 11) % 64) << 3; });
    EXPECT_FALSE(Build(noisy, t)->IsRunCoded());
    // Done last because it changes flat15, which the first check needs without a key. The picture
    // is still 15 wide, so the key alone brings about the change of storage.
    flat15->SetColorKey(0x00000000);
    EXPECT_TRUE(Build(flat15, t)->IsRunCoded());  // an enabled key asks for run-coded rows
}

TEST(PaletteBuilder, AlphaBelowEightIsSkipped) {
    CDibRef src = Picture(6, 1, [](int, int) { return 0x00F800u; });
    uint8_t* alpha = static_cast<CSectionDib*>(src.Get())->CreateAlphaPlane();
    // The values sit on both sides of the limit: 7 >> 3 is 0 and 8 >> 3 is 1, so pixel 0 vanishes
    // and pixel 1 is the faintest one kept.
    const uint8_t a[6] = {7, 8, 255, 255, 128, 0};
    std::copy(a, a + 6, alpha);
    CDibRef t;
    CPalettizedDib* d = Build(src, t);
    // Six pixels are too narrow for runs on width alone; here the alpha plane calls for them,
    // since plain indices cannot express a skipped pixel.
    ASSERT_TRUE(d->IsRunCoded());
    EXPECT_EQ(d->GetPixel(0, 0), -1);
    EXPECT_NE(d->GetPixel(1, 0), -1);
    EXPECT_EQ(d->GetPixel(2, 0), Rgb24To15(0, 0xF8, 0));
    EXPECT_EQ(d->GetPixel(5, 0), -1);
    const uint8_t* row = d->GetRow(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], RUN_SKIP);
    EXPECT_EQ(LoadU16(row + 1), 1);
}

TEST(PaletteBuilder, DitherMakesACheckerboard) {
    // Channel 0x14 is 5-bit 2; dithered pixels become 0x18, 5-bit 3, which the last row supplies.
    CDibRef src = Picture(8, 8, [](int, int y) { return y == 7 ? 0x181818u : 0x141414u; });
    CDibRef t;
    CPalettizedDib* d = Build(src, t, DIB_DITHER);
    auto pal = PaletteOf(d);
    // Only rows 0 to 5 are checked; row 7 has the other source colour and row 6 borders it.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(pal[IndexAt(d, x, y)], ((x + y) % 2 == 0) ? 0x0C63 : 0x0842) << x << "," << y;
}

TEST(PaletteBuilder, FixedColourLayouts) {
    // FixedColors is global, so the test starts from its reset state. The first build fills it and
    // the second reads it, which makes their order matter.
    ResetFixedColors();
    CDibRef src = Picture(4, 1, [](int x, int) { return x < 2 ? 0xF80000u : 0x0000F8u; });
    CDibRef t;
    auto pal = PaletteOf(Build(src, t, DIB_MAKE_FIXED_COLORS));
    ASSERT_EQ(pal.size(), 256u);
    EXPECT_EQ(pal[0], 0);
    EXPECT_EQ(pal[16], 0x7FE0);
    EXPECT_EQ(pal[255], 0x7FE0);
    // Both colours cover two pixels, so their order in entries 1 and 2 is left open.
    const std::set<uint16_t> made(pal.begin() + 1, pal.begin() + 3);
    EXPECT_EQ(made, (std::set<uint16_t>{0x7C00, 0x001F}));
    EXPECT_EQ(std::vector<uint16_t>(FixedColors, FixedColors + 16), std::vector<uint16_t>(pal.begin(), pal.begin() + 16));

    CDibRef green = Picture(2, 1, [](int, int) { return 0x00F800u; });
    // This build takes its first 16 entries from the ones the previous build stored, and its own
    // colours start at 16; pure green, 31 << 5 = 0x03E0, lands there.
    CPalettizedDib* keep = Build(green, t, DIB_KEEP_FIXED_COLORS);
    auto kept = PaletteOf(keep);
    ASSERT_EQ(kept.size(), 256u);
    EXPECT_EQ(std::vector<uint16_t>(kept.begin(), kept.begin() + 16), std::vector<uint16_t>(FixedColors, FixedColors + 16));
    EXPECT_EQ(kept[16], 0x03E0);
    EXPECT_EQ(IndexAt(keep, 0, 0), 16);
    ResetFixedColors();
    EXPECT_EQ(FixedColors[0], 0x7FFF);
    EXPECT_EQ(FixedColors[3], 0);
}

TEST(PaletteBuilder, NearestIndex) {
    const uint16_t pal[4] = {0x0000, 0x7FFF, 0x0000, 0x001F};
    EXPECT_EQ(NearestPaletteIndex(pal, 4, 0, 0x0000, 15), 0u);  // equal: the first one
    EXPECT_EQ(NearestPaletteIndex(pal, 4, 1, 0x0000, 15), 2u);  // entry 0 is reserved
    // 0x001E is one blue step from entry 3 but 30 from black; in the next check 0x7BDE has each
    // channel at 30, one step below white.
    EXPECT_EQ(NearestPaletteIndex(pal, 4, 0, 0x001E, 15), 3u);
    EXPECT_EQ(NearestPaletteIndex(pal, 4, 0, 0x7BDE, 15), 1u);
    // In 5-6-5 red spans 31 steps and green 63, and the distance is the square of the difference
    // in steps.
    EXPECT_EQ(ColorDistance(0xF800, 0x0000, 16), 31u * 31u);
    EXPECT_EQ(ColorDistance(0x07E0, 0x0000, 16), 63u * 63u);
}

TEST(PaletteBuilder, PalettizedRowCodes) {
    std::vector<uint8_t> black(100 * 3, 0), white(100 * 3, 0xFF);
    std::vector<uint8_t> idx(100, 7);
    // 100 equal opaque indices without alpha: fills of 63 and 37.
    std::vector<uint8_t> out(64);
    size_t n = EncodePalettizedRow(out.data(), white.data(), nullptr, idx.data(), 100);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), (std::vector<uint8_t>{128 + 63, 7, 128 + 37, 7, 0}));
    // With a null output the encoder only measures, returning the same length it would write, here
    // 5 bytes. The loop below relies on this to size its buffer before the second call.
    EXPECT_EQ(EncodePalettizedRow(nullptr, white.data(), nullptr, idx.data(), 100), n);

    // Alpha here is already on the 0 to 31 scale, where 31 is opaque and 0 is skipped. A black
    // source with partial alpha becomes a shadow, which stores strengths and no index. With an
    // alpha row, the last four opaque pixels stay literal even when equal: six pixels 3,3,3,3,3,4
    // give a fill of 2 and a literal of 4.
    struct Case {
        const char* what;
        std::vector<uint8_t> alpha, index;
        bool blackSource;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"trailing skip dropped", {31, 31, 0, 0}, {1, 2, 3, 3}, false, {192 + 2, 1, 2, 0}},
        {"leading skip", {0, 0, 31}, {0, 0, 4}, false, {1, 2, 0, 192 + 1, 4, 0}},
        {"translucent colour", {16, 16, 31}, {5, 6, 7}, false, {2, 2, 0, 5, 16, 6, 16, 192 + 1, 7, 0}},
        {"shadows of one strength", {9, 9, 9, 9, 9, 9}, {0, 0, 0, 0, 0, 0}, true, {5, 6, 0, 9, 0}},
        {"shadows near the row end", {9, 9}, {0, 0}, true, {4, 2, 0, 9, 9, 0}},
        {"short opaque tail stays literal", {31, 31, 31, 31}, {3, 3, 3, 3}, false, {192 + 4, 3, 3, 3, 3, 0}},
        {"fill with alpha row", {31, 31, 31, 31, 31, 31}, {3, 3, 3, 3, 3, 4}, false, {128 + 2, 3, 192 + 4, 3, 3, 3, 4, 0}},
    };
    for (const auto& c : cases) {
        const auto& src = c.blackSource ? black : white;
        const size_t len = EncodePalettizedRow(nullptr, src.data(), c.alpha.data(), c.index.data(), int(c.index.size()));
        std::vector<uint8_t> row(len);
        EXPECT_EQ(EncodePalettizedRow(row.data(), src.data(), c.alpha.data(), c.index.data(), int(c.index.size())), len);
        EXPECT_EQ(row, c.expected) << c.what;
    }
}

TEST(PaletteBuilder, DirectColorRows) {
    // Key colour across the first row: that row is a single 0.
    CDibRef src = Picture(4, 2, [](int x, int y) { return y == 0 || x == 3 ? 0xFF00FFu : 0x0000F8u; });
    src->SetColorKey(0x00FF00FF);
    CDibRef target(new CDirectColorDib());
    EXPECT_EQ(src->DrawInto(target, 0, 0), 1);
    auto* dc = static_cast<CDirectColorDib*>(target.Get());
    ASSERT_TRUE(dc->IsRunCoded());
    EXPECT_EQ(dc->Depth(), 16);
    EXPECT_EQ(dc->Stride(), -1);
    const uint8_t* row0 = dc->GetRow(0);
    ASSERT_NE(row0, nullptr);
    EXPECT_EQ(row0[0], 0);
    const uint8_t* row1 = dc->GetRow(1);
    // Code 3, a 16-bit count of 3, three blue pixels 0x001F with the low byte first, then the end
    // code. The key pixel in column 3 is trailing, so it gets no skip code.
    EXPECT_EQ(std::vector<uint8_t>(row1, row1 + 10), (std::vector<uint8_t>{3, 3, 0, 0x1F, 0, 0x1F, 0, 0x1F, 0, 0}));

    // A 16-bit source with a key is read in its own depth.
    CDibRef s16 = CreateSectionDib(DibSize{2, 1}, 16);
    StoreU16(s16->Pixels(), 0xF800);
    StoreU16(s16->Pixels() + 2, 0x001F);
    s16->SetColorKey(0x00F80000);  // bytes blue, green, red: red 0xF8 is the key
    CDibRef t16(new CDirectColorDib());
    EXPECT_EQ(s16->DrawInto(t16, 0, 0), 1);
    const uint8_t* r = static_cast<CDirectColorDib*>(t16.Get())->GetRow(0);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 9), (std::vector<uint8_t>{1, 1, 0, 3, 1, 0, 0x1F, 0x00, 0}));

    // Alpha: below 8 skipped, to 254 translucent with alpha >> 3, 255 opaque.
    std::vector<uint8_t> bgr(9, 0xFF), alpha = {7, 200, 255};
    std::vector<uint8_t> out(32);
    // Unlike the palettized encoder, this one takes alpha from 0 to 255. The middle pixel gives
    // 200 >> 3 = 25, stored after its two colour bytes; the opaque pixel stores the colour alone.
    const size_t n = EncodeDirectColorRow(out.data(), bgr.data(), alpha.data(), 0, 3);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n),
              (std::vector<uint8_t>{1, 1, 0, 2, 1, 0, 0xFF, 0xFF, 25, 3, 1, 0, 0xFF, 0xFF, 0}));

    CDibRef s8 = CreateSectionDib(DibSize{2, 1}, 8);
    CDibRef t8(new CDirectColorDib());
    // An 8-bit source is refused, and DrawInto reports that by returning 0.
    EXPECT_EQ(s8->DrawInto(t8, 0, 0), 0);
}

namespace {

int g_idleJobs = 0;
void CountingRunner(const std::function<void()>& job) {
    ++g_idleJobs;
    // The job must run before returning, because the build happens inside it and the test reads
    // DrawInto's result straight away.
    job();
}

}  // namespace

// Both builds are batch work handed to the idle-priority runner, one job per image.
TEST(PaletteBuilder, BuildsRunAtIdlePriority) {
    platform::SetIdleRunner(CountingRunner);
    g_idleJobs = 0;
    CDibRef src = Picture(8, 8, [](int x, int y) { return 0x080808u * uint32_t(x + y); });
    CDibRef palettised;
    Build(src, palettised);
    EXPECT_EQ(g_idleJobs, 1);
    CDibRef direct(new CDirectColorDib());
    EXPECT_EQ(src->DrawInto(direct, 0, 0), 1);
    EXPECT_EQ(g_idleJobs, 2);
    // The runner is process-wide, so it is removed to keep later tests from going through the
    // counter.
    platform::SetIdleRunner(nullptr);
}
