/*
 * Paints the launcher window's backdrop, buttons and update status panel in true colour and saves
 * them as one sprite bank, Main.bin. A Painter gathers colour and alpha per pixel through Blend,
 * which its shapes and text end in, and Block then encodes the result as an image for the bank.
 * Frame gives that image its place in the window, using the rectangles of LauncherLayout.h that
 * also set the picture sizes, so the two agree. The painters share only the font cache in Face.
 */
#include "tools/datakit/LauncherBank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "engine/ui/DibWriter.h"
#include "engine/ui/SpriteBankWriter.h"
#include "platform/Text.h"
#include "tools/datakit/LauncherLayout.h"

namespace datakit {

namespace {

// Channels run from 0 to 255 but are kept as floats, so repeated blending does not round at each
// step; Block rounds once at the end.
struct Colour {
    float r, g, b;
};

// Takes 0xRRGGBB: 0x10214A becomes 16, 33, 74. Red is not masked, so the top byte must be zero.
Colour FromRgb(uint32_t rgb) { return {float(rgb >> 16), float((rgb >> 8) & 0xFF), float(rgb & 0xFF)}; }
// Each channel is capped by itself, so a strong factor shifts the hue as well as the brightness:
// 0x2F6FC0 at 1.45 has its blue stop at 255 instead of 278.
Colour Scale(Colour c, float f) {
    return {std::min(c.r * f, 255.0f), std::min(c.g * f, 255.0f), std::min(c.b * f, 255.0f)};
}
// t = 0 gives a and t = 1 gives b. It is not clamped, so values outside that range run on past the
// two colours.
Colour Mix(Colour a, Colour b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Opens each height and weight once and keeps it for the rest of the run. The map owns the faces,
// so callers must not delete the pointer. If opening gives null, the next call tries again, and
// callers have to check for it. The map has no lock, so painting belongs on one thread.
platform::TextFace* Face(int pixelHeight, bool bold) {
    static std::map<std::pair<int, bool>, std::unique_ptr<platform::TextFace>> faces;
    auto& face = faces[{pixelHeight, bold}];
    if (!face) face = platform::TextFace::Open("Arial", pixelHeight, bold, false);
    return face.get();
}

// A true-colour picture with coverage-blended shapes and text; straight alpha.
class Painter {
public:
    // A new picture is black and fully transparent; what is never painted stays that way.
    Painter(int w, int h) : m_w(w), m_h(h), m_px(size_t(w) * size_t(h), {0, 0, 0}), m_alpha(size_t(w) * size_t(h), 0) {}

    int Width() const { return m_w; }
    int Height() const { return m_h; }

    // Lays colour c with opacity a over the pixel. As the alpha is straight, the weighted sum is
    // divided by the new alpha: 0.5 over a pixel of alpha 0.5 gives 0.75, with two thirds of the
    // new colour and one third of the old. Points off the picture are dropped, so shapes may hang
    // over its edges.
    void Blend(int x, int y, Colour c, float a) {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h || a <= 0) return;
        a = std::min(a, 1.0f);
        const size_t i = size_t(y) * size_t(m_w) + size_t(x);
        const float da = m_alpha[i], oa = a + da * (1 - a);
        if (oa <= 0) return;
        Colour& d = m_px[i];
        d = {(c.r * a + d.r * da * (1 - a)) / oa, (c.g * a + d.g * da * (1 - a)) / oa, (c.b * a + d.b * da * (1 - a)) / oa};
        m_alpha[i] = oa;
    }

    // Vertical gradient from top to bottom colour over rows y0..y1, clipped to a rounded
    // rectangle (radius 0: square), with the given opacity.
    void RoundRect(float x0, float y0, float x1, float y1, float radius, Colour top, Colour bottom, float opacity = 1) {
        for (int y = int(std::floor(y0)); y <= int(std::ceil(y1)); ++y)
            for (int x = int(std::floor(x0)); x <= int(std::ceil(x1)); ++x) {
                // x1 and y1 name the last column and row, so 1 is added to reach the far edges,
                // and 0.5 samples the pixel's centre. A rectangle from 0 to w - 1 thus spans w
                // columns.
                const float cover = Coverage(x + 0.5f, y + 0.5f, x0, y0, x1 + 1, y1 + 1, radius);
                // With y0 = 0 and y1 = 196, row 98 gets an even mix. The test avoids dividing by
                // zero when the shape is a single row, which takes the top colour.
                const float t = y1 > y0 ? std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f) : 0;
                Blend(x, y, Mix(top, bottom, t), cover * opacity);
            }
    }

