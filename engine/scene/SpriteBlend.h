// Particles drawn in software: each point becomes a 3 x 3 blot of its colour, alpha-blended
// into a 15- or 16-bit surface and optionally tested against a 16-bit depth array.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Color.h"

struct CSurfaceDesc;

struct SpritePoint {
    float x = 0;      // screen pixels
    float y = 0;
    float depth = 0;  // 0 nearest .. 1
    float rhw = 0;
    CColor color;
};

// depth, when given, holds target width x height values and is lowered where blots are drawn.
// Points closer than one pixel to the surface's edge are not drawn; targets of other depths than
// 15 and 16 bits draw nothing.
void BlendSpritesTo16Bit(const CSurfaceDesc* target, uint16_t* depth, const std::vector<SpritePoint*>& points);
