// Text drawing interface shared by sprite fonts and TrueType fonts. Fonts are owned by the
// world's font manager; everyone else holds plain pointers.
#pragma once

#include <cstdint>

struct CImageView;

class CFont {
public:
    virtual void DrawText(const CImageView& view, const char* text, int left, int top, int right,
                          int bottom, int maxChars) = 0;
    virtual void DrawTextInRect(const CImageView& view, int x, int y, const char* text, int clipLeft,
                                int clipTop, int clipRight, int clipBottom, int maxChars) = 0;
    virtual int GetLineHeight() = 0;
    virtual int GetTextHeight(const char* text) = 0;
    virtual int FindLineBreak(const char* text, int maxWidth) = 0;
    virtual int GetPrefixWidth(const char* text, int count, bool keepTrailingBlanks) = 0;
    // The manager deletes fonts through this pointer.
    virtual ~CFont() = default;
};
