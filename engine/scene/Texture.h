// A texture: pixels loaded on demand from its file reference and a flag word. The top byte holds
// the index of its surface material; 0x4 and 0x8 mark alpha; 0x400, 0x800, 0x1000, 0x2000,
// 0x4000 and 0x800000 are read by terrain collision; the sky sets 0x200.
#pragma once

#include <cstddef>
#include <cstdint>

class CFileRef;
class CFileLoader;

namespace TextureFlags {
constexpr uint32_t AlphaA = 0x4;
constexpr uint32_t AlphaB = 0x8;
constexpr uint32_t Sky = 0x200;
}  // namespace TextureFlags

class CTexture {
public:
    CTexture() = default;
    virtual ~CTexture() = default;
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // Loads the pixels from the texture's own file reference when they are missing.
    bool Load(CFileRef* file, bool keepPixels);
    // Parses a texture record into the texture.
    void ReadRecord(CFileLoader* file, const uint8_t* record, size_t size, bool skipDetail, bool hardware);
    // True when a 24- or 32-bit Targa image was loaded.
    bool LoadTarga(CFileLoader* file, uint32_t options);
    bool HasPixels() const { return hasPixels; }
    bool HasAlpha() const { return (flags & (TextureFlags::AlphaA | TextureFlags::AlphaB)) != 0; }
    uint8_t GetSurfaceMaterial() const { return uint8_t(flags >> 24); }

    uint32_t version = 4102;
    uint32_t flags = 0;
    bool hasPixels = false;
};
