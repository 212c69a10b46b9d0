/*
 * Picks a level of detail for each bicubic Bezier tile and turns the tile into triangles over its
 * (u, v) square. UpdatePatchLod derives levels from camera distance, tile size and bend,
 * UpdateEdgeSegments turns them into segment counts per edge, and TessellatePatchTile works from
 * those counts, once to size the output and again to fill it. Levels must therefore be set before
 * segments, and segments before tessellation. The tessellation holds only surface parameters,
 * which EvaluateTile can map to points in the mesh's frame.
 */
#include "engine/scene/MeshPatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/PatchDrawing.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"

namespace {

constexpr float kPi = 3.14159265f;
// A tile gains levels until its apparent bend, halved at each level, is no larger than this.
constexpr float kLevelThreshold = 0.1f;
constexpr float kNearMoveSquared = 1024.0f;  // 32 units
constexpr float kNearestTileDistance = 32.0f;
constexpr float kObjectValueChange = 0.1f;

// Levels are exponents of two, so level 3 means 8 segments. The clamp keeps the result within 1 to
// 16, even for a negative exponent.
uint8_t SegmentsOfExponent(int exponent) { return uint8_t(1u << std::clamp(exponent, 0, int(kPatchMaxLevel))); }

// Writes the tessellation into the caller's records.
class TileWriter {
public:
    // A vertex record needs a stride of at least 8 bytes and a triangle record at least 6. Bytes
    // beyond those are left untouched.
    TileWriter(void* triangles, uint32_t triangleStride, void* vertices, uint32_t vertexStride)
        : m_triangles(static_cast<uint8_t*>(triangles)), m_triangleStride(triangleStride),
          m_vertices(static_cast<uint8_t*>(vertices)), m_vertexStride(vertexStride) {}

