#include "engine/scene/PatchDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/XForm.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/ViewVolume.h"

namespace {

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
// Inset of the parameters where a tile's surface has no tangent (a collapsed edge).
constexpr float kTangentInset = 0.01f;

void BernsteinSlopes(float t, float d[4]) {
    const float s = 1.0f - t;
    d[0] = -3.0f * s * s;
    d[1] = 3.0f * s * s - 6.0f * t * s;
    d[2] = 6.0f * t * s - 3.0f * t * t;
    d[3] = 3.0f * t * t;
}

// The tile's 16 control vertices, row by row; a vertex outside the grid stands at the origin.
struct ControlNet {
    std::array<const MeshPatchVertex*, 16> at{};
    CVector3 Position(int x, int y) const { return at[size_t(y * 4 + x)] ? at[size_t(y * 4 + x)]->position : CVector3(); }
};

ControlNet NetOf(const MeshPatch& patch, uint32_t tile) {
    ControlNet net;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) net.at[size_t(y * 4 + x)] = patch.GetControlVertex(tile, x, y);
    return net;
}

bool Before(const CVector3& a, const CVector3& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

// The cubic through four edge points, always summed from the lesser end point.
CVector3 EdgePoint(CVector3 p[4], float t) {
    if (Before(p[3], p[0])) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
        t = 1.0f - t;
    }
    float w[4];
    PatchCurveWeights(t, w);
    CVector3 out;
    for (int k = 0; k < 4; ++k) out += p[k] * w[k];
    return out;
}

// The lit side of the surface: the tessellation's triangles run counter-clockwise in (u, v),
// and a mesh face's normal is (c - a) x (b - a).
CVector3 SurfaceNormal(const ControlNet& net, float u, float v) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        float wu[4], wv[4], du[4], dv[4];
        PatchCurveWeights(u, wu);
        PatchCurveWeights(v, wv);
        BernsteinSlopes(u, du);
        BernsteinSlopes(v, dv);
        CVector3 alongU, alongV;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                alongU += net.Position(x, y) * (du[x] * wv[y]);
                alongV += net.Position(x, y) * (wu[x] * dv[y]);
            }
        CVector3 n = alongV.Cross(alongU);
        const float length = n.Length();
        if (length > 1e-12f) return n / length;
        u = std::clamp(u, kTangentInset, 1.0f - kTangentInset);
        v = std::clamp(v, kTangentInset, 1.0f - kTangentInset);
    }
    return CVector3(0.0f, 0.0f, 1.0f);
}

// The table normal of the surface at (u, v). Most points lie on the finest level's grid and
// come back at every level: their nearest table normal is looked up once per tile.
uint16_t NormalIndexAt(std::vector<uint16_t>& cache, size_t tileCount, uint32_t tile, const ControlNet& net, float u,
                       float v) {
    constexpr uint16_t kUnknown = 0xFFFE;
    constexpr uint32_t kSide = (1u << kPatchMaxLevel) + 1;
    const float gu = u * float(kSide - 1), gv = v * float(kSide - 1);
    if (gu != std::floor(gu) || gv != std::floor(gv)) return NearestNormalIndex(SurfaceNormal(net, u, v));
    if (cache.empty()) cache.assign(tileCount * kSide * kSide, kUnknown);
    uint16_t& cached = cache[(size_t(tile) * kSide + size_t(gv)) * kSide + size_t(gu)];
    if (cached == kUnknown) cached = NearestNormalIndex(SurfaceNormal(net, u, v));
    return cached;
}

void TextureCoordinate(const ControlNet& net, float u, float v, float& s, float& t) {
    const bool cornerU = u == 0.0f || u == 1.0f, cornerV = v == 0.0f || v == 1.0f;
    if (cornerU && cornerV) {
        const MeshPatchVertex* c = net.at[size_t((v == 0.0f ? 0 : 3) * 4 + (u == 0.0f ? 0 : 3))];
        s = c ? c->u : 0.0f;
        t = c ? c->v : 0.0f;
        return;
    }
    float wu[4], wv[4];
    PatchCurveWeights(u, wu);
    PatchCurveWeights(v, wv);
    s = t = 0.0f;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (const MeshPatchVertex* c = net.at[size_t(y * 4 + x)]) {
                s += c->u * wu[x] * wv[y];
                t += c->v * wu[x] * wv[y];
            }
}

// The material slot a tile draws with: the first texture of its set, else the mesh's first.
uint32_t TileSlot(const MeshPatch& patch, uint32_t tile, ShadedMesh* mesh) {
    const int16_t set = patch.tiles[tile].materialSet;
    if (set >= 0 && size_t(set) < patch.materialSets.size()) {
        const uint16_t slot = patch.materialSets[size_t(set)].textureSlots[0];
        if (slot != 0xFFFF) return slot;
    }
    return mesh && !mesh->GetTextures().empty() ? 0 : kNoSlot;
}

