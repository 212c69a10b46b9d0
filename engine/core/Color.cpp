/*
 * Converts, blends and adds colours channel by channel, through helpers that hold each result to
 * 0..255 before it is stored in a byte. The CColor methods change the object in place and return
 * it for chaining.
 */
#include "engine/core/Color.h"

#include <algorithm>
#include <cmath>

#include "platform/Random.h"

namespace {

// value x 255 truncated toward zero, clamped to 0..255 (clamped before the conversion so that
// out-of-range and NaN inputs stay defined).
uint8_t ChannelFromFloat(float value) {
    const float scaled = value * 255.0f;
    // Written as a negated test so that NaN, for which every comparison is false, also gives 0.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return uint8_t(int(scaled));
}

uint8_t AddChannel(uint8_t a, uint32_t b) { return uint8_t(std::min<uint32_t>(a + (b & 0xFF), 255)); }

uint8_t LerpChannel(uint8_t from, uint8_t to, float t) {
    // Truncating the step, not the sum, rounds toward the starting value in both directions: at t
    // = 0.5, 10 to 13 gives 11 and 13 to 10 gives 12.
    const float moved = float(from) + std::trunc(float(int(to) - int(from)) * t);
    if (!(moved > 0.0f)) return 0;
    return moved >= 255.0f ? 255 : uint8_t(moved);
}

// A draw of 32767 gives 256, which the minimum brings back to 255.
uint8_t RandomChannel() { return uint8_t(std::min(platform::rand() * 256 / 32767, 255)); }

}  // namespace

CColor& CColor::SetFromFloats(float r, float g, float b) {
    red = ChannelFromFloat(r);
    green = ChannelFromFloat(g);
    blue = ChannelFromFloat(b);
    alpha = 255;
    return *this;
}

// The shifted words go in unmasked because AddChannel keeps just the low byte. The top byte of rgb
// is ignored and alpha stays as it is.
CColor& CColor::AddSaturate(uint32_t rgb) {
    red = AddChannel(red, rgb >> 16);
    green = AddChannel(green, rgb >> 8);
    blue = AddChannel(blue, rgb);
    return *this;
}

CColor& CColor::Lerp(const CColor& other, float t) {
    red = LerpChannel(red, other.red, t);
    green = LerpChannel(green, other.green, t);
    blue = LerpChannel(blue, other.blue, t);
    alpha = LerpChannel(alpha, other.alpha, t);
    return *this;
}

CColor RandomColor() {
    CColor c;
    c.blue = RandomChannel();
    c.green = RandomChannel();
    c.red = RandomChannel();
    c.alpha = 255;
    return c;
}
