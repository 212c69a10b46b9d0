// A texture: pixels loaded on demand from its file reference, a flag word (top byte: surface
// material index; 0x4 and 0x8 alpha; 0x200 set on sky textures).
#pragma once

#include <cstdint>

class CFileRef;

class CTexture {
public:
    CTexture() = default;
    virtual ~CTexture() = default;
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // Loads the pixels from the texture's own file reference when they are missing.
    bool Load(CFileRef* file, bool keepPixels);
    bool HasPixels() const { return hasPixels; }

    uint32_t version = 4102;
    uint32_t flags = 0;
    bool hasPixels = false;
};
