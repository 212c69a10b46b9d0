// A panel's model preview on the hardware rasterizer: drawn after the panel's 2D pixels went
// into the frame, over them, without losing them or the scene around.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/DisplayDescription.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "game/screens/ModelPreview.h"
#include "engine/runtime/ResourceManager.h"
#include "tests/support/GlTestContext.h"

namespace gfx = platform::gfx;

namespace {

TextureLoadSettings FullDetail() { return {1.0f, 0}; }

TEST(ModelPreviewGl, ThePreviewLandsOverThePanelAndKeepsTheRest) {
    std::string why;
    gfx::Adapter* adapter = testsupport::GlTestAdapter(why);
    if (!adapter) GTEST_SKIP() << "no OpenGL 3.3 core: " << why;
    SetTextureSettingsSource(FullDetail);
    auto rasterizer = std::make_unique<CD3DRasterizer>(adapter);
    DisplayDescription d;
    d.width = 640, d.height = 480, d.bitsPerPixel = 32;
    ASSERT_TRUE(rasterizer->Init(nullptr, d, false, false));
    SetCurrentRasterizer(rasterizer.get());
    CCameraView view;
    view.SetOrthographic().SetOrthographicWidth(100.0f);
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    renderer.AttachDevice(rasterizer.get(), &view, &fog, &lights, 0);
    // A catalogue piece as the sample data has it.
    const std::string path = std::string(QUARBY_BINARY_DIR) + "/bin/data/objects/sections/funbox_1_0.mesh";
    uint32_t kind = RESOURCE_MESH;
    std::unique_ptr<ShadedMesh> mesh(static_cast<ShadedMesh*>(CreateResource(path.c_str(), kind)));
    if (!mesh) GTEST_SKIP() << "the build did not generate the sample data";
    {
        CModelPreview preview;
        preview.SetModel(mesh.get());
        ASSERT_NE(preview.instance, nullptr);

        // The scene of the frame, then a panel drawn through the lock.
        ASSERT_TRUE(renderer.BeginScene(nullptr, nullptr, true));
        renderer.Clear(true, true, 0xFF0000FF);
        renderer.EndScene();
        CSurfaceDesc* lock = rasterizer->LockBackBuffer();
        ASSERT_TRUE(lock);
        const uint32_t white = 0xFFFFFFFF;
        for (int y = 100; y < 250; ++y)
            for (int x = 100; x < 300; ++x) std::memcpy(lock->bits + size_t(y) * lock->pitch + size_t(x) * 4, &white, 4);
        preview.Draw(&renderer, lock, 200, 175, 0.0f);
        EXPECT_EQ(lock, nullptr);

        lock = rasterizer->LockBackBuffer();
        ASSERT_TRUE(lock);
        auto pixel = [&](int x, int y) {
            uint32_t v = 0;
            std::memcpy(&v, lock->bits + size_t(y) * lock->pitch + size_t(x) * 4, 4);
            return v & 0xFFFFFF;
        };
        int piece = 0;
        for (int y = 140; y < 210; ++y)
            for (int x = 165; x < 235; ++x) piece += pixel(x, y) != 0xFFFFFFu;
        EXPECT_GT(piece, 200);  // the piece, about 70 pixels across
        EXPECT_EQ(pixel(200, 120), 0xFFFFFFu);
        EXPECT_EQ(pixel(105, 105), 0xFFFFFFu);  // the panel around it
        EXPECT_EQ(pixel(500, 400), 0x0000FFu);  // the scene outside
        rasterizer->UnlockBackBuffer();
        rasterizer->Present();
    }
    SetCurrentRasterizer(nullptr);
    mesh.reset();  // its textures go before the rasterizer that holds their copies
    rasterizer.reset();
    SetTextureSettingsSource(nullptr);
}

}  // namespace
