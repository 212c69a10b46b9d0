/*
 * Blends particles into a 15- or 16-bit surface in software. The entry point picks the pixel
 * layout once, and the templates then run per point: cull at the border, test and lower the depth,
 * then blend nine weighted pixels. Points are drawn in list order, so later ones blend over
 * earlier ones.
 */
#include "engine/scene/SpriteBlend.h"

#include <cstddef>

#include "engine/scene/RasterizerInterface.h"

namespace {

int64_t TruncToInt(float f) {
    // The test is negated so that NaN fails it too; converting such values to an integer would be
    // undefined. The -1 is then culled by the border test.
    if (!(f > -1e18f && f < 1e18f)) return -1;  // NaN and huge: off the surface
    return int64_t(f);
}

template <bool Is565>
void BlendPixel(uint16_t& pixel, uint32_t weight, uint32_t red, uint32_t green, uint32_t blue) {
    // Weight must lie in 0..255. Channels are blended at 8-bit scale and shifted down to their
    // field: full red at weight 255 gives 65025 >> 11 = 31.
    const uint32_t keep = 255 - weight;
    if (Is565) {
        const uint32_t r = ((((pixel >> 8) & 0xF8) * keep + red * weight) >> 11);
        const uint32_t g = ((((pixel >> 3) & 0xF8) * keep + green * weight) >> 10);
        const uint32_t b = (((pixel & 0x1F) << 3) * keep + blue * weight) >> 11;
        pixel = uint16_t(r << 11 | g << 5 | b);
    } else {
        const uint32_t r = ((((pixel >> 7) & 0xF8) * keep + red * weight) >> 11);
        const uint32_t g = ((((pixel >> 2) & 0xF8) * keep + green * weight) >> 11);
        const uint32_t b = (((pixel & 0x1F) << 3) * keep + blue * weight) >> 11;
        pixel = uint16_t(r << 10 | g << 5 | b);
    }
}

template <bool Is565>
void BlendPoints(const CSurfaceDesc& target, uint16_t* depth, const std::vector<SpritePoint*>& points) {
    const int64_t width = target.width, height = target.height;
    for (const SpritePoint* point : points) {
        if (!point) continue;
        const int64_t x = TruncToInt(point->x), y = TruncToInt(point->y);
        // Keeps the whole blot inside: on a surface 10 wide, x may be 1 to 8.
        if (x < 1 || x >= width - 1 || y < 1 || y >= height - 1) continue;
        if (depth) {
            const uint32_t d = uint32_t(TruncToInt(point->depth * 65536.0f)) & 0xFFFF;
            const uint16_t test = uint16_t(d - 64);
            // Only the centre is tested, with a bias of 64 towards the viewer: depth 0.5 gives
            // 32768 and tests as 32704. An equal stored value passes.
            if (depth[y * width + x] < test) continue;
            for (int64_t row = y - 1; row <= y + 1; ++row)
                for (int64_t column = x - 1; column <= x + 1; ++column) {
                    uint16_t& stored = depth[row * width + column];
                    if (test < stored) stored = test;
                }
        }
        const uint32_t a = point->color.alpha;
        // Edges get about three quarters of the alpha and corners half: 200 gives 150 and 100.
        const uint32_t edge = (a >> 2) + (a >> 1), corner = a >> 1;
        const uint32_t weights[3][3] = {{corner, edge, corner}, {edge, a, edge}, {corner, edge, corner}};
        for (int row = 0; row < 3; ++row) {
            // Pitch counts bytes, so the row is found before the cast to 16-bit pixels.
            uint16_t* pixels = reinterpret_cast<uint16_t*>(target.bits + size_t(y - 1 + row) * target.pitch) + (x - 1);
            for (int column = 0; column < 3; ++column)
                BlendPixel<Is565>(pixels[column], weights[row][column], point->color.red, point->color.green,
                                  point->color.blue);
        }
    }
}

}  // namespace

void BlendSpritesTo16Bit(const CSurfaceDesc* target, uint16_t* depth, const std::vector<SpritePoint*>& points) {
    if (!target || !target->bits || target->bytesPerPixel != 2) return;
    if (target->bitsPerPixel == 15) BlendPoints<false>(*target, depth, points);
    else if (target->bitsPerPixel == 16) BlendPoints<true>(*target, depth, points);
}
