// A texture's system-memory copy in a device format: its creation, the filling of its levels from
// the bitmap (DXT3 compressed on the way), texel reads, and the scoring that picks its format.
#include <algorithm>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/scene/PixelFormat.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"

namespace gfx = platform::gfx;

namespace {

int Bits(uint32_t v) { return __builtin_popcount(v); }
// How many bits of a channel survive a conversion: 8 bits into 5 gives 5.
int MinBits(uint32_t a, uint32_t b) { return std::min(Bits(a), Bits(b)); }

// Expands a channel of a pixel value to 8 bits by its mask (top bits aligned).
uint8_t Expand(uint32_t value, uint32_t mask) {
    // Counting the trailing zeros of an empty mask is undefined, so this test must come first.
    if (!mask) return 0;
    const int shift = __builtin_ctz(mask);
    const int bits = Bits(mask);
    const uint32_t c = (value & mask) >> shift;
    // The low bits are left zero, so a full 5-bit channel gives 248 and not 255. Channels wider
    // than 8 bits lose their low bits.
    return uint8_t(bits >= 8 ? c >> (bits - 8) : c << (8 - bits));
}

// Reads one texel of a 16-byte block: 4-bit alphas in bytes 0-7, two 5-6-5 colours in 8-11, 2-bit
// indices in 12-15. Just the low two bits of x and y count: x 5, y 2 is texel 9, the high half of
// byte 4, with its index at bit 18.
CColor DecodeDxt3Texel(const uint8_t* block, uint32_t x, uint32_t y) {
    const uint32_t texel = (y & 3) * 4 + (x & 3);
    const uint8_t alphaByte = block[texel / 2];
    const uint8_t alpha = uint8_t(((texel & 1) ? alphaByte >> 4 : alphaByte & 0xF) << 4);
    const uint16_t c0 = uint16_t(block[8] | block[9] << 8), c1 = uint16_t(block[10] | block[11] << 8);
    auto channels = [](uint16_t c, float out[3]) {
        out[0] = float(((c >> 11) & 31) << 3);
        out[1] = float(((c >> 5) & 63) << 2);
        out[2] = float((c & 31) << 3);
    };
    float a[3], b[3];
    channels(c0, a);
    channels(c1, b);
    const uint32_t bitsWord = uint32_t(block[12]) | uint32_t(block[13]) << 8 | uint32_t(block[14]) << 16 |
                              uint32_t(block[15]) << 24;
    const uint32_t index = (bitsWord >> (2 * texel)) & 3;
    uint8_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        uint32_t v;
        switch (index) {
        case 0: v = uint32_t(a[i]); break;
        case 1: v = uint32_t(b[i]); break;
        // Both products are cut to integers before they are added: 248 blended with 0 gives 165.
        case 2: v = uint32_t(a[i] * 0.6666660f) + uint32_t(b[i] * 0.3333330f); break;
        default: v = uint32_t(a[i] * 0.3333330f) + uint32_t(b[i] * 0.6666660f); break;
        }
        rgb[i] = uint8_t(std::min(v, 255u));
    }
    return CColor(rgb[0], rgb[1], rgb[2], alpha);
}

// The bitmap level whose size matches a surface, or -1.
int MatchingLevel(const CTextureBitmap* b, const gfx::SurfaceInfo& info) {
    // FloorLog2 needs a nonzero size. Width and height must shrink by the same number of halvings:
    // a 64x64 surface for a 256x256 bitmap is level 2.
    if (!info.width || !info.height) return -1;
    const int dw = int(b->log2Width) - int(FloorLog2(info.width));
    const int dh = int(b->log2Height) - int(FloorLog2(info.height));
    if (dw != dh || dw < 0 || uint32_t(dw) >= b->mipCount) return -1;
    return dw;
}

}  // namespace

void GetFormatDescription(PixelFormatDesc& out, uint32_t format) {
    const gfx::FormatMasks m = gfx::DescribeFormat(format);
    out = PixelFormatDesc{m.bytes, m.alpha, m.red, m.green, m.blue};
}

// ---- CCachedTexture -----------------------------------------------------------------------------

CCachedTexture::~CCachedTexture() {
    // A record whose owner has been cleared goes away without telling the cache.
    if (owner && GetTextureCache()) GetTextureCache()->ReleaseCachedTexture(this, false);
}

