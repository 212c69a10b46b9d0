// The thought bubbles over the skaters' heads: a white cloud with a dark rim and two trailing
// puffs, clear around it, with one bold picture per need; and the road-style stop sign over a
// piece cut off from the entrance. Drawn four times finer and averaged, so the edges stay smooth
// at the small size they are seen at.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tools/datakit/BuildScreens.h"
#include "tools/datakit/Skaters.h"

namespace datakit {
namespace {

// 64 output pixels a side at 4 fine samples each makes a grid of 256 by 256, so every finished
// pixel averages 16 samples.
constexpr int kSide = 64, kFine = 4, kBig = kSide * kFine;

struct Rgba {
    uint8_t r, g, b, a;
};
constexpr Rgba kInk{34, 30, 40, 255}, kWhite{252, 252, 248, 255};

// Shapes in bubble pixels (0..64), painted one over another on the fine grid.
class Sketch {
public:
    // Alpha starts at 0 everywhere, so whatever no shape covers stays clear in the finished
    // picture.
    Sketch() : px(size_t(kBig) * kBig, Rgba{0, 0, 0, 0}) {}

    // Tests the centre of each fine sample: column 0 lies at 0.125 and column 255 at 63.875 in
    // bubble pixels. A hit replaces the old colour outright, with no blending, so the order of
    // calls decides what lies on top. Parts of a shape beyond the grid are simply cut off.
    void Paint(const std::function<bool(float, float)>& inside, Rgba c) {
        for (int y = 0; y < kBig; ++y)
            for (int x = 0; x < kBig; ++x) {
                const float fx = (float(x) + 0.5f) / kFine, fy = (float(y) + 0.5f) / kFine;
                if (inside(fx, fy)) px[size_t(y) * kBig + size_t(x)] = c;
            }
    }
    // Both radii are divided by, so they must be above zero.
    void Ellipse(float cx, float cy, float rx, float ry, Rgba c) {
        Paint([=](float x, float y) { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1.0f; }, c);
    }
    void Disc(float cx, float cy, float r, Rgba c) { Ellipse(cx, cy, r, r, c); }
    void Rect(float x0, float y0, float x1, float y1, Rgba c) {
        Paint([=](float x, float y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }, c);
    }
    // A thick stroke with round ends.
    void Line(float x0, float y0, float x1, float y1, float r, Rgba c) {
        Paint(
            [=](float x, float y) {
                // len is the squared length. t is the nearest point along the stroke, from 0 at
                // the first end to 1 at the second, and clamping it gives the round ends. A stroke
                // of no length takes t = 0 and becomes a disc instead of dividing by zero.
                const float dx = x1 - x0, dy = y1 - y0, len = dx * dx + dy * dy;
                const float t = len > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len, 0.0f, 1.0f) : 0.0f;
                const float ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
                return ex * ex + ey * ey <= r * r;
            },
            c);
    }
    // A convex polygon given in either turning order.
    void Polygon(const std::vector<std::pair<float, float>>& p, Rgba c) {
        // A point is inside when it lies on the same side of every edge, whichever side that is,
        // which is why the turning order does not matter. A cross product of zero means the point
        // is on the edge's line and counts for neither side, so the border belongs to the shape.
        // Give at least three corners: an empty list rejects no point and would fill the whole
        // grid.
        Paint(
            [&p](float x, float y) {
                int sign = 0;
                for (size_t i = 0; i < p.size(); ++i) {
                    const auto& a = p[i];
                    const auto& b = p[(i + 1) % p.size()];
                    const float cross = (b.first - a.first) * (y - a.second) - (b.second - a.second) * (x - a.first);
                    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
                    if (s != 0 && sign != 0 && s != sign) return false;
                    if (s != 0) sign = s;
                }
                return true;
            },
            c);
    }
    // The shape in ink, then again smaller in the colour, as an outline.
    void OutlinedPolygon(const std::vector<std::pair<float, float>>& p, Rgba c, float rim = 1.3f) {
        // Pushes each corner away from the mean of the corners by rim, so the rim is measured at
        // the corners and comes out thinner along the sides. For the cup in Drink the mean is (33,
        // 30); its corner (22, 16) is 17.8 away and moves by 1.3 to about (21.2, 15.0).
        float cx = 0, cy = 0;
        for (const auto& q : p) cx += q.first, cy += q.second;
        cx /= float(p.size()), cy /= float(p.size());
        std::vector<std::pair<float, float>> outer;
        for (const auto& q : p) {
            // The floor of 0.01 avoids a division by zero for a corner lying on the mean itself.
            const float dx = q.first - cx, dy = q.second - cy, d = std::max(0.01f, std::hypot(dx, dy));
            outer.push_back({q.first + dx / d * rim, q.second + dy / d * rim});
        }
        Polygon(outer, kInk);
        Polygon(p, c);
    }

