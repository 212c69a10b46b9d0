// Camera-facing quads and the translucent queue: everything drawn with transparency is queued
// with a depth key and drawn once per frame, farthest first.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "engine/core/DebugPrintf.h"
#include "engine/core/XForm.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"

namespace {
// The quad splits along the diagonal between corners 1 and 2, so corners must arrive in Z order:
// bit 0 of the corner number picks the column and corners 2 and 3 form the second row. The quad
// builders below all fill their vertices that way.
const uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};
const uint16_t kTriangleIndices[3] = {0, 1, 2};
// Values of SortedEntry::kind, which FlushSortedPrimitives switches on. An entry with another
// value is passed over without drawing.
constexpr uint32_t kQuad = 1, kTriangle = 2, kInstance = 3, kDeviceFace = 5;
}  // namespace

// Depth in view space is x. A point at or before the near distance returns false with the outputs
// unset, so callers must leave at once. On success centre.x still holds the view depth, which the
// sprite methods use as sort key, and pixelScale turns world units into pixels at that depth.
bool CRenderer::ScreenQuadCentre(const CVector3& point, VertexRecord& centre, float& pixelScale,
                                 uint32_t& specular) {
    const CVector3 p = WorldToView(point);
    if (p.x <= nearDistance) return false;
    centre.x = p.x, centre.y = p.y, centre.z = p.z;
    ProjectPoint(centre);
    specular = FogSpecular(p, point.z);
    // Perspective scale needs centre.rhw, so ProjectPoint has to run first. An orthographic view
    // has one scale for all depths.
    pixelScale = view && view->orthographic ? orthographicScale : centre.rhw * projectionScale;
    return true;
}

// The entry stores an index into persistent rather than a pointer, because the vector may move
// when it grows. With 8 vertices already held, first becomes 8 and the quad owns 8 to 11.
void CRenderer::QueueQuadVertices(const TLVertex corners[4], float key, CTexture* texture) {
    SortedEntry e;
    e.kind = kQuad;
    e.key = key;
    e.first = uint32_t(persistent.size());
    e.texture = texture;
    persistent.insert(persistent.end(), corners, corners + 4);
    // Taken before the entry is appended, so the current size is the index the entry is about to
    // get.
    sortIndices.push_back(uint32_t(sortedEntries.size()));
    sortedEntries.push_back(e);
}

// The axes are half extents in world units, laid out on the screen. Corner 0 is +u+v, corner 1 is
// -u+v, corner 2 is +u-v and corner 3 is -u-v, each offset scaled to pixels around the projected
// centre.
void CRenderer::DrawSpriteWithAxes(const CVector3& point, float ux, float uy, float vx, float vy, CTexture* texture,
                                   uint32_t color) {
    VertexRecord c;
    float scale;
    uint32_t specular;
    if (!ScreenQuadCentre(point, c, scale, specular)) return;
    if (texture) {
        LoadTextureOnDevice(texture);
        // The size hint comes from sizeHintScale and not from the axis lengths, so a caller whose
        // axes are not about one unit long has to set it first, as DrawRotatedSprite does.
        NoteTextureSize(texture, 2.0f * scale * sizeHintScale);
    }
    TLVertex v[4];
    for (int i = 0; i < 4; ++i) {
        const float su = (i & 1) ? -1.0f : 1.0f, sv = i > 1 ? -1.0f : 1.0f;
        v[i].x = c.sx + (su * ux + sv * vx) * scale;
        v[i].y = c.sy + (su * uy + sv * vy) * scale;
        v[i].z = c.sz, v[i].rhw = c.rhw;
        v[i].diffuse = color, v[i].specular = specular;
        v[i].u0 = (i & 1) ? 0.98f : 0.02f;
        v[i].v0 = i > 1 ? 0.98f : 0.02f;
    }
    QueueQuadVertices(v, c.x, texture);
}

