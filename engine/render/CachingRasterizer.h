// The base of both rasterizers: two frame copies, A and B, each a colour surface in the back
// buffer's size and pixel format plus a 16-bit depth array, with clear, copy, shifted-copy and
// lock operations. The copies live in plain memory and colour moves by row copies through the
// back buffer's lock. Nothing creates them unless InitDirectDraw is called.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/RasterizerInterface.h"

// A colour surface in memory: its descriptor and its pixel rows.
class CSurface {
public:
    CSurface(const CSurfaceDesc& format, uint32_t width, uint32_t height);
    // The descriptor with its bits set to the pixels.
    const CSurfaceDesc& Desc() const { return m_desc; }
    uint8_t* Bits() { return m_pixels.data(); }
    size_t SizeBytes() const { return m_pixels.size(); }

private:
    CSurfaceDesc m_desc;
    std::vector<uint8_t> m_pixels;
};

struct CacheInfo {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CCachingRasterizer : public CRasterizerInterface {
public:
    CCachingRasterizer();
    ~CCachingRasterizer() override;

    void ClearCacheDepthA() override;
    uint16_t* GetCacheDepthA() override { return m_depthA.empty() ? nullptr : m_depthA.data(); }
    uint16_t* GetCacheDepthB() override { return m_depthB.empty() ? nullptr : m_depthB.data(); }
    CSurface* GetCacheSurfaceA() override { return m_surfaceA.get(); }
    void ClearCacheA(bool clearColor, bool clearDepth, uint8_t colorByte) override;
    CSurface* GetCacheSurfaceB() override { return m_surfaceB.get(); }
    void ClearCacheB() override;
    bool InitDirectDraw(bool withCacheB) override;
    bool RestoreFromCacheA() override;
    bool CopyCacheAToB() override;
    bool SaveToCacheA() override;
    bool SaveToCacheB() override;
    bool CopyCacheBToA(int dx, int dy, int inset) override;
    bool RestoreFromCacheB(int dx, int dy, int inset) override;
    CSurfaceDesc* LockCacheSurfaceA() override;
    void UnlockCacheSurfaceA() override;
    const CacheInfo* GetCacheInfo() override { return &m_cacheRect; }
    bool IsCacheValid() override { return m_cacheValid != 0; }
    void SetCacheValid(bool valid) override { m_cacheValid = valid ? 1 : 0; }
    virtual CSurfaceDesc* GetCacheSurfaceDesc() { return &m_lockedA; }

protected:
    // Copies a w x h area between a surface and the back buffer (through its lock); false when
    // either side has no pixels. toBackBuffer picks the direction.
    bool CopyWithBackBuffer(CSurface* surface, bool toBackBuffer, int srcX, int srcY, int dstX,
                            int dstY, int w, int h);
    // Back-buffer width and height now (0 without a descriptor).
    void BackBufferSize(int& w, int& h);

    std::unique_ptr<CSurface> m_surfaceA;
    std::unique_ptr<CSurface> m_surfaceB;
    CSurfaceDesc m_lockedA;
    std::vector<uint16_t> m_depthA;
    std::vector<uint16_t> m_depthB;
    CacheInfo m_cacheRect;
    uint8_t m_cacheValid = 0;
};

// Fills a descriptor's format fields from masks and bytes per pixel; bits per pixel is the number
// of set mask bits.
void DescribeSurface(CSurfaceDesc& desc, uint8_t* bits, uint32_t width, uint32_t height,
                     uint32_t pitch, uint32_t bytesPerPixel, uint32_t red, uint32_t green,
                     uint32_t blue, uint32_t alpha);