CBoundingBox WorldBox(const CBoundingBox& local, const CXForm& world) {
    CBoundingBox out;
    for (unsigned k = 0; k < 8; ++k) {
        const CVector3 p = world.TransformPoint(local.GetCorner(k));
        if (k == 0)
            out = CBoundingBox(p, p);
        else
            out.GrowToPoint(p);
    }
    return out;
}

// The lip a seam carries: how far it reaches out under the ordinary faces and how far it drops
// below their level on the way, in the mesh's units. A view looking down at a shallower angle
// than drop / reach (about one degree) could still slip over it.
constexpr float kSkirtReach = 0.5f, kSkirtDrop = 0.01f;
// Parameter step into the tile along which its outward direction at an edge is taken.
constexpr float kInward = 0.02f;

// Where a tile meets ordinary faces (an edge of fixed level) the two are drawn apart, on the
// device even transformed apart, and the seam can open by a fraction of a pixel onto the void
// under the ground. A narrow lip, lit and textured as its edge and seen from both sides, runs
// from each such edge out under the ordinary faces, just below them, and closes the seam.
void AddSeamSkirts(const MeshPatch& patch, const CPatchDrawing::TileRange& range, const ControlNet& net,
                   uint32_t slot, std::vector<CVector3>& positions, std::vector<uint16_t>& normalIndices,
                   std::vector<float>& coords, std::vector<uint16_t>& indices, std::vector<uint32_t>& slots) {
    const MeshPatchTile& tile = patch.tiles[range.tile];
    // Per edge, the tile's and the lip's vertices at its two ends (lowest parameter first).
    struct End {
        uint32_t top = 0, bottom = 0;
    };
    End ends[4][2];
    bool fixed[4] = {false, false, false, false};
    for (int edge = 0; edge < 4; ++edge) {
        if (tile.neighbours[edge] != kPatchFixedEdge) continue;
        // Edges 0 and 2 lie at v = 0 and 1 and run along u; edges 1 and 3 at u = 1 and 0 along v.
        const int across = edge % 2 == 0 ? 1 : 0;
        const float at = edge == 0 || edge == 3 ? 0.0f : 1.0f;
        std::vector<uint32_t> onEdge;
        for (uint32_t k = 0; k < range.vertexCount; ++k)
            if (range.parameters[2 * k + size_t(across)] == at) onEdge.push_back(k);
        std::sort(onEdge.begin(), onEdge.end(), [&](uint32_t a, uint32_t b) {
            return range.parameters[2 * a + size_t(1 - across)] < range.parameters[2 * b + size_t(1 - across)];
        });
        uint32_t previous = 0;
        for (size_t n = 0; n < onEdge.size(); ++n) {
            const uint32_t top = range.firstVertex + onEdge[n];
            const float u = range.parameters[2 * onEdge[n]], v = range.parameters[2 * onEdge[n] + 1];
            const uint32_t bottom = uint32_t(positions.size());
            float iu = u, iv = v;
            (across == 1 ? iv : iu) += at == 0.0f ? kInward : -kInward;
            CVector3 out = positions[top] - patch.EvaluateTile(range.tile, iu, iv);
            const float length = out.Length();
            out = length > 0.0f ? out / length : CVector3();
            positions.push_back(positions[top] + out * kSkirtReach - SurfaceNormal(net, u, v) * kSkirtDrop);
            normalIndices.push_back(normalIndices[top]);
            coords.push_back(coords[2 * size_t(top)]);
            coords.push_back(coords[2 * size_t(top) + 1]);
            if (n > 0) {
                const uint32_t a = range.firstVertex + onEdge[n - 1], b = top, a2 = previous, b2 = bottom;
                for (uint32_t i : {a, b, b2, a, b2, a2, a, b2, b, a, a2, b2}) indices.push_back(uint16_t(i));
                slots.insert(slots.end(), 4, slot);
            }
            previous = bottom;
            if (n == 0 || n + 1 == onEdge.size()) ends[edge][n == 0 ? 0 : 1] = {top, bottom};
        }
        fixed[edge] = onEdge.size() >= 2;
    }
    // Where two seams meet at a corner their lips leave the quarter between them open: a
    // two-sided triangle closes it. Corners (0,0), (1,0), (1,1), (0,1) by their two edges' ends.
    const int corners[4][4] = {{0, 0, 3, 0}, {0, 1, 1, 0}, {1, 1, 2, 1}, {2, 0, 3, 1}};
    for (const auto& c : corners) {
        if (!fixed[c[0]] || !fixed[c[2]]) continue;
        const End& a = ends[c[0]][c[1]];
        const End& b = ends[c[2]][c[3]];
        for (uint32_t i : {a.top, a.bottom, b.bottom, a.top, b.bottom, a.bottom}) indices.push_back(uint16_t(i));
        slots.insert(slots.end(), 2, slot);
    }
}

}  // namespace

