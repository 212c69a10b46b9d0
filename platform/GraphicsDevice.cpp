/*
 * Holds the process-wide texture memory figure and maps a pixel format number to its byte size and
 * channel masks.
 */
#include "platform/GraphicsDevice.h"

namespace platform::gfx {

namespace {
uint32_t g_availableTextureMemory = kDefaultAvailableTextureMemory;
}

void SetAvailableTextureMemory(uint32_t bytes) { g_availableTextureMemory = bytes; }
uint32_t AvailableTextureMemory() { return g_availableTextureMemory; }

FormatMasks DescribeFormat(uint32_t format) {
    switch (format) {
    case Format::R8G8B8: return {3, 0, 0xFF0000, 0xFF00, 0xFF};
    case Format::A8R8G8B8: return {4, 0xFF000000, 0xFF0000, 0xFF00, 0xFF};
    // The X bits take up space but carry no alpha, so the alpha mask is 0 while the pixel stays 4
    // bytes.
    case Format::X8R8G8B8: return {4, 0, 0xFF0000, 0xFF00, 0xFF};
    case Format::R5G6B5: return {2, 0, 0xF800, 0x7E0, 0x1F};
    case Format::X1R5G5B5: return {2, 0, 0x7C00, 0x3E0, 0x1F};
    case Format::A1R5G5B5: return {2, 0x8000, 0x7C00, 0x3E0, 0x1F};
    case Format::A4R4G4B4: return {2, 0xF000, 0xF00, 0xF0, 0xF};
    case Format::R3G3B2: return {1, 0, 0xE0, 0x1C, 0x3};
    case Format::A8: return {1, 0xFF, 0, 0, 0};
    case Format::A8R3G3B2: return {2, 0xFF00, 0xE0, 0x1C, 0x3};
    case Format::X4R4G4B4: return {2, 0, 0xF00, 0xF0, 0xF};
    case Format::DXT2:
    case Format::DXT3:
    case Format::DXT4:
    // Blocks have no per-pixel masks; 16 bytes for 4 x 4 pixels come to 1 byte each.
    case Format::DXT5: return {1, 0, 0, 0, 0};
    default: return {};
    }
}

}  // namespace platform::gfx
