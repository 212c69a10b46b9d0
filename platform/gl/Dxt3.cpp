/*
 * Compresses an image stored as blue, green, red, alpha bytes into DXT3 blocks: the pixels are
 * reordered into a tight buffer, squish compresses that, and the block rows are copied out at the
 * caller's pitch.
 */
#include <squish.h>

#include <vector>

#include "platform/GraphicsDevice.h"

namespace platform::gfx {

void CompressDxt3(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, bool hasAlpha,
                  uint8_t* blocks, uint32_t blockPitch) {
    // The compressor takes red, green, blue, alpha bytes in tight rows.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = pixels + size_t(y) * pitch;
        uint8_t* d = rgba.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x, s += 4, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = hasAlpha ? s[3] : 255;
        }
    }
    // Sizes round up to whole 4 by 4 blocks of 16 bytes: 5 by 4 pixels take two blocks, 32 bytes.
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    std::vector<uint8_t> packed(size_t(bw) * bh * 16);
    squish::CompressImage(rgba.data(), int(width), int(height), packed.data(), squish::kDxt3);
    for (uint32_t by = 0; by < bh; ++by)
        std::copy(packed.begin() + size_t(by) * bw * 16, packed.begin() + size_t(by + 1) * bw * 16,
                  blocks + size_t(by) * blockPitch);
}

}  // namespace platform::gfx
