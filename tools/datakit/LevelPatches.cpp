// Curved ground of a level mesh: bicubic patch tiles on a shared lattice of control vertices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/datakit/LevelTerrain.h"

namespace datakit {
namespace {

constexpr float kPi = 3.14159265f;

// How far a curve of the tile turns, summed over its chords, from (u, v) in direction (du, dv).
float Turning(const MeshPatch& patch, uint32_t tile, float u, float v, float du, float dv) {
    constexpr int kSteps = 8;
    CVector3 points[kSteps + 1];
    for (int k = 0; k <= kSteps; ++k) {
        const float t = float(k) / float(kSteps);
        points[k] = patch.EvaluateTile(tile, u + du * t, v + dv * t);
    }
    float turned = 0.0f;
    for (int k = 1; k < kSteps; ++k) {
        const CVector3 a = points[k] - points[k - 1], b = points[k + 1] - points[k];
        turned += std::atan2(a.Cross(b).Length(), a.Dot(b));
    }
    return turned;
}

// Per edge, the most that the curves along it turn over the half of the tile next to it, in
// steps of pi/256: flat ground gives 0, and a tile of 0 keeps the coarsest level near the camera.
void BendAngles(const MeshPatch& patch, uint32_t tile, uint8_t (&out)[4]) {
    for (int edge = 0; edge < 4; ++edge) {
        float most = 0.0f;
        for (float depth : {0.0f, 0.25f, 0.5f}) {
            // Edges 0 and 2 run along u at v = 0 and 1, edges 1 and 3 along v at u = 1 and 0.
            const float across = edge == 0 || edge == 3 ? depth : 1.0f - depth;
            most = std::max(most, edge % 2 == 0 ? Turning(patch, tile, 0.0f, across, 1.0f, 0.0f)
                                                : Turning(patch, tile, across, 0.0f, 0.0f, 1.0f));
        }
        out[edge] = uint8_t(std::clamp(std::lround(most * 256.0f / kPi), 0L, 255L));
    }
}

void Grow(CBoundingBox& box, bool& first, const CVector3& p) {
    if (first)
        box = CBoundingBox(p, p);
    else
        box.GrowToPoint(p);
    first = false;
}

MeshPatchRecord SectionRecord(const CBoundingBox& box) {
    // Its box, an empty face range (the tiles draw themselves: a range here would draw the
    // ordinary faces it names once more), two words kept as they are and an empty entry list.
    MeshPatchRecord r;
    r.head.assign(52, 0);
    const float b[6] = {box.minimum.x, box.minimum.y, box.minimum.z, box.maximum.x, box.maximum.y, box.maximum.z};
    std::memcpy(r.head.data(), b, sizeof b);
    return r;
}

}  // namespace

void LevelMesh::CurvedGround(float x0, float y0, int tilesX, int tilesY, float size,
                             const std::function<float(float, float)>& height, uint32_t slot, uint8_t seamLevel) {
    if (tilesX <= 0 || tilesY <= 0) return;
    if (!patch) patch = std::make_unique<MeshPatch>();
    MeshPatch& p = *patch;
    const uint32_t firstVertex = uint32_t(p.vertices.size()), firstTile = uint32_t(p.tiles.size());
    const int across = 3 * tilesX + 1, down = 3 * tilesY + 1;
    const float step = size / 3.0f, north = y0 + size * float(tilesY);
    const float repeat = slot < repeats.size() ? repeats[slot] : 1.0f;

    // Rows run from the north edge southward, each from west to east: with u along +x and v
    // along -y the tessellated triangles face up.
    std::vector<float> z(size_t(across) * size_t(down));
    auto at = [&](int i, int j) -> float& { return z[size_t(j) * size_t(across) + size_t(i)]; };
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i) at(i, j) = height(x0 + step * float(i), north - step * float(j));
    // A shared edge's control row halfway between the rows either side of it keeps the slope
    // running on across the edge.
    for (int i = 3; i < across - 1; i += 3)
        for (int j = 0; j < down; ++j) at(i, j) = 0.5f * (at(i - 1, j) + at(i + 1, j));
    for (int j = 3; j < down - 1; j += 3)
        for (int i = 0; i < across; ++i) at(i, j) = 0.5f * (at(i, j - 1) + at(i, j + 1));
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i) {
            MeshPatchVertex v;
            v.position = CVector3(x0 + step * float(i), north - step * float(j), at(i, j));
            // The same projection as the flat ground's top faces, so the texture runs on across the seam.
            v.u = v.position.x / repeat;
            v.v = v.position.y / repeat;
            p.vertices.push_back(v);
        }

    // One material set per texture slot.
    int16_t set = -1;
    for (size_t k = 0; k < p.materialSets.size(); ++k)
        if (p.materialSets[k].textureSlots[0] == slot) set = int16_t(k);
    if (set < 0) {
        MeshPatchMaterialSet s;
        s.textureSlots[0] = uint16_t(slot);
        p.materialSets.push_back(s);
        set = int16_t(p.materialSets.size() - 1);
    }

    auto tileAt = [&](int c, int r) { return uint16_t(firstTile + uint32_t(r * tilesX + c)); };
    for (int r = 0; r < tilesY; ++r)
        for (int c = 0; c < tilesX; ++c) {
            MeshPatchTile t;
            t.firstVertex = firstVertex + uint32_t(3 * r * across + 3 * c);
            t.rowWidth = uint16_t(across);
            t.materialSet = set;
            // Edge 0 is the tile's north side, 1 its east, 2 its south, 3 its west.
            const bool inside[4] = {r > 0, c + 1 < tilesX, r + 1 < tilesY, c > 0};
            const uint16_t next[4] = {inside[0] ? tileAt(c, r - 1) : uint16_t(0), inside[1] ? tileAt(c + 1, r) : uint16_t(0),
                                      inside[2] ? tileAt(c, r + 1) : uint16_t(0), inside[3] ? tileAt(c - 1, r) : uint16_t(0)};
            for (int k = 0; k < 4; ++k) {
                if (inside[k]) {
                    // Neighbours touch on their opposite edges and agree on the count between them.
                    t.neighbours[k] = next[k];
                    t.neighbourEdges |= uint8_t(((k + 2) % 4) << (2 * k));
                    t.levels[k] = 0;
                } else {
                    t.neighbours[k] = kPatchFixedEdge;
                    t.levels[k] = seamLevel;
                }
            }
            p.tiles.push_back(t);
            BendAngles(p, uint32_t(p.tiles.size() - 1), p.tiles.back().bendAngles);
        }

    // The box of every control vertex holds the surface; a section's box holds its row of tiles.
    bool first = firstVertex == 0;
    for (size_t k = firstVertex; k < p.vertices.size(); ++k) Grow(p.box, first, p.vertices[k].position);
    for (int r = 0; r < tilesY; ++r) {
        CBoundingBox box;
        bool none = true;
        for (int j = 3 * r; j <= 3 * r + 3; ++j)
            for (int i = 0; i < across; ++i) Grow(box, none, p.vertices[firstVertex + size_t(j * across + i)].position);
        patchRecords.push_back(SectionRecord(box));
    }
}

}  // namespace datakit