// Builds a square parallel to the screen. Screen y grows downwards, so corner 0 is the top left
// one and takes the low texture coordinates.
void CRenderer::DrawSprite(const CVector3& point, float halfSize, CTexture* texture, uint32_t color) {
    VertexRecord c;
    float scale;
    uint32_t specular;
    if (!ScreenQuadCentre(point, c, scale, specular)) return;
    const float s = halfSize * scale;
    if (texture) {
        LoadTextureOnDevice(texture);
        NoteTextureSize(texture, 2.0f * s);
    }
    TLVertex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i].x = c.sx + ((i & 1) ? s : -s);
        v[i].y = c.sy + (i > 1 ? s : -s);
        v[i].z = c.sz, v[i].rhw = c.rhw;
        v[i].diffuse = color, v[i].specular = specular;
        v[i].u0 = (i & 1) ? 0.98f : 0.02f;
        v[i].v0 = i > 1 ? 0.98f : 0.02f;
    }
    QueueQuadVertices(v, c.x, texture);
}

// The v axis follows the direction (dx, dy) and the u axis is that direction turned by a right
// angle. For direction (1, 0) and size 4 they are u = (0, 4) and v = (4, 0), a square 8 units
// wide. The direction is not normalized, so its length scales the sprite too.
void CRenderer::DrawRotatedSprite(const CVector3& point, float dx, float dy, float size, CTexture* texture,
                                  uint32_t color) {
    sizeHintScale = size;
    DrawSpriteWithAxes(point, -dy * size, dx * size, dx * size, dy * size, texture, color);
    // Put back so that later direct calls of DrawSpriteWithAxes get the plain hint; this also runs
    // when the sprite was rejected.
    sizeHintScale = 1.0f;
}

// The centre is in world space but the half axes a and b are already in view space. Corners 0 and
// 1 lie on the +b side, and even corners on the +a side.
void CRenderer::QueueViewQuad(const CVector3& centre, const CVector3& a, const CVector3& b, CTexture* texture,
                              float uEven, float vLower, float uOdd, float vUpper, uint32_t color) {
    const CVector3 p = WorldToView(centre);
    if (p.x <= nearDistance) return;
    // Height fog is taken once at the centre, while the distance part is worked out per corner
    // below.
    const float heightPart = fog && fog->enabled ? fog->GetHeightFactor(centre.z) : 1.0f;
    TLVertex v[4];
    for (int i = 0; i < 4; ++i) {
        const CVector3 corner = p + (i > 1 ? -b : b) + ((i & 1) ? -a : a);
        VertexRecord r;
        r.x = corner.x, r.y = corner.y, r.z = corner.z;
        // There is no clipping here: one corner at or before the near distance drops the whole
        // quad, before anything has been queued.
        if (corner.x <= nearDistance) return;
        ProjectPoint(r);
        const float factor = fog ? fog->GetDistanceFogFactor(heightPart, corner.ApproxLength()) : 1.0f;
        v[i].x = r.sx, v[i].y = r.sy, v[i].z = r.sz, v[i].rhw = r.rhw;
        v[i].diffuse = color;
        // The fog factor travels in the top byte of specular: 1.0 gives 0xFF000000 and 0.5 gives
        // 0x7F000000.
        v[i].specular = uint32_t(factor * 255.0f) << 24;
        v[i].u0 = (i & 1) ? uOdd : uEven;
        v[i].v0 = i > 1 ? vLower : vUpper;
    }
    if (texture) {
        LoadTextureOnDevice(texture);
        const float pixelScale = view && view->orthographic ? orthographicScale : v[3].rhw * projectionScale;
        // The summed components of a + b estimate the full side: a = (0, 2, 0) and b = (0, 0, 2)
        // give 4, the width of that quad.
        NoteTextureSize(texture, (std::fabs(a.x + b.x) + std::fabs(a.y + b.y) + std::fabs(a.z + b.z)) * pixelScale);
    }
    QueueQuadVertices(v, p.x, texture);
}

