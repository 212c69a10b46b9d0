// Draws a small screen of toolkit elements at each display depth and compares it with the
// checked-in pictures in golden/ (binary PPM). QUARBY_UPDATE_GOLDEN=1 writes them instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "tests/engine/ui/UITestBank.h"

namespace {

// The stored pictures have this size, so changing it means writing them again.
constexpr int kWidth = 240, kHeight = 140;

std::vector<uint8_t> GoldenBank() {
    // Extends the standard bank, because the screen also needs its Button6 sprite.
    CSpriteBankWriter w = uitest::StandardWriter();
    // A 12x8 picture: an opaque red frame, a half-translucent blue middle, transparent corners.
    std::vector<uint8_t> idx(96), alpha(96);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const size_t i = size_t(y * 12 + x);
            const bool edge = x == 0 || y == 0 || x == 11 || y == 7;
            idx[i] = edge ? 2 : 4;
            // Alpha runs from 0 to 31, so 16 is about half.
            alpha[i] = edge ? 31 : 16;
            // Comes last so that it overrides the frame: it clears a 2x2 block in each corner, 16
            // pixels in all.
            if ((x < 2 || x > 9) && (y < 2 || y > 5)) alpha[i] = 0;
        }
    w.AddSimpleSprite("Badge", {w.AddImage(uitest::Masked(12, 8, idx, alpha))}, 0, 0);
    return w.Build();
}

// A background that shows blending: a smooth ramp of colours.
void FillBackground(uitest::Buffer& b) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Integer division keeps the ramps below full: the last column gives 239 * 255 / 240 =
            // 253.
            const int r = (x * 255) / kWidth, g = (y * 255) / kHeight, bl = 96;
            uint8_t* p = b.pixels.data() + size_t(y) * size_t(b.view.pitch) +
                         size_t(x) * size_t(b.view.bitsPerPixel == 32 ? 4 : 2);
            // Each depth packs the same colour in its own way. At 32 bits the bytes go blue,
            // green, red, 0, which Buffer::At reads back as 0x00RRGGBB.
            if (b.view.bitsPerPixel == 15) StoreU16(p, Rgb24To15(uint8_t(r), uint8_t(g), uint8_t(bl)));
            else if (b.view.bitsPerPixel == 16) StoreU16(p, Rgb24To16(uint8_t(r), uint8_t(g), uint8_t(bl)));
            else p[0] = uint8_t(bl), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = 0;
        }
}

// Returns void because ASSERT_TRUE cannot be used in a function that returns a value; the picture
// goes back through buf.
void DrawScreen(uitest::Buffer& buf, int depth) {
    // The sprite depth is global, so it is set to match the buffer before the bank loads and put
    // back to 0 at the end.
    SetSpriteDisplayDepth(depth);
    CSpriteBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(GoldenBank()));
    FillBackground(buf);
    // Declared after the bank, so the manager and the elements it owns are destroyed first.
    CUIManager ui;
    // Sprites at normal and double size.
    CSprite* badge = bank.CreateSprite("Badge");
    CSprite* big = bank.CreateSprite("Badge");
    auto* s1 = new CUISprite(1, badge);
    auto* s2 = new CUISprite(2, big);
    s2->m_doubleSize = 1;
    // Wrapping a sprite in a CUISprite moves it back to 0, so the positions must be set after the
    // elements exist.
    badge->SetPosition(4, 4);
    big->SetPosition(20, 4);
    ui.AddElement(s1);
    ui.AddElement(s2);
    // One button per state, 1 to 6, in a row.
    for (int state = 1; state <= 6; ++state) {
        // Steps of 24 leave 4 pixels between the 20-pixel buttons, which start at x 4, 28 and so
        // on up to 124.
        auto* b = new CUIButton(10 + state, bank.CreateSprite("Button6"), 4 + (state - 1) * 24, 40, -1, 0, 0);
        b->m_state = state;
        ui.AddElement(b);
    }
    // The label and the field take these fonts by address, so both must live until the drawing is
    // done.
    CTrueTypeFont title("Arial", 16, 0xFFFFFF00, true, false, true, 0, 0, 0xFF000000);
    CTrueTypeFont body("arial", 12, 0xFFFFFFFF, false, false, false, 0, 0, 0);
    ui.AddElement(new CUILabel(20, &title, "Golden Screen", 60, 4, 230, 30));
    auto* field = new CUITextField(21, &body, nullptr, 4, 60, 150, 130, true);
    // Must come before the text, because by default a field keeps only its newest line.
    field->ResetLines(4);
    field->m_alignment = 1;
    field->AppendLine("A text field that wraps its lines");
    // AppendLine leaves an empty line open, and this text goes there.
    field->AppendText("edit");
    field->SetEnabled(true);
    field->m_state = kUIClicked;
    ui.AddElement(field);
    ui.Draw(buf.view, 0, 0);
    // Sprites drawn through an origin, one of them cut by its clip rectangle, and clipped text.
    badge->SetPosition(0, 0);
    big->SetPosition(0, 0);
    big->SetClipRect({180, 60, 186, 100});
    badge->Draw(buf.view, 160, 60, false);
    big->Draw(buf.view, 180, 60, true);
    title.DrawTextInRect(buf.view, 150, 100, "Clipped text", 160, 95, 230, 130, -1);
    SetSpriteDisplayDepth(0);
}

