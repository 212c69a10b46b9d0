/*
 * Builds a level's terrain in memory and writes it out as a mesh. Shapes such as Block, Column and
 * Bank reduce to Quad and Triangle, which append to shared arrays of positions, texture
 * coordinates and corner indices and pass their faces to AddFace, where a coloured tint may add a
 * texture slot. Boxes, cameras and lights gather in a separate list of attach points. Ground
 * records its rim for CloseOuterEdge and a sample for GetEdgeGround, so it runs before both. Save
 * comes last, because it moves the textures and the curved patch out of this object.
 */
#include "tools/datakit/LevelTerrain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/core/Quaternion.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/scene/Texture.h"
#include "tools/datakit/ShadingTables.h"

namespace datakit {

// A repeatable value from 0 to 1, both ends included. Negative coordinates are fine, as the
// conversion to unsigned wraps, and the seed is raised by one so that seed 0 still stirs the hash.
float Hash01(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ (seed + 1u) * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return float(h & 0xFFFFFF) / float(0xFFFFFF);
}

float SmoothNoise(float x, float y, float spacing, uint32_t seed) {
    const float fx = x / spacing, fy = y / spacing;
    // Floor, not a plain cast, keeps the cells even across zero: at x = -5 with spacing 10 the
    // cell is -1 and tx is 0.5, where truncation would give cell 0 and a negative tx.
    const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    const float tx = fx - float(ix), ty = fy - float(iy);
    // The smoothing curve is flat at 0 and 1, so the slope does not jump where one lattice cell
    // meets the next.
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    const float a = Hash01(ix, iy, seed), b = Hash01(ix + 1, iy, seed);
    const float c = Hash01(ix, iy + 1, seed), d = Hash01(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

CTexture* PaintTexture(const char* textureName, uint32_t side, uint32_t surface,
                       const std::function<Rgb8(uint32_t, uint32_t)>& colourOf) {
    std::vector<uint8_t> bgra(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const Rgb8 c = colourOf(x, y);
            uint8_t* q = &bgra[(size_t(y) * side + x) * 4];
            // Blue comes first in memory, matching the channel masks given to CreateFromPixels
            // below.
            q[0] = c.b, q[1] = c.g, q[2] = c.r, q[3] = 255;
        }
    auto* t = new CTexture;
    NoteTextureColours(bgra.data(), side, side);
    t->CreateFromPixels(bgra.data(), 4, side, side, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x10, textureName, true);
    // The surface number takes the top byte of the flags and the lower 24 bits stay: surface 3
    // becomes 0x03000000.
    t->flags = (t->flags & 0x00FFFFFFu) | (surface << 24);
    return t;
}

namespace {

// The sun the corner colours are baked for: high in the south-west.
CVector3 Sun() {
    CVector3 s(-0.35f, -0.45f, 0.82f);
    s.Normalize();
    return s;
}

// Brightness runs from 0.62 for a face turned away from the sun to 1 for one facing it. Level
// ground gets about 0.93, so a tint of 200 becomes 186 there and 124 in full shade.
CColor Shaded(Rgb8 tint, const CVector3& normal) {
    const float shade = 0.62f + 0.38f * std::max(0.0f, normal.Dot(Sun()));
    return CColor(uint8_t(float(tint.r) * shade), uint8_t(float(tint.g) * shade), uint8_t(float(tint.b) * shade), 255);
}

// The normal points toward the side from which a, b, c run counter-clockwise. A triangle without
// area keeps a zero normal instead of dividing by zero.
CVector3 NormalOf(const CVector3& a, const CVector3& b, const CVector3& c) {
    CVector3 n = (b - a).Cross(c - a);
    if (n.LengthSquared() > 0.0f) n.Normalize();
    return n;
}

}  // namespace

// Textures and repeats grow together, so the returned slot indexes both lists.
uint32_t LevelMesh::AddTexture(CTexture* texture, float repeat) {
    textures.push_back(texture);
    repeats.push_back(repeat);
    return uint32_t(textures.size() - 1);
}

// Adds a new position even if an equal one exists; faces share a corner only by passing the same
// index. Indices are 16 bits wide, so a mesh has to stay within 65536 positions.
uint16_t LevelMesh::Vertex(const CVector3& p) {
    positions.push_back(p);
    return uint16_t(positions.size() - 1);
}

uint32_t LevelMesh::TexCoord(float u, float v) {
    // Quantised so that corners of neighbouring faces share their coordinate.
    const float qu = std::round(u * 256.0f) / 256.0f, qv = std::round(v * 256.0f) / 256.0f;
    // Coordinates are stored as a flat run of u and v, so half the length is the index a new pair
    // would get: with six floats stored it is 3. For a known pair the map keeps its old index.
    auto [at, added] = coordIndex.try_emplace({qu, qv}, uint32_t(coords.size() / 2));
    if (added) {
        coords.push_back(qu);
        coords.push_back(qv);
    }
    return at->second;
}

// Expects the corners counter-clockwise seen from the front. The texture is projected along the
// normal's largest axis, from world position rather than per face, so it runs on between
// neighbours: with a repeat of 4, x = 6 gives u = 1.5. Ties favour the view from above, which also
// covers the zero normal of an empty triangle.
void LevelMesh::Triangle(uint16_t a, uint16_t b, uint16_t c, uint32_t slot, Rgb8 tint) {
    const CVector3 n = NormalOf(positions[a], positions[b], positions[c]);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const float repeat = slot < repeats.size() ? repeats[slot] : 1.0f;
    // Mesh faces run clockwise seen from their front.
    const uint16_t order[3] = {a, c, b};
    // Coordinates follow the swapped order, so entry k belongs to order[k] and not to the k-th
    // argument.
    uint32_t t[3];
    for (int k = 0; k < 3; ++k) {
        const CVector3& p = positions[order[k]];
        if (az >= ax && az >= ay)
            t[k] = TexCoord(p.x / repeat, p.y / repeat);
        else if (ax >= ay)
            t[k] = TexCoord(p.y / repeat, -p.z / repeat);
        else
            t[k] = TexCoord(p.x / repeat, -p.z / repeat);
    }
    AddFace(order, t, slot, Shaded(tint, n));
}

// Returns the slot of a copy of the texture multiplied by hue, made on first request and reused
// for the same slot and hue afterwards.
uint32_t LevelMesh::TintedSlot(uint32_t slot, Rgb8 hue) {
    const uint32_t key = uint32_t(hue.r) << 16 | uint32_t(hue.g) << 8 | hue.b;
    if (auto at = tintedSlots.find({slot, key}); at != tintedSlots.end()) return at->second;
    const CTexture* source = slot < textures.size() ? textures[slot] : nullptr;
    const CTextureBitmap* bitmap = source ? source->bitmap : nullptr;
    // Without four-byte pixels to copy, the face falls back to the plain texture; it loses the hue
    // but keeps the brightness in its corners.
    if (!bitmap || !bitmap->HasPixels() || bitmap->bytesPerPixel != 4 || !bitmap->mipOffsets) return slot;
    const uint32_t w = bitmap->width, h = bitmap->height;
    std::vector<uint8_t> bgra(bitmap->pixels.get() + bitmap->mipOffsets[0],
                              bitmap->pixels.get() + bitmap->mipOffsets[0] + size_t(w) * h * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        // A hue of 255 leaves a channel as it is, and 136 turns a value of 200 into 106. The
        // fourth byte, alpha, is not touched.
        bgra[i] = uint8_t(bgra[i] * hue.b / 255);
        bgra[i + 1] = uint8_t(bgra[i + 1] * hue.g / 255);
        bgra[i + 2] = uint8_t(bgra[i + 2] * hue.r / 255);
    }
    char name[sizeof source->name];
    // Cutting the source name at 40 characters leaves the hue at the end, which tells the copies
    // apart: red 255, green 136, blue 0 ends in _ff8800.
    std::snprintf(name, sizeof name, "%.40s_%06x", source->name, unsigned(key));
    auto* t = new CTexture;
    NoteTextureColours(bgra.data(), w, h);
    t->CreateFromPixels(bgra.data(), 4, w, h, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x10, name, true);
    // The flags carry the surface number in their top byte, so the copy keeps the surface of its
    // source.
    t->flags = source->flags;
    // The copy must have the source's repeat, because Triangle has already divided the coordinates
    // by it before AddFace switches the slot.
    const uint32_t made = AddTexture(t, repeats[slot]);
    tintedSlots[{slot, key}] = made;
    return made;
}

void LevelMesh::AddFace(const uint16_t (&order)[3], const uint32_t (&coordsOf)[3], uint32_t slot,
                        const CColor& colour) {
    MeshFace face;
    // The software rasterizer lights a face by the grey level of its corners alone, so a tint's
    // hue goes into a tinted copy of the texture and the corners keep only its brightness.
    CColor corner = colour;
    // The largest channel serves as the brightness. Colours whose channels differ by 12 or less
    // count as grey and go into the corners unchanged, without a texture copy.
    const uint8_t top = std::max({colour.red, colour.green, colour.blue});
    const uint8_t bottom = std::min({colour.red, colour.green, colour.blue});
    if (top > 0 && top - bottom > 12) {
        // Scales the hue to full brightness and rounds each channel to a multiple of 17, which
        // limits the number of copies. Colour (150, 100, 50) gives hue (255, 170, 85) with corners
        // of 150; the darker (75, 50, 25) shares that copy with corners of 75.
        auto step = [top](uint8_t c) { return uint8_t(std::min(255, (c * 255 / top + 8) / 17 * 17)); };
        slot = TintedSlot(slot, {step(colour.red), step(colour.green), step(colour.blue)});
        corner = CColor(top, top, top, colour.alpha);
    }
    face.materialSlot = slot;
    for (int k = 0; k < 3; ++k) {
        indices.push_back(order[k]);
        face.corners[k].textureCoord = coordsOf[k];
        face.corners[k].colour = corner;
    }
    faces.push_back(face);
}

// Takes corners counter-clockwise from the front, with their own coordinates and colours. It
// bypasses AddFace, so the colours are stored as given and no tinted texture is made.
void LevelMesh::Facet(const std::array<CVector3, 3>& p, const std::array<std::pair<float, float>, 3>& uv,
                      const std::array<CColor, 3>& colours, uint32_t slot) {
    MeshFace face;
    face.materialSlot = slot;
    // Mesh faces run clockwise seen from their front.
    const int order[3] = {0, 2, 1};
    for (int k = 0; k < 3; ++k) {
        // Position, coordinate and colour are all picked by the same swapped index, so they stay
        // together when the winding is turned.
        const size_t i = size_t(order[k]);
        indices.push_back(Vertex(p[i]));
        face.corners[k].textureCoord = TexCoord(uv[i].first, uv[i].second);
        face.corners[k].colour = colours[i];
    }
    faces.push_back(face);
}

// Reports the ground texture and tint that Ground sampled near the rim. The image must be square,
// since a single side length describes it, and out is left alone when the result is false.
bool LevelMesh::GetEdgeGround(EdgeGround& out) const {
    const CTexture* t = edgeSlot < textures.size() ? textures[edgeSlot] : nullptr;
    const CTextureBitmap* bitmap = t ? t->bitmap : nullptr;
    if (!bitmap || !bitmap->HasPixels() || bitmap->bytesPerPixel != 4 || !bitmap->mipOffsets ||
        bitmap->width != bitmap->height)
        return false;
    const uint8_t* first = bitmap->pixels.get() + bitmap->mipOffsets[0];
    out.bgra.assign(first, first + size_t(bitmap->width) * bitmap->height * 4);
    out.side = bitmap->width;
    out.repeat = repeats[edgeSlot];
    out.tint = edgeTint;
    return true;
}

// Unlike Quad, this takes its corners clockwise from the front, so they reach AddFace without a
// swap. The coordinates start at (u0, v0) on the first corner and go round with the corners; white
// keeps the texture free of shading and hue.
void LevelMesh::InwardQuad(const std::array<CVector3, 4>& p, float u0, float u1, float v0, float v1, uint32_t slot) {
    uint16_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = Vertex(p[size_t(k)]);
    const uint32_t t[4] = {TexCoord(u0, v0), TexCoord(u1, v0), TexCoord(u1, v1), TexCoord(u0, v1)};
    // Clockwise seen from the front is the order given.
    const CColor white(255, 255, 255, 255);
    AddFace({v[0], v[1], v[2]}, {t[0], t[1], t[2]}, slot, white);
    AddFace({v[0], v[2], v[3]}, {t[0], t[2], t[3]}, slot, white);
}

// Corners run counter-clockwise seen from the front, and the split goes from a to c. The two
// halves are shaded by their own normals, so a quad that is not flat shows two tones.
void LevelMesh::Quad(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& d, uint32_t slot,
                     Rgb8 tint) {
    const uint16_t va = Vertex(a), vb = Vertex(b), vc = Vertex(c), vd = Vertex(d);
    Triangle(va, vb, vc, slot, tint);
    Triangle(va, vc, vd, slot, tint);
}

// Lays a grid over the given lines, which must ascend for the faces to point up. Height is taken
// at the crossings, but slot and tint at the middle of each cell, so a cell has one texture and
// one tint.
void LevelMesh::Ground(const std::vector<float>& xs, const std::vector<float>& ys,
                       const std::function<float(float, float)>& height,
                       const std::function<uint32_t(float, float)>& slotOf,
                       const std::function<Rgb8(float, float, float)>& tintOf) {
    const int cellsX = int(xs.size()) - 1, cellsY = int(ys.size()) - 1;
    // Offsets the grid's indices past whatever was added before it.
    const uint16_t base = uint16_t(positions.size());
    for (float y : ys)
        for (float x : xs) positions.push_back({x, y, height(x, y)});
    auto at = [&](int i, int j) { return uint16_t(base + j * (cellsX + 1) + i); };
    outerEdge.clear();
    if (cellsX > 0 && cellsY > 0) {
        // The rim runs counter-clockwise from above: south, east, north, west. Each side leaves
        // out its last vertex, which begins the next side, so corners appear once; a grid of 2 by
        // 1 cells gives 2 + 1 + 2 + 1 = 6 entries.
        for (int i = 0; i < cellsX; ++i) outerEdge.push_back(at(i, 0));
        for (int j = 0; j < cellsY; ++j) outerEdge.push_back(at(cellsX, j));
        for (int i = cellsX; i > 0; --i) outerEdge.push_back(at(i, cellsY));
        for (int j = cellsY; j > 0; --j) outerEdge.push_back(at(0, j));
    }
    // Two rows of cells are needed because ys[2] is read.
    if (cellsX > 0 && cellsY > 1) {
        // The cell after the rim's, halfway along the south edge.
        const float cx = (xs[size_t(cellsX / 2)] + xs[size_t(cellsX / 2 + 1)]) * 0.5f, cy = (ys[1] + ys[2]) * 0.5f;
        edgeSlot = slotOf(cx, cy);
        if (edgeSlot != kNoFace) edgeTint = tintOf(cx, cy, height(cx, cy));
    }
    for (int j = 0; j < cellsY; ++j)
        for (int i = 0; i < cellsX; ++i) {
            const float cx = (xs[size_t(i)] + xs[size_t(i + 1)]) * 0.5f, cy = (ys[size_t(j)] + ys[size_t(j + 1)]) * 0.5f;
            const uint32_t slot = slotOf(cx, cy);
            // A cell without a face leaves a hole, but its vertices stay, so the index arithmetic
            // and the rim remain valid.
            if (slot == kNoFace) continue;
            const Rgb8 tint = tintOf(cx, cy, height(cx, cy));
            // Alternate the diagonal so that slopes do not all lean one way.
            if ((i + j) % 2) {
                // Odd cells are split from south-west to north-east, even ones from south-east to
                // north-west; both halves run counter-clockwise from above.
                Triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), slot, tint);
                Triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), slot, tint);
            } else {
                Triangle(at(i, j), at(i + 1, j), at(i, j + 1), slot, tint);
                Triangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), slot, tint);
            }
        }
}

