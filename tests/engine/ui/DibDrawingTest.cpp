#include <gtest/gtest.h>

#include <random>

#include "engine/ui/DibBlendTables.h"
#include "engine/ui/DibFile.h"
#include "engine/ui/DibWriter.h"
#include "engine/ui/DirectColorDib.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/PalettizedDib.h"
#include "engine/ui/SectionDib.h"
#include "platform/DebugOutput.h"
#include "tests/engine/ui/DibTestSupport.h"

using namespace dibtest;

namespace {

CImageView ViewOf(std::vector<uint8_t>& bits, int w, int h, int depth) {
    CImageView v;
    v.bits = bits.data();
    v.width = w;
    v.height = h;
    v.bitsPerPixel = depth;
    v.pitch = w * (depth == 24 ? 3 : depth == 32 ? 4 : 2);
    return v;
}

}  // namespace

TEST(DibDrawing, TrueColourDestinations) {
    BuildBlendTables();
    // Opaque red, translucent blue at 16, a shadow at 0, over a grey destination.
    auto block = CDHeader(3, 1, true, {0x7C00, 0x001F});
    AppendRows(block, {Cat({{uint8_t(128 + 1), 0}, Code(2, 1, {1, 16}), Code(5, 1, {0}), {0}})});
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    ASSERT_TRUE(dib);
    for (int depth : {24, 32}) {
        const int bpp = depth / 8;
        std::vector<uint8_t> bits(3 * bpp, 0x80);
        EXPECT_EQ(dib->DrawToView(ViewOf(bits, 3, 1, depth), {0, 0, 3, 1}), 1);
        const uint8_t* p = bits.data();
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{0, 0, 0xF8})) << depth;
        // Grey 0x80 is 5-bit 16; blue 31 at alpha 16: 16 + 15 - 8 = 23; the others 16 - 8 = 8.
        EXPECT_EQ(std::vector<uint8_t>(p + bpp, p + bpp + 3), (std::vector<uint8_t>{23 << 3, 8 << 3, 8 << 3}));
        // Shadow at alpha 0: floor(31 x 16 / 32) = 15.
        EXPECT_EQ(std::vector<uint8_t>(p + 2 * bpp, p + 2 * bpp + 3), (std::vector<uint8_t>{15 << 3, 15 << 3, 15 << 3}));
        if (depth == 32) {
            EXPECT_EQ(p[3], 0);
        }
    }
    std::vector<uint8_t> eight(3, 0);
    EXPECT_EQ(dib->DrawToView(ViewOf(eight, 3, 1, 8), {0, 0, 3, 1}), 0);  // no 8-bit destinations
}

TEST(DibDrawing, DoubleSizeRunCodes) {
    BuildBlendTables();
    // A translucent pixel doubles onto four separately blended pixels; a shadow pixel takes the
    // upper-left one's shadow for all four.
    auto block = CDHeader(2, 1, true, {0x7FFF});
    AppendRows(block, {Cat({Code(2, 1, {0, 31}), Code(4, 1, {31}), {0}})});
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    ASSERT_TRUE(dib);
    Buffer16 out(4, 2, 0);
    StoreU16(&out.bytes[2], 0x7FFF);  // upper row, second pixel white
    StoreU16(&out.bytes[4], 0x7FFF);  // the shadow's upper-left pixel white
    CImageView v;
    v.bits = out.bytes.data();
    v.width = 4;
    v.height = 2;
    v.pitch = 8;
    v.bitsPerPixel = 15;
    EXPECT_EQ(dib->DrawRectToView(v, {0, 0, 1, 0}, {0, 0, 3, 1}), 1);
    EXPECT_EQ(out.At(0, 0), (30 << 10) | (30 << 5) | 30);  // white over black
    EXPECT_EQ(out.At(1, 0), 0x7FFF);  // white over white stays white
    EXPECT_EQ(out.At(0, 1), (30 << 10) | (30 << 5) | 30);
    EXPECT_EQ(out.At(2, 0), 0);  // shadow 31 of white is black, on all four
    EXPECT_EQ(out.At(3, 1), 0);
}

