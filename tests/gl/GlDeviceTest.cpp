// The OpenGL device drawing real pixels: transformed triangles, textures, blending, depth and
// locks of the back buffer, read back through the same lock the 2D layers use.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "platform/Window.h"
#include "tests/support/GlTestContext.h"

namespace gfx = platform::gfx;

namespace {

struct TLVert {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v, u1, v1;
};
constexpr uint32_t kTLFormat = gfx::Fvf::XyzRhw | gfx::Fvf::Diffuse | gfx::Fvf::Specular | gfx::Fvf::Tex2;

class GlDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        gfx::Adapter* adapter = testsupport::GlTestAdapter(why);
        if (!adapter) GTEST_SKIP() << "no OpenGL 3.3 core: " << why;
        gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 48;
        params.backBufferFormat = gfx::Format::X8R8G8B8;
        params.depthStencilFormat = gfx::Format::D24S8;
        gfx::Result r;
        device = adapter->CreateDevice(0, 1, nullptr, true, params, r);
        ASSERT_TRUE(device);
        device->SetRenderState(gfx::RS::Lighting, 0);
        device->SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
        device->SetVertexShader(kTLFormat);
    }

    // The pixel at (x, y) from the top left, as 0xAARRGGBB.
    uint32_t Pixel(int x, int y) {
        gfx::SurfacePtr back = device->GetBackBuffer();
        gfx::LockedRect rect;
        EXPECT_EQ(back->LockRect(rect, gfx::Lock::ReadOnly), gfx::Result::Ok);
        uint32_t v = 0;
        std::memcpy(&v, rect.bits + y * rect.pitch + x * 4, 4);
        back->UnlockRect();
        return v & 0xFFFFFF;
    }

    void Quad(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
        const TLVert v[4] = {{x0, y0, z, 1, colour, 0xFF000000, 0, 0, 0, 0},
                             {x1, y0, z, 1, colour, 0xFF000000, 1, 0, 0, 0},
                             {x1, y1, z, 1, colour, 0xFF000000, 1, 1, 0, 0},
                             {x0, y1, z, 1, colour, 0xFF000000, 0, 1, 0, 0}};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(device->DrawIndexedPrimitiveUP(gfx::Primitive::TriangleList, 0, 4, 2, idx, v, sizeof(TLVert)),
                  gfx::Result::Ok);
    }

    std::unique_ptr<gfx::Device> device;
};

TEST_F(GlDeviceTest, ClearsAndDrawsTransformedTrianglesTopRowFirst) {
    device->Clear(gfx::ClearFlags::Target | gfx::ClearFlags::ZBuffer, 0xFF0000FF, 1.0f, 0);
    device->SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::Disable);
    device->SetRenderState(gfx::RS::ZEnable, 0);
    Quad(0, 0, 32, 16, 0.5f, 0xFFFF0000);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);    // top left is red
    EXPECT_EQ(Pixel(31, 15), 0xFF0000u);  // the last pixel inside
    EXPECT_EQ(Pixel(32, 15), 0x0000FFu);  // right of it the clear colour
    EXPECT_EQ(Pixel(1, 16), 0x0000FFu);
    EXPECT_EQ(Pixel(60, 40), 0x0000FFu);
}

