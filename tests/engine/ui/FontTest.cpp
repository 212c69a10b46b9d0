/*
 * Exercises font caching, measuring, line breaking and drawing, for system faces as well as for
 * fonts made of sprite frames. The manager test compares pointers, so an equal pointer means a
 * cached font was handed out again. The TrueType measuring test takes widths from the font itself
 * and reuses them as limits, so it does not depend on exact glyph sizes. The drawing tests render
 * into small memory buffers and look at single pixels, where untouched ones read as zero. The
 * sprite font test uses fixed pixel numbers instead, because its glyphs come from the test bank.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/ui/DibBlendTables.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/SpriteFont.h"
#include "engine/ui/TrueTypeFont.h"
#include "tests/engine/ui/UITestBank.h"
#include "tests/support/TempFolder.h"

TEST(FontManager, CachesByRequestIgnoringFaceCaseAndUnusedShadowFields) {
    CFontManager m;
    CTrueTypeFont* a = m.GetTrueTypeFont("arial", 12, 0xFFFF8000, true, false, false, 0, 0, 0);
    // Font a has its shadow off, so the offsets 3 and 4 and the colour 0x123 must not make a
    // second entry.
    EXPECT_EQ(m.GetTrueTypeFont("ARIAL", 12, 0xFFFF8000, true, false, false, 3, 4, 0x123), a);
    EXPECT_NE(m.GetTrueTypeFont("arial", 14, 0xFFFF8000, true, false, false, 0, 0, 0), a);
    EXPECT_NE(m.GetTrueTypeFont("arial", 12, 0xFFFFFF00, true, false, false, 0, 0, 0), a);
    EXPECT_NE(m.GetTrueTypeFont("arial", 12, 0xFFFF8000, false, false, false, 0, 0, 0), a);
    CTrueTypeFont* s = m.GetTrueTypeFont("Arial", 16, 0xFFFFFF00, false, false, true, 1, 1, 0);
    EXPECT_EQ(m.GetTrueTypeFont("arial", 16, 0xFFFFFF00, false, false, true, 1, 1, 0), s);
    // With the shadow on, an offset or the shadow colour alone is enough to make a different font.
    EXPECT_NE(m.GetTrueTypeFont("arial", 16, 0xFFFFFF00, false, false, true, 2, 1, 0), s);
    EXPECT_NE(m.GetTrueTypeFont("arial", 16, 0xFFFFFF00, false, false, true, 1, 1, 5), s);

    const testsupport::TempFolder dir;
    ASSERT_TRUE(uitest::StandardWriter().Save(dir / "score.bin"));
    CSpriteFont* f = m.GetSpriteFont("bigscore", (dir / "score.bin").c_str(), "Glyphs");
    ASSERT_NE(f->m_sprite, nullptr);
    // The name alone finds a cached sprite font, in either case; the other path and sprite name
    // given here have no effect.
    EXPECT_EQ(m.GetSpriteFont("BIGSCORE", "elsewhere.bin", "x"), f);
    // A missing bank gives a font that measures nothing.
    CSpriteFont* none = m.GetSpriteFont("none", (dir / "missing.bin").c_str(), "Glyphs");
    EXPECT_EQ(none->GetLineHeight(), 0);
    EXPECT_EQ(none->FindLineBreak("abc", 1), -1);
    m.Clear();
}

TEST(TrueTypeFont, ShadowOffsetsFollowTheSizeWhenNotGiven) {
    // Sizes 12 and 13 give a shadow of 1,0 and size 14 gives 1,1. The last two rows show that one
    // nonzero offset keeps both as given: 0,-1 at size 20 stays 0,-1 and the zero is not replaced
    // by 2.
    struct Case { int size, x, y, ex, ey; } cases[] = {
        {12, 0, 0, 1, 0}, {13, 0, 0, 1, 0}, {14, 0, 0, 1, 1}, {20, 0, 0, 2, 2}, {38, 0, 0, 3, 3},
        {12, 3, 0, 3, 0}, {20, 0, -1, 0, -1},
    };
    for (const Case& c : cases) {
        CTrueTypeFont f("Arial", c.size, 0xFFFFFF, false, false, true, c.x, c.y, 0);
        EXPECT_EQ(f.GetShadowX(), c.ex) << c.size;
        EXPECT_EQ(f.GetShadowY(), c.ey) << c.size;
    }
    // Without the shadow flag the offset stays 0, although size 20 would give 2.
    CTrueTypeFont plain("Arial", 20, 0xFFFFFF, false, false, false, 0, 0, 0);
    EXPECT_EQ(plain.GetShadowX(), 0);
}

TEST(TrueTypeFont, MeasuresPrefixesAndBreaksLines) {
    CTrueTypeFont f("Arial", 16, 0xFFFFFF, false, false, false, 0, 0, 0);
    ASSERT_TRUE(f.HasFace());
    EXPECT_GE(f.GetLineHeight(), 16);
    EXPECT_EQ(f.GetTextHeight(""), f.GetLineHeight());
    // The count of -1 measures the whole string. The last argument tells whether trailing blanks
    // count, which is why the same text with a space and a tab gives ab again when it is false.
    const int ab = f.GetPrefixWidth("ab", -1, true);
    EXPECT_GT(ab, 0);
    EXPECT_EQ(f.GetPrefixWidth("ab \t", -1, false), ab);
    EXPECT_GT(f.GetPrefixWidth("ab \t", -1, true), ab);
    EXPECT_EQ(f.GetPrefixWidth("ab\n\n", -1, false), ab);
    EXPECT_EQ(f.GetPrefixWidth("abcd", 2, false), ab);
    EXPECT_EQ(f.GetPrefixWidth("  ", -1, false), 0);

    // The first two words fit, the first letter of the third does not.
    const int twoWords = f.GetPrefixWidth("abc def", 7, true);
    const int withG = f.GetPrefixWidth("abc def g", 9, true);
    // Makes sure that the limit of twoWords + 1 really lies before the end of the g; otherwise the
    // expected break at 7, the space after def, would prove nothing.
    ASSERT_LT(twoWords + 1, withG);
    EXPECT_EQ(f.FindLineBreak("abc def ghi", twoWords + 1), 7);
    EXPECT_EQ(f.FindLineBreak("abc def ghi", 10000), -1);
    // A newline breaks at its own index even when the width is ample.
    EXPECT_EQ(f.FindLineBreak("ab\ncd", 10000), 2);
    EXPECT_EQ(f.FindLineBreak("", 10), -1);
    // A text that overflows only by its last character still breaks at its last space.
    const int almost = f.GetPrefixWidth("abc de", 5, true);
    // The limit is the width of "abc d", so only the final e overflows and the break falls on the
    // space at index 3.
    EXPECT_EQ(f.FindLineBreak("abc de", almost), 3);
    // A long word without spaces breaks after the character that overflowed; a single word
    // that overflows only by its last character has nowhere to break.
    EXPECT_EQ(f.FindLineBreak("abcdefgh", ab), 2);
    EXPECT_EQ(f.FindLineBreak("abc", ab), -1);
}

TEST(TrueTypeFont, FaceNamesOf31CharactersMakeNoFont) {
    CTrueTypeFont f(std::string(31, 'x').c_str(), 16, 0xFFFFFF, false, false, false, 0, 0, 0);
    EXPECT_FALSE(f.HasFace());
    EXPECT_GT(f.GetLineHeight(), 0);  // measured with the default face
    uitest::Buffer buf(64, 32, 32);
    f.DrawText(buf.view, "abc", 0, 0, 63, 31, -1);
    for (uint8_t b : buf.pixels) ASSERT_EQ(b, 0);
    // One character less is accepted, which fixes the limit at 30 characters.
    CTrueTypeFont g(std::string(30, 'x').c_str(), 16, 0xFFFFFF, false, false, false, 0, 0, 0);
    EXPECT_TRUE(g.HasFace());
}

TEST(TrueTypeFont, DrawsInkInsideTheClipOnly) {
    CTrueTypeFont f("Arial", 20, 0xFFFFFF, true, false, true, 0, 0, 0x0000FF);
    uitest::Buffer buf(120, 40, 32);
    // Newlines alone must leave the buffer black, so the pixels counted below can only come from
    // the second call.
    f.DrawTextInRect(buf.view, 5, 5, "\n\n", 0, 0, 119, 39, -1);
    for (uint8_t b : buf.pixels) ASSERT_EQ(b, 0);
    // The text starts at x 5 but the clip at 10, so its left part has to be cut off.
    f.DrawTextInRect(buf.view, 5, 5, "Wide text", 10, 0, 60, 39, -1);
    int ink = 0, shadow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const uint32_t v = buf.At(x, y) & 0xFFFFFF;
            if (v == 0) continue;
            EXPECT_GE(x, 10);
            // The shadow may pass the right clip edge by its own offset: at size 20 that is 2, so
            // column 62 is the last one allowed.
            EXPECT_LE(x, 60 + f.GetShadowX());
            // Only pure text and pure shadow colours are counted; blended edge pixels match
            // neither. The low thresholds leave room for differing glyph shapes.
            if (v == 0xFFFFFF) ++ink;
            if (v == 0x0000FF) ++shadow;
        }
    EXPECT_GT(ink, 20);
    EXPECT_GT(shadow, 5);
}

// Coverage blending: 255 writes the colour, 0 leaves the pixel, anything between mixes.
TEST(TrueTypeFont, BlendsCoverageAtEachDepth) {
    const uint32_t colour = 0x00F08010;  // red F0, green 80, blue 10
    const uint8_t cov[3] = {0, 128, 255};
    BuildBlendTables();
    // Coverage is cut to five bits, so 128 becomes 16 of 32, and each product is divided on its
    // own. Red: 8 + 30 * 16 / 32 - 8 * 16 / 32 = 8 + 15 - 4 = 19.
    auto blend5 = [](int d, int s, int a) { return std::clamp(d + s * a / 32 - d * a / 32, 0, 31); };
    for (int depth : {15, 16, 24, 32}) {
        uitest::Buffer buf(3, 1, depth);
        // A background of red 8, green 16, blue 24 in 5-bit terms.
        for (int x = 0; x < 3; ++x) {
            // Depth 15 needs its own case, as 15 / 8 would give one byte for a pixel that takes
            // two.
            uint8_t* p = buf.pixels.data() + x * (depth == 15 ? 2 : depth / 8);
            if (depth == 15) StoreU16(p, uint16_t((8 << 10) | (16 << 5) | 24));
            else if (depth == 16) StoreU16(p, uint16_t((8 << 11) | (32 << 5) | 24));
            else p[0] = 24 << 3, p[1] = 16 << 3, p[2] = 8 << 3;
        }
        CTrueTypeFont::BlendCoverage(buf.view, colour, 0, 0, 2, 0, cov, 3, 1);
        const uint32_t a = 128 >> 3;
        if (depth == 15) {
            EXPECT_EQ(buf.At(0, 0), uint32_t((8 << 10) | (16 << 5) | 24));
            EXPECT_EQ(buf.At(1, 0), uint32_t((blend5(8, 0xF0 >> 3, a) << 10) |
                                             (blend5(16, 0x80 >> 3, a) << 5) | blend5(24, 0x10 >> 3, a)));
            EXPECT_EQ(buf.At(2, 0), uint32_t((0xF0 >> 3 << 10) | (0x80 >> 3 << 5) | (0x10 >> 3)));
        } else if (depth == 16) {
            // Green is mixed in five bits and shifted by 6, so the lowest of its six bits stays 0
            // in a blended pixel.
            EXPECT_EQ(buf.At(1, 0), uint32_t((blend5(8, 0xF0 >> 3, a) << 11) |
                                             (blend5(16, 0x80 >> 3, a) << 6) | blend5(24, 0x10 >> 3, a)));
            EXPECT_EQ(buf.At(2, 0), uint32_t((0xF0 >> 3 << 11) | (0x80 >> 2 << 5) | (0x10 >> 3)));
        } else {
            const uint32_t mid = buf.At(1, 0);
            // The weights 127 and 128 add up to 255 but the divisor is 256, so results fall
            // slightly short: green 128 over 128 gives 32640 / 256 = 127. Blue comes to 103 and
            // red to 151.
            EXPECT_EQ(mid & 0xFF, uint32_t((192 * 127 + 0x10 * 128) / 256));
            EXPECT_EQ((mid >> 8) & 0xFF, uint32_t((128 * 127 + 0x80 * 128) / 256));
            EXPECT_EQ((mid >> 16) & 0xFF, uint32_t((64 * 127 + 0xF0 * 128) / 256));
            // Full coverage must give the exact colour, which the mixing formula with its divisor
            // of 256 would miss.
            EXPECT_EQ(buf.At(2, 0) & 0xFFFFFF, 0xF08010u);
        }
    }
    // The rectangle is limited to the view; the coverage stays anchored at its given corner.
    uitest::Buffer small(2, 2, 32);
    // Only the centre is covered. With the corner at -1,-1 it lands on pixel 0,0; anchoring the
    // array at the clipped corner would move it to 1,1.
    const uint8_t full[9] = {0, 0, 0, 0, 255, 0, 0, 0, 0};
    CTrueTypeFont::BlendCoverage(small.view, 0xFFFFFF, -1, -1, 5, 5, full, 3, 3);
    EXPECT_EQ(small.At(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(small.At(1, 0), 0u);
}

TEST(TrueTypeFont, TextStartingLeftOfTheViewIsCutNotWrapped) {
    // The coverage is as wide as the view; what lies beyond it is lost, never read from the
    // next row.
    CTrueTypeFont f("Arial", 14, 0xFFFFFF, false, false, false, 0, 0, 0);
    uitest::Buffer buf(64, 32, 32);
    f.DrawText(buf.view, "WWWWWWWWWWWWWWWWWW", -50, 4, 63, 31, -1);
    // The coverage is 64 columns wide and starts at -50, so it ends at column 13 and everything
    // from 14 on must stay black.
    for (int y = 0; y < 32; ++y)
        for (int x = 14; x < 64; ++x) ASSERT_EQ(buf.At(x, y), 0u) << x << "," << y;
    uitest::Buffer rect(64, 32, 32);
    // A clip that starts further left, at -60, must not change where the text is cut.
    f.DrawTextInRect(rect.view, -50, 4, "WWWWWWWWWWWWWWWWWW", -60, 0, 63, 31, -1);
    for (int y = 0; y < 32; ++y)
        for (int x = 14; x < 64; ++x) ASSERT_EQ(rect.At(x, y), 0u) << x << "," << y;
}

TEST(SpriteFont, MeasuresAndWrapsByGlyphFrames) {
    CSpriteBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(uitest::StandardBank()));
    CSpriteFont f(bank.CreateSprite("Glyphs"));
    EXPECT_EQ(f.GetLineHeight(), 8);
    // An empty text has no height here, whereas the TrueType font gives it one line.
    EXPECT_EQ(f.GetTextHeight(""), 0);
    EXPECT_EQ(f.GetTextHeight("a"), 8);
    EXPECT_EQ(f.GetPrefixWidth("a b", -1, false), 16);
    EXPECT_EQ(f.GetPrefixWidth("a b", 1, false), 6);
    EXPECT_EQ(f.FindLineBreak("abc def", 25), 3);
    EXPECT_EQ(f.FindLineBreak("abcdef", 25), 3);
    EXPECT_EQ(f.FindLineBreak("ab\ncd", 100), 2);
    // A right edge narrower than one glyph puts one glyph on each line.
    uitest::Buffer buf(40, 40, 15);
    // The right edge of 3 is less than the 6 pixels of an a, so the three glyphs start at rows 0,
    // 8 and 16 and row 24 stays empty.
    f.DrawText(buf.view, "abc", 0, 0, 3, 39, -1);
    EXPECT_EQ(buf.At(0, 0), 0x7FFFu);
    EXPECT_EQ(buf.At(0, 8), 0x7FFFu);
    EXPECT_EQ(buf.At(0, 16), 0x7FFFu);
    EXPECT_EQ(buf.At(6, 0), 0u);
    EXPECT_EQ(buf.At(0, 24), 0u);
    // Drawing in a rectangle clips to it and restores the sprite's clip.
    uitest::Buffer clip(40, 10, 15);
    f.DrawTextInRect(clip.view, 0, 0, "abcdef", 0, 0, 10, 10, -1);
    // The right edge is inclusive: column 10 is drawn, column 11 is not.
    EXPECT_EQ(clip.At(10, 0), 0x7FFFu);
    EXPECT_EQ(clip.At(11, 0), 0u);
    // If the clip of the rectangle stayed on the sprite, later draws would be cut at column 10.
    EXPECT_EQ(f.m_sprite->GetClipRect().right, 1000000);
}
