/*
 * Gathers flat painted triangles into a piece and turns them into a mesh or a small picture.
 * Polygon, Block and the sweeps all end in Triangle, which stores a baked light value with each
 * one. Save then writes the paint as a material and the light as corner colours, while Icon draws
 * the same list into an image that TargaFile can wrap. PaintedGrain and DeriveAndSaveMesh also
 * serve meshes built elsewhere.
 */
#include "tools/datakit/PieceMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/scene/Texture.h"
#include "tools/datakit/ShadingTables.h"

namespace datakit {
namespace {

// Light from the front-left above, as the icons and the baked shade both see it.
CVector3 Sun() {
    // Points from a surface toward the light, so its dot product with an outward normal is
    // positive on the lit side.
    CVector3 s(-0.4f, -0.6f, 0.7f);
    s.Normalize();
    return s;
}

}  // namespace

// Darkens the paint by a pseudo-random factor between 226/255 = 0.89 and 1 per pixel. The fixed
// seed repeats the same pattern on each run and for each colour. Every call allocates a new
// texture, so callers ask once per material slot.
CTexture* PaintedGrain(Paint paint) {
    constexpr uint32_t kSide = 16;
    std::vector<uint8_t> argb(kSide * kSide * 4);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float v = float(226 + ((seed >> 16) % 30)) / 255.0f;
        const Paint c = paint.Shade(v);
        // The bytes lie blue, green, red, alpha, which is what the masks given to CreateFromPixels
        // describe.
        argb[4 * i] = c.b, argb[4 * i + 1] = c.g, argb[4 * i + 2] = c.r, argb[4 * i + 3] = 255;
    }
    char name[32];
    // The colour makes the name, so paint (250, 205, 60) becomes "grain_facd3c".
    std::snprintf(name, sizeof name, "grain_%02x%02x%02x", paint.r, paint.g, paint.b);
    auto* t = new CTexture;
    NoteTextureColours(argb.data(), kSide, kSide);
    t->CreateFromPixels(argb.data(), 4, kSide, kSide, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x10, name, true);
    return t;
}

Paint Paint::Shade(float f) const {
    // Clamps before the cast, as a float beyond the range of a byte has no defined conversion: 230
    // * 1.15 = 264.5 becomes 255. Fractions are cut off.
    auto c = [f](uint8_t v) { return uint8_t(std::clamp(float(v) * f, 0.0f, 255.0f)); };
    return {c(r), c(g), c(b)};
}

// Corners run counter-clockwise seen from the front. A triangle without area is dropped, since it
// has no normal to light, so the list may grow by less than the caller asked for.
void PieceMesh::Triangle(const CVector3& a, const CVector3& b, const CVector3& c, Paint paint) {
    CVector3 n = (b - a).Cross(c - a);
    if (n.LengthSquared() == 0.0f) return;
    n.Normalize();
    // Faces turned away from the sun get 0.55 and one facing it squarely 1.0. A level top gets
    // about 0.55 + 0.45 * 0.70 = 0.86.
    tris.push_back({{a, b, c}, paint, 0.55f + 0.45f * std::max(0.0f, n.Dot(Sun()))});
}

// Fans a flat convex outline from its first corner. The corners may run either way round: the
// winding is flipped when the normal points toward inside, which must lie off the polygon's plane
// on its back. The first three corners must not be in line, as the normal comes from them.
void PieceMesh::Polygon(const std::vector<CVector3>& corners, Paint paint, const CVector3& inside) {
    if (corners.size() < 3) return;
    CVector3 centre;
    for (const CVector3& p : corners) centre = centre + p;
    centre = centre * (1.0f / float(corners.size()));
    const CVector3 n = (corners[1] - corners[0]).Cross(corners[2] - corners[0]);
    const bool flip = n.Dot(centre - inside) < 0.0f;
    for (size_t i = 1; i + 1 < corners.size(); ++i) {
        if (flip)
            Triangle(corners[0], corners[i + 1], corners[i], paint);
        else
            Triangle(corners[0], corners[i], corners[i + 1], paint);
    }
}