TEST(DibDrawing, GammaOnPalettesAndSections) {
    auto block = CDHeader(1, 1, false, {(31 << 10) | (16 << 5) | 0, (8 << 10)});
    block.push_back(0);
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    ASSERT_TRUE(dib);
    dib->ApplyGamma(2.0f);
    int32_t n = 0;
    const uint16_t* pal = dib->GetPalette(&n);
    // floor(31 x (c / 31)^2): 31 stays, 16 becomes 8, 0 stays, 8 becomes 2.
    EXPECT_EQ(pal[0], (31 << 10) | (8 << 5) | 0);
    EXPECT_EQ(pal[1], 2 << 10);
    EXPECT_EQ(LoadU16(&block[33]), pal[0]);

    auto wide = CDHeader(1, 1, false, {uint16_t((0 << 11) | (32 << 5) | 0)}, 16);
    wide.push_back(0);
    CDibRef w = CreateDibFromMemory(wide.data(), wide.size());
    ASSERT_TRUE(w);
    w->ApplyGamma(2.0f);
    EXPECT_EQ(w->GetPalette(&n)[0], (16 << 5));  // green on 63 steps: floor(63 x (32/63)^2) = 16

    CDibRef s = CreateSectionDib(DibSize{2, 1}, 24);
    s->Pixels()[0] = 128;  // pixel 0: blue 128, pixel 1 black
    s->ApplyGamma(2.0f);
    EXPECT_EQ(s->Pixels()[0], 64);
    EXPECT_EQ(s->Pixels()[3], 0);
}

TEST(DibDrawing, DitheredDrawingAndValidation) {
    CDibRef s = CreateSectionDib(DibSize{4, 4}, 24);
    std::memset(s->Pixels(), 0x14, size_t(s->Stride()) * 4);
    CDibRef target = CreatePalettizedDib();
    EXPECT_EQ(target->Flags(), DIB_PIXELS_VALID | DIB_BLOCK_ATTACHED);
    EXPECT_EQ(target->Depth(), 15);
    EXPECT_EQ(s->DitherDrawInto(target, {0, 0, 3, 3}, {0, 0, 3, 3}), 1);
    EXPECT_TRUE(target->Flags() & DIB_DITHER);
    EXPECT_TRUE(target->Flags() & DIB_OWNS_DATA);
    // A source that is not 24-bit changes nothing.
    CDibRef s16 = CreateSectionDib(DibSize{4, 4}, 16);
    CDibRef other = CreatePalettizedDib();
    EXPECT_EQ(s16->DrawInto(other, 0, 0), 0);
    EXPECT_EQ(other->DataBlock(), nullptr);

    platform::DebugCapture capture;
    target->Validate();
    s->Validate();
    EXPECT_EQ(capture.Text(), "");
    CDibRef bare(new CSectionDib());
    bare->Validate();
    EXPECT_EQ(capture.Text(), "Invalid DIB");
}

TEST(DibDrawing, FarOutRectanglesAreClippedSafely) {
    auto block = CDHeader(4, 4, false, {0x7FFF});
    block.insert(block.end(), 16, 0);
    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
    ASSERT_TRUE(dib);
    Buffer16 out(8, 8, 0x1234);
    CImageView v;
    v.bits = out.bytes.data();
    v.width = v.height = 8;
    v.pitch = 16;
    v.bitsPerPixel = 15;
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    const DibRect rects[] = {{lo, lo, hi, hi}, {hi, hi, lo, lo}, {lo, 0, 3, 3}, {0, 0, hi, 3}, {-1, -1, 1, 1}};
    for (const auto& s : rects)
        for (const auto& d : rects) dib->DrawRectToView(v, s, d);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_TRUE(out.At(x, y) == 0x1234 || out.At(x, y) == 0x7FFF);

    CDibRef a = CreateSectionDib(DibSize{4, 4}, 24), b = CreateSectionDib(DibSize{4, 4}, 24);
    for (const auto& s : rects)
        for (const auto& d : rects) {
            a->DrawRectInto(b, s, d);
            a->StretchDrawInto(b, s, d);
            std::vector<uint8_t> screen(4 * 4 * 2);
            DibDC dc{screen.data(), 4, 4, 8, 16};
            a->StretchBlitToDC(&dc, s, d);
            a->BlitToDC(&dc, s.left, s.top);
            a->DrawInto(b, d.right, d.bottom);
        }
}

