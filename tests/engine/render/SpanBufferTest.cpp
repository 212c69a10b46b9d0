// The span buffer: hidden and partly hidden spans, entering and splitting nodes, the reserve.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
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

TEST(SpanBuffer, EqualReciprocalDepthsAreOrderedByDepth) {
    // An orthographic view: 1/w is the same everywhere and only the depth tells near from far.
    // The span [a, b) has depth d0 + x * slope at column x.
    Buffer b;
    auto draw = [&](int32_t a, int32_t e, float d0, bool write, float slope = 0.0f) {
        return b.spans.Draw(0, a, e, SpanDepths{2.0f, 2.0f, 0.0f, d0 + float(a) * slope, d0 + float(e) * slope, slope},
                            write, Record);
    };
    draw(0, 100, 0.5f, true);
    g_drawn.clear();
    // Nearer: splits the node and is drawn; farther: hidden.
    EXPECT_TRUE(draw(30, 60, 0.3f, true));
    EXPECT_EQ(g_drawn, (Pieces{{30, 60}}));
    EXPECT_EQ(b.Row(), (Pieces{{0, 30}, {30, 60}, {60, 100}}));
    EXPECT_FLOAT_EQ(b.spans.RowSpans(0)[2].d0, 0.5f);
    g_drawn.clear();
    EXPECT_FALSE(draw(40, 50, 0.4f, true));
    EXPECT_FALSE(draw(10, 20, 0.7f, false));
    EXPECT_TRUE(g_drawn.empty());
    // A sloped depth, nearer than 0.5 up to column 50, decides at the overlap's middle.
    EXPECT_TRUE(draw(0, 20, 0.0f, false, 0.01f));
    EXPECT_FALSE(draw(70, 90, 0.0f, false, 0.01f));
    EXPECT_EQ(g_drawn, (Pieces{{0, 20}}));
    // Equal depths too: the span drawn first stays in front.
    g_drawn.clear();
    EXPECT_FALSE(draw(60, 100, 0.5f, true));
    EXPECT_TRUE(g_drawn.empty());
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


// ---- Against the linked rows the buffer had: random spans, the same pieces and rows ----

// Rows as linked lists through the pool, walked from the head.
struct LinkedSpans {
    std::vector<int32_t> m_heads;
    std::vector<SpanNode> m_pool;
    size_t m_used = 0;
    static constexpr size_t kReserve = SpanBuffer::kReserve;
    size_t FreeNodes() const { return m_pool.size() - m_used; }
    int32_t NewNode(int32_t x0, int32_t x1, float z0, float z1, float dz) {
        if (x0 > x1 || m_used >= m_pool.size()) return -1;
        SpanNode& n = m_pool[m_used];
        n.x0 = x0, n.x1 = x1, n.z0 = z0, n.z1 = z1, n.dz = dz, n.next = -1;
        return int32_t(m_used++);
    }
    std::vector<SpanNode> RowSpans(uint32_t row) const {
        std::vector<SpanNode> out;
        for (int32_t i = m_heads[row]; i >= 0; i = m_pool[size_t(i)].next) out.push_back(m_pool[size_t(i)]);
        return out;
    }
    static bool Greater(float a, float b) { return std::bit_cast<int32_t>(a) > std::bit_cast<int32_t>(b); }
    static float MaxZ(float a, float b) { return Greater(a, b) ? a : b; }
    static float MinZ(float a, float b) { return Greater(a, b) ? b : a; }

    bool Draw(int32_t row, int32_t xStart, int32_t xEnd, float zLeft, float zRight, float dz, bool write,
              SpanFiller fill) {
        if (FreeNodes() <= kReserve || xEnd < xStart) return false;
        if (row < 0 || size_t(row) >= m_heads.size()) return false;
        int32_t& head = m_heads[size_t(row)];
        const int32_t spanEnd = xEnd;
        const float zEnd = zRight;
        int32_t xs = xStart;
        float zs = zLeft;  // 1/w of what remains of the span, at xs
        bool drew = false;

        auto zAt = [&](int32_t x) { return x == spanEnd ? zEnd : zs + float(x - xs) * dz; };
        auto draw = [&](int32_t a, int32_t b) {
            if (b > a) {
                fill(a, b);
                drew = true;
            }
        };
        // Links a new node for [a, b) after prev (at the head when prev is -1) and draws it.
        auto enter = [&](int32_t prev, int32_t a, int32_t b) -> int32_t {
            const int32_t node = NewNode(a, b, zAt(a), zAt(b), dz);
            if (node < 0) return -1;
            int32_t& link = prev < 0 ? head : m_pool[size_t(prev)].next;
            m_pool[size_t(node)].next = link;
            link = node;
            draw(a, b);
            return node;
        };
        auto advanceTo = [&](int32_t x) {
            zs = zAt(x);
            xs = x;
        };

        int32_t prev = -1;
        for (int32_t cur = head; cur >= 0;) {
            SpanNode& n = m_pool[size_t(cur)];
            if (n.x1 < xs) {
                prev = cur;
                cur = n.next;
                continue;
            }
            if (n.x0 > xEnd) break;

            const float zr = zAt(xEnd);
            bool front;
            if (Greater(MinZ(zs, zr), MaxZ(n.z0, n.z1))) {
                front = true;
            } else if (Greater(MinZ(n.z0, n.z1), MaxZ(zs, zr))) {
                front = false;
            } else {
                const int32_t m = (std::max(xs, n.x0) + std::min(xEnd, n.x1)) / 2;
                front = Greater(zs + float(m - xs) * dz, n.z0 + float(m - n.x0) * n.dz);
            }

            if (!write) {
                if (front) {
                    if (xEnd <= n.x1) {
                        draw(xs, xEnd);
                        return drew;
                    }
                } else {
                    if (xs < n.x0) {
                        draw(xs, n.x0);
                        if (xEnd <= n.x1) return drew;
                    } else if (xEnd <= n.x1) {
                        return drew;
                    }
                    advanceTo(n.x1);
                }
                cur = n.next;
                continue;
            }

            if (front) {
                if (xs <= n.x0) {
                    if (xEnd > n.x1) {
                        // Wholly covered: unlinked.
                        (prev < 0 ? head : m_pool[size_t(prev)].next) = n.next;
                        cur = n.next;
                        continue;
                    }
                    if (xEnd < n.x1) {
                        n.z0 += float(xEnd - n.x0) * n.dz;
                        n.x0 = xEnd;
                        enter(prev, xs, xEnd);
                        return drew;
                    }
                    n.x0 = xs, n.x1 = xEnd, n.z0 = zs, n.z1 = zAt(xEnd), n.dz = dz;
                    draw(xs, xEnd);
                    return drew;
                }
                if (xEnd < n.x1) {
                    // Split in three; refused as a whole when the pool cannot hold both new nodes.
                    if (FreeNodes() < 2) return drew;
                    const SpanNode old = n;
                    const int32_t copy = NewNode(xEnd, old.x1, old.z0 + float(xEnd - old.x0) * old.dz, old.z1, old.dz);
                    m_pool[size_t(copy)].next = old.next;
                    SpanNode& left = m_pool[size_t(cur)];
                    left.next = copy;
                    left.x1 = xs;
                    left.z1 = old.z1 - float(old.x1 - xs) * old.dz;
                    enter(cur, xs, xEnd);
                    return drew;
                }
                const int32_t oldEnd = n.x1;
                n.z1 -= float(oldEnd - xs) * n.dz;
                n.x1 = xs;
                if (xEnd == oldEnd) {
                    enter(cur, xs, xEnd);
                    return drew;
                }
                const int32_t piece = enter(cur, xs, oldEnd);
                advanceTo(oldEnd);
                prev = piece >= 0 ? piece : cur;
                cur = m_pool[size_t(prev)].next;
                continue;
            }

            // Behind.
            if (xs < n.x0) {
                const int32_t piece = enter(prev, xs, n.x0);
                (void)piece;
                if (xEnd <= n.x1) return drew;
            } else if (xEnd <= n.x1) {
                return drew;
            }
            advanceTo(n.x1);
            prev = cur;
            cur = n.next;
        }
        if (write) enter(prev, xs, xEnd);
        else draw(xs, xEnd);
        return drew;
    }
};

TEST(SpanBuffer, MatchesLinkedRowsOnRandomSpans) {
    std::mt19937 random(31);
    // Narrow rows of many short spans; wide ones whose spans cross the column bands and run past
    // the last of them, some starting left of column 0.
    const struct {
        int32_t first, columns, longest;
    } ranges[] = {{0, 120, 40}, {-40, 1400, 160}};
    for (int trial = 0; trial < 80; ++trial) {
        const auto& range = ranges[trial % 2];
        const size_t pool = trial % 3 == 0 ? 60 : 4000;  // some trials run the pool dry
        SpanBuffer fast;
        fast.Resize(3);
        fast.AllocatePool(pool);
        LinkedSpans slow;
        slow.m_heads.assign(3, -1);
        slow.m_pool.resize(pool);
        for (int k = 0; k < 400; ++k) {
            const int32_t row = int32_t(random() % 4) - (k % 50 == 0 ? 1 : 0);  // a few outside
            int32_t a = range.first + int32_t(random() % uint32_t(range.columns));
            int32_t b = a + int32_t(random() % uint32_t(range.longest)) - (k % 30 == 0 ? 3 : 0);
            // Depths from a few levels, so equal and crossing depths happen.
            const float z0 = float(random() % 5) * 0.2f + 0.1f, z1 = float(random() % 5) * 0.2f + 0.1f;
            const float dz = b > a ? (z1 - z0) / float(b - a) : 0.0f;
            const bool write = random() % 4 != 0;
            g_drawn.clear();
            const bool fastDrew = fast.Draw(row, a, b, z0, z1, dz, write, Record);
            const Pieces fastPieces = g_drawn;
            g_drawn.clear();
            const bool slowDrew = slow.Draw(row, a, b, z0, z1, dz, write, Record);
            ASSERT_EQ(fastDrew, slowDrew) << trial << " " << k;
            ASSERT_EQ(fastPieces, g_drawn) << trial << " " << k;
            ASSERT_EQ(fast.UsedNodes(), slow.m_used) << trial << " " << k;
        }
        for (uint32_t row = 0; row < 3; ++row) {
            const std::vector<SpanNode> f = fast.RowSpans(row), s = slow.RowSpans(row);
            ASSERT_EQ(f.size(), s.size());
            for (size_t i = 0; i < f.size(); ++i) {
                EXPECT_EQ(f[i].x0, s[i].x0);
                EXPECT_EQ(f[i].x1, s[i].x1);
                EXPECT_EQ(std::bit_cast<uint32_t>(f[i].z0), std::bit_cast<uint32_t>(s[i].z0));
                EXPECT_EQ(std::bit_cast<uint32_t>(f[i].z1), std::bit_cast<uint32_t>(s[i].z1));
                EXPECT_EQ(std::bit_cast<uint32_t>(f[i].dz), std::bit_cast<uint32_t>(s[i].dz));
                EXPECT_EQ(f[i].next, s[i].next);  // the nodes taken in the same order
            }
        }
    }
}

}  // namespace
