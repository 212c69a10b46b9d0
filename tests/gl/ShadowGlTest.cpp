// Projected shadows on the hardware rasterizer: a skater's silhouette is drawn into a render
// texture of the cache and laid over the floor below, which darkens under the skater only.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/physics/TerrainPolygon.h"
#include "engine/render/FixedTextureCache.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Light.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshLayer.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/ShadowManager.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"
#include "tests/gl/GlRasterizerTest.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;
TextureLoadSettings FullDetail() { return {1.0f, 0}; }

class ShadowGlTest : public gltest::GlRasterizerTest {
protected:
    void SetUp() override {
        SetTextureSettingsSource(FullDetail);
        OpenDevice(kWidth, kHeight);
        if (Stopped()) return;
        const std::string path = std::string(QUARBY_BINARY_DIR) + "/bin/data/people/capkid/capkid.mesh";
        uint32_t kind = RESOURCE_MESH;
        skaterMesh.reset(static_cast<ShadedMesh*>(CreateResource(path.c_str(), kind)));
        if (!skaterMesh) GTEST_SKIP() << "the build did not generate the sample data";
        skater = std::make_unique<CMeshInstance>();
        skater->SetMesh(skaterMesh.get(), false, false, false, 0, 0, nullptr, true, nullptr);

        // The skater stands above a floor of two faces, filed as static faces of a structure.
        const float z = skaterMesh->bounds.minimum.z - 0.05f;
        const float e = 4.0f;
        floorMesh.CreateProcedural("floor", 4, 2, 0, 0, 0, 1);
        floorMesh.vertices = {{-e, -e, z}, {e, -e, z}, {e, e, z}, {-e, e, z}};
        floorMesh.faceIndices = {0, 2, 1, 0, 3, 2};  // clockwise from above, turned to the light
        floorMesh.UpdateBounds();
        floor.mesh = &floorMesh;
        tree.Create(CBoundingBox(CVector3(-64, -64, -64), CVector3(64, 64, 64)));
        for (uint32_t f = 0; f < 2; ++f) {
            faces[f].owner = &floor;
            faces[f].faceIndex = int32_t(f);
            faces[f].flags |= CollisionFlags::Terrain | CollisionFlags::RenderOption1000 |
                              CollisionFlags::OwnedTerrainPolygon;
            const uint16_t* k = &floorMesh.faceIndices[3 * f];
            faces[f].box.SetFromThreePoints(floorMesh.vertices[k[0]], floorMesh.vertices[k[1]],
                                            floorMesh.vertices[k[2]]);
            tree.AddObject(&faces[f], -1, 0);
        }
        // A sun straight above.
        sun.Setup({0.8f, 0.8f, 0.8f}, {0, 0, 50}, {0, 0, -1}, LightFlags::Enabled | LightFlags::CastsShadows,
                  1000.0f, 1000.0f, 1000.0f, 1000.0f);
        sun.weight = 1.0f;
        sky.Setup({0.6f, 0.6f, 0.6f}, CBoundingBox(CVector3(-64, -64, -64), CVector3(64, 64, 64)), LightFlags::Enabled,
                  0.0f);
        lights.AddLight(&sky);

        view.SetFieldOfView(1.0f);
        view.translation = CVector3(0.01f, -0.01f, z + 5.0f);
        view.LookAt(CVector3(0, 0, z), {0, 1, 0});
        renderer.AttachDevice(rasterizer.get(), &view, &fog, &lights, 0x1F);

        // Three render textures of 128 a side, as a level asks for them.
        std::vector<uint32_t> counts(9, 0);
        counts[7] = 3;
        rasterizer->Cache().Reconfigure(600, 1500, {0, 80, 140, 150, 250, 250, 150, 80, 40}, counts, {});
        shadows.Init(&renderer, &tree, counts, 5000.0f);
    }
    void TearDown() override {
        if (!Stopped()) shadows.Init(&renderer, &tree, {}, 5000.0f);
        for (CTerrainPolygon& f : faces)
            if (f.owner) tree.RemoveObject(&f);
        skater.reset();
        skaterMesh.reset();
        CloseDevice();
        SetTextureSettingsSource(nullptr);
    }

    // The frame as the eye sees the floor and its layers, the skater left out so that only the
    // shadow can change the floor's pixels. The floor is drawn first, so a layer that lost the
    // depth test against it would leave no mark.
    std::vector<uint32_t> Shoot() {
        renderer.SetTime(1.0f);
        if (!renderer.BeginScene(nullptr, nullptr, true)) return {};
        renderer.Clear(true, true, 0xFF000000);
        renderer.DrawMesh(&floor);  // the floor, then its layers over it
        renderer.FlushSortedPrimitives();
        renderer.EndScene();
        return ReadFrame();
    }

    std::unique_ptr<ShadedMesh> skaterMesh;
    std::unique_ptr<CMeshInstance> skater;
    ShadedMesh floorMesh;
    CMeshInstance floor;
    CTerrainPolygon faces[2];
    COctree tree;
    CDirectionalLight sun;
    CAmbientLight sky;
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    CShadowManager shadows;
};

TEST_F(ShadowGlTest, TheFloorDarkensUnderTheSkaterOnly) {
    ASSERT_EQ(shadows.shadows.size(), 3u);
    CProjectedShadow& shadow = *shadows.shadows[0];
    shadows.AssignShadow(0, skater.get(), &sun);
    shadow.Update(skater.get(), &sun);
    ASSERT_TRUE(shadow.textureDrawn) << "the render texture was refused";
    ASSERT_FALSE(shadow.layers.empty()) << "no receiver under the projection";

    const std::vector<uint32_t> frame = Shoot();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight);
    // The corners lie outside the projection: the lit floor as it is.
    const uint32_t lit = frame[0];
    EXPECT_GT(lit & 0xFF, 0xC0u) << std::hex << lit;
    EXPECT_EQ(frame.back(), lit);
    auto shaded = [&](uint32_t p) { return (p & 0xFF) * 4 < (lit & 0xFF) * 3; };
    size_t dark = 0, untouched = 0;
    for (uint32_t p : frame) dark += shaded(p), untouched += p == lit;
    // The figure's shadow covers a patch of the floor, and most of the floor keeps its colour.
    EXPECT_GT(dark, 100u);
    EXPECT_GT(untouched, frame.size() / 2);
    const uint32_t centre = frame[size_t(kHeight / 2) * kWidth + kWidth / 2];
    EXPECT_TRUE(shaded(centre)) << std::hex << centre;  // right under the skater
}

}  // namespace
