// The loading pictures: four skate-park scenes, shown one at random while a level loads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ui/SpriteBankWriter.h"
#include "tools/datakit/Canvas.h"
#include "tools/datakit/LevelTerrain.h"
#include "tools/datakit/Levels.h"

namespace datakit {
namespace {

// Paints four fixed 640 x 480 scenes in code and saves them as the frames of one sprite. Each
// scene function gets a fresh Painter and works from back to front: sky and ground bands, then
// scenery, then the skater, then the caption, since whatever is drawn later replaces the pixels
// beneath. Shapes go down to Dot, which clips and dithers, so scenes may run off the picture; only
// the caption writes to the canvas by other ways. WriteLoadingArt collects the finished canvases
// in a sprite bank and saves it.
constexpr int kWidth = 640, kHeight = 480;

// Channels are plain ints, so the dither offset can take them below 0 or above 255 before Dot
// clamps them.
struct Rgb {
    int r, g, b;
};

// Fractions are cut off, not rounded; t = 0 gives a exactly and t = 1 gives b.
Rgb Lerp(Rgb a, Rgb b, float t) {
    return {int(float(a.r) + float(b.r - a.r) * t), int(float(a.g) + float(b.g - a.g) * t),
            int(float(a.b) + float(b.b - a.b) * t)};
}

// Paints on the shared palette with an ordered dither, so that gradients stay smooth.
class Painter {
public:
    Painter() : canvas(kWidth, kHeight, 0) {}

