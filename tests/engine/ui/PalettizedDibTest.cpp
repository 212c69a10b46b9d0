#include <gtest/gtest.h>

#include <random>

#include "engine/ui/DibBlendTables.h"
#include "engine/ui/DibFile.h"
#include "engine/ui/DibWriter.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/PalettizedDib.h"
#include "tests/engine/ui/DibTestSupport.h"

using namespace dibtest;

namespace {

// 15-bit grey levels: palette[i] has all three channels i.
std::vector<uint16_t> GreyPalette(int n) {
    std::vector<uint16_t> p;
    for (int i = 0; i < n; ++i) p.push_back(uint16_t((i << 10) | (i << 5) | i));
    return p;
}

CDibRef Attach(std::vector<uint8_t>& block) { return CreateDibFromMemory(block.data(), block.size()); }

CImageView View(Buffer16& b, int depth = 15) {
    CImageView v;
    v.bits = b.bytes.data();
    v.width = b.width;
    v.height = b.height;
    v.pitch = b.Pitch();
    v.bitsPerPixel = depth;
    return v;
}

}  // namespace

TEST(DibBlendTables, TableValues) {
    BuildBlendTables();
    struct { int a, s, d, expected; } blends[] = {
        {0, 31, 7, 7},     // alpha 0 leaves the destination
        {31, 31, 0, 30},   // alpha 31 nearly replaces it
        {16, 31, 0, 15},
        {16, 0, 31, 16},
        {31, 0, 31, 1},
        {8, 20, 20, 20},
    };
    for (const auto& b : blends) EXPECT_EQ(BlendTable[b.a][b.s][b.d], b.expected) << b.a << " " << b.s << " " << b.d;
    EXPECT_EQ(ShadowTable[0][31], 30);
    EXPECT_EQ(ShadowTable[31][31], 0);
    EXPECT_EQ(ShadowTable[16][31], 14);
    EXPECT_EQ(ShadowTable[5][0], 0);
}

TEST(DibBlendTables, ConverterSetsPerDepth) {
    BuildBlendTables();
    const uint16_t palette15[2] = {0x7FFF, 0x0000};
    // 24 and 32 bits: 15-bit colours as c << 3, the fourth byte 0.
    uint8_t px[8];
    std::memset(px, 0xAA, sizeof px);
    GetConverterSet(32)->CopyIndexed(px, (const uint8_t[]){0, 1}, 2, palette15);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 8), (std::vector<uint8_t>{0xF8, 0xF8, 0xF8, 0, 0, 0, 0, 0}));
    std::memset(px, 0xAA, sizeof px);
    GetConverterSet(24)->FillIndexed(px, 0x001F, 2);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 7), (std::vector<uint8_t>{0xF8, 0, 0, 0xF8, 0, 0, 0xAA}));
    // 16 bits blend through the 15-bit form: white under black at alpha 31 gives channels of 1.
    uint8_t w16[2];
    StoreU16(w16, 0xFFFF);
    const uint16_t black16[1] = {0};
    GetConverterSet(16)->BlendIndexed(w16, (const uint8_t[]){0, 31}, 1, black16);
    EXPECT_EQ(LoadU16(w16), Color15To16(0x0421));
    // Shadows: alpha 0 darkens 31 to 30, alpha 31 to black.
    uint8_t s15[4];
    StoreU16(s15, 0x7FFF);
    StoreU16(s15 + 2, 0x7FFF);
    GetConverterSet(15)->ShadowEach(s15, (const uint8_t[]){0, 31}, 2);
    EXPECT_EQ(LoadU16(s15), (30 << 10) | (30 << 5) | 30);
    EXPECT_EQ(LoadU16(s15 + 2), 0);
    EXPECT_EQ(GetConverterSet(8), nullptr);
}

