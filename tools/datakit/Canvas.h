// Pictures drawn in palette indices on one fixed 15-bit palette (a 6 x 6 x 6 colour cube and 40
// greys), with labels set in the game's own TrueType text. Everything the generator draws is
// deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

// The shared palette, 256 15-bit colours.
const std::vector<uint16_t>& Palette();
// The palette index nearest to an RGB colour (8 bits per channel).
uint8_t Colour(int r, int g, int b);

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // palette indices, width x height
    std::vector<uint8_t> alpha;   // 5-bit alphas (0 transparent, 31 opaque); empty: opaque

    Canvas(int w, int h, uint8_t fill);
    void Rect(int x0, int y0, int x1, int y1, uint8_t index);  // inclusive
    void Frame(int x0, int y0, int x1, int y1, int thickness, uint8_t index);
    // Vertical blend between two colours over the whole canvas.
    void Gradient(int r0, int g0, int b0, int r1, int g1, int b1);
    // A line of text with its cell's top-left at (x, y); returns its width.
    int Text(const std::string& text, int x, int y, int pixelHeight, bool bold, uint8_t index);
    // Centred horizontally on cx.
    void TextCentred(const std::string& text, int cx, int y, int pixelHeight, bool bold,
                     uint8_t index);
    int TextWidth(const std::string& text, int pixelHeight, bool bold) const;
    // Words set in lines no wider than width, one below the other, from the top at y: from x on,
    // or centred on x when centred. Returns the y below the last line.
    int Paragraph(const std::string& text, int x, int y, int width, int pixelHeight, bool bold, uint8_t index,
                  bool centred = false);
    // The largest height up to the preferred one at which the text keeps a margin inside a button
    // of the given width (its frame and a little air each side); never below a legible 8 pixels.
    int LabelHeight(const std::string& text, int preferred, int buttonWidth, bool bold) const;
    // Marks every pixel transparent, then Rect and Text calls may be made opaque with Opaque.
    void MakeTransparent();
    void Opaque(int x0, int y0, int x1, int y1);
    // The "CD" block of the canvas (run-coded when it has an alpha plane).
    std::vector<uint8_t> Block() const;
};

}  // namespace datakit
