// Span fillers: runs of eight and the remainder, keyed texels, wrapped and clamped addressing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/SpanFillers.h"

namespace {

// A 32 x 2 texture whose texel at column c is c + 1, through an identity palette, so a pixel
// shows the column it was read from plus one.
struct FillerFixture : ::testing::Test {
    std::vector<uint8_t> texels = std::vector<uint8_t>(64);
    uint16_t palette[256];
    uint16_t shade[32][256];
    std::vector<uint16_t> row = std::vector<uint16_t>(64, 0xFFFF);
    uint16_t* rows[1] = {row.data()};
    SoftwareEdge left, right;

    void SetUp() override {
        for (int i = 0; i < 64; ++i) texels[size_t(i)] = uint8_t(i % 32 + 1);
        for (int i = 0; i < 256; ++i) palette[i] = uint16_t(i);
        for (int l = 0; l < 32; ++l)
            for (int i = 0; i < 256; ++i) shade[l][i] = uint16_t(l << 8 | i);
        SoftwareFillState& f = SoftwareFill();
        f = SoftwareFillState();
        f.rows = rows, f.width = 64, f.height = 1;
        f.texels = texels.data(), f.textureWidth = 32, f.widthMask = 31, f.heightMask = 1, f.rowShift = 5;
        f.palette = palette, f.shade = shade;
        f.dx[kQuantityU] = 1.0f;  // one texel per pixel, w = 1
        for (int q = 0; q < kQuantityCount; ++q) f.dx8[q] = f.dx[q] * 8;
        f.left = &left, f.right = &right;
    }
    // Left edge at column 0 with u = u0; the right edge at xEnd.
    void Edges(int32_t xEnd, float u0 = 0, float light = 0) {
        left = SoftwareEdge(), right = SoftwareEdge();
        left.value[kQuantityRhw] = right.value[kQuantityRhw] = 1.0f;
        left.value[kQuantityU] = u0;
        left.value[kQuantityLight] = right.value[kQuantityLight] = light;
        right.X = xEnd;
        right.value[kQuantityU] = u0 + float(xEnd);
    }
    std::vector<int> Columns(int32_t from, int32_t to) const {
        std::vector<int> out;
        for (int32_t x = from; x < to; ++x) out.push_back(int(row[size_t(x)] & 0xFF) - 1);
        return out;
    }
};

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
        EXPECT_EQ(row[size_t(c.width)], 0xFFFF) << "width " << c.width;
    }
    // A span starting inside the edges takes its start from the left edge.
    std::fill(row.begin(), row.end(), 0xFFFF);
    Edges(20);
    FillTexturedSpan(4, 13);
    EXPECT_EQ(Columns(4, 13), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(row[3], 0xFFFF);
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
    std::fill(row.begin(), row.end(), 0xFFFF);
    FillTexturedSpan(0, 8);
    EXPECT_EQ(row[3], 0);  // unkeyed: palette entry 0
}

TEST_F(FillerFixture, NegativeCoordinatesWrapOrClamp) {
    SoftwareFill().roundU = 0;  // the coordinate is exactly -0.25 texels
    Edges(1, -0.25f);
    FillTexturedSpan(0, 1);
    EXPECT_EQ(Columns(0, 1), std::vector<int>{31});
    FillClampedLitTexturedSpan(0, 1);
    EXPECT_EQ(Columns(0, 1), std::vector<int>{0});
    // Far beyond the texture both ways: the clamped filler stays on the edge columns.
    Edges(1, 1e9f);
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
    for (int x = 0; x < 16; ++x) EXPECT_EQ(row[size_t(x)] >> 8, 10) << x;
    // Light rising one level per pixel from 4: the run changes table at each pixel; the
    // remainder keeps the level of its first pixel.
    SoftwareFill().dx[kQuantityLight] = 1.0f;
    SoftwareFill().dx8[kQuantityLight] = 8.0f;
    Edges(16, 0, 4.0f);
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
    FillFlatSpan(2, 6);
    EXPECT_EQ(row[1], 0xFFFF);
    for (int x = 2; x < 6; ++x) EXPECT_EQ(row[size_t(x)], 0x1234);
    EXPECT_EQ(row[6], 0xFFFF);
    // Columns beyond the row and rows outside the buffer are never written.
    FillFlatSpan(60, 100);
    EXPECT_EQ(row[63], 0x1234);
    left.Y = 1;
    FillFlatSpan(0, 64);
    EXPECT_EQ(row[0], 0xFFFF);
}

}  // namespace
