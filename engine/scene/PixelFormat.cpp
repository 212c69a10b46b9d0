/*
 * Converts, halves and resizes pixel blocks whose channels are described by bit masks. Format
 * conversion and the masked filter read each pixel into a 32-bit value, bring its channels to 8
 * bits, then place them under the target masks and write the bytes back. The resizer and the
 * 32-bit filter work on raw bytes and need no masks. Nothing is kept between calls, and callers
 * supply buffers large enough.
 */
#include "engine/scene/PixelFormat.h"

#include <cstring>

int MaskTopBit(uint32_t mask) {
    int bit = -1;
    while (mask) {
        ++bit;
        mask >>= 1;
    }
    return bit;
}

uint8_t ExtractColorChannel(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    // Aligns the mask's top bit with bit 7: for 0x7C00 the top bit is 14, the shift 7, and a full
    // channel gives 0xF8, since the low bits are not filled.
    const int shift = MaskTopBit(mask) - 7;
    const uint32_t v = pixel & mask;
    return uint8_t(shift > 0 ? v >> shift : v << -shift);
}

uint32_t PlaceColorChannel(uint8_t value, uint32_t mask) {
    if (!mask) return 0;
    const int shift = MaskTopBit(mask) - 7;
    const uint32_t v = shift > 0 ? uint32_t(value) << shift : uint32_t(value) >> -shift;
    // The mask cuts off value bits below a narrow channel, which would otherwise spill into its
    // neighbour.
    return v & mask;
}

uint32_t ReadPixelValue(const uint8_t* p, uint32_t bytesPerPixel) {
    uint32_t v = 0;
    // Going byte by byte needs no alignment and never touches a fourth byte of a 3-byte pixel.
    for (uint32_t i = 0; i < bytesPerPixel && i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void WritePixelValue(uint8_t* p, uint32_t bytesPerPixel, uint32_t value) {
    for (uint32_t i = 0; i < bytesPerPixel && i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

void ConvertPixelFormat(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                        size_t sourcePitch, size_t destinationPitch, uint32_t sbpp, uint32_t sr, uint32_t sg,
                        uint32_t sb, uint32_t sa, uint32_t dbpp, uint32_t dr, uint32_t dg, uint32_t db,
                        uint32_t da) {
    if (!source || !destination) return;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + y * sourcePitch;
        uint8_t* out = destination + y * destinationPitch;
        for (uint32_t x = 0; x < width; ++x, in += sbpp, out += dbpp) {
            const uint32_t p = ReadPixelValue(in, sbpp);
            // A source without alpha counts as fully opaque.
            const uint8_t alpha = sa ? ExtractColorChannel(p, sa) : 255;
            const uint32_t v = PlaceColorChannel(ExtractColorChannel(p, sr), dr) |
                               PlaceColorChannel(ExtractColorChannel(p, sg), dg) |
                               PlaceColorChannel(ExtractColorChannel(p, sb), db) | PlaceColorChannel(alpha, da);
            WritePixelValue(out, dbpp, v);
        }
    }
}

void DownsampleMasked(const uint8_t* source, uint8_t* destination, uint32_t sw, uint32_t sh, uint32_t bpp,
                      uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    const uint32_t dw = sw / 2, dh = sh / 2;
    if (!source || !destination) return;
    const uint32_t masks[4] = {red, green, blue, alpha};
    for (uint32_t y = 0; y < dh; ++y) {
        for (uint32_t x = 0; x < dw; ++x) {
            // Rows are tightly packed here, with no pitch. An odd last column or row is dropped:
            // width 5 gives 2 pixels.
            const uint8_t* p00 = source + (size_t(2 * y) * sw + 2 * x) * bpp;
            const uint8_t* p01 = p00 + size_t(sw) * bpp;
            const uint32_t px[4] = {ReadPixelValue(p00, bpp), ReadPixelValue(p01, bpp),
                                    ReadPixelValue(p00 + bpp, bpp), ReadPixelValue(p01 + bpp, bpp)};
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                // Channels are summed apart so that no carry crosses between them; four values
                // reach at most 1020.
                for (uint32_t p : px) sum += (c == 3 && !alpha) ? 255u : ExtractColorChannel(p, masks[c]);
                v |= PlaceColorChannel(uint8_t(sum >> 2), masks[c]);
            }
            WritePixelValue(destination + (size_t(y) * dw + x) * bpp, bpp, v);
        }
    }
}

void DownsampleArgb32(const uint8_t* source, uint8_t* destination, uint32_t sw, uint32_t sh) {
    const uint32_t dw = sw / 2, dh = sh / 2;
    if (!source || !destination) return;
    for (uint32_t y = 0; y < dh; ++y) {
        for (uint32_t x = 0; x < dw; ++x) {
            const uint8_t* p00 = source + (size_t(2 * y) * sw + 2 * x) * 4;
            const uint8_t* p01 = p00 + size_t(sw) * 4;
            uint8_t* out = destination + (size_t(y) * dw + x) * 4;
            // Each byte is averaged alone, so the channel order does not matter.
            for (int c = 0; c < 4; ++c) out[c] = uint8_t((p00[c] + p01[c] + p00[4 + c] + p01[4 + c]) >> 2);
        }
    }
}

void ResamplePixels(const uint8_t* source, uint8_t* destination, uint32_t sw, uint32_t sh, uint32_t dw,
                    uint32_t dh, uint32_t bpp) {
    if (!source || !destination) return;
    if (sw == dw && sh == dh) {
        std::memcpy(destination, source, size_t(sw) * sh * bpp);
        return;
    }
    for (uint32_t y = 0; y < dh; ++y) {
        // The 64-bit product cannot overflow, and rounding down keeps the index below the source
        // size: 4 rows to 3 picks 0, 1 and 2.
        const uint32_t sy = uint32_t(uint64_t(y) * sh / dh);
        for (uint32_t x = 0; x < dw; ++x) {
            const uint32_t sx = uint32_t(uint64_t(x) * sw / dw);
            std::memcpy(destination + (size_t(y) * dw + x) * bpp, source + (size_t(sy) * sw + sx) * bpp, bpp);
        }
    }
}
