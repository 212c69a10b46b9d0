// The shadow pool and texture budgets a level starts with, from the detail levels, the lighting
// choice and the terrain's light-map pages.
#include "game/park/LevelShadows.h"

#include <gtest/gtest.h>

#include "engine/runtime/GameWorld.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadowManager.h"
#include "engine/scene/Texture.h"
#include "game/park/SkateSettings.h"
#include "tests/support/EngineState.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

// Checks how detail and lighting choices turn into texture budgets and a pool of shadows. The
// first test calls the pure calculation with a terrain that has two light-map pages. The second
// sets up a world, a rasterizer and the settings as globals, then runs the step that applies the
// result to the world's shadow manager.
TEST(LevelShadows, BudgetsFollowTheDetailLevelsAndTheLightMapPages) {
    CTexture big, small;
    big.CreateFromPixels(nullptr, 4, 128, 128, 0xFF0000, 0xFF00, 0xFF, 0, 0x80, "page", false);
    small.CreateFromPixels(nullptr, 4, 64, 64, 0xFF0000, 0xFF00, 0xFF, 0, 0x80, "page", false);
    CMeshInstance terrain;
    terrain.lightMapPages = {&big, &small};
    struct Case {
        float a, b;
        bool lightMaps;
        uint32_t minimum, maximum;
        float biggest;
        uint32_t shadows, pages128, pages64;
    };
    // Slots go by the power of two of a texture's side, so 7 is 128 and 6 is 64. With full detail
    // and light maps, three shadows and the big page make 4 at 128, and the small page makes 1 at
    // 64.
    const Case cases[] = {
        {1.0f, 1.0f, false, 600, 1500, 40.0f, 3, 3, 0},
        {1.0f, 1.0f, true, 600, 1500, 40.0f, 3, 4, 1},
        {0.5f, 0.5f, true, 600, 1500, 2.0f, 0, 1, 1},
        {0.0f, 0.0f, false, 300, 2250, 2.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + (c.lightMaps ? " light maps" : ""));
        const LevelTextureBudget b = ComputeLevelTextureBudget(c.a, c.b, c.lightMaps, &terrain);
        EXPECT_EQ(b.minimumSlots, c.minimum);
        EXPECT_EQ(b.maximumSlots, c.maximum);
        ASSERT_EQ(b.weights.size(), 9u);
        EXPECT_EQ(b.weights[4], 250.0f);
        EXPECT_EQ(b.weights[8], c.biggest);
        ASSERT_EQ(b.shadows.size(), 9u);
        EXPECT_EQ(b.shadows[7], c.shadows);
        EXPECT_EQ(b.renderTextures[7], c.pages128);
        EXPECT_EQ(b.renderTextures[6], c.pages64);
    }
    // The pages are locals of this test, so the list is emptied before the terrain's destructor
    // runs.
    terrain.lightMapPages.clear();
}

TEST(LevelShadows, OnlyAHardwareDeviceAtTheTopDetailGetsAShadowPool) {
    testsupport::ResetEngineState();
    {
        CGameWorld world(nullptr, nullptr);
        SetCurrentWorld(&world);
        testsupport::RecordingRasterizer device(640, 480, 32);
        SetCurrentRasterizer(&device);
        StaticSkateSettings().detail[0] = 1.0f;
        // The order matters: the hardware pass leaves three shadows behind, so the half-detail
        // call after the loop shows that an existing pool is emptied again.
        for (const uint32_t software : {1u, 0u}) {
            device.softwareFlag = software;
            ConfigureTextureCacheAndShadows();
            EXPECT_EQ(world.shadows->shadows.size(), software ? 0u : 3u) << software;
        }
        StaticSkateSettings().detail[0] = 0.5f;
        ConfigureTextureCacheAndShadows();
        EXPECT_TRUE(world.shadows->shadows.empty());
        // Both globals point at locals of this block and must be cleared before it ends.
        SetCurrentRasterizer(nullptr);
        SetCurrentWorld(nullptr);
    }
    testsupport::ResetEngineState();
}

}  // namespace