// The several-at-a-time blends and copies against the table and palette, pixel by pixel, for
// every alpha and lengths that leave tails of every size; random colours with the top bit set.
TEST(DibBlendTables, BlendAndCopyRowsMatchPixelByPixel) {
    BuildBlendTables();
    std::mt19937 rng(20);
    std::vector<uint16_t> palette(256);
    for (auto& c : palette) c = uint16_t(rng());
    for (int depth : {15, 16}) {
        for (int32_t count = 0; count <= 35; ++count) {
            std::vector<uint8_t> pairs(2 * size_t(count) + 1);
            for (int32_t i = 0; i < count; ++i) {
                pairs[2 * size_t(i)] = uint8_t(rng());
                pairs[2 * size_t(i) + 1] = uint8_t(i * 37 + count);  // every alpha, high bits too
            }
            std::vector<uint8_t> row(2 * size_t(count) + 2);
            for (auto& b : row) b = uint8_t(rng());
            std::vector<uint8_t> expected = row;
            for (int32_t i = 0; i < count; ++i) {
                uint16_t d = LoadU16(&expected[2 * size_t(i)]);
                uint16_t c = palette[pairs[2 * size_t(i)]];
                const uint32_t a = pairs[2 * size_t(i) + 1];
                if (depth == 16) d = Color15To16(BlendColor555(Color16To15(d), Color16To15(c), a));
                else d = BlendColor555(d, c, a);
                StoreU16(&expected[2 * size_t(i)], d);
            }
            std::vector<uint8_t> copied = row;
            GetConverterSet(depth)->BlendIndexed(row.data(), pairs.data(), count, palette.data());
            ASSERT_EQ(row, expected) << "depth " << depth << " count " << count;
            // Copies, several pixels a store: the palette entries of the indices in order.
            for (int32_t i = 0; i < count; ++i) StoreU16(&expected[2 * size_t(i)], palette[pairs[size_t(i)]]);
            for (size_t b = 2 * size_t(count); b < expected.size(); ++b) expected[b] = copied[b];
            GetConverterSet(depth)->CopyIndexed(copied.data(), pairs.data(), count, palette.data());
            ASSERT_EQ(copied, expected) << "copy, depth " << depth << " count " << count;
        }
    }
}

TEST(PalettizedDib, SpanStartsInsideAndStopsInsideRuns) {
    // Row 0: 2 skipped, 10 literal indices 1..10, then 5 of index 20; width 17.
    std::vector<uint8_t> lit = {uint8_t(192 + 10)};
    for (int i = 1; i <= 10; ++i) lit.push_back(uint8_t(i));
    auto block = CDHeader(17, 1, true, GreyPalette(32));
    AppendRows(block, {Cat({Code(1, 2), lit, {uint8_t(128 + 5), 20}, {0}})});
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    InstallConverterSet(GetConverterSet(15));
    auto grey = [](int i) { return uint16_t((i << 10) | (i << 5) | i); };

    Buffer16 out(20, 1, 0x1234);
    dib->DecodeRow(out.bytes.data(), 0, 5, 12);  // column 5 is the literal run's fourth pixel
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out.At(i, 0), grey(4 + i)) << i;
    for (int i = 7; i < 12; ++i) EXPECT_EQ(out.At(i, 0), grey(20)) << i;
    EXPECT_EQ(out.At(12, 0), 0x1234);

    Buffer16 part(20, 1, 0x1234);
    dib->DecodeRow(part.bytes.data(), 0, 2, 5);  // 5 pixels of the run of 10
    for (int i = 0; i < 5; ++i) EXPECT_EQ(part.At(i, 0), grey(1 + i));
    EXPECT_EQ(part.At(5, 0), 0x1234);
}

