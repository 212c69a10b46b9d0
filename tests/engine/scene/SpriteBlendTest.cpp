// Particle blots: placement limits, the 3 x 3 weights, both 16-bit layouts and the depth test.
#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/SpriteBlend.h"

namespace {

struct Surface {
    int w, h;
    std::vector<uint16_t> px;
    CSurfaceDesc desc;
    Surface(int width, int height, uint16_t fill, bool is565 = false) : w(width), h(height), px(size_t(width * height), fill) {
        desc.bits = reinterpret_cast<uint8_t*>(px.data());
        desc.width = uint32_t(w), desc.height = uint32_t(h), desc.pitch = uint32_t(w * 2);
        desc.bytesPerPixel = 2;
        desc.bitsPerPixel = is565 ? 16 : 15;
        desc.redMask = is565 ? 0xF800 : 0x7C00, desc.greenMask = is565 ? 0x07E0 : 0x03E0, desc.blueMask = 0x1F;
    }
    uint16_t At(int x, int y) const { return px[size_t(y * w + x)]; }
    size_t Changed(uint16_t fill) const {
        size_t n = 0;
        for (uint16_t p : px) n += p != fill;
        return n;
    }
};

SpritePoint Point(float x, float y, CColor c, float depth = 0) {
    SpritePoint p;
    p.x = x, p.y = y, p.color = c, p.depth = depth;
    return p;
}

TEST(SpriteBlend, PointsNeedAOnePixelMargin) {
    const struct {
        float x, y;
        bool drawn;
    } cases[] = {{0, 5, false}, {9, 5, false}, {5, 0, false}, {5, 9, false}, {1, 1, true}, {8.9f, 8.9f, true},
                 {-0.5f, 5, false}, {1e30f, 5, false}, {5, -1e30f, false}};
    for (const auto& c : cases) {
        Surface s(10, 10, 0x7FFF);
        SpritePoint p = Point(c.x, c.y, CColor(0, 0, 0, 255));
        BlendSpritesTo16Bit(&s.desc, nullptr, {&p});
        EXPECT_EQ(s.Changed(0x7FFF) > 0, c.drawn) << c.x << "," << c.y;
    }
    // A point at (1, 1) covers columns and rows 0..2 and nothing else.
    Surface s(10, 10, 0x7FFF);
    SpritePoint p = Point(1, 1, CColor(0, 0, 0, 255));
    BlendSpritesTo16Bit(&s.desc, nullptr, {&p, nullptr});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(s.At(x, y) != 0x7FFF, x <= 2 && y <= 2) << x << "," << y;
}

TEST(SpriteBlend, WeightsFromAlpha) {
    // Alpha 0 still rewrites the block: 248 x 255 >> 11 = 30.
    Surface faint(5, 5, 0x7FFF);
    SpritePoint zero = Point(2, 2, CColor(255, 255, 255, 0));
    BlendSpritesTo16Bit(&faint.desc, nullptr, {&zero});
    const uint16_t thirty = 30 << 10 | 30 << 5 | 30;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) EXPECT_EQ(faint.At(x, y), thirty);

    // Alpha 255 over black: the centre takes (c x 255) >> 11, edges weight 190, corners 127.
    Surface s(5, 5, 0);
    SpritePoint full = Point(2, 2, CColor(255, 128, 8, 255));
    BlendSpritesTo16Bit(&s.desc, nullptr, {&full});
    auto pack = [](uint32_t w) {
        return uint16_t(((255 * w) >> 11) << 10 | ((128 * w) >> 11) << 5 | ((8 * w) >> 11));
    };
    EXPECT_EQ(s.At(2, 2), pack(255));
    EXPECT_EQ(s.At(2, 2), uint16_t(31 << 10 | 15 << 5 | 0));
    for (auto [x, y] : {std::pair{2, 1}, {1, 2}, {3, 2}, {2, 3}}) EXPECT_EQ(s.At(x, y), pack(190));
    for (auto [x, y] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) EXPECT_EQ(s.At(x, y), pack(127));
}

TEST(SpriteBlend, FiveSixFiveTargetAndOtherDepths) {
    Surface s(5, 5, 0xFFFF, true);
    SpritePoint p = Point(2, 2, CColor(0, 0, 0, 0));
    BlendSpritesTo16Bit(&s.desc, nullptr, {&p});
    // Green widens with (pixel >> 3) & 0xF8 = 248 and keeps six bits: 248 x 255 >> 10 = 61.
    EXPECT_EQ(s.At(2, 2), uint16_t(30 << 11 | 61 << 5 | 30));

    Surface other(5, 5, 0x1234);
    other.desc.bitsPerPixel = 24;
    BlendSpritesTo16Bit(&other.desc, nullptr, {&p});
    EXPECT_EQ(other.Changed(0x1234), 0u);
    BlendSpritesTo16Bit(nullptr, nullptr, {&p});
}

TEST(SpriteBlend, DepthTestAndLowering) {
    Surface s(6, 6, 0);
    std::vector<uint16_t> depth(36, 0x8000);
    // depth 0.25 -> 16384, test 16320: drawn, and the block's depths become 16320.
    SpritePoint near = Point(2, 2, CColor(255, 255, 255, 255), 0.25f);
    BlendSpritesTo16Bit(&s.desc, depth.data(), {&near});
    EXPECT_NE(s.At(2, 2), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(depth[size_t(y * 6 + x)], (x <= 3 && y <= 3 && x >= 1 && y >= 1) ? 16320 : 0x8000) << x << y;
    // A farther point at the same place is hidden and changes nothing.
    Surface before = s;
    SpritePoint far = Point(2, 2, CColor(255, 0, 0, 255), 0.5f);
    BlendSpritesTo16Bit(&s.desc, depth.data(), {&far});
    EXPECT_EQ(s.px, before.px);
    // Depth 0 wraps to a test value of 0xFFC0 and is hidden behind anything stored lower.
    SpritePoint wrapped = Point(4, 4, CColor(255, 0, 0, 255), 0.0f);
    BlendSpritesTo16Bit(&s.desc, depth.data(), {&wrapped});
    EXPECT_EQ(s.At(4, 4), before.At(4, 4));
}

}  // namespace