    // 32-bit Targa of top-first rows, the fine grid averaged down.
    std::vector<uint8_t> Targa() const {
        // The header takes 18 bytes; type 2 is uncompressed true colour. Width and height are
        // 16-bit fields with the low byte first, and 64 fits in that byte, so the high ones stay
        // 0. With 64 x 64 x 4 bytes of pixels the file has 16402 bytes.
        std::vector<uint8_t> t(18, 0);
        t[2] = 2;
        t[12] = kSide, t[14] = kSide;
        t[16] = 32;
        t[17] = 0x28;  // rows from the top, eight alpha bits
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                float r = 0, g = 0, b = 0, a = 0;
                for (int j = 0; j < kFine; ++j)
                    for (int i = 0; i < kFine; ++i) {
                        const Rgba& c = px[size_t(y * kFine + j) * kBig + size_t(x * kFine + i)];
                        const float w = float(c.a) / 255.0f;
                        // Colours are weighted by alpha, so clear samples, which are stored as
                        // black, do not darken the rim. A pixel with 4 white and 12 clear samples
                        // keeps red 252 and gets alpha 255 x 4 / 16, rounded to 64.
                        r += c.r * w, g += c.g * w, b += c.b * w, a += w;
                    }
                const float n = float(kFine * kFine);
                // A wholly clear pixel has no weight to divide by and becomes four zeros.
                const float k = a > 0 ? 1.0f / a : 0.0f;
                // Targa keeps its channels in the order blue, green, red, alpha.
                t.push_back(uint8_t(std::lround(b * k)));
                t.push_back(uint8_t(std::lround(g * k)));
                t.push_back(uint8_t(std::lround(r * k)));
                t.push_back(uint8_t(std::lround(255.0f * a / n)));
            }
        return t;
    }

private:
    // Row by row from the top, kBig samples to a row.
    std::vector<Rgba> px;
};

// The cloud: a round body of overlapping puffs, and two puffs trailing toward the head.
void Cloud(Sketch& s) {
    // Each row is centre x, centre y and radius. All the ink discs go down before any white one,
    // so the white of neighbouring puffs covers the rims inside the cloud and only the outer edge
    // stays dark. Painting puff by puff would leave dark arcs across the body.
    const float puffs[][3] = {{33, 29, 23}, {17, 28, 11}, {49, 28, 11}, {25, 14, 11}, {42, 13, 11},
                              {24, 43, 11}, {43, 43, 11}, {33, 10, 9},  {33, 47, 9}};
    const float trail[][3] = {{10, 55, 4.2f}, {4.5f, 61, 2.6f}};
    for (const auto& p : puffs) s.Disc(p[0], p[1], p[2] + 1.6f, kInk);
    for (const auto& p : trail) s.Disc(p[0], p[1], p[2] + 1.3f, kInk);
    for (const auto& p : puffs) s.Disc(p[0], p[1], p[2], kWhite);
    for (const auto& p : trail) s.Disc(p[0], p[1], p[2], kWhite);
}

