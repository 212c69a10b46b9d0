#include "engine/scene/MeshPatch.h"

#include <algorithm>

#include "engine/scene/MeshInstance.h"

const MeshPatchVertex* MeshPatch::GetControlVertex(uint32_t tile, int x, int y) const {
    if (tile >= tiles.size() || x < 0 || x > 3 || y < 0 || y > 3) return nullptr;
    const MeshPatchTile& t = tiles[tile];
    size_t index = size_t(t.firstVertex) + size_t(t.rowWidth) * size_t(y) + size_t(x);
    return index < vertices.size() ? &vertices[index] : nullptr;
}

CVector3 MeshPatch::EvaluateTile(uint32_t tile, float u, float v) const {
    if (tile >= tiles.size() || (tiles[tile].flags & 1)) return CVector3();
    auto corner = [&](int x, int y) {
        const MeshPatchVertex* c = GetControlVertex(tile, x, y);
        return c ? c->position : CVector3();
    };
    if ((u == 0.0f || u == 1.0f) && (v == 0.0f || v == 1.0f)) return corner(u == 0.0f ? 0 : 3, v == 0.0f ? 0 : 3);
    auto weights = [](float t, float w[4]) {
        const float s = 1.0f - t;
        w[0] = s * s * s;
        w[1] = 3.0f * t * s * s;
        w[2] = 3.0f * t * t * s;
        w[3] = t * t * t;
    };
    float wu[4], wv[4];
    weights(u, wu);
    weights(v, wv);
    CVector3 p;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p += corner(x, y) * (wu[x] * wv[y]);
    return p;
}

CMeshPatchInstance::CMeshPatchInstance(const MeshPatch* p, CMeshInstance* o) : owner(o), patch(p) {
    size_t tiles = p ? p->tiles.size() : 0;
    tileStates.resize(tiles);
    cacheSlots.assign(tiles, 0xFFFF);
}

CMeshPatchInstance::~CMeshPatchInstance() = default;

bool CMeshPatchInstance::TileHasAlpha(uint32_t) { return false; }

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

void SelectPatchFaces(CMeshPatchInstance*, const PatchTileState&, void*, uint32_t, void*, uint32_t) {}
