/*
 * Measures text through a platform text face and paints it into views of 15, 16, 24 or 32 bits per
 * pixel. Both draw calls fit a canvas shared by the fonts to the view, build the blend tables,
 * then work out one rectangle in canvas coordinates and one in view coordinates for Paint. Paint
 * renders the coverage once and blends it through BlendCoverage for the shadow and again for the
 * text. Measuring falls back to a default face, while drawing needs the font's own. The canvas
 * holds one text at a time, so draws must not run at the same time.
 */
#include "engine/ui/TrueTypeFont.h"

#include <algorithm>
#include <cstring>

#include "engine/ui/DibBlendTables.h"
#include "engine/ui/ImageView.h"
#include "platform/Text.h"

namespace {

// The offscreen coverage every TrueType draw renders into, as large as the last target.
struct Canvas {
    std::vector<uint8_t> coverage;
    int width = 640, height = 480;
    Canvas() : coverage(size_t(640) * 480, 0) {}
    // Reallocates on a change of size alone, so repeated draws into the same target cost nothing
    // here. Negative sizes become an empty buffer.
    void Fit(int w, int h) {
        if (w == width && h == height) return;
        width = std::max(w, 0);
        height = std::max(h, 0);
        coverage.assign(size_t(width) * size_t(height), 0);
    }
    // Zeroes just the top-left w x h part, limited to the canvas, which is cheaper than wiping a
    // whole screen for a short text. Rows are stepped by the full canvas width because the cleared
    // part can be narrower.
    void Clear(int w, int h) {
        w = std::min(w, width);
        h = std::min(h, height);
        if (w <= 0 || h <= 0) return;
        for (int y = 0; y < h; ++y) std::memset(&coverage[size_t(y) * size_t(width)], 0, size_t(w));
    }
};

Canvas& SharedCanvas() {
    static Canvas canvas;
    return canvas;
}

// What a font without a face of its own measures with.
platform::TextFace* DefaultFace() {
    // Opened on the first call and kept for the rest of the run. Callers check the result for
    // null.
    static std::unique_ptr<platform::TextFace> face = platform::TextFace::Open("System", 16, false, false);
    return face.get();
}

int Length(const char* text) { return text ? int(std::strlen(text)) : 0; }

}  // namespace

CTrueTypeFont::CTrueTypeFont(const char* face, int size, uint32_t color, bool bold, bool italic,
                             bool shadow, int shadowX, int shadowY, uint32_t shadowColor) {
    // Makes the canvas exist from the first font on, so the initial allocation does not fall into
    // a draw.
    SharedCanvas();
    Init(face, size, color, bold, italic, shadow, shadowX, shadowY, shadowColor);
}

// Defined here because the header just forward-declares TextFace, and unique_ptr needs the
// complete type to delete it.
CTrueTypeFont::~CTrueTypeFont() = default;

bool CTrueTypeFont::Init(const char* face, int size, uint32_t color, bool bold, bool italic,
                         bool shadow, int shadowX, int shadowY, uint32_t shadowColor) {
    m_color = color;
    // The old face goes first, so a refused name leaves the font without a face: it can still
    // measure, but draws nothing.
    m_face.reset();
    m_shadow = shadow ? 1 : 0;
    m_shadowX = shadowX;
    m_shadowY = shadowY;
    m_shadowColor = shadowColor;
    // A shadow with both offsets 0 would lie exactly under the text, so offsets are derived from
    // the size. Below 14 it moves one pixel right and none down.
    if (shadow && shadowX == 0 && shadowY == 0) {
        if (size < 14) {
            m_shadowX = 1;
        } else {
            // The fraction is cut off: size 32 gives 32/19 + 1 = 2.68, so 2 across, and 32/16 + 1
            // = 3 down.
            m_shadowX = int(float(size) / 19.0f + 1.0f);
            m_shadowY = int(float(size) / 16.0f + 1.0f);
        }
    }
    // Names of 31 characters or more are refused, as is null. The colour and shadow settings above
    // are already stored by then.
    if (!face || std::strlen(face) >= 31) return false;
    m_face = platform::TextFace::Open(face, size, bold, italic);
    return true;
}

// Lets the measuring methods give usable sizes for a font whose own face is missing. The result
// can still be null if the default face did not open.
static platform::TextFace* Measurer(const std::unique_ptr<platform::TextFace>& face) {
    return face ? face.get() : DefaultFace();
}

int CTrueTypeFont::GetLineHeight() {
    platform::TextFace* f = Measurer(m_face);
    return f ? f->LineHeight() : 0;
}

int CTrueTypeFont::GetTextHeight(const char* text) {
    // Empty text still takes up one line's height.
    if (!text || !*text) return GetLineHeight();
    platform::TextFace* f = Measurer(m_face);
    int w, h;
    if (!f || !f->MeasureLine(text, Length(text), w, h)) return 0;
    return h;
}

