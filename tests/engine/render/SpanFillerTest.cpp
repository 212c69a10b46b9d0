// Span fillers: runs of eight and the remainder, keyed texels, wrapped and clamped addressing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine/render/SpanFillers.h"

namespace {

// A 32 x 2 texture whose texel at column c is c + 1, through an identity palette, so a pixel
// shows the column it was read from plus one.
struct FillerFixture : ::testing::Test {
    // Two lines of 32 texels. Values run from 1 to 32, so 0 stays free for the tests that plant a
    // keyed texel themselves.
    std::vector<uint8_t> texels = std::vector<uint8_t>(64);
    uint16_t palette[256];
    uint16_t shade[32][256];
    // 0xFFFF marks a pixel as untouched. The fixture's tables can't produce it: the palette ends
    // at 0x00FF and the shade tables at 0x1FFF.
    std::vector<uint16_t> row = std::vector<uint16_t>(64, 0xFFFF);
    uint16_t* rows[1] = {row.data()};
    SoftwareEdge left, right;

    void SetUp() override {
        for (int i = 0; i < 64; ++i) texels[size_t(i)] = uint8_t(i % 32 + 1);
        for (int i = 0; i < 256; ++i) palette[i] = uint16_t(i);
        for (int l = 0; l < 32; ++l)
            for (int i = 0; i < 256; ++i) shade[l][i] = uint16_t(l << 8 | i);
        // The fill state is shared by the whole program, so it is first reset to its defaults.
        // Whatever an earlier test changed, such as the rounding or the light step, is gone before
        // the fields below are set.
        SoftwareFillState& f = SoftwareFill();
        f = SoftwareFillState();
        f.rows = rows, f.width = 64, f.height = 1;
        // Both masks are the size minus one, and the shift is the width's power of two: 1 << 5 =
        // 32, so column c of line r lies at (r << 5) + c.
        f.texels = texels.data(), f.textureWidth = 32, f.widthMask = 31, f.heightMask = 1, f.rowShift = 5;
        f.palette = palette, f.shade = shade;
        f.dx[kQuantityU] = 1.0f;  // one texel per pixel, w = 1
        // dx8 is the change over a run of eight and must agree with dx. A test that alters dx
        // later has to update dx8 by hand.
        for (int q = 0; q < kQuantityCount; ++q) f.dx8[q] = f.dx[q] * 8;
        f.left = &left, f.right = &right;
    }
    // Left edge at column 0 with u = u0; the right edge at xEnd.
    void Edges(int32_t xEnd, float u0 = 0, float light = 0) {
        // Starting from fresh edges also puts Y back to the one row there is, after a test has
        // moved it.
        left = SoftwareEdge(), right = SoftwareEdge();
        left.value[kQuantityRhw] = right.value[kQuantityRhw] = 1.0f;
        left.value[kQuantityU] = u0;
        left.value[kQuantityLight] = right.value[kQuantityLight] = light;
        right.X = xEnd;
        // With u rising one texel per pixel, the value at the right edge has to be u0 plus the
        // width, or the remainder, which aims at this end value, would bend away from the runs.
        right.value[kQuantityU] = u0 + float(xEnd);
    }
    // Turns pixels back into source columns. The mask drops the light level that the shade tables
    // keep in the high byte, and the 1 added in the texture is taken off. A pixel left at 0xFFFF
    // shows as 254 and texel 0 as -1.
    std::vector<int> Columns(int32_t from, int32_t to) const {
        std::vector<int> out;
        for (int32_t x = from; x < to; ++x) out.push_back(int(row[size_t(x)] & 0xFF) - 1);
        return out;
    }
};

// The last 1 to 8 pixels are spread so that the final pixel lands on the end value, which skips a
// column. At width 8 the step is 8/7 = 1.143: pixel 3 is at 3.43 and pixel 4 at 4.57, which with
// the rounding half give columns 3 and 5. At width 3 the step is 1.5, giving 0, 2, 3.
TEST_F(FillerFixture, RunsOfEightThenARemainderReachingTheSpanEnd) {
    const struct {
        int32_t width;
        std::vector<int> columns;
    } cases[] = {
        // No full run: a remainder of 8 steps from u at the start to u at the end.
        {8, {0, 1, 2, 3, 5, 6, 7, 8}},
        // One run and a single pixel at its start values.
        {9, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16}},
        {3, {0, 2, 3}},
        {1, {0}},
    };
    for (const auto& c : cases) {
        std::fill(row.begin(), row.end(), 0xFFFF);
        Edges(c.width);
        FillTexturedSpan(0, c.width);
        EXPECT_EQ(Columns(0, c.width), c.columns) << "width " << c.width;
        // The end column is exclusive: the pixel just after the span keeps its marker.
        EXPECT_EQ(row[size_t(c.width)], 0xFFFF) << "width " << c.width;
    }
    // A span starting inside the edges takes its start from the left edge.
    std::fill(row.begin(), row.end(), 0xFFFF);
    // Nine pixels from column 4 make one run and a single pixel. The start is 4 columns in from
    // the left edge, so u begins at 4, not 0.
    Edges(20);
    FillTexturedSpan(4, 13);
    EXPECT_EQ(Columns(4, 13), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(row[3], 0xFFFF);
    // An empty span and one that ends before it starts are both accepted and draw nothing.
    FillTexturedSpan(10, 10);
    FillTexturedSpan(10, 5);
    EXPECT_EQ(row[3], 0xFFFF);
}

TEST_F(FillerFixture, KeyedTexelZeroLeavesThePixel) {
    texels[3] = 0;
    texels[5] = 0;
    Edges(8);
    FillKeyedTexturedSpan(0, 8);
    EXPECT_EQ(row[3], 0xFFFF);
    EXPECT_EQ(row[2], 3);
    // Column 5 is read by pixel 4 in a remainder of 8 (see above).
    EXPECT_EQ(row[4], 0xFFFF);
    // The marker is put back so that the 0 found below can only come from the unkeyed filler.
    std::fill(row.begin(), row.end(), 0xFFFF);
    FillTexturedSpan(0, 8);
    EXPECT_EQ(row[3], 0);  // unkeyed: palette entry 0
}

TEST_F(FillerFixture, NegativeCoordinatesWrapOrClamp) {
    // With a rounding half added, -0.25 would become 0.25, and wrapping and clamping would both
    // read column 0. Without it the coordinate is -16384 in 16.16, which shifts down to column -1:
    // wrapped with mask 31 that is 31, clamped it is 0.
    SoftwareFill().roundU = 0;  // the coordinate is exactly -0.25 texels
    Edges(1, -0.25f);
    FillTexturedSpan(0, 1);
    EXPECT_EQ(Columns(0, 1), std::vector<int>{31});
    FillClampedLitTexturedSpan(0, 1);
    EXPECT_EQ(Columns(0, 1), std::vector<int>{0});
    // Far beyond the texture both ways: the clamped filler stays on the edge columns.
    Edges(1, 1e9f);
    // 1e9 is past the range of 16.16, so the conversion limits it to INT32_MAX, whose whole part
    // 32767 clamps to 31. This relies on roundU still being 0: adding a half to INT32_MAX would
    // wrap to a negative number and give column 0.
    FillClampedLitTexturedSpan(0, 1);
    EXPECT_EQ(Columns(0, 1), std::vector<int>{31});
    Edges(1, -1e9f);
    FillClampedLitTexturedSpan(0, 1);
    EXPECT_EQ(Columns(0, 1), std::vector<int>{0});
}

TEST_F(FillerFixture, LightLevelPerRunOrPerPixel) {
    // light/w constant at 10.25 (10.75 with the rounding half): the whole span uses table 10.
    Edges(16, 0, 10.25f);
    FillLitTexturedSpan(0, 16);
    // The shade tables hold level << 8 | texel, so the high byte names the table that was used.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(row[size_t(x)] >> 8, 10) << x;
    // Light rising one level per pixel from 4: the run changes table at each pixel; the
    // remainder keeps the level of its first pixel.
    SoftwareFill().dx[kQuantityLight] = 1.0f;
    // Kept at eight times dx, as the run takes its end light from dx8 and a stale 0 would make the
    // light look constant.
    SoftwareFill().dx8[kQuantityLight] = 8.0f;
    Edges(16, 0, 4.0f);
    // 4 at the left plus 16 pixels of one level each. The run goes from 4 to 12, and the remainder
    // starts at 12.
    right.value[kQuantityLight] = 20.0f;
    FillLitTexturedSpan(0, 16);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(row[size_t(x)] >> 8, 4 + x) << x;
    for (int x = 8; x < 16; ++x) EXPECT_EQ(row[size_t(x)] >> 8, 12) << x;
    // Levels beyond 31 are held at 31.
    Edges(8, 0, 40.0f);
    FillLitTexturedSpan(0, 8);
    EXPECT_EQ(row[0] >> 8, 31);
}

TEST_F(FillerFixture, FlatFillAndRowLimits) {
    SoftwareFill().flatColor = 0x1234;
    Edges(10);
    // Columns 2 to 5 are filled, with the neighbours on both sides checked for spill.
    FillFlatSpan(2, 6);
    EXPECT_EQ(row[1], 0xFFFF);
    for (int x = 2; x < 6; ++x) EXPECT_EQ(row[size_t(x)], 0x1234);
    EXPECT_EQ(row[6], 0xFFFF);
    // Columns beyond the row and rows outside the buffer are never written.
    FillFlatSpan(60, 100);
    // The span 60..100 is cut at the row's width of 64, so column 63 is its last pixel.
    EXPECT_EQ(row[63], 0x1234);
    // The row comes from the left edge's Y. With a height of 1, row 1 is already outside and the
    // whole call is dropped.
    left.Y = 1;
    FillFlatSpan(0, 64);
    EXPECT_EQ(row[0], 0xFFFF);
}

// Short rows are written in overlapping stores of 8, 4, 2 and 1 pixels: every length and start
// covers its columns and not one more.
TEST_F(FillerFixture, FlatSpansOfEveryLengthCoverExactlyTheirColumns) {
    SoftwareFill().flatColor = 0x0421;
    // Sets up the left edge for its row. The columns of the edges play no part in a flat fill,
    // which takes its span from the arguments.
    Edges(0);
    for (int32_t start : {0, 1, 3, 7}) {
        // Length 0 is included and must leave the row alone; the longest span of each start ends
        // exactly at the row's end.
        for (int32_t length = 0; start + length <= 64; ++length) {
            std::fill(row.begin(), row.end(), uint16_t(0xFFFF));
            FillFlatSpan(start, start + length);
            // All 64 columns are compared, so a store reaching too far on either side shows up as
            // well as a gap inside.
            for (int32_t x = 0; x < 64; ++x)
                ASSERT_EQ(row[size_t(x)], x >= start && x < start + length ? 0x0421 : 0xFFFF)
                    << "span " << start << ".." << start + length << " column " << x;
        }
    }
}


// ---- The fillers against a per-pixel reference on random spans ----

int32_t ReferenceFixed16(float f) {
    const float scaled = f * 65536.0f;
    // NaN is the one value unequal to itself. It has to be caught first, since both comparisons
    // below are false for it and converting it to an integer is undefined.
    if (!(scaled == scaled)) return 0;
    // 2147483520 is the largest float below 2^31. That value itself is already raised to
    // INT32_MAX, and its negative is lowered to INT32_MIN, although both would fit; the fast
    // conversion is held to the same limits.
    if (scaled >= 2147483520.0f) return INT32_MAX;
    if (scaled <= -2147483520.0f) return INT32_MIN;
    return int32_t(scaled);
}
// Adds modulo 2^32. The sum is made unsigned because signed overflow is undefined, and coordinates
// near the limits do overflow when rounded or stepped.
int32_t Wrap(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Whole part of a 16.16 light, held to the 32 tables. The shift rounds downwards, so a slightly
// negative light gives -1 and is then held at 0.
uint32_t Level(int32_t l) { return uint32_t(std::clamp(l >> 16, 0, 31)); }
// Finds the row and cuts the span to it, changing the caller's columns in place. Cutting can leave
// nothing, so the caller has to check again for an empty span.
uint16_t* ReferenceRow(int32_t& xStart, int32_t& xEnd) {
    const SoftwareFillState& s = SoftwareFill();
    if (!s.rows || !s.left || s.left->Y < 0 || s.left->Y >= s.height) return nullptr;
    xStart = std::max(xStart, 0);
    xEnd = std::min(xEnd, s.width);
    return s.rows[s.left->Y];
}

// The fillers' arithmetic written out pixel by pixel: a divide per eight pixels, 16.16 steps.
template <bool Lit, bool Keyed, bool Clamp>
void ReferenceFill(int32_t xStart, int32_t xEnd) {
    const SoftwareFillState& s = SoftwareFill();
    // A lit fill reads the shade tables and an unlit one the palette, so just the table in use is
    // required.
    if (xEnd - xStart <= 0 || !s.texels || (!Lit && !s.palette) || (Lit && !s.shade)) return;
    uint16_t* row = ReferenceRow(xStart, xEnd);
    if (!row || xEnd <= xStart) return;
    // Measured after the cut, so runs of eight are counted from the first visible pixel, not from
    // the edge.
    const int32_t width = xEnd - xStart;
    int32_t runs = width / 8, remainder = width % 8;
    // The remainder is never empty: width 16 is one run and 8 pixels, not two runs. The last
    // pixels therefore always aim at the right edge's values. As the width is at least 1, runs
    // can't drop below 0.
    if (remainder == 0) remainder = 8, --runs;

    const SoftwareEdge& left = *s.left;
    const SoftwareEdge& right = *s.right;
    // Uses the cut start: with the left edge at -20 and drawing from 0, the values are moved on by
    // 20 pixels.
    const float offset = float(xStart - left.X);
    float q[kQuantityCount];
    for (int i = 0; i < kQuantityCount; ++i) q[i] = left.value[i] + offset * s.dx[i];
    // The edge values are stored multiplied by kQuantityRhw, in which form they change evenly
    // along the row. Dividing by it gives the real u, v and light.
    float z = 1.0f / q[kQuantityRhw];
    float u = q[kQuantityU] * z, v = q[kQuantityV] * z, l = Lit ? q[kQuantityLight] * z : 0.0f;

    auto texel = [&](int32_t U, int32_t V) {
        uint32_t column, line;
        if (Clamp) {
            column = uint32_t(std::clamp<int32_t>(U >> 16, 0, int32_t(s.widthMask)));
            line = uint32_t(std::clamp<int32_t>(V >> 16, 0, int32_t(s.heightMask)));
        } else {
            // Masking wraps negative columns too: -1 with mask 63 gives 63. It works for sizes
            // that are a power of two.
            column = uint32_t(U >> 16) & s.widthMask;
            line = uint32_t(V >> 16) & s.heightMask;
        }
        return s.texels[(line << s.rowShift) + column];
    };

    uint16_t* pixel = row + xStart;
    for (int32_t r = 0; r < runs; ++r) {
        float n[kQuantityCount];
        // The run's end is stepped in the multiplied form and divided once; between its two ends u
        // and v are taken as straight lines.
        for (int i = 0; i < kQuantityCount; ++i) n[i] = q[i] + s.dx8[i];
        const float zn = 1.0f / n[kQuantityRhw];
        const float un = n[kQuantityU] * zn, vn = n[kQuantityV] * zn, ln = Lit ? n[kQuantityLight] * zn : 0.0f;
        int32_t U = Wrap(ReferenceFixed16(u), s.roundU), V = Wrap(ReferenceFixed16(v), s.roundV);
        // The difference is taken in floating point and then converted, and the division truncates
        // towards zero. The fast fillers have to keep this order to match to the last bit. The
        // error lost in a step can't build up, since each run starts again from its own divided
        // values.
        const int32_t dU = ReferenceFixed16(un - u) / 8, dV = ReferenceFixed16(vn - v) / 8;
        if (Lit) {
            int32_t L = Wrap(ReferenceFixed16(l), s.roundLight);
            const int32_t dL = ReferenceFixed16(ln - l) / 8;
            // One step past the last pixel, in 64 bits because eight steps may leave the 32-bit
            // range.
            const int64_t last = int64_t(L) + 8 * int64_t(dL);
            // Compares the levels at both ends modulo 32. When they agree, the run keeps the table
            // of its first pixel. Start and end exactly 32 levels apart also count as equal, so 0
            // to 32 is drawn with table 0 throughout.
            if (((L >> 16) & 31) == ((last >> 16) & 31)) {
                const uint16_t* palette = s.shade[Level(L)];
                for (int k = 0; k < 8; ++k, ++pixel) {
                    const uint8_t t = texel(U, V);
                    if (!Keyed || t) *pixel = palette[t];
                    U = Wrap(U, dU), V = Wrap(V, dV);
                }
            } else {
                for (int k = 0; k < 8; ++k, ++pixel) {
                    // A keyed zero texel skips the write but not the steps below, so later pixels
                    // keep their place in the texture.
                    const uint8_t t = texel(U, V);
                    if (!Keyed || t) *pixel = s.shade[Level(L)][t];
                    U = Wrap(U, dU), V = Wrap(V, dV), L = Wrap(L, dL);
                }
            }
        } else {
            for (int k = 0; k < 8; ++k, ++pixel) {
                const uint8_t t = texel(U, V);
                if (!Keyed || t) *pixel = s.palette[t];
                U = Wrap(U, dU), V = Wrap(V, dV);
            }
        }
        // The end of this run becomes the start of the next, which saves a second divide per run.
        for (int i = 0; i < kQuantityCount; ++i) q[i] = n[i];
        z = zn, u = un, v = vn, l = ln;
    }

    // The remainder ends at the span's own end, read back from the right edge.
    float e[kQuantityCount];
    // How far the span stops short of the right edge, through the row's end or the caller's
    // choice. With the edge at 20, u = 20 there and a span ending at 13, the end value is 20 - 7 =
    // 13.
    const float back = float(right.X - xEnd);
    for (int i = 0; i < kQuantityCount; ++i) e[i] = xEnd == right.X ? right.value[i] : right.value[i] - back * s.dx[i];
    const float ze = 1.0f / e[kQuantityRhw];
    const float ue = e[kQuantityU] * ze, ve = e[kQuantityV] * ze;
    int32_t U = Wrap(ReferenceFixed16(u), s.roundU), V = Wrap(ReferenceFixed16(v), s.roundV);
    int32_t dU = 0, dV = 0;
    // There is one step fewer than pixels, so that the last one reaches the end value. A single
    // pixel needs no step, and the test keeps its divisor from being 0.
    if (remainder > 1) dU = ReferenceFixed16(ue - u) / (remainder - 1), dV = ReferenceFixed16(ve - v) / (remainder - 1);
    // The light is converted once, at the first pixel, so one table serves the whole remainder
    // however the light changes.
    const uint16_t* palette = Lit ? s.shade[Level(Wrap(ReferenceFixed16(l), s.roundLight))] : s.palette;
    for (int k = 0; k < remainder; ++k, ++pixel) {
        const uint8_t t = texel(U, V);
        if (!Keyed || t) *pixel = palette[t];
        U = Wrap(U, dU), V = Wrap(V, dV);
    }
}

TEST(FixedPoint, ConversionLimitsAndTruncates) {
    // Covers both signs of a fraction, values too small for 16.16, both sides of the limits and
    // the limits themselves, infinities and NaN.
    const float cases[] = {0.0f, 1.5f, -1.5f, 1e-9f, -1e-9f, 32767.99f, -32768.0f, 32768.0f, 2147483520.0f / 65536.0f,
                           -2147483520.0f / 65536.0f, 1e9f, -1e9f, INFINITY, -INFINITY, NAN, 3.0e4f, -3.0e4f};
    for (const float f : cases) EXPECT_EQ(ToFixed16(f), ReferenceFixed16(f)) << f;
    std::mt19937 random(3);
    // Reaches past 32768 on purpose: about 18 in 100 values fall where the result is limited, the
    // others test truncation.
    std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f);
    for (int i = 0; i < 100000; ++i) {
        const float f = wide(random);
        ASSERT_EQ(ToFixed16(f), ReferenceFixed16(f)) << f;
    }
}

TEST(FixedPoint, SmallDivisionsTruncateAsDivideDoes) {
    // The ends of the range, the extreme multiples of each d and their neighbours towards zero,
    // small values, then random ones.
    std::vector<int32_t> values = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    for (int32_t v = -100; v <= 100; ++v) values.push_back(v);
    for (int32_t d = 2; d <= 7; ++d) {
        // For d = 5 these are 2147483645 and -2147483645. A multiple and its neighbour towards
        // zero have different quotients, so a result that is off by the smallest rounding error
        // shows here. In C++ the remainder of INT32_MIN is zero or negative, so bottom stays in
        // range.
        const int32_t top = INT32_MAX - INT32_MAX % d, bottom = INT32_MIN - INT32_MIN % d;
        values.insert(values.end(), {top, top - 1, bottom, bottom + 1});
    }
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) values.push_back(int32_t(random()));
    for (const bool wide : {false, true}) {
        // These are the divisors a remainder of 2 to 8 pixels can need, one less than its pixel
        // count.
        for (int32_t d = 1; d <= 7; ++d) {
            for (size_t i = 0; i < values.size(); ++i) {
                // The second dividend comes from elsewhere in the list, so swapped quotients would
                // be noticed. The list has 20229 entries, not a multiple of 7, so v also runs
                // through all of them.
                const int32_t u = values[i], v = values[(i * 7 + 3) % values.size()];
                const auto [qu, qv] = DivideSpanSteps(u, v, d, wide);
                ASSERT_EQ(qu, u / d) << u << " / " << d << (wide ? " wide" : " narrow");
                ASSERT_EQ(qv, v / d) << v << " / " << d << (wide ? " wide" : " narrow");
            }
        }
    }
}

