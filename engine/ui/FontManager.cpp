/*
 * Creates fonts on request and keeps them in two lists, so that asking again for the same font
 * returns the same object. TrueType fonts are matched by their whole description, sprite fonts by
 * name alone. The manager owns what it hands out until Clear.
 */
#include "engine/ui/FontManager.h"

#include "engine/ui/SpriteBank.h"
#include "engine/ui/SpriteFont.h"
#include "engine/ui/TrueTypeFont.h"

namespace {
// Ignores case for ASCII letters only, whatever the locale; a null b matches nothing.
bool SameName(const std::string& a, const char* b) {
    if (!b || a.size() != std::char_traits<char>::length(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}
}  // namespace

CTrueTypeFont* CFontManager::GetTrueTypeFont(const char* face, int size, uint32_t color, bool bold,
                                             bool italic, bool shadow, int shadowX, int shadowY,
                                             uint32_t shadowColor) {
    for (const TrueTypeEntry& e : m_trueType) {
        if (!SameName(e.face, face ? face : "") || e.size != size || e.color != color ||
            e.bold != bold || e.italic != italic || e.shadow != shadow)
            continue;
        // Shadow offset and colour matter only when there is a shadow; otherwise differing values
        // still find the same font.
        if (shadow && (e.shadowX != shadowX || e.shadowY != shadowY || e.shadowColor != shadowColor))
            continue;
        return e.font;
    }
    auto* font = new CTrueTypeFont(face, size, color, bold, italic, shadow, shadowX, shadowY, shadowColor);
    m_trueType.push_back({face ? face : "", size, color, bold, italic, shadow, shadowX, shadowY,
                          shadowColor, font});
    return font;
}

CFont* CFontManager::FitToWidth(CFont* font, const std::vector<std::string>& texts, int width, int minSize) {
    auto fits = [&](CFont* f) {
        for (const std::string& t : texts)
            if (f->GetPrefixWidth(t.c_str(), int(t.size()), false) > width) return false;
        return true;
    };
    if (!font || fits(font)) return font;
    for (size_t i = 0; i < m_trueType.size(); ++i) {
        if (m_trueType[i].font != font) continue;
        // A copy, because GetTrueTypeFont may append to m_trueType and move its entries.
        const TrueTypeEntry e = m_trueType[i];  // the list grows below
        CFont* smaller = font;
        // From size 12 with minSize 10 this tries 11, then 10, and returns 10 even if the text is
        // still too wide. Each size tried stays in the list.
        for (int size = e.size - 1; size >= minSize; --size) {
            smaller = GetTrueTypeFont(e.face.c_str(), size, e.color, e.bold, e.italic, e.shadow, e.shadowX, e.shadowY,
                                      e.shadowColor);
            if (fits(smaller)) break;
        }
        return smaller;
    }
    return font;
}

CSpriteFont* CFontManager::GetSpriteFont(const char* name, const char* bankPath, const char* spriteName) {
    // On a match, bankPath and spriteName are not looked at.
    for (const SpriteEntry& e : m_sprite)
        if (SameName(e.name, name ? name : "")) return e.font;
    auto* bank = new CSpriteBank();
    bank->Load(bankPath);
    auto* font = new CSpriteFont(bank->CreateSprite(spriteName));
    m_sprite.push_back({name ? name : "", bank, font});
    return font;
}

void CFontManager::Clear() {
    for (TrueTypeEntry& e : m_trueType) delete e.font;
    for (SpriteEntry& e : m_sprite) {
        // The font goes before the bank that its sprite was created from. Pointers handed out
        // earlier are invalid afterwards.
        delete e.font;
        delete e.bank;
    }
    m_trueType.clear();
    m_sprite.clear();
}