TEST(PalettizedDib, DoubleSizeIsChosenByRectangleSizes) {
    std::vector<uint8_t> idx(100);
    for (int i = 0; i < 100; ++i) idx[i] = uint8_t(i % 10 + 1);  // column x has index x + 1
    auto block = CDHeader(10, 10, false, GreyPalette(32));
    block.insert(block.end(), idx.begin(), idx.end());
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    auto grey = [](int i) { return uint16_t((i << 10) | (i << 5) | i); };

    Buffer16 dbl(24, 24, 0x1234);
    EXPECT_EQ(dib->DrawRectToView(View(dbl), {0, 0, 9, 9}, {0, 0, 19, 19}), 1);
    EXPECT_EQ(dbl.At(0, 0), grey(1));
    EXPECT_EQ(dbl.At(1, 1), grey(1));
    EXPECT_EQ(dbl.At(2, 0), grey(2));
    EXPECT_EQ(dbl.At(19, 19), grey(10));
    EXPECT_EQ(dbl.At(20, 0), 0x1234);
    EXPECT_EQ(dbl.At(0, 20), 0x1234);

    Buffer16 normal(24, 24, 0x1234);
    EXPECT_EQ(dib->DrawRectToView(View(normal), {0, 0, 9, 9}, {0, 0, 18, 19}), 1);
    EXPECT_EQ(normal.At(1, 0), grey(2));
    EXPECT_EQ(normal.At(9, 9), grey(10));
    EXPECT_EQ(normal.At(10, 0), 0x1234);
    EXPECT_EQ(normal.At(0, 10), 0x1234);

    // A source rectangle away from the corner draws its own part, doubled.
    Buffer16 part(8, 8, 0x1234);
    EXPECT_EQ(dib->DrawRectToView(View(part), {4, 2, 5, 3}, {2, 2, 5, 5}), 1);
    EXPECT_EQ(part.At(2, 2), grey(5));
    EXPECT_EQ(part.At(3, 3), grey(5));
    EXPECT_EQ(part.At(4, 5), grey(6));
    EXPECT_EQ(part.At(6, 2), 0x1234);
    EXPECT_EQ(part.At(1, 2), 0x1234);

    // Doubled drawing clipped by the destination's edge stays inside it.
    Buffer16 edge(15, 15, 0x1234);
    EXPECT_EQ(dib->DrawRectToView(View(edge), {0, 0, 9, 9}, {0, 0, 19, 19}), 1);
    EXPECT_EQ(edge.At(13, 13), grey(7));
}

TEST(PalettizedDib, TranslucentAndShadowRowsThroughTheTables) {
    BuildBlendTables();
    // index 1 = white; a translucent white pixel at alpha 31 over black, a shadow pixel at 0 and 31.
    auto block = CDHeader(4, 1, true, {0, 0x7FFF});
    AppendRows(block, {Cat({Code(2, 2, {1, 31, 1, 0}), Code(4, 1, {0}), Code(5, 1, {31}), {0}})});
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    Buffer16 out(4, 1, 0);
    StoreU16(&out.bytes[4], 0x7FFF);
    StoreU16(&out.bytes[6], 0x7FFF);
    EXPECT_EQ(dib->DrawToView(View(out), {0, 0, 4, 1}), 1);
    EXPECT_EQ(out.At(0, 0), (30 << 10) | (30 << 5) | 30);
    EXPECT_EQ(out.At(1, 0), 0);  // alpha 0 leaves black
    EXPECT_EQ(out.At(2, 0), (30 << 10) | (30 << 5) | 30);
    EXPECT_EQ(out.At(3, 0), 0);
}

TEST(PalettizedDib, PixelProbe) {
    auto block = CDHeader(6, 2, true, {0x7FFF, 0x1234});
    AppendRows(block, {Cat({Code(1, 2), {uint8_t(192 + 2), 0, 1}, {0}}), {0}});
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->GetPixel(0, 0), -1);      // skipped
    EXPECT_EQ(dib->GetPixel(3, 0), 0x1234);  // opaque: the palette colour
    EXPECT_EQ(dib->GetPixel(5, 0), -1);      // past the row's codes
    EXPECT_EQ(dib->GetPixel(0, 1), -1);
    EXPECT_EQ(dib->GetPixel(-1, 0), -1);
    EXPECT_EQ(dib->GetPixel(6, 0), -1);
    // An opaque 5-6-5 white is a colour, not the empty background.
    auto white = CDHeader(2, 1, true, {0xFFFF}, 16);
    AppendRows(white, {Cat({{uint8_t(128 + 2), 0}, {0}})});
    CDibRef w = Attach(white);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetPixel(1, 0), 0xFFFF);

    auto plain = CDHeader(2, 2, false, {1, 2});
    plain.insert(plain.end(), {0, 1, 1, 0});
    CDibRef p = Attach(plain);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetPixel(1, 1), 768);
}

