// A panel's model preview on the software rasterizer: drawn after the panel's 2D pixels, over
// them, without the frame's earlier scene being painted over the panel again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/render/SoftwareRasterizer.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "game/screens/ModelPreview.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/support/EngineState.h"

namespace {

TEST(ModelPreview, ThePreviewLandsOverThePanelAndTheSceneStaysUnderIt) {
    testsupport::ResetEngineState();
    swtest::FreshTables();
    platform::ManualClock clock;
    auto raster = swtest::OpenHeadless(clock, 639, 479);
    ASSERT_NE(raster, nullptr);
    const std::string path = std::string(QUARBY_BINARY_DIR) + "/bin/data/objects/sections/funbox_1_0.mesh";
    uint32_t kind = RESOURCE_MESH;
    std::unique_ptr<ShadedMesh> mesh(static_cast<ShadedMesh*>(CreateResource(path.c_str(), kind)));
    if (!mesh) GTEST_SKIP() << "the build did not generate the sample data";
    SetCurrentRasterizer(raster.get());
    CCameraView view;
    view.SetOrthographic().SetOrthographicWidth(100.0f);
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    renderer.AttachDevice(raster.get(), &view, &fog, &lights, 0);
    {
        CModelPreview preview;
        preview.SetModel(mesh.get());
        ASSERT_NE(preview.instance, nullptr);
        // The frame's scene: one grey triangle pair over the whole screen.
        raster->Clear(true, true, 0xFF0000FF);
        raster->SetCulling(false);
        TLVertex v[4];
        const float xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 480, 480};
        for (int i = 0; i < 4; ++i) v[i].x = xs[i], v[i].y = ys[i], v[i].rhw = 1.0f, v[i].diffuse = 0xFF808080;
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        raster->DrawPrimitives(v, 4, idx, 2, nullptr, nullptr, 0);
        raster->EndFrame();
        const uint16_t scene = raster->PixelAt(500, 400);
        // A white panel through the lock, then the preview in it.
        CSurfaceDesc* lock = raster->LockBackBuffer();
        for (int y = 100; y < 250; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(lock->bits + size_t(y) * lock->pitch);
            for (int x = 100; x < 300; ++x) row[x] = 0x7FFF;
        }
        preview.Draw(&renderer, lock, 200, 175, 0.0f);
        EXPECT_EQ(lock, nullptr);
        int piece = 0;
        for (int y = 140; y < 210; ++y)
            for (int x = 165; x < 235; ++x) piece += raster->PixelAt(x, y) != 0x7FFF;
        EXPECT_GT(piece, 200);  // the piece, about 70 pixels across
        EXPECT_EQ(raster->PixelAt(200, 120), 0x7FFF);
        EXPECT_EQ(raster->PixelAt(105, 105), 0x7FFF);  // the panel around it
        EXPECT_EQ(raster->PixelAt(500, 400), scene);   // the scene outside
    }
    SetCurrentRasterizer(nullptr);
    mesh.reset();  // its textures go before the rasterizer that holds their copies
    raster.reset();
    testsupport::ResetEngineState();
    swtest::FreshTables();
}

}  // namespace