// Painted from the back to the front. The white rectangle acts as an eraser, which works only
// because the cloud beneath is the same white, so this must run after Cloud.
void Burger(Sketch& s) {
    s.Ellipse(33, 24, 15.5f, 10.5f, kInk);
    s.Ellipse(33, 24, 14, 9, {226, 150, 60, 255});
    s.Rect(16, 24, 50, 34, kWhite);  // only the bun's top half
    s.Rect(17, 24, 49, 27, kInk);
    for (float x : {24.0f, 30.0f, 36.0f, 42.0f}) s.Disc(x, 19, 0.9f, {250, 235, 190, 255});
    s.Rect(16, 26.5f, 50, 30, {70, 170, 50, 255});
    s.Rect(17, 30, 49, 35, {110, 60, 30, 255});
    s.Rect(16.5f, 35, 49.5f, 37.5f, kInk);
    s.Rect(18, 35, 48, 40, {222, 145, 55, 255});
    s.Rect(16.5f, 40, 49.5f, 41.5f, kInk);
}

// The straw goes first, so that the cup and its lid cover the lower end.
void Drink(Sketch& s) {
    s.Line(36, 18, 43, 6, 1.4f, kInk);
    s.Line(36, 18, 43, 6, 0.7f, {240, 240, 240, 255});
    s.OutlinedPolygon({{22, 16}, {44, 16}, {41, 44}, {25, 44}}, {215, 45, 45, 255});
    s.Rect(22.5f, 26, 43.5f, 31, {250, 250, 250, 255});
    s.Rect(21, 14, 45, 17.5f, kInk);
    s.Rect(22, 14.8f, 44, 16.8f, {245, 245, 245, 255});
}

// Erases with white as Burger does. The cut at 29.5 is then hidden by the seat, which spans 28 to
// 31, and the tank is painted last of the upper parts so it stands in front of it.
void Toilet(Sketch& s) {
    const Rgba porcelain{200, 225, 245, 255};
    s.Ellipse(33, 31, 14.5f, 9.5f, kInk);
    s.Ellipse(33, 31, 13, 8, porcelain);
    s.Rect(17, 20, 50, 29.5f, kWhite);  // only the bowl's lower half
    s.Rect(18, 28, 49, 31, kInk);
    s.Rect(19, 28.8f, 48, 30.2f, {150, 190, 225, 255});
    s.OutlinedPolygon({{37, 9}, {48, 9}, {48, 27}, {37, 27}}, porcelain);
    s.OutlinedPolygon({{28, 38}, {38, 38}, {40, 46}, {26, 46}}, porcelain, 1.2f);
    s.Disc(15, 41, 3.2f, {60, 140, 230, 255});
    // The tip of the drop: its base at y = 40 is 5.6 wide, inside the disc's width of about 6.1
    // there, so no corner sticks out.
    s.Polygon({{12.2f, 40}, {17.8f, 40}, {15, 34}}, {60, 140, 230, 255});
}

void Shirt(Sketch& s) {
    const std::vector<std::vector<std::pair<float, float>>> pieces = {
        {{21, 13}, {45, 13}, {45, 46}, {21, 46}},
        {{21, 13}, {11, 22}, {17, 28}, {21, 25}},
        {{45, 13}, {55, 22}, {49, 28}, {45, 25}}};
    for (const auto& p : pieces) s.OutlinedPolygon(p, {50, 110, 225, 255});
    // The second pass, without ink, covers the rims that fell inside a neighbouring piece, so no
    // dark seam is left where the sleeves meet the body.
    for (const auto& p : pieces) s.Polygon(p, {50, 110, 225, 255});
    s.Ellipse(33, 13, 5.5f, 3.5f, kInk);
    s.Ellipse(33, 13, 4.2f, 2.4f, kWhite);
    s.Rect(21.5f, 30, 44.5f, 34, {250, 210, 40, 255});
}

// Both ink bars come before both red ones, which leaves a rim of 2 around the whole cross and no
// line through its middle.
void FirstAid(Sketch& s) {
    s.Rect(26, 11, 40, 45, kInk);
    s.Rect(16, 21, 50, 35, kInk);
    s.Rect(28, 13, 38, 43, {225, 35, 35, 255});
    s.Rect(18, 23, 48, 33, {225, 35, 35, 255});
}

