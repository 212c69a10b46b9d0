// The sample scene through the hardware rasterizer on OpenGL, compared with the software path's
// golden pictures. The two paths rasterize apart (filtering, edge rules, 8-bit palettes and shade
// tables in software, 5-bit channels in the goldens), so the comparison is by tolerance: the
// mean channel difference stays small and nearly every pixel lies close to the golden one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/gl/SceneGlFixture.h"

namespace {

constexpr int kWidth = 200, kHeight = 150;
// A pixel is close when no channel is further than this from the golden one.
constexpr int kCloseChannel = 40;
constexpr double kMaxMeanDifference = 14.0;  // per channel, 0..255
constexpr double kMinCloseShare = 0.90;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture ReadGolden(const std::string& name) {
    Picture p;
    std::ifstream in(std::string(QUARBY_SOURCE_DIR) + "/tests/engine/render/golden/" + name + ".ppm",
                     std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    p.rgb.resize(size_t(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (!in || magic != "P6") p = Picture();
    return p;
}

class SceneGlTest : public gltest::SceneOnDeviceTest {
protected:
    void SetUp() override {
        OpenScene(kWidth, kHeight);
        if (Stopped()) return;
        rasterizer->SetClock([this] { return cacheTime; });
    }
    void TearDown() override { CloseScene(); }

    // As the software test shoots, with the texture cache's clock moving a stamp and more per
    // frame, so textures settle at the sizes they are drawn at before the picture is taken.
    Picture Shoot(const CVector3& eye, const CVector3& target, uint32_t windmillFrame = 0, bool fog = false) {
        scene->fog.enabled = fog;  // the software pictures show no fog
        scene->Aim(eye, target);
        for (int i = 0; i < 4; ++i) {
            cacheTime += 0.1;
            scene->DrawFrame(rasterizer.get(), 1.0f, windmillFrame);
            rasterizer->Present();
        }
        cacheTime += 0.1;
        scene->DrawFrame(rasterizer.get(), 2.0f, windmillFrame);
        Picture p;
        CSurfaceDesc* d = rasterizer->LockBackBuffer();
        if (!d) return p;
        p.width = int(d->width), p.height = int(d->height);
        p.rgb.resize(size_t(p.width) * p.height * 3);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* s = d->bits + size_t(y) * d->pitch + size_t(x) * 4;
                uint8_t* o = p.rgb.data() + (size_t(y) * p.width + x) * 3;
                o[0] = s[2], o[1] = s[1], o[2] = s[0];
            }
        rasterizer->UnlockBackBuffer();
        rasterizer->Present();
        return p;
    }

    void ExpectNearGolden(const Picture& p, const std::string& name) {
        const Picture g = ReadGolden(name);
        ASSERT_GT(g.width, 0) << name;
        ASSERT_GT(p.width, 0);
        const int w = std::min(p.width, g.width), h = std::min(p.height, g.height);
        double total = 0;
        size_t close = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* a = p.rgb.data() + (size_t(y) * p.width + x) * 3;
                const uint8_t* b = g.rgb.data() + (size_t(y) * g.width + x) * 3;
                int worst = 0;
                for (int c = 0; c < 3; ++c) {
                    const int diff = std::abs(int(a[c]) - int(b[c]));
                    total += diff;
                    worst = std::max(worst, diff);
                }
                if (worst <= kCloseChannel) ++close;
            }
        const double mean = total / (double(w) * h * 3), share = double(close) / (double(w) * h);
        // QUARBY_GL_PICTURES=<folder> keeps the hardware pictures for a look beside the goldens.
        if (const char* keep = std::getenv("QUARBY_GL_PICTURES")) {
            std::ofstream out(std::string(keep) + "/" + name + ".ppm", std::ios::binary);
            out << "P6\n" << p.width << " " << p.height << "\n255\n";
            out.write(reinterpret_cast<const char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
        }
        EXPECT_LE(mean, kMaxMeanDifference) << name;
        EXPECT_GE(share, kMinCloseShare) << name;
        std::printf("%s: mean channel difference %.2f, close pixels %.1f%%\n", name.c_str(), mean, share * 100);
    }

    double cacheTime = 0.0;
};

TEST_F(SceneGlTest, OverviewMatchesTheSoftwarePicture) {
    ExpectNearGolden(Shoot({50, 2, 30}, {50, 55, 10}), "scene_overview");
}

TEST_F(SceneGlTest, PlazaViewsMatchTheSoftwarePictures) {
    ExpectNearGolden(Shoot({38, 18, 13}, {50, 50, 11}, 2), "scene_plaza_far");
    ExpectNearGolden(Shoot({44, 30, 11.6f}, {50, 50, 11}, 5), "scene_plaza_near");
}

TEST_F(SceneGlTest, FogHazesTheDistanceTowardsItsColour) {
    const Picture clear = Shoot({50, 2, 30}, {50, 55, 10});
    const Picture hazy = Shoot({50, 2, 30}, {50, 55, 10}, 0, true);
    ASSERT_GT(hazy.width, 0);
    const CColor fogColour = scene->fog.GetFogColor();
    auto distance = [&](const Picture& p, int x, int y) {
        const uint8_t* c = p.rgb.data() + (size_t(y) * p.width + x) * 3;
        return std::abs(c[0] - fogColour.red) + std::abs(c[1] - fogColour.green) + std::abs(c[2] - fogColour.blue);
    };
    // The far hills (upper middle) move towards the fog colour; the near plaza hardly.
    EXPECT_LT(distance(hazy, 100, 56), distance(clear, 100, 56) - 30);
    EXPECT_LT(std::abs(distance(hazy, 100, 140) - distance(clear, 100, 140)), distance(clear, 100, 56) / 2);
}

}  // namespace
