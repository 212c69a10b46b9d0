// Queued triangles drawn into a 15-bit frame: the fill rule, culling, clipping, bad coordinates,
// texture selection, the span buffer between triangles, and golden pictures of every mode.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include "platform/DebugOutput.h"
#include "tests/engine/render/SoftwareTestSupport.h"

namespace {

using swtest::Corner;
using swtest::Frame;
using swtest::MakeTexture;
using swtest::Record;

constexpr uint8_t kTextured = SoftwareMode::Textured;
constexpr uint8_t kLit = SoftwareMode::Textured | SoftwareMode::Lit;
constexpr uint8_t kKeyed = SoftwareMode::Textured | SoftwareMode::Keyed;
constexpr uint8_t kClamped = SoftwareMode::Textured | SoftwareMode::Clamped;

class SoftwareTrianglesTest : public ::testing::Test {
protected:
    void SetUp() override { swtest::FreshTables(); }
    void TearDown() override { swtest::FreshTables(); }  // later tests find built tables

    bool Draw(Frame& f, SoftwareTriangleRecord r) {
        const bool drawn = DrawSoftwareTriangleRecord(r, f.Target(), use);
        EXPECT_TRUE(f.Settle()) << "a guard row was written";
        return drawn;
    }
    std::set<std::pair<int, int>> Pixels(const Frame& f, uint16_t background = 0) {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (f.At(x, y) != background) out.insert({x, y});
        return out;
    }

