/*
 * Holds up to two off-screen pictures of the back buffer and moves pixels between them and the
 * screen, so a frame can be saved and brought back, whole or shifted. InitDirectDraw has to
 * succeed first; until then the copies are null and the save and restore calls return false.
 * Colour to or from the screen goes through CopyWithBackBuffer, which clips the size and copies
 * raw rows, while A and B exchange data directly. Copies with the back buffer carry no depth; that
 * moves only between A and B.
 */
#include "engine/render/CachingRasterizer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

CSurface::CSurface(const CSurfaceDesc& format, uint32_t width, uint32_t height) {
    // A format without a byte count is taken as 2 bytes per pixel. Rows are packed without
    // padding, so 640 pixels at 2 bytes give a pitch of 1280.
    const uint32_t bpp = format.bytesPerPixel ? format.bytesPerPixel : 2;
    const uint32_t pitch = width * bpp;
    m_pixels.assign(size_t(pitch) * height, 0);
    // The descriptor keeps a raw pointer into m_pixels, so the vector must not be resized after
    // this.
    DescribeSurface(m_desc, m_pixels.data(), width, height, pitch, bpp, format.redMask,
                    format.greenMask, format.blueMask, 0);
}

void DescribeSurface(CSurfaceDesc& desc, uint8_t* bits, uint32_t width, uint32_t height,
                     uint32_t pitch, uint32_t bytesPerPixel, uint32_t red, uint32_t green,
                     uint32_t blue, uint32_t alpha) {
    desc.bits = bits;
    desc.width = width;
    desc.height = height;
    desc.pitch = pitch;
    desc.bytesPerPixel = bytesPerPixel;
    desc.redMask = red;
    desc.greenMask = green;
    desc.blueMask = blue;
    desc.alphaMask = alpha;
    // Unused bits do not count: 8-8-8 masks without alpha give 24 here even when bytesPerPixel is
    // 4.
    desc.bitsPerPixel = uint32_t(std::popcount(red) + std::popcount(green) + std::popcount(blue) +
                                 std::popcount(alpha));
}

CCachingRasterizer::CCachingRasterizer() { m_lockedA.Clear(); }

CCachingRasterizer::~CCachingRasterizer() = default;

void CCachingRasterizer::BackBufferSize(int& w, int& h) {
    w = h = 0;
    if (CSurfaceDesc* desc = GetBackBufferDesc()) {
        w = int(desc->width);
        h = int(desc->height);
    }
}

void CCachingRasterizer::ClearCacheDepthA() {
    std::fill(m_depthA.begin(), m_depthA.end(), uint16_t(0xFFFF));
}

void CCachingRasterizer::ClearCacheA(bool clearColor, bool clearDepth, uint8_t colorByte) {
    if (!GetBackBufferDesc()) return;
    if (clearDepth) ClearCacheDepthA();
    if (clearColor) {
        CSurfaceDesc* lock = LockCacheSurfaceA();
        if (!lock || !lock->bits) return;
        std::memset(lock->bits, colorByte, size_t(lock->height) * lock->pitch);
        UnlockCacheSurfaceA();
    }
}

void CCachingRasterizer::ClearCacheB() {
    if (!m_surfaceB) return;
    std::fill(m_depthB.begin(), m_depthB.end(), uint16_t(0xFFFF));
    std::memset(m_surfaceB->Bits(), 0, m_surfaceB->SizeBytes());
}

bool CCachingRasterizer::InitDirectDraw(bool withCacheB) {
    // The old copies go first, so a failure below leaves none, and surface pointers handed out
    // earlier are no longer valid.
    m_surfaceA.reset();
    m_surfaceB.reset();
    m_depthA.clear();
    m_depthB.clear();
    CSurfaceDesc* back = GetBackBufferDesc();
    if (!back) return false;
    const uint32_t w = back->width, h = back->height;
    m_surfaceA = std::make_unique<CSurface>(*back, w, h);
    if (withCacheB) m_surfaceB = std::make_unique<CSurface>(*back, w, h);
    // The descriptor keeps the format between locks; its bits are those of the unlocked copy.
    m_lockedA = m_surfaceA->Desc();
    // Right and bottom are inclusive: 640 x 480 gives 639 and 479.
    m_cacheRect = {0, 0, int32_t(w) - 1, int32_t(h) - 1};
    m_cacheValid = 0;
    m_depthA.assign(size_t(w) * h, 0);
    if (withCacheB) m_depthB.assign(size_t(w) * h, 0);
    return true;
}

bool CCachingRasterizer::CopyWithBackBuffer(CSurface* surface, bool toBackBuffer, int srcX,
                                            int srcY, int dstX, int dstY, int w, int h) {
    if (!surface || w <= 0 || h <= 0) return false;
    CSurfaceDesc* lock = LockBackBuffer();
    if (!lock || !lock->bits) return false;
    const CSurfaceDesc& s = surface->Desc();
    const CSurfaceDesc& from = toBackBuffer ? s : *lock;
    const CSurfaceDesc& to = toBackBuffer ? *lock : s;
    // Bytes are copied as they are, with no conversion between pixel formats.
    const uint32_t bpp = std::min(from.bytesPerPixel, to.bytesPerPixel);
    // The copies keep the size they were made with; the back buffer may have changed since.
    w = std::min({w, int(from.width) - srcX, int(to.width) - dstX});
    // Clipping can push a size below zero when an offset lies past an edge; the loop then does not
    // run or copies zero bytes, and the result is still true. The offsets themselves are not
    // clipped and must not be negative.
    h = std::min({h, int(from.height) - srcY, int(to.height) - dstY});
    for (int y = 0; y < h; ++y)
        std::memmove(to.bits + size_t(dstY + y) * to.pitch + size_t(dstX) * bpp,
                     from.bits + size_t(srcY + y) * from.pitch + size_t(srcX) * bpp,
                     size_t(std::max(w, 0)) * bpp);
    UnlockBackBuffer();
    return true;
}

