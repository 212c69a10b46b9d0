// The hardware rasterizer end to end on OpenGL: immediate triangles through the texture cache,
// translucency, and the back-buffer lock the 2D layers draw through.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/DisplayDescription.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Shell.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "tests/support/GlTestContext.h"

namespace gfx = platform::gfx;

namespace {

// A fixed answer for the texture settings, so that the tests do not depend on settings held
// elsewhere.
TextureLoadSettings FullDetail() { return {1.0f, 0}; }

class D3DRasterizerGlTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        gfx::Adapter* adapter = testsupport::GlTestAdapter(why);
        if (!adapter) GTEST_SKIP() << "no OpenGL 3.3 core: " << why;
        SetTextureSettingsSource(FullDetail);
        rasterizer = std::make_unique<CD3DRasterizer>(adapter);
        DisplayDescription d;
        d.width = 640, d.height = 480, d.bitsPerPixel = 32;
        ASSERT_TRUE(rasterizer->Init(nullptr, d, false, false));
        SetCurrentRasterizer(rasterizer.get());
    }
    // GoogleTest runs this even when SetUp skipped or failed, so it has to work with no rasterizer
    // and no textures. The current pointer is cleared first, so that it never refers to a
    // destroyed rasterizer.
    void TearDown() override {
        SetCurrentRasterizer(nullptr);
        textures.clear();
        rasterizer.reset();
        SetTextureSettingsSource(nullptr);
    }

    // Left half red, right half blue, 16 x 16 with a full chain.
    CTexture* SplitTexture(uint32_t alpha = 0xFF) {
        // Pixels are laid out as 0xAARRGGBB, matching the masks passed below: at full alpha column
        // 7 is 0xFFFF0000 and column 8 is 0xFF0000FF.
        std::vector<uint32_t> px(16 * 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) px[y * 16 + x] = alpha << 24 | (x < 8 ? 0xFF0000 : 0x0000FF);
        textures.push_back(std::make_unique<CTexture>());
        textures.back()->CreateFromPixels(reinterpret_cast<const uint8_t*>(px.data()), 4, 16, 16, 0xFF0000, 0xFF00,
                                          0xFF, 0xFF000000, PixelRequest::Standardise, "split", true);
        // The fixture keeps ownership, and the pointer stays good until TearDown: growing the
        // vector moves the owners, not the textures.
        return textures.back().get();
    }

    // Draws a rectangle given in screen pixels, with the texture stretched once across it. All
    // quads share one depth, so where two overlap the later one meets an equal depth.
    void Quad(float x0, float y0, float x1, float y1, uint32_t diffuse, CTexture* texture) {
        TLVertex v[4];
        const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) {
            v[i].x = xs[i], v[i].y = ys[i], v[i].z = 0.5f, v[i].rhw = 1.0f;
            v[i].diffuse = diffuse, v[i].specular = 0xFF000000, v[i].u0 = us[i], v[i].v0 = vs[i];
        }
        // Two triangles share the diagonal from the top left corner to the bottom right one.
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        rasterizer->DrawPrimitives(v, 4, idx, 2, texture, nullptr, 0);
    }

    // Reads one pixel without its top byte, so expected values are plain 0xRRGGBB. ASSERT macros
    // need a void function, so a failed lock is reported by EXPECT and answered with 0. Rows are
    // stepped by the pitch, which need not equal the width times 4.
    uint32_t Pixel(int x, int y) {
        CSurfaceDesc* d = rasterizer->LockBackBuffer();
        EXPECT_TRUE(d);
        if (!d) return 0;
        uint32_t v = 0;
        std::memcpy(&v, d->bits + size_t(y) * d->pitch + size_t(x) * 4, 4);
        rasterizer->UnlockBackBuffer();
        return v & 0xFFFFFF;
    }

    std::unique_ptr<CD3DRasterizer> rasterizer;
    std::vector<std::unique_ptr<CTexture>> textures;
};

TEST_F(D3DRasterizerGlTest, TexturedAndTranslucentTrianglesThroughTheCache) {
    ASSERT_TRUE(rasterizer->BeginFrame());
    rasterizer->Clear(true, true, 0xFF000000);
    rasterizer->SetFog(false);
    Quad(0, 0, 320, 240, 0xFFFFFFFF, SplitTexture());
    Quad(320, 0, 640, 240, 0xFF00FF00, nullptr);  // untextured: the vertex colour
    // Translucent vertices blend the texture half over the green (untextured drawing never blends).
    Quad(320, 0, 960, 240, 0x80FFFFFF, SplitTexture());
    rasterizer->EndFrame();
    EXPECT_EQ(Pixel(40, 120), 0xFF0000u);
    EXPECT_EQ(Pixel(280, 120), 0x0000FFu);
    // Alpha 0x80 is 128/255, so red gives 255 * 128/255 = 128 and the green beneath keeps 255 *
    // 127/255 = 127. The tolerance of 2 leaves room for rounding.
    const uint32_t mixed = Pixel(480, 120);
    EXPECT_NEAR(int(mixed >> 16), 128, 2);
    EXPECT_NEAR(int((mixed >> 8) & 255), 127, 2);
    // No quad reaches below y = 240, so this is still the clear colour.
    EXPECT_EQ(Pixel(100, 300), 0u);
    rasterizer->Present();
}

