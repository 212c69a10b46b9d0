// A painted mesh fading on OpenGL: drawn through the vertex-colour shader at half opacity, the
// background shows through it.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/gl/SceneGlFixture.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr uint32_t kBackground = 0xFFFF00FFu;

class FadeGlTest : public gltest::SceneOnDeviceTest {
protected:
    void SetUp() override {
        OpenScene(kWidth, kHeight);
        if (Stopped()) return;
        scene->Aim({50, 2, 30}, {50, 55, 10});
    }
    void TearDown() override { CloseScene(); }

    // How far the frame lies from the background, summed over the pixels the terrain covers when
    // opaque (covered is filled on the first call).
    double DistanceFromBackground(float opacity, std::vector<bool>& covered) {
        scene->terrain->SetOpacity(opacity, true);
        CRenderer& r = scene->renderer;
        r.view = &scene->view, r.fog = &scene->fog, r.lights = &scene->lights;
        if (r.defaultRasterizer != rasterizer.get())
            r.AttachDevice(rasterizer.get(), &scene->view, &scene->fog, &scene->lights, 0x1F);
        r.SetTime(1.0f);
        r.BeginScene(nullptr, nullptr, true);
        r.Clear(true, true, kBackground);
        r.DrawMesh(scene->terrain);
        r.FlushSortedPrimitives();
        r.EndScene();
        CSurfaceDesc* d = rasterizer->LockBackBuffer();
        if (!d) return 0;
        const bool first = covered.empty();
        double sum = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* s = d->bits + size_t(y) * d->pitch + size_t(x) * 4;
                const int distance = std::abs(s[2] - 255) + s[1] + std::abs(s[0] - 255);
                if (first) covered.push_back(distance > 30);
                if (covered[size_t(y) * kWidth + x]) sum += distance;
            }
        rasterizer->UnlockBackBuffer();
        rasterizer->Present();
        return sum;
    }

};

TEST_F(FadeGlTest, AHalfFadedPaintedMeshLetsTheBackgroundThrough) {
    if (Stopped()) return;
    CShaderInterface* shader = rasterizer->Shaders().ChooseShader(scene->terrain, nullptr);
    ASSERT_TRUE(shader);
    ASSERT_EQ(shader->GetShaderKind(), 4u);  // its faces are painted
    std::vector<bool> covered;
    const double opaque = DistanceFromBackground(1.0f, covered);
    ASSERT_GT(opaque, 0.0);
    const double faded = DistanceFromBackground(0.5f, covered);
    EXPECT_GT(rasterizer->MeshDrawCalls(), 0u) << "drawn the immediate way";
    EXPECT_LT(faded, opaque * 0.75);
    EXPECT_GT(faded, opaque * 0.25);
}

}  // namespace
