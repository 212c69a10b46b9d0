// The hardware rasterizer on the recording device: mode and device choice, the frame with device
// loss, surfaces, states, immediate drawing and the texture-stage cache.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "engine/core/DisplayDescription.h"
#include "engine/core/Vector3.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/render/DynamicShader.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "tests/support/RecordingDevice.h"

namespace gfx = platform::gfx;
using testsupport::RecordingAdapter;
using testsupport::RecordingDevice;

namespace {

// Detail level that DetailSettings hands to the texture code. Tests write it directly, as
// RenderStateOperations does with 0.9, and SetUp puts it back to 1, so a changed value does not
// reach the next test.
float g_detail = 1.0f;
TextureLoadSettings DetailSettings() { return {g_detail, 0}; }

DisplayDescription Display(uint32_t w, uint32_t h, uint32_t bpp, bool full, uint32_t adapter = 0) {
    DisplayDescription d;
    d.width = w;
    d.height = h;
    d.bitsPerPixel = bpp;
    d.fullScreen = full ? 1 : 0;
    d.adapter = adapter;
    return d;
}

// A square texture with a full chain; alpha 255 unless translucent.
std::unique_ptr<CTexture> MakeTexture(uint32_t side, uint32_t argb = 0xFF808080) {
    std::vector<uint32_t> pixels(size_t(side) * side, argb);
    auto t = std::make_unique<CTexture>();
    // The masks describe a 32-bit ARGB word: red in bits 16 to 23, green in 8 to 15, blue in 0 to
    // 7, alpha in the top byte. The default 0xFF808080 is therefore an opaque mid grey.
    t->CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 4, side, side, 0xFF0000, 0xFF00, 0xFF,
                        0xFF000000, PixelRequest::Standardise, "t", true);
    return t;
}

// Shared setup for the rasterizer tests. Nothing is started here: rasterizer and device stay null
// until the test calls Start, so every test that uses them has to begin with it and check its
// result.
class D3DRasterizerTest : public testing::Test {
protected:
    void SetUp() override {
        g_detail = 1.0f;
        SetTextureSettingsSource(DetailSettings);
    }
    void TearDown() override { SetTextureSettingsSource(nullptr); }

    // Builds a new rasterizer on the same adapter, so a test may call it several times with
    // changed adapter settings; assigning the new one destroys the one before. The device pointer
    // is taken from the adapter whatever Init answered, so it should be used after a true result
    // alone.
    bool Start(const DisplayDescription& d) {
        rasterizer = std::make_unique<CD3DRasterizer>(&adapter);
        const bool ok = rasterizer->Init(nullptr, d, false, false);
        device = adapter.lastDevice;
        return ok;
    }

    // A vertex already in screen space: x and y are pixels, and rhw of 1 means no perspective
    // division is left to do.
    TLVertex Vertex(float x, float y, uint32_t diffuse = 0xFFFFFFFF) {
        TLVertex v;
        v.x = x, v.y = y, v.z = 0.5f, v.rhw = 1.0f, v.diffuse = diffuse;
        return v;
    }

    // Declared before the rasterizer, which holds a pointer to it. Members are destroyed in
    // reverse order, so the adapter outlives the rasterizer.
    RecordingAdapter adapter;
    std::unique_ptr<CD3DRasterizer> rasterizer;
    RecordingDevice* device = nullptr;
};

TEST_F(D3DRasterizerTest, ChoosesModeDepthFormatAndPresentParameters) {
    // 32 bits asked on an adapter with only 16-bit modes, a size it does not list, adapter 5 of 1.
    adapter.modes = {{800, 600, 60, gfx::Format::R5G6B5}, {640, 480, 60, gfx::Format::X1R5G5B5}};
    ASSERT_TRUE(Start(Display(1024, 768, 32, true, 5)));
    EXPECT_EQ(adapter.lastAdapter, 0u);
    // No listed mode is 1024 x 768, so the size falls back to a listed one, here 800 x 600, and
    // the back buffer takes that mode's own 16-bit format rather than the 32 bits asked for.
    EXPECT_EQ(adapter.lastParams.backBufferWidth, 800u);
    EXPECT_EQ(adapter.lastParams.backBufferFormat, gfx::Format::R5G6B5);
    EXPECT_FALSE(adapter.lastParams.windowed);
    EXPECT_TRUE(adapter.lastParams.intervalOne);
    EXPECT_EQ(adapter.lastParams.depthStencilFormat, gfx::Format::D16);  // first accepted of the search order
    EXPECT_TRUE(adapter.lastHardwareVertexProcessing);
    EXPECT_FALSE(rasterizer->IsWindowed());

    // Windowed: the desktop's format, the default interval.
    ASSERT_TRUE(Start(Display(640, 480, 16, false)));
    EXPECT_TRUE(adapter.lastParams.windowed);
    EXPECT_EQ(adapter.lastParams.backBufferFormat, gfx::Format::X8R8G8B8);
    EXPECT_FALSE(adapter.lastParams.intervalOne);
    EXPECT_TRUE(rasterizer->IsWindowed());
    // The 16 bits asked for play no part in a window. X8R8G8B8 is reported as 24 because the
    // unused byte is not counted, so this figure must not be taken for the pixel size in memory.
    EXPECT_EQ(rasterizer->GetBackBufferDesc()->bitsPerPixel, 24u);
}

