// A rasterizer for tests: its back buffer is CPU memory that the 2D layers really draw into, and
// it records what is asked of it, so a test can check the order of locks, clears and presents, the
// primitives handed to it and the frames it showed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/DisplayDescription.h"
#include "engine/scene/RasterizerInterface.h"

namespace testsupport {

class RecordingRasterizer : public CRasterizerInterface {
public:
    // A software device whose back buffer is width x height pixels of 15 (5-5-5), 16 (5-6-5) or
    // 32 bits.
    explicit RecordingRasterizer(int width = 640, int height = 480, int depth = 15);
    // As the shell asks for one: kind 1 (software) draws in 5-5-5 like the software rasterizer,
    // kind 0 at the display's depth; the size is the display's.
    static RecordingRasterizer* ForDisplay(uint32_t kind, const DisplayDescription& display, bool safeMode);

    // A new, black back buffer of that depth.
    void SetDepth(int depth);
    // The pixel at (x, y) as stored, little-endian.
    uint32_t Pixel(int x, int y) const;
    // FNV-1a of the back buffer.
    uint32_t Checksum() const;

    CSurfaceDesc* GetBackBufferDesc() override { return &desc; }
    CSurfaceDesc* LockBackBuffer() override;
    void UnlockBackBuffer() override;
    CSurfaceDesc* LockFrontBuffer() override { return nullptr; }
    bool BeginFrame() override;
    void EndFrame() override;
    void Clear(bool clearDepth, bool clearTarget, uint32_t color) override;
    void Present() override;
    void DrawPrimitives(const TLVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                        uint32_t triangleCount, CTexture* texture, CTexture* secondTexture,
                        uint32_t unused) override;
    void FlushTextureCache() override { ++flushes; }
    void RestoreDevice() override { ++restores; }
    bool IsWindowed() override { return windowed; }

    // One batch handed to DrawPrimitives.
    struct Primitives {
        std::vector<TLVertex> vertices;
        std::vector<uint16_t> indices;
        const CTexture* texture = nullptr;
        const CTexture* secondTexture = nullptr;
    };

    // Every call in order: "lock", "unlock", "begin", "end", "present", and "clear" followed by
    // " depth" and " target <colour>" for what it clears. A test may point log at its own list to
    // interleave the calls with its own entries.
    std::vector<std::string> calls;
    std::vector<std::string>* log = &calls;
    std::vector<Primitives> primitives;
    std::vector<uint32_t> presentedFrames;  // the back buffer's checksum at each present
    int locks = 0;
    int unlocks = 0;
    int flushes = 0;
    int restores = 0;

    // What the tests choose.
    bool beginSucceeds = true;
    bool windowed = true;

    // What the shell made it for.
    DisplayDescription display;
    bool safeMode = false;

    int width;
    int height;
    std::vector<uint8_t> pixels;
    CSurfaceDesc desc;
};

}  // namespace testsupport
