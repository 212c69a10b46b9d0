// The height-fog programs on OpenGL: the sample terrain in its fog band, drawn pre-lit (in its
// own corner colours) and light-mapped through the fog shaders, against the same terrain drawn the
// immediate way, where the front end fogs and colours every vertex on the CPU as the software
// rasterizer's frames do. Both pictures must agree within the tolerance of the other scene tests.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/scene/TextureBitmap.h"
#include "tests/gl/SceneGlFixture.h"

namespace {

constexpr int kWidth = 200, kHeight = 150;
constexpr int kCloseChannel = 40;
constexpr double kMaxMeanDifference = 14.0;
constexpr double kMinCloseShare = 0.90;

using Picture = std::vector<uint8_t>;  // rgb rows

class TerrainFogGlTest : public gltest::SceneOnDeviceTest {
protected:
    void SetUp() override {
        OpenScene(kWidth, kHeight);
        if (Stopped()) return;
        rasterizer->SetClock([this] { return cacheTime; });
        scene->fog.enabled = true;
        terrain = scene->terrain;
        ASSERT_TRUE(scene->fog.IntersectsFogBand(terrain));
    }
    void TearDown() override {
        if (terrain) terrain->lightMapFaces = nullptr, terrain->lightMapPages.clear();
        scene.reset();
        page.reset();
        CloseScene();
    }

    // Only the terrain, as the world draws it; the texture cache's clock moves so its textures
    // settle at the size they are drawn at before the picture is taken.
    Picture Shoot() {
        scene->Aim({50, 2, 30}, {50, 55, 10});
        Picture p;
        for (int i = 0; i < 5; ++i) {
            cacheTime += 0.1;
            CRenderer& r = scene->renderer;
            r.view = &scene->view, r.fog = &scene->fog, r.lights = &scene->lights;
            r.SetTime(1.0f + float(i));
            if (r.defaultRasterizer != rasterizer.get())
                r.AttachDevice(rasterizer.get(), &scene->view, &scene->fog, &scene->lights, 0x1F);
            r.BeginScene(nullptr, nullptr, true);
            r.Clear(true, true, 0xFF9DB8D8u);
            r.DrawMesh(terrain);
            r.FlushSortedPrimitives();
            r.EndScene();
            meshDraws = rasterizer->MeshDrawCalls();
            if (i < 4) {
                rasterizer->Present();
                continue;
            }
            CSurfaceDesc* d = rasterizer->LockBackBuffer();
            if (!d) return p;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const uint8_t* s = d->bits + size_t(y) * d->pitch + size_t(x) * 4;
                    p.insert(p.end(), {s[2], s[1], s[0]});
                }
            rasterizer->UnlockBackBuffer();
            rasterizer->Present();
        }
        return p;
    }

    // Through the fog shader, then the immediate way (no vertex programs on the device).
    void ExpectShaderMatchesImmediate(uint32_t kind) {
        const Picture onDevice = Shoot();
        ASSERT_EQ(onDevice.size(), size_t(kWidth) * kHeight * 3);
        EXPECT_GT(meshDraws, 0u) << "the terrain did not draw from device buffers";
        CShaderInterface* shader = rasterizer->Shaders().GetShader(kind);
        ASSERT_TRUE(shader && shader->available);
        EXPECT_EQ(rasterizer->Shaders().ChooseShader(terrain, nullptr), shader);

        rasterizer->Pool().ReleaseBuffers();
        rasterizer->Context().caps.vertexShaderVersion = 0;
        const Picture immediate = Shoot();
        EXPECT_EQ(meshDraws, 0u);
        ASSERT_EQ(immediate.size(), onDevice.size());
        double total = 0;
        size_t close = 0;
        for (size_t i = 0; i < onDevice.size(); i += 3) {
            int worst = 0;
            for (size_t c = 0; c < 3; ++c) {
                const int diff = std::abs(int(onDevice[i + c]) - int(immediate[i + c]));
                total += diff;
                worst = std::max(worst, diff);
            }
            close += worst <= kCloseChannel;
        }
        const double mean = total / double(onDevice.size()), share = double(close) * 3 / double(onDevice.size());
        // QUARBY_GL_PICTURES=<folder> keeps both pictures for a look.
        if (const char* keep = std::getenv("QUARBY_GL_PICTURES"))
            for (const auto& [name, p] : {std::pair{"device", &onDevice}, std::pair{"immediate", &immediate}}) {
                std::ofstream out(std::string(keep) + "/fog" + std::to_string(kind) + "_" + name + ".ppm",
                                  std::ios::binary);
                out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
                out.write(reinterpret_cast<const char*>(p->data()), std::streamsize(p->size()));
            }
        EXPECT_LE(mean, kMaxMeanDifference);
        EXPECT_GE(share, kMinCloseShare);
        std::printf("kind %u: mean channel difference %.2f, close pixels %.1f%%\n", kind, mean, share * 100);

        // The far hills lie in the band: both pictures haze them alike, towards the fog colour.
        const CColor fog = scene->fog.GetFogColor();
        auto distance = [&](const Picture& p) {
            const uint8_t* c = p.data() + (size_t(56) * kWidth + 100) * 3;
            return std::abs(c[0] - fog.red) + std::abs(c[1] - fog.green) + std::abs(c[2] - fog.blue);
        };
        EXPECT_NEAR(distance(onDevice), distance(immediate), 40);
    }