// The three causes are tried in turn: no usable mode, no depth format, no device. Each step first
// repairs the cause before it, so every false result comes from one known reason.
TEST_F(D3DRasterizerTest, InitFailsWithoutModesDepthOrDevice) {
    adapter.modes = {{640, 480, 60, gfx::Format::A8R8G8B8}};  // neither 16 nor 32 bits by the filter
    EXPECT_FALSE(Start(Display(640, 480, 32, true)));
    adapter.modes = {{640, 480, 60, gfx::Format::X8R8G8B8}};
    adapter.depthFormats.clear();
    EXPECT_FALSE(Start(Display(640, 480, 32, true)));
    adapter.depthFormats = {gfx::Format::D24S8};
    adapter.failCreateDevice = true;
    EXPECT_FALSE(Start(Display(640, 480, 32, true)));
    // Without any adapter the rasterizer says so and answers false; its calls stay harmless.
    rasterizer = std::make_unique<CD3DRasterizer>(nullptr);
    EXPECT_FALSE(rasterizer->Init(nullptr, Display(640, 480, 32, true), false, false));
    EXPECT_FALSE(rasterizer->BeginFrame());
    rasterizer->Clear(true, true, 0);
    rasterizer->EndFrame();
    EXPECT_EQ(rasterizer->LockBackBuffer(), nullptr);
}

TEST_F(D3DRasterizerTest, WithoutHardwareTnLOnlyTheTwoSoftwareBuffersExist) {
    // With no capability bits the device must be created for software vertex processing. Buffers 0
    // and 1 are then absent, and shader 2 is listed but marked unavailable, so callers have to
    // test Exists and available before use.
    adapter.caps.devCaps = 0;
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    EXPECT_FALSE(adapter.lastHardwareVertexProcessing);
    EXPECT_FALSE(rasterizer->Dynamic(0).Exists());
    EXPECT_FALSE(rasterizer->Dynamic(1).Exists());
    EXPECT_TRUE(rasterizer->Dynamic(2).Exists());
    EXPECT_TRUE(rasterizer->Dynamic(3).Exists());
    EXPECT_TRUE(rasterizer->Shaders().GetShader(0)->available);
    EXPECT_FALSE(rasterizer->Shaders().GetShader(2)->available);
}

TEST_F(D3DRasterizerTest, ResettableDeviceIsRebuiltAtTheNextFrame) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    auto texture = MakeTexture(64);
    ASSERT_TRUE(rasterizer->BeginFrame());
    // Applying a texture makes the cache build its tables and a system copy. Without this step the
    // checks after the reset would pass on a cache that had been empty all along.
    rasterizer->ApplyTextures(texture.get(), nullptr);
    rasterizer->EndFrame();
    ASSERT_TRUE(rasterizer->Cache().HasTables());
    device->cooperativeLevel = gfx::Result::DeviceNotReset;
    device->ClearLog();
    EXPECT_TRUE(rasterizer->BeginFrame());
    EXPECT_EQ(device->resets, 1u);
    EXPECT_FALSE(rasterizer->Cache().HasTables());        // emptied, rebuilt on next use
    EXPECT_EQ(rasterizer->Cache().CachedTextureCount(), 1u);  // the system copy survives
    EXPECT_EQ(rasterizer->Shaders().Size(), 8u);
    EXPECT_TRUE(rasterizer->Dynamic(0).Exists());
    // The reset leaves the shader list at its eight entries and makes shader 0 current, so drawing
    // after a reset starts from a known shader instead of the one used last.
    EXPECT_EQ(rasterizer->CurrentShader(), rasterizer->Shaders().GetShader(0));
    rasterizer->EndFrame();

    // A failed reset skips the frame and is tried again.
    device->cooperativeLevel = gfx::Result::DeviceNotReset;
    device->failReset = true;
    EXPECT_FALSE(rasterizer->BeginFrame());
    device->failReset = false;
    EXPECT_TRUE(rasterizer->BeginFrame());
    // Three resets were attempted by now, the first, the failed one and the retry, and the count
    // is 2: the recording device counts those that succeed.
    EXPECT_EQ(device->resets, 2u);
    rasterizer->EndFrame();

    // A lost device that cannot be reset yet: no scene.
    device->cooperativeLevel = gfx::Result::DeviceLost;
    EXPECT_FALSE(rasterizer->BeginFrame());
}

TEST_F(D3DRasterizerTest, ScreenshotIsWrittenOnceAtTheNextPresent) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    rasterizer->SaveScreenshot("shot.bmp");
    rasterizer->Present();
    rasterizer->Present();
    // Comparing the whole list checks both the name and the number of files. The second Present
    // finds no request left, so it presents without writing.
    EXPECT_EQ(device->screenshots, std::vector<std::string>{"shot.bmp"});
    EXPECT_EQ(device->Count("Present"), 2u);
}