// Hangs a wall from the rim of the latest Ground call down to bottom, skipping stretches where
// both ends already lie at or below it. The index wraps at the end to close the loop.
void LevelMesh::CloseOuterEdge(float bottom, uint32_t slot, Rgb8 tint) {
    for (size_t k = 0; k < outerEdge.size(); ++k) {
        // The ends are copied because Quad appends to positions, which may move the stored
        // elements.
        const CVector3 a = positions[outerEdge[k]], b = positions[outerEdge[(k + 1) % outerEdge.size()]];
        if (a.z <= bottom && b.z <= bottom) continue;
        // Going round counter-clockwise from above, the outside lies to the right.
        Quad({a.x, a.y, bottom}, {b.x, b.y, bottom}, b, a, slot, tint);
    }
}

// Bits 0, 1 and 2 of a corner number choose the high x, y and z, so corner 5 is high x, low y,
// high z. The underside gets no face, and lo must be the smaller on each axis for the walls to
// face outward.
void LevelMesh::Block(const CVector3& lo, const CVector3& hi, uint32_t slot, Rgb8 tint) {
    auto p = [&](int i) { return CVector3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    Quad(p(4), p(5), p(7), p(6), slot, tint);  // top
    Quad(p(0), p(1), p(5), p(4), slot, tint);  // -y
    Quad(p(3), p(2), p(6), p(7), slot, tint);  // +y
    Quad(p(2), p(0), p(4), p(6), slot, tint);  // -x
    Quad(p(1), p(3), p(7), p(5), slot, tint);  // +x
}

void LevelMesh::Column(float x, float y, float radius, float z0, float z1, int sides, uint32_t slot, Rgb8 tint) {
    std::vector<CVector3> ring;
    for (int i = 0; i < sides; ++i) {
        // The half step turns the ring so that four sides face along the axes. The radius reaches
        // the corners, not the walls: with four sides and radius 1 the walls stand about 0.71 from
        // the centre.
        const float a = 6.2831853f * (float(i) + 0.5f) / float(sides);
        ring.push_back({x + radius * std::cos(a), y + radius * std::sin(a), 0.0f});
    }
    // The top is a fan that shares its own ring of vertices; the walls make theirs through Quad,
    // and the bottom stays open.
    const uint16_t centre = Vertex({x, y, z1});
    std::vector<uint16_t> top;
    for (const CVector3& r : ring) top.push_back(Vertex({r.x, r.y, z1}));
    for (int i = 0; i < sides; ++i) {
        const size_t j = size_t((i + 1) % sides);
        const CVector3 &a = ring[size_t(i)], &b = ring[j];
        Quad({a.x, a.y, z0}, {b.x, b.y, z0}, {b.x, b.y, z1}, {a.x, a.y, z1}, slot, tint);
        Triangle(centre, top[size_t(i)], top[j], slot, tint);
    }
}

void LevelMesh::Steps(const CVector3& from, float width, int count, float rise, float run, bool alongY,
                      uint32_t slot, Rgb8 tint) {
    for (int i = 0; i < count; ++i) {
        // Each step is a block standing on from.z, not a thin tread, so no gaps show from the
        // side. With rise 0.2 and run 0.3 the third step covers 0.6 to 0.9 and is 0.6 high.
        const float a = float(i) * run, b = float(i + 1) * run, top = from.z + float(i + 1) * rise;
        if (alongY)
            Block({from.x, from.y + a, from.z}, {from.x + width, from.y + b, top}, slot, tint);
        else
            Block({from.x + a, from.y, from.z}, {from.x + b, from.y + width, top}, slot, tint);
    }
}

void LevelMesh::Bank(const CVector3& foot, float length, float radius, int segments, bool alongY, bool reversed,
                     uint32_t slot, Rgb8 tint) {
    // Profile points (distance out from the foot, height), then a deck of a metre behind the lip.
    std::vector<std::pair<float, float>> profile;
    for (int s = 0; s <= segments; ++s) {
        // A quarter circle that leaves the ground level and ends upright at the lip, so segments
        // must be at least 1. With radius 2, a third of the way lies 1 out and about 0.27 up.
        const float t = 1.5707963f * float(s) / float(segments);
        profile.push_back({radius * std::sin(t), radius * (1.0f - std::cos(t))});
    }
    profile.push_back({radius + 1.0f, radius});
    const float sign = reversed ? -1.0f : 1.0f;
    // World point at distance d out and w along the bank, at height h.
    auto at = [&](float d, float w, float h) {
        return alongY ? CVector3(foot.x + w, foot.y + sign * d, foot.z + h)
                      : CVector3(foot.x + sign * d, foot.y + w, foot.z + h);
    };
    // The surface faces back toward the park; which winding that is depends on the direction.
    const bool flip = alongY != reversed;
    for (size_t s = 0; s + 1 < profile.size(); ++s) {
        const auto [d0, h0] = profile[s];
        const auto [d1, h1] = profile[s + 1];
        // Swapping the axes mirrors the layout and so does reversing it; doing both cancels out,
        // which is why flip is set when just one of them applies.
        if (flip)
            Quad(at(d0, 0, h0), at(d0, length, h0), at(d1, length, h1), at(d1, 0, h1), slot, tint);
        else
            Quad(at(d0, 0, h0), at(d1, 0, h1), at(d1, length, h1), at(d0, length, h0), slot, tint);
    }
    // The back wall and the two side walls, as fans from the bottom of the back.
    const float back = profile.back().first;
    if (flip)
        Quad(at(back, 0, 0), at(back, 0, radius), at(back, length, radius), at(back, length, 0), slot, tint);
    else
        Quad(at(back, 0, 0), at(back, length, 0), at(back, length, radius), at(back, 0, radius), slot, tint);
    // The profile never falls toward the back, so lines from the bottom of the back reach its
    // points without crossing the curve and a fan fills the side.
    for (float w : {0.0f, length}) {
        const uint16_t pivot = Vertex(at(back, w, 0));
        for (size_t s = 0; s + 1 < profile.size(); ++s) {
            const uint16_t a = Vertex(at(profile[s].first, w, profile[s].second));
            const uint16_t b = Vertex(at(profile[s + 1].first, w, profile[s + 1].second));
            // The two ends face opposite ways, so the winding that suits one is turned for the
            // other.
            if ((w == 0.0f) == flip)
                Triangle(pivot, b, a, slot, tint);
            else
                Triangle(pivot, a, b, slot, tint);
        }
    }
}

void LevelMesh::NamedBox(const char* boxName, const CVector3& lo, const CVector3& hi) {
    // The box is stored relative to the placement, which sits at its minimum corner.
    std::vector<uint8_t> blob(24 + std::strlen(boxName) + 1, 0);
    const float f[6] = {0.0f, 0.0f, 0.0f, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    std::memcpy(blob.data(), f, sizeof f);
    std::memcpy(blob.data() + 24, boxName, std::strlen(boxName));
    MeshAttachPoint p;
    p.id = LevelPoint::NamedBox;
    p.xform.translation = lo;
    p.SetBlob(blob.data(), uint32_t(blob.size()));
    points.push_back(p);
}

void LevelMesh::MeshKey(uint32_t seed) {
    uint32_t key[4];
    // The factor is the largest float below 2^32, so a hash of exactly 1 still fits the 32-bit
    // word. The same seed gives the same key again.
    for (uint32_t k = 0; k < 4; ++k) key[k] = uint32_t(Hash01(int32_t(seed), int32_t(k), 77) * 4294967040.0f);
    MeshAttachPoint p;
    p.id = AttachPointIds::MeshKey;
    p.SetBlob(key, sizeof key);
    points.push_back(p);
}

// The eye and the viewing direction live in the attach point's transform; the data block holds
// just the two words.
void LevelMesh::Camera(uint32_t kind, const CVector3& eye, const CVector3& target, uint32_t secondWord) {
    MeshAttachPoint p;
    p.id = LevelPoint::Camera;
    p.xform = CXForm(eye);
    p.xform.TurnToward(target, true);
    const uint32_t words[2] = {kind, secondWord};
    p.SetBlob(words, sizeof words);
    points.push_back(p);
}

void LevelMesh::Light(const CXForm& placement, const std::vector<uint8_t>& record) {
    MeshAttachPoint p;
    p.id = LevelPoint::Light;
    // The light's place is kept here, while a record from LightRecord holds the identity
    // transform.
    p.xform = placement;
    p.SetBlob(record.data(), uint32_t(record.size()));
    points.push_back(p);
}

void LevelMesh::Placement(uint32_t id, const CXForm& placement, const std::vector<uint8_t>& data) {
    MeshAttachPoint p;
    p.id = id;
    p.xform = placement;
    p.SetBlob(data.data(), uint32_t(data.size()));
    points.push_back(p);
}

// Stores the path until Save, which writes it when there are at least two eyes.
void LevelMesh::CameraPath(const std::vector<CVector3>& eyes, const CVector3& target, float seconds) {
    pathEyes = eyes;
    pathTarget = target;
    pathSeconds = seconds;
}

namespace {

// Sixty degrees in radians.
constexpr float kSmoothingAngle = 1.0471976f;
constexpr float kFrameTime = 1.0f / 30.0f;

// Computes from the vertices and faces in the mesh, so Save calls it after copying them in.
void Derive(ShadedMesh& mesh) {
    mesh.ComputeFaceNormals();
    mesh.SetFrame(0);
    mesh.ComputeLightNormals(kSmoothingAngle);
    mesh.ComputeLightNormalIndices();
    mesh.ComputeVertexNormals();
    mesh.ComputeTextureCoverage();
    mesh.UpdateBounds();
}

// The camera node: no faces, only keys in its own controller, looking from each eye at the target.
ShadedMesh* MakeCameraPath(ShadedMesh& parent, const std::vector<CVector3>& eyes, const CVector3& target,
                           float seconds) {
    auto* node = new ShadedMesh;
    node->CreateProcedural("Intro_CameraPath", 0, 0, 0, parent.textureCount, 0, 1);
    // The node brings no materials of its own and points to the parent for them.
    node->parent = node->materialOwner = &parent;
    node->animation = std::make_unique<MeshAnimationData>();
    node->animation->controllers.resize(1);
    CKeyframeController& keys = node->animation->controllers[0];
    std::strcpy(keys.name, "Intro_CameraPath");
    keys.frameTime = kFrameTime;
    for (size_t i = 0; i < eyes.size(); ++i) {
        // Keys are spread evenly with the last one at the full time: five eyes over 8 seconds fall
        // at 0, 2, 4, 6 and 8. At least two eyes are needed to avoid dividing by zero, which Save
        // ensures.
        const float time = seconds * float(i) / float(eyes.size() - 1);
        CXForm look(eyes[i]);
        look.TurnToward(target, true);
        PositionKey p;
        p.time = time;
        p.value = eyes[i];
        keys.positionKeys.push_back(p);
        RotationKey r;
        r.time = time;
        // Each key aims anew from its own eye, so the target stays in view at the keys as the
        // position moves.
        r.value.SetFromMatrix(look.GetRotation());
        keys.rotationKeys.push_back(r);
    }
    keys.UpdateInverseIntervals();
    keys.UpdateLength();
    node->flags |= MeshFlags::Animation;
    node->UpdateBounds();
    return node;
}

// The track table of attach point 63: one "idle" track that plays the path once and holds.
std::vector<uint8_t> IntroTrack(float seconds) {
    // A count word comes first, then one record of fixed size; the offsets below are relative to
    // that record.
    std::vector<uint8_t> blob(4 + AnimTrack::kRecordBytes, 0);
    const uint32_t count = 1;
    std::memcpy(blob.data(), &count, 4);
    uint8_t* r = blob.data() + 4;
    std::strcpy(reinterpret_cast<char*>(r), "idle");
    const uint32_t type = AnimTrackType::Controller, wrap = 0, first = 0;
    // Only whole frames count, and the inverse on the next line requires a length above zero.
    const uint32_t frames = uint32_t(seconds / kFrameTime);
    const float fps = 1.0f / kFrameTime, inverse = 1.0f / seconds;
    std::memcpy(r + 68, &type, 4);
    std::memcpy(r + 72, &wrap, 4);
    std::memcpy(r + 76, &first, 4);
    std::memcpy(r + 80, &frames, 4);
    std::memcpy(r + 84, &fps, 4);
    std::memcpy(r + 88, &seconds, 4);
    std::memcpy(r + 92, &inverse, 4);
    return blob;
}

}  // namespace

// Includes the control vertices of the curved ground, so it belongs before Save, which takes the
// patch away. As the surface stays within its control points, the result is a bound that the
// ground may not touch.
CVector3 LevelMesh::LowestCorner() const {
    if (positions.empty()) return CVector3();
    CVector3 low = positions.front();
    auto lower = [&low](const CVector3& p) {
        low = CVector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
    };
    for (const CVector3& p : positions) lower(p);
    if (patch)
        for (const MeshPatchVertex& v : patch->vertices) lower(v.position);
    return low;
}

// Works once per object, since textures and patch are handed over to the mesh.
bool LevelMesh::Save(const std::string& path) {
    ShadedMesh mesh;
    // Counted here because adding faces can still create tinted textures.
    const uint32_t X = uint32_t(textures.size());
    mesh.CreateProcedural(name.c_str(), uint32_t(positions.size()), uint32_t(faces.size()), X, X,
                          uint32_t(coords.size() / 2), 1);
    mesh.vertices = positions;
    mesh.faceIndices = indices;
    mesh.faces = faces;
    mesh.textureCoords = coords;
    for (uint32_t k = 0; k < X; ++k) mesh.textureObjects[k] = mesh.textures[k] = textures[k];
    // The mesh has the pointers now, so this list lets go of them.
    textures.clear();
    for (const MeshAttachPoint& p : points) mesh.AddAttachPoint(p);
    if (patch) {
        mesh.patch = patch.release();
        mesh.patchRecords = std::move(patchRecords);
    }
    if (pathEyes.size() >= 2) {
        // The track and the node's keys get the same duration, so the track ends on the last key.
        const std::vector<uint8_t> track = IntroTrack(pathSeconds);
        MeshAttachPoint set;
        set.id = LevelPoint::AnimationSet;
        set.SetBlob(track.data(), uint32_t(track.size()));
        mesh.AddAttachPoint(set);
        // The node hangs at the mesh's origin, so its keys are in the mesh's own coordinates. The
        // hook has an id no level pass reads (a named point would be taken for a skate path).
        MeshAttachPoint hook;
        hook.id = 0;
        const uint32_t at = mesh.AddAttachPoint(hook);
        ShadedMesh* node = MakeCameraPath(mesh, pathEyes, pathTarget, pathSeconds);
        node->parentPlacement = int32_t(at);
        mesh.children.push_back(node);
        // The attach point index is added alongside the child, keeping the two lists in step.
        mesh.childAttachPoints.push_back(at);
    }
    Derive(mesh);
    // Levels ship with their vertex-buffer sections, so the game has nothing to build and write back.
    if (!mesh.BuildVertexBufferSections(mesh.GetFaceCount(), false, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12))
        return false;
    return mesh.Save(path.c_str(), nullptr);
}

std::vector<uint8_t> LightRecord(uint32_t kind, uint32_t flags, const CVector3& colour, float outerRange,
                                 float innerRange, const CVector3& boxLo, const CVector3& boxHi, float outerLength,
                                 float innerLength) {
    // Bytes 68 to 71 and 116 to 119 are not written below and stay zero.
    std::vector<uint8_t> r(120, 0);
    auto put = [&](size_t at, const void* p, size_t n) { std::memcpy(&r[at], p, n); };
    put(0, &kind, 4);
    put(4, &flags, 4);
    put(8, &colour, 12);
    // The record has room for a transform, but the attach point carries the real placement.
    const CXForm identity;
    put(20, &identity, 48);
    put(72, &outerRange, 4);
    put(76, &boxLo, 12);
    put(88, &boxHi, 12);
    const uint32_t falloff = 1;
    put(100, &falloff, 4);
    put(104, &innerRange, 4);
    put(108, &outerLength, 4);
    put(112, &innerLength, 4);
    return r;
}

}  // namespace datakit