    double cacheTime = 0.0;
    uint32_t meshDraws = 0;
    CMeshInstance* terrain = nullptr;
    std::unique_ptr<CTexture> page;
};

// The terrain's textures drawn unlit, so both ways show the corner colours as they are.
void Unlit(CMeshInstance* instance) {
    for (CTexture* t : instance->mesh->GetTextures())
        if (t) t->flags |= TextureFlags::Sky;
}

TEST_F(TerrainFogGlTest, PrelitTerrainMatchesTheImmediateWay) {
    if (Stopped()) return;
    Unlit(terrain);
    // Colours of its own, warmer towards the east.
    const ShadedMesh* mesh = terrain->mesh;
    terrain->cornerColourOverrides.resize(mesh->faces.size() * 3);
    for (size_t f = 0; f < mesh->faces.size(); ++f)
        for (size_t k = 0; k < 3; ++k) {
            const CVector3& p = mesh->vertices[mesh->faceIndices[f * 3 + k]];
            const uint8_t warm = uint8_t(std::clamp(120.0f + p.x * 1.2f, 0.0f, 255.0f));
            terrain->cornerColourOverrides[f * 3 + k] = CColor(warm, 200, uint8_t(255 - warm), 255);
        }
    terrain->cornerColours = terrain->cornerColourOverrides;
    // World-baked, as a sky or a terrain whose vertices were put in world space: pre-lit in the
    // band, and fogged by each vertex's height the immediate way too.
    terrain->BakeWorldVertices();
    ExpectShaderMatchesImmediate(6);
}

TEST_F(TerrainFogGlTest, LightMappedTerrainMatchesTheImmediateWay) {
    if (Stopped()) return;
    Unlit(terrain);
    // One page of stripes laid over the terrain from above.
    const uint32_t side = 64;
    std::vector<uint32_t> texels(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) texels[size_t(y) * side + x] = (x / 8) % 2 ? 0xFFFFFFFFu : 0xFF8090A0u;
    page = std::make_unique<CTexture>();
    page->CreateFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), 4, side, side, 0xFF0000, 0xFF00, 0xFF, 0,
                           0x103, "LightMap", true);
    const ShadedMesh* mesh = terrain->mesh;
    const size_t faces = mesh->faces.size();
    terrain->lightMapFaces = std::make_unique<LightMapFaceMapping[]>(faces);
    for (size_t f = 0; f < faces; ++f) {
        terrain->lightMapFaces[f].page = 0;
        for (size_t k = 0; k < 3; ++k) {
            const CVector3& p = mesh->vertices[mesh->faceIndices[f * 3 + k]];
            terrain->lightMapFaces[f].corners[k * 2] = p.x / 100.0f;
            terrain->lightMapFaces[f].corners[k * 2 + 1] = p.y / 100.0f;
        }
    }
    terrain->lightMapPages = {page.get()};
    terrain->cornerColourOverrides.assign(faces * 3, CColor(255, 255, 255, 255));
    terrain->cornerColours = terrain->cornerColourOverrides;
    terrain->perVertexFogActive = true;  // as a statically lit terrain is fogged the immediate way
    ExpectShaderMatchesImmediate(7);
}

}  // namespace