// Returns the index at which the line should break, or -1 if none is needed. With characters 10
// wide and maxWidth 35, "ab cd" reaches 40 at i = 4 and breaks at its space, index 2; "abcde" has
// no space and gives 3, the first character that does not fit.
int CTrueTypeFont::FindLineBreak(const char* text, int maxWidth) {
    if (!text || !*text) return -1;
    platform::TextFace* f = Measurer(m_face);
    // lastSpace 0 stands for no space yet, so a space at the very start is not used as a break.
    int lastSpace = 0, width = 0, brk = -1;
    int i = 0;
    for (; text[i] && brk == -1; ++i) {
        int w, h;
        // Measures the i characters before text[i], so the width tested does not include the
        // current one. A failed measurement keeps the previous width.
        if (f && f->MeasureLine(text, i, w, h)) width = w;
        if (width > maxWidth) brk = lastSpace != 0 ? lastSpace : i - 1;
        // Tested after the width, so a newline at this position takes precedence over a break at
        // an earlier space.
        if (text[i] == '\n') brk = i;
        else if (text[i] == ' ') lastSpace = i;
    }
    // The whole text is measured too, so a line that overflows only by its last character
    // still breaks at its last space.
    if (brk == -1 && !text[i] && lastSpace != 0) {
        int w, h;
        if (f && f->MeasureLine(text, i, w, h) && w > maxWidth) brk = lastSpace;
    }
    return brk;
}

int CTrueTypeFont::GetPrefixWidth(const char* text, int count, bool keepTrailingBlanks) {
    if (!text) return 0;
    const int len = Length(text);
    // A negative count means the whole text, and a count past the end is cut to the length.
    if (count < 0 || count > len) count = len;
    while (count > 0 && text[count - 1] == '\n') --count;
    // Newlines are already gone here, so "ab \n" measures three characters with trailing blanks
    // and two without.
    if (!keepTrailingBlanks)
        while (count > 0 && (text[count - 1] == ' ' || text[count - 1] == '\t')) --count;
    if (count == 0) return 0;
    platform::TextFace* f = Measurer(m_face);
    int w, h;
    if (!f || !f->MeasureLine(text, count, w, h)) return 0;
    return w;
}

void CTrueTypeFont::BlendCoverage(const CImageView& view, uint32_t color, int left, int top, int right,
                                  int bottom, const uint8_t* coverage, int coverageWidth,
                                  int coverageHeight) {
    if (!view.bits || !coverage) return;
    // Clipped to the view's left and top; the matching coverage cells are skipped where cov is set
    // up below.
    const int l = std::max(left, 0), t = std::max(top, 0);
    // Text that starts left of or above the view must not read past the coverage's rows.
    const int r = int(std::min<int64_t>({right, view.width - 1, int64_t(left) + coverageWidth - 1}));
    // Summed in 64 bits so that a large offset cannot overflow. With top = -5 and 480 coverage
    // rows the last row is 474, which reads coverage row 479.
    const int b = int(std::min<int64_t>({bottom, view.height - 1, int64_t(top) + coverageHeight - 1}));
    const int coveragePitch = coverageWidth;
    // Also catches the inverted rectangle that ClipTo leaves when text and clip area do not meet.
    if (r < l || b < t) return;
    int depth = view.bitsPerPixel;
    // A view marked 24-bit may still store four bytes per pixel: width 640 with pitch 2560 gives
    // 4, so pixels are stepped as 32-bit.
    if (depth == 24 && view.width > 0 && view.pitch / view.width == 4) depth = 32;
    // The colour is 0xRRGGBB, with blue in the lowest byte, matching the byte order written below.
    const uint32_t cb = color & 0xFF, cg = (color >> 8) & 0xFF, cr = (color >> 16) & 0xFF;
    const uint32_t b5 = cb >> 3, g5 = cg >> 3, r5 = cr >> 3;
    for (int y = t; y <= b; ++y) {
        // x - left and y - top index the coverage, so a rectangle starting at -5 begins reading at
        // its sixth column or row.
        const uint8_t* cov = coverage + size_t(y - top) * size_t(coveragePitch) + size_t(l - left);
        uint8_t* row = view.bits + size_t(y) * size_t(view.pitch);
        for (int x = l; x <= r; ++x, ++cov) {
            const uint32_t c = *cov;
            if (c == 0) continue;
            if (depth == 15 || depth == 16) {
                uint8_t* p = row + size_t(x) * 2;
                uint16_t v = LoadU16(p);
                if (depth == 15) {
                    if (c == 255) {
                        v = uint16_t((r5 << 10) | (g5 << 5) | b5);
                    } else {
                        // The table is picked by coverage in 32 steps, then indexed by the text's
                        // channel and the target's, five bits each. BuildBlendTables must have run
                        // before this.
                        const uint8_t (*tab)[32] = BlendTable[c >> 3];
                        v = uint16_t((tab[r5][(v >> 10) & 31] << 10) | (tab[g5][(v >> 5) & 31] << 5) |
                                     tab[b5][v & 31]);
                    }
                } else {
                    if (c == 255) {
                        // In 16-bit pixels green has six bits, hence the shift by 2 here and by 3
                        // for the others.
                        v = uint16_t((r5 << 11) | ((cg >> 2) << 5) | b5);
                    } else {
                        const uint8_t (*tab)[32] = BlendTable[c >> 3];
                        // The tables take five bits, so green uses the upper five of its six and
                        // is put back one bit higher.
                        v = uint16_t((tab[r5][(v >> 11) & 31] << 11) |
                                     (tab[g5][(v >> 6) & 31] << 6) | tab[b5][v & 31]);
                    }
                }
                StoreU16(p, v);
            } else if (depth == 24 || depth == 32) {
                uint8_t* p = row + size_t(x) * size_t(depth / 8);
                // Stored directly because the division by 256 below would lose a step: 255 * 255 /
                // 256 is 254.
                if (c == 255) {
                    p[0] = uint8_t(cb), p[1] = uint8_t(cg), p[2] = uint8_t(cr);
                } else {
                    // Coverage 128 of a channel value 200 over 0 gives 200 * 128 / 256 = 100. In
                    // 32-bit pixels the fourth byte is left as it was.
                    p[0] = uint8_t((p[0] * (255 - c) + cb * c) / 256);
                    p[1] = uint8_t((p[1] * (255 - c) + cg * c) / 256);
                    p[2] = uint8_t((p[2] * (255 - c) + cr * c) / 256);
                }
            }
        }
    }
}