TEST(PalettizedDib, DepthConversionWidensOnce) {
    auto block = CDHeader(1, 1, false, {0x7FFF, 0x03E0});
    block.push_back(0);
    block[13] = 0;  // depth 0 loads as 15
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->Depth(), 15);
    dib->ConvertToDepth(16);
    dib->ConvertToDepth(16);
    int32_t n = 0;
    const uint16_t* pal = dib->GetPalette(&n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(pal[0], Color15To16(0x7FFF));
    EXPECT_EQ(pal[1], Color15To16(0x03E0));
    EXPECT_EQ(block[13], 16);
    EXPECT_EQ(LoadU16(&block[33]), Color15To16(0x7FFF));
    dib->ConvertToDepth(15);
    EXPECT_EQ(dib->GetPalette(&n)[0], 0x7FFF);
}

TEST(PalettizedDib, BoundsAndTopRow) {
    auto block = CDHeader(8, 4, true, GreyPalette(4));
    AppendRows(block, {{0},
                       Cat({Code(1, 8), {0}}),
                       Cat({Code(1, 3), {uint8_t(128 + 2), 1}, {0}}),
                       Cat({Code(1, 1), Code(4, 1, {5}), {0}})});
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    DibRect b;
    dib->GetBounds(&b);
    EXPECT_EQ(b.left, 1);
    EXPECT_EQ(b.top, 1);  // the first row whose first code is not 0
    EXPECT_EQ(b.right, 4);
    EXPECT_EQ(b.bottom, 3);
    auto* pal = static_cast<CPalettizedDib*>(dib.Get());
    EXPECT_EQ(pal->FindTopRow(0), -1);  // covered only by skips
    EXPECT_EQ(pal->FindTopRow(1), 3);
    EXPECT_EQ(pal->FindTopRow(4), 2);
    EXPECT_EQ(pal->FindTopRow(5), -1);

    auto empty = CDHeader(3, 2, true, {0});
    AppendRows(empty, {{0}, {0}});
    CDibRef e = Attach(empty);
    ASSERT_TRUE(e);
    e->GetBounds(&b);
    EXPECT_EQ(b.left | b.top | b.right | b.bottom, 0);
}

TEST(PalettizedDib, PaletteUtilities) {
    auto block = CDHeader(3, 1, false, {Rgb24To15(255, 0, 0), Rgb24To15(0, 0, 255)});
    block.insert(block.end(), {0, 1, 0});
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    auto* pal = static_cast<CPalettizedDib*>(dib.Get());
    // The argument's bytes are blue, green, red: 0x0000FF is blue, entry 1, on one pixel.
    EXPECT_EQ(pal->ReplaceColor(0x0000FF, 1), 1);
    EXPECT_EQ(pal->ReplaceColor(0xFF0000, 1), 2);  // red, entry 0, on two pixels
    EXPECT_EQ(pal->ReplaceColor(0x00FF00, 1), 0);  // green is not in the palette
    EXPECT_EQ(pal->GetRow(0), nullptr);
    uint8_t rgb[6];
    pal->GetPaletteRGB(rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0xFF}));
    pal->BuildPairTable();
    EXPECT_EQ(pal->PairTable()[(0 << 8) | 1], (uint32_t(Rgb24To15(255, 0, 0)) << 16) | Rgb24To15(0, 0, 255));
    CDibRef copy = dib->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetKind(), CDib::Kind::Palettized);
    EXPECT_NE(copy->DataBlock(), dib->DataBlock());
}

