// The sample scene drawn through the hardware rasterizer: a copy of the generated scene files
// loaded on an OpenGL device (skipped where the build made no sample data or there is no GL).
#pragma once

#include <memory>
#include <string>

#include "tests/engine/scene/SceneFixture.h"
#include "tests/gl/GlRasterizerTest.h"
#include "tests/support/TempFolder.h"

namespace gltest {

class SceneOnDeviceTest : public GlRasterizerTest {
protected:
    // The caller's set-up stops on a skip or failure (Stopped).
    void OpenScene(int width, int height) {
        if (!scenetest::ScenePark::CopySampleScene(std::string(QUARBY_BINARY_DIR) + "/bin/data", temp / "scene"))
            GTEST_SKIP() << "the build did not generate the sample data";
        OpenDevice(width, height);
        if (Stopped()) return;
        scene = std::make_unique<scenetest::ScenePark>();
        ASSERT_TRUE(scene->Build(temp / "scene"));
    }
    void CloseScene() {
        scene.reset();
        CloseDevice();
    }

    testsupport::TempFolder temp;
    std::unique_ptr<scenetest::ScenePark> scene;
};

}  // namespace gltest