// The header takes 15 bytes and each pixel three, so a picture has 15 + 240 * 140 * 3 = 100815
// bytes.
std::string Ppm(const uitest::Buffer& b) {
    std::ostringstream out;
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t v = b.At(x, y);
            uint8_t r, g, bl;
            // Channels are shifted up without filling the low bits, so a full 5-bit channel
            // becomes 31 << 3 = 248, not 255. The stored pictures depend on this.
            if (b.view.bitsPerPixel == 15) r = uint8_t(((v >> 10) & 31) << 3), g = uint8_t(((v >> 5) & 31) << 3), bl = uint8_t((v & 31) << 3);
            else if (b.view.bitsPerPixel == 16) r = uint8_t(((v >> 11) & 31) << 3), g = uint8_t(((v >> 5) & 63) << 2), bl = uint8_t((v & 31) << 3);
            else r = uint8_t(v >> 16), g = uint8_t(v >> 8), bl = uint8_t(v);
            out.put(char(r)).put(char(g)).put(char(bl));
        }
    return out.str();
}

}  // namespace

TEST(UIGolden, ScreenMatchesAtEachDepth) {
    const char* update = std::getenv("QUARBY_UPDATE_GOLDEN");
    // The null test comes first, since a std::string must not be built from the null that getenv
    // returns for an unset variable.
    const bool write = update && std::string(update) == "1";
    for (int depth : {15, 16, 32}) {
        uitest::Buffer buf(kWidth, kHeight, depth);
        DrawScreen(buf, depth);
        const std::string picture = Ppm(buf);
        const std::string path =
            std::string(QUARBY_SOURCE_DIR) + "/tests/engine/ui/golden/screen" + std::to_string(depth) + ".ppm";
        if (write) {
            // Binary mode matters on Windows, where text mode would write each byte of value 10 as
            // two bytes.
            std::ofstream f(path, std::ios::binary);
            f << picture;
            ASSERT_TRUE(f.good()) << path;
            continue;
        }
        std::ifstream f(path, std::ios::binary);
        ASSERT_TRUE(f.good()) << "missing " << path << " (run with QUARBY_UPDATE_GOLDEN=1 to write it)";
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Stops on a size mismatch, because the loop below indexes both strings by the length of
        // picture.
        ASSERT_EQ(expected.size(), picture.size()) << path;
        // To find the pixel from first, subtract the 15 header bytes and divide by 3; dividing
        // that by 240 gives the row.
        size_t differing = 0, first = std::string::npos;
        for (size_t i = 0; i < picture.size(); ++i)
            if (picture[i] != expected[i]) {
                ++differing;
                if (first == std::string::npos) first = i;
            }
        EXPECT_EQ(differing, 0u) << depth << "-bit screen differs from " << path << " first at byte " << first;
    }
}
