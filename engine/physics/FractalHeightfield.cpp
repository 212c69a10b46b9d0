/*
 * Builds a grid mesh whose four corners get random heights, then fills in the rest by recursion:
 * each square sets its edge midpoints and centre from its corners, then splits into four. Points
 * are indexed y * n + x, where x steps along the box's y axis and y along its x axis. The corners
 * must be set before the recursion, which reads them.
 */
#include "engine/physics/FractalHeightfield.h"

#include <algorithm>

#include "engine/scene/ShadedMesh.h"
#include "platform/Random.h"

namespace {
constexpr float kInverseRandMax = 0.0000305185f;  // 1 / 32767
}

ShadedMesh* BuildFractalHeightfieldMesh(const CBoundingBox& box, float roughness, uint32_t levels, CTexture* texture,
                                        bool vertical) {
    levels = std::min(levels, kMaximumHeightfieldLevels);
    const float range = box.maximum.z - box.minimum.z;
    // Levels 3 give n = 9 and a first half-side of 4; levels 0 leave only the four corners.
    const uint32_t n = levels == 0 ? 2 : (1u << levels) + 1;
    CTexture* const textures[1] = {texture};
    ShadedMesh* mesh = ShadedMesh::CreateGrid(int(n), textures, 1);
    CVector3* v = mesh->vertices.data();
    const CVector3 corners[4] = {{box.minimum.x, box.minimum.y, box.minimum.z},
                                 {box.minimum.x, box.maximum.y, box.minimum.z},
                                 {box.maximum.x, box.minimum.y, box.minimum.z},
                                 {box.maximum.x, box.maximum.y, box.minimum.z}};
    const uint32_t at[4] = {0, n - 1, (n - 1) * n, n * n - 1};
    for (int i = 0; i < 4; ++i) {
        v[at[i]] = corners[i];
        v[at[i]].z += float(platform::rand()) * range * kInverseRandMax;
    }
    if (levels > 0) MidpointDisplace(v, 0, 0, 1u << (levels - 1), n, range, roughness, vertical);
    return mesh;
}

void MidpointDisplace(CVector3* v, uint32_t x, uint32_t y, uint32_t h, uint32_t n, float range, float roughness,
                      bool vertical) {
    const CVector3 c00 = v[y * n + x];
    const CVector3 c20 = v[y * n + x + 2 * h];
    const CVector3 c02 = v[(y + 2 * h) * n + x];
    const CVector3 c22 = v[(y + 2 * h) * n + x + 2 * h];
    CVector3 dir(0.0f, 0.0f, 1.0f);
    if (!vertical) {
        // The sum of the normals at two opposite corners, which evens out the slope of a square
        // whose corners are not in one plane.
        dir = (c20 - c00).Cross(c02 - c00) + (c02 - c22).Cross(c20 - c22);
        dir.Normalize();
    }
    const float a = std::clamp(roughness, 0.0f, 1.0f) * range;
    auto displaced = [&](const CVector3& p, const CVector3& q) {
        // Centred on zero: roughness 0.5 and range 10 make a = 5, and d runs from -2.5 to 2.5.
        const float d = float(platform::rand()) * a * kInverseRandMax - 0.5f * a;
        return (p + q) * 0.5f + dir * d;
    };
    v[y * n + x + h] = displaced(c00, c20);
    v[(y + h) * n + x] = displaced(c00, c02);
    v[(y + h) * n + x + h] = displaced(c00, c22);
    v[(y + h) * n + x + 2 * h] = displaced(c22, c20);
    v[(y + 2 * h) * n + x + h] = displaced(c22, c02);
    if (h < 2) return;
    // Halved without the clamp: a roughness of 4 passes down as 2, 1 and 0.5, so the first three
    // levels all use the full range.
    const float half = roughness * 0.5f;
    const uint32_t q = h / 2;
    MidpointDisplace(v, x, y, q, n, range, half, vertical);
    // Neighbouring squares share an edge midpoint, and the later call overwrites it with a new
    // draw, so the order of the four calls shapes the surface.
    MidpointDisplace(v, x + h, y, q, n, range, half, vertical);
    MidpointDisplace(v, x, y + h, q, n, range, half, vertical);
    MidpointDisplace(v, x + h, y + h, q, n, range, half, vertical);
}