    // Returns the new vertex's index, counted from 0 in call order. TessellateWithInterior
    // computes indices from that order, so its calls can't be rearranged freely.
    uint16_t Vertex(float u, float v) {
        const float uv[2] = {u, v};
        std::memcpy(m_vertices + size_t(m_vertexCount) * m_vertexStride, uv, sizeof uv);
        return m_vertexCount++;
    }
    void Triangle(uint32_t a, uint32_t b, uint32_t c) {
        const uint16_t index[3] = {uint16_t(a), uint16_t(b), uint16_t(c)};
        std::memcpy(m_triangles + size_t(m_triangleCount) * m_triangleStride, index, sizeof index);
        ++m_triangleCount;
    }
    // The parameter of a vertex written before.
    float U(uint32_t vertex) const { return Param(vertex, 0); }
    float V(uint32_t vertex) const { return Param(vertex, 1); }

private:
    float Param(uint32_t vertex, int k) const {
        float f;
        std::memcpy(&f, m_vertices + size_t(vertex) * m_vertexStride + size_t(k) * 4, 4);
        return f;
    }
    uint8_t* m_triangles;
    uint32_t m_triangleStride;
    uint8_t* m_vertices;
    uint32_t m_vertexStride;
    uint16_t m_vertexCount = 0;
    uint32_t m_triangleCount = 0;
};

// A run of vertices and the parameter the zipper compares along it.
struct ZipRow {
    std::vector<uint32_t> points;
    bool alongU = true;
};

// Joins a boundary row and an interior row with triangles. interiorFirst orders each triangle
// (interior, boundary, next), else (boundary, interior, next); interiorOnTie picks the row that
// advances when both next points lie equally near.
void Zip(TileWriter& out, const ZipRow& boundary, const ZipRow& interior, bool interiorFirst, bool interiorOnTie) {
    // Parameters are read back from the output records, so the vertices of both rows must be
    // written before the rows are joined.
    auto param = [&](uint32_t vertex) { return boundary.alongU ? out.U(vertex) : out.V(vertex); };
    size_t b = 0, i = 0;
    const size_t bLast = boundary.points.size() - 1, iLast = interior.points.size() - 1;
    // Each pass moves one row on by a point and emits one triangle, bLast + iLast in total. A row
    // with a single point becomes the centre of a fan. Neither row may be empty, since size() - 1
    // would wrap.
    while (b < bLast || i < iLast) {
        bool advanceInterior;
        if (b == bLast) {
            advanceInterior = true;
        } else if (i == iLast) {
            advanceInterior = false;
        } else {
            // Compares the two possible cross edges and takes the shorter. With boundary points at
            // 0, 0.25, 0.5 and interior points at 0.25, 0.5, the first pass has dB = 0 and dI =
            // 0.5, so the boundary advances; then both are 0.25 and interiorOnTie decides.
            const float dB = std::fabs(param(boundary.points[b + 1]) - param(interior.points[i]));
            const float dI = std::fabs(param(interior.points[i + 1]) - param(boundary.points[b]));
            advanceInterior = dI < dB || (dI == dB && interiorOnTie);
        }
        const uint32_t bCur = boundary.points[b], iCur = interior.points[i];
        const uint32_t next = advanceInterior ? interior.points[++i] : boundary.points[++b];
        if (interiorFirst)
            out.Triangle(iCur, bCur, next);
        else
            out.Triangle(bCur, iCur, next);
    }
}

// Vertices go out in a fixed order: edge 0 (v = 0), the interior row by row, edge 2 (v = 1), then
// edge 3 (u = 0) and edge 1 (u = 1) without their corners, which edges 0 and 2 already hold. Each
// edge keeps its own segment count while the interior is a regular grid, so nu and nv must both be
// at least 2.
void TessellateWithInterior(TileWriter& out, const uint8_t e[4], uint32_t nu, uint32_t nv) {
    for (uint32_t k = 0; k < e[0]; ++k) out.Vertex(float(k) / float(e[0]), 0.0f);
    out.Vertex(1.0f, 0.0f);
    const uint32_t interiorBase = uint32_t(e[0]) + 1;
    for (uint32_t j = 1; j < nv; ++j)
        for (uint32_t i = 1; i < nu; ++i) out.Vertex(float(i) / float(nu), float(j) / float(nv));
    // Both i and j start at 1 because the grid's border belongs to the edges. With e[0] = 8 and nu
    // = 6, point (2, 2) is vertex 9 + 1 * 5 + 1 = 15.
    auto interior = [&](uint32_t i, uint32_t j) { return interiorBase + (j - 1) * (nu - 1) + (i - 1); };
    const uint32_t edge2Base = interiorBase + (nu - 1) * (nv - 1);
    for (uint32_t k = 0; k < e[2]; ++k) out.Vertex(float(k) / float(e[2]), 1.0f);
    out.Vertex(1.0f, 1.0f);
    const uint32_t edge3Base = edge2Base + e[2] + 1;
    for (uint32_t k = 1; k < e[3]; ++k) out.Vertex(0.0f, float(k) / float(e[3]));
    const uint32_t edge1Base = edge3Base + e[3] - 1;
    for (uint32_t k = 1; k < e[1]; ++k) out.Vertex(1.0f, float(k) / float(e[1]));

    ZipRow bottom, top, left, right, firstRow, lastRow, firstColumn, lastColumn;
    for (uint32_t k = 0; k <= e[0]; ++k) bottom.points.push_back(k);
    for (uint32_t k = 0; k <= e[2]; ++k) top.points.push_back(edge2Base + k);
    // The side rows take their end points from edges 0 and 2, so neighbouring strips meet in the
    // same corner vertices.
    left.points.push_back(0);
    for (uint32_t k = 1; k < e[3]; ++k) left.points.push_back(edge3Base + k - 1);
    left.points.push_back(edge2Base);
    right.points.push_back(e[0]);
    for (uint32_t k = 1; k < e[1]; ++k) right.points.push_back(edge1Base + k - 1);
    right.points.push_back(edge2Base + e[2]);
    left.alongU = right.alongU = firstColumn.alongU = lastColumn.alongU = false;
    for (uint32_t i = 1; i < nu; ++i) {
        firstRow.points.push_back(interior(i, 1));
        lastRow.points.push_back(interior(i, nv - 1));
    }
    for (uint32_t j = 1; j < nv; ++j) {
        firstColumn.points.push_back(interior(1, j));
        lastColumn.points.push_back(interior(nu - 1, j));
    }

    // The interior lies on a different side of each edge, so the order flag changes with the edge
    // to keep the triangles counterclockwise in (u, v).
    Zip(out, bottom, firstRow, true, true);
    // Cells are split along the diagonal from (i, j) to (i + 1, j + 1). When nu or nv is 2 there
    // are no cells and the four strips fill the tile.
    for (uint32_t j = 1; j + 1 < nv; ++j)
        for (uint32_t i = 1; i + 1 < nu; ++i) {
            const uint32_t a = interior(i, j), b = interior(i, j + 1);
            out.Triangle(a, b + 1, b);
            out.Triangle(b + 1, a, a + 1);
        }
    Zip(out, top, lastRow, false, false);
    Zip(out, left, firstColumn, false, false);
    Zip(out, right, lastColumn, true, true);
}

// A tile too thin for interior points: two opposite sides zipped from one short edge to the other.
void TessellateWithoutInterior(TileWriter& out, const uint8_t e[4]) {
    // Edge o is the short edge that may have two segments; the one opposite has one. For e = {1,
    // 8, 2, 4}, i = 0 matches and o = 2, so the long sides have 8 and 4 steps.
    int o = -1;
    for (int i = 0; i < 4 && o < 0; ++i)
        if (e[i] <= 1 && e[(i + 2) % 4] <= 2) o = (i + 2) % 4;
    // A match exists whenever nu or nv is 1: two opposite counts of at least 1 then add up to 2 or
    // 3.
    if (o < 0) return;
    static const float kCorner[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    auto corner = [](int k) { return kCorner[(k + 4) % 4]; };
    // Sides a and b start at the two ends of edge o and run to the opposite edge.
    const float* aFrom = corner(o);
    const float* aTo = corner(o - 1);
    const float* bFrom = corner(o + 1);
    const float* bTo = corner(o + 2);
    const uint32_t aSteps = e[(o + 3) % 4], bSteps = e[(o + 1) % 4];
    auto along = [](const float* from, const float* to, uint32_t step, uint32_t steps, float uv[2]) {
        if (step >= steps) {
            uv[0] = to[0];
            uv[1] = to[1];
            return;
        }
        const float t = float(step) / float(steps);
        uv[0] = from[0] + (to[0] - from[0]) * t;
        uv[1] = from[1] + (to[1] - from[1]) * t;
    };
    uint32_t a = 0, b = 0, aCur, bCur;
    if (e[o] <= 1) {
        aCur = out.Vertex(aFrom[0], aFrom[1]);
        bCur = out.Vertex(bFrom[0], bFrom[1]);
    } else {
        // The midpoint of edge o has to be a vertex to give that edge its two segments. Three
        // triangles cover the first step of both sides, and the loop goes on from step 1.
        const uint32_t c0 = out.Vertex(aFrom[0], aFrom[1]);
        const uint32_t mid = out.Vertex((aFrom[0] + bFrom[0]) * 0.5f, (aFrom[1] + bFrom[1]) * 0.5f);
        const uint32_t c1 = out.Vertex(bFrom[0], bFrom[1]);
        float uv[2];
        along(aFrom, aTo, 1, aSteps, uv);
        aCur = out.Vertex(uv[0], uv[1]);
        along(bFrom, bTo, 1, bSteps, uv);
        bCur = out.Vertex(uv[0], uv[1]);
        out.Triangle(c0, mid, aCur);
        out.Triangle(mid, c1, bCur);
        out.Triangle(mid, bCur, aCur);
        a = b = 1;
    }
    while (a < aSteps || b < bSteps) {
        bool advanceA;
        if (a >= aSteps) {
            advanceA = false;
        } else if (b >= bSteps) {
            advanceA = true;
        } else {
            // Advances the side whose next point is nearer to the other side's current one, a on
            // ties. With 8 and 4 steps and a = b = 1, the distances are 0 and 0.375, so a
            // advances.
            advanceA = std::fabs(float(a + 1) / float(aSteps) - float(b) / float(bSteps)) <=
                       std::fabs(float(b + 1) / float(bSteps) - float(a) / float(aSteps));
        }
        float uv[2];
        if (advanceA)
            along(aFrom, aTo, ++a, aSteps, uv);
        else
            along(bFrom, bTo, ++b, bSteps, uv);
        const uint32_t next = out.Vertex(uv[0], uv[1]);
        out.Triangle(aCur, bCur, next);
        (advanceA ? aCur : bCur) = next;
    }
}

}  // namespace

const MeshPatchVertex* MeshPatch::GetControlVertex(uint32_t tile, int x, int y) const {
    if (tile >= tiles.size() || x < 0 || x > 3 || y < 0 || y > 3) return nullptr;
    const MeshPatchTile& t = tiles[tile];
    // rowWidth is the step between grid rows: with firstVertex 10 and rowWidth 7, vertex (2, 1) is
    // 10 + 7 + 2 = 19.
    size_t index = size_t(t.firstVertex) + size_t(t.rowWidth) * size_t(y) + size_t(x);
    return index < vertices.size() ? &vertices[index] : nullptr;
}

// These are the cubic Bernstein weights, which sum to 1; t = 0.5 gives 0.125, 0.375, 0.375, 0.125.
void PatchCurveWeights(float t, float w[4]) {
    const float s = 1.0f - t;
    w[0] = s * s * s;
    w[1] = 3.0f * t * s * s;
    w[2] = 3.0f * t * t * s;
    w[3] = t * t * t;
}

CVector3 MeshPatch::EvaluateTile(uint32_t tile, float u, float v) const {
    if (tile >= tiles.size() || (tiles[tile].flags & 1)) return CVector3();
    auto corner = [&](int x, int y) {
        const MeshPatchVertex* c = GetControlVertex(tile, x, y);
        return c ? c->position : CVector3();
    };
    // At a corner a single weight product is nonzero, so the corner control vertex is the answer
    // without the sum.
    if ((u == 0.0f || u == 1.0f) && (v == 0.0f || v == 1.0f)) return corner(u == 0.0f ? 0 : 3, v == 0.0f ? 0 : 3);
    float wu[4], wv[4];
    PatchCurveWeights(u, wu);
    PatchCurveWeights(v, wv);
    CVector3 p;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p += corner(x, y) * (wu[x] * wv[y]);
    return p;
}

CMeshPatchInstance::CMeshPatchInstance(const MeshPatch* p, CMeshInstance* o) : owner(o), patch(p) {
    size_t tiles = p ? p->tiles.size() : 0;
    tileStates.resize(tiles);
    for (PatchTileState& t : tileStates) t.level = 3;
    UpdateEdgeSegments();
    // Copied after UpdateEdgeSegments so that the saved states include segments and counts.
    initialStates = tileStates;
    cacheSlots.assign(tiles, 0xFFFF);
    if (p)
        for (const MeshPatchVertex& v : p->vertices) m_controlRadius = std::max(m_controlRadius, v.position.Length());
}

CMeshPatchInstance::~CMeshPatchInstance() = default;

bool CMeshPatchInstance::TileHasAlpha(uint32_t tile) {
    if (!patch || !owner || !owner->mesh || tile >= patch->tiles.size()) return false;
    const int16_t set = patch->tiles[tile].materialSet;
    if (set < 0 || size_t(set) >= patch->materialSets.size()) return false;
    // Stops at the first texture with alpha, so later slots are not requested.
    for (uint16_t slot : patch->materialSets[size_t(set)].textureSlots) {
        if (slot == 0xFFFF) continue;
        CTexture* texture = owner->mesh->GetTexture(slot);
        if (texture && texture->HasAlpha()) return true;
    }
    return false;
}

CBoundingBox CMeshPatchInstance::GetWorldBounds(CBoundingBox& out) {
    out = CBoundingBox();
    if (!patch || patch->vertices.empty()) return out;
    const CXForm& world = owner ? owner->GetWorldTransform() : CXForm();
    for (size_t i = 0; i < patch->vertices.size(); ++i) {
        const CVector3 p = world.TransformPoint(patch->vertices[i].position);
        // The first point seeds the box; growing the empty box instead would pull in the origin.
        if (i == 0)
            out = CBoundingBox(p, p);
        else
            out.GrowToPoint(p);
    }
    return out;
}

void CMeshPatchInstance::UpdateEdgeSegments() {
    if (!patch) return;
    const std::vector<MeshPatchTile>& tiles = patch->tiles;
    // Only levels are read from other tiles and only segments and counts are written, so the order
    // of tiles doesn't matter.
    for (size_t t = 0; t < tileStates.size() && t < tiles.size(); ++t) {
        PatchTileState& state = tileStates[t];
        const MeshPatchTile& tile = tiles[t];
        const int level = state.level;
        for (int k = 0; k < 4; ++k) {
            const uint16_t n = tile.neighbours[k];
            if (n == kPatchFixedEdge) {
                state.segments[k] = SegmentsOfExponent(std::max(level, int(tile.levels[k])));
            } else if (n == kPatchNoNeighbour || n >= tileStates.size()) {
                state.segments[k] = SegmentsOfExponent(level);
            } else if (const int offset = tile.levels[k]; offset != 0) {
                // neighbourEdges packs two bits per edge, naming the neighbour's edge j that meets
                // edge k. The value 0x30 gives j = 3 for k = 2.
                const int j = (tile.neighbourEdges >> (2 * k)) & 3;
                const int neighbourLevel = std::max(int(tileStates[n].level), int(tiles[n].levels[j]));
                // An offset beyond the neighbour's level would ask for less than one segment.
                state.segments[k] = SegmentsOfExponent(neighbourLevel - offset);
            } else {
                // Two tiles that name each other here compute the same average, so their shared
                // edge matches: levels 3 and 0 both give 1, hence 2 segments.
                state.segments[k] = SegmentsOfExponent((level + int(tileStates[n].level)) / 2);
            }
        }
        // Null outputs refresh the counts, which would otherwise still describe the old segments.
        TessellatePatchTile(state, nullptr, 0, nullptr, 0);
    }
}

void CMeshPatchInstance::UpdatePatchLod(const CCameraView& camera) {
    if (!patch || !owner || !owner->mesh) return;
    const CXForm& world = owner->GetWorldTransform();
    const CVector3 c = camera.translation;
    const float d = (world.translation - c).ApproxLength();
    // Without points of its own a mesh has no radius, and every camera would count as far.
    const float R = owner->mesh->GetRadius() > 0.0f ? owner->mesh->GetRadius() : m_controlRadius;
    const float worldScale = owner->GetWorldScale();
    // e is the distance between opposite corner control vertices, and a is the larger of the first
    // two bend angles, stored in units of pi / 256. A flat tile has a = 0 and stays at its
    // starting level.
    auto extent = [&](uint32_t t, float& e, float& a) {
        const MeshPatchVertex* v00 = patch->GetControlVertex(t, 0, 0);
        const MeshPatchVertex* v33 = patch->GetControlVertex(t, 3, 3);
        e = v00 && v33 ? (v33->position - v00->position).ApproxLength() : 0.0f;
        const MeshPatchTile& tile = patch->tiles[t];
        a = float(std::max(tile.bendAngles[0], tile.bendAngles[1])) * kPi / 256.0f;
    };
    // Each level halves the value: 0.39 becomes 0.196, then 0.098, so a start at level 0 ends at
    // level 2.
    auto levelOf = [](float x, uint16_t level) {
        while (x > kLevelThreshold && level < kPatchMaxLevel) {
            x *= 0.5f;
            ++level;
        }
        return level;
    };
    if (d >= 3.0f * R) {
        // All tiles share one scale here, measured from the near side of the mesh's sphere. Being
        // at least 3R away keeps d - R at 2R or more.
        const float s = 1.0f / ((d - R) * camera.tanHalfFov);
        const float value = s * R;
        if (std::fabs(value - lastObjectValue) <= kObjectValueChange) return;
        DebugPrintf("Patch Updating Object-Level LOD: CamFOV = %f\n", double(camera.fieldOfView));
        DebugPrintf("Patch Updating Mesh-Level LOD\n");
        lastObjectValue = value;
        for (uint32_t t = 0; t < tileStates.size() && t < patch->tiles.size(); ++t) {
            float e, a;
            extent(t, e, a);
            // Starting from 3, a far tile ends at level 3 or 4.
            tileStates[t].level = levelOf(worldScale * a * e * s, 3);
        }
    } else {
        if ((c - lastCameraPosition).LengthSquared() <= kNearMoveSquared) return;
        DebugPrintf("Patch Updating Face-Level LOD: CamFOV = %f\n", double(camera.fieldOfView));
        lastCameraPosition = c;
        // The camera moves into the mesh's frame once, instead of each tile's corner being moved
        // into the world.
        const CVector3 local = world.InverseTransformPoint(c);
        for (uint32_t t = 0; t < tileStates.size() && t < patch->tiles.size(); ++t) {
            float e, a;
            extent(t, e, a);
            const MeshPatchVertex* v00 = patch->GetControlVertex(t, 0, 0);
            // The lower limit keeps the divisor from reaching zero when the camera sits on a
            // tile's corner.
            const float dt = std::max(v00 ? (v00->position - local).ApproxLength() : 0.0f, kNearestTileDistance);
            tileStates[t].level = levelOf(worldScale * a * e / (camera.tanHalfFov * dt), 0);
        }
    }
    // Reached only when levels were recomputed; the early returns leave the segments as they were.
    UpdateEdgeSegments();
}

// A Bezier surface lies within the convex hull of its control points, so this box encloses the
// tile's surface without evaluating it.
CBoundingBox CMeshPatchInstance::GetTileBounds(CBoundingBox& out, uint32_t tile) {
    out = CBoundingBox();
    if (!patch || tile >= patch->tiles.size()) return out;
    const CXForm& world = owner ? owner->GetWorldTransform() : CXForm();
    bool first = true;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const MeshPatchVertex* c = patch->GetControlVertex(tile, x, y);
            if (!c) continue;
            CVector3 p = world.TransformPoint(c->position);
            if (first) {
                out = CBoundingBox(p, p);
                first = false;
            } else {
                out.minimum = CVector3(std::min(out.minimum.x, p.x), std::min(out.minimum.y, p.y),
                                       std::min(out.minimum.z, p.z));
                out.maximum = CVector3(std::max(out.maximum.x, p.x), std::max(out.maximum.y, p.y),
                                       std::max(out.maximum.z, p.z));
            }
        }
    }
    return out;
}