TEST(PalettizedDib, MalformedBlocksFailCleanly) {
    auto plainOk = CDHeader(4, 2, false, {1, 2, 3});
    plainOk.insert(plainOk.end(), 8, 1);
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    bad.push_back({"short header", std::vector<uint8_t>(plainOk.begin(), plainOk.begin() + 20)});
    auto b = plainOk;
    StoreU16(&b[11], 257);
    bad.push_back({"palette above 256", b});
    b = plainOk;
    StoreU16(&b[11], 0xFFFF);
    bad.push_back({"negative palette", b});
    b = plainOk;
    b.resize(b.size() - 1);
    bad.push_back({"plain pixels cut", b});
    b = plainOk;
    StoreU16(&b[6], 0x8000);
    bad.push_back({"negative width", b});
    b = CDHeader(4, 100, true, {1});
    b.resize(b.size() + 8);
    bad.push_back({"row table cut", b});
    b = plainOk;
    b[14] = 1;
    bad.push_back({"compressed without a stream", b});
    for (auto& [what, block] : bad) EXPECT_FALSE(Attach(block)) << what;

    // Row offsets past the block and runs longer than the row or the block draw safely.
    auto rows = CDHeader(4, 3, true, {0x7FFF});
    AppendRows(rows, {Cat({{uint8_t(192 + 63)}, std::vector<uint8_t>(63, 0), {0}}), Code(2, 60000, {0, 31}), {1}});
    StoreU32(&rows[33 + 2 + 8], 0xFFFFFF);
    CDibRef dib = Attach(rows);
    ASSERT_TRUE(dib);
    Buffer16 out(8, 5, 0x1234);
    dib->DrawToView(View(out), {2, 1, 6, 4});
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(out.At(x, 0), 0x1234);
        EXPECT_EQ(out.At(x, 4), 0x1234);
        EXPECT_EQ(out.At(x, 1), x >= 2 && x < 6 ? 0x7FFF : 0x1234) << x;
    }
    DibRect bounds;
    dib->GetBounds(&bounds);
    EXPECT_EQ(dib->GetPixel(3, 2), -1);
}

TEST(PalettizedDib, CompressedBlockWithLyingSizeIsRejected) {
    DibPicture pic;
    pic.width = pic.height = 8;
    pic.bgr.assign(8 * 8 * 3, 0x40);
    CDWriteOptions opt;
    opt.compressed = true;
    opt.form = CDForm::Plain;
    std::vector<uint8_t> block;
    ASSERT_TRUE(BuildCDBlock(pic, opt, block));
    ASSERT_TRUE(Attach(block));
    auto lying = block;
    StoreU32(&lying[2], 0x7FFFFFFF);
    EXPECT_FALSE(Attach(lying));
    lying = block;
    StoreU32(&lying[2], 20);  // smaller than its own header
    EXPECT_FALSE(Attach(lying));
    lying = block;
    lying.resize(lying.size() - 2);
    EXPECT_FALSE(Attach(lying));
}

