// The sample scene's glass shelter on OpenGL: its tinted pane is blended, so what lies behind it
// shows through the tint.
#include <gtest/gtest.h>

#include "tests/gl/SceneGlFixture.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

class GlassGlTest : public gltest::SceneOnDeviceTest {
protected:
    void SetUp() override { OpenScene(kWidth, kHeight); }
    void TearDown() override { CloseScene(); }
};

TEST_F(GlassGlTest, TheTintedPaneLetsTheBackgroundThrough) {
    if (Stopped()) return;
    // Square on to the front pane, over a magenta background.
    scene->Aim({48, 35, 11.2f}, {48, 40, 11.2f});
    CRenderer& r = scene->renderer;
    r.view = &scene->view, r.fog = &scene->fog, r.lights = &scene->lights;
    r.AttachDevice(rasterizer.get(), &scene->view, &scene->fog, &scene->lights, 0x1F);
    r.SetTime(1.0f);
    r.BeginScene(nullptr, nullptr, true);
    r.Clear(true, true, 0xFFFF00FFu);
    r.SetDeferTranslucent(true);
    r.DrawMesh(scene->glass);
    r.SetDeferTranslucent(false);
    r.FlushSortedPrimitives();
    r.EndScene();
    CSurfaceDesc* d = rasterizer->LockBackBuffer();
    ASSERT_TRUE(d);
    // Pane pixels with magenta mixed into the tint: red and blue well above green, and some green.
    int mixed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* s = d->bits + size_t(y) * d->pitch + size_t(x) * 4;
            const int red = s[2], green = s[1], blue = s[0];
            mixed += green > 20 && red > green + 40 && blue > green + 40;
        }
    rasterizer->UnlockBackBuffer();
    rasterizer->Present();
    EXPECT_GT(mixed, kWidth * kHeight / 20);
}

}  // namespace