TEST_F(D3DRasterizerTest, ErrorTexts) {
    // A code without a text of its own gets the general answer instead of a null pointer, so the
    // result can be printed directly. The texts checked here end in a newline, and the caller need
    // not add one.
    EXPECT_STREQ(GetD3DErrorText(gfx::Result::DriverInvalidCall), "Error Type Unknown - see d3d8 docs\n");
    EXPECT_STREQ(GetD3DErrorText(gfx::Result::Ok), "No error occurred.\n");
    EXPECT_STREQ(GetD3DErrorText(gfx::Result::InvalidArg), "An invalid parameter was passed to the returning function\n");
}

TEST(BlitClippedTest, ClipsBothImagesAndRefusesMixedPixelSizes) {
    std::vector<uint16_t> src(20 * 20), dst(20 * 20, 0);
    // Source pixel i holds i + 1, so no source pixel is 0. A 0 in the destination therefore means
    // that nothing was copied there, and every value names the pixel it came from.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i + 1);
    CSurfaceDesc s, d;
    s.bits = reinterpret_cast<uint8_t*>(src.data()), s.width = s.height = 20, s.pitch = 40, s.bytesPerPixel = 2;
    // 15 and 16 bits both take two bytes a pixel, so bytesPerPixel cannot tell them apart. The
    // refusal at the end of the test has to come from bitsPerPixel.
    s.bitsPerPixel = 15;
    d = s;
    d.bits = reinterpret_cast<uint8_t*>(dst.data());
    // Destination (-3, 5), 10 x 10, source (2, 0): 7 x 10 from source (5, 0) to destination (0, 5).
    EXPECT_TRUE(BlitClipped(&d, -3, 5, 10, 10, &s, 2, 0));
    // First and last copied pixels: destination index 100 takes source index 5, value 6, and
    // destination index 286 takes source index 191, value 192. The two zeros that follow lie just
    // outside, in column 7 and in row 15.
    EXPECT_EQ(dst[5 * 20 + 0], src[0 * 20 + 5]);
    EXPECT_EQ(dst[14 * 20 + 6], src[9 * 20 + 11]);
    EXPECT_EQ(dst[5 * 20 + 7], 0);
    EXPECT_EQ(dst[15 * 20 + 0], 0);
    std::fill(dst.begin(), dst.end(), 0);
    // A rectangle clipped away to nothing is a success with no pixel written, not an error; false
    // is what mixed pixel sizes get.
    EXPECT_TRUE(BlitClipped(&d, 30, 30, 5, 5, &s, 0, 0));  // wholly outside
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), 400);
    d.bitsPerPixel = 16;
    EXPECT_FALSE(BlitClipped(&d, 0, 0, 5, 5, &s, 0, 0));
}

TEST(ClipLineToRectTest, MovesThePointAlongTheLine) {
    TLVertex a, b;
    a.x = -10, a.y = 0, b.x = 10, b.y = 20;
    // From (-10, 0) to (10, 20) the line climbs one unit in y for each unit in x. Moving the first
    // point 10 to the right, onto x = 0, must also raise y by 10; clamping x alone would bend the
    // line.
    ClipLineToRect(a, b, 0, 0, 100, 100);
    EXPECT_FLOAT_EQ(a.x, 0.0f);
    EXPECT_FLOAT_EQ(a.y, 10.0f);
    // A vertical line has no difference in x, so cutting it at the lower bound must leave x at 50.
    // The bound itself counts as inside: y goes from 150 to exactly 99.
    a.x = 50, a.y = 150, b.x = 50, b.y = 50;
    ClipLineToRect(a, b, 0, 0, 99, 99);
    EXPECT_FLOAT_EQ(a.x, 50.0f);
    EXPECT_FLOAT_EQ(a.y, 99.0f);
}

TEST_F(D3DRasterizerTest, RenderStateOperations) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    // The mip filter depends on the texture detail at the moment of the call: below full detail
    // levels are picked with Point, at full detail they are blended with Linear. Changing the
    // detail later therefore needs another SetMipmapping call.
    g_detail = 0.9f;
    rasterizer->SetMipmapping(true);
    EXPECT_EQ(device->stageStates[0][gfx::TSS::MipFilter], gfx::Filter::Point);
    g_detail = 1.0f;
    rasterizer->SetMipmapping(true);
    EXPECT_EQ(device->stageStates[0][gfx::TSS::MipFilter], gfx::Filter::Linear);
    rasterizer->SetMipmapping(false);
    EXPECT_EQ(device->stageStates[0][gfx::TSS::MipFilter], gfx::Filter::None);

    CCameraView mirrored;
    mirrored.row[1] = CVector3(0, -1, 0);  // a reflection
    rasterizer->SetTransforms(&mirrored, nullptr);
    // A reflecting view reverses the winding of triangles on screen, so the culled side flips to
    // Clockwise. The mirrored instance set next flips it a second time, and the two cancel back to
    // CounterClockwise. SetCulling is called again after each change, before the state is read.
    rasterizer->SetCulling(true);
    EXPECT_EQ(device->renderStates[gfx::RS::CullMode], gfx::Cull::Clockwise);
    rasterizer->SetInstanceMirrored(true);
    rasterizer->SetCulling(true);
    EXPECT_EQ(device->renderStates[gfx::RS::CullMode], gfx::Cull::CounterClockwise);
    rasterizer->SetCulling(false);
    EXPECT_EQ(device->renderStates[gfx::RS::CullMode], gfx::Cull::None);
    EXPECT_FALSE(rasterizer->GetCulling());

    rasterizer->SetAlphaTest(true, 0x1234);
    // The reference value is cut to its low byte, so 0x1234 arrives as 0x34.
    EXPECT_EQ(device->renderStates[gfx::RS::AlphaRef], 0x34u);
    EXPECT_EQ(device->renderStates[gfx::RS::AlphaFunc], gfx::Cmp::GreaterEqual);
    rasterizer->ForceSoftwareTnL(true);
    // Forcing software processing changes the answer about hardware transform and lighting but not
    // the one about vertex shaders, so code must ask each question separately.
    EXPECT_FALSE(rasterizer->HasHardwareTnL());
    EXPECT_TRUE(rasterizer->SupportsVertexShader11());
    EXPECT_TRUE(rasterizer->SetRenderTarget(nullptr, -1, 0, false));
    EXPECT_EQ(device->renderTarget, device->GetBackBuffer());
    EXPECT_EQ(rasterizer->GetTextureCacheState(1), 2);
    EXPECT_EQ(rasterizer->GetTextureCacheState(0), 1);
    EXPECT_TRUE(rasterizer->SetRenderTarget(nullptr, 0, 2, true));
    EXPECT_EQ(rasterizer->GetTextureCacheState(0), 0);
    EXPECT_EQ(device->viewport.maxZ, 0.0f);
    // The back buffer description follows the current render target: it now gives the target's
    // width of 128 instead of the display's 640. A size read before a target change is out of date
    // after it.
    EXPECT_EQ(rasterizer->GetBackBufferDesc()->width, 128u);
}