    // Points outside the picture are dropped here, which is what lets the shapes above it skip
    // their own clipping.
    void Dot(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        // Spreads the 16 table entries over offsets from -25 to 22: entry 0 gives -25, entry 8
        // gives 0 and entry 15 gives 22. The same offset goes to all three channels, so the dither
        // changes brightness; 250 + 22 is clamped to 255.
        const int d = (kBayer[y & 3][x & 3] * 51) / 16 - 25;
        canvas.pixels[size_t(y) * kWidth + size_t(x)] =
            Colour(std::clamp(c.r + d, 0, 255), std::clamp(c.g + d, 0, 255), std::clamp(c.b + d, 0, 255));
    }
    // Rows y0..y1 blending from top to bottom colour.
    void Band(int y0, int y1, Rgb top, Rgb bottom) {
        for (int y = std::max(0, y0); y <= std::min(kHeight - 1, y1); ++y) {
            // The blend is measured from the unclipped y0, so a band that starts above the picture
            // keeps its gradient. A band of one row takes the top colour instead of dividing by
            // zero.
            const Rgb c = Lerp(top, bottom, y1 > y0 ? float(y - y0) / float(y1 - y0) : 0.0f);
            for (int x = 0; x < kWidth; ++x) Dot(x, y, c);
        }
    }
    // Both corners are included, so x0 must not exceed x1 nor y0 exceed y1, or nothing is drawn.
    void Box(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Dot(x, y, c);
    }
    // An ellipse with separate half-widths rx and ry; both must be above zero because the offsets
    // are divided by them.
    void Disc(int cx, int cy, int rx, int ry, Rgb c) {
        for (int y = cy - ry; y <= cy + ry; ++y)
            for (int x = cx - rx; x <= cx + rx; ++x) {
                const float dx = float(x - cx) / float(rx), dy = float(y - cy) / float(ry);
                if (dx * dx + dy * dy <= 1.0f) Dot(x, y, c);
            }
    }
    // A filled polygon, by scanlines.
    void Shape(const std::vector<std::pair<int, int>>& p, Rgb c) {
        // These starting values leave top below bottom for an empty point list, so the row loop
        // does not run.
        int top = kHeight, bottom = 0;
        for (auto [x, y] : p) top = std::min(top, y), bottom = std::max(bottom, y);
        for (int y = std::max(top, 0); y <= std::min(bottom, kHeight - 1); ++y) {
            std::vector<float> xs;
            for (size_t i = 0; i < p.size(); ++i) {
                const auto [ax, ay] = p[i];
                const auto [bx, by] = p[(i + 1) % p.size()];
                // An edge counts from its upper end up to, but not including, its lower end. A
                // corner shared by two edges is therefore not counted twice where the outline
                // passes through it, and level edges never count, which keeps by - ay from being
                // zero. A box from y 100 to 105 fills rows 100 to 104.
                if ((ay <= y && by > y) || (by <= y && ay > y))
                    xs.push_back(float(ax) + float(y - ay) * float(bx - ax) / float(by - ay));
            }
            std::sort(xs.begin(), xs.end());
            // A closed outline crosses a row an even number of times, so the sorted crossings pair
            // up into filled spans.
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                for (int x = int(xs[i]); x <= int(xs[i + 1]); ++x) Dot(x, y, c);
        }
    }
    // A quarter pipe: its curve from the ground at foot toward the deck, facing left or right.
    void QuarterPipe(int foot, int ground, int radius, bool facingLeft, Rgb face, Rgb side) {
        std::vector<std::pair<int, int>> p;
        // The pipe rises away from the side it faces: facing left, it climbs to the right. With
        // foot 170, ground 380, radius 110 and facing right, the curve ends at (60, 270) and the
        // deck runs on by 110 / 3 = 36 to x = 24.
        const int s = facingLeft ? 1 : -1;
        for (int k = 0; k <= 12; ++k) {
            const float t = 1.5707963f * float(k) / 12.0f;
            p.push_back({foot + s * int(float(radius) * std::sin(t)), ground - int(float(radius) * (1.0f - std::cos(t)))});
        }
        p.push_back({foot + s * (radius + radius / 3), ground - radius});
        p.push_back({foot + s * (radius + radius / 3), ground});
        Shape(p, side);
        // The riding surface as a lighter strip along the curve.
        for (int k = 0; k < 64; ++k) {
            const float t = 1.5707963f * float(k) / 64.0f;
            const int x = foot + s * int(float(radius) * std::sin(t)), y = ground - int(float(radius) * (1.0f - std::cos(t)));
            // With s = -1 the strip extends to the left, so its ends are put in order for Box. At
            // the radii used here the 64 steps are under 3 pixels apart, less than the size of
            // each box, so the strip has no gaps.
            Box(std::min(x, x + s * 6), y - 3, std::max(x, x + s * 6), y, face);
        }
        Box(std::min(foot + s * radius, foot + s * (radius + radius / 3)), ground - radius - 4,
            std::max(foot + s * radius, foot + s * (radius + radius / 3)), ground - radius, {90, 90, 96});
    }
    // A skater in the air: board, legs, body, arms and head, leaning by the angle.
    void Skater(int x, int y, float lean, Rgb shirt) {
        const Rgb skin{230, 180, 140}, dark{30, 30, 40};
        // Turns an offset from the board's middle by the lean. As y grows downward, body parts
        // have negative dy and a positive lean tips the figure to the right: at 0.6 the head's (0,
        // -67) lands 37 right and 55 up.
        auto at = [&](float dx, float dy) {
            return std::pair<int, int>{x + int(dx * std::cos(lean) - dy * std::sin(lean)),
                                       y + int(dx * std::sin(lean) + dy * std::cos(lean))};
        };
        Shape({at(-26, 0), at(26, 0), at(28, 5), at(-28, 5)}, {200, 60, 40});
        Disc(at(-18, 9).first, at(-18, 9).second, 4, 4, dark);
        Disc(at(18, 9).first, at(18, 9).second, 4, 4, dark);
        Shape({at(-12, -2), at(-6, -2), at(-2, -30), at(-8, -30)}, {50, 60, 110});
        Shape({at(6, -2), at(12, -2), at(6, -30), at(0, -30)}, {50, 60, 110});
        Shape({at(-9, -28), at(9, -28), at(7, -58), at(-7, -58)}, shirt);
        Shape({at(-7, -54), at(-30, -44), at(-29, -40), at(-6, -48)}, shirt);
        Shape({at(7, -54), at(30, -62), at(31, -58), at(6, -48)}, shirt);
        const auto head = at(0, -67);
        Disc(head.first, head.second, 8, 8, skin);
        // Shifted straight up on the screen, not along the lean, as the ellipse itself is not
        // turned either.
        Disc(head.first, head.second - 4, 9, 5, dark);
    }
    // A caption box at the foot of the picture.
    void Caption(const std::string& title, const std::string& tip) {
        // Blackens every other pixel in a checkerboard, so the scene shows through half-darkened
        // behind the text. This must come after the scene is painted.
        for (int y = 392; y < 470; ++y)
            for (int x = 20; x < kWidth - 20; ++x)
                if ((x + y) % 2 == 0) canvas.pixels[size_t(y) * kWidth + size_t(x)] = Colour(0, 0, 0);
        canvas.Frame(20, 392, kWidth - 21, 469, 2, Colour(255, 204, 0));
        canvas.TextCentred(title, kWidth / 2, 400, 28, true, 255);
        canvas.TextCentred(tip, kWidth / 2, 438, 16, false, Colour(255, 204, 0));
    }