// Random run-coded rows with every code, long and short runs, drawn at both 16-bit depths over a
// random background and from several starting columns: each pixel is what its run's code makes of
// the pixel below, worked out one pixel at a time here.
TEST(PalettizedDib, RandomRunCodedRowsMatchPixelByPixel) {
    BuildBlendTables();
    std::mt19937 rng(38);
    std::vector<uint16_t> palette(256);
    for (auto& c : palette) c = uint16_t(rng());
    enum Op { Skip, Blend, Opaque, Shadow };
    struct Pixel {
        Op op;
        uint8_t index, alpha;
    };
    const int width = 300, height = 12;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::vector<Pixel>> expected(height);
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        std::vector<Pixel>& px = expected[size_t(y)];
        while (int(px.size()) < width) {
            const int left = width - int(px.size());
            const int n = std::min(left, int(rng() % 3 == 0 ? 1 + rng() % 90 : 1 + rng() % 9));
            const int n63 = std::min(n, 63);
            const uint8_t v = uint8_t(rng());
            switch (rng() % 7) {
                case 0:
                    row.insert(row.end(), {1, uint8_t(n), uint8_t(n >> 8)});
                    for (int i = 0; i < n; ++i) px.push_back({Skip, 0, 0});
                    break;
                case 1:
                    row.insert(row.end(), {2, uint8_t(n), uint8_t(n >> 8)});
                    for (int i = 0; i < n; ++i) {
                        const uint8_t index = uint8_t(rng()), alpha = uint8_t(rng() % 64);
                        row.insert(row.end(), {index, alpha});
                        px.push_back({Blend, index, alpha});
                    }
                    break;
                case 2:
                    row.insert(row.end(), {3, uint8_t(n), uint8_t(n >> 8)});
                    for (int i = 0; i < n; ++i) {
                        row.push_back(uint8_t(rng()));
                        px.push_back({Opaque, row.back(), 0});
                    }
                    break;
                case 3:
                    row.insert(row.end(), {4, uint8_t(n), uint8_t(n >> 8)});
                    for (int i = 0; i < n; ++i) {
                        row.push_back(uint8_t(rng() % 64));
                        px.push_back({Shadow, 0, row.back()});
                    }
                    break;
                case 4:
                    row.insert(row.end(), {5, uint8_t(n), uint8_t(n >> 8), uint8_t(v % 64)});
                    for (int i = 0; i < n; ++i) px.push_back({Shadow, 0, uint8_t(v % 64)});
                    break;
                case 5:
                    row.insert(row.end(), {uint8_t(CD_FILL + n63), v});
                    for (int i = 0; i < n63; ++i) px.push_back({Opaque, v, 0});
                    break;
                default:
                    row.push_back(uint8_t(CD_LITERAL + n63));
                    for (int i = 0; i < n63; ++i) {
                        row.push_back(uint8_t(rng()));
                        px.push_back({Opaque, row.back(), 0});
                    }
                    break;
            }
        }
        px.resize(width);  // a last run may reach past the width; only the width is drawn
        row.push_back(0);
        rows.push_back(row);
    }
    auto block = CDHeader(width, height, true, palette);
    AppendRows(block, rows);
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    for (int depth : {15, 16}) {
        for (int x0 : {0, -1, -7, -100, 5}) {
            Buffer16 out(width + 8, height);
            for (auto& b : out.bytes) b = uint8_t(rng());
            const Buffer16 before = out;
            ASSERT_EQ(dib->DrawToView(View(out, depth), {x0, 0, x0 + width, height}), 1);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < out.width; ++x) {
                    const int sx = x - x0;
                    uint16_t d = before.At(x, y);
                    if (sx >= 0 && sx < width) {
                        const Pixel& p = expected[size_t(y)][size_t(sx)];
                        const uint16_t d15 = depth == 16 ? Color16To15(d) : d;
                        const uint16_t s15 = depth == 16 ? Color16To15(palette[p.index]) : palette[p.index];
                        uint16_t v = d;
                        if (p.op == Opaque) v = palette[p.index];
                        else if (p.op == Blend) v = BlendColor555(d15, s15, p.alpha);
                        else if (p.op == Shadow) v = ShadowColor555(d15, p.alpha);
                        d = depth == 16 && (p.op == Blend || p.op == Shadow) ? Color15To16(v) : v;
                    }
                    ASSERT_EQ(out.At(x, y), d) << "depth " << depth << " from " << x0 << " pixel " << x << "," << y;
                }
            }
        }
    }
}

// A large picture drawn, its palette edited, drawn again: the second drawing shows the new colour
// at both depths, and the pair table holds the edited entry.
TEST(PalettizedDib, LargeDrawingsFollowPaletteEdits) {
    const int width = 640, height = 240;
    std::vector<uint8_t> idx(size_t(width) * height);
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i % 7 + (i / 640) % 3);
    auto block = CDHeader(width, height, false, GreyPalette(32));
    block.insert(block.end(), idx.begin(), idx.end());
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    auto* pal = static_cast<CPalettizedDib*>(dib.Get());
    for (int depth : {15, 16}) {
        for (uint16_t colour : {uint16_t(0x1234), uint16_t(0x7C1F)}) {
            pal->SetPaletteEntry(3, colour);
            Buffer16 out(width, height, 0);
            ASSERT_EQ(dib->DrawToView(View(out, depth), {0, 0, width, height}), 1);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t i = idx[size_t(y) * width + x];
                    ASSERT_EQ(out.At(x, y), i == 3 ? colour : pal->GetPaletteEntry(i)) << x << "," << y;
                }
            if (pal->PairTable()) {
                EXPECT_EQ(pal->PairTable()[(3 << 8) | 4], uint32_t(colour) << 16 | pal->GetPaletteEntry(4));
            }
        }
    }
}

// The single-pixel arithmetic blend agrees with the table on every channel pair and alpha, and
// leaves the top bit of a 15-bit colour out as the table does.
TEST(DibBlendTables, PackedBlendMatchesTheTable) {
    BuildBlendTables();
    for (uint16_t d = 0; d < 32; ++d)
        for (uint16_t s = 0; s < 32; ++s)
            for (uint32_t a = 0; a < 64; ++a) {
                const uint16_t t = uint16_t(0x8000 | d << 10 | (31 - d) << 5 | s), c = uint16_t(s << 10 | d << 5 | (31 - s));
                ASSERT_EQ(BlendColor555Packed(t, c, a), BlendColor555(t, c, a)) << d << " " << s << " " << a;
            }
}