// Plain palettised rows of every length and start, clipped at either side, at both 16-bit
// depths: each pixel its palette colour, nothing written outside the picture.
TEST(DibDrawing, PalettisedRowsOfEveryLengthAndOffset) {
    BuildBlendTables();
    std::mt19937 random(5);
    std::vector<uint16_t> palette(256);
    for (uint16_t& c : palette) c = uint16_t(random());
    for (int width = 1; width <= 37; ++width) {
        const int height = 3;
        std::vector<uint8_t> indices(size_t(width * height));
        for (uint8_t& i : indices) i = uint8_t(random());
        std::vector<uint8_t> block;
        ASSERT_TRUE(BuildCDBlockFromIndices(width, height, palette, 15, indices, {}, false, block));
        CDibRef dib = CreateDibFromMemory(block.data(), block.size());
        ASSERT_TRUE(dib);
        for (int depth : {15, 16}) {
            for (int x0 : {-5, -1, 0, 1, 3, 30, 60}) {
                const int viewWidth = 64;
                std::vector<uint8_t> bits(size_t(viewWidth * height * 2), 0xAB);
                dib->DrawToView(ViewOf(bits, viewWidth, height, depth), {x0, 0, x0 + width, height});
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < viewWidth; ++x) {
                        const int sx = x - x0;
                        const uint16_t expected =
                            sx >= 0 && sx < width ? palette[indices[size_t(y * width + sx)]] : uint16_t(0xABAB);
                        ASSERT_EQ(LoadU16(&bits[size_t((y * viewWidth + x) * 2)]), expected)
                            << "width " << width << " at " << x0 << " depth " << depth << " pixel " << x << "," << y;
                    }
                }
            }
        }
    }
}

// The table blend of the run-coded pictures and the arithmetic one of sections and direct colour
// agree on every channel pair and alpha.
TEST(DibDrawing, TableAndArithmeticBlendsAgree) {
    BuildBlendTables();
    for (uint16_t d = 0; d < 32; ++d)
        for (uint16_t s = 0; s < 32; ++s)
            for (uint32_t a = 0; a < 32; ++a) {
                const uint16_t t = uint16_t(d << 10 | (31 - d) << 5 | s), c = uint16_t(s << 10 | d << 5 | (31 - s));
                ASSERT_EQ(BlendColor555(t, c, a), Blend555(t, c, int32_t(a))) << d << " " << s << " " << a;
            }
}

