// Camera-facing sprites through the renderer's sorted queue onto the software rasterizer: drawn
// over the opaque scene where they stand in front of it, hidden where it stands in front of them,
// and only their keyed texels left out.
#include <gtest/gtest.h>

#include <memory>

#include "engine/render/SoftwareRasterizer.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/Renderer.h"
#include "platform/Time.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/support/EngineState.h"

namespace {

constexpr uint32_t kWall = 0xFF3060C0;

class SoftwareSpritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        swtest::FreshTables();
        raster = swtest::OpenHeadless(clock, 80, 60);
        ASSERT_NE(raster, nullptr);
        SetCurrentRasterizer(raster.get());
        raster->SetCulling(false);
        raster->SetZEnable(true, 0);
        raster->SetZWrite(true);
        // A red disc on a transparent square.
        puff = swtest::MakeTexture(8, 8, "data/puff.tex", [](uint32_t x, uint32_t y) {
            const int dx = int(x) * 2 - 7, dy = int(y) * 2 - 7;
            return dx * dx + dy * dy < 36 ? 0xFFE02020u : 0x00000000u;
        });
        puff->flags |= TextureFlags::AlphaZero;
        view.SetFieldOfView(1.5707964f);  // looking along +x, left +y, up +z
        renderer.AttachDevice(raster.get(), &view, &fog, &lights, 0x1F);
    }
    void TearDown() override {
        puff.reset();
        SetCurrentRasterizer(nullptr);
        raster.reset();
        testsupport::ResetEngineState();
        swtest::FreshTables();
    }
    // One frame: optionally an opaque wall over the whole screen at view depth 5, then the
    // sprites queued at the given depths in front of the screen's centre.
    void Frame(bool wall, std::initializer_list<float> spriteDepths) {
        ASSERT_TRUE(renderer.BeginScene(nullptr, nullptr, true));
        raster->Clear(true, true, 0xFF000000);
        if (wall) {
            TLVertex v[4];
            for (int i = 0; i < 4; ++i) {
                v[i].x = (i & 1) ? 81.0f : -1.0f, v[i].y = i > 1 ? 61.0f : -1.0f;
                v[i].rhw = 0.2f, v[i].z = 0.5f, v[i].diffuse = kWall;
            }
            const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
            raster->DrawPrimitives(v, 4, indices, 2, nullptr, nullptr, 0);
        }
        raster->SetZWrite(false);
        for (float depth : spriteDepths) renderer.DrawSprite({depth, 0, 0}, 0.5f * depth / 2.0f, puff.get(), 0xFFFFFFFF);
        renderer.FlushSortedPrimitives();
        raster->SetZWrite(true);
        renderer.EndScene();
    }
    static bool Reddish(uint16_t p) { return ((p >> 10) & 31) > 2 * ((p >> 5) & 31) && ((p >> 10) & 31) > 2 * (p & 31); }
    uint16_t Centre() const { return raster->PixelAt(40, 30); }
    // A corner of the sprite's square, which its texture keys out.
    uint16_t KeyedCorner() const { return raster->PixelAt(40 - 9, 30 - 9); }

    platform::ManualClock clock;
    std::unique_ptr<CSoftwareRasterizer> raster;
    std::unique_ptr<CTexture> puff;
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
};

TEST_F(SoftwareSpritesTest, InFrontOfTheWallOverItBehindItHidden) {
    const uint16_t wall = PackRgb555(kWall);
    Frame(true, {2.0f});
    EXPECT_TRUE(Reddish(Centre())) << std::hex << Centre();
    EXPECT_EQ(KeyedCorner(), wall);

    Frame(true, {10.0f});
    EXPECT_EQ(Centre(), wall);

    // Without the wall the far sprite shows; a near and a far one overlap nearest on top.
    Frame(false, {10.0f});
    EXPECT_TRUE(Reddish(Centre())) << std::hex << Centre();
    Frame(true, {10.0f, 2.0f, 4.0f});
    EXPECT_TRUE(Reddish(Centre())) << std::hex << Centre();
    EXPECT_EQ(KeyedCorner(), wall);
}

}  // namespace
