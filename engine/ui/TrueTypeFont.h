// TrueType text: rendered white-on-black into a shared offscreen coverage buffer, then blended
// into the target in the font's colour, optionally after a shadow pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/Dib.h"
#include "engine/ui/Font.h"

namespace platform {
class TextFace;
}

class CTrueTypeFont : public CFont {
public:
    CTrueTypeFont(const char* face, int size, uint32_t color, bool bold, bool italic, bool shadow,
                  int shadowX, int shadowY, uint32_t shadowColor);
    ~CTrueTypeFont() override;

    bool Init(const char* face, int size, uint32_t color, bool bold, bool italic, bool shadow,
              int shadowX, int shadowY, uint32_t shadowColor);

    void DrawText(const CImageView& view, const char* text, int left, int top, int right, int bottom,
                  int maxChars) override;
    void DrawTextInRect(const CImageView& view, int x, int y, const char* text, int clipLeft,
                        int clipTop, int clipRight, int clipBottom, int maxChars) override;
    int GetLineHeight() override;
    int GetTextHeight(const char* text) override;
    int FindLineBreak(const char* text, int maxWidth) override;
    int GetPrefixWidth(const char* text, int count, bool keepTrailingBlanks) override;

    bool HasFace() const { return m_face != nullptr; }
    int GetShadowX() const { return m_shadowX; }
    int GetShadowY() const { return m_shadowY; }

    // Blends a colour into the view through a coverage buffer of coverageWidth x coverageHeight
    // whose (0, 0) belongs to the rectangle's top-left corner (rectangle inclusive, limited to the
    // view and to the coverage here).
    static void BlendCoverage(const CImageView& view, uint32_t color, int left, int top, int right,
                              int bottom, const uint8_t* coverage, int coverageWidth,
                              int coverageHeight);

private:
    void Paint(const CImageView& view, const char* text, int count, bool singleLine,
               const DibRect& s, const DibRect& r, int dx);

    std::unique_ptr<platform::TextFace> m_face;
    uint32_t m_color = 0;
    uint8_t m_shadow = 0;
    int32_t m_shadowX = 0, m_shadowY = 0;
    uint32_t m_shadowColor = 0;
};