    // An outline of the given width inside the rounded rectangle.
    void RoundFrame(float x0, float y0, float x1, float y1, float radius, float width, Colour c, float opacity = 1) {
        for (int y = int(std::floor(y0)); y <= int(std::ceil(y1)); ++y)
            for (int x = int(std::floor(x0)); x <= int(std::ceil(x1)); ++x) {
                const float outer = Coverage(x + 0.5f, y + 0.5f, x0, y0, x1 + 1, y1 + 1, radius);
                // The inner edge moves in by the width and its radius shrinks by as much, which
                // keeps the line equally thick round the corners: radius 7 and width 1.2 leave
                // 5.8.
                const float inner = Coverage(x + 0.5f, y + 0.5f, x0 + width, y0 + width, x1 + 1 - width,
                                             y1 + 1 - width, std::max(radius - width, 0.0f));
                Blend(x, y, c, std::max(outer - inner, 0.0f) * opacity);
            }
    }

    void Disc(float cx, float cy, float r, Colour c, float opacity = 1) {
        for (int y = int(cy - r - 1); y <= int(cy + r + 1); ++y)
            for (int x = int(cx - r - 1); x <= int(cx + r + 1); ++x) {
                // The edge fades over one pixel: for r = 30 a centre up to 29.5 away is fully
                // covered, one at 30 by half and one at 30.5 not at all.
                const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                Blend(x, y, c, std::clamp(r - d + 0.5f, 0.0f, 1.0f) * opacity);
            }
    }

    // Gives 0 if the face cannot be opened; Text then draws nothing.
    int TextWidth(const std::string& text, int size, bool bold) {
        platform::TextFace* f = Face(size, bold);
        int w = 0, h = 0;
        if (f) f->MeasureLine(text.c_str(), int(text.size()), w, h);
        return w;
    }

    // The glyphs go into a coverage buffer first, since Blend needs a colour and an opacity for
    // each pixel. The buffer is as large as the whole picture, so a call costs the same for a
    // short text as for a long one.
    void Text(const std::string& text, int x, int y, int size, bool bold, Colour c, float opacity = 1) {
        platform::TextFace* f = Face(size, bold);
        if (!f) return;
        std::vector<uint8_t> cover(size_t(m_w) * size_t(m_h), 0);
        f->Render(text.c_str(), int(text.size()), true, cover.data(), m_w, m_w, m_h, x, y);
        for (int yy = 0; yy < m_h; ++yy)
            for (int xx = 0; xx < m_w; ++xx)
                if (uint8_t v = cover[size_t(yy) * size_t(m_w) + size_t(xx)]) Blend(xx, yy, c, v / 255.0f * opacity);
    }

    // Text with a soft dark shadow below and to the right, centred on cx.
    void Label(const std::string& text, int cx, int y, int size, bool bold, Colour c) {
        const int x = cx - TextWidth(text, size, bold) / 2;
        // The shadow is drawn first so that the text lies on top of it.
        Text(text, x + 1, y + 1, size, bold, {0, 0, 0}, 0.55f);
        Text(text, x, y, size, bold, c);
    }

    // Lays the picture on a solid colour, so that every pixel is opaque: a window's backdrop
    // must cover whatever was drawn in the frame before it.
    void Flatten(Colour under) {
        for (size_t i = 0; i < m_px.size(); ++i) {
            const float a = std::clamp(m_alpha[i], 0.0f, 1.0f);
            Colour& d = m_px[i];
            d = {d.r * a + under.r * (1 - a), d.g * a + under.g * (1 - a), d.b * a + under.b * (1 - a)};
            // With alpha 1 everywhere, Block finds the picture opaque and leaves out the alpha
            // plane.
            m_alpha[i] = 1.0f;
        }
    }

