/*
 * Builds the skaters as data: paints their textures, assembles bodies and boards from blocks and
 * saves one skinned, animated mesh per character, then has the sounds and thought bubbles written.
 * A Character gives proportions, hair style and colours; the painters turn the colours into 64 x
 * 64 atlases, and SkinnedBuilder turns the proportions into geometry that maps rectangles of those
 * atlases. WriteSkater joins both in a ShadedMesh. Mesh, skeleton and animation must come from the
 * same SkaterBuild, or the skin leaves its bones, and the normals must be computed before the skin
 * influences copy them.
 */
#include "tools/datakit/Skaters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/scene/KeyframeController.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "tools/datakit/SkaterRig.h"
#include "tools/datakit/ShadingTables.h"

namespace datakit {
namespace {

struct Rgb {
    uint8_t r, g, b;
    // Clamps before narrowing to a byte, so a factor above 1 stops at 255 instead of running over;
    // the fraction is dropped. 238 at 0.82 gives 195.
    Rgb Scaled(float f) const {
        auto c = [f](uint8_t v) { return uint8_t(std::clamp(float(v) * f, 0.0f, 255.0f)); };
        return {c(r), c(g), c(b)};
    }
};

// A small deterministic hash of a texel, 0..1.
float Speckle(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the same texel and seed give the same value in
    // each run. The shifts fold the high bits, which the products mix best, down into the 16 that
    // are kept.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// A 64 x 64 picture painted in rectangles and discs, turned into a mip-mapped texture.
class Picture {
public:
    static constexpr int kSide = 64;
    Picture() : px(size_t(kSide) * kSide, Rgb{255, 255, 255}) {}

    // Fills x0 to x1 and y0 to y1 without the end values, clipped to the picture. Grain varies the
    // brightness around the colour: 0.08 gives factors from 0.96 to 1.04, one per texel for all
    // three channels, so the tint holds.
    void Fill(int x0, int y0, int x1, int y1, Rgb c, float grain = 0.0f, uint32_t seed = 1) {
        for (int y = std::max(0, y0); y < std::min(kSide, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kSide, x1); ++x)
                px[size_t(y) * kSide + size_t(x)] = c.Scaled(1.0f + grain * (Speckle(x, y, seed) - 0.5f));
    }
    // Tests the middle of each texel, half a texel in from its corner, so a disc at (16, 14) is
    // even on all sides.
    void Disc(float cx, float cy, float r, Rgb c) {
        for (int y = int(cy - r - 1); y <= int(cy + r + 1); ++y)
            for (int x = int(cx - r - 1); x <= int(cx + r + 1); ++x)
                if (x >= 0 && y >= 0 && x < kSide && y < kSide &&
                    (float(x) + 0.5f - cx) * (float(x) + 0.5f - cx) + (float(y) + 0.5f - cy) * (float(y) + 0.5f - cy) <= r * r)
                    px[size_t(y) * kSide + size_t(x)] = c;
    }
    void Dot(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < kSide && y < kSide) px[size_t(y) * kSide + size_t(x)] = c;
    }
    // Bytes are laid down blue, green, red, alpha, which read as a little-endian 32-bit word fit
    // the masks: 0xFF0000 for red, 0xFF00 for green, 0xFF for blue. The texture is returned as a
    // bare pointer, which WriteSkater hands to the mesh.
    CTexture* Make(const std::string& name) const {
        std::vector<uint8_t> argb(px.size() * 4);
        for (size_t i = 0; i < px.size(); ++i) {
            argb[4 * i] = px[i].b, argb[4 * i + 1] = px[i].g, argb[4 * i + 2] = px[i].r, argb[4 * i + 3] = 255;
        }
        auto* t = new CTexture;
        NoteTextureColours(argb.data(), kSide, kSide);
        t->CreateFromPixels(argb.data(), 4, kSide, kSide, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, TextureFlags::MipChain,
                            name.c_str(), true);
        return t;
    }

private:
    std::vector<Rgb> px;
};

// A rectangle of a texture in pixels of the 64 x 64 atlas.
struct Region {
    // The far edges x1 and y1 are left out, as in Fill, and y runs down the picture. The painters
    // repeat these numbers by hand, so a region moved in the tables below must also be moved in
    // HeadTexture, BodyTexture or BoardTexture.
    int x0, y0, x1, y1;
};

// The atlases shared by every skater.
namespace Head {
constexpr Region Face{0, 0, 32, 32}, Side{32, 0, 64, 32}, Back{0, 32, 32, 64}, Top{32, 32, 48, 48},
    Skin{48, 32, 64, 48}, Hat{32, 48, 48, 64}, Crest{48, 48, 64, 64};
}
namespace Body {
constexpr Region ShirtFront{0, 0, 32, 32}, Shirt{32, 0, 64, 16}, Sleeve{32, 16, 64, 32}, Pants{0, 32, 32, 64},
    Shoes{32, 32, 48, 48}, Skin{48, 32, 64, 48}, Fur{32, 48, 64, 64};
}
namespace Board {
constexpr Region Top{0, 0, 64, 16}, Bottom{0, 16, 64, 32}, Edge{0, 32, 32, 40}, Truck{32, 32, 48, 48},
    Wheel{48, 32, 64, 48};
}

// Steers more than hair: the painted fringe and nape, the extra blocks in AddHead and, for Monkey,
// the tail, the furry hands and the taunt tracks.
enum class Hair { Mohawk, BucketHat, Cap, Ponytail, Monkey };
enum class Graphic { Band, Disc, Chevron, Split, Stripes };

struct Look {
    Rgb skin, hair, hat;
};
struct Outfit {
    Rgb shirt, trim, pants, shoes;
    Graphic graphic;
};

struct Character {
    // Also names the folder, the mesh file and the textures, so it must be unique among the
    // characters.
    const char* name;
    SkaterBuild build;
    Hair hair;
    float headHalfWidth, headHalfDepth, headHeight;
    float torsoDepth, belly;  // the chest's half depth; how far the belly sticks out in front
    // A factor on the widths of the limb blocks, 1.0 being the plain size; their lengths come from
    // the build.
    float limb;               // thickness of arms and legs
    bool beard;
    // WriteSkater takes the first kVariants looks and outfits without checking, so both lists need
    // at least 4 entries. Body texture v pairs outfit v with look v.
    std::vector<Look> looks;
    std::vector<Outfit> outfits;
};

constexpr Rgb kLightSkin{238, 196, 164}, kTanSkin{206, 152, 112}, kBrownSkin{148, 98, 66}, kDarkSkin{96, 62, 42};

std::vector<Character> Characters() {
    std::vector<Character> all;
    SkaterBuild tall;
    tall.thigh = 0.42f, tall.shin = 0.42f, tall.torso = 0.38f, tall.hipHalf = 0.09f;
    all.push_back({"mohawkman", tall, Hair::Mohawk, 0.095f, 0.11f, 0.25f, 0.1f, 0.0f, 1.0f, false,
                   {{kLightSkin, {60, 200, 70}, {0, 0, 0}},
                    {kTanSkin, {230, 50, 150}, {0, 0, 0}},
                    {kDarkSkin, {60, 120, 240}, {0, 0, 0}},
                    {kBrownSkin, {250, 140, 30}, {0, 0, 0}}},
                   {{{30, 30, 34}, {230, 230, 230}, {60, 64, 90}, {200, 40, 40}, Graphic::Band},
                    {{200, 30, 40}, {20, 20, 20}, {30, 30, 34}, {240, 240, 240}, Graphic::Chevron},
                    {{70, 150, 60}, {250, 230, 60}, {90, 70, 50}, {30, 30, 30}, Graphic::Disc},
                    {{110, 50, 160}, {240, 240, 240}, {40, 40, 44}, {230, 200, 40}, Graphic::Stripes}}});
    SkaterBuild stocky;
    stocky.thigh = 0.38f, stocky.shin = 0.38f, stocky.hipHalf = 0.11f, stocky.shoulderHalf = 0.21f;
    all.push_back({"fisherman", stocky, Hair::BucketHat, 0.105f, 0.115f, 0.26f, 0.12f, 0.05f, 1.15f, true,
                   {{kLightSkin, {150, 150, 150}, {120, 140, 70}},
                    {kTanSkin, {90, 60, 40}, {200, 170, 110}},
                    {kBrownSkin, {40, 30, 25}, {60, 90, 140}},
                    {kLightSkin, {190, 90, 40}, {220, 200, 60}}},
                   {{{110, 130, 70}, {200, 180, 120}, {170, 150, 100}, {90, 60, 40}, Graphic::Split},
                    {{60, 100, 170}, {230, 230, 230}, {200, 180, 130}, {60, 50, 40}, Graphic::Stripes},
                    {{180, 60, 50}, {240, 220, 180}, {70, 90, 60}, {40, 40, 40}, Graphic::Split},
                    {{230, 190, 60}, {60, 60, 60}, {80, 80, 90}, {120, 80, 50}, Graphic::Disc}}});
    SkaterBuild small;
    small.thigh = 0.34f, small.shin = 0.34f, small.torso = 0.31f, small.shoulderHalf = 0.16f, small.hipHalf = 0.08f;
    small.upperArm = 0.24f, small.forearm = 0.22f, small.footLength = 0.21f;
    all.push_back({"capkid", small, Hair::Cap, 0.1f, 0.11f, 0.25f, 0.09f, 0.0f, 0.9f, false,
                   {{kTanSkin, {50, 35, 25}, {220, 40, 40}},
                    {kLightSkin, {230, 190, 90}, {40, 90, 220}},
                    {kDarkSkin, {20, 20, 20}, {250, 200, 30}},
                    {kBrownSkin, {60, 40, 30}, {40, 170, 90}}},
                   {{{250, 140, 30}, {255, 255, 255}, {50, 80, 160}, {240, 240, 240}, Graphic::Disc},
                    {{40, 110, 220}, {250, 220, 40}, {40, 40, 44}, {220, 40, 40}, Graphic::Band},
                    {{240, 240, 240}, {220, 40, 40}, {90, 110, 60}, {40, 40, 40}, Graphic::Chevron},
                    {{60, 190, 200}, {30, 30, 30}, {120, 80, 60}, {250, 140, 30}, Graphic::Stripes}}});
    SkaterBuild slim;
    slim.thigh = 0.4f, slim.shin = 0.4f, slim.torso = 0.34f, slim.shoulderHalf = 0.165f, slim.hipHalf = 0.095f;
    slim.upperArm = 0.27f, slim.forearm = 0.24f, slim.footLength = 0.22f;
    all.push_back({"rollergirl", slim, Hair::Ponytail, 0.09f, 0.105f, 0.25f, 0.09f, 0.0f, 0.85f, false,
                   {{kLightSkin, {240, 200, 90}, {0, 0, 0}},
                    {kBrownSkin, {30, 20, 15}, {0, 0, 0}},
                    {kTanSkin, {170, 60, 30}, {0, 0, 0}},
                    {kDarkSkin, {40, 25, 20}, {0, 0, 0}}},
                   {{{40, 180, 170}, {255, 255, 255}, {30, 30, 40}, {240, 240, 240}, Graphic::Stripes},
                    {{240, 90, 150}, {255, 230, 240}, {60, 80, 150}, {30, 30, 30}, Graphic::Disc},
                    {{250, 220, 60}, {40, 40, 40}, {40, 40, 44}, {200, 40, 60}, Graphic::Chevron},
                    {{245, 245, 245}, {40, 120, 220}, {90, 60, 110}, {240, 140, 40}, Graphic::Band}}});
    SkaterBuild monkey;
    monkey.thigh = 0.3f, monkey.shin = 0.28f, monkey.torso = 0.36f, monkey.shoulderHalf = 0.19f, monkey.hipHalf = 0.1f;
    monkey.upperArm = 0.33f, monkey.forearm = 0.31f, monkey.footLength = 0.22f, monkey.neck = 0.03f;
    // The trousers of each monkey outfit have the hair colour of the look with the same index, so
    // the legs look bare and furry. Reordering one list without the other breaks the match.
    const Rgb fur{110, 70, 40}, face{222, 180, 140};
    all.push_back({"simianjoe", monkey, Hair::Monkey, 0.125f, 0.12f, 0.27f, 0.12f, 0.06f, 1.1f, false,
                   {{face, fur, fur}, {face, {80, 50, 30}, {80, 50, 30}}, {{230, 200, 160}, {140, 95, 55}, {140, 95, 55}},
                    {face, {60, 40, 25}, {60, 40, 25}}},
                   {{{230, 40, 40}, {255, 255, 255}, fur, {60, 40, 25}, Graphic::Disc},
                    {{250, 210, 40}, {30, 30, 30}, {80, 50, 30}, {50, 35, 20}, Graphic::Band},
                    {{60, 120, 230}, {250, 250, 250}, {140, 95, 55}, {70, 45, 25}, Graphic::Chevron},
                    {{70, 170, 70}, {250, 230, 60}, {60, 40, 25}, {40, 25, 15}, Graphic::Stripes}}});
    return all;
}

// --- textures ---

CTexture* HeadTexture(const Character& c, const Look& look, size_t variant) {
    // Paints from back to front: each later rectangle covers what is under it, so the order of the
    // calls is part of the picture. The beard, for one, has to come before the mouth or it would
    // hide it.
    Picture p;
    const Rgb skin = look.skin, hair = look.hair, dark{40, 30, 30};
    const bool monkey = c.hair == Hair::Monkey;
    const bool hatted = c.hair == Hair::BucketHat || c.hair == Hair::Cap;
    // Face: fringe, brows, eyes, nose and mouth.
    p.Fill(0, 0, 32, 32, monkey ? hair : skin, 0.08f, 11);
    if (monkey) {
        p.Disc(16, 18, 12.5f, skin);
        p.Disc(10, 13, 5.0f, skin);
        p.Disc(22, 13, 5.0f, skin);
    } else if (!hatted) {
        p.Fill(0, 0, 32, c.hair == Hair::Mohawk ? 3 : 7, hair, 0.15f, 12);
    }
    p.Fill(6, 10, 13, 11, monkey ? dark : hair.Scaled(0.8f));
    p.Fill(19, 10, 26, 11, monkey ? dark : hair.Scaled(0.8f));
    for (int eye : {9, 22}) {
        p.Fill(eye - 3, 12, eye + 3, 16, {250, 250, 250});
        p.Fill(eye - 1, 12, eye + 1, 16, {40, 60, 90});
        p.Fill(eye - 1, 13, eye + 1, 15, {10, 10, 10});
    }
    p.Fill(14, 16, 18, 20, skin.Scaled(0.82f));
    if (c.beard) {
        p.Fill(3, 19, 29, 32, hair, 0.2f, 13);
        p.Fill(5, 17, 27, 19, hair.Scaled(0.9f));
    }
    p.Fill(10, 23, 22, 25, monkey ? dark : Rgb{150, 50, 50});
    if (monkey) {
        p.Fill(12, 19, 14, 20, dark);
        p.Fill(18, 19, 20, 20, dark);
    }
    // Side: hair above, skin with an ear below.
    p.Fill(32, 0, 64, 32, monkey ? hair : skin, 0.08f, 14);
    if (!monkey) p.Fill(32, 0, 64, hatted ? 6 : (c.hair == Hair::Mohawk ? 5 : 14), hair, 0.15f, 15);
    if (c.hair == Hair::Ponytail) p.Fill(32, 0, 44, 26, hair, 0.15f, 16);
    p.Disc(48, 17, 4.0f, monkey ? skin : skin.Scaled(0.88f));
    if (c.beard) p.Fill(52, 18, 64, 32, hair, 0.2f, 17);
    // Back of the head and the nape.
    const bool shaved = c.hair == Hair::Mohawk;
    // A shaved or hatted head shows skin; the mohawk is then laid over it as a strip 8 texels wide
    // down the middle.
    p.Fill(0, 32, 32, 64, shaved || hatted ? skin : hair, 0.12f, 18);
    if (shaved) p.Fill(12, 32, 20, 64, hair, 0.15f, 19);
    if (!shaved && !monkey) p.Fill(0, 56, 32, 64, skin);
    p.Fill(32, 32, 48, 48, shaved ? skin : hair, 0.15f, 20);
    p.Fill(48, 32, 64, 48, skin, 0.06f, 21);
    // Painted for each character, but AddHead maps this patch just for the bucket hat and the cap,
    // so the hat colour of the other looks doesn't show.
    p.Fill(32, 48, 48, 64, look.hat, 0.12f, 22);
    p.Fill(32, 60, 48, 62, look.hat.Scaled(0.6f));
    p.Fill(48, 48, 64, 64, hair, 0.2f, 23);
    char name[48];
    std::snprintf(name, sizeof name, "%s_head%zu", c.name, variant);
    return p.Make(name);
}

void PaintGraphic(Picture& p, Graphic g, Rgb base, Rgb trim) {
    switch (g) {
        case Graphic::Band: p.Fill(0, 10, 32, 17, trim); break;
        case Graphic::Disc:
            p.Disc(16, 14, 8.0f, trim);
            p.Disc(16, 14, 4.0f, base);
            break;
        case Graphic::Chevron:
            // The two strokes start 4 and 24 texels across and move one texel inward per row,
            // closing to a V: at y = 7 they cover 11 to 14 and 17 to 20.
            for (int y = 0; y < 8; ++y) {
                p.Fill(4 + y, 6 + y, 8 + y, 8 + y, trim);
                p.Fill(24 - y, 6 + y, 28 - y, 8 + y, trim);
            }
            break;
        case Graphic::Split: p.Fill(16, 0, 32, 32, trim.Scaled(0.9f), 0.1f, 31); break;
        case Graphic::Stripes:
            for (int y = 2; y < 30; y += 6) p.Fill(0, y, 32, y + 2, trim);
            break;
    }
}

CTexture* BodyTexture(const Character& c, const Outfit& o, const Look& look, size_t variant) {
    Picture p;
    p.Fill(0, 0, 32, 32, o.shirt, 0.08f, 41);
    PaintGraphic(p, o.graphic, o.shirt, o.trim);
    // Comes after the graphic, as Split fills its half from row 0 and would cover the collar.
    p.Fill(0, 0, 32, 2, o.trim);  // collar
    p.Fill(32, 0, 64, 16, o.shirt, 0.08f, 42);
    if (o.graphic == Graphic::Stripes)
        for (int y = 2; y < 16; y += 6) p.Fill(32, y, 64, y + 2, o.trim);
    p.Fill(32, 16, 64, 32, o.shirt, 0.08f, 43);
    // Rows 29 to 31 are the bottom of the sleeve region, and Quad puts a region's bottom at the
    // lower edge of a side, so the trim lands at the hem. The soles at rows 44 to 47 work the same
    // way.
    p.Fill(32, 29, 64, 32, o.trim);  // sleeve hem
    p.Fill(0, 32, 32, 64, o.pants, 0.14f, 44);
    p.Fill(0, 32, 32, 35, o.pants.Scaled(0.6f));  // belt
    p.Fill(15, 36, 17, 64, o.pants.Scaled(0.85f));  // seam
    p.Fill(32, 32, 48, 48, o.shoes, 0.1f, 45);
    p.Fill(32, 44, 48, 48, {235, 235, 230});  // soles
    p.Fill(32, 36, 48, 37, o.shoes.Scaled(0.7f));  // laces
    p.Fill(48, 32, 64, 48, look.skin, 0.06f, 46);
    p.Fill(32, 48, 64, 64, look.hair, 0.2f, 47);
    char name[48];
    std::snprintf(name, sizeof name, "%s_body%zu", c.name, variant);
    return p.Make(name);
}

struct DeckArt {
    Rgb a, b, wheel;
    // Selects a case in BoardTexture; a number without a case of its own gets the flames.
    int pattern;
};

// The number of rows sets kBoardVariants, and with it the textures and the frames of the
// skateboard group, so a new row here is enough to add a board.
const DeckArt kDecks[] = {{{220, 40, 40}, {250, 200, 40}, {245, 245, 235}, 0},
                          {{40, 80, 200}, {240, 240, 240}, {250, 220, 60}, 1},
                          {{30, 30, 30}, {120, 220, 60}, {220, 60, 60}, 2},
                          {{250, 130, 30}, {60, 30, 120}, {90, 170, 240}, 3},
                          {{240, 240, 235}, {200, 40, 140}, {120, 230, 120}, 4}};

CTexture* BoardTexture(const Character& c, const DeckArt& art, size_t variant) {
    Picture p;
    // Grip tape with a coloured rim so the deck is told apart from above.
    p.Fill(0, 0, 64, 16, {48, 48, 52}, 0.35f, 51);
    p.Fill(0, 0, 64, 1, art.a);
    p.Fill(0, 15, 64, 16, art.a);
    p.Fill(30, 2, 34, 14, art.a.Scaled(0.8f));
    // The graphic underneath.
    p.Fill(0, 16, 64, 32, art.a, 0.05f, 52);
    for (int x = 0; x < 64; ++x)
        for (int y = 16; y < 32; ++y) {
            const int v = y - 16;
            bool on = false;
            switch (art.pattern) {
                case 0: on = (x / 4 + v / 4) % 2 == 0; break;                      // checks
                case 1: on = v > 5 && v < 10; break;                                // stripe
                // A texel is lit when its distances across and down from the middle of a 16 x 16
                // cell add up to less than 5: x = 8, v = 8 gives 0 and is lit, x = 3, v = 8 gives
                // 5 and isn't.
                case 2: on = std::abs((x % 16) - 8) + std::abs(v - 8) < 5; break;  // diamonds
                case 3: on = (x + v) % 10 < 4; break;                               // slashes
                default: on = v < 4 + (x % 12) / 2 && v > (x % 12) / 3; break;      // flames
            }
            if (on) p.Dot(x, y, art.b);
        }
    // Plies on the edge, the trucks, the wheels.
    for (int y = 32; y < 40; ++y) p.Fill(0, y, 32, y + 1, y % 2 ? Rgb{214, 176, 120} : art.a.Scaled(0.8f));
    p.Fill(32, 32, 48, 48, {170, 172, 180}, 0.2f, 53);
    p.Fill(48, 32, 64, 48, art.wheel, 0.06f, 54);
    char name[48];
    std::snprintf(name, sizeof name, "%s_board%zu", c.name, variant);
    return p.Make(name);
}

// --- geometry ---

// A mesh built part by part, each part carried whole by one bone, with its own texture
// rectangle on every side.
class SkinnedBuilder {
public:
    explicit SkinnedBuilder(const SkaterBuild& b) : joints(RestJoints(b)) {}