// Blending turned on by hand holds for the untextured quads drawn next, after a textured draw
// that blended: the untextured set-up must not turn it off again at the first of them.
TEST_F(D3DRasterizerGlTest, BlendingSetByHandHoldsForUntexturedQuadsAfterATexturedOne) {
    ASSERT_TRUE(rasterizer->BeginFrame());
    rasterizer->Clear(true, true, 0xFF000000);
    rasterizer->SetFog(false);
    Quad(0, 0, 640, 240, 0xFF0000FF, nullptr);
    // Lies in the lower half, away from the pixel read below; it is here only to leave the state
    // of a blended textured draw behind.
    Quad(0, 240, 320, 480, 0x80FFFFFF, SplitTexture());
    // The next quad has the same depth as the blue one it covers, so the depth test is taken out
    // of the result.
    rasterizer->SetZEnable(false, 0);
    rasterizer->SetAlphaBlend(true);
    Quad(0, 0, 640, 240, 0x8000FF00, nullptr);
    rasterizer->SetAlphaBlend(false);
    rasterizer->SetZEnable(true, 0);
    rasterizer->EndFrame();
    // Half green over blue gives about 128 green and 127 blue; had blending been dropped, it would
    // be 255 and 0.
    const uint32_t mixed = Pixel(320, 120);
    EXPECT_NEAR(int((mixed >> 8) & 255), 128, 2);
    EXPECT_NEAR(int(mixed & 255), 127, 2);
    rasterizer->Present();
}

TEST_F(D3DRasterizerGlTest, TheBackBufferLockCarriesTheOverlayIntoTheFrame) {
    ASSERT_TRUE(rasterizer->BeginFrame());
    rasterizer->Clear(true, true, 0xFF000000);
    Quad(0, 0, 640, 480, 0xFF0000FF, nullptr);
    rasterizer->EndFrame();
    CSurfaceDesc* d = rasterizer->LockBackBuffer();
    ASSERT_TRUE(d);
    // The writes and reads here move 4 bytes per pixel, which holds only for this format.
    EXPECT_EQ(d->bytesPerPixel, 4u);
    const uint32_t white = 0xFFFFFFFF;
    // Whitens x = 10 to 19 in row 5 only. The pixel at (12, 6), just below, must stay blue, which
    // catches a wrong pitch or row order.
    for (int x = 10; x < 20; ++x) std::memcpy(d->bits + 5 * d->pitch + x * 4, &white, 4);
    rasterizer->UnlockBackBuffer();
    rasterizer->Present();
    // These reads come after Present, so the back buffer must still hold the frame just shown.
    EXPECT_EQ(Pixel(12, 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(12, 6), 0x0000FFu);
}

}  // namespace

namespace {

// The level's hardware rasterizer, as the shell makes it, times its texture cache by the world's
// clock: the cache's stamp is the world time in milliseconds over 64.
TEST(ShellHardwareRasterizerGlTest, TheTextureCacheRunsOnTheWorldsClock) {
    std::string why;
    // The adapter itself is not used here; the call only tells whether the test can run.
    if (!testsupport::GlTestAdapter(why)) GTEST_SKIP() << "no OpenGL 3.3 core: " << why;
    SetTextureSettingsSource(FullDetail);
    CGameWorld world(nullptr, nullptr);
    SetCurrentWorld(&world);
    CShellServices services;
    DisplayDescription d;
    d.width = 640, d.height = 480, d.bitsPerPixel = 32;
    std::unique_ptr<CRasterizerInterface> made(services.CreateRasterizer(RasterizerKindHardware, nullptr, d, false));
    auto* hardware = dynamic_cast<CD3DRasterizer*>(made.get());
    ASSERT_NE(hardware, nullptr);
    // 12.8 s is 12800 ms, and 12800 >> 6 = 200; 25.6 s gives 400. Two different times rule out a
    // stamp that merely stays constant.
    for (const double seconds : {12.8, 25.6}) {
        world.time = seconds;
        ASSERT_TRUE(hardware->BeginFrame());
        hardware->EndFrame();
        EXPECT_EQ(hardware->Cache().Stamp(), uint32_t(seconds * 1000.0) >> 6) << seconds;
    }
    // Destroyed by hand so that it goes while the world is still current and the settings source
    // is still set; left to the end of the scope, it would outlast both.
    made.reset();
    SetCurrentWorld(nullptr);
    SetTextureSettingsSource(nullptr);
}

}  // namespace
