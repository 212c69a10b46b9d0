/*
 * Draws and measures text with a single sprite whose frames are the glyphs, indexed by character
 * code. Measuring and drawing both move that sprite's current frame, and drawing also moves its
 * position.
 */
#include "engine/ui/SpriteFont.h"

#include <algorithm>
#include <cstring>

#include "engine/ui/SpriteBank.h"

// The cast makes the index the same whether or not char is signed: 'A' selects frame 65, byte 0xE9
// selects -23. Callers check m_sprite first.
void CSpriteFont::SelectGlyph(char c) { m_sprite->SetFrame(int(int8_t(c))); }

int CSpriteFont::GlyphWidth(char c) {
    SelectGlyph(c);
    return m_sprite->GetWidth();
}

void CSpriteFont::DrawText(const CImageView& view, const char* text, int left, int top, int right,
                           int bottom, int maxChars) {
    if (!m_sprite || !text) return;
    int x = left, y = top;
    for (int i = 0; text[i] && (maxChars < 0 || i < maxChars); ++i) {
        m_sprite->SetPosition(float(x), float(y));
        SelectGlyph(text[i]);
        m_sprite->DrawAtPosition(view);
        x += m_sprite->GetWidth();
        // Wrapping is tested after drawing, so the glyph that crosses the right edge stays on its
        // row. With left 0, right 20 and 8-wide glyphs, the third ends at 24 and the fourth starts
        // the next row.
        if (x > right) {
            y += m_sprite->GetHeight();
            x = left;
        }
        if (y > bottom) break;
    }
}

void CSpriteFont::DrawTextInRect(const CImageView& view, int x, int y, const char* text, int clipLeft,
                                 int clipTop, int clipRight, int clipBottom, int maxChars) {
    if (!m_sprite || !text) return;
    // The clip rectangle persists in the sprite, so it is put back after the loop.
    const DibRect saved = m_sprite->GetClipRect();
    m_sprite->SetClipRect({clipLeft, clipTop, clipRight, clipBottom});
    for (int i = 0; text[i] && (maxChars < 0 || i < maxChars); ++i) {
        m_sprite->SetPosition(float(x), float(y));
        SelectGlyph(text[i]);
        m_sprite->DrawAtPosition(view);
        x += m_sprite->GetWidth();
    }
    m_sprite->SetClipRect(saved);
}

int CSpriteFont::GetLineHeight() {
    if (!m_sprite) return 0;
    // Measuring steps through all frames, so the caller's frame is restored afterwards.
    const int keep = m_sprite->GetFrameIndex();
    int h = 0;
    for (int i = 0; i < m_sprite->GetFrameCount(); ++i) {
        m_sprite->SetFrame(i);
        h = std::max(h, m_sprite->GetHeight());
    }
    m_sprite->SetFrame(keep);
    return h;
}

int CSpriteFont::GetTextHeight(const char* text) {
    if (!m_sprite || !text) return 0;
    int h = 0;
    for (int i = 0; text[i]; ++i) {
        SelectGlyph(text[i]);
        h = std::max(h, m_sprite->GetHeight());
    }
    return h;
}

// Returns -1 when the text fits. With 10-wide glyphs and maxWidth 35, "ab cd" overflows at index 3
// and breaks at the space, 2.
int CSpriteFont::FindLineBreak(const char* text, int maxWidth) {
    if (!text || !*text) return -1;
    int lastSpace = 0, sum = 0;
    for (int i = 0; text[i]; ++i) {
        if (text[i] == '\n') return i;
        if (text[i] == ' ') lastSpace = i;
        sum += m_sprite ? GlyphWidth(text[i]) : 0;
        // Zero means no space seen, so a leading space is no break point.
        if (sum > maxWidth) return lastSpace != 0 ? lastSpace : i - 1;
    }
    return -1;
}

int CSpriteFont::GetPrefixWidth(const char* text, int count, bool) {
    if (!m_sprite || !text) return 0;
    const int len = int(std::strlen(text));
    // A negative or too large count measures the whole text.
    if (count < 0 || count > len) count = len;
    int w = 0;
    for (int i = 0; i < count; ++i) w += GlyphWidth(text[i]);
    return w;
}
