/*
 * Checks how section DIBs draw, convert between depths, blend, flip, clone and count references.
 * The tests build small images, write bytes straight into them, draw from a source into a target
 * and compare raw bytes or return values. Rectangles include their right and bottom edges, so {0,
 * 0, 9, 9} is ten pixels wide. New sections are expected to start zeroed, and a 0 in the target
 * often stands for "not drawn". The message handler and the record of reported depth pairs outlive
 * a test, so the test using them resets both.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/ui/DibFile.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/PalettizedDib.h"
#include "engine/ui/SectionDib.h"
#include "tests/engine/ui/DibTestSupport.h"

using namespace dibtest;

namespace {

// The cast is unchecked: pass only images that came from CreateSectionDib or from Clone() of one.
CSectionDib* Section(CDibRef& ref) { return static_cast<CSectionDib*>(ref.Get()); }

// ASSERT needs a function returning void, so a failed creation is only reported here and the test
// runs on.
CDibRef MakeSection(int w, int h, int depth) {
    CDibRef ref = CreateSectionDib(DibSize{w, h}, depth);
    EXPECT_TRUE(ref && ref->Pixels());
    return ref;
}

// No range check. Rows lie Stride() bytes apart, which can exceed the pixels' own size: three
// 16-bit pixels fill 6 bytes of an 8-byte row. Depth 15 takes 2 bytes like 16.
uint8_t* Px(CDibRef& ref, int x, int y) {
    const int bpp = ref->Depth() == 24 ? 3 : ref->Depth() == 32 ? 4 : ref->Depth() == 8 ? 1 : 2;
    return ref->Pixels() + y * ref->Stride() + x * bpp;
}

}  // namespace

// Both images are 10 x 10, so 9 is the last valid edge. In the first case the source starts at -5:
// its left becomes 0, the destination's left moves to 5, and the five columns left there cut the
// source to 0..4.
TEST(SectionDib, ClipBlitRectsCases) {
    struct Case {
        DibRect s, d, expectS, expectD;
    } cases[] = {
        // A source left of the image shifts the destination and is cut to the target's width.
        {{-5, 0, 9, 9}, {0, 0, 9, 9}, {0, 0, 4, 9}, {5, 0, 9, 9}},
        // A destination left of the target shifts the source.
        {{0, 0, 9, 9}, {-3, -2, 9, 9}, {3, 2, 9, 9}, {0, 0, 9, 9}},
        // Wider source than destination: cut to the destination's width.
        {{0, 0, 9, 9}, {0, 0, 4, 9}, {0, 0, 4, 9}, {0, 0, 4, 9}},
        // Narrower source: only its own width (the destination is left as it is).
        {{0, 0, 2, 2}, {1, 1, 9, 9}, {0, 0, 2, 2}, {1, 1, 9, 9}},
        // Both reaching one past the image edge, as DrawInto builds them.
        {{0, 0, 10, 10}, {3, 3, 13, 13}, {0, 0, 6, 6}, {3, 3, 9, 9}},
    };
    for (const auto& c : cases) {
        DibRect s = c.s, d = c.d;
        ClipBlitRects(s, d, 10, 10, 10, 10);
        EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}),
                  std::vector<int>({c.expectS.left, c.expectS.top, c.expectS.right, c.expectS.bottom}));
        EXPECT_EQ(std::vector<int>({d.left, d.top, d.right, d.bottom}),
                  std::vector<int>({c.expectD.left, c.expectD.top, c.expectD.right, c.expectD.bottom}));
    }
}

// Source column x holds x + 1. Five of the ten requested columns lie left of the image, so source
// column 0 lands at 5, which must read 1.
TEST(SectionDib, BlitShiftsByClippedSource) {
    CDibRef src = MakeSection(10, 10, 24), dst = MakeSection(10, 10, 24);
    for (int x = 0; x < 10; ++x) Px(src, x, 0)[0] = uint8_t(x + 1);
    EXPECT_EQ(src->DrawRectInto(dst, {-5, 0, 4, 9}, {0, 0, 9, 9}), 1);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Px(dst, x, 0)[0], 0) << x;
    for (int x = 5; x < 10; ++x) EXPECT_EQ(Px(dst, x, 0)[0], x - 4) << x;
    // Wholly outside: nothing, and 0.
    EXPECT_EQ(src->DrawRectInto(dst, {0, 0, 9, 9}, {10, 0, 19, 9}), 0);
}

// 24-bit pixels are stored blue, green, red. Widening fills the low bits with 0, so white 0xFFFF
// gives 0xF8, 0xFC, 0xF8; green has six bits.
TEST(SectionDib, DepthConvertersPerPair) {
    CDibRef s16 = MakeSection(2, 1, 16), t24 = MakeSection(2, 1, 24);
    StoreU16(Px(s16, 0, 0), 0xFFFF);
    StoreU16(Px(s16, 1, 0), 0xF800);
    s16->DrawInto(t24, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(Px(t24, 0, 0), Px(t24, 0, 0) + 6), (std::vector<uint8_t>{0xF8, 0xFC, 0xF8, 0, 0, 0xF8}));

    CDibRef s24 = MakeSection(2, 1, 24);
    const uint8_t bgr[6] = {0xFF, 0x80, 0x08, 0x10, 0x20, 0x30};
    std::memcpy(Px(s24, 0, 0), bgr, 6);
    // The helpers take red first while memory holds blue first, hence bytes FF 80 08 are passed as
    // 0x08, 0x80, 0xFF.
    struct { int depth; uint16_t first, second; } toWords[] = {
        {15, Rgb24To15(0x08, 0x80, 0xFF), Rgb24To15(0x30, 0x20, 0x10)},
        {16, Rgb24To16(0x08, 0x80, 0xFF), Rgb24To16(0x30, 0x20, 0x10)},
    };
    for (const auto& c : toWords) {
        CDibRef t = MakeSection(2, 1, c.depth);
        s24->DrawInto(t, 0, 0);
        EXPECT_EQ(LoadU16(Px(t, 0, 0)), c.first) << c.depth;
        EXPECT_EQ(LoadU16(Px(t, 1, 0)), c.second) << c.depth;
    }
    CDibRef t32 = MakeSection(2, 1, 32);
    Px(t32, 0, 0)[3] = 0x77;
    s24->DrawInto(t32, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(Px(t32, 0, 0), Px(t32, 0, 0) + 4), (std::vector<uint8_t>{0xFF, 0x80, 0x08, 0x77}));
    CDibRef back = MakeSection(2, 1, 24);
    t32->DrawInto(back, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(Px(back, 0, 0), Px(back, 0, 0) + 3), (std::vector<uint8_t>{0xFF, 0x80, 0x08}));

    CDibRef s15 = MakeSection(1, 1, 15), t16 = MakeSection(1, 1, 16);
    // White becomes 0xFFDF and not 0xFFFF: the five green bits move up one place and the new
    // lowest green bit, 0x0020, stays 0.
    StoreU16(Px(s15, 0, 0), 0x7FFF);
    s15->DrawInto(t16, 0, 0);
    EXPECT_EQ(LoadU16(Px(t16, 0, 0)), 0xFFDF);
}

TEST(SectionDib, AlphaPlaneWinsOverColourKey) {
    CDibRef src = MakeSection(2, 1, 24), dst = MakeSection(2, 1, 24);
    std::memset(Px(src, 0, 0), 0xC8, 6);  // both pixels equal the key
    src->SetColorKey(0x00C8C8C8);
    uint8_t* alpha = Section(src)->CreateAlphaPlane();
    alpha[0] = 255;
    alpha[1] = 128;
    std::memset(Px(dst, 0, 0), 0x10, 6);
    src->DrawInto(dst, 0, 0);
    // Each product is cut to a whole number on its own. Alpha 255 gives 16 + 199 - 15 = 200, the
    // full source value; alpha 128 gives 16 + 100 - 8 = 108.
    EXPECT_EQ(Px(dst, 0, 0)[0], 0x10 + ((0xC8 * 255) >> 8) - ((0x10 * 255) >> 8));
    EXPECT_EQ(Px(dst, 1, 0)[0], 0x10 + ((0xC8 * 128) >> 8) - ((0x10 * 128) >> 8));

    // Without the plane the key decides: keyed pixels are skipped.
    CDibRef keyed = MakeSection(2, 1, 24), t15 = MakeSection(2, 1, 15);
    std::memset(Px(keyed, 0, 0), 0xC8, 3);
    keyed->SetColorKey(0x00C8C8C8);
    StoreU16(Px(t15, 0, 0), 0x1111);
    keyed->DrawInto(t15, 0, 0);
    EXPECT_EQ(LoadU16(Px(t15, 0, 0)), 0x1111);
    EXPECT_EQ(LoadU16(Px(t15, 1, 0)), 0);

    // Matte: opaque pixels copied, others become the key colour.
    Section(src)->AddFlags(DIB_MATTE);
    // In matte mode 127 does not count as opaque. The key's low byte comes first in memory, so
    // 0x00010203 is stored as 3, 2, 1, whereas SetPixel puts its low byte, red, last.
    alpha[1] = 127;
    src->SetColorKey(0x00010203);
    std::memset(Px(dst, 0, 0), 0x10, 6);
    src->DrawInto(dst, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(Px(dst, 0, 0), Px(dst, 0, 0) + 6), (std::vector<uint8_t>{0xC8, 0xC8, 0xC8, 3, 2, 1}));
}

TEST(SectionDib, UnsupportedPairIsReportedOnce) {
    // A pair reported earlier in the same process would stay silent, so the record is cleared
    // first.
    ResetUnsupportedBltReports();
    std::vector<std::string> seen;
    SetDibMessageHandler([&](const char* text, const char* caption) { seen.push_back(std::string(caption) + "|" + text); });
    CDibRef src = MakeSection(2, 2, 15), dst = MakeSection(2, 2, 8);
    // The result is 1 even for an unsupported pair, so a caller cannot detect a missing converter
    // from it.
    EXPECT_EQ(src->DrawInto(dst, 0, 0), 1);
    EXPECT_EQ(src->DrawInto(dst, 0, 0), 1);
    CDibRef t32 = MakeSection(2, 2, 32);
    EXPECT_EQ(src->DrawInto(t32, 0, 0), 1);  // no converter, no message
    // The handler holds seen by reference and must be removed before the vector goes out of scope.
    SetDibMessageHandler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Unsupported blt|Source Dib = 16 Bpp, Dest Dib = 8 Bpp.");
}

TEST(SectionDib, PixelsAndKeys) {
    CDibRef s = MakeSection(3, 2, 24);
    EXPECT_EQ(s->GetPixel(0, 0), 0);
    // -1 means no colour, both outside the image and, further down, for a pixel equal to the
    // enabled key.
    EXPECT_EQ(s->GetPixel(3, 0), -1);
    EXPECT_EQ(s->SetPixel(1, 1, 0x00332211), 1);  // red in the low byte
    EXPECT_EQ(std::vector<uint8_t>(Px(s, 1, 1), Px(s, 1, 1) + 3), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
    EXPECT_EQ(s->GetPixel(1, 1), 0x00332211);
    EXPECT_EQ(s->SetPixel(-1, 0, 0), 0);
    s->SetColorKey(0x00000000);  // black is the key now
    EXPECT_EQ(s->GetPixel(0, 0), -1);
    s->SetColorKey(0x01000000);  // a fourth byte of 1 disables the key
    EXPECT_EQ(s->GetPixel(0, 0), 0);
    EXPECT_FALSE(Section(s)->ColorKeyEnabled());
}

TEST(SectionDib, FlipsKeepPaddingAndAlpha) {
    CDibRef s = MakeSection(3, 2, 15);
    ASSERT_EQ(s->Stride(), 8);
    // Pixel values encode their place as 10 * y + x, and the two padding bytes of each row get a
    // marker, so a flip that also reversed the padding would show up.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) StoreU16(Px(s, x, y), uint16_t(10 * y + x));
        s->Pixels()[y * 8 + 6] = s->Pixels()[y * 8 + 7] = 0xEE;
    }
    // The alpha plane has no padding: one byte per pixel, with row 1 starting at index 3.
    uint8_t* alpha = Section(s)->CreateAlphaPlane();
    for (int i = 0; i < 6; ++i) alpha[i] = uint8_t(i);
    s->FlipHorizontal();
    EXPECT_EQ(LoadU16(Px(s, 0, 0)), 2);
    EXPECT_EQ(LoadU16(Px(s, 2, 1)), 10);
    EXPECT_EQ(s->Pixels()[6], 0xEE);
    EXPECT_EQ(s->Pixels()[15], 0xEE);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 6), (std::vector<uint8_t>{2, 1, 0, 5, 4, 3}));
    s->FlipVertical();
    EXPECT_EQ(LoadU16(Px(s, 0, 0)), 12);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 6), (std::vector<uint8_t>{5, 4, 3, 2, 1, 0}));
}

TEST(SectionDib, CloneCopiesPixelsKeyAndAlpha) {
    CDibRef s = MakeSection(2, 1, 24);
    Px(s, 1, 0)[0] = 9;
    s->SetColorKey(0x00000000);
    uint8_t* alpha = Section(s)->CreateAlphaPlane();
    alpha[0] = 0;
    alpha[1] = 200;
    CDibRef c = s->Clone();
    ASSERT_TRUE(c);
    EXPECT_NE(c->Pixels(), s->Pixels());
    EXPECT_EQ(Px(c, 1, 0)[0], 9);
    EXPECT_TRUE(Section(c)->ColorKeyEnabled());
    EXPECT_EQ(Section(c)->AlphaPlanePresent(), 1u);
    EXPECT_EQ(c->GetPixel(0, 0), -1);  // alpha 0 on a clone reads as transparent
    EXPECT_EQ(c->GetPixel(1, 0), 9 << 16);
}

TEST(SectionDib, AreaAverageResample) {
    CDibRef src = MakeSection(4, 2, 24), dst = MakeSection(3, 3, 24);
    const uint8_t values[4] = {0, 100, 200, 40};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) std::memset(Px(src, x, y), values[x], 3);
    uint8_t* alpha = Section(src)->CreateAlphaPlane();
    std::memset(alpha, 255, 8);
    // 4 x 2 into 2 x 1 at (1, 1): each target pixel averages a 2 x 2 block.
    EXPECT_EQ(src->StretchDrawInto(dst, {0, 0, 3, 1}, {1, 1, 2, 1}), 1);
    // Columns 0 and 1 average to (0 + 100) / 2 = 50, columns 2 and 3 to (200 + 40) / 2 = 120; both
    // rows are alike.
    EXPECT_EQ(Px(dst, 1, 1)[0], 50);
    EXPECT_EQ(Px(dst, 2, 1)[2], 120);
    EXPECT_EQ(Px(dst, 0, 0)[0], 0);
    // The target had no alpha plane; drawing from a source that has one creates it, indexed by the
    // target's width.
    ASSERT_NE(Section(dst)->AlphaPlane(), nullptr);
    EXPECT_EQ(Section(dst)->AlphaPlane()[1 * 3 + 1], 255);
    // Not 24-bit on both sides: nothing.
    CDibRef d16 = MakeSection(2, 2, 16);
    EXPECT_EQ(src->StretchDrawInto(d16, {0, 0, 3, 1}, {0, 0, 1, 1}), 0);
}

TEST(SectionDib, StretchAndDeviceBlits) {
    CDibRef src = MakeSection(2, 2, 24);
    Px(src, 1, 1)[0] = 0xF8;
    CDibRef dst = MakeSection(4, 4, 24);
    // Rectangles of different size stretch.
    EXPECT_EQ(src->DrawRectInto(dst, {0, 0, 1, 1}, {0, 0, 3, 3}), 1);
    EXPECT_EQ(Px(dst, 3, 3)[0], 0xF8);
    EXPECT_EQ(Px(dst, 2, 2)[0], 0xF8);
    EXPECT_EQ(Px(dst, 1, 1)[0], 0);

    std::vector<uint8_t> screen(4 * 4 * 2, 0);
    // A 4 x 4 screen at 16 bits, 8 bytes per row. Drawn at (2, 2), source pixel (1, 1) lands on
    // (3, 3), byte 3 * 8 + 3 * 2 = 30, and blue 0xF8 shrinks to 0x1F.
    DibDC dc{screen.data(), 4, 4, 8, 16};
    EXPECT_EQ(src->BlitToDC(&dc, 2, 2), 1);
    EXPECT_EQ(LoadU16(&screen[3 * 8 + 3 * 2]), 0x001F);
    EXPECT_EQ(src->BlitToDC(&dc, 3, 3), 1);  // clipped at the edge
    DibDC* own = nullptr;
    EXPECT_EQ(src->GetDC(&own), 1);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->bits, src->Pixels());
    src->ReleaseDC();
}

TEST(SectionDib, ReceivesPalettizedInItsOwnDepth) {
    // Two 5-5-5 palette entries, then one index byte per pixel. The image borrows the block, which
    // must therefore outlive it.
    auto block = CDHeader(2, 1, false, {0x7FFF, 0x001F});
    block.insert(block.end(), {0, 1});
    CDibRef pal = CreateDibFromMemory(block.data(), block.size());
    ASSERT_TRUE(pal);
    CDibRef t16 = MakeSection(2, 1, 16);
    EXPECT_EQ(pal->DrawInto(t16, 0, 0), 1);
    EXPECT_EQ(pal->Depth(), 16);  // the source was converted to the section's depth
    EXPECT_EQ(LoadU16(Px(t16, 0, 0)), 0xFFDF);
    EXPECT_EQ(LoadU16(Px(t16, 1, 0)), 0x001F);
    CDibRef t24 = MakeSection(2, 1, 24);
    EXPECT_EQ(pal->DrawInto(t24, 0, 0), 0);  // only 15- and 16-bit sections take palettised images
}

TEST(SectionDib, ReferencesCountAndBorrowedBlocksSurvive) {
    auto block = CDHeader(1, 1, false, {5});
    block.push_back(0);
    const auto copy = block;
    {
        // The inner scope drops the last reference before the block is compared, so destruction is
        // covered as well.
        CDibRef a = CreateDibFromMemory(block.data(), block.size());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->RefCount(), 1u);
        CDibRef b = a;
        EXPECT_EQ(a->RefCount(), 2u);
        b.Release();
        EXPECT_EQ(a->RefCount(), 1u);
    }
    EXPECT_EQ(block, copy);  // the borrowed block is left alone
    // Creation returns an object even for bad input: a width of 0 lacks the valid flag, an
    // unsupported depth has null pixels. Checking the reference alone is not enough.
    EXPECT_EQ(CreateSectionDib(DibSize{0, 5}, 24)->Flags() & DIB_PIXELS_VALID, 0);
    EXPECT_EQ(CreateSectionDib(DibSize{4, 4}, 12)->Pixels(), nullptr);
}