    // Eight corners in box order (bit 0 +x, bit 1 +y, bit 2 +z); sides get their regions in the
    // order -y, +y, -x, +x, -z, +z. A side's region shows upright seen from outside.
    void Hexahedron(const CVector3 (&v)[8], int bone, uint32_t slot, const Region (&sides)[6]) {
        // The six sides share these eight vertices, but no two parts share any, so a vertex
        // belongs to one bone.
        uint16_t id[8];
        for (int i = 0; i < 8; ++i) id[i] = Vertex(v[i], bone);
        // Quad wants the corners counter-clockwise from outside: here +x along the bottom, then
        // up, and x cross z points to -y, out of the box. A side listed the other way round would
        // face inward.
        Quad(id[0], id[1], id[5], id[4], slot, sides[0]);  // -y
        Quad(id[3], id[2], id[6], id[7], slot, sides[1]);  // +y
        Quad(id[2], id[0], id[4], id[6], slot, sides[2]);  // -x
        Quad(id[1], id[3], id[7], id[5], slot, sides[3]);  // +x
        Quad(id[1], id[0], id[2], id[3], slot, sides[4]);  // -z
        Quad(id[4], id[5], id[7], id[6], slot, sides[5]);  // +z
    }

    // An upright block whose bottom and top rectangles (centre and half sizes) may differ.
    void Block(const CVector3& bottom, float bx, float by, const CVector3& top, float tx, float ty, int bone,
               uint32_t slot, const Region (&sides)[6]) {
        // A half size of 0 is allowed and narrows that end to an edge; Face then drops the
        // triangles that lose their area.
        CVector3 v[8];
        for (int i = 0; i < 8; ++i) {
            // Corner 5, for example, has bits 0 and 2 set: +x, -y and the top rectangle.
            const bool up = i & 4;
            const CVector3& c = up ? top : bottom;
            const float hx = up ? tx : bx, hy = up ? ty : by;
            v[i] = c + CVector3(i & 1 ? hx : -hx, i & 2 ? hy : -hy, 0.0f);
        }
        Hexahedron(v, bone, slot, sides);
    }
    void Block(const CVector3& bottom, float bx, float by, const CVector3& top, float tx, float ty, int bone,
               uint32_t slot, const Region& all) {
        Block(bottom, bx, by, top, tx, ty, bone, slot, {all, all, all, all, all, all});
    }
    // lo must be below hi on each axis; a swapped axis mirrors the box and turns its faces inward.
    void Box(const CVector3& lo, const CVector3& hi, int bone, uint32_t slot, const Region& all) {
        const CVector3 mid = (lo + hi) * 0.5f;
        const float hx = (hi.x - lo.x) * 0.5f, hy = (hi.y - lo.y) * 0.5f;
        Block({mid.x, mid.y, lo.z}, hx, hy, {mid.x, mid.y, hi.z}, hx, hy, bone, slot, all);
    }

