// Textures built from caller pixels and from Targa and BMP files, and the Targa export.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/PixelFormat.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace {

std::string NameAfterSeparator(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The reference an import reads from: a set one given becomes the texture's own.
const CFileLoader* ImportReference(const CFileLoader* given, CFileLoader& own) {
    // The result is null or own, not given, so callers work on the texture's own reference. It is
    // set before anything is read, so a load that then fails leaves it naming the new file.
    if (given && given->IsSet()) {
        if (given != &own) own.SetFile(given->GetFileName(), given->GetEntryIndex());
        return &own;
    }
    return own.IsSet() ? &own : nullptr;
}

}  // namespace

bool CTexture::ImportFailed() {
    FreePixels();
    return false;
}

void CTexture::CreateFromPixels(const uint8_t* pixels, uint32_t bytesPerPixel, uint32_t width, uint32_t height,
                                uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha, uint32_t request,
                                const char* newName, bool copy) {
    FreePixels();
    ReleaseBitmap();
    // Bits 0 to 8 and bit 15 of the request are dropped here; the bits of FromBitmapMask are then
    // added from the bitmap once SetPixels has run.
    flags = request & ~0x81FFu;
    version = kVersion;
    SetName(newName ? newName : "NoName");
    bitmap = new CTextureBitmap;
    bitmap->refCount = 1;
    bitmap->SetPixels(pixels, bytesPerPixel, width, height, red, green, blue, alpha, request, copy);
    flags |= bitmap->flags & TextureFlags::FromBitmapMask;
    if (flags & TextureFlags::AnyAlpha) {
        // The low 11 bits of mode are replaced by 0x300 and the rest kept: 0x1805 becomes 0x1B00.
        mode = (mode & ~0x7FFu) | 0x300u;
        blendValue = 0;
        flags |= TextureFlags::TwoSided;
    }
}

bool CTexture::LoadTarga(const CFileLoader* file, uint32_t request) {
    const CFileLoader* reference = ImportReference(file, fileRef);
    if (!reference) return ImportFailed();
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data = reference->Load(&size);
    if (!data) return ImportFailed();
    // reference points at fileRef itself, so path and entry are copied out, and fileRef is set
    // again from the copies only after the import has succeeded.
    const std::string path = reference->GetFileName();
    const int32_t entry = reference->GetEntryIndex();
    if (!ImportTarga(data.get(), size, path, request)) return false;
    fileRef.SetFile(path, entry);
    return true;
}

bool CTexture::ImportTarga(const uint8_t* data, size_t size, const std::string& path, uint32_t request) {
    platform::ByteReader in(data, size);
    const uint8_t idLength = in.U8();
    in.U8();
    const uint8_t type = in.U8();
    // The nine bytes are the colour map specification (five) and the image origin (four), which
    // puts width at offset 12 of the 18-byte header.
    in.Skip(9);
    const uint16_t width = in.U16();
    const uint16_t height = in.U16();
    const uint8_t bits = in.U8();
    in.U8();
    if (!in.Ok()) return ImportFailed();
    if (type != 2 || (bits != 24 && bits != 32)) {
        DebugPrintf("Error Loading Targa - Must be 24 or 32 bit true color (no palletes)!\n");
        return ImportFailed();
    }
    const uint32_t bpp = bits / 8u;
    in.Skip(idLength);
    // A 64 by 32 image of 24 bits takes 64 * 32 * 3 = 6144 bytes. The pointer is into data and is
    // used only after Ok has confirmed the read; a zero side would ask for no bytes, so it is
    // refused by its own test.
    const uint8_t* pixels = in.Take(size_t(width) * height * bpp);
    if (!in.Ok() || width == 0 || height == 0) return ImportFailed();
    // Targa stores blue first, so red is the third byte, mask 0xFF0000. The pixels are copied
    // because LoadTarga frees the file data when it returns.
    CreateFromPixels(pixels, bpp, width, height, 0xFF0000, 0xFF00, 0xFF, bits == 32 ? 0xFF000000 : 0, request,
                     NameAfterSeparator(path).c_str(), true);
    if (!bitmap || !bitmap->HasPixels()) return ImportFailed();
    // CreateFromPixels assigns flags afresh, so these bits have to be added after it.
    flags |= TextureFlags::FromTarga | TextureFlags::TwoSided;
    return true;
}

bool CTexture::LoadBitmap(const CFileLoader* file, uint32_t request) {
    FreePixels();
    const CFileLoader* reference = ImportReference(file, fileRef);
    if (!reference) return false;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data = reference->Load(&size);
    const std::string path = reference->GetFileName();
    const int32_t entry = reference->GetEntryIndex();
    if (!ImportBitmap(data.get(), data ? size : 0, path, request)) return false;
    fileRef.SetFile(path, entry);
    return true;
}