TEST(SpanFillersOnRandomSpans, MatchTheReferencePixelForPixel) {
    using Filler = void (*)(int32_t, int32_t);
    const struct {
        Filler fast, reference;
        const char* name;
    } fillers[] = {
        {FillTexturedSpan, ReferenceFill<false, false, false>, "textured"},
        {FillKeyedTexturedSpan, ReferenceFill<false, true, false>, "keyed"},
        {FillLitTexturedSpan, ReferenceFill<true, false, false>, "lit"},
        {FillLitKeyedTexturedSpan, ReferenceFill<true, true, false>, "lit keyed"},
        {FillClampedLitTexturedSpan, ReferenceFill<true, false, true>, "clamped lit"},
    };
    std::mt19937 random(20);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    std::vector<uint8_t> texels(64 * 32);
    // At least a third of the texels are made 0, to give the keyed fillers many gaps within a run.
    for (uint8_t& t : texels) t = random() % 3 == 0 ? 0 : uint8_t(random());
    std::vector<uint16_t> palette(256);
    for (uint16_t& p : palette) p = uint16_t(random());
    std::vector<uint16_t> shadeStore(32 * 256);
    for (uint16_t& p : shadeStore) p = uint16_t(random());
    const auto* shade = reinterpret_cast<const uint16_t(*)[256]>(shadeStore.data());
    std::vector<uint16_t> fast(200), slow(200);
    uint16_t* fastRows[1] = {fast.data()};
    uint16_t* slowRows[1] = {slow.data()};

    for (int trial = 0; trial < 4000; ++trial) {
        SoftwareEdge left, right;
        // Left edges from -20 to 99 and widths from 0 to 89 bring in spans cut at column 0, empty
        // ones and every length of remainder.
        left.X = int32_t(random() % 120) - 20;
        right.X = left.X + int32_t(random() % 90);
        const float rhw = uniform(0.05f, 2.0f);
        left.value[kQuantityRhw] = rhw;
        // Some spans reach u beyond 16.16's range, where the conversion limits.
        left.value[kQuantityU] = uniform(-200.0f, 200.0f) * (trial % 7 ? 1.0f : 300.0f) * rhw;
        left.value[kQuantityV] = uniform(-200.0f, 200.0f) * rhw;
        // Goes below 0 and above 31, so that both ends of the level limit are met.
        left.value[kQuantityLight] = uniform(-4.0f, 40.0f) * rhw;
        SoftwareFillState state;
        state.width = 200, state.height = 1;
        state.texels = texels.data(), state.textureWidth = 64, state.widthMask = 63, state.heightMask = 31;
        state.rowShift = 6;
        state.palette = palette.data(), state.shade = shade;
        // The two roundings differ on an exact half: 2.5 is 0x28000, which becomes 3 with 0x8000
        // but stays 2 with 0x7FFF.
        state.roundU = random() % 2 ? 0x8000 : 0x7FFF;
        state.roundV = random() % 2 ? 0x8000 : 0x7FFF;
        state.roundLight = random() % 2 ? 0x8000 : 0x7FFF;
        state.dx[kQuantityRhw] = uniform(-0.004f, 0.004f);
        state.dx[kQuantityU] = uniform(-3.0f, 3.0f) * rhw;
        state.dx[kQuantityV] = uniform(-3.0f, 3.0f) * rhw;
        state.dx[kQuantityLight] = trial % 2 ? 0.0f : uniform(-0.5f, 0.5f) * rhw;
        for (int q = 0; q < kQuantityCount; ++q) {
            state.dx8[q] = state.dx[q] * 8.0f;
            // The right edge is worked out from the left with the same steps, so the remainder's
            // end fits the runs before it.
            right.value[q] = left.value[q] + float(right.X - left.X) * state.dx[q];
        }
        // Leaves out spans whose divisor nears or crosses zero. The left value is at least 0.05
        // and the change is even, so a good right end means a good divisor all along.
        if (right.value[kQuantityRhw] <= 0.01f) continue;
        state.left = &left, state.right = &right;
        // Spans from the left edge, from inside, past the row's ends.
        const int32_t xStart = trial % 3 ? left.X : left.X + int32_t(random() % 10);
        const int32_t xEnd = trial % 5 ? right.X : right.X - int32_t(random() % 10);
        for (const auto& f : fillers) {
            // Four lanes, and eight where the processor has them.
            for (const bool wide : {false, true}) {
                // The call selects the lanes and reports which are in force. Where the answer
                // differs from the request, this width can't be tested.
                if (UseWideSpanLanes(wide) != wide) continue;
                // Each column gets its own background, the same in both rows, so a pixel skipped
                // by keying and one written in the wrong place can be told apart.
                for (size_t i = 0; i < fast.size(); ++i) fast[i] = slow[i] = uint16_t(i * 7);
                SoftwareFill() = state;
                SoftwareFill().rows = fastRows;
                f.fast(xStart, xEnd);
                SoftwareFill().rows = slowRows;
                f.reference(xStart, xEnd);
                ASSERT_EQ(fast, slow) << f.name << (wide ? " wide" : " narrow") << " trial " << trial << " span "
                                      << xStart << ".." << xEnd;
            }
        }
    }
    // The shared state still points at edges and tables local to this test, so it is cleared
    // before they go, and the wide lanes are asked for again.
    SoftwareFill() = SoftwareFillState();
    UseWideSpanLanes(true);
}

