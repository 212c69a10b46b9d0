// The world's font registry: each font is made on first request and shared afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFont;
class CTrueTypeFont;
class CSpriteFont;
class CSpriteBank;

class CFontManager {
public:
    CFontManager() = default;
    ~CFontManager() { Clear(); }
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

    CTrueTypeFont* GetTrueTypeFont(const char* face, int size, uint32_t color, bool bold, bool italic,
                                   bool shadow, int shadowX, int shadowY, uint32_t shadowColor);
    CSpriteFont* GetSpriteFont(const char* name, const char* bankPath, const char* spriteName);
    // The font itself when every text is at most width pixels wide in it; else the same face at
    // the largest smaller size, down to minSize, in which they all are (minSize when none is).
    // Fonts that this manager did not make come back as they are.
    CFont* FitToWidth(CFont* font, const std::vector<std::string>& texts, int width, int minSize);
    void Clear();

private:
    struct TrueTypeEntry {
        std::string face;
        int size;
        uint32_t color;
        bool bold, italic, shadow;
        int shadowX, shadowY;
        uint32_t shadowColor;
        CTrueTypeFont* font;
    };
    struct SpriteEntry {
        std::string name;
        CSpriteBank* bank;
        CSpriteFont* font;
    };
    std::vector<TrueTypeEntry> m_trueType;
    std::vector<SpriteEntry> m_sprite;
};
