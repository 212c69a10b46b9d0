// A rasterizer's own copy of a texture bitmap; the bitmap's deviceTexture points to it. The base
// answers white and ignores frames and screen sizes.
#pragma once

#include <cstdint>

#include "engine/core/Color.h"

class CDDTexture {
public:
    CDDTexture() = default;
    CDDTexture(const CDDTexture&) = delete;
    CDDTexture& operator=(const CDDTexture&) = delete;

    virtual CColor& GetTexelColor(CColor& out, float u, float v, uint32_t mipLevel) {
        (void)u, (void)v, (void)mipLevel;
        return out = CColor(255, 255, 255, 255);
    }
    virtual void SetFrame(uint32_t value) { (void)value; }
    // The renderer's estimate of the texture's size on screen in pixels.
    virtual void NoteScreenSize(float size) { (void)size; }
    virtual ~CDDTexture() = default;
};