// Keeps the largest size reported, capped at 10000.
void CCachedTexture::NoteScreenSize(float s) {
    if (s > screenSize) screenSize = std::min(s, 10000.0f);
}

// Reads one texel of the system-memory copy. A missing surface or a failed lock gives opaque
// white, so the caller cannot tell failure from a white texel.
CColor& CCachedTexture::GetTexelColor(CColor& out, float u, float v, uint32_t level) {
    // The chain stops at 4x4, two levels before 1x1. With levelCount 9, levels 7 and 8 are read
    // from level 6.
    if (levelCount > 2 && level >= levelCount - 2) level = levelCount - 3;
    // A short chain ends sooner than the record said.
    if (!surfaces.empty() && level >= surfaces.size()) level = uint32_t(surfaces.size() - 1);
    if (level >= surfaces.size() || !surfaces[level]) return out = CColor(255, 255, 255, 255);
    const gfx::SurfacePtr& s = surfaces[level];
    gfx::LockedRect rect;
    const gfx::Result r = s->LockRect(rect, gfx::Lock::ReadOnly | gfx::Lock::NoSysLock);
    if (r != gfx::Result::Ok) {
        DebugPrintf("CFixedTextureCache: Error in texture surface lock getting Texture Color!\n");
        DebugPrintf("%s", GetD3DErrorText(r));
        return out = CColor(255, 255, 255, 255);
    }
    const gfx::SurfaceInfo info = s->Describe();
    // The remainder repeats the texture: at width 64, u 1.25 gives column 16. Negative u wraps
    // through the unsigned cast, -0.25 giving column 48, which works because the width is a power
    // of two.
    const uint32_t x = uint32_t(int64_t(float(info.width) * u)) % info.width;
    const uint32_t y = uint32_t(int64_t(float(info.height) * v)) % info.height;
    if (info.format == gfx::Format::DXT3) {
        // Pitch here covers a row of blocks, hence the division by 4 and the 16-byte step.
        out = DecodeDxt3Texel(rect.bits + size_t(y / 4) * rect.pitch + size_t(x / 4) * 16, x, y);
    } else {
        const gfx::FormatMasks m = gfx::DescribeFormat(info.format);
        const uint32_t value = ReadPixelValue(rect.bits + size_t(y) * rect.pitch + size_t(x) * m.bytes, m.bytes);
        out = CColor(Expand(value, m.red), Expand(value, m.green), Expand(value, m.blue),
                     m.alpha ? Expand(value, m.alpha) : 255);
    }
    s->UnlockRect();
    return out;
}

// ---- Creation and filling -----------------------------------------------------------------------

uint32_t CFixedTextureCache::BestFormat(CTexture* texture) const {
    uint32_t best = gfx::Format::Unknown;
    // Starting below zero lets a candidate scoring 0 be chosen. Ties keep the earlier candidate,
    // so list order matters; Unknown comes back when the list is empty.
    int bestScore = -1;
    for (uint32_t f : m_candidates) {
        const int s = ScoreFormat(texture, f);
        if (s > bestScore) bestScore = s, best = f;
    }
    return best;
}