// A run whose payload reaches past the end of the block ends the row before any of its pixels is
// drawn, whichever column the span starts from; the runs before it are drawn.
TEST(PalettizedDib, RunCutByTheBlockEndDrawsNothing) {
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cuts = {
        {"translucent", Code(2, 4, {1, 31, 1})},
        {"opaque", Code(3, 4, {1, 1, 1})},
        {"shadow each", Code(4, 4, {9, 9})},
        {"shadow run", Code(5, 4)},
        {"short code", {3, 4}},
        {"fill", {uint8_t(128 + 4)}},
        {"literal", {uint8_t(192 + 4), 1, 1}},
    };
    for (const auto& [what, cut] : cuts) {
        auto block = CDHeader(6, 1, true, {0x7FFF, 0x001F});
        AppendRows(block, {Cat({{uint8_t(128 + 2), 0}, cut})});
        CDibRef dib = Attach(block);
        ASSERT_TRUE(dib) << what;
        for (int x0 : {0, -1}) {
            Buffer16 out(8, 1, 0x1234);
            dib->DrawToView(View(out), {x0, 0, x0 + 6, 1});
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(out.At(x, 0), x < 2 + x0 && x >= 0 ? 0x7FFF : 0x1234) << what << " from " << x0 << " pixel " << x;
        }
    }
}

// Fills of every length from 0 to 63, each followed by a one-pixel literal and a short skip, in a
// row far from the block's end, drawn from the row's start into views cut at every column, at
// both depths and at even and odd byte addresses: each pixel its code's colour up to the cut,
// the skipped pixels and everything past the cut untouched.
TEST(PalettizedDib, FillsOfEveryLengthCutAtEveryColumn) {
    std::mt19937 rng(61);
    std::vector<uint16_t> palette(256);
    for (auto& c : palette) c = uint16_t(rng());
    std::vector<uint8_t> row;
    std::vector<int> expected;  // palette index, or -1 for a skipped pixel
    for (int n = 0; n <= 63; ++n) {
        const uint8_t fill = uint8_t(rng()), literal = uint8_t(rng());
        row.insert(row.end(), {uint8_t(CD_FILL + n), fill, uint8_t(CD_LITERAL + 1), literal, RUN_SKIP, uint8_t(n % 3), 0});
        expected.insert(expected.end(), size_t(n), fill);
        expected.push_back(literal);
        expected.insert(expected.end(), size_t(n % 3), -1);
    }
    row.push_back(RUN_END);
    const int width = int(expected.size());
    // A second row of long literals keeps the block's end well past the first.
    std::vector<uint8_t> padding;
    for (int i = 0; i < 4; ++i) {
        padding.push_back(uint8_t(CD_LITERAL + 63));
        padding.insert(padding.end(), 63, uint8_t(i));
    }
    padding.push_back(RUN_END);
    auto block = CDHeader(width, 2, true, palette);
    AppendRows(block, {row, padding});
    CDibRef dib = Attach(block);
    ASSERT_TRUE(dib);
    for (int depth : {15, 16}) {
        for (int offset : {0, 1}) {
            std::vector<uint8_t> bits(size_t(width + 8) * 2 + 2);
            for (int cut = 1; cut <= width; ++cut) {
                for (auto& b : bits) b = uint8_t(rng());
                const std::vector<uint8_t> before = bits;
                CImageView v;
                v.bits = bits.data() + offset;
                v.width = cut;
                v.height = 1;
                v.pitch = (width + 8) * 2;
                v.bitsPerPixel = depth;
                ASSERT_EQ(dib->DrawToView(v, {0, 0, width, 1}), 1);
                for (int x = 0; x < width + 8; ++x) {
                    const size_t at = size_t(offset + 2 * x);
                    const bool drawn = x < cut && expected[size_t(x)] >= 0;
                    const uint16_t want = drawn ? palette[size_t(expected[size_t(x)])] : LoadU16(&before[at]);
                    ASSERT_EQ(LoadU16(&bits[at]), want) << "depth " << depth << " offset " << offset << " cut " << cut << " pixel " << x;
                }
            }
        }
    }
}
