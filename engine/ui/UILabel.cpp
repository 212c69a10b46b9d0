/*
 * Keeps its own copy of a string together with its measured size, and draws it in a rectangle
 * moved by the offset the caller passes.
 */
#include "engine/ui/UILabel.h"

#include <algorithm>

#include "engine/ui/Font.h"

CUILabel::CUILabel(int32_t id, CFont* font, const char* text, int left, int top, int right, int bottom)
    : CUIElement(id), m_font(font), m_left(left), m_top(top), m_right(right), m_bottom(bottom) {
    // Needs the font and the rectangle, which the initialisers have set by now.
    SetText(text);
}

CUILabel* CUILabel::CUILabelFromSize(int32_t id, CFont* font, const char* text, int x, int y, int width,
                                     int height) {
    return new CUILabel(id, font, text, x, y, x + width, y + height);
}

void CUILabel::SetText(const char* text) {
    m_text.clear();
    // Keeps null apart from an empty string, for Draw and GetText.
    m_hasText = text != nullptr;
    if (!text) return;
    m_text = text;
    // Capped to the rectangle: a text 300 wide in a label 200 wide is recorded as 200.
    m_textHeight = std::min(m_font ? m_font->GetTextHeight(text) : 0, m_bottom - m_top);
    m_textWidth = std::min(m_font ? m_font->GetPrefixWidth(text, -1, true) : 0, m_right - m_left);
}

void CUILabel::Draw(const CImageView& view, int x, int y) {
    if (!m_hasText || m_state == kUIHidden || !m_font) return;
    m_font->DrawText(view, m_text.c_str(), m_left + x, m_top + y, m_right + x, m_bottom + y, -1);
}