    std::vector<uint8_t> Block() const {
        DibPicture p;
        p.width = m_w;
        p.height = m_h;
        p.bgr.resize(size_t(m_w) * size_t(m_h) * 3);
        bool opaque = true;
        for (size_t i = 0; i < m_px.size(); ++i) {
            // Bytes are stored as blue, green, red. Clamping comes before the cast, as a value
            // over 255 would wrap round to a dark one.
            p.bgr[3 * i] = uint8_t(std::lround(std::clamp(m_px[i].b, 0.0f, 255.0f)));
            p.bgr[3 * i + 1] = uint8_t(std::lround(std::clamp(m_px[i].g, 0.0f, 255.0f)));
            p.bgr[3 * i + 2] = uint8_t(std::lround(std::clamp(m_px[i].r, 0.0f, 255.0f)));
            opaque = opaque && m_alpha[i] >= 0.999f;
        }
        // The alpha plane is filled only if some pixel is below 0.999; otherwise it stays empty.
        if (!opaque) {
            p.alpha.resize(m_px.size());
            for (size_t i = 0; i < m_px.size(); ++i) p.alpha[i] = uint8_t(std::lround(std::clamp(m_alpha[i], 0.0f, 1.0f) * 255));
        }
        CDWriteOptions options;
        options.dither = true;
        std::vector<uint8_t> out;
        if (!BuildCDBlock(p, options, out)) std::fprintf(stderr, "datakit: cannot encode a %d x %d picture\n", m_w, m_h);
        return out;
    }

private:
    // Share of the pixel at (px, py) inside the rounded rectangle [x0, x1) x [y0, y1).
    static float Coverage(float px, float py, float x0, float y0, float x1, float y1, float radius) {
        // Working from the distance to the centre lets one corner stand for all four. What lies
        // beyond the box shrunk by the radius, less the radius, is the distance to the outline,
        // negative inside. At radius 7 a centre 0.25 inside gets 0.75, and one 0.5 or more outside
        // gets 0.
        const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
        const float qx = std::max(std::fabs(px - cx) - hx, 0.0f), qy = std::max(std::fabs(py - cy) - hy, 0.0f);
        const float d = std::hypot(qx, qy) - radius;
        return std::clamp(0.5f - d, 0.0f, 1.0f);
    }

