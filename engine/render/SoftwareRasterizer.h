// The software rasterizer: a 15-bit back buffer in memory (the window's client size plus one in
// each direction when windowed, the display mode's size in full screen), shown through the
// platform layer at every Present. Menus draw into it through LockBackBuffer; a 3D frame queues
// transformed-and-lit triangles in DrawPrimitives and scan-converts them at EndFrame.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/core/DisplayDescription.h"
#include "engine/render/CachingRasterizer.h"
#include "engine/render/SoftwareTriangles.h"
#include "engine/render/SpanBuffer.h"
#include "engine/ui/Dib.h"
#include "platform/Window.h"

// Process-wide drawing state; it outlives each rasterizer object.
struct SoftwareRenderState {
    uint8_t culling = 0;
    uint8_t zWrite = 0;
    uint8_t zTest = 0;
    uint8_t wrapDisabled = 0;
    // Translucent and ordinary triangles grow as needed; the large-occluder queue keeps its size.
    std::vector<SoftwareTriangleRecord> translucentQueue;
    std::vector<SoftwareTriangleRecord> largeQueue;
    std::vector<SoftwareTriangleRecord> ordinaryQueue;
    uint32_t submitted = 0;
    uint32_t tiny = 0;
    uint32_t drawnTranslucent = 0;
    uint32_t drawnLarge = 0;
    uint32_t drawnOrdinary = 0;
    uint32_t lastStatsTime = 0;
    float clipMinX = 0, clipMaxX = 0, clipMinY = 0, clipMaxY = 0;
    int32_t screenWidth = 0, screenHeight = 0;
    SpanBuffer spans;  // its pool is sized by the first back buffer of the process
};

constexpr size_t kLargeQueueCapacity = 4;

SoftwareRenderState& SoftwareState();
// Forgets the process-wide state (tests).
void ResetSoftwareState();

// The statistics line and its colour (0x00RRGGBB) for a frame.
std::string FormatSoftwareStatistics(uint32_t submitted, uint32_t drawn, uint32_t tiny,
                                     uint32_t frameMs, uint32_t& color);

class CSoftwareRasterizer : public CCachingRasterizer {
public:
    CSoftwareRasterizer();
    ~CSoftwareRasterizer() override;

    bool Init(platform::WindowHandle window, const DisplayDescription& display);

    CSurfaceDesc* GetBackBufferDesc() override { return &m_backDesc; }
    CSurfaceDesc* LockBackBuffer() override;
    CSurfaceDesc* LockFrontBuffer() override { return nullptr; }
    void UnlockFrontBuffer() override {}
    CSurfaceDesc* LockZBuffer() override;
    void SaveScreenshot(const char* fileName) override;
    void DrawPrimitives(const TLVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                        uint32_t triangleCount, CTexture* texture, CTexture* secondTexture,
                        uint32_t unused) override;
    void DrawLines(const TLVertex* vertices, uint32_t unused, const uint16_t* indices,
                   uint32_t lineCount) override;
    void Clear(bool clearDepth, bool clearTarget, uint32_t color) override;
    void Present() override;
    void EndFrame() override;
    void Reserved61(uint8_t) override {}
    void SetCulling(bool on) override { SoftwareState().culling = on ? 1 : 0; }
    bool GetCulling() override { return SoftwareState().culling != 0; }
    void SetZWrite(bool on) override { SoftwareState().zWrite = on ? 1 : 0; }
    void SetZEnable(bool on, uint32_t) override { SoftwareState().zTest = on ? 1 : 0; }
    void SetDrawingEnabled(bool on) override { m_drawingEnabled = on ? 1 : 0; }
    void SetShowStats(bool on) override { m_showStats = on ? 1 : 0; }
    void ReleaseTextures() override;
    // Forgets one texture that is going away; its image stays in the store, which owns it and
    // may share it with other textures of the same file.
    void ReleaseTexture(CTexture* texture, bool keepCopy) override;
    bool IsWindowed() override { return m_windowed != 0; }
    virtual void SetTextureWrap(bool wrap) { SoftwareState().wrapDisabled = wrap ? 0 : 1; }

    bool DrawingEnabled() const { return m_drawingEnabled != 0; }
    // What the last Present wrote over the window (empty without statistics).
    const std::string& LastStatisticsText() const { return m_lastStatsText; }
    uint32_t LastStatisticsColor() const { return m_lastStatsColor; }
    uint32_t LargeTriangleThreshold() const { return m_largeThreshold; }
    // The 15-bit pixel of the back buffer (0 outside it).
    uint16_t PixelAt(int x, int y) const;

    // The shading tables the software textures are drawn with, read from
    // "<prefix>texture0.bin" when that file exists, else built.
    static constexpr const char* kShadingTablesPrefix = "data/";
    static void EnsureShadingTables();

protected:
    // Scan-converts one queued record; nothing while drawing is disabled.
    virtual void DrawQueuedTriangle(SoftwareTriangleRecord& record);
    bool CreateSurfaces(platform::WindowHandle window, uint32_t width, uint32_t height,
                        bool windowed);

private:
    CDibRef m_backImage;
    CSurfaceDesc m_backDesc;
    CSurfaceDesc m_depthDesc;
    platform::WindowHandle m_window = nullptr;
    uint32_t m_windowed = 1;
    bool m_tookDisplay = false;
    std::list<CTexture*> m_usedTextures;
    std::vector<uint16_t*> m_rows;
    std::vector<uint16_t> m_behindPixels;  // what a faded triangle covers, while it is drawn
    CTexture* m_lastTexture = nullptr;
    uint32_t m_largeThreshold = 0;
    uint8_t m_drawingEnabled = 0;
    uint8_t m_showStats = 0;
    std::string m_lastStatsText;
    uint32_t m_lastStatsColor = 0;
    std::vector<uint16_t> m_windowFrame;  // the back buffer with the statistics over it
};

// 15-bit packing of an ARGB colour.
inline uint16_t PackRgb555(uint32_t argb) {
    return uint16_t((((argb >> 16) & 0xF8) << 7) | (((argb >> 8) & 0xF8) << 2) | ((argb & 0xFF) >> 3));
}