    std::list<CTexture*> used;
    SoftwareTextureUse use{nullptr, &used};
};

// Pixels of a clockwise triangle by the rule itself: row y is covered from ceiling(top) to below
// ceiling(bottom), columns from the ceiling of the left edge to below the ceiling of the right
// one, with the corners taken in 28.4 as the rasterizer takes them.
std::set<std::pair<int, int>> ReferenceCoverage(const SoftwareVertex v[3]) {
    struct P {
        int64_t x, y;
    } p[3];
    for (int i = 0; i < 3; ++i) p[i] = {int64_t(v[i].x * 16), int64_t(v[i].y * 16)};
    auto ceilDiv = [](int64_t a, int64_t b) {  // b > 0
        return a >= 0 ? (a + b - 1) / b : -((-a) / b);
    };
    std::set<std::pair<int, int>> out;
    const int64_t top = std::min({p[0].y, p[1].y, p[2].y}), bottom = std::max({p[0].y, p[1].y, p[2].y});
    for (int64_t y = ceilDiv(top, 16); y < ceilDiv(bottom, 16); ++y) {
        std::vector<std::pair<int64_t, int64_t>> xs;  // edge x at row y as a fraction (num, den)
        for (int i = 0; i < 3; ++i) {
            P a = p[i], b = p[(i + 1) % 3];
            if (a.y > b.y) std::swap(a, b);
            if (ceilDiv(a.y, 16) <= y && y < ceilDiv(b.y, 16))
                xs.push_back({a.x * (b.y - a.y) + (b.x - a.x) * (16 * y - a.y), 16 * (b.y - a.y)});
        }
        if (xs.size() != 2) continue;
        int64_t l = ceilDiv(xs[0].first, xs[0].second), r = ceilDiv(xs[1].first, xs[1].second);
        if (l > r) std::swap(l, r);
        for (int64_t x = l; x < r; ++x) out.insert({int(x), int(y)});
    }
    return out;
}

TEST_F(SoftwareTrianglesTest, CoverageFollowsTheTopLeftRule) {
    const SoftwareVertex triangles[][3] = {
        {Corner(0, 0), Corner(8, 0), Corner(0, 8)},
        {Corner(2.3f, 1.7f), Corner(30.6f, 9.2f), Corner(11.1f, 27.9f)},
        {Corner(5.5f, 3.5f), Corner(25.5f, 3.5f), Corner(15.5f, 20.5f)},
        {Corner(1.05f, 20.0f), Corner(12.0f, 2.0f), Corner(30.95f, 25.0f)},
        {Corner(3.2f, 4.0f), Corner(28.7f, 4.9f), Corner(29.1f, 5.4f)},  // a sliver
    };
    for (const auto& t : triangles) {
        Frame f(40, 32);
        Draw(f, Record(t[0], t[1], t[2], 0));
        EXPECT_EQ(Pixels(f), ReferenceCoverage(t)) << t[0].x << "," << t[0].y;
    }
    // The first one, exactly: row y holds columns 0 .. 7 - y.
    Frame f(40, 32);
    Draw(f, Record(triangles[0][0], triangles[0][1], triangles[0][2], 0));
    EXPECT_EQ(Pixels(f).size(), 36u);
}

TEST_F(SoftwareTrianglesTest, TrianglesSharingAnEdgeCoverEachPixelOnce) {
    const SoftwareVertex a = Corner(0.3f, 0.7f), b = Corner(29.6f, 1.2f), c = Corner(28.2f, 25.9f), d = Corner(0.9f, 24.4f);
    Frame first(32, 28), second(32, 28), whole(32, 28);
    Draw(first, Record(a, b, c, 0));
    Draw(second, Record(a, c, d, 0));
    const auto p = Pixels(first), q = Pixels(second);
    for (const auto& px : p) EXPECT_EQ(q.count(px), 0u) << px.first << "," << px.second;
    EXPECT_GT(p.size() + q.size(), 600u);
    // A flat quad drawn as a fan through the clipper's polygon path covers the same union.
    std::set<std::pair<int, int>> both = p;
    both.insert(q.begin(), q.end());
    Draw(whole, Record(a, b, c, 0));
    Draw(whole, Record(a, c, d, 0));
    EXPECT_EQ(Pixels(whole), both);
}

TEST_F(SoftwareTrianglesTest, CullingAndTwoSidedDrawing) {
    const SoftwareVertex a = Corner(3, 2), b = Corner(28, 6), c = Corner(9, 20);
    Frame clockwise(32, 24), counter(32, 24), twoSided(32, 24);
    EXPECT_TRUE(Draw(clockwise, Record(a, b, c, 0)));
    Draw(counter, Record(a, c, b, 0));
    EXPECT_EQ(counter.CountNot(0), 0u);
    SoftwareTriangleRecord r = Record(a, c, b, 0);
    r.culling = 0;
    Draw(twoSided, r);
    EXPECT_EQ(twoSided.pixels, clockwise.pixels);
}

TEST_F(SoftwareTrianglesTest, LastColumnAndRowAreNeverCovered) {
    Frame f(20, 16);
    Draw(f, Record(Corner(-50, -50), Corner(100, -50), Corner(-50, 100), 0, nullptr, 0xFFFFFFFF));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) EXPECT_EQ(f.At(x, y) != 0, x < 19 && y < 15) << x << "," << y;
}

TEST_F(SoftwareTrianglesTest, ClippingOffEachSide) {
    // Corners at x -5, -5 and +5 reach the screen and are drawn from column 0.
    Frame f(16, 16);
    EXPECT_TRUE(Draw(f, Record(Corner(-5, 1), Corner(5, 8), Corner(-5, 14), 0)));
    EXPECT_NE(f.At(0, 8), 0);
    EXPECT_NE(f.At(4, 8), 0);
    EXPECT_EQ(f.At(5, 8), 0);
    // Off screen after clipping (the top-left corner region only): nothing remains.
    Frame g(16, 16);
    EXPECT_FALSE(Draw(g, Record(Corner(-9, -9), Corner(-1, -9), Corner(-9, -1), 0)));
    EXPECT_EQ(g.CountNot(0), 0u);
}

