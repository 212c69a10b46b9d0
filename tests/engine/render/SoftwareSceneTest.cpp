// Whole frames through the software rasterizer: triangles handed to DrawPrimitives, queued and
// drawn at EndFrame into its back buffer, compared with golden pictures.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/SoftwareRasterizer.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/support/EngineState.h"

namespace {

constexpr int kClientWidth = 80, kClientHeight = 60;  // back buffer 81 x 61

class SoftwareSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        swtest::FreshTables();
        raster = swtest::OpenHeadless(clock, kClientWidth, kClientHeight);
        ASSERT_NE(raster, nullptr);
        raster->SetCulling(true);
        raster->SetZEnable(true, 0);
        raster->SetZWrite(true);
        raster->Clear(true, true, 0xFF202020);
    }
    void TearDown() override {
        SetCurrentRasterizer(nullptr);
        raster.reset();
        testsupport::ResetEngineState();
        swtest::FreshTables();  // later tests find built tables, as the rasterizer leaves them
    }
    static TLVertex V(float x, float y, float u, float v, float rhw = 1.0f, uint32_t diffuse = 0xFFFFFFFF) {
        TLVertex t;
        t.x = x, t.y = y, t.u0 = u, t.v0 = v, t.rhw = rhw, t.diffuse = diffuse;
        return t;
    }
    void Triangles(std::vector<TLVertex> v, CTexture* texture) {
        std::vector<uint16_t> indices;
        for (size_t i = 0; i < v.size(); ++i) indices.push_back(uint16_t(i));
        raster->DrawPrimitives(v.data(), uint32_t(v.size()), indices.data(), uint32_t(v.size() / 3), texture, nullptr, 0);
    }
    swtest::Frame Picture() { return swtest::Picture(*raster); }
    std::set<uint16_t> Colours(int x0, int y0, int x1, int y1) {
        std::set<uint16_t> out;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) out.insert(raster->PixelAt(x, y));
        return out;
    }

    platform::ManualClock clock;
    std::unique_ptr<CSoftwareRasterizer> raster;
};

std::unique_ptr<CTexture> Stripes(const std::string& file, bool keyed) {
    auto t = swtest::MakeTexture(8, 8, file, [keyed](uint32_t x, uint32_t y) {
        if (keyed && ((x + y) & 4)) return 0x00000000u;
        return (x & 2) ? 0xFFE0C020u : 0xFF2050E0u;
    });
    if (keyed) t->flags |= TextureFlags::AlphaZero;
    return t;
}

TEST_F(SoftwareSceneTest, TexturedOnlyAboveFortyEightPixelsUnlessKeyed) {
    auto tex = Stripes("data/stripes.tex", false);
    auto keyed = Stripes("data/keyedstripes.tex", true);
    // Bounding boxes of 8 x 6 = 48 and 7 x 7 = 49 pixels (corners at half pixels round exactly).
    Triangles({V(10.5f, 10.5f, 0, 0), V(18.5f, 10.5f, 1, 0), V(10.5f, 16.5f, 0, 1)}, tex.get());
    Triangles({V(40.5f, 10.5f, 0, 0), V(47.5f, 10.5f, 1, 0), V(40.5f, 17.5f, 0, 1)}, tex.get());
    // Two keyed triangles of area 1 stay textured.
    Triangles({V(60.5f, 40.5f, 0, 0), V(61.5f, 40.5f, 1, 0), V(60.5f, 41.5f, 0, 1),
               V(62.5f, 40.5f, 0, 0), V(63.5f, 40.5f, 1, 0), V(62.5f, 41.5f, 0, 1)},
              keyed.get());
    const SoftwareRenderState& s = SoftwareState();
    ASSERT_EQ(s.ordinaryQueue.size(), 2u);
    EXPECT_EQ(s.ordinaryQueue[0].mode & SoftwareMode::Textured, 0);
    EXPECT_NE(s.ordinaryQueue[1].mode & SoftwareMode::Textured, 0);
    ASSERT_EQ(s.translucentQueue.size(), 2u);
    for (const SoftwareTriangleRecord& r : s.translucentQueue)
        EXPECT_EQ(r.mode, SoftwareMode::Textured | SoftwareMode::Keyed);
    EXPECT_EQ(s.tiny, 1u);
    raster->EndFrame();
    // The flat one is one colour, the textured one shows both stripes.
    EXPECT_EQ(Colours(11, 11, 14, 13).size(), 1u);
    EXPECT_EQ(Colours(41, 11, 46, 13).size(), 2u);
}

