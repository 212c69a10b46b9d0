// A reset OpenGL context is the hardware rasterizer's lost device: frames are skipped while it is
// lost, then everything on the device is made again in a new context and the sample scene draws
// as it did before.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/DebugOutput.h"
#include "platform/GraphicsDevice.h"
#include "tests/gl/SceneGlFixture.h"

namespace {

constexpr int kWidth = 200, kHeight = 150;

class DeviceLossGlTest : public gltest::SceneOnDeviceTest {
protected:
    void SetUp() override {
        OpenScene(kWidth, kHeight);
        if (Stopped()) return;
        rasterizer->SetClock([this] { return cacheTime; });
        scene->Aim({38, 18, 13}, {50, 50, 11});
    }
    void TearDown() override { CloseScene(); }

    // The scene after a few frames, so the texture cache holds every texture at its drawn size.
    std::vector<uint32_t> Settled() {
        for (int i = 0; i < 4; ++i) {
            cacheTime += 0.1;
            scene->DrawFrame(rasterizer.get(), 1.0f, 2);
            rasterizer->Present();
        }
        cacheTime += 0.1;
        scene->DrawFrame(rasterizer.get(), 1.0f, 2);
        return ReadFrame();
    }

    static size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        if (a.size() != b.size()) return std::max(a.size(), b.size());
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }

    double cacheTime = 0.0;
};

TEST_F(DeviceLossGlTest, TheSceneDrawsAsBeforeOnceTheLostContextIsReplaced) {
    const std::vector<uint32_t> before = Settled();
    ASSERT_EQ(before.size(), size_t(kWidth) * kHeight);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [&](uint32_t p) { return p != before[0]; }));

    platform::DebugCapture capture;
    platform::gfx::SimulateGlContextReset();
    // While the reset is in progress the device refuses frames.
    EXPECT_FALSE(rasterizer->BeginFrame());
    rasterizer->EndFrame();
    // Then it is reset: the temporary depth buffer, the dynamic buffers, the shaders and the
    // layouts are made again; textures and the meshes' buffers come back as they are drawn.
    ASSERT_TRUE(rasterizer->BeginFrame());
    rasterizer->EndFrame();
    rasterizer->Present();
    const std::vector<uint32_t> after = Settled();

    EXPECT_EQ(Differing(before, after), 0u);
    const std::string& log = capture.Text();
    EXPECT_NE(log.find("GL context reset (status 0x8254): the device is lost\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Creating Temp Z Buffer at dimensions (200, 150)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("CFixedTextureCache - Cache Ratio Report:\n"), std::string::npos) << log;
}

// Restoring the device after a loss shows one cleared frame, and the game's next frames draw the
// scene again; a device that was never lost shows the same cleared frame.
TEST_F(DeviceLossGlTest, RestoringTheDeviceShowsOneBlackFrame) {
    const std::vector<uint32_t> before = Settled();
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "after a loss" : "never lost");
        if (lost) platform::gfx::SimulateGlContextReset();
        rasterizer->RestoreDevice();
        const std::vector<uint32_t> shown = ReadFrame();
        ASSERT_EQ(shown.size(), before.size());
        EXPECT_EQ(size_t(std::count(shown.begin(), shown.end(), 0u)), shown.size());
        EXPECT_EQ(Differing(before, Settled()), 0u);
    }
}

}  // namespace