bool CTexture::ImportBitmap(const uint8_t* data, size_t size, const std::string& path, uint32_t request) {
    FreePixels();
    platform::ByteReader in(data, size);
    const uint16_t magic = in.U16();
    in.Skip(8);
    const uint32_t pixelOffset = in.U32();
    const uint32_t headerSize = in.U32();
    // Sides are held in 64 bits so that negating the lowest 32-bit height in the range test below
    // cannot overflow.
    int64_t width = 0, height = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    if (headerSize == 12) {
        width = in.U16();
        height = in.I16();
        in.U16();
        bits = in.U16();
    } else {
        width = in.I32();
        height = in.I32();
        in.U16();
        bits = in.U16();
        compression = in.U32();
    }
    if (!data || !in.Ok() || magic != 0x4D42 || (headerSize != 12 && headerSize < 40) || compression != 0 ||
        width <= 0 || height == 0 || width > CTextureBitmap::kMaxSide || height > CTextureBitmap::kMaxSide ||
        -height > CTextureBitmap::kMaxSide) {
        DebugPrintf("Error Loading Bitmap - Check Path and File Exists!\n");
        return false;
    }
    if (bits != 24) {
        DebugPrintf("Bitmap Must be 24 bit color!");
        return false;
    }
    const bool topDown = height < 0;
    const uint32_t w = uint32_t(width), h = uint32_t(topDown ? -height : height);
    // Rows are padded to four bytes: width 5 gives 15 bytes of colour and (15 + 3) & ~3 = 16 of
    // stride.
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    // The offset is tested first, since size - pixelOffset would wrap for an offset past the end.
    if (pixelOffset > size || stride * h > size - pixelOffset) {
        DebugPrintf("Error Loading Bitmap - Check Path and File Exists!\n");
        return false;
    }
    const uint8_t* rows = data + pixelOffset;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        // Image rows top first, whichever way the file stores them.
        const uint8_t* row = rows + stride * (topDown ? y : h - 1 - y);
        uint8_t* out = pixels.data() + size_t(y) * w * 4;
        for (uint32_t x = 0; x < w; ++x) {
            // File pixels are blue, green, red; they are written as red, green, blue to match the
            // masks passed below, whose alpha mask of 0 leaves the fourth byte unused.
            out[4 * x] = row[3 * x + 2];
            out[4 * x + 1] = row[3 * x + 1];
            out[4 * x + 2] = row[3 * x];
            out[4 * x + 3] = 0;
        }
    }
    CreateFromPixels(pixels.data(), 4, w, h, 0xFF, 0xFF00, 0xFF0000, 0, request, NameAfterSeparator(path).c_str(),
                     true);
    if (!bitmap || !bitmap->HasPixels()) return ImportFailed();
    flags |= TextureFlags::FromBmp;
    return true;
}

bool CTexture::SaveTarga(std::string_view path, bool flip) {
    if (!bitmap || !bitmap->HasPixels()) return false;
    // The conversion changes the texture's own bitmap, so an export can leave it in a different
    // pixel format than before.
    if (!bitmap->IsStandardFormat()) bitmap->ConvertFormat(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    if (!bitmap->HasPixels() || bitmap->bytesPerPixel != 4) return false;
    const uint32_t w = bitmap->width, h = bitmap->height;
    platform::ByteWriter out;
    out.U8(0);
    out.U8(0);
    out.U8(2);
    out.Zeros(9);
    out.U16(uint16_t(w));
    out.U16(uint16_t(h));
    out.U8(uint8_t(bitmap->bytesPerPixel * 8));
    out.U8(0x38);
    const size_t stride = size_t(w) * 4;
    const uint8_t* level0 = bitmap->GetMipData(0);
    for (uint32_t r = 0; r < h; ++r) out.Bytes(level0 + stride * (flip ? h - 1 - r : r), stride);
    if (!platform::WriteWholeFile(path, out.Buffer())) {
        DebugPrintf("Error Creating File - Check Path and File Exists!\n");
        return false;
    }
    return true;
}

void CTexture::SetPixelsAndBuildMips(const uint8_t* pixels) {
    if (!pixels || !bitmap || !bitmap->HasPixels()) return;
    CTextureBitmap& b = *bitmap;
    std::memcpy(b.GetMipData(0), pixels, b.level0Bytes);
    // Each level is made from the one before it, so they are filled in order; a mipCount of 3 runs
    // k = 0 and 1. Writing k + 1 on the left keeps a count of 0 from wrapping.
    for (uint32_t k = 0; k + 1 < b.mipCount; ++k)
        DownsampleArgb32(b.GetMipData(k), b.GetMipData(k + 1), b.GetMipWidth(k), b.GetMipHeight(k));
    if (b.deviceTexture)
        if (CRasterizerInterface* rasterizer = GetCurrentRasterizer()) rasterizer->ReleaseTexture(this, false);
}
