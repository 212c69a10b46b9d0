/*
 * Tests the software rasterizer on a headless display by submitting screen-space vertices and
 * reading back 15-bit pixels, queue sizes and the presented frame. Lines are drawn at once,
 * whereas DrawPrimitives queues triangles that EndFrame draws if drawing is enabled; Present then
 * shows the client area and empties the queues and counters. Queues, spans and render states are
 * reached through SoftwareState(), outside the rasterizer object, so the fixture resets the engine
 * state around each test. Time comes from a manual clock, which makes the frame rates exact.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/SoftwareRasterizer.h"
#include "engine/scene/Texture.h"
#include "platform/DebugOutput.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/support/EngineState.h"

namespace {

// Asks for 16 bits per pixel, but the back buffer comes out as 5-5-5, which is why the expected
// colours in these tests are 15-bit values.
DisplayDescription Windowed640() {
    DisplayDescription d;
    d.width = 640;
    d.height = 480;
    d.bitsPerPixel = 16;
    d.rasterizer = RasterizerKindSoftware;
    return d;
}

// A software rasterizer on the headless display, with a 640 x 480 window.
class SoftwareRasterizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        // The headless backend has to be in place before the window is created and the rasterizer
        // takes its display.
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        window = platform::CreateMainWindow("RiverEvo", 640, 480, [](platform::WindowHandle w,
                                                                     const platform::Message& m) {
            return platform::DefWindowProc(w, m);
        });
        ASSERT_NE(window, nullptr);
        platform::SetClock(&clock);
        ASSERT_TRUE(r.Init(window, Windowed640()));
    }
    void TearDown() override { testsupport::ResetEngineState(); }
    // A larger rhw means nearer to the viewer. The default colour is opaque white.
    TLVertex V(float x, float y, uint32_t diffuse = 0xFFFFFFFF, float rhw = 1.0f) {
        TLVertex v;
        v.x = x;
        v.y = y;
        v.rhw = rhw;
        v.diffuse = diffuse;
        return v;
    }
    // Covers the whole back buffer, including the extra column and row beyond the 640 x 480 client
    // area.
    int CountPixels(uint16_t value) {
        int n = 0;
        for (int y = 0; y < 481; ++y)
            for (int x = 0; x < 641; ++x) n += r.PixelAt(x, y) == value;
        return n;
    }

    platform::ManualClock clock;
    platform::WindowHandle window = nullptr;
    CSoftwareRasterizer r;
};

TEST_F(SoftwareRasterizerTest, WindowedBackBufferIsOneLargerThanTheClientArea) {
    CSurfaceDesc* d = r.GetBackBufferDesc();
    EXPECT_EQ(d->width, 641u);
    EXPECT_EQ(d->height, 481u);
    EXPECT_EQ(d->bitsPerPixel, 15u);
    EXPECT_EQ(d->bytesPerPixel, 2u);
    EXPECT_EQ(d->redMask, 0x7C00u);
    EXPECT_EQ(d->greenMask, 0x03E0u);
    EXPECT_EQ(d->blueMask, 0x001Fu);
    // Rows may be padded, so the pitch is only bounded from below: 641 pixels of 2 bytes are 1282.
    EXPECT_GE(d->pitch, 641u * 2);
    EXPECT_NE(d->bits, nullptr);
    EXPECT_TRUE(r.IsWindowed());
    EXPECT_EQ(r.IsSoftware(), 1u);
    EXPECT_EQ(r.LargeTriangleThreshold(), 641u * 481u);
    EXPECT_EQ(r.LockBackBuffer(), d);
    EXPECT_EQ(r.currentLockedDesc, d);
    EXPECT_EQ(r.LockFrontBuffer(), nullptr);
    EXPECT_FALSE(r.DrawingEnabled());
}

TEST_F(SoftwareRasterizerTest, FullScreenTakesTheDisplayAtTheModesSize) {
    DisplayDescription d = Windowed640();
    d.fullScreen = 1;
    {
        // Lives in its own scope because its destruction is what gives the display back, as
        // checked after the block.
        CSoftwareRasterizer full;
        ASSERT_TRUE(full.Init(window, d));
        EXPECT_FALSE(full.IsWindowed());
        EXPECT_EQ(full.GetBackBufferDesc()->width, 640u);
        EXPECT_EQ(full.GetBackBufferDesc()->height, 480u);
        EXPECT_TRUE(platform::GetNullDisplayState()->fullScreen);
    }
    EXPECT_FALSE(platform::GetNullDisplayState()->fullScreen);

    // Without a window the display cannot be taken; the rasterizer stays without pixels.
    platform::ResetWindowSystem();
    platform::DebugCapture capture;
    CSoftwareRasterizer none;
    EXPECT_FALSE(none.Init(nullptr, d));
    EXPECT_EQ(capture.Text(), "CSoftwareRasterizer: Cannot SetDisplayMode DDraw! w=640, h=480, bpp=16\n");
    EXPECT_EQ(none.LockBackBuffer()->bits, nullptr);
    // These calls have no pixels to work on and must simply return. Drawing is switched on before
    // DrawLines so that the disabled check is not what stops it.
    none.Clear(true, true, 0xFFFFFFFF);
    none.Present();
    const uint16_t idx[2] = {0, 1};
    TLVertex v[2] = {V(0, 0), V(5, 5)};
    none.SetDrawingEnabled(true);
    none.DrawLines(v, 2, idx, 1);
}

TEST_F(SoftwareRasterizerTest, ClearPacksTheColourToFifteenBits) {
    // Each channel loses its low three bits and alpha is ignored. For 0x12345678 red 0x34 becomes
    // 6, green 0x56 becomes 10 and blue 0x78 becomes 15, which packs to 0x194F.
    const struct {
        uint32_t argb;
        uint16_t packed;
    } cases[] = {
        {0xFF0000FF, 0x001F}, {0xFFFF0000, 0x7C00}, {0x0000FF00, 0x03E0},
        {0x00FFFFFF, 0x7FFF}, {0x12345678, 0x194F}, {0xFF070707, 0x0000},
    };
    for (const auto& c : cases) {
        r.Clear(false, true, c.argb);
        EXPECT_EQ(r.PixelAt(0, 0), c.packed) << std::hex << c.argb;
        EXPECT_EQ(r.PixelAt(640, 480), c.packed) << std::hex << c.argb;
        EXPECT_EQ(CountPixels(c.packed), 641 * 481) << std::hex << c.argb;
    }
}

TEST_F(SoftwareRasterizerTest, ClearOfDepthOnlyKeepsThePixelsAndEmptiesTheSpans) {
    r.Clear(false, true, 0xFF0000FF);
    // Puts one span into the shared buffer so that there is something to empty; the callback does
    // nothing because no pixels are wanted.
    SoftwareState().spans.Draw(10, 0, 5, 1.0f, 1.0f, 0.0f, true, [](int32_t, int32_t) {});
    ASSERT_EQ(SoftwareState().spans.SpanCount(), 1u);
    r.Clear(true, false, 0xFFFFFFFF);
    EXPECT_EQ(SoftwareState().spans.SpanCount(), 0u);
    EXPECT_EQ(CountPixels(0x001F), 641 * 481);
}

TEST_F(SoftwareRasterizerTest, PresentBlackensTheLastColumnAndRowAndShowsTheClientArea) {
    r.Clear(false, true, 0xFFFFFFFF);
    r.Present();
    // Column 640 and row 480 lie outside the client area. Present overwrites them in the back
    // buffer itself, leaving 640 * 480 white pixels.
    for (int y = 0; y < 481; ++y) EXPECT_EQ(r.PixelAt(640, y), 0) << y;
    for (int x = 0; x < 641; ++x) EXPECT_EQ(r.PixelAt(x, 480), 0) << x;
    EXPECT_EQ(r.PixelAt(639, 479), 0x7FFF);
    EXPECT_EQ(CountPixels(0x7FFF), 640 * 480);

    platform::NullDisplayState* shown = platform::GetNullDisplayState();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->presentCount, 1);
    EXPECT_EQ(shown->frameWidth, 640);
    EXPECT_EQ(shown->frameHeight, 480);
    ASSERT_EQ(shown->frame.size(), 640u * 480u);
    EXPECT_EQ(shown->frame.front(), 0x7FFF);
    EXPECT_EQ(shown->frame.back(), 0x7FFF);
    EXPECT_TRUE(r.LastStatisticsText().empty());
}

TEST(SoftwareStatistics, TextColourAndRate) {
    // The text turns red above 1200 drawn triangles. The rate is 1000 divided by the frame time in
    // whole numbers, so 33 ms gives 30 and 2000 ms gives 0; a time of 0 ms counts as 1.
    const struct {
        uint32_t submitted, drawn, tiny, frameMs;
        const char* text;
        uint32_t color;
    } cases[] = {
        {10, 1200, 3, 0, "10 Polys, 1200 Drawn, 3 tiny, 1000 fps", 0x00FF00},
        {10, 1201, 3, 1, "10 Polys, 1201 Drawn, 3 tiny, 1000 fps", 0xFF0000},
        {0, 0, 0, 33, "0 Polys, 0 Drawn, 0 tiny, 30 fps", 0x00FF00},
        {5000, 4000, 70, 2000, "5000 Polys, 4000 Drawn, 70 tiny, 0 fps", 0xFF0000},
    };
    for (const auto& c : cases) {
        uint32_t color = 0;
        EXPECT_EQ(FormatSoftwareStatistics(c.submitted, c.drawn, c.tiny, c.frameMs, color), c.text);
        EXPECT_EQ(color, c.color) << c.text;
    }
}

TEST_F(SoftwareRasterizerTest, StatisticsGoOverTheWindowOnlyAndResetTheCounters) {
    r.SetShowStats(true);
    r.Clear(false, true, 0xFF000000);
    TLVertex v[3] = {V(10, 10), V(12, 10), V(10, 12)};
    const uint16_t tri[3] = {0, 1, 2};
    r.DrawPrimitives(v, 3, tri, 1, nullptr, nullptr, 0);
    r.Present();
    // The first Present has already cleared the counters, so the triangle submitted before it no
    // longer appears.
    r.Present();  // 0 ms after the first
    EXPECT_EQ(r.LastStatisticsText(), "0 Polys, 0 Drawn, 0 tiny, 1000 fps");

    r.DrawPrimitives(v, 3, tri, 1, nullptr, nullptr, 0);
    // EndFrame is what raises the drawn and tiny counts, and it does so here although drawing was
    // not enabled. The 50 ms step then gives 1000 / 50 = 20 fps.
    r.EndFrame();
    clock.Advance(50);
    r.Present();
    EXPECT_EQ(r.LastStatisticsText(), "1 Polys, 1 Drawn, 1 tiny, 20 fps");
    EXPECT_EQ(r.LastStatisticsColor(), 0x00FF00u);
    // Green glyphs on the window, none in the back buffer.
    const platform::NullDisplayState* shown = platform::GetNullDisplayState();
    int green = 0;
    for (uint16_t p : shown->frame) green += p == 0x03E0;
    EXPECT_GT(green, 20);
    EXPECT_EQ(CountPixels(0x03E0), 0);
}

TEST_F(SoftwareRasterizerTest, LinesAreClippedSteppedAndStopBeforeTheirEnd) {
    r.SetDrawingEnabled(true);
    // The end pixel is left out, so 0 to 4 sets four pixels. Clipping stops at column 639, not at
    // the spare column 640. Steps follow the longer axis and the other coordinate is rounded down:
    // from (0, 0) to (8, 4), x = 3 gives y = 1 and x = 7 gives y = 3.
    const struct {
        float x0, y0, x1, y1;
        std::vector<std::pair<int, int>> set;    // pixels that must be drawn
        std::vector<std::pair<int, int>> unset;  // pixels that must not
        int count;
    } cases[] = {
        {-10, 5, 10, 5, {{0, 5}, {9, 5}}, {{10, 5}}, 10},
        {0, 0, 4, 0, {{0, 0}, {3, 0}}, {{4, 0}}, 4},
        {7, 7, 7, 7, {}, {{7, 7}}, 0},
        {-5, -5, -1, 100, {}, {}, 0},        // wholly left of the screen
        {600, 20, 700, 20, {{600, 20}, {639, 20}}, {{640, 20}}, 40},
        {3, 0, 3, 5, {{3, 0}, {3, 4}}, {{3, 5}}, 5},
        {20, 30, 10, 30, {{20, 30}, {11, 30}}, {{10, 30}}, 10},
        {0, 0, 8, 4, {{0, 0}, {1, 0}, {2, 1}, {7, 3}}, {{8, 4}, {7, 4}}, 8},
    };
    for (const auto& c : cases) {
        r.Clear(false, true, 0);
        TLVertex v[2] = {V(c.x0, c.y0, 0xFFFF0000), V(c.x1, c.y1, 0xFF00FF00)};
        const uint16_t idx[2] = {0, 1};
        r.DrawLines(v, 2, idx, 1);
        const std::string label = std::to_string(c.x0) + "," + std::to_string(c.y0) + " - " +
                                  std::to_string(c.x1) + "," + std::to_string(c.y1);
        EXPECT_EQ(CountPixels(0x7C00), c.count) << label;  // the first vertex's colour
        for (auto [x, y] : c.set) EXPECT_EQ(r.PixelAt(x, y), 0x7C00) << label << " at " << x << "," << y;
        for (auto [x, y] : c.unset) EXPECT_EQ(r.PixelAt(x, y), 0) << label << " at " << x << "," << y;
    }
}

TEST_F(SoftwareRasterizerTest, NothingIsDrawnWhileDrawingIsDisabled) {
    r.Clear(false, true, 0);
    TLVertex v[3] = {V(0, 0), V(100, 0), V(0, 100)};
    const uint16_t idx[3] = {0, 1, 2};
    r.DrawLines(v, 3, idx, 1);
    EXPECT_EQ(CountPixels(0), 641 * 481);
    // The triangle is still counted as submitted: the switch holds back drawing, not submission.
    r.DrawPrimitives(v, 3, idx, 1, nullptr, nullptr, 0);
    EXPECT_EQ(SoftwareState().submitted, 1u);
}

// Records the order in which EndFrame draws the queued triangles.
class RecordingRasterizer : public CSoftwareRasterizer {
public:
    struct Drawn {
        float rhw;
        uint8_t culling, zWrite, stateCulling, stateZWrite;
    };
    std::vector<Drawn> drawn;

protected:
    void DrawQueuedTriangle(SoftwareTriangleRecord& record) override {
        drawn.push_back({record.corners[0].rhw, record.culling, record.zWrite,
                         SoftwareState().culling, SoftwareState().zWrite});
    }
};

TEST_F(SoftwareRasterizerTest, EndFrameDrawsLargestNearestFirstThenOrdinaryThenTranslucent) {
    RecordingRasterizer rec;
    ASSERT_TRUE(rec.Init(window, Windowed640()));
    // EndFrame hands queued triangles to the override only while drawing is enabled.
    rec.SetDrawingEnabled(true);
    rec.SetCulling(true);
    rec.SetZWrite(true);
    CTexture keyed;
    // This texture flag is what sends a triangle to the translucent group.
    keyed.flags = TextureFlags::AlphaZero;
    const uint16_t idx[3] = {0, 1, 2};
    // Gives all three corners the same rhw, so the value serves both as depth and as the
    // triangle's label. Size 400 counts as large here and size 10 as ordinary.
    auto submit = [&](float size, float rhw, CTexture* texture) {
        TLVertex v[3] = {V(1, 1, 0xFFFFFFFF, rhw), V(1 + size, 1, 0xFFFFFFFF, rhw),
                         V(1, 1 + size, 0xFFFFFFFF, rhw)};
        rec.DrawPrimitives(v, 3, idx, 1, texture, nullptr, 0);
    };
    submit(10, 0.5f, &keyed);  // translucent
    submit(400, 0.2f, nullptr);  // large
    submit(10, 0.3f, nullptr);   // ordinary
    submit(400, 0.9f, nullptr);  // large, nearer
    submit(10, 0.4f, nullptr);   // ordinary
    submit(10, 0.6f, &keyed);   // translucent
    rec.EndFrame();
    ASSERT_EQ(rec.drawn.size(), 6u);
    // The two large triangles come out by falling rhw, although the farther one was submitted
    // first. The ordinary and translucent ones appear as they were submitted.
    const float order[6] = {0.9f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(rec.drawn[size_t(i)].rhw, order[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rec.drawn[size_t(i)].culling, 1) << i;
    // Translucent triangles are drawn without culling or depth writes, in the record as well as in
    // the shared state. EndFrame puts the caller's settings back, as the last two checks show.
    for (int i = 4; i < 6; ++i) {
        EXPECT_EQ(rec.drawn[size_t(i)].culling, 0);
        EXPECT_EQ(rec.drawn[size_t(i)].zWrite, 0);
        EXPECT_EQ(rec.drawn[size_t(i)].stateCulling, 0);
        EXPECT_EQ(rec.drawn[size_t(i)].stateZWrite, 0);
    }
    EXPECT_TRUE(rec.GetCulling());
    EXPECT_EQ(SoftwareState().zWrite, 1);
}

TEST_F(SoftwareRasterizerTest, QueuesKeepFourLargeOccludersAndGrowOtherwise) {
    r.SetZWrite(true);
    const uint16_t idx[3] = {0, 1, 2};
    TLVertex big[3] = {V(0, 0), V(500, 0), V(0, 400)};
    TLVertex small[3] = {V(0, 0), V(5, 0), V(0, 5)};
    TLVertex off[3] = {V(-30, 0), V(-20, 0), V(-25, 5)};
    // Four of the six go to the large queue and the other two overflow into the ordinary one,
    // making 2 + 40 = 42 there. The triangle wholly left of the screen is counted as submitted,
    // giving 47, but is not queued.
    for (int i = 0; i < 6; ++i) r.DrawPrimitives(big, 3, idx, 1, nullptr, nullptr, 0);
    for (int i = 0; i < 40; ++i) r.DrawPrimitives(small, 3, idx, 1, nullptr, nullptr, 0);
    r.DrawPrimitives(off, 3, idx, 1, nullptr, nullptr, 0);
    EXPECT_EQ(SoftwareState().largeQueue.size(), 4u);
    EXPECT_EQ(SoftwareState().ordinaryQueue.size(), 42u);
    EXPECT_EQ(SoftwareState().submitted, 47u);
    // The queues are emptied even though EndFrame was not called.
    r.Present();
    EXPECT_EQ(SoftwareState().largeQueue.size(), 0u);
    EXPECT_EQ(SoftwareState().ordinaryQueue.size(), 0u);
    EXPECT_EQ(SoftwareState().submitted, 0u);
}

TEST_F(SoftwareRasterizerTest, QueuedFlatTrianglesAreDrawnAtEndFrameOnlyWhileEnabled) {
    r.SetCulling(false);
    r.SetZWrite(true);
    r.SetZEnable(true, 0);
    const uint16_t idx[3] = {0, 1, 2};
    TLVertex v[3] = {V(0, 0, 0xFFFF0000), V(100, 0, 0xFFFF0000), V(0, 100, 0xFFFF0000)};
    for (bool enabled : {false, true}) {
        r.Clear(true, true, 0);
        r.SetDrawingEnabled(enabled);
        r.DrawPrimitives(v, 3, idx, 1, nullptr, nullptr, 0);
        r.EndFrame();
        EXPECT_EQ(r.PixelAt(10, 10), enabled ? 0x7C00 : 0) << enabled;
        // Lies beyond the slanted edge, where x + y is greater than 100.
        EXPECT_EQ(r.PixelAt(90, 90), 0) << enabled;
        // Empties the queue between rounds, so a triangle from the disabled round cannot show up
        // in the enabled one.
        r.Present();
    }
}

TEST_F(SoftwareRasterizerTest, DepthTestFollowsOnlyTheFirstArgumentOfSetZEnable) {
    r.SetCulling(false);
    r.SetZWrite(true);
    r.SetDrawingEnabled(true);
    const uint16_t idx[3] = {0, 1, 2};
    // A near red triangle, then a far green one over the same pixels.
    TLVertex nearer[3] = {V(0, 0, 0xFFFF0000, 0.9f), V(100, 0, 0xFFFF0000, 0.9f), V(0, 100, 0xFFFF0000, 0.9f)};
    TLVertex farther[3] = {V(0, 0, 0xFF00FF00, 0.1f), V(100, 0, 0xFF00FF00, 0.1f), V(0, 100, 0xFF00FF00, 0.1f)};
    // With the test on, the far green triangle loses to the near red one; with it off, the later
    // one wins. Each setting is tried with both second arguments to show that they change nothing.
    const struct {
        bool test;
        uint32_t second;
        uint16_t seen;
    } cases[] = {{true, 0, 0x7C00}, {true, 1, 0x7C00}, {false, 0, 0x03E0}, {false, 1, 0x03E0}};
    for (const auto& c : cases) {
        r.Clear(true, true, 0);
        r.SetZEnable(c.test, c.second);
        r.DrawPrimitives(nearer, 3, idx, 1, nullptr, nullptr, 0);
        r.DrawPrimitives(farther, 3, idx, 1, nullptr, nullptr, 0);
        r.EndFrame();
        EXPECT_EQ(r.PixelAt(10, 10), c.seen) << c.test << " " << c.second;
        r.Present();
    }
}

}  // namespace

TEST_F(SoftwareRasterizerTest, ATriangleTranslucentAtEveryCornerIsBlendedHalfWithWhatItCovers) {
    r.SetCulling(false);
    r.SetDrawingEnabled(true);
    const uint16_t idx[3] = {0, 1, 2};
    // Alphas 0x80 and 0x3F give the same mix, so alpha selects blending and is not a weight. The
    // expected values match halving both sides before adding: 31 / 2 + 15 / 2 is 15 + 7 = 22, and
    // 0 + 7 = 7.
    const struct {
        uint32_t corners[3];
        uint16_t seen;
    } cases[] = {
        {{0x80FF0000u, 0x80FF0000u, 0x80FF0000u}, 22 << 10 | 7 << 5 | 7},  // red over grey, each channel halfway
        {{0x3F00FF00u, 0x3F00FF00u, 0x3F00FF00u}, 7 << 10 | 22 << 5 | 7},  // a footprint cell's green likewise
        {{0xFFFF0000u, 0x80FF0000u, 0x80FF0000u}, 0x7C00},           // one opaque corner: opaque
    };
    for (const auto& c : cases) {
        // 0x7B loses its low three bits and becomes 15, so the untouched background reads 0x3DEF.
        r.Clear(true, true, 0xFF7B7B7Bu);  // grey 15 in each channel
        TLVertex v[3] = {V(0, 0, c.corners[0]), V(100, 0, c.corners[1]), V(0, 100, c.corners[2])};
        r.DrawPrimitives(v, 3, idx, 1, nullptr, nullptr, 0);
        r.EndFrame();
        EXPECT_EQ(r.PixelAt(10, 10), c.seen) << std::hex << c.corners[0];
        EXPECT_EQ(r.PixelAt(90, 90), 0x3DEF) << "outside the triangle";
        r.Present();
    }
}