TEST_F(D3DRasterizerTest, DrawPrimitivesPicksShaderAndMaterialAlpha) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    ASSERT_TRUE(rasterizer->BeginFrame());
    TLVertex v[3] = {Vertex(0, 0), Vertex(10, 0), Vertex(0, 10)};
    const uint16_t idx[3] = {0, 1, 2};
    // Without textures the call uses shader 0; with a base texture and a light map, further down,
    // it uses shader 1. The vertices go to the device straight from the caller's memory.
    rasterizer->DrawPrimitives(v, 3, idx, 1, nullptr, nullptr, 0);
    EXPECT_EQ(rasterizer->CurrentShader()->GetShaderKind(), 0u);
    EXPECT_EQ(rasterizer->Material().diffuse.a, 1.0f);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(device->draws[0].fromMemory);
    EXPECT_EQ(device->vertexShader, ShaderFormat::TL);
    // The frame-start light-map marker counts as a recorded stage: stage 1 is the one disabled.
    EXPECT_EQ(device->stageStates[1][gfx::TSS::ColorOp], gfx::TOP::Disable);

    auto base = MakeTexture(32), light = MakeTexture(16);
    // One translucent vertex of the three is enough: the material's alpha becomes 0.5 and blending
    // is turned on for the whole call, although the textures are opaque.
    v[1].diffuse = 0x80FFFFFF;
    rasterizer->DrawPrimitives(v, 3, idx, 1, base.get(), light.get(), 0);
    EXPECT_EQ(rasterizer->CurrentShader()->GetShaderKind(), 1u);
    EXPECT_EQ(rasterizer->Material().diffuse.a, 0.5f);
    EXPECT_EQ(device->renderStates[gfx::RS::AlphaBlendEnable], 1u);
    EXPECT_EQ(rasterizer->TrianglesThisFrame(), 2u);
    rasterizer->SetDrawingEnabled(false);
    rasterizer->DrawPrimitives(v, 3, idx, 1, nullptr, nullptr, 0);
    // Two draws came from the calls above. With drawing disabled the third call returns without
    // reaching the device, so the count stays at 2.
    EXPECT_EQ(device->draws.size(), 2u);
}

TEST_F(D3DRasterizerTest, LinesAreBatchedByTheThousand) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    ASSERT_TRUE(rasterizer->BeginFrame());
    // The batch holds 1024 lines, and the last one added here fills it. It is sent at once as a
    // single draw and the count returns to 0, so the next line starts a new batch.
    for (int i = 0; i < 1024; ++i) rasterizer->AddLine(CVector3(0, 0, 0), CVector3(1, 1, 1), 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].count, 1024u);
    EXPECT_EQ(rasterizer->LineCount(), 0u);
    rasterizer->AddLine(CVector3(0, 0, 0), CVector3(1, 1, 1), 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(rasterizer->LineCount(), 1u);
    rasterizer->EndFrame();  // the rest goes out with the frame
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[1].count, 1u);
    EXPECT_EQ(device->vertexShader, ShaderFormat::Line);

    // Immediate lines are clipped to the back buffer in the caller's array.
    TLVertex v[2] = {Vertex(-10, 5), Vertex(700, 5)};
    const uint16_t idx[2] = {0, 1};
    rasterizer->DrawLines(v, 2, idx, 1);
    // The left end moves from -10 to 0 and the right end from 700 to 639, the last pixel column of
    // a 640 wide buffer. Since the array itself is changed, a caller that needs the original
    // points must keep a copy.
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[1].x, 639.0f);
}

