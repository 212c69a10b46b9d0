// First-run choice of display mode and detail from a short speed test and the memory size.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/Settings.h"
#include "platform/GraphicsDevice.h"
#include "platform/SystemInfo.h"
#include "platform/Time.h"
#include "platform/Window.h"

uint32_t CSettings::PerformanceTestRun() {
    const uint32_t start = platform::GetTimeMs();
    char buffer[128];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(buffer, sizeof buffer, "Timer Ctr = %i, %f", i, double(i) * 0.357);
    }
    // Keeps the formatting from being optimised away.
    asm volatile("" : : "r"(buffer) : "memory");
    return platform::GetTimeMs() - start;
}

void CSettings::SetPerformanceProbes(std::function<uint32_t()> run,
                                     std::function<uint64_t()> memory) {
    m_runProbe = std::move(run);
    m_memoryProbe = std::move(memory);
}

void CSettings::RunPerformanceTest() {
    width = 640;
    height = 480;
    rasterizer = RasterizerKindHardware;
    bitsPerPixel = 16;
    fullScreen = 1;
    adapter = 0;
    renderBits = (renderBits & ~1u) | 6u;
    detail[0] = 0.0f;

    uint32_t runs[11];
    for (uint32_t& r : runs) r = m_runProbe ? m_runProbe() : PerformanceTestRun();
    // The first run warms up; of the other ten the two slowest are dropped.
    uint32_t* rest = runs + 1;
    for (int drop = 0; drop < 2; ++drop) {
        uint32_t* largest = std::max_element(rest, runs + 11 - drop);
        std::rotate(largest, largest + 1, runs + 11 - drop);
    }
    uint32_t sum = 0;
    for (int i = 0; i < 8; ++i) sum += rest[i];
    const uint32_t average = sum / 8;
    DebugPrintf("%i ms for performance test.  \n", int(average));

    const uint64_t memory = m_memoryProbe ? m_memoryProbe() : platform::GetPhysicalMemoryBytes();
    if (memory < 36000000u || average > 18) {
        for (int i : {0, 2, 3, 4, 5}) detail[i] = 0.0f;
        detail[1] = 1.0f;
        renderBits &= ~7u;
        soundVolume = 0.0f;
        musicVolume = 0.0f;
    } else if (memory >= 70000000u && average <= 11) {
        for (float& d : detail) d = 1.0f;
        renderBits |= 1u;
    } else {
        for (int i : {0, 2, 3, 4, 5}) detail[i] = 0.5f;
        detail[1] = 1.0f;
        renderBits &= ~7u;
    }
}

bool CSettings::DetectDisplayModes() {
    using namespace platform::gfx;
    // The displays stand for the adapters; a mode in one of the formats stands for a full-screen
    // device of that format. A later display that qualifies replaces an earlier one.
    const std::vector<std::vector<platform::ScreenMode>> displays = platform::ListScreenModes();
    int32_t found = -1;
    uint32_t bits = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        auto offers = [&](std::initializer_list<uint32_t> formats) {
            return std::any_of(displays[i].begin(), displays[i].end(), [&](const platform::ScreenMode& m) {
                return std::find(formats.begin(), formats.end(), m.format) != formats.end();
            });
        };
        if (offers({Format::R5G6B5, Format::X1R5G5B5, Format::X4R4G4B4}))
            found = int32_t(i), bits = 16;
        else if (offers({Format::R8G8B8, Format::X8R8G8B8}))
            found = int32_t(i), bits = 32;
    }
    // Without a usable display the settings stay as they were.
    if (found < 0) return false;
    adapter = uint32_t(found);
    bitsPerPixel = bits;
    fullScreen = 1;
    width = 640;
    height = 480;
    rasterizer = RasterizerKindHardware;
    return true;
}