TEST_F(GlDeviceTest, DepthTestBlendingAndTextureModulate) {
    device->Clear(gfx::ClearFlags::Target | gfx::ClearFlags::ZBuffer, 0xFF000000, 1.0f, 0);
    device->SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::Disable);
    device->SetRenderState(gfx::RS::ZEnable, 1);
    device->SetRenderState(gfx::RS::ZWriteEnable, 1);
    device->SetRenderState(gfx::RS::ZFunc, gfx::Cmp::LessEqual);
    Quad(0, 0, 64, 48, 0.2f, 0xFF00FF00);
    Quad(0, 0, 32, 48, 0.8f, 0xFFFF0000);  // behind: hidden
    EXPECT_EQ(Pixel(10, 10), 0x00FF00u);

    device->SetRenderState(gfx::RS::ZEnable, 0);
    device->SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    device->SetRenderState(gfx::RS::SrcBlend, gfx::Blend::One);
    device->SetRenderState(gfx::RS::DestBlend, gfx::Blend::One);
    Quad(32, 0, 64, 48, 0.5f, 0xFFFF0000);  // added over green
    EXPECT_EQ(Pixel(40, 10), 0xFFFF00u);
    device->SetRenderState(gfx::RS::AlphaBlendEnable, 0);

    // A 4 x 4 texture: left half white, right half black, modulated by blue vertices.
    gfx::TexturePtr texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Default, texture), gfx::Result::Ok);
    gfx::SurfacePtr level = texture->GetSurfaceLevel(0);
    gfx::LockedRect rect;
    ASSERT_EQ(level->LockRect(rect, 0), gfx::Result::Ok);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t p = x < 2 ? 0xFFFFFFFF : 0xFF000000;
            std::memcpy(rect.bits + y * rect.pitch + x * 4, &p, 4);
        }
    level->UnlockRect();
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::Modulate);
    device->SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::TA::Texture);
    device->SetTextureStageState(0, gfx::TSS::ColorArg2, gfx::TA::Current);
    Quad(0, 0, 64, 48, 0.5f, 0xFF0000FF);
    EXPECT_EQ(Pixel(8, 24), 0x0000FFu);
    EXPECT_EQ(Pixel(56, 24), 0x000000u);
}

TEST_F(GlDeviceTest, BackBufferWritesThroughTheLockArePresentedAndKept) {
    device->Clear(gfx::ClearFlags::Target, 0xFF000000, 1.0f, 0);
    gfx::SurfacePtr back = device->GetBackBuffer();
    gfx::LockedRect rect;
    ASSERT_EQ(back->LockRect(rect, 0), gfx::Result::Ok);
    const uint32_t white = 0xFFFFFFFF;
    std::memcpy(rect.bits + 5 * rect.pitch + 7 * 4, &white, 4);
    back->UnlockRect();
    EXPECT_EQ(device->Present(), gfx::Result::Ok);
    EXPECT_EQ(Pixel(7, 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(6, 5), 0u);
}

// The memory copy a lock reads stays what the device drew: each clear and draw makes it stale.
TEST_F(GlDeviceTest, LocksSeeEveryDrawSinceTheLastOne) {
    device->SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::Disable);
    device->SetRenderState(gfx::RS::ZEnable, 0);
    device->Clear(gfx::ClearFlags::Target, 0xFF0000FF, 1.0f, 0);
    EXPECT_EQ(Pixel(4, 4), 0x0000FFu);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFF0000);
    EXPECT_EQ(Pixel(4, 4), 0xFF0000u);
    device->Clear(gfx::ClearFlags::Target, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(Pixel(4, 4), 0x00FF00u);
}

// Presenting hands the frame, as drawn and overlaid, to the game's window.
TEST_F(GlDeviceTest, PresentShowsTheFrameInTheGamesWindow) {
    platform::ResetWindowSystem();
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    ASSERT_TRUE(platform::CreateMainWindow("RiverEvo", 64, 48, platform::DefWindowProc));
    device->SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::Disable);
    device->SetRenderState(gfx::RS::ZEnable, 0);
    device->Clear(gfx::ClearFlags::Target, 0xFF000000, 1.0f, 0);
    Quad(0, 0, 8, 8, 0.5f, 0xFFFF0000);
    gfx::SurfacePtr back = device->GetBackBuffer();
    gfx::LockedRect rect;
    ASSERT_EQ(back->LockRect(rect, 0), gfx::Result::Ok);
    const uint32_t white = 0xFFFFFFFF;
    std::memcpy(rect.bits + 20 * rect.pitch + 30 * 4, &white, 4);
    back->UnlockRect();
    EXPECT_EQ(device->Present(), gfx::Result::Ok);
    const platform::NullDisplayState* shown = platform::GetNullDisplayState();
    ASSERT_EQ(shown->presentCount, 1);
    ASSERT_EQ(shown->frameWidth, 64);
    ASSERT_EQ(shown->frameHeight, 48);
    EXPECT_EQ(shown->frame[4 * 64 + 4], 0x7C00u);
    EXPECT_EQ(shown->frame[20 * 64 + 30], 0x7FFFu);
    EXPECT_EQ(shown->frame[20 * 64 + 31], 0u);
    platform::ResetWindowSystem();
}

