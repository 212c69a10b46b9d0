// Panels the player can move with the mouse: a screen layer with a rectangle, a grab area, a panel
// sprite and an element manager of its own whose elements move with it.
#pragma once

#include <cstdint>

#include "engine/runtime/GameActionLayer.h"
#include "engine/ui/Dib.h"

class CFont;
class CSprite;
class CUIManager;

class CUIDragableElement : public CUIActionLayer {
public:
    CUIDragableElement();
    ~CUIDragableElement() override;

    void Init(bool authoritative) override;
    void Update(float dt) override;
    void HandleInput(const InputEvent& event) override;
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    void HandleMouse(int x, int y, bool down) override;
    virtual void AddLabel(const char* title, CFont* font);

    virtual void SetGrabArea(int left, int top, int right, int bottom);
    virtual bool OffsetBy(int dx, int dy);
    virtual DibRect MoveTo(int x, int y);
    virtual void SetRect(int left, int top, int right, int bottom);
    virtual void GetRect(DibRect& out);
    virtual void LayoutElements() {}
    virtual void Relayout() { LayoutElements(); }
    virtual bool IsMouseOver();

    CUIManager* GetPanelElements() const { return m_panel; }
    bool IsDragging() const { return m_dragging != 0; }

    CUIManager* m_panel = nullptr;
    CSprite* m_panelSprite = nullptr;
    DibRect m_rect;
    DibRect m_grab;
    int32_t m_lastX = 0, m_lastY = 0;
    uint8_t m_dragging = 0;

protected:
    // Point tests on panel, grab and strip rectangles: left and top inside, right and bottom not.
    static bool PointInRect(const DibRect& r, int x, int y) {
        return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
    }
    // Locks the back buffer once per frame (shared through lock) and describes it; false when
    // there is nothing to draw into.
    static bool LockView(CSurfaceDesc*& lock, struct CImageView& view);
};

// Save dialogs open right now; the in-game logic and the tool bars pause while any is.
bool IsSaveScreenOpen();
void AddSaveScreenCount(int n);
