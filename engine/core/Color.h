// 32-bit colour: bytes blue, green, red, alpha in memory; as one word 0xAARRGGBB.
#pragma once

#include <cstdint>

struct CColor {
    uint8_t blue, green, red, alpha;

    constexpr CColor() : blue(0), green(0), red(0), alpha(0) {}
    constexpr CColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : blue(b), green(g), red(r), alpha(a) {}

    static constexpr CColor FromArgb(uint32_t argb) {
        return CColor(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    }
    constexpr uint32_t ToArgb() const {
        return uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }
    constexpr bool operator==(const CColor& o) const { return ToArgb() == o.ToArgb(); }
    constexpr bool operator!=(const CColor& o) const { return !(*this == o); }

    CColor& Set(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return *this = CColor(r, g, b, a); }
    CColor& SetArgb(uint32_t argb) { return *this = FromArgb(argb); }
    // Each of the four channels moves toward other by t: c + trunc((other - c) t), clamped.
    CColor& Lerp(const CColor& other, float t);
    // Channels 0..1 times 255, truncated, clamped to 0..255; alpha 255.
    CColor& SetFromFloats(float r, float g, float b);
    // Adds the red, green and blue bytes of a 0x00RRGGBB value, each saturating at 255.
    CColor& AddSaturate(uint32_t rgb);
    // Top five bits of red, green, blue in bits 10-14, 5-9, 0-4.
    constexpr uint16_t ToRgb555() const {
        return uint16_t((red & 0xF8) << 7 | (green & 0xF8) << 2 | blue >> 3);
    }
};

static_assert(sizeof(CColor) == 4, "one 32-bit word");

// Opaque colour with random blue, green and red (drawn in that order); tints debug drawings.
CColor RandomColor();
