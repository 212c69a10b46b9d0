/*
 * Measures and rasterizes single-byte text with FreeType, holding one font file open per face
 * object. TextFace::Open calls Init, which loads the file and sets the line's ascent and descent;
 * measuring and Render then draw on the same lazily filled glyph cache, so widths measured
 * beforehand match what is drawn. The library handle and the font folder are shared by the whole
 * process, and the folder counts at the moment a face is opened, so it has to be set before that.
 */
#include "platform/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace platform {
namespace {

std::string g_folder;

// A failed start is kept as null in the static, so later calls return null at once and Init
// reports failure.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

std::string FontPath(bool bold, bool italic) {
    const std::string folder =
        g_folder.empty() ? std::string("/usr/share/fonts/truetype/liberation2") : g_folder;
    const char* style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
    return folder + "/LiberationSans-" + style + ".ttf";
}

class FreeTypeFace : public TextFace {
public:
    ~FreeTypeFace() override {
        if (m_face) FT_Done_Face(m_face);
    }

    bool Init(int pixelHeight, bool bold, bool italic) {
        FT_Library lib = Library();
        if (!lib) return false;
        if (FT_New_Face(lib, FontPath(bold, italic).c_str(), 0, &m_face) != 0) {
            // The destructor and Glyph both test m_face, so it must not keep a value from a failed
            // open.
            m_face = nullptr;
            return false;
        }
        if (pixelHeight < 1) pixelHeight = 1;
        if (FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(pixelHeight)) != 0) return false;
        // Line metrics from the Windows ascent and descent, each rounded to whole pixels.
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
        // Converts font units to pixels. With 2048 units per em and a height of 16 the scale is
        // 1/128, so a Windows ascent of 1854 becomes 14.48 and rounds to 14.
        const double scale = double(pixelHeight) / double(m_face->units_per_EM);
        if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            m_ascent = int(std::lround(os2->usWinAscent * scale));
            m_descent = int(std::lround(os2->usWinDescent * scale));
        } else {
            // Size metrics come in 64ths of a pixel, hence the shift; the descender is negative
            // below the baseline and is turned into a positive height.
            m_ascent = int(m_face->size->metrics.ascender >> 6);
            m_descent = int(-(m_face->size->metrics.descender >> 6));
        }
        return true;
    }

    int LineHeight() override { return m_ascent + m_descent; }
    int Ascent() override { return m_ascent; }

    bool MeasureLine(const char* text, int count, int& width, int& height) override {
        width = 0;
        height = LineHeight();
        if (!text) return false;
        for (int i = 0; i < count && text[i]; ++i) width += Glyph(uint8_t(text[i])).advance;
        return true;
    }

    int LeadingBearing(unsigned char c) override { return Glyph(c).bearing; }

    // Counting starts at one line, so empty text is one line high and a trailing break adds
    // another: "ab" plus a line feed measures two lines. Null text gives 0 by 0.
    void MeasureBlock(const char* text, int count, int& width, int& height) override {
        width = 0;
        height = 0;
        if (!text) return;
        int lineWidth = 0, lines = 1;
        for (int i = 0; i < count && text[i]; ++i) {
            const char c = text[i];
            if (c == '\r' || c == '\n') {
                // A carriage return and line feed pair counts as one break; the count test keeps
                // the look ahead inside the text.
                if (c == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
                width = std::max(width, lineWidth);
                lineWidth = 0;
                ++lines;
                continue;
            }
            lineWidth += Glyph(uint8_t(c)).advance;
        }
        width = std::max(width, lineWidth);
        height = lines * LineHeight();
    }

    void Render(const char* text, int count, bool singleLine, uint8_t* coverage, int pitch, int width,
                int height, int x, int y) override {
        if (!text || !coverage) return;
        int penX = x, lineTop = y;
        for (int i = 0; i < count && text[i]; ++i) {
            const char c = text[i];
            if (!singleLine && (c == '\r' || c == '\n')) {
                if (c == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
                penX = x;
                lineTop += LineHeight();
                continue;
            }
            const GlyphData& g = Glyph(uint8_t(c));
            const int gx = penX + g.left;
            // top counts upwards from the baseline: with line top 0, ascent 14 and top 11 the
            // bitmap starts in row 3.
            const int gy = lineTop + m_ascent - g.top;
            for (int row = 0; row < g.rows; ++row) {
                const int ty = gy + row;
                if (ty < 0 || ty >= height) continue;
                for (int col = 0; col < g.cols; ++col) {
                    const int tx = gx + col;
                    if (tx < 0 || tx >= width) continue;
                    uint8_t& dst = coverage[size_t(ty) * size_t(pitch) + size_t(tx)];
                    // The larger value wins, so overlapping glyphs neither add up nor wrap past
                    // 255, and stronger coverage already in the buffer stays.
                    dst = std::max(dst, g.pixels[size_t(row) * size_t(g.cols) + size_t(col)]);
                }
            }
            penX += g.advance;
        }
    }

private:
    struct GlyphData {
        bool loaded = false;
        int advance = 0, bearing = 0, left = 0, top = 0, rows = 0, cols = 0;
        std::vector<uint8_t> pixels;
    };

    const GlyphData& Glyph(uint8_t c) {
        GlyphData& g = m_glyphs[c];
        if (g.loaded) return g;
        // Set before the attempt, so a character that fails to load is kept as an empty glyph of
        // zero width and is not tried again.
        g.loaded = true;
        if (c < 32 || !m_face) return g;  // control characters take no room
        if (FT_Load_Char(m_face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return g;
        const FT_GlyphSlot slot = m_face->glyph;
        // Advances are in 64ths of a pixel; adding 32 rounds to the nearest: 550 gives 582 >> 6 =
        // 9.
        g.advance = int((slot->advance.x + 32) >> 6);
        g.bearing = int(std::floor(double(slot->metrics.horiBearingX) / 64.0));
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
        g.rows = int(bm.rows);
        g.cols = int(bm.width);
        g.pixels.resize(size_t(g.rows) * size_t(g.cols));
        for (int r = 0; r < g.rows; ++r)
            for (int k = 0; k < g.cols; ++k) {
                // Source rows are stepped by the bitmap's own pitch, which may exceed its width,
                // and are stored without gaps.
                const unsigned v = bm.buffer[r * bm.pitch + k];
                g.pixels[size_t(r) * size_t(g.cols) + size_t(k)] =
                    uint8_t(bm.num_grays == 256 ? v : v * 255 / std::max(1u, unsigned(bm.num_grays - 1)));
            }
        return g;
    }

    FT_Face m_face = nullptr;
    int m_ascent = 0, m_descent = 0;
    std::array<GlyphData, 256> m_glyphs;
};

}  // namespace

std::unique_ptr<TextFace> TextFace::Open(const char* face, int pixelHeight, bool bold, bool italic) {
    (void)face;  // every face the game asks for is served by the one family we ship
    auto f = std::make_unique<FreeTypeFace>();
    if (!f->Init(pixelHeight, bold, italic)) return nullptr;
    return f;
}

void SetTextFontFolder(const char* folder) { g_folder = folder ? folder : ""; }

}  // namespace platform