    const CVector3& Joint(int bone) const { return joints[size_t(bone)]; }

    // bones runs parallel to positions, coords holds u, v pairs, and indices has three entries for
    // each one in faces. Vertex numbers are 16-bit, so a character must stay below 65536 vertices.
    std::vector<CVector3> positions;
    std::vector<uint16_t> bones;
    std::vector<float> coords;
    std::vector<uint16_t> indices;
    std::vector<MeshFace> faces;

private:
    uint16_t Vertex(const CVector3& p, int bone) {
        positions.push_back(p);
        bones.push_back(uint16_t(bone));
        return uint16_t(positions.size() - 1);
    }
    uint32_t Coord(int x, int y) {
        coords.push_back(float(x) / float(Picture::kSide));
        coords.push_back(float(y) / float(Picture::kSide));
        return uint32_t(coords.size() / 2 - 1);
    }
    // Corners bottom-left, bottom-right, top-right, top-left seen from outside.
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t slot, const Region& r) {
        // Picture rows run downward, so the bottom corners a and b take y1 and the top ones y0.
        const uint32_t ta = Coord(r.x0, r.y1), tb = Coord(r.x1, r.y1), tc = Coord(r.x1, r.y0), td = Coord(r.x0, r.y0);
        Face({a, b, c}, {ta, tb, tc}, slot);
        Face({a, c, d}, {ta, tc, td}, slot);
    }
    // Counter-clockwise seen from outside; stored the other way round, as mesh faces run
    // clockwise seen from their front. A soft baked shade from above keeps the shapes readable.
    void Face(std::array<uint16_t, 3> v, std::array<uint32_t, 3> t, uint32_t slot) {
        CVector3 n = (positions[v[1]] - positions[v[0]]).Cross(positions[v[2]] - positions[v[0]]);
        // A side shrunk to a line, such as the underside of the mohawk, has no normal to normalise
        // and nothing to draw. Returning before the pushes keeps indices and faces in step.
        if (n.LengthSquared() <= 0.0f) return;
        n.Normalize();
        // A face looking up gets 255, an upright one about 204 and one looking down about 164.
        const uint8_t shade = uint8_t(255.0f * (0.8f + 0.2f * std::max(0.0f, n.z)) - 40.0f * std::max(0.0f, -n.z));
        // Swapped after the normal was taken, so n still points outward. The same order picks the
        // texture corners, so each coordinate stays with its vertex.
        const int order[3] = {0, 2, 1};
        MeshFace face;
        face.materialSlot = slot;
        for (int k = 0; k < 3; ++k) {
            indices.push_back(v[size_t(order[k])]);
            face.corners[k].textureCoord = t[size_t(order[k])];
            face.corners[k].colour = CColor(shade, shade, shade, 255);
        }
        faces.push_back(face);
    }