void Sleepy(Sketch& s) {
    const Rgba blue{40, 70, 170, 255};
    // Three strokes from the top left corner (x, y), within a square of the given size; their
    // round ends close the joints.
    auto z = [&](float x, float y, float size, float width) {
        s.Line(x, y, x + size, y, width, blue);
        s.Line(x + size, y, x, y + size, width, blue);
        s.Line(x, y + size, x + size, y + size, width, blue);
    };
    z(15, 28, 14, 2.2f);
    z(33, 18, 10, 1.8f);
    z(45, 11, 6, 1.4f);
}

void Money(Sketch& s) {
    s.Disc(33, 28, 17, kInk);
    s.Disc(33, 28, 15.5f, {240, 195, 40, 255});
    s.Disc(33, 28, 12.5f, {250, 215, 70, 255});
    const Rgba green{30, 120, 50, 255};
    s.Line(33, 14, 33, 42, 1.6f, green);
    // The S of the dollar: two arcs of thick dots.
    for (int k = 0; k <= 24; ++k) {
        const float a = 3.14159f * (0.25f + 1.25f * float(k) / 24.0f);
        s.Disc(33 + 7.0f * std::cos(a) * -1.0f, 22.5f - 5.2f * std::sin(a), 2.0f, green);
        s.Disc(33 + 7.0f * std::cos(a), 33.5f + 5.2f * std::sin(a), 2.0f, green);
    }
}

void AngryFace(Sketch& s) {
    s.Disc(33, 28, 17, kInk);
    s.Disc(33, 28, 15.5f, {230, 60, 40, 255});
    s.Line(21, 19, 30, 23, 1.6f, kInk);
    s.Line(45, 19, 36, 23, 1.6f, kInk);
    s.Disc(26.5f, 26, 2.2f, kInk);
    s.Disc(39.5f, 26, 2.2f, kInk);
    for (int k = 0; k <= 16; ++k) {
        // Runs from 27 to 153 degrees. As y grows downward, the middle at y = 36 is higher than
        // the ends at about 38.7, which turns the mouth down. The 17 dots overlap into one line.
        const float a = 3.14159f * (0.15f + 0.7f * float(k) / 16.0f);
        s.Disc(33 - 8.0f * std::cos(a), 41 - 5.0f * std::sin(a), 1.5f, kInk);
    }
}

// A regular octagon with flat sides up, down and across, flat-to-flat width 2 x half.
std::vector<std::pair<float, float>> Octagon(float half) {
    // Turns the distance to a flat side into the distance to a corner: a half of 31.5 gives r of
    // about 34.1.
    const float r = half / std::cos(3.14159265f / 8.0f);
    std::vector<std::pair<float, float>> p;
    for (int k = 0; k < 8; ++k) {
        // Starting at 22.5 degrees puts two corners on each upright side: for a half of 31.5 the
        // first is at x = 63.5, just inside the 64-pixel picture.
        const float a = 3.14159265f / 8.0f + float(k) * 3.14159265f / 4.0f;
        p.push_back({32.0f + r * std::cos(a), 32.0f + r * std::sin(a)});
    }
    return p;
}

// Strokes through the points, one after another.
void Strokes(Sketch& s, const std::vector<std::pair<float, float>>& p, float r, Rgba c) {
    // Fewer than two points draw nothing.
    for (size_t i = 1; i < p.size(); ++i) s.Line(p[i - 1].first, p[i - 1].second, p[i].first, p[i].second, r, c);
}

