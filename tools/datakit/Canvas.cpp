/*
 * Paints pictures as palette indices and packs them into image blocks. Palette and Colour share
 * one layout, cube first and greys after, so a change to one must be made in the other. The shapes
 * come down to Rect, while text is measured and rendered through faces cached by size and weight.
 * Alpha stays empty until MakeTransparent fills it, and Block hands both planes to the encoder.
 */
#include "tools/datakit/Canvas.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "engine/ui/DibWriter.h"
#include "platform/Text.h"

namespace datakit {

namespace {

// The steps are 51 apart, which is why Colour divides by 51 to find a step.
const int kLevels[6] = {0, 51, 102, 153, 204, 255};

// Keeps the top five bits of each channel, red highest: 204 becomes 25.
uint16_t Pack(int r, int g, int b) { return uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); }

// The map owns the faces, so callers must not delete them. A face that fails to open stays null in
// the map and is tried again at the next call.
platform::TextFace* Face(int pixelHeight, bool bold) {
    static std::map<std::pair<int, bool>, std::unique_ptr<platform::TextFace>> faces;
    auto& face = faces[{pixelHeight, bold}];
    if (!face) face = platform::TextFace::Open("Arial", pixelHeight, bold, false);
    return face.get();
}

}  // namespace

const std::vector<uint16_t>& Palette() {
    static const std::vector<uint16_t> palette = [] {
        std::vector<uint16_t> p;
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) p.push_back(Pack(kLevels[r], kLevels[g], kLevels[b]));
        // The greys fill indices 216 to 255. Dividing by 39 makes the last one full white.
        for (int i = 0; i < 40; ++i) {
            const int v = (i * 255) / 39;
            p.push_back(Pack(v, v, v));
        }
        return p;
    }();
    return palette;
}

uint8_t Colour(int r, int g, int b) {
    // Adding 25 rounds to the nearest step: 76 gives step 1 (51), 77 gives step 2 (102).
    auto level = [](int v) { return std::clamp((v + 25) / 51, 0, 5); };
    // Equal channels take the finer grey ramp: 204 gives 216 + 31 = 247.
    if (r == g && g == b) return uint8_t(216 + std::clamp((r * 39 + 127) / 255, 0, 39));
    return uint8_t(level(r) * 36 + level(g) * 6 + level(b));
}

Canvas::Canvas(int w, int h, uint8_t fill) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}

void Canvas::Rect(int x0, int y0, int x1, int y1, uint8_t index) {
    // Corners may lie outside the canvas. Alpha is left alone, so on a transparent canvas a
    // rectangle stays unseen until Opaque covers it.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1), y1 = std::min(y1, height - 1);
    for (int y = y0; y <= y1; ++y)
        std::fill_n(pixels.begin() + ptrdiff_t(size_t(y) * size_t(width) + size_t(x0)),
                    std::max(x1 - x0 + 1, 0), index);
}

// The thickness grows inward from the given corners.
void Canvas::Frame(int x0, int y0, int x1, int y1, int t, uint8_t index) {
    Rect(x0, y0, x1, y0 + t - 1, index);
    Rect(x0, y1 - t + 1, x1, y1, index);
    Rect(x0, y0, x0 + t - 1, y1, index);
    Rect(x1 - t + 1, y0, x1, y1, index);
}

void Canvas::Gradient(int r0, int g0, int b0, int r1, int g1, int b1) {
    for (int y = 0; y < height; ++y) {
        // Dividing by height - 1 lets the last row reach the second colour exactly; a canvas one
        // row high divides by 1 instead.
        const int d = height > 1 ? height - 1 : 1;
        Rect(0, y, width - 1, y,
             Colour(r0 + (r1 - r0) * y / d, g0 + (g1 - g0) * y / d, b0 + (b1 - b0) * y / d));
    }
}

int Canvas::TextWidth(const std::string& text, int pixelHeight, bool bold) const {
    platform::TextFace* face = Face(pixelHeight, bold);
    int w = 0, h = 0;
    if (face) face->MeasureLine(text.c_str(), int(text.size()), w, h);
    return w;
}

int Canvas::LabelHeight(const std::string& text, int preferred, int buttonWidth, bool bold) const {
    constexpr int kMargin = 4, kLegible = 8;
    // Shrinks a pixel at a time: a button 44 wide leaves 36 for the text. At 8 pixels it stops,
    // even if the text is still too wide.
    int h = preferred;
    while (h > kLegible && TextWidth(text, h, bold) > buttonWidth - 2 * kMargin) --h;
    return h;
}

int Canvas::Text(const std::string& text, int x, int y, int pixelHeight, bool bold, uint8_t index) {
    platform::TextFace* face = Face(pixelHeight, bold);
    if (!face) return 0;
    std::vector<uint8_t> coverage(pixels.size(), 0);
    face->Render(text.c_str(), int(text.size()), true, coverage.data(), width, width, height, x, y);
    // Indices cannot be blended, so a pixel takes the text colour whole from a coverage of 100 up.
    // With an alpha plane the glyphs make themselves opaque here.
    for (size_t i = 0; i < coverage.size(); ++i)
        if (coverage[i] >= 100) {
            pixels[i] = index;
            if (!alpha.empty()) alpha[i] = 31;
        }
    return TextWidth(text, pixelHeight, bold);
}

void Canvas::TextCentred(const std::string& text, int cx, int y, int pixelHeight, bool bold,
                         uint8_t index) {
    Text(text, cx - TextWidth(text, pixelHeight, bold) / 2, y, pixelHeight, bold, index);
}

int Canvas::Paragraph(const std::string& text, int x, int y, int width, int pixelHeight, bool bold, uint8_t index,
                      bool centred) {
    std::istringstream words(text);
    std::string word, line;
    auto flush = [&] {
        if (line.empty()) return;
        if (centred)
            TextCentred(line, x, y, pixelHeight, bold, index);
        else
            Text(line, x, y, pixelHeight, bold, index);
        // Lines are a third of the height apart: 13-pixel text advances by 17.
        y += pixelHeight + pixelHeight / 3;
        line.clear();
    };
    while (words >> word) {
        const std::string longer = line.empty() ? word : line + " " + word;
        // A single word wider than the limit gets a line of its own and is not split.
        if (!line.empty() && TextWidth(longer, pixelHeight, bold) > width) flush();
        line = line.empty() ? word : line + " " + word;
    }
    flush();
    return y;
}

void Canvas::MakeTransparent() { alpha.assign(pixels.size(), 0); }

void Canvas::Opaque(int x0, int y0, int x1, int y1) {
    if (alpha.empty()) return;
    for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = 31;
}

std::vector<uint8_t> Canvas::Block() const {
    std::vector<uint8_t> out;
    if (!BuildCDBlockFromIndices(width, height, Palette(), 15, pixels, alpha, false, out)) {
        std::fprintf(stderr, "datakit: cannot encode a %d x %d picture\n", width, height);
        // Cleared so that a failed encoding never returns a partial block.
        out.clear();
    }
    return out;
}

}  // namespace datakit
