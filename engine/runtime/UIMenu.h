// A strip of buttons laid out from start, middle and end pieces, horizontally or vertically, with
// its own button manager and a hover timer for help texts.
#pragma once

#include "engine/runtime/UIDragableElement.h"

class CUIMenu : public CUIDragableElement {
public:
    explicit CUIMenu(int32_t kind);
    ~CUIMenu() override;

    void Init(bool authoritative) override;
    void Update(float dt) override;
    void HandleInput(const InputEvent& event) override;
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    void HandleMouse(int x, int y, bool down) override;
    void Disable() override { m_stripDisabled = 1; }
    void Enable() override { m_stripDisabled = 0; }
    void SetRect(int left, int top, int right, int bottom) override;
    bool IsMouseOver() override;
    virtual void MoveMenuTo(int x, int y);
    virtual void ShowHoverHelp() {}
    virtual void GetPosition(int& x, int& y) const;

    void SetPieces(int count, bool horizontal, CSprite* start, CSprite* middle, CSprite* end);
    CUIManager* GetButtons() const { return m_buttons; }

    CUIManager* m_buttons = nullptr;
    CSprite* m_start = nullptr;
    CSprite* m_middle = nullptr;
    CSprite* m_end = nullptr;
    int32_t m_kind = 0;
    int32_t m_count = 0;
    int32_t m_stepX = 0, m_stepY = 0;
    int32_t m_firstX = 0, m_firstY = 0;
    DibRect m_strip;
    uint8_t m_stripDisabled = 0;
    float m_hoverTime = 0.0f;
    int32_t m_hoveredId = -1;
};
