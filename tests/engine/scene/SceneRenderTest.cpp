// The sample outdoor scene drawn headless through the renderer front end and the software
// rasterizer from several camera views, compared with golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/render/SoftwareRasterizer.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/engine/scene/SceneFixture.h"
#include "tests/support/EngineState.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int kClientWidth = 200, kClientHeight = 150;

class SceneRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scenetest::ScenePark::CopySampleScene(std::string(QUARBY_BINARY_DIR) + "/bin/data", temp / "scene"))
            GTEST_SKIP() << "the build did not generate the sample data";
        testsupport::ResetEngineState();
        swtest::FreshTables();
        raster = swtest::OpenHeadless(clock, kClientWidth, kClientHeight);
        ASSERT_NE(raster, nullptr);
        SetCurrentRasterizer(raster.get());
        scene = std::make_unique<scenetest::ScenePark>();
        ASSERT_TRUE(scene->Build(temp / "scene"));
    }
    void TearDown() override {
        scene.reset();
        SetCurrentRasterizer(nullptr);
        raster.reset();
        testsupport::ResetEngineState();
        swtest::FreshTables();
    }
    // Two frames at one view, the first settling the lights, the second the picture (taken
    // before it is presented).
    swtest::Frame Shoot(const CVector3& eye, const CVector3& target, uint32_t windmillFrame = 0) {
        scene->Aim(eye, target);
        scene->DrawFrame(raster.get(), 1.0f, windmillFrame);
        raster->Present();
        scene->DrawFrame(raster.get(), 2.0f, windmillFrame);
        return swtest::Picture(*raster);
    }

    testsupport::TempFolder temp;
    platform::ManualClock clock;
    std::unique_ptr<CSoftwareRasterizer> raster;
    std::unique_ptr<scenetest::ScenePark> scene;
};

TEST_F(SceneRenderTest, OverviewFromAboveTheSouthEdge) {
    swtest::ExpectGolden(Shoot({50, 2, 30}, {50, 55, 10}), "scene_overview");
    EXPECT_GT(scene->renderer.statistics.trianglesSubmitted, 200u);
}

TEST_F(SceneRenderTest, CameraMovingThroughThePlaza) {
    // Along a path toward the glass shelter; the windmills turn as it goes.
    swtest::ExpectGolden(Shoot({38, 18, 13}, {50, 50, 11}, 2), "scene_plaza_far");
    swtest::ExpectGolden(Shoot({44, 30, 11.6f}, {50, 50, 11}, 5), "scene_plaza_near");
}

TEST_F(SceneRenderTest, TreeAcrossTheNearPlaneIsClipped) {
    // The eye stands against the trunk of the first tree, low over the grass, so the trunk and
    // the ground both run through the near plane.
    CMeshInstance* tree = scene->trees.front();
    const CVector3 foot = tree->GetWorldTransform().translation;
    swtest::ExpectGolden(Shoot(foot + CVector3(-0.5f, -0.05f, 0.9f), foot + CVector3(10, 6, 1.2f)), "scene_near_clip");
    EXPECT_GT(scene->renderer.statistics.clipVerticesMade, 0u);
}

TEST_F(SceneRenderTest, DistantTreesSwitchToTheirCoarseVersion) {
    const swtest::Frame f = Shoot({50, 12, 12.5f}, {55, 80, 13});
    swtest::ExpectGolden(f, "scene_lod");
    // The near ring keeps the fine tree, the row on the hills draws its distant version.
    CMeshInstance* nearTree = scene->trees[0];
    CMeshInstance* farTree = scene->trees.back();
    ASSERT_EQ(farTree->GetLodCount(), 2u);
    EXPECT_EQ(nearTree->pickedLod, nearTree);
    EXPECT_NE(farTree->pickedLod, farTree);
    EXPECT_TRUE(farTree->pickedLod->mesh->flags & MeshFlags::LevelOfDetail);
}

TEST_F(SceneRenderTest, HazeThickensWithDistanceAndLiesInTheHollows) {
    // The software rasterizer shows no fog; the factors the front end gives every vertex do.
    testsupport::RecordingRasterizer device(kClientWidth, kClientHeight);
    scene->Aim({50, 2, 30}, {50, 55, 10});
    scene->DrawFrame(&device, 1.0f, 0);
    uint32_t clearest = 0, thickest = 255;
    for (const auto& batch : device.primitives)
        for (const TLVertex& v : batch.vertices) {
            clearest = std::max(clearest, v.specular >> 24);
            thickest = std::min(thickest, v.specular >> 24);
        }
    EXPECT_GT(clearest, 190u);  // the near edge of the plaza
    EXPECT_LT(thickest, 130u);  // the far hollows
    // A crest above the band stays clear at a distance where the hollow is hazy.
    const float d = 60.0f;
    EXPECT_EQ(scene->fog.GetDistanceFogFactor(scene->fog.GetHeightFactor(16.5f), d), 1.0f);
    EXPECT_LT(scene->fog.GetDistanceFogFactor(scene->fog.GetHeightFactor(10.0f), d), 0.7f);
    // From above the band the haze takes the outside colour.
    EXPECT_EQ(scene->fog.GetFogColor().ToArgb(), CColor(220, 225, 235, 255).ToArgb());
}

}  // namespace