// Makes five faces and no underside, so a block needs something beneath it. The fixed tints on the
// sides come on top of the baked light.
void PieceMesh::Block(const CVector3& lo, const CVector3& hi, Paint paint) {
    const CVector3 mid = (lo + hi) * 0.5f;
    auto v = [&](int i) { return CVector3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    Polygon({v(4), v(5), v(7), v(6)}, paint, mid);
    Polygon({v(0), v(1), v(5), v(4)}, paint.Shade(0.92f), mid);
    Polygon({v(2), v(6), v(7), v(3)}, paint.Shade(0.92f), mid);
    Polygon({v(0), v(4), v(6), v(2)}, paint.Shade(0.85f), mid);
    Polygon({v(1), v(3), v(7), v(5)}, paint.Shade(0.85f), mid);
}

// The profile is a closed outline of (x, z) points, counter-clockwise, drawn out from y0 to y1.
// The ends take the side paint and the skin between them the top paint.
void PieceMesh::Sweep(const std::vector<std::pair<float, float>>& profile, float y0, float y1, Paint top, Paint side) {
    if (profile.size() < 3) return;
    // The profile's last point sees all others, so every side is a fan from it and the area's
    // centre lies inside.
    float cx = 0, cz = 0;
    for (const auto& p : profile) cx += p.first, cz += p.second;
    cx /= float(profile.size()), cz /= float(profile.size());
    const CVector3 inside(cx, (y0 + y1) * 0.5f, cz);
    for (float y : {y0, y1}) {
        std::vector<CVector3> face;
        for (const auto& p : profile) face.emplace_back(p.first, y, p.second);
        const CVector3& last = face.back();
        for (size_t i = 0; i + 2 < face.size(); ++i) Polygon({last, face[i], face[i + 1]}, side, inside);
    }
    // Around the closed profile, counter-clockwise in x and z: the outside of edge a-b is to its
    // right.
    for (size_t i = 0; i < profile.size(); ++i) {
        const auto& a = profile[i];
        const auto& b = profile[(i + 1) % profile.size()];
        if (a.second <= 0.0f && b.second <= 0.0f) continue;  // the base sits on the ground
        const float ox = b.second - a.second, oz = -(b.first - a.first);
        // Steps back from the middle of the edge by a hundredth of its outward normal. For the
        // edge (2, 0) to (2, 1) that normal is (1, 0), so the point is at x = 1.99. The centre of
        // a hollow profile could lie on the wrong side of some edges, while this point stays right
        // behind its own.
        const CVector3 inner((a.first + b.first) * 0.5f - ox * 0.01f, (y0 + y1) * 0.5f, (a.second + b.second) * 0.5f - oz * 0.01f);
        Polygon({{a.first, y0, a.second}, {b.first, y0, b.second}, {b.first, y1, b.second}, {a.first, y1, a.second}}, top,
                inner);
    }
}

void PieceMesh::SweepAlongX(const std::vector<std::pair<float, float>>& profile, float x0, float x1, Paint top,
                            Paint side) {
    // Marks where the new triangles begin, so those gathered earlier are not turned.
    const size_t first = tris.size();
    Sweep(profile, x0, x1, top, side);
    // Turn the swept part a quarter about z: (x, y) becomes (y, x), which mirrors, so each
    // triangle's winding is swapped back.
    for (size_t i = first; i < tris.size(); ++i) {
        for (CVector3& p : tris[i].p) std::swap(p.x, p.y);
        std::swap(tris[i].p[1], tris[i].p[2]);
        CVector3 n = (tris[i].p[1] - tris[i].p[0]).Cross(tris[i].p[2] - tris[i].p[0]);
        n.Normalize();
        // The light baked by Sweep belonged to the old direction, so it is worked out again with
        // the same formula as in Triangle. The two must be changed together.
        tris[i].light = 0.55f + 0.45f * std::max(0.0f, n.Dot(Sun()));
    }
}

void PieceMesh::PathNode(const std::string& text, const CVector3& at) { nodes.emplace_back(text, at); }

// Writes three vertices of its own for each triangle. Indices are 16 bits, so a piece can hold at
// most 21845 triangles before they wrap.
bool PieceMesh::Save(const std::string& path) const {
    // One material per paint, in the order the paints first appear.
    std::vector<Paint> paints;
    std::vector<uint32_t> slotOf;
    for (const Tri& t : tris) {
        auto it = std::find_if(paints.begin(), paints.end(),
                               [&](const Paint& p) { return p.r == t.paint.r && p.g == t.paint.g && p.b == t.paint.b; });
        slotOf.push_back(uint32_t(it - paints.begin()));
        if (it == paints.end()) paints.push_back(t.paint);
    }
    if (paints.empty()) paints.push_back({255, 255, 255});
    ShadedMesh mesh;
    const uint32_t faceCount = uint32_t(tris.size()), slots = uint32_t(paints.size());
    mesh.CreateProcedural(name.c_str(), faceCount * 3, faceCount, slots, slots, 4, 1);
    mesh.textureCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh.vertices.clear();
    mesh.faceIndices.clear();
    mesh.faces.clear();
    for (size_t i = 0; i < tris.size(); ++i) {
        const Tri& t = tris[i];
        MeshFace face;
        face.materialSlot = slotOf[i];
        // Mesh faces run clockwise seen from their front.
        const int order[3] = {0, 2, 1};
        const uint8_t light = uint8_t(std::clamp(t.light * 255.0f, 0.0f, 255.0f));
        for (int k = 0; k < 3; ++k) {
            const CVector3& p = t.p[order[k]];
            mesh.faceIndices.push_back(uint16_t(mesh.vertices.size()));
            mesh.vertices.push_back(p);
            face.corners[k].textureCoord = uint32_t(k);
            face.corners[k].colour = CColor(light, light, light, 255);
        }
        mesh.faces.push_back(face);
    }
    for (const auto& [text, at] : nodes) {
        MeshAttachPoint p;
        p.id = AttachPointIds::Named;
        p.xform.translation = at;
        // The length includes the closing zero, so the stored text can be read as a C string.
        p.SetBlob(text.c_str(), uint32_t(text.size() + 1));
        mesh.AddAttachPoint(p);
    }
    for (const MeshAttachPoint& p : placements) mesh.AddAttachPoint(p);
    for (uint32_t k = 0; k < slots; ++k) mesh.textureObjects[k] = mesh.textures[k] = PaintedGrain(paints[k]);
    return DeriveAndSaveMesh(mesh, path);
}

// Works out what follows from the geometry and then writes the file. Vertices, faces, frames and
// materials must be complete before the call, since nothing is derived again later.
bool DeriveAndSaveMesh(ShadedMesh& mesh, const std::string& path) {
    mesh.ComputeFaceNormals();
    mesh.SetFrame(0);
    mesh.ComputeLightNormals(1.0471976f);
    mesh.ComputeVertexNormals();
    mesh.ComputeTextureCoverage();
    mesh.UpdateBounds();
    mesh.BuildVertexBufferSections(mesh.GetFaceCount(), true, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12);
    return mesh.Save(path.c_str(), nullptr);
}

std::vector<uint8_t> PieceMesh::Icon(int w, int h, Paint background) const {
    std::vector<uint8_t> bgr(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        // The backdrop fades from 1.15 of its colour at the top to about 0.8 at the bottom.
        const Paint c = background.Shade(1.15f - 0.35f * float(y) / float(h));
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &bgr[(size_t(y) * size_t(w) + size_t(x)) * 3];
            q[0] = c.b, q[1] = c.g, q[2] = c.r;
        }
    }
    // Isometric from the front-left above: screen x along x - y, screen y up with x + y and z.
    auto project = [](const CVector3& p) { return std::pair<float, float>((p.x - p.y) * 0.866f, (p.x + p.y) * 0.5f + p.z); };
    float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
    for (const Tri& t : tris)
        for (const CVector3& p : t.p) {
            const auto s = project(p);
            minX = std::min(minX, s.first), maxX = std::max(maxX, s.first);
            minY = std::min(minY, s.second), maxY = std::max(maxY, s.second);
        }
    if (tris.empty()) return bgr;
    // The smaller ratio fits the piece with a margin of 3 pixels without stretching it. In a 64 x
    // 64 icon, a piece 2 wide and 1 high gets min(29, 58) = 29 and offsets of 3 and 17.5. The 0.01
    // avoids dividing by zero, and both sides must exceed 6 pixels for a positive scale.
    const float scale = std::min(float(w - 6) / std::max(0.01f, maxX - minX), float(h - 6) / std::max(0.01f, maxY - minY));
    const float ox = (float(w) - (maxX - minX) * scale) * 0.5f, oy = (float(h) - (maxY - minY) * scale) * 0.5f;
    // Far faces first: the viewer stands toward -x, -y and above.
    std::vector<const Tri*> order;
    for (const Tri& t : tris) order.push_back(&t);
    // A step along (1, 1, -1) leaves both screen coordinates unchanged, so that is the line of
    // sight and x + y - z grows with distance. Nearer triangles are drawn later and cover the
    // farther ones; there is no depth per pixel.
    auto depth = [](const Tri* t) {
        float d = 0;
        for (const CVector3& p : t->p) d += p.x + p.y - p.z;
        return d;
    };
    std::stable_sort(order.begin(), order.end(), [&](const Tri* a, const Tri* b) { return depth(a) > depth(b); });
    for (const Tri* t : order) {
        float sx[3], sy[3];
        for (int k = 0; k < 3; ++k) {
            const auto s = project(t->p[k]);
            sx[k] = ox + (s.first - minX) * scale;
            sy[k] = float(h) - (oy + (s.second - minY) * scale);
        }
        // Twice the signed area on screen. Dividing by it below cancels the sign, so either
        // winding is filled; triangles seen edge-on are skipped before that division.
        const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        if (std::fabs(area) < 1e-6f) continue;
        const Paint c = t->paint.Shade(t->light);
        const int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]})))),
                  x1 = std::min(w - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
        const int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]})))),
                  y1 = std::min(h - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                // The weights of corners 0 and 1 at the pixel's centre; corner 2 has the rest, 1 -
                // a - b. The pixel is inside when none of the three is negative, and edges count
                // as inside, so neighbours leave no gaps.
                const float a = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
                const float b = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
                if (a < 0 || b < 0 || a + b > 1) continue;
                uint8_t* q = &bgr[(size_t(y) * size_t(w) + size_t(x)) * 3];
                q[0] = c.b, q[1] = c.g, q[2] = c.r;
            }
    }
    return bgr;
}

// Puts an 18-byte header for uncompressed 24-bit colour before the pixels. Sizes are stored low
// byte first, so a width of 300 becomes 44, 1. Missing pixels stay black and surplus ones are
// ignored.
std::vector<uint8_t> TargaFile(int w, int h, const std::vector<uint8_t>& bgrTopFirst) {
    const size_t pixels = size_t(w) * size_t(h) * 3;
    std::vector<uint8_t> t(18 + pixels, 0);
    t[2] = 2;
    t[12] = uint8_t(w), t[13] = uint8_t(w >> 8), t[14] = uint8_t(h), t[15] = uint8_t(h >> 8);
    t[16] = 24;
    t[17] = 0x20;  // rows from the top
    std::copy_n(bgrTopFirst.begin(), std::min(pixels, bgrTopFirst.size()), t.begin() + 18);
    return t;
}

// Kept aside until Save, which adds these after the path nodes in the order they were given.
void PieceMesh::Placement(uint32_t id, const CXForm& at, const std::vector<uint8_t>& data) {
    MeshAttachPoint p;
    p.id = id;
    p.xform = at;
    p.SetBlob(data.data(), uint32_t(data.size()));
    placements.push_back(p);
}

}  // namespace datakit
