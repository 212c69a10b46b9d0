// A fixed text inside a rectangle.
#pragma once

#include <string>

#include "engine/ui/UIManager.h"

class CFont;

class CUILabel : public CUIElement {
public:
    CUILabel(int32_t id, CFont* font, const char* text, int left, int top, int right, int bottom);
    // Takes a size in place of the far edges: x = 10 and width = 50 give right = 60. The label is
    // created with new.
    static CUILabel* CUILabelFromSize(int32_t id, CFont* font, const char* text, int x, int y,
                                      int width, int height);

    void Draw(const CImageView& view, int x, int y) override;
    void OnMouse(int, int, int) override {}
    void OnKey(int, int) override {}
    void Update(float) override {}

    void SetText(const char* text);
    int GetTextLength() const { return m_hasText ? int(m_text.size()) : 0; }
    const char* GetText() const { return m_hasText ? m_text.c_str() : nullptr; }

    CFont* m_font = nullptr;
    // Relative to the offset given to Draw.
    int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    // Set by SetText and limited to the rectangle's size; Draw does not read them.
    int32_t m_textWidth = 0, m_textHeight = 0;

private:
    std::string m_text;
    // False for null text, for which GetText returns null.
    bool m_hasText = false;
};
