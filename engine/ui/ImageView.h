// The view of destination pixels that every 2D draw takes: usually the locked back buffer.
#pragma once

#include <cstdint>

#include "engine/ui/Dib.h"

struct CImageView {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;         // bytes from one row to the next
    int32_t bitsPerPixel = 0;  // 15, 16, 24 or 32
    CDibRef image;             // the image that owns the pixels, or empty
    uint16_t flag = 0;
};
