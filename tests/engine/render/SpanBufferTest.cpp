// The span buffer: hidden and partly hidden spans, entering and splitting nodes, the reserve.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/render/SpanBuffer.h"

namespace {

std::vector<std::pair<int32_t, int32_t>> g_drawn;
void Record(int32_t a, int32_t b) { g_drawn.emplace_back(a, b); }

using Pieces = std::vector<std::pair<int32_t, int32_t>>;

struct Buffer {
    SpanBuffer spans;
    explicit Buffer(size_t pool = 1000) {
        spans.Resize(4);
        spans.AllocatePool(pool);
        g_drawn.clear();
    }
    // A span of constant depth z.
    bool Draw(int32_t a, int32_t b, float z, bool write, int32_t row = 0) {
        return spans.Draw(row, a, b, z, z, 0.0f, write, Record);
    }
    Pieces Row(uint32_t row = 0) const {
        Pieces out;
        for (const SpanNode& n : spans.RowSpans(row)) out.emplace_back(n.x0, n.x1);
        return out;
    }
};

TEST(SpanBuffer, NearerSpanInsideSplitsFartherOneInThree) {
    Buffer b;
    EXPECT_TRUE(b.Draw(0, 100, 0.5f, true));
    g_drawn.clear();
    EXPECT_TRUE(b.Draw(30, 60, 0.9f, true));
    EXPECT_EQ(g_drawn, (Pieces{{30, 60}}));
    EXPECT_EQ(b.Row(), (Pieces{{0, 30}, {30, 60}, {60, 100}}));
    const std::vector<SpanNode> nodes = b.spans.RowSpans(0);
    EXPECT_FLOAT_EQ(nodes[1].z0, 0.9f);
    EXPECT_FLOAT_EQ(nodes[2].z0, 0.5f);

    // The same span farther away is hidden: nothing drawn, nothing entered.
    g_drawn.clear();
    EXPECT_FALSE(b.Draw(10, 20, 0.1f, true));
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(b.spans.SpanCount(), 3u);
}

TEST(SpanBuffer, SlopedDepthsDecideAtTheOverlapMiddle) {
    Buffer b;
    // Rising from 0.1 at 0 to 0.9 at 80: nearer than 0.5 from column 40 on.
    b.spans.Draw(0, 0, 80, 0.1f, 0.9f, 0.01f, true, Record);
    g_drawn.clear();
    // Over [60, 80) the middle (70) has 0.8 against 0.5: the new span is behind there.
    EXPECT_TRUE(b.Draw(60, 100, 0.5f, false));
    EXPECT_EQ(g_drawn, (Pieces{{80, 100}}));
    g_drawn.clear();
    // Over [0, 20) the middle (10) has 0.2: the new span is in front.
    EXPECT_TRUE(b.Draw(0, 20, 0.5f, false));
    EXPECT_EQ(g_drawn, (Pieces{{0, 20}}));
}

TEST(SpanBuffer, TestWithoutWriteDrawsUncoveredPiecesAndKeepsTheList) {
    const struct {
        int32_t a, b;
        float z;
        Pieces drawn;
    } cases[] = {
        {5, 15, 0.1f, {{5, 10}}},                 // partly behind [10, 20)
        {15, 35, 0.1f, {{20, 30}}},               // between [10, 20) and [30, 40), behind both
        {0, 50, 0.1f, {{0, 10}, {20, 30}, {40, 50}}},
        {12, 18, 0.1f, {}},                       // wholly behind
        {12, 18, 0.9f, {{12, 18}}},               // in front
        {5, 35, 0.9f, {{5, 35}}},                 // in front of both
        {20, 30, 0.1f, {{20, 30}}},               // in the gap exactly
    };
    for (const auto& c : cases) {
        Buffer b;
        b.Draw(10, 20, 0.5f, true);
        b.Draw(30, 40, 0.5f, true);
        g_drawn.clear();
        EXPECT_EQ(b.Draw(c.a, c.b, c.z, false), !c.drawn.empty()) << c.a << "-" << c.b;
        EXPECT_EQ(g_drawn, c.drawn) << c.a << "-" << c.b << " z " << c.z;
        EXPECT_EQ(b.Row(), (Pieces{{10, 20}, {30, 40}}));
    }
}

TEST(SpanBuffer, WriteEntersEveryVisiblePiece) {
    const struct {
        int32_t a, b;
        float z;
        Pieces drawn, row;
    } cases[] = {
        {0, 50, 0.9f, {{0, 50}}, {{0, 50}}},                                  // covers both
        {0, 15, 0.9f, {{0, 15}}, {{0, 15}, {15, 20}, {30, 40}}},              // trims the start
        {10, 20, 0.9f, {{10, 20}}, {{10, 20}, {30, 40}}},                     // replaces exactly
        {15, 20, 0.9f, {{15, 20}}, {{10, 15}, {15, 20}, {30, 40}}},           // trims the end
        {15, 35, 0.9f, {{15, 20}, {20, 35}}, {{10, 15}, {15, 20}, {20, 35}, {35, 40}}},
        {0, 50, 0.1f, {{0, 10}, {20, 30}, {40, 50}}, {{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 50}}},
        {12, 18, 0.1f, {}, {{10, 20}, {30, 40}}},
        {50, 60, 0.1f, {{50, 60}}, {{10, 20}, {30, 40}, {50, 60}}},
    };
    for (const auto& c : cases) {
        Buffer b;
        b.Draw(10, 20, 0.5f, true);
        b.Draw(30, 40, 0.5f, true);
        g_drawn.clear();
        b.Draw(c.a, c.b, c.z, true);
        EXPECT_EQ(g_drawn, c.drawn) << c.a << "-" << c.b << " z " << c.z;
        EXPECT_EQ(b.Row(), c.row) << c.a << "-" << c.b << " z " << c.z;
    }
}

TEST(SpanBuffer, ReserveEmptyAndBackwardSpans) {
    // 25 nodes: after five entered, 20 remain free and depth-tested spans stop.
    Buffer b(25);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(b.Draw(k * 10, k * 10 + 5, 0.5f, true, 1));
    EXPECT_EQ(b.spans.FreeNodes(), 20u);
    g_drawn.clear();
    EXPECT_FALSE(b.Draw(200, 210, 0.9f, false));
    EXPECT_FALSE(b.Draw(200, 210, 0.9f, true));
    EXPECT_TRUE(g_drawn.empty());

    // Reset returns every node and empties the rows.
    b.spans.Reset();
    EXPECT_EQ(b.spans.FreeNodes(), 25u);
    EXPECT_TRUE(b.Row(1).empty());

    // xEnd < xStart draws nothing and leaves the row; xEnd = xStart draws no pixel.
    b.Draw(10, 20, 0.5f, true);
    g_drawn.clear();
    EXPECT_FALSE(b.Draw(30, 25, 0.9f, true));
    EXPECT_FALSE(b.Draw(15, 15, 0.9f, false));
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(b.Row(), (Pieces{{10, 20}}));
    // Rows outside the buffer are refused.
    EXPECT_FALSE(b.Draw(0, 5, 0.5f, true, 4));
    EXPECT_FALSE(b.Draw(0, 5, 0.5f, true, -1));
}

TEST(SpanBuffer, PoolIsSizedOnce) {
    SpanBuffer s;
    s.Resize(2);
    s.AllocatePool(50);
    s.AllocatePool(5000);
    EXPECT_EQ(s.PoolSize(), 50u);
    s.Resize(8);
    EXPECT_EQ(s.RowCount(), 8u);
}

}  // namespace