// Random direct-colour rows of skipped, translucent and opaque runs, long and short, drawn at both
// depths from several starting columns over a random background: each pixel as its run's code
// makes it, worked out one pixel at a time; the last row ends in a run cut by the block's end,
// which draws nothing.
TEST(DibDrawing, RandomDirectColorRowsMatchPixelByPixel) {
    BuildBlendTables();
    std::mt19937 rng(38);
    const int width = 260, height = 10;
    struct Pixel {
        uint8_t code;
        uint16_t colour;
        uint8_t alpha;
    };
    std::vector<std::vector<uint8_t>> rows(height);
    std::vector<std::vector<Pixel>> expected(height);
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t>& row = rows[size_t(y)];
        std::vector<Pixel>& px = expected[size_t(y)];
        const bool last = y + 1 == height;  // ends early in a cut run, short runs only
        while (int(px.size()) < (last ? width - 20 : width)) {
            const int n = int(!last && rng() % 3 == 0 ? 1 + rng() % 80 : 1 + rng() % 9);
            const uint8_t code = uint8_t(1 + rng() % 3);
            row.insert(row.end(), {code, uint8_t(n), uint8_t(n >> 8)});
            for (int i = 0; i < n; ++i) {
                const uint16_t c = uint16_t(rng());
                const uint8_t a = uint8_t(rng() % 64);
                if (code != RUN_SKIP) row.insert(row.end(), {uint8_t(c), uint8_t(c >> 8)});
                if (code == RUN_TRANSLUCENT) row.push_back(a);
                px.push_back({code, c, a});
            }
        }
        if (!last) {
            px.resize(width);
            row.push_back(RUN_END);
        }
    }
    // The last row's cut run: four opaque colours promised, three bytes there; its pixels stay.
    rows.back().insert(rows.back().end(), {RUN_OPAQUE, 4, 0, 1, 2, 3});
    expected.back().resize(width, Pixel{RUN_SKIP, 0, 0});
    for (int depth : {15, 16}) {
        std::vector<uint8_t> block(C2_HEADER_SIZE, 0);
        block[0] = 'C';
        block[1] = '2';
        StoreU32(&block[C2_OFF_WIDTH], width);
        StoreU32(&block[C2_OFF_HEIGHT], height);
        StoreU32(&block[C2_OFF_DEPTH], uint32_t(depth));
        block[C2_OFF_RUNCODED] = 1;
        const size_t table = block.size();
        block.resize(table + 4 * height);
        for (int y = 0; y < height; ++y) {
            StoreU32(&block[table + 4 * size_t(y)], uint32_t(block.size()));
            block.insert(block.end(), rows[size_t(y)].begin(), rows[size_t(y)].end());
        }
        StoreU32(&block[C2_OFF_SIZE], uint32_t(block.size()));
        CDibRef dib = CreateDibFromMemory(block.data(), block.size());
        ASSERT_TRUE(dib);
        for (int x0 : {0, -1, -9, 3}) {
            std::vector<uint8_t> bits(size_t(width + 8) * height * 2);
            for (auto& b : bits) b = uint8_t(rng());
            const std::vector<uint8_t> before = bits;
            ASSERT_EQ(dib->DrawToView(ViewOf(bits, width + 8, height, depth), {x0, 0, x0 + width, height}), 1);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width + 8; ++x) {
                    const size_t at = (size_t(y) * (width + 8) + size_t(x)) * 2;
                    uint16_t d = LoadU16(&before[at]);
                    const int sx = x - x0;
                    if (sx >= 0 && sx < width) {
                        const Pixel& p = expected[size_t(y)][size_t(sx)];
                        auto narrow = [&](uint16_t v) { return depth == 16 ? Color16To15(v) : v; };
                        if (p.code == RUN_OPAQUE) d = p.colour;
                        if (p.code == RUN_TRANSLUCENT) {
                            const uint16_t v = BlendColor555(narrow(d), narrow(p.colour), p.alpha);
                            d = depth == 16 ? Color15To16(v) : v;
                        }
                    }
                    ASSERT_EQ(LoadU16(&bits[at]), d) << "depth " << depth << " from " << x0 << " pixel " << x << "," << y;
                }
        }
    }
}

