// The display description: the first thirteen words of the settings record, which the
// rasterizers' Init takes (detail values, render bits, full screen, mode, adapter, kind).
#pragma once

#include <cstdint>

struct DisplayDescription {
    float detail[6] = {0, 0, 0, 0, 0, 0};
    uint32_t renderBits = 0;
    uint8_t fullScreen = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t adapter = 0;
    uint32_t rasterizer = 0;  // 0 hardware (CD3DRasterizer), 1 software (CSoftwareRasterizer)
};

constexpr uint32_t RasterizerKindHardware = 0;
constexpr uint32_t RasterizerKindSoftware = 1;
