#include "tools/datakit/LevelDesigns.h"
#include "tools/datakit/LevelWeather.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/XForm.h"

namespace datakit {
namespace {

// Ground materials of the physics, by their index.
namespace Ground {
constexpr uint32_t Concrete = 0, Sandstone = 1, Granite = 2, Gravel = 4, Sand = 5, Dirt = 6, Grass = 7, Snow = 9,
                   Wood = 11, Metal = 12, Water = 16;
}

enum class Pattern { Plain, Slabs, Bricks, Planks, Flagstones, Pebbles, Ripples, Tiles };

Rgb8 Scale(Rgb8 c, float f) {
    auto s = [f](uint8_t v) { return uint8_t(std::clamp(float(v) * f, 0.0f, 255.0f)); };
    return {s(c.r), s(c.g), s(c.b)};
}

Rgb8 Mix(Rgb8 a, Rgb8 b, float t) {
    auto m = [t](uint8_t x, uint8_t y) { return uint8_t(float(x) + (float(y) - float(x)) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// A 64-texel ground texture: a base colour with grain, in one of a few layouts whose seams take
// the joint colour.
CTexture* Surface(const char* name, uint32_t surface, Rgb8 base, Rgb8 joint, Pattern pattern, uint32_t seed) {
    return PaintTexture(name, 64, surface, [=](uint32_t x, uint32_t y) {
        const float grain = Hash01(int32_t(x), int32_t(y), seed) - 0.5f;
        const float cloud = SmoothNoise(float(x), float(y), 11.0f, seed + 1) - 0.5f;
        float shade = 1.0f + 0.12f * grain + 0.16f * cloud;
        bool seam = false;
        switch (pattern) {
            case Pattern::Plain: break;
            case Pattern::Slabs: seam = x % 32 == 0 || y % 32 == 0; break;
            case Pattern::Tiles: seam = x % 16 == 0 || y % 16 == 0; break;
            case Pattern::Bricks: seam = y % 8 == 0 || (x + (y / 8 % 2) * 8) % 16 == 0; break;
            case Pattern::Planks:
                seam = y % 8 == 0 || (x + (y / 8) * 23) % 64 == 0;
                shade += 0.1f * std::sin(float(x) * 0.7f + float(y / 8) * 2.0f);
                break;
            case Pattern::Flagstones: {
                // Irregular stones: rows of varying length.
                const uint32_t row = y / 16, offset = uint32_t(Hash01(int32_t(row), 3, seed) * 32.0f);
                seam = y % 16 == 0 || (x + offset) % 21 == 0;
                shade += 0.12f * (Hash01(int32_t((x + offset) / 21), int32_t(row), seed + 5) - 0.5f);
                break;
            }
            case Pattern::Pebbles: shade += 0.35f * (Hash01(int32_t(x / 2), int32_t(y / 2), seed + 2) - 0.5f); break;
            case Pattern::Ripples:
                shade += 0.18f * std::sin(float(y) * 0.5f + 2.5f * std::sin(float(x) * 0.2f));
                break;
        }
        return seam ? Scale(joint, 1.0f + 0.1f * grain) : Scale(base, shade);
    });
}

CTexture* GrassTexture(const char* name, Rgb8 base, uint32_t seed) {
    return PaintTexture(name, 64, Ground::Grass, [=](uint32_t x, uint32_t y) {
        const float blade = Hash01(int32_t(x), int32_t(y / 3), seed);
        const float patch = SmoothNoise(float(x), float(y), 16.0f, seed + 1);
        const Rgb8 c = Mix(Scale(base, 0.8f), Scale(base, 1.15f), patch);
        return Scale(c, 0.85f + 0.3f * blade);
    });
}

CTexture* WaterTexture(const char* name, Rgb8 deep, Rgb8 light) {
    return PaintTexture(name, 64, Ground::Water, [=](uint32_t x, uint32_t y) {
        const float wave = 0.5f + 0.5f * std::sin(float(x) * 0.3f + 3.0f * std::sin(float(y) * 0.15f));
        const float glint = Hash01(int32_t(x), int32_t(y), 91) > 0.97f ? 0.4f : 0.0f;
        return Mix(deep, light, std::min(1.0f, wave * 0.6f + glint));
    });
}

// The land ends in a rim: a sheer wall standing over a level shelf along the terrain's edge, so
// that a skater never rolls off the edge into the void. A skater on the move is upright by the
// time it crosses the shelf, and a wall that far from its up does not carry it (it cannot ride
// up it as up a bank).
constexpr float kRimWidth = 0.1f, kRimHeight = 6.0f, kShelf = 4.0f;
// Where the shelf starts, out from the grid.
constexpr float kShelfStart = kParkMargin - kRimWidth - kShelf;

// The flat ground of a park and the land around it. Inside the grid the ground is exactly level;
// outside it rises (or falls) by the relief function toward the terrain's edge, where the rim
// stands.
struct Land {
    std::function<uint32_t(float, float)> slotOf;
    std::function<Rgb8(float, float, float)> tintOf;
    std::function<float(float x, float y, float outside)> relief;  // outside: metres beyond the grid
    // Where the land ends in water instead, the rim may stay down (0).
    std::function<float(float x, float y)> rimHeight = [](float, float) { return kRimHeight; };
    float cell = 2.5f;
};

float Outside(const ParkPlace& p, float x, float y) {
    const float dx = std::max({p.x0 - x, x - (p.x0 + float(p.width)), 0.0f});
    const float dy = std::max({p.y0 - y, y - (p.y0 + float(p.height)), 0.0f});
    return std::max(dx, dy);
}

// Lattice lines from the margin's outer edge across the park to the other edge, with lines on
// the park's own edges so that the relief never leans into it, and at the rim's foot.
std::vector<float> Lines(float start, int squares, float cell) {
    std::vector<float> out;
    auto span = [&](float a, float b) {
        const int n = std::max(1, int(std::ceil((b - a) / cell)));
        for (int k = 0; k < n; ++k) out.push_back(a + (b - a) * float(k) / float(n));
    };
    const float end = start + float(squares);
    span(start - kParkMargin, start - kParkMargin + kRimWidth);
    span(start - kParkMargin + kRimWidth, start - kShelfStart);
    span(start - kShelfStart, start);
    span(start, end);
    span(end, end + kShelfStart);
    span(end + kShelfStart, end + kParkMargin - kRimWidth);
    span(end + kParkMargin - kRimWidth, end + kParkMargin);
    out.push_back(end + kParkMargin);
    return out;
}

void LayLand(LevelMesh& m, const ParkPlace& p, const Land& land) {
    auto height = [&](float x, float y) {
        const float out = Outside(p, x, y);
        if (out <= 0.0f) return p.ground;
        // The shelf keeps the height of the relief where it starts.
        const float rx = std::clamp(x, p.x0 - kShelfStart, p.x0 + float(p.width) + kShelfStart);
        const float ry = std::clamp(y, p.y0 - kShelfStart, p.y0 + float(p.height) + kShelfStart);
        float h = p.ground + (land.relief ? land.relief(rx, ry, std::min(out, kShelfStart)) : 0.0f);
        const float up = out - (kParkMargin - kRimWidth);
        if (up > 0.0f) h += land.rimHeight(x, y) * std::min(up / kRimWidth, 1.0f);
        return h;
    };
    m.Ground(Lines(p.x0, p.width, land.cell), Lines(p.y0, p.height, land.cell), height, land.slotOf, land.tintOf);
}

// Grid, entrance and exit (on the south edge and on the east edge), and the overview camera.
struct Gates {
    int entranceX;  // first column of the entrance on the south edge
    int exitY;      // first row of the exit on the east edge
};

void Markers(LevelMesh& m, const ParkPlace& p, Gates g, uint32_t key) {
    const float z = p.ground, W = float(p.width), H = float(p.height);
    m.MeshKey(key);
    m.NamedBox("box_string,grid", {p.x0, p.y0, z - 1.0f}, {p.x0 + W, p.y0 + H, z + 12.0f});
    const float ex = p.x0 + float(g.entranceX), ey = p.y0 + float(g.exitY);
    // One square in from the edge: a square on the grid's edge has no moves, and visitors come in
    // through the first entrance square.
    m.NamedBox("box_string,entrance", {ex, p.y0 + 1.0f, z - 1.0f}, {ex + 4.0f, p.y0 + 3.0f, z + 3.0f});
    m.NamedBox("box_string,exit", {p.x0 + W - 3.0f, ey, z - 1.0f}, {p.x0 + W - 1.0f, ey + 4.0f, z + 3.0f});
    // The build camera's placement: high over the south-west corner, looking at the middle.
    const CVector3 middle(p.x0 + W * 0.5f, p.y0 + H * 0.5f, z);
    m.Camera(1, middle + CVector3(-0.35f * W, -0.7f * H, 0.55f * (W + H) * 0.5f), middle, 0);
}

// Two posts and a lintel outside the park edge, framing the entrance or the exit.
void Gateway(LevelMesh& m, const CVector3& a, const CVector3& b, float height, uint32_t slot, Rgb8 tint) {
    const float r = 0.35f;
    m.Block(a - CVector3(r, r, 0), a + CVector3(r, r, height), slot, tint);
    m.Block(b - CVector3(r, r, 0), b + CVector3(r, r, height), slot, tint);
    const CVector3 lo(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, a.z + height);
    const CVector3 hi(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, a.z + height + 0.5f);
    m.Block(lo, hi, slot, tint);
}

void SouthGate(LevelMesh& m, const ParkPlace& p, Gates g, uint32_t slot, Rgb8 tint) {
    const float x = p.x0 + float(g.entranceX);
    Gateway(m, {x - 0.5f, p.y0 - 1.0f, p.ground}, {x + 4.5f, p.y0 - 1.0f, p.ground}, 3.2f, slot, tint);
}

void EastGate(LevelMesh& m, const ParkPlace& p, Gates g, uint32_t slot, Rgb8 tint) {
    const float y = p.y0 + float(g.exitY), x = p.x0 + float(p.width) + 1.0f;
    Gateway(m, {x, y - 0.5f, p.ground}, {x, y + 4.5f, p.ground}, 3.2f, slot, tint);
}

// A fence of posts and two rails from a to b.
void Fence(LevelMesh& m, const CVector3& a, const CVector3& b, float height, uint32_t slot, Rgb8 tint) {
    const CVector3 d = b - a;
    const int posts = std::max(2, int(d.Length() / 2.5f) + 1);
    for (int i = 0; i < posts; ++i) {
        const CVector3 at = a + d * (float(i) / float(posts - 1));
        m.Block(at - CVector3(0.08f, 0.08f, 0), at + CVector3(0.08f, 0.08f, height), slot, tint);
    }
    const bool alongX = std::fabs(d.x) > std::fabs(d.y);
    const CVector3 half = alongX ? CVector3(0, 0.04f, 0.05f) : CVector3(0.04f, 0, 0.05f);
    for (float h : {height * 0.45f, height * 0.9f}) {
        const CVector3 lo(std::min(a.x, b.x), std::min(a.y, b.y), a.z + h);
        const CVector3 hi(std::max(a.x, b.x), std::max(a.y, b.y), a.z + h);
        m.Block(lo - half, hi + half, slot, tint);
    }
}

// The grid finds obstacles only along its ways, yet a visitor brushing one beside a way is stopped
// all the same (it is half a metre round). So every square an obstacle stands in, or whose corner
// lies within 0.85 m of it, is kept out of use: then a diagonal way between two corners left in use
// passes the obstacle's own corner further off than a visitor's reach.
void KeepOff(LevelMesh& m, const CVector3& lo, const CVector3& hi) {
    m.NamedBox("box_string,no_use", {lo.x - 0.49f, lo.y - 0.49f, lo.z - 1.0f}, {hi.x + 1.34f, hi.y + 1.34f, hi.z + 1.0f});
}

// A block that stands in the visitors' way.
void Obstacle(LevelMesh& m, const CVector3& lo, const CVector3& hi, uint32_t slot, Rgb8 tint) {
    m.Block(lo, hi, slot, tint);
    KeepOff(m, lo, hi);
}

// A curved bank of the level, ridden by the player; visitors keep to the ground round it.
void LevelBank(LevelMesh& m, const CVector3& foot, float length, float radius, int segments, bool alongY, bool reversed,
               uint32_t slot, Rgb8 tint) {
    m.Bank(foot, length, radius, segments, alongY, reversed, slot, tint);
    const float out = (reversed ? -1.0f : 1.0f) * (radius + 1.0f);
    const CVector3 far = alongY ? CVector3(foot.x + length, foot.y + out, foot.z + radius)
                                : CVector3(foot.x + out, foot.y + length, foot.z + radius);
    KeepOff(m, CVector3(std::min(foot.x, far.x), std::min(foot.y, far.y), foot.z),
            CVector3(std::max(foot.x, far.x), std::max(foot.y, far.y), far.z));
}

// A round fountain: a basin wall, its water and a column in the middle.
void Fountain(LevelMesh& m, float x, float y, float z, float radius, uint32_t stone, uint32_t water, Rgb8 tint) {
    KeepOff(m, {x - radius, y - radius, z}, {x + radius, y + radius, z + 2.4f});
    m.Column(x, y, radius, z, z + 0.6f, 16, stone, tint);
    m.Column(x, y, radius - 0.35f, z + 0.6f, z + 0.62f, 16, water, {255, 255, 255});
    m.Column(x, y, 0.45f, z + 0.6f, z + 2.2f, 8, stone, Scale(tint, 1.05f));
    m.Column(x, y, 1.0f, z + 2.2f, z + 2.4f, 12, stone, tint);
}

// A bench plinth: a low block with a seat slab.
void Plinth(LevelMesh& m, float x, float y, float z, bool alongY, uint32_t slot, Rgb8 tint) {
    const CVector3 half = alongY ? CVector3(0.45f, 1.4f, 0) : CVector3(1.4f, 0.45f, 0);
    Obstacle(m, CVector3(x, y, z) - half, CVector3(x, y, z + 0.45f) + half, slot, tint);
}

// A tree: a trunk under a stepped crown that narrows toward the top.
void Tree(LevelMesh& m, float x, float y, float z, float size, uint32_t bark, uint32_t leaves) {
    m.Column(x, y, 0.18f * size, z, z + 1.6f * size, 6, bark, {170, 140, 110});
    for (int k = 0; k < 3; ++k) {
        const float r = size * (1.3f - 0.35f * float(k)), z0 = z + size * (1.4f + 0.9f * float(k));
        m.Column(x, y, r, z0, z0 + 1.0f * size, 8, leaves, Scale({255, 255, 255}, 0.85f + 0.08f * float(k)));
    }
}

CXForm LookingAt(const CVector3& from, const CVector3& to) {
    CXForm x(from);
    x.TurnToward(to, true);
    return x;
}

// Enabled, with its own ranges, and casting the shadows of pieces and skaters.
constexpr uint32_t kShadowLight = 0x45;

// The sun as a directional light from high up toward the park's middle, and a sky fill; the
// fill's colour.
CVector3 SunAndSky(LevelMesh& m, const ParkPlace& p, const CVector3& sunColour, const CVector3& skyColour,
               const CVector3& from) {
    const CVector3 middle(p.x0 + float(p.width) * 0.5f, p.y0 + float(p.height) * 0.5f, p.ground);
    const float reach = 2.0f * (float(p.width + p.height) + 4.0f * kParkMargin);
    // Skaters and pick-ups have no light baked into their corners: a side turned from the sun
    // gets the sky fill alone. So the fill takes over up to 0.6 of the sun's share on level
    // ground, which stays as bright as before.
    const float upright = from.z / from.Length();
    CVector3 sun = sunColour * 0.7f, sky = skyColour * 0.8f;
    for (float CVector3::*c : {&CVector3::x, &CVector3::y, &CVector3::z}) {
        const float moved = std::min(sky.*c, 0.6f * sun.*c * upright);
        sky.*c += moved;
        sun.*c -= moved / upright;
    }
    m.Light(LookingAt(middle + from, middle), LightRecord(2, kShadowLight, sun, reach, reach, {}, {}, reach, reach));
    const float side = float(std::max(p.width, p.height)) + 2.0f * kParkMargin + 40.0f;
    m.Light(CXForm(CVector3(p.x0 - kParkMargin, p.y0 - kParkMargin, 0.0f)),
            LightRecord(1, 0x1, sky, 0, 0, {}, {side, side, p.ground + 60.0f}, 0, 0));
    return sky;
}

// The sky fill's box starts at the terrain's west and south edges, and a face that closes the
// land there looks out past them: a strip of the same fill lies along each, just outside (where
// such a face's corners take their light). The strips reach a few centimetres into the box and
// past each other, so that a corner on an edge (where two closing faces meet) is not left unlit.
// A level with more standing out there widens them to reach it too.
void FillOutsideLowEdges(LevelMesh& m, const ParkPlace& p, const CVector3& sky, float out = 1.0f) {
    const float x = p.x0 - kParkMargin, y = p.y0 - kParkMargin, top = p.ground + 60.0f, in = 0.03f;
    const float across = float(std::max(p.width, p.height)) + 2.0f * kParkMargin + 40.0f;
    m.Light(CXForm(CVector3(x - out, y - in, 0.0f)), LightRecord(1, 0x1, sky, 0, 0, {}, {out + in, across + in, top}, 0, 0));
    m.Light(CXForm(CVector3(x - in, y - out, 0.0f)), LightRecord(1, 0x1, sky, 0, 0, {}, {across + in, out + in, top}, 0, 0));
}

void Lamp(LevelMesh& m, float x, float y, float z, const CVector3& colour, float range, uint32_t slot, Rgb8 tint) {
    m.Column(x, y, 0.1f, z, z + 4.0f, 6, slot, tint);
    m.Block({x - 0.3f, y - 0.3f, z + 4.0f}, {x + 0.3f, y + 0.3f, z + 4.5f}, slot, {250, 240, 200});
    m.Light(CXForm(CVector3(x, y, z + 4.3f)), LightRecord(3, 0x41, colour, range, range * 0.35f, {}, {}, 0, 0));
}

CVector3 Middle(const ParkPlace& p) {
    return {p.x0 + float(p.width) * 0.5f, p.y0 + float(p.height) * 0.5f, p.ground};
}

// A loop around the park for the intro fly-over, starting high and ending near the build view.
void FlyOver(LevelMesh& m, const ParkPlace& p, float seconds) {
    const CVector3 c = Middle(p);
    const float r = 0.55f * float(std::max(p.width, p.height));
    std::vector<CVector3> eyes;
    for (int i = 0; i <= 6; ++i) {
        const float a = -2.2f + 2.6f * float(i) / 6.0f;
        eyes.push_back(c + CVector3(r * std::cos(a), r * std::sin(a), 30.0f - 2.5f * float(i)));
    }
    m.CameraPath(eyes, c, seconds);
    // The placement that asks for a path camera; its second word, the camera's widest field of
    // view, is a whole number of radians.
    m.Camera(3, eyes.front(), c, 1);
}

// --- The parks ---

void Warehouse(LevelMesh& m, const ParkPlace& p) {
    const uint32_t floor = m.AddTexture(Surface("warehouse_floor", Ground::Concrete, {150, 148, 140}, {96, 94, 90},
                                                Pattern::Slabs, 11),
                                        4.0f);
    const uint32_t wall = m.AddTexture(
        Surface("warehouse_brick", Ground::Concrete, {150, 78, 60}, {190, 180, 170}, Pattern::Bricks, 12), 2.0f);
    const uint32_t steel = m.AddTexture(
        Surface("warehouse_steel", Ground::Metal, {90, 104, 118}, {60, 66, 72}, Pattern::Tiles, 13), 2.0f);
    const uint32_t wood = m.AddTexture(
        Surface("warehouse_ply", Ground::Wood, {196, 160, 110}, {130, 96, 60}, Pattern::Planks, 14), 2.0f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    Land land;
    // Brick outside the hall's walls; inside, yellow-lined loading bays along the south wall.
    land.slotOf = [&](float x, float y) { return Outside(p, x, y) > 3.0f ? wall : floor; };
    land.tintOf = [&](float x, float y, float) {
        const bool bay = y < p.y0 + 3.0f && int((x - p.x0) / 4.0f) % 3 == 0;
        return bay ? Rgb8{230, 200, 90} : Scale({235, 232, 226}, 0.92f + 0.1f * SmoothNoise(x, y, 9.0f, 3));
    };
    LayLand(m, p, land);
    // The hall's walls with gaps for the doors.
    const float xa = p.x0 - 3.0f, ya = p.y0 - 3.0f, xb = p.x0 + W + 3.0f, yb = p.y0 + H + 3.0f, top = z + 9.0f;
    const Gates g{int(W / 2) - 2, int(H / 2) - 2};
    const float door = p.x0 + float(g.entranceX);
    m.Block({xa - 0.6f, ya - 0.6f, z}, {door - 1.0f, ya, top}, wall, {255, 255, 255});
    m.Block({door + 5.0f, ya - 0.6f, z}, {xb + 0.6f, ya, top}, wall, {255, 255, 255});
    m.Block({xa - 0.6f, yb, z}, {xb + 0.6f, yb + 0.6f, top}, wall, {255, 255, 255});
    m.Block({xa - 0.6f, ya, z}, {xa, yb, top}, wall, {255, 255, 255});
    const float exitY = p.y0 + float(g.exitY);
    m.Block({xb, ya, z}, {xb + 0.6f, exitY - 1.0f, top}, wall, {255, 255, 255});
    m.Block({xb, exitY + 5.0f, z}, {xb + 0.6f, yb, top}, wall, {255, 255, 255});
    // The doors are shut with roller shutters under a brick lintel: visitors come in at the
    // entrance inside, and a ridden skater stays on the hall's floor.
    m.Block({door - 1.0f, ya - 0.4f, z}, {door + 5.0f, ya - 0.2f, z + 4.5f}, steel, {170, 176, 184});
    m.Block({door - 1.0f, ya - 0.6f, z + 4.5f}, {door + 5.0f, ya, top}, wall, {255, 255, 255});
    m.Block({xb + 0.2f, exitY - 1.0f, z}, {xb + 0.4f, exitY + 5.0f, z + 4.5f}, steel, {170, 176, 184});
    m.Block({xb, exitY - 1.0f, z + 4.5f}, {xb + 0.6f, exitY + 5.0f, top}, wall, {255, 255, 255});
    // Steel crane rails along the long walls (nothing hangs over the floor, where the grid looks down).
    m.Block({xa, ya, top - 1.2f}, {xa + 0.8f, yb, top - 0.6f}, steel, {200, 205, 210});
    m.Block({xb - 0.8f, ya, top - 1.2f}, {xb, yb, top - 0.6f}, steel, {200, 205, 210});
    // Pillars, a loading dock with steps, pallets of plywood and a vert wall in the corner.
    for (float x = p.x0 + 10.0f; x < p.x0 + W - 6.0f; x += 12.0f) {
        m.Block({x, p.y0 + H * 0.5f - 0.4f, z}, {x + 0.8f, p.y0 + H * 0.5f + 0.4f, top}, steel, {220, 220, 220});
        // Skaters keep off every square the pillar stands in or whose corner (where a skater
        // stands on its way) lies within half a metre of it: paths went through the pillar.
        m.NamedBox("box_string,no_use", {x - 0.5f, p.y0 + H * 0.5f - 0.9f, z - 1.0f}, {x + 1.8f, p.y0 + H * 0.5f + 1.4f, top});
    }
    // The steps climb to the dock's top from the floor in front of it, each a half square deep,
    // so that no square's corner on the floor lies closer to a riser than a skater's reach.
    m.Block({p.x0 + 2.0f, p.y0 + H - 7.0f, z}, {p.x0 + 14.0f, p.y0 + H - 2.0f, z + 1.2f}, floor, {200, 196, 188});
    m.Steps({p.x0 + 8.0f, p.y0 + H - 9.0f, z}, 5.0f, 4, 0.3f, 0.5f, true, floor, {210, 206, 198});
    for (int i = 0; i < 3; ++i)
        Obstacle(m, {p.x0 + W - 10.0f + 2.2f * float(i), p.y0 + 4.0f, z},
                 {p.x0 + W - 8.4f + 2.2f * float(i), p.y0 + 5.2f, z + 0.6f + 0.3f * float(i)}, wood, {255, 255, 255});
    LevelBank(m, {p.x0 + W - 8.0f, p.y0 + H - 10.0f, z}, 8.0f, 2.5f, 6, false, false, wood, {255, 255, 255});
    // A mini ramp along the west wall: two banks facing each other over a flat bottom.
    const float mx = p.x0 + 4.0f, my = p.y0 + 8.0f;
    LevelBank(m, {mx, my, z}, 4.0f, 1.2f, 5, true, true, wood, {255, 255, 255});
    LevelBank(m, {mx, my + 6.0f, z}, 4.0f, 1.2f, 5, true, false, wood, {255, 255, 255});
    m.NamedBox("box_string,vert", {mx, my - 2.2f, z}, {mx + 4.0f, my + 8.2f, z + 1.3f});
    // A manual pad before a long ledge down the middle of the floor; visitors walk round the
    // ledge, which is too high to step onto. The pad stands in the pillars' row, so that the open
    // floor between the entrance and the pillars is left whole for the player's pieces.
    m.Block({p.x0 + W * 0.5f - 3.0f, p.y0 + H * 0.5f + 1.0f, z}, {p.x0 + W * 0.5f + 3.0f, p.y0 + H * 0.5f + 3.0f, z + 0.25f}, floor, {220, 216, 206});
    Obstacle(m, {p.x0 + W * 0.5f - 5.0f, p.y0 + H * 0.5f + 4.0f, z}, {p.x0 + W * 0.5f + 5.0f, p.y0 + H * 0.5f + 4.5f, z + 0.45f},
             steel, {210, 200, 120});
    m.NamedBox("box_string,vert", {p.x0 + W - 8.0f, p.y0 + H - 10.0f, z}, {p.x0 + W - 4.5f, p.y0 + H - 2.0f, z + 2.6f});
    m.NamedBox("box_string,no_build", {p.x0 + 2.0f, p.y0 + H - 9.0f, z - 1.0f}, {p.x0 + 14.0f, p.y0 + H - 2.0f, z + 3.0f});
    Markers(m, p, g, 1);
    // Strip lights under the roof: cool and flat.
    for (float x : {p.x0 + W * 0.3f, p.x0 + W * 0.7f})
        m.Light(CXForm(CVector3(x, p.y0 + H * 0.5f, top - 1.0f)),
                LightRecord(3, kShadowLight, {1.0f, 1.0f, 0.95f}, 30.0f, 12.0f, {}, {}, 0, 0));
    // Daylight through the skylights fills the whole hall.
    const float side = std::max(W, H) + 2.0f * kParkMargin + 40.0f;
    m.Light(CXForm(CVector3(p.x0 - kParkMargin, p.y0 - kParkMargin, 0.0f)),
            LightRecord(1, 0x1, {0.5f, 0.5f, 0.55f}, 0, 0, {}, {side, side, top + 20.0f}, 0, 0));
    FlyOver(m, p, 9.0f);
}

void NewHouse(LevelMesh& m, const ParkPlace& p) {
    const uint32_t lawn = m.AddTexture(GrassTexture("lawn", {84, 150, 60}, 21), 3.0f);
    const uint32_t patio = m.AddTexture(
        Surface("patio", Ground::Concrete, {196, 186, 170}, {150, 140, 126}, Pattern::Tiles, 22), 2.0f);
    const uint32_t pool = m.AddTexture(
        Surface("pool_tiles", Ground::Concrete, {120, 180, 210}, {230, 240, 245}, Pattern::Tiles, 23), 1.5f);
    const uint32_t timber = m.AddTexture(
        Surface("fence_timber", Ground::Wood, {200, 170, 120}, {140, 110, 70}, Pattern::Planks, 24), 2.0f);
    const uint32_t siding = m.AddTexture(
        Surface("house_siding", Ground::Wood, {232, 226, 206}, {180, 174, 160}, Pattern::Planks, 25), 2.0f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    // The drained pool: a bowl cut into the lawn with curved walls all round.
    // On whole metres, so the lawn's hole (the cells of its lattice) has the bowl's own edges.
    const float px = p.x0 + W * 0.5f - 6.0f, py = p.y0 + std::floor(H * 0.55f), pw = 12.0f, ph = 8.0f, depth = 2.0f;
    // Grass mounds on the south lawn, on curved ground of 4 m tiles laid on the lawn's own
    // lattice; the east column of tiles stays level.
    const float mx = p.x0 + 14.0f, my = p.y0 + 4.0f, tile = 4.0f;
    const int mtx = 5, mty = 3;
    auto onMounds = [&](float x, float y) {
        return x > mx && x < mx + tile * float(mtx) && y > my && y < my + tile * float(mty);
    };
    auto mounds = [&](float x, float y) {
        struct Mound {
            float x, y, radius, rise;
        };
        const Mound all[2] = {{mx + 7.0f, my + 6.0f, 4.5f, 0.8f}, {mx + 11.5f, my + 6.5f, 3.0f, 0.55f}};
        float h = z;
        for (const Mound& b : all) {
            const float d = std::hypot(x - b.x, y - b.y) / b.radius;
            if (d < 1.0f) h += b.rise * std::pow(std::cos(1.5707963f * d), 2.0f);
        }
        return h;
    };
    Land land;
    land.cell = 2.0f;
    land.slotOf = [&](float x, float y) {
        if (x > px && x < px + pw && y > py && y < py + ph) return LevelMesh::kNoFace;
        if (onMounds(x, y)) return LevelMesh::kNoFace;
        const bool deck = x > px - 4.0f && x < px + pw + 4.0f && y > py - 4.0f && y < py + ph + 4.0f;
        return deck ? patio : lawn;
    };
    land.tintOf = [&](float x, float y, float) { return Scale({255, 255, 255}, 0.88f + 0.16f * SmoothNoise(x, y, 7.0f, 5)); };
    land.relief = [&](float x, float y, float out) { return 0.5f * out * (0.4f + SmoothNoise(x, y, 10.0f, 6)); };
    LayLand(m, p, land);
    // The lawn's lattice has 2 m cells: two segments a tile edge meet its corners.
    m.CurvedGround(mx, my, mtx, mty, tile, mounds, lawn, 1);
    const float bottom = z - depth;
    m.Quad({px + depth, py + depth, bottom}, {px + pw - depth, py + depth, bottom}, {px + pw - depth, py + ph - depth, bottom},
           {px + depth, py + ph - depth, bottom}, pool, {200, 230, 240});
    // The walls run the whole length of their sides and cross in the corners, which would
    // otherwise be open down into the void.
    m.Bank({px + depth, py, bottom}, ph, depth, 5, false, true, pool, {235, 245, 250});
    m.Bank({px + pw - depth, py, bottom}, ph, depth, 5, false, false, pool, {235, 245, 250});
    m.Bank({px, py + depth, bottom}, pw, depth, 5, true, true, pool, {235, 245, 250});
    m.Bank({px, py + ph - depth, bottom}, pw, depth, 5, true, false, pool, {235, 245, 250});
    m.NamedBox("box_string,vert", {px, py, bottom}, {px + pw, py + ph, z + 0.2f});
    m.NamedBox("box_string,no_build", {px - 1.0f, py - 1.0f, bottom - 0.5f}, {px + pw + 1.0f, py + ph + 1.0f, z + 2.0f});
    // The house along the north edge, a picket fence round the yard, and a patio table plinth.
    m.Block({p.x0 + 4.0f, p.y0 + H + 2.0f, z}, {p.x0 + W - 4.0f, p.y0 + H + 9.0f, z + 6.0f}, siding, {255, 255, 255});
    m.Block({p.x0 + 3.5f, p.y0 + H + 1.5f, z + 6.0f}, {p.x0 + W - 3.5f, p.y0 + H + 9.5f, z + 6.4f}, timber, {150, 80, 70});
    const Gates g{6, int(H) - 12};
    Fence(m, {p.x0 - 1.0f, p.y0 - 1.0f, z}, {p.x0 + float(g.entranceX) - 1.0f, p.y0 - 1.0f, z}, 1.2f, timber, {250, 250, 250});
    Fence(m, {p.x0 + float(g.entranceX) + 5.0f, p.y0 - 1.0f, z}, {p.x0 + W + 1.0f, p.y0 - 1.0f, z}, 1.2f, timber, {250, 250, 250});
    Fence(m, {p.x0 - 1.0f, p.y0 - 1.0f, z}, {p.x0 - 1.0f, p.y0 + H + 1.0f, z}, 1.2f, timber, {250, 250, 250});
    Fence(m, {p.x0 + W + 1.0f, p.y0 - 1.0f, z}, {p.x0 + W + 1.0f, p.y0 + float(g.exitY) - 1.0f, z}, 1.2f, timber, {250, 250, 250});
    Plinth(m, px - 3.0f, py + ph * 0.5f, z, true, patio, {230, 225, 215});
    m.Steps({p.x0 + W * 0.5f - 2.0f, p.y0 + H + 0.5f, z}, 4.0f, 3, 0.2f, 0.5f, true, patio, {236, 230, 220});
    const uint32_t bark = m.AddTexture(Surface("bark", Ground::Wood, {120, 90, 60}, {90, 64, 40}, Pattern::Planks, 26), 1.0f);
    const uint32_t leaves = m.AddTexture(GrassTexture("leaves", {60, 120, 50}, 27), 1.5f);
    for (int k = 0; k < 4; ++k) {
        Tree(m, p.x0 - 6.0f, p.y0 + 6.0f + float(k) * H / 4.0f, z + 1.5f, 1.4f + 0.2f * float(k % 2), bark, leaves);
        Tree(m, p.x0 + W + 6.0f, p.y0 + 4.0f + float(k) * H / 4.0f, z + 1.5f, 1.5f - 0.2f * float(k % 2), bark, leaves);
    }
    // A wooden launch ramp and a flower bed on the lawn.
    LevelBank(m, {p.x0 + 8.0f, p.y0 + 8.0f, z}, 3.0f, 0.9f, 4, false, false, timber, {255, 255, 255});
    m.NamedBox("box_string,vert", {p.x0 + 8.0f, p.y0 + 8.0f, z}, {p.x0 + 9.9f, p.y0 + 11.0f, z + 1.0f});
    m.Block({p.x0 + W - 12.0f, p.y0 + 6.0f, z}, {p.x0 + W - 6.0f, p.y0 + 7.5f, z + 0.3f}, timber, {180, 120, 90});
    m.NamedBox("box_string,grass", {p.x0, p.y0, z - 1.0f}, {p.x0 + W, py - 5.0f, z + 3.0f});
    m.NamedBox("box_string,grass", {p.x0, py + ph + 5.0f, z - 1.0f}, {p.x0 + W, p.y0 + H, z + 3.0f});
    Markers(m, p, g, 2);
    const CVector3 sky = SunAndSky(m, p, {1.0f, 0.95f, 0.8f}, {0.3f, 0.33f, 0.38f}, {-60.0f, -80.0f, 120.0f});
    FlyOver(m, p, 8.0f);
    // The yard's banks rise toward the rim: seen from beyond it, they stand on a closed side
    // down to the foot of the level.
    m.CloseOuterEdge(m.LowestCorner().z, lawn, {190, 196, 186});
    FillOutsideLowEdges(m, p, sky);
}

void RomanEmpire(LevelMesh& m, const ParkPlace& p) {
    const uint32_t paving = m.AddTexture(
        Surface("roman_paving", Ground::Sandstone, {220, 190, 140}, {150, 124, 90}, Pattern::Flagstones, 31), 3.0f);
    const uint32_t marble = m.AddTexture(
        Surface("roman_marble", Ground::Granite, {236, 232, 222}, {200, 194, 184}, Pattern::Slabs, 32), 2.0f);
    const uint32_t earth = m.AddTexture(Surface("roman_earth", Ground::Dirt, {170, 136, 90}, {150, 120, 80}, Pattern::Pebbles, 33), 3.0f);
    const uint32_t cypress = m.AddTexture(GrassTexture("roman_cypress", {50, 90, 50}, 34), 2.0f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    Land land;
    land.slotOf = [&](float x, float y) { return Outside(p, x, y) > 4.0f ? earth : paving; };
    land.tintOf = [&](float x, float y, float) { return Scale({255, 248, 236}, 0.9f + 0.12f * SmoothNoise(x, y, 8.0f, 7)); };
    land.relief = [&](float x, float y, float out) { return out * out * 0.06f + 2.0f * SmoothNoise(x, y, 14.0f, 8) * out / kParkMargin; };
    LayLand(m, p, land);
    // A colonnade down both long sides, a temple front on the north with its steps, and a
    // fountain in the forum.
    for (float y = p.y0 + 6.0f; y < p.y0 + H - 4.0f; y += 6.0f)
        for (float x : {p.x0 - 3.0f, p.x0 + W + 3.0f}) {
            m.Block({x - 0.7f, y - 0.7f, z}, {x + 0.7f, y + 0.7f, z + 0.5f}, marble, {240, 236, 228});
            m.Column(x, y, 0.45f, z + 0.5f, z + 6.5f, 10, marble, {250, 248, 240});
            m.Block({x - 0.7f, y - 0.7f, z + 6.5f}, {x + 0.7f, y + 0.7f, z + 7.0f}, marble, {240, 236, 228});
        }
    m.Block({p.x0 - 3.7f, p.y0 + 4.0f, z + 7.0f}, {p.x0 - 2.3f, p.y0 + H - 2.0f, z + 7.8f}, marble, {230, 226, 216});
    m.Block({p.x0 + W + 2.3f, p.y0 + 4.0f, z + 7.0f}, {p.x0 + W + 3.7f, p.y0 + H - 2.0f, z + 7.8f}, marble, {230, 226, 216});
    const float tx = p.x0 + W * 0.5f - 9.0f, ty = p.y0 + H + 1.0f;
    m.Steps({tx, ty, z}, 18.0f, 5, 0.3f, 0.6f, true, marble, {244, 240, 232});
    m.Block({tx, ty + 3.0f, z}, {tx + 18.0f, ty + 10.0f, z + 1.5f}, marble, {236, 232, 222});
    for (int i = 0; i < 6; ++i) m.Column(tx + 1.5f + 3.0f * float(i), ty + 4.0f, 0.55f, z + 1.5f, z + 9.0f, 12, marble, {250, 248, 240});
    m.Block({tx - 0.5f, ty + 3.0f, z + 9.0f}, {tx + 18.5f, ty + 10.0f, z + 10.2f}, marble, {236, 230, 218});
    const uint32_t water = m.AddTexture(WaterTexture("roman_water", {40, 90, 120}, {120, 180, 200}), 2.0f);
    const CVector3 c = Middle(p);
    Fountain(m, c.x, c.y, z, 3.0f, marble, water, {236, 230, 218});
    m.NamedBox("box_string,no_build", {c.x - 4.0f, c.y - 4.0f, z - 1.0f}, {c.x + 4.0f, c.y + 4.0f, z + 3.0f});
    for (float x = p.x0 + 8.0f; x < p.x0 + W - 6.0f; x += 10.0f) {
        Plinth(m, x, p.y0 + 4.0f, z, false, marble, {226, 220, 208});
        Tree(m, x, p.y0 - 6.0f, z, 1.0f, earth, cypress);
    }
    // A broad sunken arena at the south-east corner with curved sides, for vert.
    LevelBank(m, {p.x0 + W - 12.0f, p.y0 + 8.0f, z}, 6.0f, 1.8f, 5, false, false, marble, {244, 240, 232});
    m.NamedBox("box_string,vert", {p.x0 + W - 12.0f, p.y0 + 8.0f, z}, {p.x0 + W - 9.0f, p.y0 + 14.0f, z + 2.0f});
    Markers(m, p, {int(W / 2) - 2, 6}, 3);
    SouthGate(m, p, {int(W / 2) - 2, 6}, marble, {240, 236, 228});
    const CVector3 sky = SunAndSky(m, p, {1.05f, 0.95f, 0.75f}, {0.34f, 0.32f, 0.3f}, {80.0f, -60.0f, 110.0f});
    FlyOver(m, p, 10.0f);
    // The earth banks climb to the rim: seen from past it, they stand on a closed side.
    m.CloseOuterEdge(m.LowestCorner().z, earth, {200, 186, 160});
    FillOutsideLowEdges(m, p, sky);
}

void California(LevelMesh& m, const ParkPlace& p) {
    const uint32_t sand = m.AddTexture(Surface("beach_sand", Ground::Sand, {232, 200, 128}, {214, 180, 110}, Pattern::Ripples, 41), 3.0f);
    const uint32_t boards = m.AddTexture(
        Surface("boardwalk", Ground::Wood, {168, 124, 84}, {96, 66, 44}, Pattern::Planks, 42), 2.0f);
    const uint32_t sea = m.AddTexture(WaterTexture("pacific", {30, 100, 150}, {110, 190, 210}), 6.0f);
    const uint32_t paint = m.AddTexture(Surface("lifeguard_paint", Ground::Wood, {220, 70, 60}, {240, 240, 230}, Pattern::Planks, 43), 1.5f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    const float boardwalkY = p.y0 + 6.0f;
    Land land;
    land.slotOf = [&](float, float y) { return y > boardwalkY - 3.0f && y < boardwalkY + 3.0f ? boards : sand; };
    land.tintOf = [&](float x, float y, float h) {
        const float wet = std::clamp((z - h) * 0.6f, 0.0f, 0.45f);
        return Scale({255, 250, 240}, (0.92f + 0.1f * SmoothNoise(x, y, 6.0f, 9)) * (1.0f - wet));
    };
    // The beach falls away under the sea beyond the north edge, dunes rise on the other sides.
    land.relief = [&](float x, float y, float out) {
        if (y > p.y0 + H) return -0.35f * out;
        return 0.25f * out * (0.5f + SmoothNoise(x, y, 8.0f, 10));
    };
    // The sea stops a skater on the north edge; the banks on the other sides run down into it.
    land.rimHeight = [&](float x, float y) {
        return y - (p.y0 + H) > std::max(p.x0 - x, x - (p.x0 + W)) ? 0.0f : kRimHeight;
    };
    LayLand(m, p, land);
    // The sea reaches to the horizon of the sky dome.
    m.Quad({p.x0 - kParkMargin, p.y0 + H + 2.0f, z - 0.8f}, {p.x0 + W + kParkMargin, p.y0 + H + 2.0f, z - 0.8f},
           {p.x0 + W + kParkMargin, p.y0 + H + kParkMargin + 50.0f, z - 0.8f},
           {p.x0 - kParkMargin, p.y0 + H + kParkMargin + 50.0f, z - 0.8f}, sea, {255, 255, 255});
    // Lifeguard tower, a bench row along the boardwalk, palms and a concrete snake run.
    const float lx = p.x0 + W * 0.7f, ly = p.y0 + H - 6.0f;
    for (float dx : {0.0f, 2.4f})
        for (float dy : {0.0f, 2.4f}) Obstacle(m, {lx + dx, ly + dy, z}, {lx + dx + 0.2f, ly + dy + 0.2f, z + 2.2f}, paint, {240, 240, 230});
    m.Block({lx - 0.3f, ly - 0.3f, z + 2.2f}, {lx + 2.9f, ly + 2.9f, z + 4.2f}, paint, {255, 255, 255});
    m.NamedBox("box_string,no_build", {lx - 2.0f, ly - 2.0f, z - 1.0f}, {lx + 5.0f, ly + 5.0f, z + 5.0f});
    for (float x = p.x0 + 6.0f; x < p.x0 + W - 4.0f; x += 9.0f) {
        Plinth(m, x, boardwalkY + 4.0f, z, false, boards, {200, 170, 140});
        m.Column(x + 3.0f, p.y0 - 4.0f, 0.25f, z, z + 7.0f, 6, boards, {190, 150, 110});
        m.Block({x + 1.5f, p.y0 - 5.5f, z + 7.0f}, {x + 4.5f, p.y0 - 2.5f, z + 7.5f}, paint, {60, 150, 60});
    }
    LevelBank(m, {p.x0 + 6.0f, p.y0 + H * 0.5f, z}, 10.0f, 1.5f, 5, true, false, boards, {255, 255, 255});
    m.NamedBox("box_string,vert", {p.x0 + 6.0f, p.y0 + H * 0.5f, z}, {p.x0 + 16.0f, p.y0 + H * 0.5f + 2.5f, z + 1.6f});
    Markers(m, p, {int(W / 2) - 2, 4}, 4);
    SunAndSky(m, p, {1.1f, 1.0f, 0.85f}, {0.36f, 0.38f, 0.42f}, {20.0f, 90.0f, 130.0f});
}

void MayanTemple(LevelMesh& m, const ParkPlace& p) {
    const uint32_t stone = m.AddTexture(
        Surface("temple_stone", Ground::Granite, {150, 150, 120}, {96, 100, 80}, Pattern::Flagstones, 51), 2.5f);
    const uint32_t jungle = m.AddTexture(GrassTexture("jungle_floor", {60, 110, 50}, 52), 3.0f);
    const uint32_t moss = m.AddTexture(Surface("mossy_blocks", Ground::Granite, {110, 124, 88}, {70, 80, 60}, Pattern::Bricks, 53), 2.0f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    Land land;
    land.slotOf = [&](float x, float y) {
        const bool court = std::fabs(x - (p.x0 + W * 0.5f)) < W * 0.3f && y < p.y0 + H * 0.6f;
        return court ? stone : jungle;
    };
    land.tintOf = [&](float x, float y, float) { return Scale({255, 255, 255}, 0.8f + 0.25f * SmoothNoise(x, y, 5.0f, 11)); };
    land.relief = [&](float x, float y, float out) { return out * (0.7f + 0.8f * SmoothNoise(x, y, 9.0f, 12)); };
    LayLand(m, p, land);
    // The stepped pyramid behind the north edge, its stair facing the park.
    const CVector3 base(p.x0 + W * 0.5f, p.y0 + H + 9.0f, z);
    for (int tier = 0; tier < 6; ++tier) {
        const float half = 9.0f - 1.4f * float(tier);
        m.Block({base.x - half, base.y - half, z + 1.5f * float(tier)}, {base.x + half, base.y + half, z + 1.5f * float(tier + 1)}, moss,
                Scale({255, 255, 255}, 0.85f + 0.03f * float(tier)));
    }
    m.Steps({base.x - 2.0f, p.y0 + H - 6.0f, z}, 4.0f, 10, 0.3f, 0.5f, true, stone, {240, 236, 220});
    m.Block({base.x - 3.0f, p.y0 + H - 1.0f, z}, {base.x + 3.0f, p.y0 + H + 0.0f, z + 3.0f}, stone, {220, 220, 200});
    // Ruined walls and fallen blocks, and a ball-court bank on each side.
    for (int i = 0; i < 5; ++i) {
        const float x = p.x0 + 4.0f + float(i) * (W - 8.0f) / 4.0f;
        m.Block({x, p.y0 + H * 0.7f, z}, {x + 3.0f, p.y0 + H * 0.7f + 1.0f, z + 0.8f + 0.5f * float(i % 3)}, moss, {255, 255, 255});
    }
    LevelBank(m, {p.x0 + W * 0.2f - 2.5f, p.y0 + 10.0f, z}, 14.0f, 2.0f, 5, false, true, stone, {230, 230, 210});
    LevelBank(m, {p.x0 + W * 0.8f + 2.5f, p.y0 + 10.0f, z}, 14.0f, 2.0f, 5, false, false, stone, {230, 230, 210});
    m.NamedBox("box_string,vert", {p.x0 + W * 0.2f - 5.5f, p.y0 + 10.0f, z}, {p.x0 + W * 0.2f - 2.5f, p.y0 + 24.0f, z + 2.1f});
    m.NamedBox("box_string,vert", {p.x0 + W * 0.8f + 2.5f, p.y0 + 10.0f, z}, {p.x0 + W * 0.8f + 5.5f, p.y0 + 24.0f, z + 2.1f});
    m.NamedBox("box_string,grass", {p.x0, p.y0 + H * 0.6f, z - 1.0f}, {p.x0 + W, p.y0 + H, z + 3.0f});
    m.NamedBox("box_string,no_build", {base.x - 3.0f, p.y0 + H - 7.0f, z - 1.0f}, {base.x + 3.0f, p.y0 + H, z + 4.0f});
    Markers(m, p, {int(W / 2) - 2, int(H / 2)}, 5);
    SouthGate(m, p, {int(W / 2) - 2, int(H / 2)}, moss, {255, 255, 255});
    const CVector3 sky = SunAndSky(m, p, {0.95f, 0.9f, 0.7f}, {0.3f, 0.36f, 0.3f}, {-40.0f, 70.0f, 100.0f});
    // The jungle climbs steeply to the rim: its outside is closed down to the foot of the level.
    m.CloseOuterEdge(m.LowestCorner().z, jungle, {180, 186, 170});
    FillOutsideLowEdges(m, p, sky);
}

void China(LevelMesh& m, const ParkPlace& p) {
    const uint32_t court = m.AddTexture(
        Surface("courtyard_stone", Ground::Granite, {170, 166, 158}, {120, 116, 110}, Pattern::Slabs, 61), 3.0f);
    const uint32_t lacquer = m.AddTexture(Surface("red_lacquer", Ground::Wood, {180, 40, 34}, {120, 24, 20}, Pattern::Plain, 62), 2.0f);
    const uint32_t roof = m.AddTexture(Surface("glazed_tiles", Ground::Granite, {210, 160, 40}, {150, 110, 30}, Pattern::Bricks, 63), 1.5f);
    const uint32_t garden = m.AddTexture(GrassTexture("garden_moss", {70, 130, 70}, 64), 2.5f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    Land land;
    land.slotOf = [&](float x, float y) { return Outside(p, x, y) > 5.0f ? garden : court; };
    land.tintOf = [&](float x, float y, float) { return Scale({255, 255, 255}, 0.9f + 0.1f * SmoothNoise(x, y, 6.0f, 13)); };
    land.relief = [&](float x, float y, float out) { return out * 0.15f * SmoothNoise(x, y, 7.0f, 14); };
    LayLand(m, p, land);
    // A hall on the north side: red columns under a golden roof, and a moon gate in the south wall.
    const float hx = p.x0 + 6.0f, hy = p.y0 + H + 2.0f, hw = W - 12.0f;
    m.Block({hx, hy, z}, {hx + hw, hy + 7.0f, z + 0.8f}, court, {230, 226, 218});
    for (float x = hx + 1.0f; x < hx + hw; x += 4.0f) m.Column(x, hy + 1.0f, 0.35f, z + 0.8f, z + 5.0f, 8, lacquer, {255, 255, 255});
    m.Block({hx - 1.5f, hy - 1.5f, z + 5.0f}, {hx + hw + 1.5f, hy + 8.5f, z + 5.6f}, roof, {255, 255, 255});
    m.Block({hx, hy, z + 5.6f}, {hx + hw, hy + 7.0f, z + 6.8f}, roof, {240, 240, 240});
    const Gates g{int(W / 2) - 2, int(H) - 10};
    const float gx = p.x0 + float(g.entranceX);
    m.Block({p.x0 - 2.0f, p.y0 - 2.5f, z}, {gx - 1.0f, p.y0 - 1.5f, z + 3.0f}, lacquer, {230, 220, 210});
    m.Block({gx + 5.0f, p.y0 - 2.5f, z}, {p.x0 + W + 2.0f, p.y0 - 1.5f, z + 3.0f}, lacquer, {230, 220, 210});
    Gateway(m, {gx - 0.5f, p.y0 - 2.0f, z}, {gx + 4.5f, p.y0 - 2.0f, z}, 3.6f, lacquer, {255, 255, 255});
    m.Block({gx - 1.5f, p.y0 - 2.8f, z + 4.1f}, {gx + 5.5f, p.y0 - 1.2f, z + 4.6f}, roof, {255, 255, 255});
    // Stone lions' plinths, a rock garden and a bridge-like bank.
    for (float x : {gx - 3.0f, gx + 7.0f}) Obstacle(m, {x - 0.8f, p.y0 + 1.0f, z}, {x + 0.8f, p.y0 + 2.6f, z + 1.2f}, court, {210, 206, 196});
    m.NamedBox("box_string,no_build", {gx - 4.0f, p.y0, z - 1.0f}, {gx + 8.0f, p.y0 + 3.0f, z + 2.0f});
    for (int i = 0; i < 7; ++i) {
        const float x = p.x0 + 6.0f + Hash01(i, 1, 65) * 10.0f, y = p.y0 + H * 0.5f + Hash01(i, 2, 65) * 10.0f;
        Obstacle(m, {x, y, z}, {x + 0.8f + Hash01(i, 3, 65), y + 0.8f + Hash01(i, 4, 65), z + 0.4f + 1.2f * Hash01(i, 5, 65)}, court,
                 {160, 158, 150});
    }
    m.NamedBox("box_string,no_build", {p.x0 + 5.0f, p.y0 + H * 0.5f - 1.0f, z - 1.0f}, {p.x0 + 19.0f, p.y0 + H * 0.5f + 13.0f, z + 3.0f});
    LevelBank(m, {p.x0 + W - 14.0f, p.y0 + H * 0.4f, z}, 8.0f, 1.6f, 5, true, false, court, {235, 230, 220});
    m.NamedBox("box_string,vert", {p.x0 + W - 14.0f, p.y0 + H * 0.4f, z}, {p.x0 + W - 6.0f, p.y0 + H * 0.4f + 2.6f, z + 1.7f});
    Markers(m, p, g, 6);
    EastGate(m, p, g, lacquer, {255, 255, 255});
    m.Light(CXForm(CVector3(p.x0 + W * 0.5f, hy + 3.0f, z + 4.5f)), LightRecord(3, 0x41, {1.2f, 0.7f, 0.35f}, 22.0f, 6.0f, {}, {}, 0, 0));
    SunAndSky(m, p, {0.9f, 0.85f, 0.75f}, {0.32f, 0.3f, 0.3f}, {-70.0f, -30.0f, 90.0f});
    FlyOver(m, p, 8.0f);
}

void Russia(LevelMesh& m, const ParkPlace& p) {
    const uint32_t snow = m.AddTexture(Surface("packed_snow", Ground::Snow, {236, 240, 246}, {210, 218, 230}, Pattern::Pebbles, 71), 3.0f);
    const uint32_t cobbles = m.AddTexture(Surface("cobbles", Ground::Granite, {120, 116, 118}, {80, 78, 80}, Pattern::Flagstones, 72), 1.5f);
    const uint32_t plaster = m.AddTexture(Surface("ochre_plaster", Ground::Concrete, {214, 170, 90}, {236, 230, 214}, Pattern::Slabs, 73), 3.0f);
    const uint32_t dome = m.AddTexture(Surface("onion_dome", Ground::Metal, {60, 120, 90}, {230, 200, 80}, Pattern::Tiles, 74), 1.0f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    Land land;
    land.slotOf = [&](float x, float y) {
        // A swept cobbled cross through the square; past it the snow lies untouched, and the land
        // round the level takes its ground from there.
        const bool path = (std::fabs(x - (p.x0 + W * 0.5f)) < 3.0f || std::fabs(y - (p.y0 + H * 0.5f)) < 3.0f) &&
                          Outside(p, x, y) < 2.0f;
        return path ? cobbles : snow;
    };
    land.tintOf = [&](float x, float y, float) { return Scale({255, 255, 255}, 0.93f + 0.07f * SmoothNoise(x, y, 5.0f, 15)); };
    land.relief = [&](float x, float y, float out) { return out * 0.3f * (0.6f + SmoothNoise(x, y, 12.0f, 16)); };
    LayLand(m, p, land);
    // A church with onion domes beyond the north edge, a statue on a plinth and snow banks.
    const float cx = p.x0 + W * 0.5f, cy = p.y0 + H + 7.0f;
    m.Block({cx - 6.0f, cy - 4.0f, z}, {cx + 6.0f, cy + 4.0f, z + 9.0f}, plaster, {255, 255, 255});
    for (int i = 0; i < 3; ++i) {
        const float x = cx - 4.0f + 4.0f * float(i), tall = i == 1 ? 15.0f : 12.0f;
        m.Column(x, cy, 1.2f, z + 9.0f, z + tall, 10, plaster, {250, 245, 235});
        m.Column(x, cy, 1.6f, z + tall, z + tall + 1.2f, 10, dome, {255, 255, 255});
        m.Column(x, cy, 1.0f, z + tall + 1.2f, z + tall + 2.2f, 10, dome, {255, 255, 255});
        m.Column(x, cy, 0.3f, z + tall + 2.2f, z + tall + 3.4f, 6, dome, {255, 230, 120});
    }
    const float sx = p.x0 + W * 0.25f, sy = p.y0 + H * 0.7f;
    m.Steps({sx - 3.0f, sy - 3.0f, z}, 6.0f, 2, 0.3f, 6.0f, false, cobbles, {220, 220, 224});
    m.Block({sx - 1.0f, sy - 1.0f, z + 0.6f}, {sx + 1.0f, sy + 1.0f, z + 3.0f}, cobbles, {200, 200, 205});
    m.Column(sx, sy, 0.5f, z + 3.0f, z + 5.0f, 8, dome, {120, 110, 100});
    m.NamedBox("box_string,no_build", {sx - 4.0f, sy - 4.0f, z - 1.0f}, {sx + 10.0f, sy + 4.0f, z + 4.0f});
    KeepOff(m, {sx - 3.0f, sy - 3.0f, z}, {sx + 9.0f, sy + 3.0f, z + 5.0f});
    LevelBank(m, {p.x0 + W - 10.0f, p.y0 + 6.0f, z}, 12.0f, 2.2f, 6, false, false, snow, {245, 248, 255});
    m.NamedBox("box_string,vert", {p.x0 + W - 10.0f, p.y0 + 6.0f, z}, {p.x0 + W - 6.5f, p.y0 + 18.0f, z + 2.3f});
    for (float x = p.x0 + 4.0f; x < p.x0 + W - 4.0f; x += 12.0f) Plinth(m, x, p.y0 + H - 3.0f, z, false, cobbles, {180, 180, 186});
    Markers(m, p, {int(W / 2) - 2, int(H / 2) - 2}, 7);
    SouthGate(m, p, {int(W / 2) - 2, int(H / 2) - 2}, plaster, {255, 255, 255});
    SunAndSky(m, p, {0.75f, 0.78f, 0.85f}, {0.4f, 0.42f, 0.48f}, {60.0f, -90.0f, 70.0f});
    AddSnowyWeather(m, p, AddWeatherTextures(m, false), {cx + 5.0f, cy + 2.0f, z + 10.5f}, {cx, cy - 4.4f, z + 5.0f});
    // Moscow's flag and cash challenges open with a flight over the square.
    FlyOver(m, p, 8.0f);
}

void France(LevelMesh& m, const ParkPlace& p) {
    const uint32_t gravel = m.AddTexture(Surface("park_gravel", Ground::Gravel, {206, 196, 170}, {180, 170, 150}, Pattern::Pebbles, 81), 2.0f);
    const uint32_t lawn = m.AddTexture(GrassTexture("formal_lawn", {76, 140, 56}, 82), 3.0f);
    const uint32_t stone = m.AddTexture(Surface("limestone", Ground::Sandstone, {226, 218, 196}, {180, 172, 150}, Pattern::Slabs, 83), 2.0f);
    const uint32_t water = m.AddTexture(WaterTexture("basin_water", {50, 90, 110}, {130, 180, 190}), 3.0f);
    const uint32_t hedge = m.AddTexture(GrassTexture("box_hedge", {40, 90, 40}, 84), 1.5f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    const CVector3 c = Middle(p);
    // Gravel walks in a cross and a ring, lawn parterres between them.
    auto onWalk = [&](float x, float y) {
        const float r = std::hypot(x - c.x, y - c.y);
        return std::fabs(x - c.x) < 3.0f || std::fabs(y - c.y) < 3.0f || std::fabs(r - W * 0.3f) < 2.5f ||
               Outside(p, x, y) > 0.0f || x < p.x0 + 4.0f || x > p.x0 + W - 4.0f || y < p.y0 + 4.0f ||
               y > p.y0 + H - 4.0f;
    };
    Land land;
    land.slotOf = [&](float x, float y) { return onWalk(x, y) ? gravel : lawn; };
    land.tintOf = [&](float x, float y, float) { return Scale({255, 255, 255}, 0.9f + 0.12f * SmoothNoise(x, y, 6.0f, 17)); };
    land.relief = [&](float x, float y, float out) { return out * 0.2f * SmoothNoise(x, y, 10.0f, 18); };
    LayLand(m, p, land);
    // The ornamental basin: a stone rim round a water surface in the middle.
    const float r = 5.0f;
    m.Column(c.x, c.y, r, z, z + 0.5f, 20, stone, {240, 236, 226});
    m.Column(c.x, c.y, r - 0.4f, z + 0.5f, z + 0.3f, 20, water, {255, 255, 255});
    m.Column(c.x, c.y, 0.5f, z + 0.3f, z + 3.0f, 8, stone, {250, 246, 236});
    m.NamedBox("box_string,no_build", {c.x - r - 1.0f, c.y - r - 1.0f, z - 1.0f}, {c.x + r + 1.0f, c.y + r + 1.0f, z + 3.0f});
    KeepOff(m, {c.x - r, c.y - r, z}, {c.x + r, c.y + r, z + 3.0f});
    // Hedges round the lawns, benches on the ring and an orangery step along the north.
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
            const float x = c.x + sx * W * 0.25f, y = c.y + sy * H * 0.25f;
            m.Block({x - 1.5f, y - 0.4f, z}, {x + 1.5f, y + 0.4f, z + 0.9f}, hedge, {255, 255, 255});
            Plinth(m, c.x + sx * (W * 0.3f + 3.5f), c.y + sy * 3.5f, z, true, stone, {232, 226, 212});
        }
    m.NamedBox("box_string,grass", {p.x0 + 4.0f, p.y0 + 4.0f, z - 1.0f}, {c.x - 3.0f, c.y - 3.0f, z + 3.0f});
    m.NamedBox("box_string,grass", {c.x + 3.0f, c.y + 3.0f, z - 1.0f}, {p.x0 + W - 4.0f, p.y0 + H - 4.0f, z + 3.0f});
    m.Steps({p.x0 + W * 0.5f - 8.0f, p.y0 + H - 3.0f, z}, 16.0f, 3, 0.25f, 0.8f, true, stone, {236, 230, 216});
    LevelBank(m, {p.x0 + 6.0f, p.y0 + 8.0f, z}, 8.0f, 1.4f, 5, false, true, stone, {236, 230, 216});
    m.NamedBox("box_string,vert", {p.x0 + 3.6f, p.y0 + 8.0f, z}, {p.x0 + 6.0f, p.y0 + 16.0f, z + 1.5f});
    const Gates g{int(W / 2) - 8, int(H / 2) + 6};
    Fence(m, {p.x0 - 1.0f, p.y0 + H + 1.0f, z}, {p.x0 + W + 1.0f, p.y0 + H + 1.0f, z}, 1.8f, stone, {60, 60, 64});
    Markers(m, p, g, 8);
    SouthGate(m, p, g, stone, {250, 246, 236});
    // No lights of its own: the park is lit by the engine's default sun.
    AddRainyWeather(m, p, AddWeatherTextures(m, true), c);
}

void Rome(LevelMesh& m, const ParkPlace& p) {
    const uint32_t piazza = m.AddTexture(
        Surface("sampietrini", Ground::Granite, {150, 136, 124}, {96, 88, 80}, Pattern::Tiles, 91), 1.0f);
    const uint32_t travertine = m.AddTexture(
        Surface("travertine", Ground::Sandstone, {230, 216, 190}, {190, 176, 150}, Pattern::Slabs, 92), 2.5f);
    const uint32_t stucco = m.AddTexture(Surface("terracotta_stucco", Ground::Concrete, {206, 120, 80}, {180, 100, 66}, Pattern::Plain, 93), 3.0f);
    const uint32_t water = m.AddTexture(WaterTexture("fontana", {40, 110, 130}, {140, 200, 210}), 2.0f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    Land land;
    land.slotOf = [&](float x, float y) {
        const bool band = int((x - p.x0) / 8.0f) % 2 == 0 && std::fabs(y - (p.y0 + H * 0.5f)) < 1.0f;
        return band ? travertine : piazza;
    };
    land.tintOf = [&](float x, float y, float) { return Scale({255, 252, 246}, 0.9f + 0.1f * SmoothNoise(x, y, 7.0f, 19)); };
    land.relief = [&](float x, float y, float out) { return out * 0.12f * SmoothNoise(x, y, 9.0f, 20); };
    LayLand(m, p, land);
    // Palazzi on three sides with a grand stair on the east, an obelisk and two fountains.
    for (int i = 0; i < 5; ++i) {
        const float x = p.x0 - 2.0f + float(i) * (W + 4.0f) / 5.0f, tall = 10.0f + 3.0f * Hash01(i, 0, 95);
        m.Block({x, p.y0 + H + 2.0f, z}, {x + (W + 4.0f) / 5.0f - 0.5f, p.y0 + H + 12.0f, z + tall}, stucco,
                Scale({255, 255, 255}, 0.85f + 0.15f * Hash01(i, 1, 95)));
        m.Block({p.x0 - 12.0f, p.y0 + float(i) * H / 5.0f, z}, {p.x0 - 3.0f, p.y0 + float(i + 1) * H / 5.0f - 0.5f, z + tall - 1.0f},
                stucco, Scale({255, 240, 220}, 0.85f + 0.15f * Hash01(i, 2, 95)));
    }
    m.Steps({p.x0 + W - 12.0f, p.y0 + H * 0.5f - 6.0f, z}, 12.0f, 6, 0.25f, 1.0f, false, travertine, {240, 230, 210});
    m.NamedBox("box_string,no_build", {p.x0 + W - 13.0f, p.y0 + H * 0.5f - 7.0f, z - 1.0f}, {p.x0 + W, p.y0 + H * 0.5f + 7.0f, z + 3.0f});
    const CVector3 c = Middle(p);
    m.Block({c.x - 1.2f, c.y - 1.2f, z}, {c.x + 1.2f, c.y + 1.2f, z + 1.5f}, travertine, {236, 226, 206});
    m.Column(c.x, c.y, 0.7f, z + 1.5f, z + 14.0f, 4, travertine, {240, 232, 214});
    m.NamedBox("box_string,no_build", {c.x - 2.0f, c.y - 2.0f, z - 1.0f}, {c.x + 2.0f, c.y + 2.0f, z + 3.0f});
    for (float fx : {c.x - W * 0.28f, c.x + W * 0.2f}) Fountain(m, fx, c.y + H * 0.22f, z, 2.6f, travertine, water, {236, 226, 206});
    for (float x = p.x0 + 6.0f; x < p.x0 + W - 14.0f; x += 10.0f) Plinth(m, x, p.y0 + 3.0f, z, false, travertine, {226, 216, 196});
    LevelBank(m, {p.x0 + 10.0f, p.y0 + H * 0.3f, z}, 10.0f, 1.8f, 5, true, true, travertine, {240, 230, 210});
    m.NamedBox("box_string,vert", {p.x0 + 10.0f, p.y0 + H * 0.3f - 2.8f, z}, {p.x0 + 20.0f, p.y0 + H * 0.3f, z + 1.9f});
    const Gates g{int(W / 3), int(H / 4)};
    Markers(m, p, g, 9);
    SouthGate(m, p, g, travertine, {240, 232, 214});
    m.Light(LookingAt(c + CVector3(90.0f, -40.0f, 60.0f), c),
            LightRecord(2, kShadowLight, {0.8f, 0.55f, 0.35f}, 400.0f, 400.0f, {}, {}, 400.0f, 400.0f));
    m.Light(CXForm(CVector3(p.x0 - kParkMargin, p.y0 - kParkMargin, 0.0f)),
            LightRecord(1, 0x1, {0.3f, 0.26f, 0.3f}, 0, 0, {}, {W + 40.0f, H + 40.0f, p.ground + 60.0f}, 0, 0));
}

void NewYork(LevelMesh& m, const ParkPlace& p) {
    // A pale gravel-topped roof: the park's floor must read as well from the build view as any
    // other level's, and a black tar one drew it too dark to build on.
    const uint32_t asphalt = m.AddTexture(Surface("roof_asphalt", Ground::Concrete, {144, 144, 148}, {104, 104, 108}, Pattern::Pebbles, 101), 2.0f);
    const uint32_t brick = m.AddTexture(Surface("city_brick", Ground::Concrete, {120, 62, 50}, {70, 60, 56}, Pattern::Bricks, 102), 2.0f);
    const uint32_t windows = m.AddTexture(PaintTexture("lit_windows", 64, Ground::Concrete, [](uint32_t x, uint32_t y) {
        const bool pane = x % 8 > 1 && y % 8 > 2;
        const bool lit = Hash01(int32_t(x / 8), int32_t(y / 8), 103) > 0.55f;
        return pane ? (lit ? Rgb8{250, 220, 130} : Rgb8{40, 50, 70}) : Rgb8{60, 58, 62};
    }), 6.0f);
    const uint32_t steel = m.AddTexture(Surface("hvac_steel", Ground::Metal, {150, 156, 160}, {100, 104, 108}, Pattern::Tiles, 104), 1.5f);
    const float z = p.ground, W = float(p.width), H = float(p.height);
    Land land;
    land.slotOf = [&](float x, float y) { return Outside(p, x, y) > 2.0f ? brick : asphalt; };
    land.tintOf = [&](float x, float y, float) { return Scale({255, 255, 255}, 0.85f + 0.15f * SmoothNoise(x, y, 4.0f, 21)); };
    // The roof ends in a parapet, with the towers of the city standing round it.
    LayLand(m, p, land);
    const float xa = p.x0 - 2.0f, ya = p.y0 - 2.0f, xb = p.x0 + W + 2.0f, yb = p.y0 + H + 2.0f;
    m.Block({xa - 0.5f, ya - 0.5f, z}, {xb + 0.5f, ya, z + 1.1f}, brick, {255, 255, 255});
    m.Block({xa - 0.5f, yb, z}, {xb + 0.5f, yb + 0.5f, z + 1.1f}, brick, {255, 255, 255});
    m.Block({xa - 0.5f, ya, z}, {xa, yb, z + 1.1f}, brick, {255, 255, 255});
    m.Block({xb, ya, z}, {xb + 0.5f, yb, z + 1.1f}, brick, {255, 255, 255});
    // Towers around the roof with lit windows, a water tank on legs, vents and a stair house.
    for (int i = 0; i < 8; ++i) {
        const float a = 6.2831853f * float(i) / 8.0f + 0.3f;
        const float cx = p.x0 + W * 0.5f + std::cos(a) * (W * 0.5f + 26.0f), cy = p.y0 + H * 0.5f + std::sin(a) * (H * 0.5f + 26.0f);
        const float half = 8.0f + 4.0f * Hash01(i, 0, 105), tall = 15.0f + 35.0f * Hash01(i, 1, 105);
        m.Block({cx - half, cy - half, z - 30.0f}, {cx + half, cy + half, z + tall}, windows, {255, 255, 255});
    }
    const float tx = p.x0 + W - 8.0f, ty = p.y0 + H - 8.0f;
    for (float dx : {-1.5f, 1.5f})
        for (float dy : {-1.5f, 1.5f}) m.Block({tx + dx - 0.15f, ty + dy - 0.15f, z}, {tx + dx + 0.15f, ty + dy + 0.15f, z + 4.0f}, steel, {200, 200, 200});
    m.Column(tx, ty, 2.4f, z + 4.0f, z + 8.0f, 12, brick, {170, 130, 100});
    m.Column(tx, ty, 2.6f, z + 8.0f, z + 9.0f, 12, steel, {90, 90, 95});
    m.NamedBox("box_string,no_build", {tx - 3.0f, ty - 3.0f, z - 1.0f}, {tx + 3.0f, ty + 3.0f, z + 3.0f});
    for (int i = 0; i < 4; ++i) Obstacle(m, {p.x0 + 4.0f + 3.0f * float(i), p.y0 + H - 4.0f, z}, {p.x0 + 5.8f + 3.0f * float(i), p.y0 + H - 2.2f, z + 1.2f}, steel, {220, 220, 225});
    m.Block({p.x0 + 2.0f, p.y0 + H * 0.5f - 3.0f, z}, {p.x0 + 7.0f, p.y0 + H * 0.5f + 3.0f, z + 3.0f}, brick, {255, 255, 255});
    m.Steps({p.x0 + 7.0f, p.y0 + H * 0.5f - 1.0f, z}, 2.0f, 5, 0.2f, 0.35f, false, steel, {200, 200, 205});
    m.NamedBox("box_string,no_build", {p.x0 + 1.0f, p.y0 + H * 0.5f - 4.0f, z - 1.0f}, {p.x0 + 10.0f, p.y0 + H * 0.5f + 4.0f, z + 3.0f});
    KeepOff(m, {p.x0 + 2.0f, p.y0 + H * 0.5f - 3.0f, z}, {p.x0 + 8.75f, p.y0 + H * 0.5f + 3.0f, z + 3.0f});
    LevelBank(m, {p.x0 + W * 0.5f - 5.0f, p.y0 + H - 6.0f, z}, 10.0f, 2.0f, 6, true, false, steel, {230, 230, 235});
    m.NamedBox("box_string,vert", {p.x0 + W * 0.5f - 5.0f, p.y0 + H - 6.0f, z}, {p.x0 + W * 0.5f + 5.0f, p.y0 + H - 3.0f, z + 2.1f});
    const Gates g{10, int(H / 2) - 8};
    Markers(m, p, g, 10);
    // The park opens in the morning: a high sun through the city's haze, the sky's fill, and the
    // roof's lamps for when the day draws on.
    const CVector3 sky = SunAndSky(m, p, {1.0f, 0.95f, 0.86f}, {0.42f, 0.46f, 0.55f}, CVector3(-50.0f, 60.0f, 90.0f));
    Lamp(m, p.x0 + W * 0.3f, p.y0 + H * 0.35f, z, {1.3f, 1.0f, 0.6f}, 20.0f, steel, {120, 120, 125});
    Lamp(m, p.x0 + W * 0.7f, p.y0 + H * 0.6f, z, {1.3f, 1.0f, 0.6f}, 20.0f, steel, {120, 120, 125});
    // The roof stands on its building: the street lies at the towers' feet and does not reach in
    // under the roof, so seen past the parapet the building's sides go down to it. The fill
    // reaches the towers' sides that look away from the sun.
    m.CloseOuterEdge(m.LowestCorner().z, windows, {255, 255, 255});
    FillOutsideLowEdges(m, p, sky, 40.0f);
}

const LevelDesign kDesigns[kLevelCount] = {
    {"warehouse", "The Warehouse", 40, 40, 2.0f, SkyKind::Overcast, {1.0f, 14.0f, 120.0f, {120, 118, 112}, {150, 150, 148}}, 0.0f, Warehouse},
    {"new_house", "The New House", 48, 44, 3.0f, SkyKind::Day, {2.0f, 30.0f, 220.0f, {190, 210, 230}, {210, 225, 240}}, 0.0f, NewHouse},
    {"the_roman_empire_at_the_height_of_its_power", "The Forum", 64, 56, 4.0f, SkyKind::Haze,
     {3.0f, 40.0f, 240.0f, {230, 214, 180}, {236, 226, 204}}, 0.0f, RomanEmpire},
    {"California", "California Beach", 80, 60, 6.0f, SkyKind::Day, {1.0f, 25.0f, 300.0f, {200, 220, 236}, {220, 232, 244}}, 0.0f, California},
    {"Mayan_Temple", "The Jungle Temple", 70, 70, 3.0f, SkyKind::Haze, {2.0f, 18.0f, 160.0f, {150, 176, 140}, {190, 206, 180}}, 0.0f, MayanTemple},
    {"china", "The Courtyard", 60, 60, 2.0f, SkyKind::Dusk, {1.0f, 22.0f, 200.0f, {220, 170, 140}, {236, 196, 160}}, 0.0f, China},
    {"Russia", "The Winter Square", 72, 64, 3.0f, SkyKind::Snow, {1.0f, 35.0f, 130.0f, {214, 220, 230}, {230, 234, 240}}, 0.0f, Russia},
    {"France", "Le Jardin", 84, 76, 2.5f, SkyKind::Overcast, {2.0f, 30.0f, 240.0f, {150, 158, 168}, {176, 182, 190}}, 0.0f, France},
    {"Rome", "The Piazza", 90, 80, 3.0f, SkyKind::Dusk, {2.0f, 28.0f, 280.0f, {230, 180, 140}, {240, 200, 160}}, 0.0f, Rome},
    {"new_york", "The Rooftop", 100, 100, 40.0f, SkyKind::Haze, {30.0f, 60.0f, 260.0f, {176, 184, 196}, {196, 202, 212}}, 36.0f, NewYork},
};

}  // namespace

const LevelDesign* LevelDesigns() { return kDesigns; }

}  // namespace datakit