bool CCachingRasterizer::RestoreFromCacheA() {
    int w, h;
    BackBufferSize(w, h);
    return CopyWithBackBuffer(m_surfaceA.get(), true, 0, 0, 0, 0, w, h);
}

bool CCachingRasterizer::SaveToCacheA() {
    int w, h;
    BackBufferSize(w, h);
    return CopyWithBackBuffer(m_surfaceA.get(), false, 0, 0, 0, 0, w, h);
}

bool CCachingRasterizer::SaveToCacheB() {
    int w, h;
    BackBufferSize(w, h);
    return CopyWithBackBuffer(m_surfaceB.get(), false, 0, 0, 0, 0, w, h);
}

bool CCachingRasterizer::CopyCacheAToB() {
    if (!m_surfaceA || !m_surfaceB) return false;
    const size_t n = std::min(m_depthA.size(), m_depthB.size());
    std::copy_n(m_depthA.begin(), n, m_depthB.begin());
    std::memcpy(m_surfaceB->Bits(), m_surfaceA->Bits(),
                std::min(m_surfaceA->SizeBytes(), m_surfaceB->SizeBytes()));
    return true;
}

namespace {

struct Shift {
    int w, h, srcX, srcY, dstX, dstY;
};

// Turns a shift into the overlapping area and its two corners. For 640 x 480 with dx 10 and dy -5
// the area is 630 x 475, read from (0, 5) and written at (10, 0): the picture moves right and up.
Shift MakeShift(int w, int h, int dx, int dy) {
    return {w - std::abs(dx), h - std::abs(dy), dx < 0 ? -dx : 0, dy < 0 ? -dy : 0,
            dx >= 0 ? dx : 0, dy >= 0 ? dy : 0};
}

}  // namespace

bool CCachingRasterizer::CopyCacheBToA(int dx, int dy, int inset) {
    if (!m_surfaceA || !m_surfaceB) return false;
    int w, h;
    BackBufferSize(w, h);
    // Never past the copies' own size.
    w = std::min(w, int(m_surfaceA->Desc().width));
    h = std::min(h, int(m_surfaceA->Desc().height));
    const Shift s = MakeShift(w, h, dx, dy);
    if (s.w > 0 && s.h > 0 && !m_depthA.empty() && !m_depthB.empty())
        for (int y = 0; y < s.h; ++y)
            std::memmove(&m_depthA[size_t(s.dstY + y) * size_t(w) + size_t(s.dstX)],
                         &m_depthB[size_t(s.srcY + y) * size_t(w) + size_t(s.srcX)],
                         size_t(s.w) * sizeof(uint16_t));
    // The inset trims colour only, at the right and bottom of the area: with a width of 640, dx 10
    // and inset 2, depth moves 630 columns and colour 628. Pixels of A outside the area keep their
    // old contents.
    const int cw = s.w - inset, ch = s.h - inset;
    if (cw > 0 && ch > 0) {
        const CSurfaceDesc& from = m_surfaceB->Desc();
        const CSurfaceDesc& to = m_surfaceA->Desc();
        const uint32_t bpp = to.bytesPerPixel;
        for (int y = 0; y < ch; ++y)
            std::memmove(to.bits + size_t(s.dstY + y) * to.pitch + size_t(s.dstX) * bpp,
                         from.bits + size_t(s.srcY + y) * from.pitch + size_t(s.srcX) * bpp,
                         size_t(cw) * bpp);
    }
    return true;
}

// Goes from B to the screen without touching A or the depth arrays. A shift as large as the screen
// leaves no area, which CopyWithBackBuffer answers with false, while CopyCacheBToA returns true
// for it.
bool CCachingRasterizer::RestoreFromCacheB(int dx, int dy, int inset) {
    if (!m_surfaceB) return false;
    int w, h;
    BackBufferSize(w, h);
    const Shift s = MakeShift(w, h, dx, dy);
    return CopyWithBackBuffer(m_surfaceB.get(), true, s.srcX, s.srcY, s.dstX, s.dstY, s.w - inset,
                              s.h - inset);
}

CSurfaceDesc* CCachingRasterizer::LockCacheSurfaceA() {
    if (!m_surfaceA) return nullptr;
    // Taken afresh at each lock because unlocking nulls the bits; the pointer leads straight into
    // the surface's pixels.
    m_lockedA = m_surfaceA->Desc();
    currentLockedDesc = &m_lockedA;
    return &m_lockedA;
}

void CCachingRasterizer::UnlockCacheSurfaceA() { m_lockedA.bits = nullptr; }
