/*
 * Draws a software pointer by saving the pixels beneath it, drawing the sprite over a copy of them
 * and copying the result into the locked buffer. Draw runs the whole cycle, on the back buffer
 * when forced and on the front buffer otherwise; Update takes the second way when the pointer has
 * moved between frames. The stored rectangle, the saved pixels and m_pixelsSaved belong together,
 * because the next Draw erases the old pointer with them. Once the buffer's contents have been
 * replaced, ForgetSavedPixels has to come before that Draw, or stale pixels are put back.
 */
#include "engine/ui/MouseCursor.h"

#include <algorithm>
#include <cstring>

#include "engine/ui/CursorSurface.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "platform/Time.h"
#include "platform/Window.h"

CMouseCursor::CMouseCursor(const char* bankPath) {
    m_bank = new CSpriteBank();
    if (m_bank->Load(bankPath)) m_sprite = m_bank->CreateSprite("mousecursor");
}

CMouseCursor::~CMouseCursor() {
    ReleaseSurfaces();
    delete m_bank;
}

bool CMouseCursor::GetPointer(int& x, int& y) {
    if (m_pointer) return m_pointer(x, y);
    return platform::GetCursorPos(x, y);
}

void CMouseCursor::ReleaseSurfaces() {
    m_save = Surface();
    m_compose = Surface();
    m_haveSurfaces = false;
}

// The buffers are sized from the inclusive stored rectangle, so Draw sets the new one before
// calling this. Columns 10 to 41 give 41 - 10 + 1 = 32 pixels. On failure m_haveSurfaces stays
// false and both buffers stay empty.
bool CMouseCursor::CreateSurfaces() {
    ReleaseSurfaces();
    m_bank->Reload();
    CCursorSurface* r = m_lastRasterizer ? m_lastRasterizer : GetCurrentCursorSurface();
    CSurfaceDesc* desc = r ? r->GetBackBufferDesc() : nullptr;
    if (!desc || desc->bytesPerPixel == 0 || desc->bytesPerPixel > 4) return false;
    Surface s;
    s.width = m_right - m_left + 1;
    s.height = m_bottom - m_top + 1;
    if (s.width <= 0 || s.height <= 0 || s.width > 4096 || s.height > 4096) return false;
    s.bytesPerPixel = int(desc->bytesPerPixel);
    s.bitsPerPixel = int(desc->ImageBitsPerPixel());
    s.pitch = s.width * s.bytesPerPixel;
    s.pixels.assign(size_t(s.pitch) * size_t(s.height), 0);
    m_save = s;
    m_compose = s;
    m_haveSurfaces = true;
    return true;
}

namespace {

// Copies between a surface and the target at the cursor rectangle, clipped to the target.
void CopyRect(const CSurfaceDesc& target, uint8_t* surface, int surfacePitch, int left, int top,
              int width, int height, int bpp, bool toTarget) {
    // Surface offsets count from the unclipped corner: with left = -3, x0 is 0 and copying starts
    // at surface column 3, so the visible part keeps its place.
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(left + width, int(target.width));
    const int y1 = std::min(top + height, int(target.height));
    if (x1 <= x0 || y1 <= y0) return;
    const size_t n = size_t(x1 - x0) * size_t(bpp);
    for (int y = y0; y < y1; ++y) {
        uint8_t* t = target.bits + size_t(y) * target.pitch + size_t(x0) * size_t(bpp);
        uint8_t* s = surface + size_t(y - top) * size_t(surfacePitch) + size_t(x0 - left) * size_t(bpp);
        if (toTarget) std::memcpy(t, s, n);
        else std::memcpy(s, t, n);
    }
}

}  // namespace