void TessellatePatchTile(PatchTileState& tile, void* triangles, uint32_t triangleStride, void* vertices,
                         uint32_t vertexStride) {
    uint8_t e[4];
    // A count of 0 is treated as 1, since the tessellators divide by these values.
    for (int k = 0; k < 4; ++k) e[k] = std::max<uint8_t>(tile.segments[k], 1);
    const uint32_t P = uint32_t(e[0]) + e[1] + e[2] + e[3];
    // The interior grid averages opposite edges. For e = {8, 4, 4, 2}, nu = 6 and nv = 3, giving
    // 10 inner points, 18 + 10 = 28 vertices and 18 + 20 - 2 = 36 triangles.
    const uint32_t nu = (uint32_t(e[0]) + e[2]) / 2, nv = (uint32_t(e[1]) + e[3]) / 2;
    const bool interior = nu != 1 && nv != 1;
    // One null output is enough to select counting. The writing pass leaves the tile unchanged, so
    // the buffers must be sized from counts made with the same segments.
    if (!triangles || !vertices) {
        const uint32_t inner = interior ? (nu - 1) * (nv - 1) : 0;
        tile.vertexCount = uint16_t(P + inner);
        tile.triangleCount = uint16_t(P + 2 * inner - 2);
        return;
    }
    TileWriter out(triangles, triangleStride, vertices, vertexStride);
    if (interior)
        TessellateWithInterior(out, e, nu, nv);
    else
        TessellateWithoutInterior(out, e);
}