// Tests of the texture-stage cache, which start inside an open frame with a current instance set.
// A failed ASSERT in SetUp keeps the test body from running, so the tests may use device without
// checking it.
class TextureStageTest : public D3DRasterizerTest {
protected:
    void SetUp() override {
        D3DRasterizerTest::SetUp();
        ASSERT_TRUE(Start(Display(640, 480, 32, true)));
        ASSERT_TRUE(rasterizer->BeginFrame());
        // This address is not a real object and serves only as a value that is not null. Tests
        // relying on it must keep to calls that do not read the instance; the one that needs
        // instance data binds real instances instead.
        rasterizer->SetCurrentInstance(reinterpret_cast<CMeshInstance*>(0x10));
    }
    // Counts the device calls logged since mark. The mark must come from the same stretch of log:
    // after ClearLog the size can be smaller than the mark, and the unsigned difference would wrap
    // to a huge number.
    size_t SentSince(size_t mark) const { return device->log.size() - mark; }
};

TEST_F(TextureStageTest, TheSameTextureAgainSendsNothing) {
    auto t = MakeTexture(32);
    rasterizer->ApplyTextures(t.get(), nullptr);
    EXPECT_EQ(device->stageStates[0][gfx::TSS::ColorOp], gfx::TOP::Modulate);
    EXPECT_EQ(device->stageStates[1][gfx::TSS::ColorOp], gfx::TOP::Disable);  // one stage in use
    // Taken after the first ApplyTextures, which had to send its states. Whatever the log gains
    // from here on comes from the repeated call.
    const size_t mark = device->log.size();
    rasterizer->ApplyTextures(t.get(), nullptr);
    EXPECT_EQ(SentSince(mark), 0u);
}

TEST_F(TextureStageTest, BlendCullAndDepthFromTheTexture) {
    // All rows run on one device, so each also checks that the states of the row before are
    // undone. The first row sets culling to None, for example, and the second expects
    // CounterClockwise again.
    struct Case {
        uint32_t flags, blendKind;
        float materialAlpha;
        uint32_t cull, blend, zWrite, fog, destBlend;
    } cases[] = {
        {TextureFlags::TwoSided, 0, 1.0f, gfx::Cull::None, 0, 1, 1, gfx::Blend::InvSrcAlpha},
        {0x100000, 0, 1.0f, gfx::Cull::CounterClockwise, 1, 1, 0, gfx::Blend::One},
        {0, 0, 0.5f, gfx::Cull::CounterClockwise, 1, 1, 1, gfx::Blend::InvSrcAlpha},
        {TextureFlags::NoDepthWrite, 0, 0.5f, gfx::Cull::CounterClockwise, 1, 0, 1, gfx::Blend::InvSrcAlpha},
        {0, 3, 1.0f, gfx::Cull::CounterClockwise, 0, 0, 1, gfx::Blend::InvSrcAlpha},
    };
    std::vector<std::unique_ptr<CTexture>> textures;  // alive, so no two share an address
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        textures.push_back(MakeTexture(32));
        CTexture* t = textures.back().get();
        // Clears a group of flags left by the texture's creation before adding the row's own, so
        // that the expected states follow from the row alone.
        t->flags = (t->flags & ~0x301800u) | c.flags;
        // The blend kind sits in mode from bit 8 upwards: kind 3 becomes 0x300. In the last row it
        // turns depth writing off while blending stays off too.
        t->mode = c.blendKind << 8;
        // Must be set before ApplyTextures, which reads it to decide on blending. The third row
        // has no flags at all and still blends, because of the 0.5 here.
        rasterizer->MutableMaterial().diffuse.a = c.materialAlpha;
        rasterizer->ApplyTextures(t, nullptr);
        EXPECT_EQ(device->renderStates[gfx::RS::CullMode], c.cull);
        EXPECT_EQ(device->renderStates[gfx::RS::AlphaBlendEnable], c.blend);
        EXPECT_EQ(device->renderStates[gfx::RS::ZWriteEnable], c.zWrite);
        EXPECT_EQ(device->renderStates[gfx::RS::FogEnable], c.fog);
        EXPECT_EQ(device->renderStates[gfx::RS::DestBlend], c.destBlend);
    }
    // Untextured drawing culls even with culling off.
    rasterizer->SetCulling(false);
    rasterizer->ApplyTextures(nullptr, nullptr);
    EXPECT_EQ(device->renderStates[gfx::RS::CullMode], gfx::Cull::CounterClockwise);
    EXPECT_EQ(device->stageStates[0][gfx::TSS::ColorOp], gfx::TOP::Disable);
}

TEST_F(TextureStageTest, LightMapsAndStageCounts) {
    auto base = MakeTexture(32), light = MakeTexture(16), other = MakeTexture(8);
    rasterizer->ApplyTextures(base.get(), light.get());
    EXPECT_EQ(device->stageStates[1][gfx::TSS::ColorOp], gfx::TOP::Modulate);
    EXPECT_EQ(device->stageStates[1][gfx::TSS::AlphaOp], gfx::TOP::SelectArg2);
    // The stage after the last one in use is disabled, which ends the chain on the device. Base
    // and light map fill stages 0 and 1, so that is stage 2.
    EXPECT_EQ(device->stageStates[2][gfx::TSS::ColorOp], gfx::TOP::Disable);
    EXPECT_TRUE(device->stageTextures[1]);
    // A light map without a base texture is ignored: the recorded one stays, one stage is live.
    rasterizer->ApplyTextures(nullptr, other.get());
    EXPECT_EQ(device->stageStates[1][gfx::TSS::ColorOp], gfx::TOP::Disable);
    rasterizer->ApplyTextures(base.get(), nullptr);
    rasterizer->ApplyTextures(nullptr, nullptr);  // neither: stage 0 itself
    EXPECT_EQ(device->stageStates[0][gfx::TSS::ColorOp], gfx::TOP::Disable);
}