// The axes go on unrotated, so they are read in view space; with x zero in both, the quad lies
// parallel to the screen.
void CRenderer::DrawWorldQuad(const CVector3& centre, const CVector3& a, const CVector3& b, CTexture* texture,
                              uint32_t color) {
    QueueViewQuad(centre, a, b, texture, 0.02f, 0.02f, 0.98f, 0.98f, color);
}

// Takes world-space axes and turns them into view space first, which is why a view is required
// here.
void CRenderer::DrawStretchedQuad(const CVector3& centre, const CVector3& axisA, const CVector3& axisB,
                                  CTexture* texture, uint32_t color, float uEven, float vLower, float uOdd,
                                  float vUpper) {
    if (!view) return;
    QueueViewQuad(centre, view->InverseRotateVector(axisA), view->InverseRotateVector(axisB), texture, uEven, vLower,
                  uOdd, vUpper, color);
}

void CRenderer::DrawMotionBlurStreak(const CVector3& head, const CVector3& tail, float width, CTexture* texture,
                                     uint32_t headColor, uint32_t tailColor) {
    if (!view) return;
    CVector3 h = head, t = tail;
    // The quad reaches width to either side of the streak, so that margin is taken off both depths
    // before the near test.
    const float dh = WorldToView(h).x - width, dt = WorldToView(t).x - width;
    if (dh <= nearDistance && dt <= nearDistance) return;
    // Moves the near end along the streak to the near distance. With nearDistance 1, dh -1 and dt
    // 3 the share is 2 / 4, the midpoint. At most one of these two lines acts, since the case of
    // both ends too near has returned, and so the divisor is not zero.
    if (dh <= nearDistance) h = h + (t - h) * ((nearDistance - dh) / (dt - dh));
    if (dt <= nearDistance) t = t + (h - t) * ((nearDistance - dt) / (dh - dt));
    const CVector3 half = (t - h) * 0.5f;
    const CVector3 mid = h + half;
    // Perpendicular to both the line of sight and the streak, which turns the strip's face to the
    // camera. A streak pointing straight at the eye gives a zero vector; the test on n then avoids
    // the division.
    CVector3 side = (mid - view->translation).Cross(half);
    const float n = side.ApproxLength();
    side = side * ((n != 0.0f ? 1.0f / n : 1.0f) * width);
    const size_t before = sortedEntries.size();
    QueueViewQuad(mid, view->InverseRotateVector(side), view->InverseRotateVector(half), texture, 0.0f, 0.0f, 1.0f,
                  1.0f, headColor);
    // QueueViewQuad may drop the quad without telling. Without this comparison the tail colour
    // would land on an earlier entry, or back() would be called on an empty list.
    if (sortedEntries.size() == before) return;
    const uint32_t first = sortedEntries.back().first;
    // Corners 0 and 1 lie at mid + half, the tail end; corners 2 and 3 keep the head colour.
    persistent[first].diffuse = tailColor;
    persistent[first + 1].diffuse = tailColor;
}

// Copies the working vertices once and queues one entry per triangle, so that triangles of one
// mesh can be sorted among other entries. Indices are rebased: with base 100, triangle 0, 2, 1
// becomes 100, 102, 101. Working is emptied afterwards, as the copies now hold the data.
void CRenderer::QueueTranslucentTriangles(CTexture* texture, CTexture* lightMap) {
    const uint32_t base = uint32_t(persistent.size());
    persistent.insert(persistent.end(), working.begin(), working.begin() + workingCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint16_t* tri = &indices[size_t(t) * 3];
        SortedEntry e;
        e.kind = kTriangle;
        e.key = 1.0f / (working[tri[0]].rhw + working[tri[1]].rhw + working[tri[2]].rhw);
        e.first = base + tri[0], e.second = base + tri[1], e.third = base + tri[2];
        e.texture = texture;
        e.lightMap = lightMap;
        sortIndices.push_back(uint32_t(sortedEntries.size()));
        sortedEntries.push_back(e);
    }
    EmptyWorking();
}

