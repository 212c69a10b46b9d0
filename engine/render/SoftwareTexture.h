// The software rasterizer's textures: one 256-colour palette, 32 shade tables that light it and
// the inverse colour map that quantises true colours to palette indices (read from
// "%stexture%i.bin" or built), the 8-bit images made from textures, and the process-wide store
// that owns those images and finds them again by a key made from the texture's file reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/DDTexture.h"

class CTexture;

struct ShadeLookupTables {
    static constexpr size_t kBytes = 49668;  // as stored after the file's 8-byte header

    uint16_t palette[256];      // 15-bit colours; entry 0 is the transparent index of keyed textures
    uint32_t colorCount;        // entries the inverse map may choose from
    uint16_t shade[32][256];    // table L holds the palette at light level L (31 brightest)
    uint8_t inverse[32768];     // 15-bit colour -> nearest palette index 1 .. colorCount - 1
};

// (k - 128)^2, so a component difference d indexes entry d + 128.
const int32_t* SquaresTable();

// Fills the tables without a file: eight 32-entry ramps, the nearest-colour map and the shades.
void BuildShadeLookupTables(ShadeLookupTables& tables);
// The nearest-colour map and the shades of the tables' own palette and colour count.
void FillShadeLookupTables(ShadeLookupTables& tables);
// The tables as the file "%stexture%i.bin" holds them, its 8-byte header first.
std::vector<uint8_t> ShadeLookupTablesFile(const ShadeLookupTables& tables);

struct SoftwareImage {
    std::vector<uint8_t> bits;  // width x height palette indices, rows of width bytes
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t widthMask = 0;
    uint32_t heightMask = 0;
    uint32_t rowShift = 0;  // index of the width's highest set bit
};

// One mip level of true-colour pixels to quantise.
struct SoftwareSourcePixels {
    const uint8_t* pixels = nullptr;
    size_t size = 0;  // bytes available at pixels
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

class CSoftwareTexture : public CDDTexture {
public:
    CSoftwareTexture() = default;
    ~CSoftwareTexture() override;

    // The texel through shade table 31; index 0 answers all zero.
    CColor& GetTexelColor(CColor& out, float u, float v, uint32_t mipLevel) override;
    void SetFrame(uint32_t) override {}
    void NoteScreenSize(float) override {}
    virtual uint32_t GetHeight() const { return image.height; }
    virtual uint32_t GetWidth() const { return image.width; }

    // Quantises the texture's bitmap at the level (limited to its chain); false without pixels.
    bool Build(CTexture* texture, const ShadeLookupTables& tables, uint32_t level);
    // The same from plain pixels. Keyed images take index 0 where bit 31 of a 4-byte pixel is
    // clear; other pixel sizes than 3 and 4 bytes leave the texels 0.
    void BuildFromPixels(const SoftwareSourcePixels& source, bool keyedImage, uint32_t textureKey,
                         const ShadeLookupTables& tables);

    SoftwareImage image;
    uint32_t built = 0;
    uint32_t keyed = 0;
    uint32_t key = 0;
};

// Key of a file reference: h = 7 + sum of upper-case code x position (from 1), then
// ((h << 8) | length) x (entry + 3), all in 32 bits; a null path gives 0.
uint32_t TextureKey(const char* path, int32_t entryIndex);

class SoftwareTextureStore {
public:
    static constexpr size_t kCapacity = 2048;

    SoftwareTextureStore();
    ~SoftwareTextureStore();
    SoftwareTextureStore(const SoftwareTextureStore&) = delete;
    SoftwareTextureStore& operator=(const SoftwareTextureStore&) = delete;

    // The image of a texture: null without a set file reference; the held image with the
    // texture's key; else, below the capacity, a new one made from the texture's pixels (loaded
    // when it has none).
    CSoftwareTexture* GetSoftwareTexture(CTexture* texture);
    CSoftwareTexture* Find(uint32_t key) const;
    // Takes an image (for callers that build their own); null when the store is full.
    CSoftwareTexture* Add(CSoftwareTexture* texture);

    // "%stexture%i.bin" with the index limited to 2: true when read. A missing or short file
    // builds the tables instead. Tables that differ from the current ones retire every held image.
    bool LoadLookupTables(const std::string& prefix, uint32_t index);
    void BuildLookupTables();
    const ShadeLookupTables& Tables() const { return *m_tables; }
    ShadeLookupTables& MutableTables() { return *m_tables; }

    size_t Count() const { return m_textures.size(); }
    // Changes whenever an image stops being valid, so a selected image is chosen again.
    uint32_t Generation() const { return m_generation; }
    // Deletes every image and zeroes the tables (tests).
    void Reset();

    // Called by an image that is being destroyed by someone else.
    void Forget(CSoftwareTexture* texture);

private:
    void RetireAll();

    std::vector<CSoftwareTexture*> m_textures;
    std::vector<CSoftwareTexture*> m_retired;  // built with earlier tables; kept for their bitmaps
    ShadeLookupTables* m_tables;
    uint32_t m_generation = 0;
    bool m_deleting = false;
};

SoftwareTextureStore& SoftwareTextures();

// Makes the image the texture the span fillers read: texels, width, masks and row shift.
void SelectTexture(const CSoftwareTexture& texture);