TEST_F(TextureStageTest, EnvironmentReflectionFactors) {
    auto t = MakeTexture(32);
    t->extra0 = 0.5f;
    rasterizer->ApplyTextures(t.get(), nullptr);
    // A factor of 0.5 becomes 0.5 x 255 = 127.5, cut to 127, so the alpha byte is 0x7F and not
    // 0x80. The colour bytes stay at full white.
    EXPECT_EQ(device->renderStates[gfx::RS::TextureFactor], 0x7FFFFFFFu);
    EXPECT_EQ(device->stageStates[1][gfx::TSS::ColorOp], gfx::TOP::ModulateAlphaAddColor);
    EXPECT_EQ(device->stageStates[0][gfx::TSS::AlphaArg2], gfx::TA::TFactor);
    // The reflection's cube map takes stage 1, the place a light map has in the test above, so the
    // chain again ends at stage 2.
    EXPECT_EQ(device->stageStates[2][gfx::TSS::ColorOp], gfx::TOP::Disable);
    EXPECT_TRUE(device->stageTextures[1] && device->stageTextures[1]->IsCube());

    auto mask = MakeTexture(32, 0x80FFFFFF);
    mask->mode = 4u << 8;
    rasterizer->ApplyTextures(mask.get(), nullptr);
    EXPECT_EQ(device->renderStates[gfx::RS::TextureFactor], 0xFFFFFFFFu);
    EXPECT_EQ(device->stageStates[1][gfx::TSS::AlphaArg2], gfx::TA::TFactor);
}

TEST_F(TextureStageTest, DeviceLightsUpToTheLimit) {
    adapter.lastDevice->ClearLog();
    // Five lights of kind 2 come first and the ambient one last. With a limit of 4 the walk
    // through the list stops before it gets there, so the order of the lights decides which ones
    // count.
    std::vector<EngineLight> lights(5);
    for (EngineLight& l : lights) l.kind = 2;
    EngineLight ambient;
    ambient.kind = 1;
    lights.push_back(ambient);
    EngineLight spot;
    spot.kind = 4;
    spot.outerHalfAngle = float(M_PI / 6);
    spot.falloffKind = 2;
    rasterizer->Context().caps.maxActiveLights = 4;
    EXPECT_EQ(rasterizer->SetupDeviceLights(&lights), 4u);
    EXPECT_EQ(device->enabledLights.size(), 4u);
    EXPECT_EQ(device->renderStates[gfx::RS::Ambient], 0xFF000000u);  // the ambient after the limit is not added
    rasterizer->Context().caps.maxActiveLights = 8;
    std::vector<EngineLight> one = {spot};
    EXPECT_EQ(rasterizer->SetupDeviceLights(&one), 1u);
    // Four lights were on after the call before. A shorter list has to switch off the three it no
    // longer uses, or they would go on lighting the next mesh.
    EXPECT_EQ(device->enabledLights.size(), 1u);
    EXPECT_FLOAT_EQ(device->lights[0].phi, float(M_PI / 6));
    EXPECT_EQ(device->lights[0].attenuation1, 1.0f);
    // No list at all is not the same as darkness: no device light is on, and the ambient turns
    // full white so that geometry shows its own colours.
    EXPECT_EQ(rasterizer->SetupDeviceLights(nullptr), 0u);
    EXPECT_EQ(device->renderStates[gfx::RS::Ambient], 0xFFFFFFFFu);
}

