// The simplest element: one sprite of a bank, drawn at the parent's origin.
#pragma once

#include "engine/ui/UIManager.h"

class CSprite;

class CUISprite : public CUIElement {
public:
    CUISprite(int32_t id, CSprite* sprite);

    void Draw(const CImageView& view, int x, int y) override;
    void OnMouse(int, int, int) override {}
    void OnKey(int, int) override {}
    void Update(float dtMs) override;

    CSprite* m_sprite = nullptr;  // owned by its bank
    uint8_t m_doubleSize = 0;
};