void CMouseCursor::Draw(CCursorSurface* rasterizer, bool forced) {
    if (!forced && !m_directDrawing) return;
    if (!rasterizer) return;
    m_lastRasterizer = rasterizer;
    CSurfaceDesc* target = forced ? rasterizer->LockBackBuffer() : rasterizer->LockFrontBuffer();
    if (!target) return;
    auto unlock = [&] {
        if (forced) rasterizer->UnlockBackBuffer();
        else rasterizer->UnlockFrontBuffer();
        m_lastDrawTime = platform::GetTimeMs();
    };
    const int bpp = int(target->bytesPerPixel);
    if (!target->bits || bpp < 1 || bpp > 4 || !m_sprite) {
        unlock();
        return;
    }
    // Pixels saved at another depth cannot go back into this buffer.
    if (m_haveSurfaces && m_pixelsSaved && m_save.bytesPerPixel == bpp)
        CopyRect(*target, m_save.pixels.data(), m_save.pitch, m_left, m_top, m_save.width,
                 m_save.height, bpp, true);

    // The restore has to come before the save below, or the old pointer would be saved as
    // background where the two rectangles overlap.
    int px = 0, py = 0;
    GetPointer(px, py);
    m_sprite->SetPosition(float(px), float(py));
    DibRect b;
    m_sprite->GetBounds(b);
    // A cursor image is small; bounds beyond any screen come from a broken bank.
    if (int64_t(b.right) - b.left > 4096 || int64_t(b.bottom) - b.top > 4096 || b.right < b.left ||
        b.bottom < b.top) {
        unlock();
        return;
    }
    // Width and height are made even: columns 5 to 35 are 31 pixels, so right becomes 36.
    if ((b.right - b.left + 1) % 2 != 0) ++b.right;
    if ((b.bottom - b.top + 1) % 2 != 0) ++b.bottom;
    if (m_haveSurfaces && (b.right - b.left + 1 != m_save.width || b.bottom - b.top + 1 != m_save.height ||
                           bpp != m_save.bytesPerPixel))
        ReleaseSurfaces();
    m_left = b.left, m_top = b.top, m_right = b.right, m_bottom = b.bottom;
    if (!m_haveSurfaces) CreateSurfaces();
    if (m_haveSurfaces && m_save.bytesPerPixel == bpp) {
        CopyRect(*target, m_save.pixels.data(), m_save.pitch, m_left, m_top, m_save.width,
                 m_save.height, bpp, false);
        m_pixelsSaved = 1;
        m_compose.pixels = m_save.pixels;
        CImageView view;
        view.bits = m_compose.pixels.data();
        view.width = m_compose.width;
        view.height = m_compose.height;
        view.pitch = m_compose.pitch;
        view.bitsPerPixel = int(target->ImageBitsPerPixel());
        // At minus its offset the sprite's image starts in the corner of the compose buffer. The
        // real position is put back afterwards because Update compares the pointer with it.
        m_sprite->SetPosition(float(-m_sprite->GetOffsetX()), float(-m_sprite->GetOffsetY()));
        m_sprite->DrawAtPosition(view);
        m_sprite->SetPosition(float(px), float(py));
        CopyRect(*target, m_compose.pixels.data(), m_compose.pitch, m_left, m_top, m_compose.width,
                 m_compose.height, bpp, true);
    }
    unlock();
}

void CMouseCursor::Update() {
    int x = 0, y = 0;
    if (!GetPointer(x, y)) return;
    // The difference survives a wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x20 it is 48, so
    // redraws go on.
    if (int32_t(platform::GetTimeMs() - m_lastDrawTime) <= 30) return;
    if (!m_sprite || (int(m_sprite->GetX()) == x && int(m_sprite->GetY()) == y)) return;
    Draw(GetCurrentCursorSurface(), false);
}

namespace {
// Borrowed, never deleted here: whoever owns the surface has to replace this pointer before
// destroying it, since Update draws through it.
CCursorSurface* g_currentCursorSurface = nullptr;
}

CCursorSurface* GetCurrentCursorSurface() { return g_currentCursorSurface; }
void SetCurrentCursorSurface(CCursorSurface* surface) { g_currentCursorSurface = surface; }
