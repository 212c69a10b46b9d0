// Tests that draw through the hardware rasterizer on the real OpenGL device: a main window of the
// null display, a manual clock and the rasterizer made current on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    // The frame just drawn as 0xRRGGBB pixels, row by row, which is then shown; empty when the
    // back buffer cannot be read.
    std::vector<uint32_t> ReadFrame() {
        std::vector<uint32_t> pixels;
        CSurfaceDesc* d = rasterizer->LockBackBuffer();
        if (!d) return pixels;
        pixels.reserve(size_t(d->width) * d->height);
        for (uint32_t y = 0; y < d->height; ++y)
            for (uint32_t x = 0; x < d->width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, d->bits + size_t(y) * d->pitch + size_t(x) * 4, 4);
                pixels.push_back(v & 0xFFFFFF);
            }
        rasterizer->UnlockBackBuffer();
        rasterizer->Present();
        return pixels;
    }

    platform::ManualClock clock;
    platform::WindowHandle window = nullptr;
    std::unique_ptr<CD3DRasterizer> rasterizer;
};

}  // namespace gltest