TEST_F(SoftwareSceneTest, GoldenTranslucentOverOpaque) {
    auto tex = Stripes("data/floor.tex", false);
    auto keyed = Stripes("data/fence.tex", true);
    // An opaque floor (two triangles), a far opaque block and a near one.
    Triangles({V(2, 30, 0, 0, 0.3f), V(78, 30, 4, 0, 0.3f), V(78, 58, 4, 4, 0.9f), V(2, 30, 0, 0, 0.3f),
               V(78, 58, 4, 4, 0.9f), V(2, 58, 0, 4, 0.9f)},
              tex.get());
    Triangles({V(50, 8, 0, 0, 0.9f, 0xFFFF4040), V(76, 12, 0, 0, 0.9f, 0xFFFF4040), V(60, 40, 0, 0, 0.9f, 0xFFFF4040)},
              nullptr);
    // The keyed fence, counter-clockwise: drawn two-sided, hidden behind the near block, over the floor.
    Triangles({V(4, 6, 0, 0, 0.5f, 0xFF909090), V(10, 50, 0, 3, 0.5f, 0xFF909090), V(70, 26, 3, 1, 0.5f, 0xFFE0E0E0)},
              keyed.get());
    raster->EndFrame();
    swtest::ExpectGolden(Picture(), "translucent");

    // Present empties the span buffer and the queues.
    raster->Present();
    EXPECT_EQ(SoftwareState().spans.SpanCount(), 0u);
    EXPECT_TRUE(SoftwareState().translucentQueue.empty());
}

TEST_F(SoftwareSceneTest, TranslucentTrianglesAreTwoSidedAndWriteNoDepth) {
    auto keyed = Stripes("data/glass.tex", true);
    // Counter-clockwise with culling and depth writes on.
    Triangles({V(10, 10, 0, 0), V(20, 50, 0, 2), V(70, 12, 2, 0)}, keyed.get());
    raster->EndFrame();
    EXPECT_EQ(SoftwareState().spans.SpanCount(), 0u);
    EXPECT_GT(Colours(0, 0, 80, 60).size(), 2u);
    EXPECT_TRUE(raster->GetCulling());
}

TEST_F(SoftwareSceneTest, CullingSwitchesTwoSidedOpaqueDrawing) {
    const std::vector<TLVertex> ccw = {V(10, 10, 0, 0), V(20, 40, 0, 0), V(40, 12, 0, 0)};
    Triangles(ccw, nullptr);
    raster->EndFrame();
    EXPECT_EQ(Colours(0, 0, 80, 60).size(), 1u);
    raster->SetCulling(false);
    Triangles(ccw, nullptr);
    raster->EndFrame();
    EXPECT_EQ(raster->PixelAt(22, 20), 0x7FFF);
}

// An orthographic view gives every vertex the same 1/w (that of the near plane); the vertices'
// depth z must order the faces: a wall stands in front of the land behind it, whichever comes
// first, and the land's near edge, sloping up to the viewer, passes in front of the wall's foot.
TEST_F(SoftwareSceneTest, OrthographicFacesAreOrderedByDepth) {
    auto at = [](float x, float y, float z, uint32_t colour) {
        TLVertex t = V(x, y, 0, 0, 10.0f, colour);
        t.z = z;
        return t;
    };
    const uint32_t grass = 0xFF20C020, brick = 0xFFC02020;
    // Depth 0.8 along the top row 5 down to 0.4 along row 55.
    const std::vector<TLVertex> land = {at(5, 5, 0.8f, grass), at(75, 5, 0.8f, grass), at(5, 55, 0.4f, grass),
                                        at(75, 5, 0.8f, grass), at(75, 55, 0.4f, grass), at(5, 55, 0.4f, grass)};
    // Depth 0.5: in front of the land down to row 42.5, behind it below.
    const std::vector<TLVertex> wall = {at(20, 10, 0.5f, brick), at(60, 10, 0.5f, brick), at(20, 52, 0.5f, brick),
                                        at(60, 10, 0.5f, brick), at(60, 52, 0.5f, brick), at(20, 52, 0.5f, brick)};
    const uint16_t g = PackRgb555(grass), b = PackRgb555(brick);
    for (bool landFirst : {true, false}) {
        SCOPED_TRACE(landFirst ? "land first" : "wall first");
        raster->Clear(true, true, 0xFF202020);
        Triangles(landFirst ? land : wall, nullptr);
        Triangles(landFirst ? wall : land, nullptr);
        raster->EndFrame();
        EXPECT_EQ(raster->PixelAt(40, 20), b);
        EXPECT_EQ(raster->PixelAt(40, 41), b);
        EXPECT_EQ(raster->PixelAt(40, 44), g);
        EXPECT_EQ(raster->PixelAt(40, 50), g);
        EXPECT_EQ(raster->PixelAt(10, 20), g);
        EXPECT_EQ(Colours(21, 11, 59, 42), (std::set<uint16_t>{b}));
    }
}