TEST(SpanRowsFillers, MatchTheSpanFillersRowByRow) {
    // Random edges over runs of rows, some starting above the buffer or running below it: the
    // rows fillers give the pixels and the stepped edges of a span filler called row by row.
    using Filler = void (*)(int32_t, int32_t);
    const struct {
        Filler span;
        SpanRowsFiller rows;
        const char* name;
    } fillers[] = {
        {FillFlatSpan, FillFlatRows, "flat"},
        {FillTexturedSpan, FillTexturedRows, "textured"},
        {FillKeyedTexturedSpan, FillKeyedTexturedRows, "keyed"},
        {FillLitTexturedSpan, FillLitTexturedRows, "lit"},
        {FillLitKeyedTexturedSpan, FillLitKeyedTexturedRows, "lit keyed"},
        {FillClampedLitTexturedSpan, FillClampedLitTexturedRows, "clamped lit"},
    };
    constexpr int32_t kWidth = 96, kHeight = 12;
    std::mt19937 random(41);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    std::vector<uint8_t> texels(64 * 32);
    for (uint8_t& t : texels) t = random() % 3 == 0 ? 0 : uint8_t(random());
    std::vector<uint16_t> palette(256), shadeStore(32 * 256);
    for (uint16_t& p : palette) p = uint16_t(random());
    for (uint16_t& p : shadeStore) p = uint16_t(random());
    std::vector<uint16_t> byRows(kWidth * kHeight), bySpans(kWidth * kHeight);
    std::vector<uint16_t*> rowsOf, spansOf;
    // The row tables hold addresses inside the two buffers, which must not be resized from here
    // on.
    for (int32_t y = 0; y < kHeight; ++y) rowsOf.push_back(&byRows[size_t(y * kWidth)]), spansOf.push_back(&bySpans[size_t(y * kWidth)]);

    auto randomEdge = [&](int32_t y) {
        SoftwareEdge e;
        e.X = int32_t(random() % 110) - 10, e.Y = y;
        // At least 16, so the modulo below never divides by zero, and both the numerator and the
        // error term start as less than a whole denominator.
        e.Denominator = 16 + int32_t(random() % 200);
        e.Numerator = int32_t(random() % uint32_t(e.Denominator));
        e.ErrorTerm = int32_t(random() % uint32_t(e.Denominator));
        e.XStep = int32_t(random() % 7) - 3;
        const float rhw = uniform(0.2f, 1.5f);
        const float value[kQuantityCount] = {rhw, uniform(-100, 100) * rhw, uniform(-100, 100) * rhw, uniform(0, 32) * rhw};
        for (int q = 0; q < kQuantityCount; ++q) {
            e.value[q] = value[q];
            e.step[q] = q == kQuantityRhw ? uniform(-0.01f, 0.01f) : uniform(-2, 2) * rhw;
            e.extra[q] = q == kQuantityRhw ? uniform(-0.001f, 0.001f) : uniform(-1, 1) * rhw;
        }
        return e;
    };
    for (int trial = 0; trial < 600; ++trial) {
        SoftwareFillState state;
        state.width = kWidth, state.height = kHeight;
        state.texels = texels.data(), state.textureWidth = 64, state.widthMask = 63, state.heightMask = 31;
        state.rowShift = 6;
        state.palette = palette.data(), state.shade = reinterpret_cast<const uint16_t(*)[256]>(shadeStore.data());
        state.flatColor = uint16_t(random());
        state.roundU = random() % 2 ? 0x8000 : 0x7FFF;
        state.roundV = random() % 2 ? 0x8000 : 0x7FFF;
        state.roundLight = random() % 2 ? 0x8000 : 0x7FFF;
        state.dx[kQuantityRhw] = uniform(-0.002f, 0.002f);
        for (int q = kQuantityU; q < kQuantityCount; ++q) state.dx[q] = uniform(-2.0f, 2.0f);
        for (int q = 0; q < kQuantityCount; ++q) state.dx8[q] = state.dx[q] * 8.0f;
        // Starts from 3 rows above the buffer to the first row below it, with 0 to 13 rows, so
        // some trials draw nothing at all.
        const int32_t y = int32_t(random() % 16) - 3, rows = int32_t(random() % 14);
        // The two edges are drawn independently. They may cross, which gives reversed spans, and
        // their values need not agree with dx.
        const SoftwareEdge left = randomEdge(y), right = randomEdge(y);
        for (const auto& f : fillers) {
            for (const bool wide : {false, true}) {
                if (UseWideSpanLanes(wide) != wide) continue;
                for (size_t i = 0; i < byRows.size(); ++i) byRows[i] = bySpans[i] = uint16_t(i * 5);
                // Stepping changes the edges, so both ways of filling work on copies of the same
                // start.
                SoftwareEdge l = left, r = right;
                SoftwareFill() = state;
                SoftwareFill().rows = spansOf.data();
                SoftwareFill().left = &l, SoftwareFill().right = &r;
                for (int32_t k = 0; k < rows; ++k) {
                    f.span(l.X, r.X);
                    // Stepped after drawing, and also when the row lies outside the buffer. From y
                    // = -3 the first three calls draw nothing, yet the edges must move on for row
                    // 0 to be right.
                    StepSoftwareEdge(l), StepSoftwareEdge(r);
                }
                SoftwareEdge lr = left, rr = right;
                SoftwareFill() = state;
                SoftwareFill().rows = rowsOf.data();
                // The edges are passed in and left stepped past the last row, which is what the
                // checks below compare.
                f.rows(lr, rr, rows);
                ASSERT_EQ(byRows, bySpans) << f.name << (wide ? " wide" : " narrow") << " trial " << trial;
                for (const auto& [a, b] : {std::pair{&lr, &l}, std::pair{&rr, &r}}) {
                    ASSERT_EQ(a->X, b->X);
                    ASSERT_EQ(a->Y, b->Y);
                    ASSERT_EQ(a->ErrorTerm, b->ErrorTerm);
                    // Compares the bits, not the numbers: 0 and -0 would differ, while equal NaNs
                    // pass. The rows fillers therefore have to step the values with the same float
                    // arithmetic as single steps.
                    ASSERT_EQ(0, std::memcmp(a->value, b->value, sizeof a->value));
                }
            }
        }
    }
    SoftwareFill() = SoftwareFillState();
    UseWideSpanLanes(true);
}

}  // namespace