// Renders count characters at s in the shared canvas, then blends the shadow and the text into the
// view at r, both moved sideways by dx.
void CTrueTypeFont::Paint(const CImageView& view, const char* text, int count, bool singleLine,
                          const DibRect& s, const DibRect& r, int dx) {
    // Callers must have fitted the canvas to the view and checked m_face, which is used here
    // without a test.
    Canvas& canvas = SharedCanvas();
    // Removes what an earlier text left in the area about to be blended. The edges count as
    // inclusive, hence the + 1.
    canvas.Clear(s.right + 1, s.bottom + 1);
    m_face->Render(text, count, singleLine, canvas.coverage.data(), canvas.width, canvas.width,
                   canvas.height, s.left, s.top);
    if (m_shadow)
        BlendCoverage(view, m_shadowColor, r.left + m_shadowX + dx, r.top + m_shadowY,
                      r.right + m_shadowX + dx, r.bottom + m_shadowY, canvas.coverage.data(),
                      canvas.width, canvas.height);
    // Comes after the shadow so that the text lies on top; both passes read the same coverage.
    BlendCoverage(view, m_color, r.left + dx, r.top, r.right + dx, r.bottom, canvas.coverage.data(),
                  canvas.width, canvas.height);
}

static void ClipTo(DibRect& r, int left, int top, int right, int bottom) {
    r.left = std::max(r.left, left);
    r.top = std::max(r.top, top);
    r.right = std::min(r.right, right);
    r.bottom = std::min(r.bottom, bottom);
}

// Draws a block of text from (left, top). The rectangle clips the result, but its width is not
// passed to the layout.
void CTrueTypeFont::DrawText(const CImageView& view, const char* text, int left, int top, int right,
                             int bottom, int maxChars) {
    SharedCanvas().Fit(view.width, view.height);
    if (!m_face || !text || !*text) return;
    BuildBlendTables();
    const int count = maxChars < 0 ? Length(text) : std::min(maxChars, Length(text));
    // A glyph whose ink starts left of the pen is rendered that much further right.
    const int a = m_face->LeadingBearing(uint8_t(text[0]));
    int bw, bh;
    m_face->MeasureBlock(text, count, bw, bh);
    DibRect r{left, top, left + bw, top + bh};
    // With a bearing of -3 and left = 100, r starts at 103 and s at 3, so the overhanging ink fits
    // in the canvas. Paint then moves everything by -3, back to 100.
    if (a < 0) r.left -= a, r.right -= a;
    const DibRect s{r.left - left, r.top - top, r.right - left, r.bottom - top};
    ClipTo(r, left, top, right, bottom);
    Paint(view, text, count, false, s, r, a < 0 ? a : 0);
}

// Draws one line at (x, y), which may lie outside the clip rectangle; trailing newlines, such as
// list items carry, are dropped.
void CTrueTypeFont::DrawTextInRect(const CImageView& view, int x, int y, const char* text,
                                   int clipLeft, int clipTop, int clipRight, int clipBottom,
                                   int maxChars) {
    SharedCanvas().Fit(view.width, view.height);
    if (!m_face || !text) return;
    BuildBlendTables();
    int count = maxChars < 0 ? Length(text) : std::min(maxChars, Length(text));
    while (count > 0 && text[count - 1] == '\n') --count;
    if (count == 0) return;
    int w, h;
    m_face->MeasureLine(text, count, w, h);
    DibRect r{x, y, x + w, y + h};
    // The coverage's origin is the visible top-left corner.
    DibRect s{0, 0, w, h};
    // Shifts the text out of the canvas by the hidden amount: x = 90 with clipLeft = 100 renders
    // at -10, so canvas column 0 holds what belongs at 100.
    if (x < clipLeft) s.left -= clipLeft - x, s.right -= clipLeft - x;
    if (y < clipTop) s.top -= clipTop - y, s.bottom -= clipTop - y;
    ClipTo(r, clipLeft, clipTop, clipRight, clipBottom);
    Paint(view, text, count, true, s, r, 0);
}