// Textures of one file share the store's image; one of them going away must neither leave
// itself on the rasterizer's list nor take the image from the others.
TEST_F(SoftwareSceneTest, DestroyedTextureLeavesTheListAndTheSharedImage) {
    SetCurrentRasterizer(raster.get());
    auto first = Stripes("data/shared.tex", false);
    auto second = Stripes("data/shared.tex", false);
    auto square = [&](CTexture* t) {
        Triangles({V(10, 10, 0, 0), V(40, 10, 1, 0), V(40, 40, 1, 1), V(10, 10, 0, 0), V(40, 40, 1, 1),
                   V(10, 40, 0, 1)},
                  t);
        raster->EndFrame();
        raster->Present();  // empties the queues, so the next frame holds only its own triangles
    };
    square(first.get());
    square(second.get());
    ASSERT_EQ(SoftwareTextures().Count(), 1u);
    ASSERT_NE(second->bitmap->deviceTexture, nullptr);
    const std::set<uint16_t> drawn = Colours(15, 15, 35, 35);
    ASSERT_EQ(drawn.size(), 2u);

    first.reset();
    EXPECT_EQ(SoftwareTextures().Count(), 1u);
    raster->Clear(true, true, 0xFF202020);
    square(second.get());
    EXPECT_EQ(Colours(15, 15, 35, 35), drawn);

    second.reset();
    raster->ReleaseTextures();  // reads every listed texture
    EXPECT_EQ(SoftwareTextures().Count(), 1u);
}

}  // namespace

// A panel draws 2D over the scene and then a small scene of its own after a depth-only clear:
// the second end of frame must not paint the first scene's triangles over the panel again.
TEST_F(SoftwareSceneTest, ASecondSceneInOneFrameDrawsOnlyItsOwnTriangles) {
    raster->SetCulling(false);
    Triangles({V(0, 0, 0, 0), V(80, 0, 0, 0), V(0, 60, 0, 0), V(80, 0, 0, 0), V(80, 60, 0, 0), V(0, 60, 0, 0)},
              nullptr);
    raster->EndFrame();
    ASSERT_EQ(raster->PixelAt(40, 30), 0x7FFF);
    // The panel, drawn straight into the buffer.
    CSurfaceDesc* lock = raster->LockBackBuffer();
    for (int y = 20; y < 40; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(lock->bits + size_t(y) * lock->pitch);
        for (int x = 20; x < 60; ++x) row[x] = 0x001F;
    }
    raster->UnlockBackBuffer();
    raster->Clear(true, false, 0xFF000000);
    Triangles({V(30, 25, 0, 0, 1.0f, 0xFFFF0000), V(35, 25, 0, 0, 1.0f, 0xFFFF0000), V(30, 30, 0, 0, 1.0f, 0xFFFF0000)},
              nullptr);
    raster->EndFrame();
    EXPECT_EQ(raster->PixelAt(31, 26), 0x7C00);
    EXPECT_EQ(raster->PixelAt(50, 35), 0x001F);
    EXPECT_EQ(raster->PixelAt(10, 10), 0x7FFF);
    EXPECT_EQ(SoftwareState().drawnLarge + SoftwareState().drawnOrdinary, 3u);
}
