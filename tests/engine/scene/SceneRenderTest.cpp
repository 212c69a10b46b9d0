// The sample outdoor scene drawn headless through the renderer front end and the software
// rasterizer from several camera views, compared with golden pictures.
#include <gtest/gtest.h>

#include <memory>

#include "engine/render/SoftwareRasterizer.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/engine/render/SoftwareTestSupport.h"
#include "tests/engine/scene/SceneFixture.h"
#include "tests/support/EngineState.h"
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

}  // namespace