TEST_F(D3DRasterizerTest, DynamicBuffersDiscardOncePerFrameAndGrow) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    ASSERT_TRUE(rasterizer->BeginFrame());
    // Gives the flags of the latest lock of the index buffer. The buffer is looked up anew on each
    // call because LockDynamic may have replaced it, and there must have been a lock before, since
    // back() on an empty list is undefined.
    auto flags = [&] {
        auto* b = dynamic_cast<testsupport::MemoryBuffer*>(rasterizer->Dynamic(1).indices.get());
        return b ? b->lockFlags.back() : 0u;
    };
    uint32_t first = 99;
    ASSERT_TRUE(rasterizer->LockDynamic(CD3DRasterizer::kDynamicIndices, 600, first));
    rasterizer->UnlockDynamic(CD3DRasterizer::kDynamicIndices);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(flags(), gfx::Lock::Discard);
    // The 300 indices go in behind the 600 already written. NoOverwrite promises the device that
    // the earlier part stays untouched, so it need not wait for draws still reading it.
    ASSERT_TRUE(rasterizer->LockDynamic(CD3DRasterizer::kDynamicIndices, 300, first));
    EXPECT_EQ(first, 600u);
    EXPECT_EQ(flags(), gfx::Lock::NoOverwrite);
    // 900 indices are used by now and 900 + 17500 = 18400 do not fit, so writing starts over at 0.
    // Discard is needed here because the old contents may still be in use.
    ASSERT_TRUE(rasterizer->LockDynamic(CD3DRasterizer::kDynamicIndices, 17500, first));  // past the end
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(flags(), gfx::Lock::Discard);
    rasterizer->EndFrame();
    ASSERT_TRUE(rasterizer->BeginFrame());
    ASSERT_TRUE(rasterizer->LockDynamic(CD3DRasterizer::kDynamicIndices, 10, first));
    EXPECT_EQ(flags(), gfx::Lock::Discard);  // a new frame discards again

    // Bound as the current indices and asked for more than it holds: made anew and bound again.
    gfx::IndexBufferPtr old = rasterizer->Dynamic(1).indices;
    rasterizer->BindDrawState(rasterizer->Shaders().GetShader(0), nullptr, old, nullptr, nullptr, -1);
    device->ClearLog();
    ASSERT_TRUE(rasterizer->LockDynamic(CD3DRasterizer::kDynamicIndices, 30000, first));
    EXPECT_NE(rasterizer->Dynamic(1).indices, old);
    EXPECT_EQ(rasterizer->Dynamic(1).capacity, 30000u);
    EXPECT_EQ(device->Count("Indices"), 2u);  // unbound, then the new one bound
    ASSERT_TRUE(rasterizer->LockDynamic(CD3DRasterizer::kDynamicTLVertices, 20000, first));
    EXPECT_EQ(rasterizer->StreamRebinds(), 0u);  // the vertices were not the bound stream
}

TEST_F(D3DRasterizerTest, ShaderChoiceForMeshInstances) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    CShaderList& shaders = rasterizer->Shaders();
    ShadedMesh mesh;
    CMeshInstance plain, lightMapped, coloured, skinned;
    // The four instances share one mesh without painted corners, so the differing choices below
    // come from the instances alone.
    for (CMeshInstance* i : {&plain, &lightMapped, &coloured, &skinned}) i->mesh = &mesh;
    lightMapped.lightMapFaces = std::make_unique<LightMapFaceMapping[]>(1);
    coloured.cornerColourOverrides.resize(3);
    skinned.boneNodes.push_back(nullptr);  // a skeleton, as far as the choice looks
    EXPECT_EQ(shaders.ChooseShader(&plain, nullptr)->GetShaderKind(), 3u);
    EXPECT_EQ(shaders.ChooseShader(&lightMapped, nullptr)->GetShaderKind(), 5u);
    EXPECT_EQ(shaders.ChooseShader(&coloured, nullptr)->GetShaderKind(), 6u);
    ShadedMesh painted;  // a face colour other than white keeps the colours in the vertices
    painted.faces.resize(2);
    painted.faces[1].corners[2].colour = CColor(200, 120, 40);
    CMeshInstance paintedInstance;
    paintedInstance.mesh = &painted;
    EXPECT_EQ(shaders.ChooseShader(&paintedInstance, nullptr)->GetShaderKind(), 4u);
    // The meshes here are local objects, so the pointers are taken back before the instances are
    // destroyed; the end of the test does the same for the other four.
    paintedInstance.mesh = nullptr;

    CShaderInterface* dynamic = shaders.ChooseShader(&skinned, nullptr);
    ASSERT_TRUE(dynamic);
    EXPECT_EQ(dynamic->GetShaderKind(), 3412u);  // cube maps supported
    EXPECT_EQ(dynamic->GetBufferKind(), 8);
    EXPECT_EQ(static_cast<CDynamicShader*>(dynamic)->PaletteSize(), 24u);
    EXPECT_EQ(shaders.ChooseShader(&skinned, nullptr), dynamic);  // reused
    // The eight shaders of the start plus the one just made. Choosing again for the same needs
    // must return that entry, or the list would grow with every draw.
    EXPECT_EQ(shaders.Size(), 9u);
    DynamicShaderKey plainKey;
    // Without cube maps the key gives 3156, which is 3412 less 256, a single bit. Computing a key
    // does not create a shader, so looking this kind up finds nothing.
    EXPECT_EQ(plainKey.Kind(), 3156u);
    EXPECT_EQ(shaders.GetShader(3156), nullptr);

    // Vertex shader version 1.0 is too low for the skinned program, and no other shader takes its
    // place. Callers must be ready for null, as they must for a plain instance once software
    // processing is forced.
    rasterizer->Context().caps.vertexShaderVersion = 0x0100;
    EXPECT_EQ(shaders.ChooseShader(&skinned, nullptr), nullptr);
    rasterizer->ForceSoftwareTnL(true);
    EXPECT_EQ(shaders.ChooseShader(&plain, nullptr), nullptr);
    for (CMeshInstance* i : {&plain, &lightMapped, &coloured, &skinned}) i->mesh = nullptr;
    lightMapped.lightMapFaces = nullptr;
    skinned.boneNodes.clear();
}