// A reset context is lost while the reset is in progress, then replaced by a new one. What the
// old context made stays harmless: letting it go must not delete what the new one made under the
// same GL name (two fresh contexts hand out the same names for the same calls).
TEST_F(GlDeviceTest, AResetContextIsLostThenReplacedAndItsObjectsLeaveTheNewOneAlone) {
    gfx::PresentParameters params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 48;
    params.depthStencilFormat = gfx::Format::D24S8;
    auto reset = [&] {
        gfx::SimulateGlContextReset();
        EXPECT_EQ(device->TestCooperativeLevel(), gfx::Result::DeviceLost);
        EXPECT_EQ(device->BeginScene(), gfx::Result::DeviceLost);
        EXPECT_EQ(device->Present(), gfx::Result::DeviceLost);
        EXPECT_EQ(device->TestCooperativeLevel(), gfx::Result::DeviceNotReset);
        EXPECT_EQ(device->Reset(params), gfx::Result::Ok);
        EXPECT_EQ(device->TestCooperativeLevel(), gfx::Result::Ok);
        EXPECT_EQ(device->BeginScene(), gfx::Result::Ok);
    };
    auto solid = [&](uint32_t argb) {
        gfx::TexturePtr t;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Default, t), gfx::Result::Ok);
        gfx::SurfacePtr level = t->GetSurfaceLevel(0);
        gfx::LockedRect rect;
        EXPECT_EQ(level->LockRect(rect, 0), gfx::Result::Ok);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) std::memcpy(rect.bits + y * rect.pitch + x * 4, &argb, 4);
        level->UnlockRect();
        return t;
    };
    reset();
    gfx::TexturePtr old = solid(0xFFFF0000);
    reset();
    gfx::TexturePtr fresh = solid(0xFF00FF00);
    old.reset();
    device->SetRenderState(gfx::RS::ZEnable, 0);
    device->SetTexture(0, fresh);
    device->SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::SelectArg1);
    device->SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::TA::Texture);
    device->Clear(gfx::ClearFlags::Target, 0xFF000000, 1.0f, 0);
    Quad(0, 0, 64, 48, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(10, 10), 0x00FF00u);
    EXPECT_EQ(device->Present(), gfx::Result::Ok);
}

}  // namespace

namespace {

// Frames are drawn off screen and scaled into the window, so every size the settings can hold is
// a mode, whatever the screen lists; the rasterizer would otherwise take the screen's first one.
TEST(GlAdapterTest, EverySettingsSizeIsAModeInBothDepths) {
    std::string why;
    gfx::Adapter* adapter = testsupport::GlTestAdapter(why);
    if (!adapter) GTEST_SKIP() << "no OpenGL 3.3 core: " << why;
    const std::vector<gfx::DisplayMode> modes = adapter->EnumerateModes(0);
    for (const auto& [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}})
        for (uint32_t format : {gfx::Format::X8R8G8B8, gfx::Format::R5G6B5})
            EXPECT_TRUE(std::any_of(modes.begin(), modes.end(), [&](const gfx::DisplayMode& m) {
                return m.width == w && m.height == h && m.format == format;
            })) << w << " x " << h << " format " << format;
    EXPECT_TRUE(adapter->EnumerateModes(1).empty());
}

}  // namespace
