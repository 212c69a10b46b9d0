// The description of a surface's pixels as a rasterizer's lock fills it; the cursor and the
// blitters read it.
#pragma once

#include <cstdint>

struct CSurfaceDesc {
    uint8_t* bits = nullptr;  // first pixel row while locked; null when not locked
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t bitsPerPixel = 0;  // set bits of the four masks
    uint32_t bytesPerPixel = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;

    void Clear() { *this = CSurfaceDesc(); }
    // Bits per pixel as the blitters see them: bytes x 8, except that 16 takes the descriptor's own
    // count (so a 5-5-5 surface reports 15).
    uint32_t ImageBitsPerPixel() const {
        uint32_t bpp = bytesPerPixel * 8;
        return bpp == 16 ? bitsPerPixel : bpp;
    }
};