CCachedTexture* CFixedTextureCache::CreateCachedTexture(CTexture* texture) {
    if (!texture || !texture->bitmap) return nullptr;
    if (!HasTables()) BuildTables();
    CTextureBitmap* b = texture->bitmap;
    if (!b->HasPixels()) texture->Load(nullptr, true);
    // Read again because loading may have changed the texture's bitmap.
    b = texture->bitmap;
    if (!b) return nullptr;
    if (b->width != b->height || b->width < 4) {
        DebugPrintf("TextureCache: Texture must be at least 4x4 square!\n");
        return nullptr;
    }
    auto* ct = new CCachedTexture;
    // The record is registered before the device texture exists. If creation fails, the record
    // stays and is returned with a null systemTexture, which callers must check for.
    m_cachedTextures.push_back(ct);
    b->deviceTexture = ct;
    ct->owner = texture;
    // Chosen after loading, because ScoreFormat gives DXT3 its high score only when pixels are
    // present.
    ct->format = BestFormat(texture);
    const uint32_t standardLevels = uint32_t(m_levelWeights.size());
    const uint32_t proceduralLevels = uint32_t(m_proceduralCounts.size());
    ct->levelCount = std::min(standardLevels, b->mipCount);
    const uint32_t side = std::min(b->width, b->height);
    if (ct->levelCount == 1) {
        if (FloorLog2(side) < proceduralLevels) {
            ct->size = side;
        } else {
            // The largest size on offer: with 9 procedural levels, a 512 texture falls back to
            // 256.
            ct->size = proceduralLevels ? 1u << (proceduralLevels - 1) : 0;
            DebugPrintf("Error generating Proceedural Texture. %d res not available.\n", int(side));
        }
    } else {
        // Large textures are capped: 9 standard levels allow 256, so a 1024 bitmap fills the copy
        // from its level 2 onwards.
        ct->size = standardLevels ? std::min(side, 1u << (standardLevels - 1)) : 0;
    }
    if (ct->size < 4) DebugPrintf("Too Small Size!!!\n");
    // Ends the chain at 4x4: size 256 gives 7 levels, size 4 gives 1.
    const uint32_t levels = ct->levelCount > 1 && ct->size >= 4 ? FloorLog2(ct->size) - 1 : 1;
    if (ct->size && m_device->CreateTexture(ct->size, ct->size, levels, 0, ct->format, gfx::Pool::SystemMemory,
                                            ct->systemTexture) != gfx::Result::Ok)
        ct->systemTexture.reset();
    if (ct->systemTexture) {
        // One entry per level of the copy, so a record with a short chain cannot overrun it.
        ct->surfaces.assign(ct->systemTexture->LevelCount(), nullptr);
        for (uint32_t l = 0; l < ct->surfaces.size(); ++l) {
            ct->surfaces[l] = ct->systemTexture->GetSurfaceLevel(l);
            if (ct->surfaces[l] && b->HasPixels()) FillSurface(ct->surfaces[l], texture, ct->format);
        }
    }
    // Must follow the filling above, which reads these pixels. They are dropped only when a file
    // reference is set and the bitmap does not ask to keep them.
    if (texture->fileRef.IsSet() && !(b->flags & BitmapFlags::KeepPixels)) texture->FreePixels();
    b->flags &= ~BitmapFlags::Dirty;
    return ct;
}

// Makes a one-level record and leaves its texels unfilled. A bitmap that already has a record is
// left alone, so repeated calls do not create a second one.
void CFixedTextureCache::CreateLockableTexture(CTexture* texture, bool lockable) {
    if (!texture || !texture->bitmap || (texture->flags & TextureFlags::Empty) || texture->bitmap->deviceTexture)
        return;
    CTextureBitmap* b = texture->bitmap;
    auto* ct = new CCachedTexture;
    m_cachedTextures.push_back(ct);
    b->deviceTexture = ct;
    ct->owner = texture;
    ct->format = BestFormat(texture);
    ct->levelCount = 1;
    ct->size = std::min(b->width, b->height);
    ct->lockable = lockable ? 1 : 0;
    if (ct->size < 4) DebugPrintf("Too Small Size!!!\n");
    if (ct->size && m_device->CreateTexture(ct->size, ct->size, 1, 0, ct->format, gfx::Pool::SystemMemory,
                                            ct->systemTexture) == gfx::Result::Ok)
        ct->surfaces.assign(1, ct->systemTexture->GetSurfaceLevel(0));
}