// The skinned program draws under the fog programs' states, and a statically lit instance is lit
// by full white ambient alone, as the fixed-function shaders light it.
TEST_F(D3DRasterizerTest, TheDynamicShaderSetsTheProgramStatesAndLightsStaticInstancesWhite) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    ShadedMesh mesh;
    CMeshInstance skinned;
    skinned.mesh = &mesh;
    skinned.boneNodes.push_back(nullptr);
    CShaderInterface* dynamic = rasterizer->Shaders().ChooseShader(&skinned, nullptr);
    ASSERT_TRUE(dynamic);
    // The null node was there to steer the choice. It goes before SetMeshConstants is given the
    // instance, so that no bone is read through it.
    skinned.boneNodes.clear();

    // The states are first set to values that differ from the expected ones, so the checks pass
    // only if Activate really writes them.
    device->renderStates[gfx::RS::ColorVertex] = 1;
    for (uint32_t s = 0; s < 3; ++s) {
        device->stageStates[s][gfx::TSS::TexCoordIndex] = 5;
        device->stageStates[s][gfx::TSS::TextureTransformFlags] = 2;
    }
    dynamic->Activate();
    EXPECT_EQ(device->renderStates[gfx::RS::ColorVertex], 0u);
    EXPECT_EQ(device->renderStates[gfx::RS::Lighting], 0u);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(device->stageStates[s][gfx::TSS::TexCoordIndex], s);
        EXPECT_EQ(device->stageStates[s][gfx::TSS::TextureTransformFlags], gfx::TTF::Disable);
    }

    auto* sun = new CDirectionalLight;  // the instance owns its lights
    sun->Setup({0.5f, 0.5f, 0.5f}, {0, 0, 10}, {0, 0, -1}, LightFlags::Enabled, 100, 100, 100, 100);
    sun->weight = 1.0f;
    skinned.lights.push_back(sun);
    using Reg = std::array<float, 4>;
    skinned.staticallyLit = false;
    dynamic->SetMeshConstants(&skinned);
    EXPECT_EQ(device->constants[gfx::SkinRegister::DirLightDiffuse], (Reg{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(device->constants[gfx::SkinRegister::Ambient], (Reg{0, 0, 0, 1}));
    // The sun is still in the instance's list. A static instance must ignore it: the directional
    // colour drops from 0.5 to 0 and ambient rises to 1, otherwise light already baked in would be
    // added twice.
    skinned.staticallyLit = true;
    dynamic->SetMeshConstants(&skinned);
    EXPECT_EQ(device->constants[gfx::SkinRegister::DirLightDiffuse], (Reg{0, 0, 0, 0}));
    EXPECT_EQ(device->constants[gfx::SkinRegister::Ambient], (Reg{1, 1, 1, 1}));
    skinned.mesh = nullptr;
}

TEST_F(D3DRasterizerTest, AFailedDynamicLinkGivesNoShader) {
    ASSERT_TRUE(Start(Display(640, 480, 32, true)));
    device->failVertexShaders = true;
    ShadedMesh mesh;
    CMeshInstance skinned;
    skinned.mesh = &mesh;
    skinned.boneNodes.push_back(nullptr);
    EXPECT_EQ(rasterizer->Shaders().ChooseShader(&skinned, nullptr), nullptr);
    // The failed shader keeps its place under its kind, with buffer kind -1 to mark it as
    // unusable. Finding an entry by GetShader is therefore no proof that it can draw.
    CShaderInterface* kept = rasterizer->Shaders().GetShader(3412);
    ASSERT_TRUE(kept);  // listed all the same, as the list expects
    EXPECT_EQ(kept->GetBufferKind(), -1);
    skinned.mesh = nullptr;
    skinned.boneNodes.clear();
}

}  // namespace

namespace {

// Two instances of a painted mesh share a texture; the second fades. Its material carries the
// opacity and is the diffuse source, and blending is decided again although the texture is the same.
TEST_F(TextureStageTest, AFadingPaintedInstanceBlendsThroughItsMaterial) {
    CShaderInterface* painted = rasterizer->Shaders().GetShader(4);
    ASSERT_TRUE(painted && painted->available);
    ShadedMesh mesh;
    CMeshInstance opaque, fading;
    opaque.mesh = fading.mesh = &mesh;
    fading.opacity = 0.5f;
    auto t = MakeTexture(32);
    // Shader and texture are the same in all three steps, so the changes come from the instance
    // alone. The last step repeats the first to show that the fading instance leaves nothing
    // behind.
    struct Step {
        CMeshInstance* instance;
        uint32_t blend, diffuseSource, emissiveSource;
        float alpha;
    } steps[] = {
        {&opaque, 0, gfx::MaterialSource::Color1, gfx::MaterialSource::Material, 1.0f},
        {&fading, 1, gfx::MaterialSource::Material, gfx::MaterialSource::Color1, 0.5f},
        {&opaque, 0, gfx::MaterialSource::Color1, gfx::MaterialSource::Material, 1.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.alpha);
        rasterizer->BindDrawState(painted, nullptr, nullptr, s.instance, t.get(), 0);
        EXPECT_EQ(device->renderStates[gfx::RS::AlphaBlendEnable], s.blend);
        EXPECT_EQ(device->renderStates[gfx::RS::DiffuseMaterialSource], s.diffuseSource);
        EXPECT_EQ(device->renderStates[gfx::RS::EmissiveMaterialSource], s.emissiveSource);
        EXPECT_EQ(device->material.diffuse.a, s.alpha);
    }
    opaque.mesh = fading.mesh = nullptr;
}

}  // namespace
