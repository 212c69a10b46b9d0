// A renderer of a test's own on a recording rasterizer, looking along its view with a quarter-turn
// field of view, no fog and no lights: what the sprite and sign tests queue is all it holds.
#pragma once

#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/Renderer.h"
#include "tests/support/RecordingRasterizer.h"

namespace testsupport {

struct RecordingScene {
    RecordingScene() {
        view.SetFieldOfView(1.5707964f);
        renderer.AttachDevice(&device, &view, &fog, &lights, 0x1F);
    }

    RecordingRasterizer device;
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
};

}  // namespace testsupport