// Copies the bitmap level of the surface's size into it. The format must be the surface's own,
// since it decides how the locked bytes are written. When no level matches, the surface is left as
// it was.
void CFixedTextureCache::FillSurface(const gfx::SurfacePtr& surface, CTexture* texture, uint32_t format) {
    CTextureBitmap* b = texture ? texture->bitmap : nullptr;
    if (!surface || !b || !b->HasPixels()) return;
    const gfx::SurfaceInfo info = surface->Describe();
    const int level = MatchingLevel(b, info);
    const bool alpha = texture->HasAlpha();
    gfx::LockedRect rect;
    const gfx::Result r = surface->LockRect(rect, 0);
    if (r != gfx::Result::Ok) {
        DebugPrintf(format == gfx::Format::DXT3 ? "CFixedTextureCache: Error in texture compress!\n"
                                                : "CFixedTextureCache: Error in texture surface lock!\n");
        DebugPrintf("%s", GetD3DErrorText(r));
        return;
    }
    if (level < 0) {
        surface->UnlockRect();
        return;
    }
    const uint32_t w = info.width, h = info.height;
    const uint8_t* source = b->GetMipData(uint32_t(level));
    // Bitmap rows are tightly packed, while the surface has a pitch of its own, so rows are copied
    // one by one.
    const size_t sourcePitch = size_t(w) * b->bytesPerPixel;
    if (format == gfx::Format::DXT3) {
        // The compressor is given 32-bit ARGB, so the pixels are converted here first, whatever
        // the bitmap's masks.
        std::vector<uint8_t> argb(size_t(w) * h * 4);
        ConvertPixelFormat(source, argb.data(), w, h, sourcePitch, size_t(w) * 4, b->bytesPerPixel, b->redMask,
                           b->greenMask, b->blueMask, b->alphaMask, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
        gfx::CompressDxt3(argb.data(), w, h, w * 4, alpha, rect.bits, uint32_t(rect.pitch));
        surface->UnlockRect();
        return;
    }
    PixelFormatDesc d;
    GetFormatDescription(d, format);
    if (b->bytesPerPixel == d.bytesPerPixel && b->redMask == d.red && b->greenMask == d.green &&
        b->blueMask == d.blue && b->alphaMask == d.alpha) {
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(rect.bits + size_t(y) * rect.pitch, source + y * sourcePitch, sourcePitch);
    } else {
        ConvertPixelFormat(source, rect.bits, w, h, sourcePitch, size_t(rect.pitch), b->bytesPerPixel, b->redMask,
                           b->greenMask, b->blueMask, b->alphaMask, d.bytesPerPixel, d.red, d.green, d.blue, d.alpha);
    }
    // An opaque texture in a format with alpha gets all its alpha bits set; otherwise texels could
    // keep zero alpha and read as transparent.
    if (!alpha && d.alpha && (d.bytesPerPixel == 2 || d.bytesPerPixel == 4)) {
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = rect.bits + size_t(y) * rect.pitch;
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = row + size_t(x) * d.bytesPerPixel;
                WritePixelValue(p, d.bytesPerPixel, ReadPixelValue(p, d.bytesPerPixel) | d.alpha);
            }
        }
    }
    surface->UnlockRect();
}

// Rates how well a format keeps the bitmap's channels; BestFormat takes the highest. For an opaque
// 5-6-5 colour bitmap, the same masks score 110 + 10 + 10 + 20 = 150, while 1-5-5-5 scores 105 + 5
// + 10 = 120.
int CFixedTextureCache::ScoreFormat(CTexture* texture, uint32_t format) const {
    const CTextureBitmap* b = texture ? texture->bitmap : nullptr;
    if (!b) return 0;
    // 1000 lies far above the other scores, so DXT3 wins whenever it is a candidate and the bitmap
    // has pixels and more than one level.
    if (format == gfx::Format::DXT3) return b->HasPixels() && b->mipCount > 1 ? 1000 : 0;
    PixelFormatDesc d;
    GetFormatDescription(d, format);
    const bool alpha = texture->HasAlpha();
    const bool colour = (texture->flags & TextureFlags::Colour) != 0;
    if (d.red && colour) {
        int s = d.red == b->redMask ? 110 : 100 + MinBits(d.red, b->redMask);
        s += d.green == b->greenMask ? 10 : MinBits(d.green, b->greenMask);
        s += d.blue == b->blueMask ? 10 : MinBits(d.blue, b->blueMask);
        // A format without alpha earns its bonus just for opaque textures; one with alpha earns
        // its own only when the texture uses alpha.
        if (!d.alpha) {
            if (!alpha) s += 20;
        } else if (alpha) {
            s += 50 + (d.alpha == b->alphaMask ? 10 : 4 * MinBits(d.alpha, b->alphaMask));
        }
        return s;
    }
    if (!d.alpha && !colour) return 100 - Bits(b->alphaMask);
    if (d.red && !colour) {
        if (!alpha) return 0;
        return d.alpha == b->alphaMask ? 60 : 50 + 4 * MinBits(d.alpha, b->alphaMask);
    }
    // Formats without a red mask end here, except those that also lack alpha when the texture has
    // no Colour flag.
    return 0;
}
