/*
 * Finds four points that span a solid, orients their triangles outward, then adds the other points
 * in index order. Visibility tests drop triangles and lower the use counts of their edges; the
 * walk over the counts then erases dead edges and builds the fan on edges left with one use. The
 * counts must be back at two before the next point is tried.
 */
#include "engine/physics/HullTriangle.h"

#include <cmath>
#include <map>

#include "engine/core/Vector3.h"

namespace {

constexpr uint32_t kMaxPoints = 65536;

// Puts the larger index in the upper half, so both directions of an edge share a key: (3, 7) and
// (7, 3) give 458755.
uint32_t EdgeKey(uint32_t i, uint32_t j) { return i > j ? i * 65536u + j : j * 65536u + i; }

}  // namespace

bool BuildHullTriangles(const float* points, uint32_t count, std::vector<HullTriangle>& out) {
    if (count < 4 || count > kMaxPoints || !points) return false;
    for (uint32_t i = 0; i < 3 * count; ++i)
        if (!std::isfinite(points[i])) return false;
    auto P = [points](uint32_t i) { return CVector3(points[3 * i], points[3 * i + 1], points[3 * i + 2]); };

    // Zero means not found, which works because point 0 is already the first corner.
    uint32_t i1 = 0;
    for (uint32_t j = 1; j < count && !i1; ++j)
        if (P(j) != P(0)) i1 = j;
    if (!i1) return false;
    uint32_t i2 = 0;
    CVector3 n;
    for (uint32_t j = 1; j < count && !i2; ++j) {
        if (j == i1) continue;
        const CVector3 c = (P(j) - P(0)).Cross(P(j) - P(i1));
        if (c.LengthSquared() > 0.0f) i2 = j, n = c;
    }
    if (!i2) return false;
    uint32_t i3 = 0;
    float v = 0.0f;
    for (uint32_t j = 1; j < count && !i3; ++j) {
        if (j == i1 || j == i2) continue;
        const float d = (P(j) - P(0)).Dot(n);
        if (d != 0.0f) i3 = j, v = d;
    }
    if (!i3) return false;

    std::vector<HullTriangle> tris;
    auto tri = [](uint32_t a, uint32_t b, uint32_t c) { return HullTriangle{uint16_t(a), uint16_t(b), uint16_t(c)}; };
    // The sign of v tells on which side of the first triangle i3 lies, and so which winding faces
    // outward. For (0,0,0), (1,0,0), (0,1,0), (0,0,1), v is 1 and tri(0, i1, i2) faces -z, away
    // from i3.
    if (v > 0.0f)
        tris = {tri(0, i1, i2), tri(i1, 0, i3), tri(0, i2, i3), tri(i2, i1, i3)};
    else
        tris = {tri(i2, i1, 0), tri(0, i1, i3), tri(i2, 0, i3), tri(i1, i2, i3)};
    // Ordered by key, so the fan's triangle order does not depend on hashing.
    std::map<uint32_t, int32_t> uses;
    const uint32_t corners[4] = {0, i1, i2, i3};
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) uses[EdgeKey(corners[a], corners[b])] = 2;
    // Lies inside the first tetrahedron, and the hull only grows around it, so it can serve to
    // turn each fan triangle outward.
    const CVector3 centroid = (P(0) + P(i1) + P(i2) + P(i3)) * 0.25f;
    std::vector<uint8_t> used(count, 0);
    for (uint32_t c : corners) used[c] = 1;

    for (uint32_t i = 0; i < count; ++i) {
        if (used[i]) continue;
        used[i] = 1;
        const CVector3 p = P(i);
        bool visible = false;
        size_t kept = 0;
        for (const HullTriangle& t : tris) {
            const CVector3 pa = P(t.a);
            // Strictly positive, so a point in a triangle's plane does not see that triangle.
            if ((p - pa).Dot((P(t.c) - pa).Cross(P(t.b) - pa)) > 0.0f) {
                visible = true;
                --uses[EdgeKey(t.a, t.b)];
                --uses[EdgeKey(t.b, t.c)];
                --uses[EdgeKey(t.c, t.a)];
            } else {
                tris[kept++] = t;
            }
        }
        tris.resize(kept);
        if (!visible) continue;

        // Inserting into a map keeps iterators valid, so the fan can add edges during the walk.
        for (auto it = uses.begin(); it != uses.end();) {
            const uint32_t h = it->first >> 16, l = it->first & 0xFFFFu;
            if (it->second == 0) {
                it = uses.erase(it);
                continue;
            }
            if (it->second == 1 && h != i && l != i) {
                const CVector3 ph = P(h), pl = P(l);
                if ((p - centroid).Dot((pl - p).Cross(ph - p)) > 0.0f)
                    tris.push_back(tri(i, h, l));
                else
                    tris.push_back(tri(i, l, h));
                it->second = 2;
                // Edges of the new point are skipped wherever the walk meets them.
                ++uses[EdgeKey(i, h)];
                // Each rim point joins two rim edges, so its edge to the new point ends at 2.
                ++uses[EdgeKey(i, l)];
            }
            ++it;
        }
    }
    out.insert(out.end(), tris.begin(), tris.end());
    return true;
}