TEST_F(SoftwareTrianglesTest, BadCoordinatesAreRejectedOrClipped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const SoftwareVertex bad[][3] = {
        {Corner(nan, 2), Corner(10, 3), Corner(4, 9)},
        {Corner(2, 2), Corner(10, inf), Corner(4, 9)},
        {Corner(2, 2), Corner(-inf, 3), Corner(4, 9)},
    };
    for (const auto& t : bad) {
        Frame f(16, 12);
        EXPECT_FALSE(Draw(f, Record(t[0], t[1], t[2], 0)));
        EXPECT_EQ(f.CountNot(0), 0u);
    }
    // Huge but finite corners are clipped onto the screen, whatever their mode.
    auto tex = MakeTexture(8, 8, "data/huge.tex", [](uint32_t x, uint32_t) { return x & 1 ? 0xFFFFFFFFu : 0xFF0000FFu; });
    const SoftwareVertex huge[][3] = {
        {Corner(-1e30f, -1e30f), Corner(1e30f, -3e29f), Corner(2e29f, 1e30f)},
        {Corner(-3e38f, 5), Corner(3e38f, 6), Corner(7, 3e38f)},
        {Corner(1, 1, 1e9f, -1e9f, 1e-30f), Corner(14, 2, 0, 0, 1e30f), Corner(3, 10, 0, 0, nan)},
    };
    for (uint8_t mode : {uint8_t(0), kTextured, kLit, kKeyed, kClamped})
        for (const auto& t : huge) {
            Frame f(16, 12);
            platform::DebugCapture capture;
            Draw(f, Record(t[0], t[1], t[2], mode, mode ? tex.get() : nullptr));
            EXPECT_EQ(f.At(15, 3), 0);
            EXPECT_EQ(f.At(3, 11), 0);
        }
    // The textured set-up replaces coordinates beyond 10000 with 0 and says so.
    Frame f(16, 12);
    platform::DebugCapture capture;
    Draw(f, Record(Corner(1, 1, 2e4f, 0), Corner(14, 2, 0, -2e4f), Corner(3, 10), kTextured, tex.get()));
    EXPECT_NE(capture.Text().find("Bad Texture U.\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("Bad Texture V.\n"), std::string::npos);
}

TEST_F(SoftwareTrianglesTest, SmallTexturedTriangleTakesTheShadedTexelAtItsMeanCoordinate) {
    // 4 x 4: column 2 of row 1 is red, everything else white.
    auto tex = MakeTexture(4, 4, "data/mean.tex", [](uint32_t x, uint32_t y) {
        return x == 2 && y == 1 ? 0xFFFF0000u : 0xFFFFFFFFu;
    });
    Frame f(16, 16);
    // Mean u = 0.6 -> trunc(1.8 x 4) / 3 = 2; mean v = 0.3 -> trunc(0.9 x 4) / 3 = 1. Grey 128 -> level 16.
    Draw(f, Record(Corner(2, 2, 0.6f, 0.3f, 1, 128), Corner(8, 2, 0.6f, 0.3f, 1, 128), Corner(2, 8, 0.6f, 0.3f, 1, 128), 0,
                   tex.get()));
    EXPECT_EQ(f.At(3, 3), SoftwareTextures().Tables().shade[16][127]);
    EXPECT_EQ(f.At(3, 3), uint16_t(16 << 10));  // 248 x 17 / 32 = 131 -> 16
}

TEST_F(SoftwareTrianglesTest, ImagesAttachToBitmapsOnce) {
    auto tex = MakeTexture(8, 8, "data/attach.tex", [](uint32_t, uint32_t) { return 0xFF00FF00u; });
    Frame f(16, 16);
    const SoftwareTriangleRecord r = Record(Corner(1, 1, 0, 0), Corner(14, 1, 1, 0), Corner(1, 14, 0, 1), kTextured, tex.get());
    EXPECT_TRUE(Draw(f, r));
    ASSERT_NE(tex->bitmap->deviceTexture, nullptr);
    EXPECT_EQ(tex->bitmap->deviceTexture, SoftwareTextures().Find(TextureKey("data/attach.tex", -1)));
    use.lastTexture = nullptr;
    EXPECT_TRUE(Draw(f, r));
    EXPECT_EQ(used, std::list<CTexture*>{tex.get()});
    EXPECT_EQ(f.At(5, 5), uint16_t(31 << 5));

    // No file reference: no image, nothing drawn, nothing listed.
    auto loose = MakeTexture(8, 8, "x", [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    loose->fileRef = CFileLoader();
    Frame g(16, 16);
    SoftwareTriangleRecord s = r;
    s.texture = loose.get();
    EXPECT_FALSE(Draw(g, s));
    EXPECT_EQ(g.CountNot(0), 0u);
    EXPECT_EQ(used.size(), 1u);
    // A bitmap without levels is not drawn either.
    tex->bitmap->mipCount = 0;
    EXPECT_FALSE(Draw(g, r));
    tex->bitmap->mipCount = 1;
}

uint16_t Pack(uint32_t argb) {
    return uint16_t((((argb >> 16) & 0xF8) << 7) | (((argb >> 8) & 0xF8) << 2) | ((argb & 0xFF) >> 3));
}

TEST_F(SoftwareTrianglesTest, SpanBufferHidesFartherTrianglesInEitherOrder) {
    // Two overlapping triangles at different depths, drawn with the depth test on.
    auto drawPair = [&](Frame& f, bool nearFirst, uint8_t zWrite) {
        SoftwareTriangleRecord nearer = Record(Corner(4, 4, 0, 0, 0.8f), Corner(40, 10, 0, 0, 0.8f),
                                               Corner(10, 30, 0, 0, 0.8f), 0, nullptr, 0xFFFF0000);
        SoftwareTriangleRecord farther = Record(Corner(20, 2, 0, 0, 0.2f), Corner(44, 28, 0, 0, 0.6f),
                                                Corner(2, 26, 0, 0, 0.4f), 0, nullptr, 0xFF00FF00);
        for (SoftwareTriangleRecord* r : {&nearer, &farther}) r->zTest = 1, r->zWrite = zWrite;
        if (nearFirst) Draw(f, nearer), Draw(f, farther);
        else Draw(f, farther), Draw(f, nearer);
    };
    Frame nearFirst(48, 32), farFirst(48, 32);
    drawPair(nearFirst, true, 1);
    drawPair(farFirst, false, 1);
    EXPECT_EQ(nearFirst.pixels, farFirst.pixels);
    EXPECT_GT(nearFirst.CountNot(0), 500u);
    EXPECT_EQ(nearFirst.At(20, 15), Pack(0xFFFF0000));
    EXPECT_EQ(nearFirst.At(38, 24), Pack(0xFF00FF00));
    swtest::ExpectGolden(nearFirst, "depth_pair");

    // Without depth writes nothing enters the buffer: the later triangle always wins.
    Frame noWrite(48, 32);
    drawPair(noWrite, true, 0);
    EXPECT_EQ(noWrite.spans.SpanCount(), 0u);
    EXPECT_EQ(noWrite.At(20, 15), Pack(0xFF00FF00));
}

TEST_F(SoftwareTrianglesTest, DepthTestedTrianglesDrawNothingOnceTheSpanPoolIsAtItsReserve) {
    // Far one-pixel spans in the lower rows take the pool down to a few nodes above the reserve;
    // the triangle covers upper rows only.
    for (const size_t above : {size_t(0), size_t(4)}) {
        Frame f(48, 32);
        for (int32_t row = 31; row >= 0 && f.spans.FreeNodes() > SpanBuffer::kReserve + above; --row)
            for (int32_t x = 0; x < 48 && f.spans.FreeNodes() > SpanBuffer::kReserve + above; x += 2)
                f.spans.Draw(row, x, x + 1, 0.01f, 0.01f, 0.0f, true, [](int32_t, int32_t) {});
        ASSERT_EQ(f.spans.FreeNodes(), SpanBuffer::kReserve + above);
        f.Settle();
        SoftwareTriangleRecord r = Record(Corner(4, 2, 0, 0, 0.8f), Corner(40, 4, 0, 0, 0.8f), Corner(10, 12, 0, 0, 0.8f), 0,
                                          nullptr, 0xFFFF0000);
        r.zTest = r.zWrite = 1;
        Draw(f, r);
        if (above == 0) EXPECT_EQ(f.CountNot(0), 0u);
        else EXPECT_GT(f.CountNot(0), 0u);  // the first rows still find nodes
        // Without the depth test the buffer is not asked.
        r.zTest = r.zWrite = 0;
        Draw(f, r);
        EXPECT_GT(f.CountNot(0), 100u);
    }
}

TEST_F(SoftwareTrianglesTest, ASpanPoolRunDryPartWayThroughAListFreezesTheFrameButNotTheResults) {
    // Overlapping triangles of every kind at varying depths, some reaching off the frame or lying
    // wholly outside it, until the pool is down to its reserve part-way through. From then on a
    // depth-tested triangle changes neither pixels nor span lists, yet reports what clipping left
    // of it, as it does drawn without the depth test.
    auto tex = MakeTexture(8, 8, "data/dry.tex", [](uint32_t x, uint32_t y) { return (x ^ y) & 2 ? 0xFFFFFFFFu : 0xFF2040D0u; });
    auto keyed = MakeTexture(8, 8, "data/dryholes.tex", [](uint32_t x, uint32_t) { return x & 4 ? 0u : 0xFF30C040u; });
    keyed->flags |= TextureFlags::AlphaZero;
    Frame f(48, 32), scratch(48, 32);
    uint32_t seed = 7;
    auto next = [&seed](float range) {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 65536.0f * range;
    };
    int drawnWhileTaking = 0, drawnWhileDry = 0;
    for (int i = 0; i < 120; ++i) {
        const float x = next(64) - 8, y = next(48) - 8, size = 4 + next(30), rhw = 0.1f + next(0.9f);
        SoftwareTriangleRecord r = Record(Corner(x, y, 0, 0, rhw), Corner(x + size, y + next(size), 1, 0, rhw * 0.8f),
                                          Corner(x + next(size), y + size, 0, 1, rhw), uint8_t(i % 3 == 0 ? 0 : i % 3 == 1 ? kLit : kKeyed),
                                          i % 3 == 0 ? nullptr : i % 3 == 1 ? tex.get() : keyed.get(), 0xFF000000u | uint32_t(i) * 0x020305u);
        r.zTest = 1, r.zWrite = i % 5 != 0;
        SoftwareTriangleRecord plain = r;
        plain.zTest = 0;
        const bool clipped = Draw(scratch, plain);

        // Every node of every row, as columns, pool index and the bits of its depths.
        auto spanLists = [&f] {
            std::vector<std::vector<uint32_t>> rows;
            for (uint32_t row = 0; row < 32; ++row) {
                rows.emplace_back();
                for (const SpanNode& n : f.spans.RowSpans(row))
                    for (const float z : {n.z0, n.z1, n.d0, n.d1})
                        rows.back().insert(rows.back().end(), {uint32_t(n.x0), uint32_t(n.x1), uint32_t(n.next), std::bit_cast<uint32_t>(z)});
            }
            return rows;
        };
        const bool taking = f.spans.TakesSpans();
        const std::vector<uint16_t> before = f.pixels;
        const auto spansBefore = spanLists();
        EXPECT_EQ(Draw(f, r), clipped) << i;
        (taking ? drawnWhileTaking : drawnWhileDry) += clipped;
        if (taking) continue;
        EXPECT_EQ(f.pixels, before) << i;
        EXPECT_EQ(spanLists(), spansBefore) << i;
    }
    EXPECT_GT(drawnWhileTaking, 10);
    EXPECT_GT(drawnWhileDry, 10);
}

TEST_F(SoftwareTrianglesTest, TexturesArePerspectiveCorrect) {
    // Column c of the texture is grey c, which the palette holds as entry c: a pixel tells the
    // column it was read from.
    auto ramp = MakeTexture(32, 2, "data/ramp.tex", [](uint32_t x, uint32_t) { return 0xFF000000u | x * 8 * 0x010101u; });
    Frame f(40, 40, 0x7C00);
    const SoftwareVertex a = Corner(0, 0, 0, 0, 1.0f), b = Corner(38, 2, 1, 0, 0.25f), c = Corner(2, 38, 0, 1, 1.0f);
    ASSERT_TRUE(Draw(f, Record(a, b, c, kTextured, ramp.get())));
    // The texture coordinate at each pixel from the corners: u/w and 1/w are planes on the screen.
    const double u[3] = {(0 * 32 - 0.5) * 1.0, (1 * 32 - 0.5) * 0.25, (0 * 32 - 0.5) * 1.0}, w[3] = {1.0, 0.25, 1.0};
    const double x[3] = {0, 38, 2}, y[3] = {0, 2, 38};
    const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    size_t pixels = 0, exact = 0;
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < 40; ++px) {
            if (f.At(px, py) == 0x7C00) continue;
            const double s = ((px - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (py - y[0])) / det;
            const double t = ((x[1] - x[0]) * (py - y[0]) - (px - x[0]) * (y[1] - y[0])) / det;
            auto plane = [&](const double* q) { return q[0] + s * (q[1] - q[0]) + t * (q[2] - q[0]); };
            const int expected = std::clamp(int(std::floor(plane(u) / plane(w) + 0.5)), 0, 31);
            const int got = f.At(px, py) & 31;
            ++pixels;
            exact += got == expected;
            // Inside a run of eight the coordinate is stepped linearly between exact ends, and a
            // remainder steps to the span's end; where u moves by more than a texel a pixel, that
            // costs as much. Elsewhere a texel of error at most.
            const double s1 = s + (y[2] - y[0]) / det, t1 = t - (y[1] - y[0]) / det;
            const double rate = std::abs((u[0] + s1 * (u[1] - u[0]) + t1 * (u[2] - u[0])) /
                                             (w[0] + s1 * (w[1] - w[0]) + t1 * (w[2] - w[0])) -
                                         plane(u) / plane(w));
            EXPECT_LE(std::abs(got - expected), rate <= 1.0 ? 1 : 3) << px << "," << py << " rate " << rate;
        }
    EXPECT_GT(pixels, 600u);
    EXPECT_GT(exact * 10, pixels * 8);
}

// ---- golden pictures ----

// A 16 x 16 texture of 4 x 4 blocks in four colours, with a transparent ring for keyed modes.
std::unique_ptr<CTexture> Checker(const std::string& file, bool holes) {
    return MakeTexture(16, 16, file, [holes](uint32_t x, uint32_t y) {
        static const uint32_t colors[4] = {0xFFF0F0F0, 0xFFD02020, 0xFF2040D0, 0xFF30C040};
        const int dx = int(x) * 2 - 15, dy = int(y) * 2 - 15;
        if (holes && dx * dx + dy * dy > 100 && dx * dx + dy * dy < 180) return 0x00000000u;
        return colors[((x / 4) + (y / 4) * 2) % 4];
    });
}

// Four corners of a quad receding to the right (w grows fourfold), u and v spanning 0..extent.
void DrawQuad(SoftwareTrianglesTest& t, Frame& f, uint8_t mode, CTexture* tex, float extent, const float light[4],
              float x0, float y0, float x1, float y1, float shift = 0) {
    SoftwareVertex a = Corner(x0, y0, shift, shift, 1.0f, light[0]);
    SoftwareVertex b = Corner(x1, y0 + 6, extent + shift, shift, 0.25f, light[1]);
    SoftwareVertex c = Corner(x1, y1 - 6, extent + shift, extent + shift, 0.25f, light[2]);
    SoftwareVertex d = Corner(x0, y1, shift, extent + shift, 1.0f, light[3]);
    (void)t;
    SoftwareTextureUse use;
    SoftwareTriangleRecord r1 = Record(a, b, c, mode, tex), r2 = Record(a, c, d, mode, tex);
    DrawSoftwareTriangleRecord(r1, f.Target(), use);
    DrawSoftwareTriangleRecord(r2, f.Target(), use);
}

TEST_F(SoftwareTrianglesTest, GoldenFlatTrianglesClippedAtEveryEdge) {
    Frame f(64, 48);
    const struct {
        float ax, ay, bx, by, cx, cy;
        uint32_t color;
    } tris[] = {
        {20, 14, 44, 18, 28, 34, 0xFFFFFFFF},   // inside
        {-12, 4, 10, 12, -6, 22, 0xFFFF0000},   // off the left
        {54, 6, 80, 16, 58, 26, 0xFF00FF00},    // off the right
        {26, -10, 40, 6, 22, 8, 0xFF0000FF},    // off the top
        {30, 40, 44, 60, 18, 58, 0xFFFFFF00},   // off the bottom
        {-8, -8, 12, -2, 2, 10, 0xFFFF00FF},    // top-left corner region
        {56, 36, 74, 54, 50, 60, 0xFF00FFFF},   // bottom-right corner region
        {-20, 30, 8, 44, -4, 70, 0xFF808080},   // two corners out on different sides
        {50, -6, 70, -4, 60, 12, 0xFFFF8000},   // two corners out on one side
    };
    for (const auto& t : tris) Draw(f, Record(Corner(t.ax, t.ay), Corner(t.bx, t.by), Corner(t.cx, t.cy), 0, nullptr, t.color));
    // A counter-clockwise one drawn two-sided.
    SoftwareTriangleRecord back = Record(Corner(4, 30), Corner(14, 40), Corner(16, 28), 0, nullptr, 0xFF4080C0);
    back.culling = 0;
    Draw(f, back);
    swtest::ExpectGolden(f, "flat_clipped");
}

TEST_F(SoftwareTrianglesTest, GoldenTexturedLitKeyedAndClamped) {
    auto checker = Checker("data/checker.tex", false);
    auto holed = Checker("data/holed.tex", true);
    holed->flags |= TextureFlags::AlphaZero;
    const float even[4] = {200, 200, 200, 200}, ramp[4] = {255, 40, 120, 200};
    const struct {
        const char* name;
        uint8_t mode;
        CTexture* texture;
        float extent, shift;
        const float* light;
    } pictures[] = {
        {"textured", kTextured, checker.get(), 2.0f, 0, even},
        {"lit", kLit, checker.get(), 2.0f, 0, ramp},
        {"keyed", kKeyed, holed.get(), 1.0f, 0, even},
        {"lit_keyed", SoftwareMode::Lit | kKeyed, holed.get(), 1.0f, 0, ramp},
        {"clamped", kClamped, checker.get(), 2.0f, -0.5f, even},
    };
    for (const auto& p : pictures) {
        Frame f(64, 48);
        // A flat backdrop shows where keyed texels leave the pixels alone.
        Draw(f, Record(Corner(0, 0), Corner(63, 0), Corner(0, 47), 0, nullptr, 0xFF603010));
        Draw(f, Record(Corner(63, 0), Corner(63, 47), Corner(0, 47), 0, nullptr, 0xFF103060));
        DrawQuad(*this, f, p.mode, p.texture, p.extent, p.light, 3, 3, 60, 45, p.shift);
        EXPECT_TRUE(f.Settle());
        swtest::ExpectGolden(f, p.name);
    }
}

}  // namespace