// A translucent run of every short length, after a skip of a few pixels and before a skip of
// eight and two opaque pixels, at the end of the block (so the last runs' memory ends soon after them), drawn clipped on
// neither, either or both sides onto destinations at even and odd byte addresses: each pixel as a
// one-pixel blend makes it, the pixels past the view's right edge untouched. Both kinds, both depths.
TEST(DibDrawing, ShortTranslucentRunsClippedAtBothSides) {
    BuildBlendTables();
    std::mt19937 rng(17);
    std::vector<uint16_t> palette(256);
    for (auto& c : palette) c = uint16_t(rng());
    struct Cut {
        int left, right;
    };
    const Cut cuts[] = {{0, 0}, {1, 0}, {0, 1}, {2, 3}, {4, 6}, {0, 11}, {3, 12}};
    for (int n = 1; n <= 17; ++n) {
        for (int lead : {0, 1, 3}) {
            const int width = lead + n + 10;
            const size_t pixels = size_t(width);
            std::vector<uint8_t> idx(pixels), alpha(pixels);
            std::vector<uint16_t> colour(pixels);
            for (int i = 0; i < width; ++i) {
                idx[size_t(i)] = uint8_t(rng());
                alpha[size_t(i)] = uint8_t(rng() % 64);
                colour[size_t(i)] = uint16_t(rng());
            }
            for (int depth : {15, 16}) {
                // The palettised row: skip, (index, alpha) pairs, skip, a literal of two pixels.
                std::vector<uint8_t> codes = Code(RUN_SKIP, uint16_t(lead));
                codes.insert(codes.end(), {RUN_TRANSLUCENT, uint8_t(n), 0});
                for (int i = lead; i < lead + n; ++i) codes.insert(codes.end(), {idx[size_t(i)], alpha[size_t(i)]});
                codes.insert(codes.end(), {RUN_SKIP, 8, 0, uint8_t(CD_LITERAL + 2), idx[size_t(width - 2)], idx[size_t(width - 1)], RUN_END});
                std::vector<uint8_t> cd = CDHeader(width, 1, true, palette);
                AppendRows(cd, {codes});
                // The direct-colour row at the picture's own depth.
                std::vector<uint8_t> c2(C2_HEADER_SIZE, 0);
                c2[0] = 'C';
                c2[1] = '2';
                StoreU32(&c2[C2_OFF_WIDTH], uint32_t(width));
                StoreU32(&c2[C2_OFF_HEIGHT], 1);
                StoreU32(&c2[C2_OFF_DEPTH], uint32_t(depth));
                c2[C2_OFF_RUNCODED] = 1;
                c2.resize(C2_HEADER_SIZE + 4);
                StoreU32(&c2[C2_HEADER_SIZE], uint32_t(C2_HEADER_SIZE + 4));
                c2.insert(c2.end(), {RUN_SKIP, uint8_t(lead), 0, RUN_TRANSLUCENT, uint8_t(n), 0});
                for (int i = lead; i < lead + n; ++i)
                    c2.insert(c2.end(), {uint8_t(colour[size_t(i)]), uint8_t(colour[size_t(i)] >> 8), alpha[size_t(i)]});
                c2.insert(c2.end(), {RUN_SKIP, 8, 0, RUN_OPAQUE, 2, 0});
                for (int i = width - 2; i < width; ++i)
                    c2.insert(c2.end(), {uint8_t(colour[size_t(i)]), uint8_t(colour[size_t(i)] >> 8)});
                c2.push_back(RUN_END);
                StoreU32(&c2[C2_OFF_SIZE], uint32_t(c2.size()));
                for (bool direct : {false, true}) {
                    std::vector<uint8_t>& block = direct ? c2 : cd;
                    CDibRef dib = CreateDibFromMemory(block.data(), block.size());
                    ASSERT_TRUE(dib);
                    auto source = [&](int sx) { return direct ? colour[size_t(sx)] : palette[idx[size_t(sx)]]; };
                    for (const Cut& cut : cuts) {
                        const int view = width - cut.left - cut.right;
                        if (view <= 0) continue;
                        for (int offset : {0, 1, 2}) {
                            std::vector<uint8_t> bits(size_t(view + 8) * 2 + 2);
                            for (auto& b : bits) b = uint8_t(rng());
                            const std::vector<uint8_t> before = bits;
                            CImageView v;
                            v.bits = bits.data() + offset;
                            v.width = view;
                            v.height = 1;
                            v.pitch = (view + 8) * 2;
                            v.bitsPerPixel = depth;
                            ASSERT_EQ(dib->DrawToView(v, {-cut.left, 0, width - cut.left, 1}), 1);
                            for (int x = 0; x < view + 8; ++x) {
                                const size_t at = size_t(offset + 2 * x);
                                uint16_t d = LoadU16(&before[at]);
                                const int sx = x + cut.left;
                                if (x < view && sx >= width - 2) d = source(sx);
                                if (x < view && sx >= lead && sx < lead + n) {
                                    auto narrow = [&](uint16_t c) { return depth == 16 ? Color16To15(c) : c; };
                                    const uint16_t b = BlendColor555(narrow(d), narrow(source(sx)), alpha[size_t(sx)]);
                                    d = depth == 16 ? Color15To16(b) : b;
                                }
                                ASSERT_EQ(LoadU16(&bits[at]), d)
                                    << (direct ? "direct" : "palettised") << " run " << n << " after " << lead << " depth "
                                    << depth << " cut " << cut.left << "," << cut.right << " offset " << offset
                                    << " pixel " << x;
                            }
                        }
                    }
                }
            }
        }
    }
}