void CRenderer::FlushSortedPrimitives() {
    if (sortIndices.empty()) return;
    // Sorted by key, farthest first, with the keys carried beside the indices.
    std::vector<std::pair<float, uint32_t>> keyed;
    keyed.reserve(sortIndices.size());
    for (uint32_t i : sortIndices) keyed.push_back({sortedEntries[i].key, i});
    // A positive result puts b first, so key 20 comes before key 5. Equal keys have no guaranteed
    // order, because qsort is not stable.
    std::qsort(keyed.data(), keyed.size(), sizeof keyed[0], [](const void* a, const void* b) -> int {
        const float ka = static_cast<const std::pair<float, uint32_t>*>(a)->first;
        const float kb = static_cast<const std::pair<float, uint32_t>*>(b)->first;
        const float d = kb - ka;
        return d > 0.0f ? 1 : (d < 0.0f ? -1 : 0);
    });
    // Read once at the flush: queued quads and triangles are drawn with the opacity in force now,
    // not the one set when they were queued.
    const uint32_t opacityWord = std::bit_cast<uint32_t>(primitiveOpacity);
    // A screen quad faces the viewer whichever way its corners turn (that follows from the signs
    // of its axes), so it is never culled; the triangles of meshes keep the caller's culling.
    const bool culling = rasterizer && rasterizer->GetCulling();
    bool cullingNow = culling;
    auto cull = [&](bool on) {
        if (rasterizer && on != cullingNow) rasterizer->SetCulling(on);
        cullingNow = on;
    };
    for (const auto& [key, index] : keyed) {
        (void)key;
        SortedEntry& e = sortedEntries[index];
        cull(e.kind == kQuad ? false : culling);
        switch (e.kind) {
        case kQuad:
            statistics.spriteTrianglesSubmitted += 2;
            if (rasterizer) {
                rasterizer->DrawPrimitives(persistent.data() + e.first, 4, kQuadIndices, 2, e.texture, nullptr,
                                           opacityWord);
                statistics.trianglesSubmitted += 2;
            }
            break;
        case kTriangle:
            // The three vertices may lie far apart in persistent, so they are gathered into the
            // first working slots to suit kTriangleIndices. This overwrites whatever was in those
            // slots.
            if (working.size() < 3) {
                DebugPrintf("Vertex Buffer not ready yet.\n");
                break;
            }
            working[0] = persistent[e.first];
            working[1] = persistent[e.second];
            working[2] = persistent[e.third];
            if (rasterizer) {
                rasterizer->DrawPrimitives(working.data(), 3, kTriangleIndices, 1, e.texture, e.lightMap, opacityWord);
                statistics.trianglesSubmitted += 1;
            }
            break;
        case kInstance:
            if (e.instance && e.instance->mesh) {
                e.instance->mesh->SetFrame(e.instance->currentFrame);
                // The overrides are copied before the draw and put back before the layers are
                // drawn, so the layers start from the earlier set.
                std::vector<CTexture*> saved = CopyOverrides(e.instance);
                if (rasterizer) rasterizer->DrawMesh(e.instance, 3);
                RestoreTextures(e.instance, saved);
                DrawMeshLayers(e.instance);
            }
            break;
        case kDeviceFace:
            // The second device word is a plain number carried in a pointer, not an address to
            // follow.
            if (rasterizer) rasterizer->DrawMeshSection(static_cast<CMeshSection*>(e.deviceWords[0]),
                                                        uint32_t(reinterpret_cast<uintptr_t>(e.deviceWords[1])));
            break;
        default: break;
        }
    }
    // Gives the rasterizer back the culling state found at the start, whatever kind came last.
    cull(culling);
    EmptyWorking();
    // Working vertices are gone now, so cached vertices must not count as emitted under the
    // current stamp; the next use will emit them afresh.
    ++stampCounter;
    sortedEntries.clear();
    sortIndices.clear();
    persistent.clear();
}