    std::array<CVector3, kSkaterBoneCount> joints;
};

constexpr uint32_t kVariants = 4;
// Slots 0 to 3 hold heads, 4 to 7 bodies and 8 to 12 boards. The faces use just the first of each
// run; the rest are variants. WriteSkater must push the textures in this order.
constexpr uint32_t kHeadSlot = 0, kBodySlot = kVariants, kBoardSlot = 2 * kVariants;
constexpr uint32_t kBoardVariants = sizeof kDecks / sizeof kDecks[0];

void AddBoard(SkinnedBuilder& m) {
    using namespace Board;
    const uint32_t s = kBoardSlot;
    const float deck = kDeckTop, thick = 0.03f, w = kBoardHalfWidth, flat = 0.3f, tip = kBoardHalfLength;
    const Region deckSides[6] = {Edge, Edge, Edge, Edge, Bottom, Top};
    // The flat deck with its grip on top and its picture below, and the kicked-up nose and tail.
    m.Block({0, 0, deck - thick}, flat, w, {0, 0, deck}, flat, w, kBoard, s, deckSides);
    for (float side : {-1.0f, 1.0f}) {
        CVector3 v[8];
        for (int i = 0; i < 8; ++i) {
            // The outer end is the +x corners for the nose and the -x corners for the tail. x thus
            // still grows with bit 0 on both, -0.4 then -0.3 at the tail, so the corner order and
            // the winding hold without a mirrored case.
            const bool outer = side > 0 ? (i & 1) : !(i & 1);
            const float x = side * (outer ? tip : flat);
            // The tip is 4.5 cm higher and a fifth narrower than the flat deck: its top is at
            // 0.165 and its half width 0.088.
            const float lift = outer ? 0.045f : 0.0f;
            v[i] = {x, i & 2 ? w * (outer ? 0.8f : 1.0f) : -w * (outer ? 0.8f : 1.0f),
                    (i & 4 ? deck : deck - thick) + lift};
        }
        m.Hexahedron(v, kBoard, s, deckSides);
        // The wheels stand on z 0 and reach 0.06, and the truck spans 0.045 up to the deck's
        // underside at 0.09, so no gap shows. The points frontcontact and backcontact in
        // WriteSkater sit at the same x as the axles.
        const float axle = side * 0.25f;
        m.Box({axle - 0.035f, -0.08f, 0.045f}, {axle + 0.035f, 0.08f, deck - thick}, kBoard, s, Truck);
        for (float y : {-1.0f, 1.0f})
            m.Box({axle - 0.03f, y > 0 ? 0.07f : -0.115f, 0.0f}, {axle + 0.03f, y > 0 ? 0.115f : -0.07f, 0.06f}, kBoard, s,
                  Wheel);
    }
}

void AddHead(SkinnedBuilder& m, const Character& c) {
    using namespace Head;
    const uint32_t s = kHeadSlot;
    const CVector3 neck = m.Joint(kHead);
    const float hw = c.headHalfWidth, hd = c.headHalfDepth, hh = c.headHeight;
    // Rides on the head bone with the head and reaches 2 cm into it (0.06 against 0.04), so the
    // two meet without a gap.
    m.Block(neck + CVector3(0, 0, -0.03f), 0.05f, 0.05f, neck + CVector3(0, 0, 0.06f), 0.045f, 0.045f, kHead, s, Skin);
    const CVector3 base = neck + CVector3(0, 0.01f, 0.04f), top = base + CVector3(0, 0, hh);
    // The rider faces +y, the second side in Hexahedron's order, so the face goes second and the
    // back of the head first.
    m.Block(base, hw * 0.9f, hd * 0.9f, top, hw, hd, kHead, s, {Back, Face, Side, Side, Skin, Top});
    switch (c.hair) {
        case Hair::Mohawk:
            // The bottom has no depth, so the crest starts as a line at the back of the skull and
            // fans out to its top, which runs from -1.0 to 0.6 of hd.
            m.Block(top + CVector3(0, -hd * 0.9f, -0.02f), 0.025f, 0.0f, top + CVector3(0, -hd * 0.2f, 0.1f), 0.02f,
                    hd * 0.8f, kHead, s, Crest);
            m.Box(top + CVector3(-0.02f, -hd * 1.05f, -0.16f), top + CVector3(0.02f, -hd * 0.85f, -0.01f), kHead, s,
                  Crest);
            break;
        case Hair::BucketHat:
            m.Block(top + CVector3(0, 0, -0.04f), hw * 1.7f, hd * 1.6f, top + CVector3(0, 0, -0.015f), hw * 1.6f,
                    hd * 1.5f, kHead, s, Hat);
            m.Block(top + CVector3(0, 0, -0.03f), hw * 1.05f, hd * 1.05f, top + CVector3(0, 0, 0.07f), hw * 0.85f,
                    hd * 0.85f, kHead, s, Hat);
            break;
        case Hair::Cap:
            m.Block(top + CVector3(0, 0, -0.05f), hw * 1.06f, hd * 1.06f, top + CVector3(0, 0, 0.04f), hw * 0.9f,
                    hd * 0.9f, kHead, s, Hat);
            m.Box(top + CVector3(-hw * 0.8f, hd * 0.9f, -0.05f), top + CVector3(hw * 0.8f, hd * 2.0f, -0.025f), kHead, s,
                  Hat);
            break;
        case Hair::Ponytail:
            m.Box(top + CVector3(-hw * 1.02f, -hd * 1.05f, -0.02f), top + CVector3(hw * 1.02f, hd * 0.95f, 0.025f), kHead,
                  s, Crest);
            m.Block(top + CVector3(0, -hd * 1.35f, -0.3f), 0.03f, 0.03f, top + CVector3(0, -hd * 1.05f, -0.06f), 0.045f,
                    0.04f, kHead, s, Crest);
            break;
        case Hair::Monkey:
            for (float side : {-1.0f, 1.0f})
                m.Box(base + CVector3(side > 0 ? hw * 0.95f : -hw * 1.45f, -0.03f, hh * 0.45f),
                      base + CVector3(side > 0 ? hw * 1.45f : -hw * 0.95f, 0.03f, hh * 0.75f), kHead, s, Crest);
            m.Block(base + CVector3(0, hd * 0.85f, 0.0f), hw * 0.6f, 0.06f, base + CVector3(0, hd * 0.9f, hh * 0.4f),
                    hw * 0.55f, 0.055f, kHead, s, {Skin, Face, Skin, Skin, Skin, Skin});
            break;
    }
}

void AddBody(SkinnedBuilder& m, const Character& c) {
    using namespace Body;
    const uint32_t s = kBodySlot;
    const SkaterBuild& b = c.build;
    const CVector3 hip = m.Joint(kPelvis), spine = m.Joint(kSpine), shoulder = spine + CVector3(0, 0, b.torso);
    const float d = c.torsoDepth;
    m.Block(hip + CVector3(0, 0, -0.09f), b.hipHalf + 0.07f, d, spine, b.hipHalf + 0.065f, d, kPelvis, s, Pants);
    // Shifting the middle by half the belly and deepening by the same half moves the front alone.
    // With a depth of 0.12 and a belly of 0.05 the bottom runs from -0.12 to 0.17, so the back
    // stays in line with the pelvis.
    m.Block(spine + CVector3(0, c.belly * 0.5f, -0.01f), b.hipHalf + 0.06f, d + c.belly * 0.5f,
            shoulder + CVector3(0, 0, 0.03f), b.shoulderHalf + 0.02f, d + 0.01f, kSpine, s,
            {Shirt, ShirtFront, Shirt, Shirt, Shirt, Shirt});
    const float limb = c.limb;
    for (int side = 0; side < 2; ++side) {
        const float sx = side ? 1.0f : -1.0f;
        const int upper = side ? kUpperArmR : kUpperArmL, lower = side ? kForearmR : kForearmL;
        // There is no wrist bone: the hand hangs one forearm below the elbow and turns with the
        // forearm.
        const CVector3 sj = m.Joint(upper), ej = m.Joint(lower), wrist = ej + CVector3(0, 0, -b.forearm);
        const CVector3 out(sx * 0.01f, 0, 0);
        // The sleeve ends 0.55 of the way down the upper arm and the skin starts at 0.5, inside
        // it, so the two overlap.
        m.Block(sj + out + CVector3(0, 0, -b.upperArm * 0.55f), 0.058f * limb, 0.058f * limb,
                sj + out + CVector3(0, 0, 0.04f), 0.062f * limb, 0.06f * limb, upper, s, Sleeve);
        m.Block(ej + out, 0.04f * limb, 0.04f * limb, sj + out + CVector3(0, 0, -b.upperArm * 0.5f), 0.045f * limb,
                0.045f * limb, upper, s, Skin);
        // Starts 2 cm above the elbow, so that a bent joint stays covered. The knee does the same
        // from both sides: the thigh reaches 2 cm below it and the shin 2 cm above.
        m.Block(wrist, 0.035f * limb, 0.035f * limb, ej + CVector3(0, 0, 0.02f), 0.042f * limb, 0.042f * limb, lower, s,
                Skin);
        m.Block(wrist + CVector3(0, 0.01f, -0.1f), 0.03f * limb, 0.045f * limb, wrist + CVector3(0, 0, 0.01f),
                0.035f * limb, 0.04f * limb, lower, s, c.hair == Hair::Monkey ? Fur : Skin);
        const int thigh = side ? kThighR : kThighL, shin = side ? kShinR : kShinL, foot = side ? kFootR : kFootL;
        const CVector3 hj = m.Joint(thigh), kj = m.Joint(shin), aj = m.Joint(foot);
        m.Block(kj + CVector3(0, 0, -0.02f), 0.06f * limb, 0.065f * limb, hj + CVector3(0, 0, 0.04f), 0.075f * limb,
                0.08f * limb, thigh, s, Pants);
        m.Block(aj + CVector3(0, 0, 0.01f), 0.05f * limb, 0.055f * limb, kj + CVector3(0, 0, 0.02f), 0.06f * limb,
                0.062f * limb, shin, s, Pants);
        // The heel is 6 cm behind the ankle and the toe takes the rest of footLength: 0.24 gives
        // -0.06 to 0.18. The underside lies one ankle height below the joint, which is the sole.
        m.Box(aj + CVector3(-0.055f, -0.06f, -b.ankle), aj + CVector3(0.055f, b.footLength - 0.06f, 0.03f), foot, s,
              Shoes);
    }
    if (c.hair == Hair::Monkey) {
        // A tail curling up behind.
        const CVector3 root = hip + CVector3(0, -d, -0.05f);
        m.Block(root + CVector3(0, -0.22f, -0.12f), 0.025f, 0.025f, root, 0.035f, 0.035f, kPelvis, s, Fur);
        m.Block(root + CVector3(0, -0.3f, 0.25f), 0.02f, 0.02f, root + CVector3(0, -0.23f, -0.11f), 0.026f, 0.026f,
                kPelvis, s, Fur);
    }
}

void NamedPoint(ShadedMesh& mesh, const char* name, const CVector3& at) {
    MeshAttachPoint p;
    p.id = AttachPointIds::Named;
    p.xform.translation = at;
    p.SetBlob(name, uint32_t(std::strlen(name) + 1));
    mesh.AddAttachPoint(p);
}

// A texture group: its name, the slot its faces use and the slot of every frame.
void TextureGroup(ShadedMesh& mesh, const char* name, uint32_t slot, uint32_t frames) {
    // The layout is a 64-character name field, the frame count, the slot the faces use, a zero,
    // then one slot per frame. After its name the body group writes 4, 4, 0 and then 4, 5, 6, 7.
    platform::ByteWriter w;
    w.FixedString(name, 64);
    w.U32(frames);
    w.U32(slot);
    w.U32(0);
    for (uint32_t f = 0; f < frames; ++f) w.U32(slot + f);
    const std::vector<uint8_t> blob = w.Take();
    MeshAttachPoint p;
    p.id = AttachPointIds::TextureAnimation;
    p.SetBlob(blob.data(), uint32_t(blob.size()));
    mesh.AddAttachPoint(p);
}

bool WriteSkater(const std::string& folder, const Character& c) {
    SkinnedBuilder m(c.build);
    AddBoard(m);
    AddBody(m, c);
    AddHead(m, c);

    std::vector<CTexture*> textures;
    for (uint32_t v = 0; v < kVariants; ++v) textures.push_back(HeadTexture(c, c.looks[v], v));
    for (uint32_t v = 0; v < kVariants; ++v) textures.push_back(BodyTexture(c, c.outfits[v], c.looks[v], v));
    for (uint32_t v = 0; v < kBoardVariants; ++v) textures.push_back(BoardTexture(c, kDecks[v], v));
    const uint32_t X = uint32_t(textures.size());

    ShadedMesh mesh;
    mesh.CreateProcedural(c.name, uint32_t(m.positions.size()), uint32_t(m.faces.size()), X, X,
                          uint32_t(m.coords.size() / 2), 1);
    mesh.vertices = m.positions;
    mesh.faceIndices = m.indices;
    mesh.faces = m.faces;
    mesh.textureCoords = m.coords;
    for (uint32_t k = 0; k < X; ++k) mesh.textureObjects[k] = mesh.textures[k] = textures[k];

    // The points the skater stands and lies on, under the wheels and along the body.
    NamedPoint(mesh, "frontcontact", {0.25f, 0, 0.05f});
    NamedPoint(mesh, "backcontact", {-0.25f, 0, 0.05f});
    NamedPoint(mesh, "crashfrontcontact", {0.55f, 0, 0.05f});
    NamedPoint(mesh, "crashbackcontact", {-0.55f, 0, 0.05f});
    TextureGroup(mesh, "Multitexture_HEAD", kHeadSlot, kVariants);
    TextureGroup(mesh, "Multitexture_BODY", kBodySlot, kVariants);
    TextureGroup(mesh, "Multitexture_skateboards", kBoardSlot, kBoardVariants);

    const bool monkey = c.hair == Hair::Monkey;
    SkaterAnimation animation = MakeSkaterAnimation(c.build, monkey);
    MeshAttachPoint set;
    set.id = 63;
    set.SetBlob(animation.trackTable.data(), uint32_t(animation.trackTable.size()));
    mesh.AddAttachPoint(set);

    // Bounds that hold every pose, lying full length or flipping overhead, not only the rest.
    float height = 0.0f;
    for (const CVector3& v : mesh.vertices) height = std::max(height, v.z);
    // Six floats, lowest corner then highest. The tallest vertex, hat or crest included, sets the
    // reach sideways too, as a fallen skater lies along the ground: a height of 2.0 would give 2.3
    // on each side and 2.8 upward.
    const float reach = height + 0.3f, bounds[6] = {-reach, -reach, -0.25f, reach, reach, height + 0.8f};
    MeshAttachPoint box;
    box.id = AttachPointIds::BoundingBox;
    box.SetBlob(bounds, sizeof bounds);
    mesh.AddAttachPoint(box);

    mesh.ComputeFaceNormals();
    mesh.SetFrame(0);
    mesh.ComputeLightNormals(1.0471976f);
    mesh.ComputeVertexNormals();
    mesh.ComputeTextureCoverage();
    // A variant covers the faces of the slot it stands in for.
    for (uint32_t v = 1; v < kVariants; ++v) {
        mesh.coverage[kHeadSlot + v] = mesh.coverage[kHeadSlot];
        mesh.coverage[kBodySlot + v] = mesh.coverage[kBodySlot];
    }
    for (uint32_t v = 1; v < kBoardVariants; ++v) mesh.coverage[kBoardSlot + v] = mesh.coverage[kBoardSlot];
    mesh.UpdateBounds();

    // Each vertex rides wholly on the bone of its part; bones are not turned at rest.
    std::unique_ptr<CSkeletonData> skeleton = MakeSkaterSkeleton(c.build);
    skeleton->vertexCount = uint32_t(mesh.vertices.size());
    // Vertex v owns the influences from offset v up to offset v + 1, so the list starts with 0 and
    // ends up one longer than the vertices. With one influence each it runs 0, 1, 2, 3.
    skeleton->influenceOffsets = {0};
    for (uint32_t v = 0; v < mesh.vertices.size(); ++v) {
        SkinInfluence k;
        // The bones were noted per builder vertex, so mesh.vertices must still have the builder's
        // order and number here.
        k.bone = m.bones[v];
        // Relative to the joint. As the rest pose has no turns, a subtraction is enough: a shin
        // corner 2 cm above the knee becomes z = 0.02.
        k.position = mesh.vertices[v] - m.Joint(k.bone);
        k.normal = NormalTable::Get(mesh.vertexNormalIndices[v]);
        k.weight = 1.0f;
        skeleton->influences.push_back(k);
        skeleton->influenceOffsets.push_back(uint16_t(skeleton->influences.size()));
    }
    mesh.skeleton = std::move(skeleton);
    mesh.animation = std::move(animation.controllers);

    // Shipped with vertex-buffer sections, so the game has nothing to build and write back.
    mesh.BuildVertexBufferSections(mesh.GetFaceCount(), true, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12);
    return mesh.Save((folder + "/" + c.name + ".mesh").c_str(), nullptr);
}

}  // namespace

bool WriteSkaterMeshes(const std::string& dataFolder) {
    bool ok = platform::CreateDirectory(dataFolder + "/people");
    for (const Character& c : Characters()) {
        const std::string folder = dataFolder + "/people/" + c.name;
        // Carries on after a failure, so that each skater is tried and the result still tells of
        // it.
        ok &= platform::CreateDirectory(folder);
        const bool written = WriteSkater(folder, c);
        if (!written) std::fprintf(stderr, "datakit: cannot write the skater %s\n", c.name);
        ok &= written;
    }
    return ok;
}

bool WriteSkaters(const std::string& dataFolder) {
    bool ok = WriteSkaterMeshes(dataFolder);
    // With &= the later writers run even if an earlier one failed; && would skip them.
    ok &= WriteSkaterSounds(dataFolder);
    ok &= WriteThoughtBubbles(dataFolder);
    return ok;
}

}  // namespace datakit