CVector3 EvaluateTileForDrawing(const MeshPatch& patch, uint32_t tile, float u, float v) {
    if (tile >= patch.tiles.size() || (patch.tiles[tile].flags & 1)) return CVector3();
    const bool onU = u == 0.0f || u == 1.0f, onV = v == 0.0f || v == 1.0f;
    if (onU == onV) return patch.EvaluateTile(tile, u, v);  // a corner, or inside
    const ControlNet net = NetOf(patch, tile);
    CVector3 p[4];
    for (int k = 0; k < 4; ++k) p[k] = onU ? net.Position(u == 0.0f ? 0 : 3, k) : net.Position(k, v == 0.0f ? 0 : 3);
    return EdgePoint(p, onU ? v : u);
}

CPatchDrawing::CPatchDrawing(CMeshPatchInstance* patch) : m_patch(patch) {
    const MeshPatch* data = patch ? patch->patch : nullptr;
    ShadedMesh* mesh = patch && patch->owner ? patch->owner->mesh : nullptr;
    if (!data) return;
    // Tiles that are no surface draw nothing; the others go by material within each chunk.
    std::vector<uint32_t> tiles;
    for (uint32_t t = 0; t < data->tiles.size() && t < patch->tileStates.size(); ++t)
        if (!(data->tiles[t].flags & 1)) tiles.push_back(t);
    for (size_t first = 0; first < tiles.size(); first += kTilesPerChunk) {
        Chunk chunk;
        const size_t end = std::min(tiles.size(), first + kTilesPerChunk);
        std::vector<uint32_t> own(tiles.begin() + ptrdiff_t(first), tiles.begin() + ptrdiff_t(end));
        std::stable_sort(own.begin(), own.end(),
                         [&](uint32_t a, uint32_t b) { return TileSlot(*data, a, mesh) < TileSlot(*data, b, mesh); });
        bool boxed = false;
        for (uint32_t t : own) {
            TileRange range;
            range.tile = t;
            chunk.tiles.push_back(std::move(range));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const MeshPatchVertex* c = data->GetControlVertex(t, x, y);
                    const CVector3 p = c ? c->position : CVector3();
                    if (!boxed)
                        chunk.box = CBoundingBox(p, p);
                    else
                        chunk.box.GrowToPoint(p);
                    boxed = true;
                }
        }
        m_chunks.push_back(std::move(chunk));
    }
}

CPatchDrawing::~CPatchDrawing() = default;

uint32_t CPatchDrawing::Update() {
    uint32_t rebuilt = 0;
    for (Chunk& chunk : m_chunks) {
        bool changed = !chunk.mesh;
        for (const TileRange& range : chunk.tiles)
            changed = changed || !std::equal(range.segments, range.segments + 4, m_patch->tileStates[range.tile].segments);
        if (!changed) continue;
        Build(chunk);
        ++rebuilt;
    }
    return rebuilt;
}

