// What a pointer drawn by hand needs of the screen: the back and front buffers to lock and the
// back buffer's description. Every rasterizer is one; the rasterizer layer names the current one.
#pragma once

#include "engine/core/SurfaceDesc.h"

class CCursorSurface {
public:
    virtual CSurfaceDesc* GetBackBufferDesc() = 0;
    virtual CSurfaceDesc* LockBackBuffer() = 0;
    virtual void UnlockBackBuffer() {}
    virtual CSurfaceDesc* LockFrontBuffer() = 0;
    virtual void UnlockFrontBuffer() {}

protected:
    ~CCursorSurface() = default;
};

// The current rasterizer's buffers (null without one); the rasterizer layer keeps it up to date.
CCursorSurface* GetCurrentCursorSurface();
void SetCurrentCursorSurface(CCursorSurface* surface);
