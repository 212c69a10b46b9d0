// A font whose glyphs are the frames of one sprite: character c is frame c.
#pragma once

#include "engine/ui/Font.h"

class CSprite;

class CSpriteFont : public CFont {
public:
    explicit CSpriteFont(CSprite* sprite) : m_sprite(sprite) {}

    void DrawText(const CImageView& view, const char* text, int left, int top, int right, int bottom,
                  int maxChars) override;
    void DrawTextInRect(const CImageView& view, int x, int y, const char* text, int clipLeft,
                        int clipTop, int clipRight, int clipBottom, int maxChars) override;
    int GetLineHeight() override;
    int GetTextHeight(const char* text) override;
    int FindLineBreak(const char* text, int maxWidth) override;
    int GetPrefixWidth(const char* text, int count, bool keepTrailingBlanks) override;

    CSprite* m_sprite = nullptr;  // owned by its bank

private:
    void SelectGlyph(char c);
    int GlyphWidth(char c);
};