    int m_w, m_h;
    std::vector<Colour> m_px;
    std::vector<float> m_alpha;
};

// The two rectangles have different origins: hit is in window coordinates, while the piece's first
// rectangle is in the image's own, starting at 0, 0. Both include their last column and row, hence
// the - 1. w and h must be the size of the image.
SpriteBankFrame Frame(uint32_t image, int x, int y, int w, int h) {
    SpriteBankFrame f;
    f.durationMs = 1000.0f;
    f.hit = {x, y, x + w - 1, y + h - 1};
    f.pieces.push_back({{0, 0, w - 1, h - 1}, x, y, image});
    return f;
}

const Colour kWhite{255, 255, 255};

// A sunset over a concrete park with a quarter pipe, the title and a dark glass panel behind
// the buttons.
std::vector<uint8_t> Backdrop() {
    // Painted from back to front, because each call blends over what is already there.
    const int w = kLauncherWidth, h = kLauncherHeight, horizon = 196;
    Painter p(w, h);
    p.RoundRect(0, 0, w - 1, horizon, 0, FromRgb(0x10214A), FromRgb(0xF0A050));
    p.Disc(178, 170, 30, FromRgb(0xFFD27A));
    // The larger disc lies over the sun too, and the ten pixels by which it sticks out make the
    // glow.
    p.Disc(178, 170, 40, FromRgb(0xFFE3A0), 0.25f);
    // Distant skyline.
    const int towers[][3] = {{96, 158, 18}, {118, 146, 16}, {140, 164, 22}, {200, 150, 16}, {214, 168, 26}};
    // Each entry is a left edge, a top and the distance from the left edge to the right one; all
    // towers stand on the horizon.
    for (const auto& t : towers)
        p.RoundRect(float(t[0]), float(t[1]), float(t[0] + t[2]), horizon, 0, FromRgb(0x3A2F4F), FromRgb(0x4C3A55));
    p.RoundRect(0, horizon, w - 1, h - 1, 0, FromRgb(0x9AA0A8), FromRgb(0x5C616B));
    for (int x = 40; x < w; x += 80)
        p.RoundRect(float(x), horizon + 1, float(x), h - 1, 0, FromRgb(0x6E737C), FromRgb(0x4E525A), 0.6f);
    // The quarter pipe: a curved face below a quarter circle, lit from the sunset, its deck
    // and its coping.
    const float cx = 122, cy = 86, r = 108, top = 86;
    for (int y = int(top); y <= horizon + 2; ++y)
        for (int x = 0; x <= int(cx); ++x) {
            // The circle is the open space in front of the ramp. Its centre (122, 86) and radius
            // 108 put the lip at x = 14 and the lowest point at row 194. The ramp is what lies
            // outside it, so cover grows with the distance, the reverse of Disc.
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            const float cover = x < int(cx - r) ? 1.0f : std::clamp(d - r + 0.5f, 0.0f, 1.0f);
            const float t = float(y - top) / float(horizon - top);
            // Left of the lip the ramp has one flat dark colour; the curved part goes from grey at
            // the top to a warm tone at the horizon.
            const Colour face = x < int(cx - r) ? FromRgb(0x4B4E57) : Mix(FromRgb(0x6F727B), FromRgb(0xC9BBA5), t);
            p.Blend(x, y, face, cover);
        }
    p.RoundRect(0, top - 6, cx - r + 4, top, 0, FromRgb(0x7A6650), FromRgb(0x54463A));
    // Centred one pixel to the right of the lip and drawn after the deck, so it sits on the deck's
    // edge.
    p.Disc(cx - r + 1, top, 3.5f, FromRgb(0xE3E6EA));
    p.RoundRect(0, horizon - 1, cx + 10, horizon + 3, 0, FromRgb(0x50545C), FromRgb(0x50545C), 0.5f);
    // Title.
    p.Label("Skate Park Builder", 200, 10, 30, true, kWhite);
    // The glass panel behind the buttons.
    p.RoundRect(226, 52, 393, 277, 10, {8, 12, 24}, {8, 12, 24}, 0.45f);
    p.RoundFrame(226, 52, 393, 277, 10, 1, kWhite, 0.35f);
    p.Text("Rampmoor Launcher", 10, 281, 12, false, {230, 232, 236}, 0.85f);
    p.Flatten(FromRgb(0x5C616B));
    return p.Block();
}

// One frame of a button: 0 normal, 1 pointer over it, 2 pressed.
std::vector<uint8_t> ButtonFace(const LauncherButtonPlace& b, int state) {
    const int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
    Painter p(w, h);
    const Colour base = FromRgb(b.rgb);
    const float radius = 7;
    // The gradient tells the states apart. A channel of 200 runs from 244 down to 156 normally and
    // from 255 (capped) to 200 under the pointer. Pressed, it runs from 144 up to 200, and the
    // reversed light makes the button look sunken.
    const Colour top = Scale(base, state == 1 ? 1.45f : state == 2 ? 0.72f : 1.22f);
    const Colour bottom = Scale(base, state == 1 ? 1.0f : state == 2 ? 1.0f : 0.78f);
    p.RoundRect(0, 0, w - 1, h - 1, radius, top, bottom);
    // Gloss on the upper half and a bevel line at the top.
    if (state != 2) p.RoundRect(2, 2, w - 3, h / 2 - 1, radius - 2, kWhite, kWhite, 0.12f);
    p.RoundFrame(0, 0, w - 1, h - 1, radius, 1.2f, Scale(base, 0.42f));
    // Drawn over the dark outline, and wider, so the highlight replaces it.
    if (state == 1) p.RoundFrame(0, 0, w - 1, h - 1, radius, 2.0f, FromRgb(0xFFD84A));
    const int size = h >= 36 ? 20 : 15;
    // A pressed label moves one pixel right and down along with its shadow.
    const int shift = state == 2 ? 1 : 0;
    p.Label(b.label, w / 2 + shift, (h - size) / 2 - 1 + shift, size, true, kWhite);
    return p.Block();
}

// Drawn from the panel's own corner; WriteLauncherBank places it in the window. The corners
// outside the rounded outline stay transparent, so unlike the backdrop this picture keeps its
// alpha.
std::vector<uint8_t> StatusPanel() {
    const int w = kStatusPanelRight - kStatusPanelLeft + 1, h = kStatusPanelBottom - kStatusPanelTop + 1;
    Painter p(w, h);
    p.RoundRect(0, 0, w - 1, h - 1, 8, FromRgb(0xF4F5F8), FromRgb(0xDDE1E8));
    p.RoundRect(0, 0, w - 1, 27, 8, FromRgb(0x3568B8), FromRgb(0x1E3F78));
    p.RoundRect(0, 14, w - 1, 27, 0, FromRgb(0x284F93), FromRgb(0x1E3F78));
    p.RoundFrame(0, 0, w - 1, h - 1, 8, 1.2f, FromRgb(0x1B2A48));
    p.Label("Update Status", w / 2, 6, 14, true, kWhite);
    // The text box, a little larger than the area the text takes.
    p.RoundRect(8, 31, w - 9, h - 43, 2, kWhite, kWhite);
    p.RoundFrame(8, 31, w - 9, h - 43, 2, 1, FromRgb(0x9AA3B5));
    return p.Block();
}

// Builds a layout entry so that OK gets the same look as the other buttons. Only the colour
// depends on enabled, blue or grey.
std::vector<uint8_t> OkFace(int state, bool enabled) {
    LauncherButtonPlace b{"UpdateOk", "OK", enabled ? 0x2F6FC0u : 0xA4A9B1u, kStatusOkLeft, kStatusOkTop,
                          kStatusOkRight, kStatusOkBottom};
    return ButtonFace(b, state);
}

// An error from making the folder is ignored here, since the save that follows reports its own
// failure.
bool Save(const CSpriteBankWriter& bank, const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!bank.Save(file.string())) {
        std::fprintf(stderr, "datakit: cannot write %s\n", file.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WriteLauncherBank(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    bank.AddSprite({"BackGround", {Frame(bank.AddImage(Backdrop()), 0, 0, kLauncherWidth, kLauncherHeight)}});
    for (const LauncherButtonPlace& b : kLauncherButtons) {
        SpriteBankSprite sprite{b.sprite, {}};
        const int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
        // The frames must be added in state order, as the index is all that tells which state a
        // frame shows.
        for (int state = 0; state < 3; ++state)
            sprite.frames.push_back(Frame(bank.AddImage(ButtonFace(b, state)), b.left, b.top, w, h));
        bank.AddSprite(std::move(sprite));
    }
    const int pw = kStatusPanelRight - kStatusPanelLeft + 1, ph = kStatusPanelBottom - kStatusPanelTop + 1;
    bank.AddSprite({"UpdateStatus", {Frame(bank.AddImage(StatusPanel()), kStatusPanelLeft, kStatusPanelTop, pw, ph)}});
    const int ow = kStatusOkRight - kStatusOkLeft + 1, oh = kStatusOkBottom - kStatusOkTop + 1;
    SpriteBankSprite ok{"UpdateOk", {}};
    for (int state = 0; state < 3; ++state)
        ok.frames.push_back(Frame(bank.AddImage(OkFace(state, true)), kStatusOkLeft, kStatusOkTop, ow, oh));
    bank.AddSprite(std::move(ok));
    // The disabled button is a sprite of its own with a single frame, as it has no look for the
    // pointer over it or for being pressed.
    bank.AddSprite({"UpdateOkDisabled", {Frame(bank.AddImage(OkFace(0, false)), kStatusOkLeft, kStatusOkTop, ow, oh)}});
    return Save(bank, std::filesystem::path(dataFolder) / "Main.bin");
}

}  // namespace datakit