void CPatchDrawing::Build(Chunk& chunk) {
    const MeshPatch& data = *m_patch->patch;
    CMeshInstance* owner = m_patch->owner;
    ShadedMesh* ownerMesh = owner ? owner->mesh : nullptr;
    struct Triangle {
        uint16_t index[3];
    };
    std::vector<CVector3> positions;
    std::vector<uint16_t> normalIndices;
    std::vector<float> coords;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> slots;
    std::vector<Triangle> triangles;
    for (TileRange& range : chunk.tiles) {
        PatchTileState state = m_patch->tileStates[range.tile];
        std::copy(state.segments, state.segments + 4, range.segments);
        // Never more than the finest level, whatever the state was given.
        for (uint8_t& e : state.segments) e = std::clamp<uint8_t>(e, 1, 1u << kPatchMaxLevel);
        TessellatePatchTile(state, nullptr, 0, nullptr, 0);
        range.parameters.assign(size_t(state.vertexCount) * 2, 0.0f);
        triangles.assign(state.triangleCount, Triangle{{0, 0, 0}});
        TessellatePatchTile(state, triangles.data(), sizeof(Triangle), range.parameters.data(), 2 * sizeof(float));
        range.firstVertex = uint32_t(positions.size());
        range.vertexCount = state.vertexCount;
        range.firstFace = uint32_t(slots.size());
        const ControlNet net = NetOf(data, range.tile);
        for (uint32_t k = 0; k < range.vertexCount; ++k) {
            const float u = range.parameters[2 * k], v = range.parameters[2 * k + 1];
            positions.push_back(EvaluateTileForDrawing(data, range.tile, u, v));
            normalIndices.push_back(NormalIndexAt(m_normalCache, data.tiles.size(), range.tile, net, u, v));
            float s, t;
            TextureCoordinate(net, u, v, s, t);
            coords.push_back(s);
            coords.push_back(t);
        }
        const uint32_t slot = TileSlot(data, range.tile, ownerMesh);
        for (const Triangle& tri : triangles) {
            if (tri.index[0] >= range.vertexCount || tri.index[1] >= range.vertexCount ||
                tri.index[2] >= range.vertexCount)
                continue;
            for (uint16_t i : tri.index) indices.push_back(uint16_t(range.firstVertex + i));
            slots.push_back(slot);
        }
        range.faceCount = uint32_t(slots.size()) - range.firstFace;
        AddSeamSkirts(data, range, net, slot, positions, normalIndices, coords, indices, slots);
    }

    // The old instance goes before the mesh it draws.
    chunk.instance.reset();
    chunk.mesh.reset();
    if (slots.empty()) return;
    auto mesh = std::make_unique<ShadedMesh>();
    const uint32_t V = uint32_t(positions.size()), F = uint32_t(slots.size());
    mesh->CreateProcedural("PatchTiles", V, F, 0, 0, V, 1);
    // The tiles' slots are those of the patched mesh's table.
    if (ownerMesh) mesh->materialOwner = ownerMesh->MaterialOwner();
    mesh->vertices = std::move(positions);
    mesh->textureCoords = std::move(coords);
    mesh->faceIndices = std::move(indices);
    // Each vertex has the surface's own normal, shared by the corners that use it: the corner
    // list groups the corners by vertex.
    std::vector<uint32_t> starts(size_t(V) + 1, 0);
    for (uint32_t f = 0; f < F; ++f) {
        MeshFace& face = mesh->faces[f];
        face.materialSlot = slots[f];
        for (uint32_t k = 0; k < 3; ++k) {
            const uint16_t vertex = mesh->faceIndices[size_t(f) * 3 + k];
            face.corners[k].textureCoord = vertex;
            face.corners[k].lightNormal = vertex;
            ++starts[size_t(vertex) + 1];
        }
    }
    for (uint32_t v = 0; v < V; ++v) starts[size_t(v) + 1] += starts[v];
    mesh->cornerList.resize(size_t(F) * 3);
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (uint32_t c = 0; c < F * 3; ++c) mesh->cornerList[fill[mesh->faceIndices[c]]++] = c;
    mesh->lightNormals.resize(V);
    mesh->lightNormalIndices.resize(V);
    for (uint32_t v = 0; v < V; ++v) {
        mesh->lightNormals[v] = MeshLightNormal{v, starts[v], starts[size_t(v) + 1]};
        mesh->lightNormalIndices[v] = normalIndices[v];
    }
    mesh->flags |= MeshFlags::IndexedLightNormals;
    mesh->ComputeFaceNormals();
    mesh->UpdateBounds();

    auto instance = std::make_unique<CMeshInstance>();
    CMatrix44 placement;
    (owner ? owner->GetWorldTransform() : CXForm()).ToMatrix44(placement);
    instance->SetMesh(mesh.get(), false, owner && owner->singleLightSample, false, 0.0f, 0.0f, &placement, false,
                      nullptr);
    chunk.mesh = std::move(mesh);
    chunk.instance = std::move(instance);
}

void DrawPatchTiles(CRenderer& renderer, CMeshInstance* instance) {
    CMeshPatchInstance* patch = instance ? instance->patch : nullptr;
    if (!patch || !patch->patch || !renderer.view) return;
    if (!instance->patchSections.empty() &&
        std::none_of(instance->patchSections.begin(), instance->patchSections.end(),
                     [&](const CMeshSection* s) { return s->IsStamped(renderer.frameCounter); }))
        return;
    if (renderer.patchLod) patch->UpdatePatchLod(*renderer.view);
    if (!patch->drawing) patch->drawing = std::make_unique<CPatchDrawing>(patch);
    patch->drawing->Update();
    // The chunks' level choice must not stand in for the instance's own.
    const float projectedSize = renderer.lastProjectedSize;
    const CVector3 lodPosition = renderer.lastLodPosition;
    const CXForm& world = instance->GetWorldTransform();
    const CViewVolume* volume = renderer.view->viewVolume;
    for (const CPatchDrawing::Chunk& chunk : patch->drawing->Chunks()) {
        CMeshInstance* drawn = chunk.instance.get();
        if (!drawn) continue;
        if (volume && volume->ClassifyBox(WorldBox(chunk.box, world)) == ViewClass::Outside) continue;
        drawn->SetLocalTransform(world, 1);
        drawn->opacity = instance->opacity;
        renderer.DrawMeshInstance(drawn);
    }
    renderer.lastProjectedSize = projectedSize;
    renderer.lastLodPosition = lodPosition;
}
