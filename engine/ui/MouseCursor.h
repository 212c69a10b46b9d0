// The game's own pointer: the "mousecursor" sprite drawn into the back buffer after every frame.
// The pixels it covers are saved first so that they can be put back when it moves.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CSpriteBank;
class CSprite;
class CCursorSurface;

class CMouseCursor {
public:
    explicit CMouseCursor(const char* bankPath);
    ~CMouseCursor();
    CMouseCursor(const CMouseCursor&) = delete;
    CMouseCursor& operator=(const CMouseCursor&) = delete;

    void ForgetSavedPixels() { m_pixelsSaved = 0; }
    void Draw(CCursorSurface* rasterizer, bool forced);
    // Once per tick: redraws between frames when allowed and the pointer moved.
    void Update();
    bool CreateSurfaces();

    CSprite* GetSprite() const { return m_sprite; }
    CSpriteBank* GetBank() const { return m_bank; }
    bool ArePixelsSaved() const { return m_pixelsSaved != 0; }
    bool HasSurfaces() const { return m_haveSurfaces; }
    void GetRect(int32_t& l, int32_t& t, int32_t& r, int32_t& b) const {
        l = m_left; t = m_top; r = m_right; b = m_bottom;
    }

    // Where the pointer is (client coordinates); false when there is no input. The default asks
    // the world's input manager.
    using PointerSource = std::function<bool(int& x, int& y)>;
    void SetPointerSource(PointerSource source) { m_pointer = std::move(source); }

    uint8_t m_directDrawing = 0;

private:
    struct Surface {
        std::vector<uint8_t> pixels;
        int width = 0, height = 0, pitch = 0, bytesPerPixel = 0, bitsPerPixel = 0;
    };
    void ReleaseSurfaces();
    bool GetPointer(int& x, int& y);

    CSpriteBank* m_bank = nullptr;
    CSprite* m_sprite = nullptr;
    uint8_t m_pixelsSaved = 0;
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    uint32_t m_lastDrawTime = 0;
    bool m_haveSurfaces = false;
    Surface m_save, m_compose;
    CCursorSurface* m_lastRasterizer = nullptr;
    PointerSource m_pointer;
};
