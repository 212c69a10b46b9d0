// Patch tiles on the OpenGL device: the ground shows in its texture, and the tessellation can be
// rebuilt and freed while the device holds data of it.
#include <gtest/gtest.h>

#include "engine/scene/PatchDrawing.h"
#include "tests/engine/scene/PatchGroundFixture.h"
#include "tests/gl/GlRasterizerTest.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

class PatchDrawingGlTest : public gltest::GlRasterizerTest {
protected:
    void SetUp() override {
        OpenDevice(kWidth, kHeight);
        if (Stopped()) return;
        ground = std::make_unique<patchtest::PatchGround>(0xFFD02020u);
    }
    void TearDown() override {
        ground.reset();
        CloseDevice();
    }
    std::vector<uint32_t> Shoot() {
        frame.Draw(rasterizer.get(), ground ? ground->instance.get() : nullptr);
        return ReadFrame();
    }

    patchtest::GroundFrame frame;
    std::unique_ptr<patchtest::PatchGround> ground;
};

TEST_F(PatchDrawingGlTest, TheGroundDrawsInItsTexture) {
    Shoot();
    const std::vector<uint32_t> pixels = Shoot();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    auto red = [](uint32_t p) { return (p >> 16) & 0xFF; };
    auto blue = [](uint32_t p) { return p & 0xFF; };
    // Rows run top down: the ground fills the lower part of the picture.
    const uint32_t middle = pixels[size_t(90) * kWidth + 80];
    EXPECT_GT(red(middle), 60u);
    EXPECT_GT(red(middle), 3 * blue(middle));
    size_t groundPixels = 0;
    for (uint32_t p : pixels) groundPixels += red(p) > 2 * blue(p);
    EXPECT_GT(groundPixels, pixels.size() / 4);
}

TEST_F(PatchDrawingGlTest, RebuiltAndFreedTessellationsLeaveTheDeviceSound) {
    Shoot();
    CMeshPatchInstance& patch = ground->Patch();
    ASSERT_TRUE(patch.drawing);
    const CPatchDrawing::TileRange& corner = patch.drawing->Chunks().front().tiles.front();
    ASSERT_EQ(corner.tile, 0u);
    const uint8_t segments = corner.segments[0];
    // Low over that tile its level rises and its chunk is made again.
    patchtest::Aim(frame.view, {12, 96, 18});
    Shoot();
    EXPECT_GT(patch.drawing->Chunks().front().tiles.front().segments[0], segments);
    // The instance goes while its tessellation has device data, and the device draws on.
    ground.reset();
    Shoot();
    // A ground alive when the device goes, freed after it.
    ground = std::make_unique<patchtest::PatchGround>(0xFF20D020u);
    Shoot();
    CloseDevice();
    ground.reset();
}

}  // namespace
