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
