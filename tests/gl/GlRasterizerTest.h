// Tests that draw through the hardware rasterizer on the real OpenGL device: a main window of the
// null display, a manual clock and the rasterizer made current on them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/DisplayDescription.h"
#include "engine/render/D3DRasterizer.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/support/EngineState.h"
#include "tests/support/GlTestContext.h"

namespace gltest {

class GlRasterizerTest : public testing::Test {
protected:
    // Skips where no OpenGL 3.3 core can be had; the caller's set-up stops on a skip or failure.
    void OpenDevice(int width, int height) {
        std::string why;
        platform::gfx::Adapter* adapter = testsupport::GlTestAdapter(why);
        if (!adapter) GTEST_SKIP() << "no OpenGL 3.3 core: " << why;
        testsupport::ResetEngineState();
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        window = platform::CreateMainWindow(
            "RiverEvo", width, height,
            [](platform::WindowHandle w, const platform::Message& m) { return platform::DefWindowProc(w, m); });
        ASSERT_TRUE(window);
        platform::SetClock(&clock);
        rasterizer = std::make_unique<CD3DRasterizer>(adapter);
        DisplayDescription d;
        d.width = width, d.height = height, d.bitsPerPixel = 32;
        ASSERT_TRUE(rasterizer->Init(window, d, false, false));
        SetCurrentRasterizer(rasterizer.get());
    }
    void CloseDevice() {
        SetCurrentRasterizer(nullptr);
        rasterizer.reset();
        testsupport::ResetEngineState();
    }
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }

    platform::ManualClock clock;
    platform::WindowHandle window = nullptr;
    std::unique_ptr<CD3DRasterizer> rasterizer;
};

}  // namespace gltest