// Red with a thin white rim and a dark edge, and "STOP" in bold block letters; shade darkens it
// all for the blink's dim half.
void StopSign(Sketch& s, float shade) {
    auto tone = [shade](int r, int g, int b) {
        // shade must stay within 0 to 1, as a larger one could push a channel past 255. Alpha is
        // left at full, so both signs have the same outline.
        return Rgba{uint8_t(float(r) * shade), uint8_t(float(g) * shade), uint8_t(float(b) * shade), 255};
    };
    const Rgba edge = tone(90, 20, 24), white = tone(250, 250, 246), red = tone(206, 24, 32);
    s.Polygon(Octagon(31.5f), edge);
    s.Polygon(Octagon(30.3f), white);
    s.Polygon(Octagon(27.6f), red);
    constexpr float top = 23.5f, mid = 32.0f, bottom = 40.5f, w = 10.0f, gap = 2.6f, r = 1.9f;
    // The word is 4 x 10 + 3 x 2.6 = 47.8 wide, so it starts at 8.1. Adding the stroke radius puts
    // the first stroke's centre line at 10.0 and its outer edge at 8.1; the last letter ends at
    // 55.9, equally far from the right side.
    const float x0 = 32.0f - (4.0f * w + 3.0f * gap) * 0.5f + r;
    const float inner = w - 2.0f * r;
    float x = x0;
    Strokes(s, {{x + inner, top + 2.2f}, {x + inner - 2.0f, top}, {x + 2.0f, top}, {x, top + 2.2f}, {x, mid - 2.0f},
                {x + 2.0f, mid}, {x + inner - 2.0f, mid}, {x + inner, mid + 2.0f}, {x + inner, bottom - 2.2f},
                {x + inner - 2.0f, bottom}, {x + 2.0f, bottom}, {x, bottom - 2.2f}},
            r, white);
    x += w + gap;
    Strokes(s, {{x - 0.4f, top}, {x + inner + 0.4f, top}}, r, white);
    Strokes(s, {{x + inner * 0.5f, top}, {x + inner * 0.5f, bottom}}, r, white);
    x += w + gap;
    s.Ellipse(x + inner * 0.5f, mid, inner * 0.5f + r, (bottom - top) * 0.5f + r, white);
    // The hole of the O is painted, not cut, so it must have the same red as the face.
    s.Ellipse(x + inner * 0.5f, mid, inner * 0.5f - r, (bottom - top) * 0.5f - r, red);
    x += w + gap;
    Strokes(s, {{x, bottom}, {x, top}, {x + inner - 2.4f, top}, {x + inner, top + 2.4f}, {x + inner, mid - 2.4f},
                {x + inner - 2.4f, mid + 0.6f}, {x, mid + 0.6f}},
            r, white);
}

}  // namespace

bool WriteStopSigns(const std::string& dataFolder) {
    bool ok = platform::CreateDirectory(dataFolder + "/textures");
    const std::pair<const char*, float> signs[] = {{"stop", 1.0f}, {"stop_dim", 0.5f}};
    for (const auto& [name, shade] : signs) {
        // A new sketch for each sign, since nothing clears the grid between drawings.
        Sketch s;
        StopSign(s, shade);
        const std::vector<uint8_t> tga = s.Targa();
        const bool written = platform::WriteWholeFile(dataFolder + "/textures/" + name + ".tga", tga.data(), tga.size());
        if (!written) std::fprintf(stderr, "datakit: cannot write the sign %s\n", name);
        ok &= written;
    }
    return ok;
}

// A failed picture is reported and remembered, but the others are still written. The first name of
// each pair becomes the file name.
bool WriteThoughtBubbles(const std::string& dataFolder) {
    const std::string folder = dataFolder + "/textures/thoughtbubbles";
    bool ok = platform::CreateDirectory(dataFolder + "/textures");
    ok &= platform::CreateDirectory(folder);
    const std::pair<const char*, void (*)(Sketch&)> bubbles[] = {
        {"hungry", Burger}, {"thirsty", Drink}, {"pee", Toilet},  {"buystuff", Shirt},
        {"injured", FirstAid}, {"tired", Sleepy}, {"cost", Money}, {"angry", AngryFace}};
    for (const auto& [name, draw] : bubbles) {
        Sketch s;
        // The cloud must come first: it would cover the picture, and some pictures erase with its
        // white.
        Cloud(s);
        draw(s);
        const std::vector<uint8_t> tga = s.Targa();
        const bool written = platform::WriteWholeFile(folder + "/" + name + ".tga", tga.data(), tga.size());
        if (!written) std::fprintf(stderr, "datakit: cannot write the thought bubble %s\n", name);
        ok &= written;
    }
    return ok;
}

}  // namespace datakit
