// Particle systems through the hardware rasterizer on OpenGL: the fountain and the sparks of the
// software scene, queued as textured sprites and streaks and drawn in their own colours (the
// hardware path tints textures by the particle colour, which the software path shades in grey).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/Renderer.h"
#include "tests/engine/effects/ParticleTestSupport.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/gl/GlRasterizerTest.h"

namespace {

// Two particle systems are stepped through fixed ticks, drawn into one cleared frame and judged by
// counting pixels by hue. Set-up opens the device first, then makes the world, camera and sprite;
// drawing queues the systems, flushes the queue and reads the frame back.
constexpr int kWidth = 200, kHeight = 150;
constexpr uint32_t kBackground = 0xFF203040u;

class ParticleGlTest : public gltest::GlRasterizerTest {
protected:
    void SetUp() override {
        OpenDevice(kWidth, kHeight);
        // A skip or fatal failure inside OpenDevice returns only from that call, so set-up has to
        // stop here itself.
        if (Stopped()) return;
        world = std::make_unique<effectstest::TestWorld>();
        view.SetFieldOfView(1.2f);
        view.translation = {50, 38, 12};
        view.LookAt({50, 50, 12}, {0, 0, 1});
        // Alpha falls off linearly from the centre while the colour stays white, leaving the hue
        // to the particles. Texel (7, 7) has r of about 0.094 and alpha 230; a corner has r of
        // about 1.41 and gets 0.
        white = swtest::MakeTexture(16, 16, "particles/white", [](uint32_t x, uint32_t y) {
            const float dx = (float(x) - 7.5f) / 7.5f, dy = (float(y) - 7.5f) / 7.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            return (r >= 1.0f ? 0u : uint32_t(255.0f * (1.0f - r))) << 24 | 0xFFFFFF;
        });
    }
    void TearDown() override {
        // The systems were given a plain pointer to the sprite, so they go before it, and the
        // sprite goes before the rasterizer.
        systems.clear();
        world.reset();
        white.reset();
        CloseDevice();
    }
    // The frame's pixels as 0xRRGGBB.
    std::vector<uint32_t> Draw() {
        renderer.view = &view;
        if (renderer.defaultRasterizer != rasterizer.get())
            renderer.AttachDevice(rasterizer.get(), &view, &fog, &lights, 0x1F);
        renderer.BeginScene(nullptr, nullptr, true);
        renderer.SetDeferTranslucent(true);
        renderer.Clear(true, true, kBackground);
        for (auto& s : systems) s->system.Render(&renderer);
        renderer.SetDeferTranslucent(false);
        // What was queued while deferring was on is drawn here, so this must come before EndScene.
        renderer.FlushSortedPrimitives();
        renderer.EndScene();
        return ReadFrame();
    }

    std::unique_ptr<effectstest::TestWorld> world;
    std::unique_ptr<CTexture> white;
    std::vector<std::unique_ptr<effectstest::TextSystem>> systems;
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
};

TEST_F(ParticleGlTest, FountainAndSparksShowInTheirColours) {
    platform::srand(21);
    systems.push_back(std::make_unique<effectstest::TextSystem>(effectstest::kFountainText, nullptr,
                                                                CXForm(effectstest::kFountainPlace)));
    systems.push_back(std::make_unique<effectstest::TextSystem>(effectstest::kSparksText, nullptr,
                                                                CXForm(effectstest::kSparksPlace)));
    for (auto& s : systems) s->system.textures = {white.get()};
    // 45 steps of 1/30 make 1.5 seconds of emission.
    for (int i = 0; i < 45; ++i)
        for (auto& s : systems) s->system.Update(1.0f / 30.0f);
    const std::vector<uint32_t> pixels = Draw();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(pixels[0], kBackground & 0xFFFFFF);
    // Drops are bluer than they are red; sparks redder than they are blue.
    size_t blue = 0, orange = 0;
    for (uint32_t c : pixels) {
        if (c == (kBackground & 0xFFFFFF)) continue;
        const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        // The background is bluish itself: 64 against 32 passes the first test, and its green of
        // 48 fails the second. Pixels barely tinted from it are therefore not counted as drops.
        if (b > r + 30 && g > 80) ++blue;
        if (r > b + 60 && g > 40) ++orange;
    }
    EXPECT_GT(blue, 150u);
    EXPECT_GT(orange, 5u);
}

}  // namespace