    Canvas canvas;
};

void SunsetSession(Painter& p) {
    p.Band(0, 300, {40, 30, 90}, {250, 140, 80});
    p.Disc(470, 250, 46, 46, {255, 220, 120});
    for (int i = 0; i < 18; ++i) {
        const int w = 22 + int(Hash01(i, 0, 1) * 30.0f), h = 40 + int(Hash01(i, 1, 1) * 120.0f), x = i * 38 - 10;
        // Buildings start 38 pixels apart and may be wider than that; sharing one colour, they
        // merge into a skyline.
        p.Box(x, 300 - h, x + w, 300, {60, 40, 70});
    }
    p.Band(300, 479, {110, 100, 100}, {70, 64, 70});
    p.QuarterPipe(170, 380, 110, false, {236, 214, 170}, {176, 132, 84});
    p.QuarterPipe(470, 380, 110, true, {236, 214, 170}, {176, 132, 84});
    p.Skater(330, 170, -0.35f, {230, 60, 60});
    p.Caption("Loading the park...", "Ollie the gap between two ramps for a big score");
}

void BowlDay(Painter& p) {
    p.Band(0, 250, {60, 120, 210}, {190, 220, 240});
    for (int i = 0; i < 5; ++i) p.Disc(80 + i * 130, 60 + (i % 2) * 40, 50, 16, {245, 245, 250});
    p.Band(250, 479, {90, 160, 70}, {60, 120, 50});
    p.Disc(320, 330, 250, 90, {210, 206, 196});
    // Each inner ellipse is smaller but set lower. The gaps are 20 and 30 pixels at the top
    // against 8 and 10 at the bottom, so the far wall shows more than the near one, as when
    // looking down into a bowl.
    p.Disc(320, 336, 226, 76, {150, 170, 190});
    p.Disc(320, 346, 180, 56, {120, 140, 160});
    for (int tree : {60, 580}) {
        p.Box(tree - 6, 180, tree + 6, 260, {100, 70, 40});
        p.Disc(tree, 170, 44, 50, {50, 110, 50});
    }
    p.Skater(400, 300, 0.6f, {60, 120, 220});
    p.Caption("Loading the park...", "Skaters love a bowl: place one near the entrance");
}

void NightRoof(Painter& p) {
    p.Band(0, 340, {4, 6, 20}, {30, 34, 70});
    for (int i = 0; i < 140; ++i) p.Dot(int(Hash01(i, 2, 3) * 640.0f), int(Hash01(i, 3, 3) * 200.0f), {230, 230, 250});
    p.Disc(110, 80, 26, 26, {240, 240, 220});
    for (int i = 0; i < 10; ++i) {
        const int x = i * 66, w = 56, h = 120 + int(Hash01(i, 4, 3) * 160.0f);
        p.Box(x, 340 - h, x + w, 340, {24, 26, 40});
        // Windows sit on a 12 x 16 grid starting inside the wall. A building 56 wide gets columns
        // at 6, 18, 30 and 42, and about the upper half of the hash range is lit.
        for (int wy = 340 - h + 10; wy < 330; wy += 16)
            for (int wx = x + 6; wx < x + w - 8; wx += 12)
                if (Hash01(wx, wy, 5) > 0.5f) p.Box(wx, wy, wx + 6, wy + 8, {250, 210, 120});
    }
    p.Band(340, 479, {60, 60, 66}, {36, 36, 40});
    p.Disc(320, 420, 220, 40, {110, 100, 80});
    p.Box(120, 372, 520, 378, {200, 200, 210});
    for (int x : {150, 320, 490}) p.Box(x - 3, 378, x + 3, 410, {160, 160, 170});
    p.Skater(300, 330, 0.1f, {240, 200, 60});
    p.Caption("Loading the park...", "Grind the rails for combo points");
}

void Boardwalk(Painter& p) {
    p.Band(0, 220, {70, 140, 220}, {200, 226, 244});
    p.Band(220, 280, {40, 120, 170}, {110, 190, 210});
    p.Band(280, 479, {236, 214, 160}, {210, 186, 130});
    for (int y = 350; y < 479; y += 14) p.Box(0, y, 639, y + 1, {130, 96, 64});
    p.Box(0, 350, 639, 352, {110, 80, 50});
    for (int palm : {90, 560}) {
        p.Shape({{palm - 8, 340}, {palm + 8, 340}, {palm + 22, 140}, {palm + 12, 140}}, {130, 100, 70});
        for (int k = 0; k < 6; ++k) {
            // Six fronds fan out over a half circle, 36 degrees apart, from the trunk's top at
            // palm + 17.
            const float a = 3.1415927f * float(k) / 5.0f;
            p.Shape({{palm + 17, 140}, {palm + 17 + int(70.0f * std::cos(a)), 140 - int(30.0f * std::sin(a))},
                     {palm + 17 + int(66.0f * std::cos(a)), 152 - int(24.0f * std::sin(a))}},
                    {50, 130, 60});
        }
    }
    p.QuarterPipe(330, 384, 70, false, {240, 220, 180}, {140, 96, 60});
    p.Skater(240, 270, -0.8f, {250, 120, 40});
    p.Caption("Loading the park...", "Raise the admission price once the park is busy");
}

}  // namespace

bool WriteLoadingArt(const std::string& dataFolder) {
    CSpriteBankWriter bank;
    std::vector<uint32_t> images;
    for (void (*scene)(Painter&) : {SunsetSession, BowlDay, NightRoof, Boardwalk}) {
        // A new canvas for each scene, so nothing carries over; the order of this list is the
        // order of the frames.
        Painter p;
        scene(p);
        images.push_back(bank.AddImage(p.canvas.Block()));
    }
    bank.AddSimpleSprite("Background", images, 0, 0, 1000.0f);
    const std::filesystem::path path = std::filesystem::path(dataFolder) / "ui/loadingscreenart/loadingscreenart.bin";
    // The error code keeps a failed folder creation from throwing; it is not examined, as the save
    // below then fails and reports the path.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!bank.Save(path.string())) {
        std::fprintf(stderr, "datakit: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace datakit
