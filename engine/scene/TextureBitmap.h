// The pixel store of textures, shared by reference count: the level-0 size and layout, the mip
// chain (largest level first, each a quarter of the one above) and the rasterizer's copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/Color.h"

class CDDTexture;
class CFileLoader;
namespace platform {
class ByteWriter;
}

namespace BitmapFlags {
// The bits a texture shares with its bitmap: TextureFlags names them too, and a texture rebuilt
// from pixels copies them.
constexpr uint32_t Square = 0x1;
constexpr uint32_t PowerOfTwo = 0x2;
constexpr uint32_t AlphaZero = 0x4;     // some pixel has alpha 0
constexpr uint32_t AlphaPartial = 0x8;  // some pixel has alpha between 0 and full
constexpr uint32_t AnyAlpha = AlphaZero | AlphaPartial;
constexpr uint32_t MipChain = 0x10;
constexpr uint32_t Colour = 0x20;
constexpr uint32_t Empty = 0x40;
constexpr uint32_t Released = 0x80;
constexpr uint32_t AllAlphaZero = 0x400;
// The bitmap's own; a texture gives these bits other meanings.
constexpr uint32_t Dirty = 0x200;  // changed since the rasterizer copied the pixels
constexpr uint32_t KeepPixels = 0x800;
}  // namespace BitmapFlags

// Request flags of SetPixels and CTexture::CreateFromPixels.
namespace PixelRequest {
constexpr uint32_t MakeSquare = 0x1;
constexpr uint32_t MakePowerOfTwo = 0x2;
constexpr uint32_t BuildMips = 0x10;
constexpr uint32_t NoStorage = 0x80;
constexpr uint32_t Standardise = 0x113;  // any of these: minimum side 4 and the standard layout
constexpr uint32_t Import = 275;
}  // namespace PixelRequest

namespace TextureCompression {
constexpr uint16_t Raw = 0;
constexpr uint16_t JpegAbsolute = 4096;
constexpr uint16_t JpegRelative = 4097;
}  // namespace TextureCompression

class CTextureBitmap {
public:
    // Sides beyond this are refused: no texture of the game comes near it, and a rounded-up
    // square of a long thin image would otherwise take gigabytes.
    static constexpr uint32_t kMaxSide = 4096;
    static constexpr uint32_t kMaxMipCount = 16;

    CTextureBitmap() = default;
    CTextureBitmap(const CTextureBitmap&) = delete;
    CTextureBitmap& operator=(const CTextureBitmap&) = delete;

    // Appends the bitmap record. False (and nothing appended) when JPEG packing fails.
    bool WriteRecord(platform::ByteWriter& out, bool packJpeg);
    // Reads the record at offset inside the loaded block; the block is what the file reference
    // named (whole file or archive entry). False when the record is malformed.
    bool ReadRecord(const CFileLoader* file, const uint8_t* block, size_t blockSize, size_t offset, bool drop,
                    bool readPixels);
    bool ReadPayload(const CFileLoader* file, const uint8_t* block, size_t blockSize, size_t offset, bool drop);
    bool PackJpeg(platform::ByteWriter& out);
    // The JPEG-packed payload at offset inside the block; entryOffset is where the block starts
    // in its file (absolute JPEG offsets are file positions).
    bool UnpackJpeg(const uint8_t* block, size_t blockSize, size_t offset, uint32_t entryOffset, bool drop);
    void FreePixels();

    // Fills the bitmap from caller pixels (always copied); see PixelRequest.
    void SetPixels(const uint8_t* source, uint32_t bytesPerPixel, uint32_t width, uint32_t height, uint32_t red,
                   uint32_t green, uint32_t blue, uint32_t alpha, uint32_t request, bool copy);
    void ConvertFormat(uint32_t bytesPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
    // Rebuilds each level from the one above with the 2 x 2 box filter of the bitmap's layout.
    void BuildMipsFromLevel0();

    CColor& GetTexelColor(CColor& out, float u, float v, uint32_t level) const;
    uint8_t* GetMipData(uint32_t level) const { return pixels.get() + mipOffsets[level]; }
    uint32_t GetMipWidth(uint32_t level) const { return 1u << (log2Width - level); }
    uint32_t GetMipHeight(uint32_t level) const { return 1u << (log2Height - level); }
    bool HasPixels() const { return pixels != nullptr; }
    bool HasAlpha() const { return (flags & BitmapFlags::AnyAlpha) != 0; }
    bool IsStandardFormat() const {
        return bytesPerPixel == 4 && redMask == 0xFF0000 && greenMask == 0xFF00 && blueMask == 0xFF &&
               alphaMask == 0xFF000000;
    }
    // The 13 header words, width to totalBytes, as records store them.
    void HeaderWords(uint32_t words[13]) const;

    uint32_t key = 0;
    uint32_t key2 = 0;
    uint32_t refCount = 0;
    uint16_t kind = 1;
    uint16_t compression = TextureCompression::Raw;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
    uint32_t flags = 0;
    uint32_t log2Width = 0;
    uint32_t log2Height = 0;
    uint32_t mipCount = 0;
    uint32_t level0Bytes = 0;
    uint32_t totalBytes = 0;
    std::unique_ptr<uint8_t[]> pixels;  // totalBytes + 3, so any pixel reads as one u32
    std::unique_ptr<uint32_t[]> mipOffsets;
    CDDTexture* deviceTexture = nullptr;  // the rasterizer's copy; not stored

private:
    bool ReadRawPayload(const uint8_t* block, size_t blockSize, size_t offset, bool drop);
    // Drops level 0 from the header: sides halve and the offsets are rebuilt.
    void DropHeaderLevel();
    // Allocates totalBytes (+3) and the offset table from the header; false when it does not
    // describe a sane chain.
    bool AllocateFromHeader();
    bool HeaderIsSane() const;
};

uint32_t FloorLog2(uint32_t v);
