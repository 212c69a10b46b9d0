// The software mesh path: faces transformed to view space once per vertex and draw, back faces
// culled, corners lit (throttled per light normal) and fogged, projected, clipped against the
// near plane and handed to the rasterizer or the translucent queue.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/Color.h"
#include "engine/core/XForm.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/PixelFormat.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VertexFetchInterface.h"

namespace {
// The instance's vertex cache holds three words per vertex: the fog height factor (a float),
// the vertex record and the stamp of the draw that transformed it.
uint32_t CacheWord(const std::vector<float>& cache, size_t i) { return std::bit_cast<uint32_t>(cache[i]); }
// Stores the bits unchanged. A conversion by value would round integers above 16777216, and
// CacheWord would read back different bits.
void SetCacheWord(std::vector<float>& cache, size_t i, uint32_t v) { cache[i] = std::bit_cast<float>(v); }

// Fractions are cut off before clamping: 254.9 gives 254, -3 gives 0 and 300 gives 255. The value
// must fit an int, as the conversion comes first.
uint8_t ClampByte(float v) { return uint8_t(std::clamp(int(v), 0, 255)); }

// A 16-bit index reaches vertices 0 to 65535.
constexpr uint32_t kIndexableVertices = 65536;
constexpr uint32_t kVerticesPerFaceAtMost = 7;  // three corners and four near-plane vertices
}  // namespace

// Must run before DrawFacesSoftware whenever the instance or the view has changed. It opens a new
// range of stamps, which makes older cached view positions stale, and brings the eye and view
// direction into model space so that faces can be culled before their vertices are transformed.
void CRenderer::SetModelTransform(const CMatrix44& worldMatrix) {
    ++stampCounter;
    instanceStampBase = stampCounter;
    // Makes LightFaceCorner bring the gathered lights into this instance's space at its next call.
    lightsInModelSpace = false;
    modelToView = worldMatrix.Multiply(viewMatrix);
    CXForm world;
    world.SetFromMatrix44Values(worldMatrix);
    if (view) {
        eyeInModel = world.InverseTransformPoint(view->translation);
        forwardInModel = world.InverseRotateVector(view->row[0]);
    }
}

// Interpolates in view space, where position, texture coordinates and colours vary linearly along
// an edge. The share t runs from fromRecord at 0 to toRecord at 1.
void CRenderer::MakeNearPlaneVertex(uint32_t tlIndex, uint32_t fromRecord, uint32_t toRecord, float t) {
    ++statistics.clipVerticesMade;
    // Points at infinity or not numbers give no share between 0 and 1; such a vertex takes the first end.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const VertexRecord& a = records[fromRecord];
    const VertexRecord& b = records[toRecord];
    const CVector3 p(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    TLVertex& v = working[tlIndex];
    // Depth on the near plane is known, so a fixed scale replaces the division by depth, and z and
    // rhw are constants. View y and z are subtracted because they run opposite to screen x and y.
    v.x = centreX - p.y * nearPlaneScale + originX;
    v.y = centreY - p.z * nearPlaneScale + originY;
    v.z = nearPlaneDepth;
    v.rhw = inverseNear;
    // Both ends need a working vertex, even the one behind the plane. DrawFacesSoftware emits all
    // three corners before it clips, which ensures that.
    const TLVertex& fa = working[uint32_t(a.tlIndex)];
    const TLVertex& fb = working[uint32_t(b.tlIndex)];
    v.u0 = fa.u0 + (fb.u0 - fa.u0) * t;
    v.v0 = fa.v0 + (fb.v0 - fa.v0) * t;
    v.u1 = fa.u1 + (fb.u1 - fa.u1) * t;
    v.v1 = fa.v1 + (fb.v1 - fa.v1) * t;
    uint32_t specular = 0;
    // The top byte is left out because it carries fog, which is computed for the new point below
    // instead of being interpolated.
    for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu}) {
        const int from = ExtractColorChannel(fa.specular, mask), to = ExtractColorChannel(fb.specular, mask);
        const int c = std::clamp(from + int(float(to - from) * t), 0, 255);
        // The shift is the position of the mask's lowest bit: 0xFF00 has 16 leading zeros, so 31 -
        // 16 - 7 = 8.
        specular |= uint32_t(c) << (31 - std::countl_zero(mask) - 7);
    }
    // The height of the new point comes from the view back to the world.
    float worldZ = 0.0f;
    if (view) worldZ = view->TransformPoint(p).z;
    specular |= uint32_t(GetFogFactor(p, worldZ) * 255.0f) << 24;
    v.specular = specular;
    CColor diffuse = CColor::FromArgb(fa.diffuse);
    diffuse.Lerp(CColor::FromArgb(fb.diffuse), t);
    v.diffuse = diffuse.ToArgb();
}

// Expects one or two corners behind the near plane, with behindCount matching. With none behind,
// the search for the first such corner would run past the array.
bool CRenderer::ClipTriangleToNearPlane(const uint32_t r[3], int behindCount) {
    auto behind = [&](int i) { return records[r[i]].rhw == kOffScreenRhw; };
    auto at = [&](uint32_t from, uint32_t to) {
        // The share of the edge at which depth reaches nearDistance: with nearDistance 1, from -1
        // to 3 it is 0.5. The ends lie on different sides of the plane.
        const float t = (nearDistance - records[from].x) / (records[to].x - records[from].x);
        const uint32_t n = AllocTLVertex();
        MakeNearPlaneVertex(n, from, to, t);
        return n;
    };
    auto tl = [&](int i) { return uint32_t(records[r[i]].tlIndex); };
    if (behindCount == 1) {
        int b = 0;
        while (!behind(b)) ++b;
        const int a = (b + 1) % 3, c = (b + 2) % 3;
        const uint32_t n1 = at(r[b], r[a]);
        const uint32_t n2 = at(r[b], r[c]);
        // What remains is a four-sided shape running n1, a, c, n2. Both triangles follow that
        // direction, so the winding of the original face is kept.
        AppendTriangle(tl(c), n2, tl(a));
        AppendTriangle(tl(a), n2, n1);
    } else {
        int f = 0;
        while (behind(f)) ++f;
        const int p = (f + 1) % 3, q = (f + 2) % 3;
        const uint32_t n1 = at(r[f], r[p]);
        const uint32_t n2 = at(r[f], r[q]);
        // Only corner f is left, and the triangle runs f, n1, n2, again in the original winding.
        AppendTriangle(n2, tl(f), n1);
    }
    return true;
}

void CRenderer::AppendClippedTriangle(const uint32_t rec[3]) {
    int behind = 0;
    // kOffScreenRhw is a marker stored in the record, so comparing floats for equality is sound
    // here. With all three corners marked, no triangle is appended.
    for (int k = 0; k < 3; ++k) behind += records[rec[k]].rhw == kOffScreenRhw;
    if (behind == 0)
        AppendTriangle(uint32_t(records[rec[0]].tlIndex), uint32_t(records[rec[1]].tlIndex),
                       uint32_t(records[rec[2]].tlIndex));
    else if (behind < 3)
        ClipTriangleToNearPlane(rec, behind);
}

// Lights one corner and writes the result to all corners listed for the same light normal. The
// caller's throttle keeps one time per light normal, so corners left out here would stay at their
// old colour until that time runs out. Colours go to the instance's cornerColours, from which the
// caller reads them.
uint32_t CRenderer::LightFaceCorner(CMeshInstance* instance, uint32_t face, uint32_t corner, bool withLightMap) {
    ++statistics.cornersLit;
    ShadedMesh* mesh = instance->mesh;
    const CXForm& world = instance->GetWorldTransform();
    if (!lightsInModelSpace && lights) {
        lights->TransformGatheredToLocal(world);
        lightsInModelSpace = true;
    }
    const uint32_t lightNormal = mesh->faces[face].corners[corner].lightNormal;
    const uint32_t vertex = mesh->faceIndices[size_t(face) * 3 + corner];
    CVector3 normal;
    // Prefers the normal supplied by the vertex fetch and falls back on the flat face normal.
    if (lightNormal < mesh->lightNormals.size() && instance->vertexFetch)
        instance->vertexFetch->GetLightNormal(lightNormal, normal);
    else if (face < mesh->faceNormals.size())
        normal = mesh->faceNormals[face];
    CVector3 light;
    if (lights) {
        CVector3 worldPoint;
        instance->GetPushedVertexPosition(worldPoint, vertex);
        if (!instance->singleLightSample) {
            CMeshInstance* drawn = instance->GetDrawnLod();
            // The instance stands in as its own drawn level while lights are gathered; the
            // previous value is put back below.
            instance->SetDrawnLod(instance);
            // The box has no extent, so lights are gathered for this vertex alone. The fresh set
            // then has to be transformed again, whatever lightsInModelSpace says.
            lights->GatherLights(CBoundingBox(worldPoint, worldPoint), instance->renderSwitch ? 0x400u : 0u);
            lights->ComputeInfluences(worldPoint, false, 0xFFFFFFFFu);
            lights->TransformGatheredToLocal(world);
            instance->SetDrawnLod(drawn);
        }
        lights->SumLightColorLocal(light, normal, world.InverseTransformPoint(worldPoint));
    }
    // The argument numbers corners across the whole mesh, so 17 is corner 2 of face 5. Writes past
    // the end of cornerColours are dropped.
    auto shade = [&](uint32_t c) {
        const size_t at = size_t(c);
        const CColor base = at < instance->cornerColourOverrides.size() ? instance->cornerColourOverrides[at]
                                                                         : mesh->faces[c / 3].corners[c % 3].colour;
        // With a light map the light is added on top of the full base colour; without one it
        // scales the base alone. Base 100 and light 0.5 give 150 and 50. Alpha follows the
        // instance's opacity, not the light.
        const float scale[3] = {withLightMap ? 1.0f + light.x : light.x, withLightMap ? 1.0f + light.y : light.y,
                                withLightMap ? 1.0f + light.z : light.z};
        CColor out(ClampByte(float(base.red) * scale[0]), ClampByte(float(base.green) * scale[1]),
                   ClampByte(float(base.blue) * scale[2]), ClampByte(float(base.alpha) * instance->opacity));
        if (at < instance->cornerColours.size()) instance->cornerColours[at] = out;
    };
    if (lightNormal < mesh->lightNormals.size()) {
        const MeshLightNormal& ln = mesh->lightNormals[lightNormal];
        // The range excludes ln.end and is also cut at the length of cornerList.
        for (uint32_t k = ln.first; k < ln.end && k < mesh->cornerList.size(); ++k) shade(mesh->cornerList[k]);
    }
    const uint32_t own = face * 3 + corner;
    // A corner without a valid light normal shares its light with no other, so it is shaded by
    // itself.
    if (lightNormal >= mesh->lightNormals.size()) shade(own);
    return own < instance->cornerColours.size() ? instance->cornerColours[own].ToArgb() : 0xFFFFFFFFu;
}

// Draws a batch with the texture and light map of its first face, so the faces should agree on
// them. With immediate set, the result goes to the rasterizer. Otherwise just the parts that fill
// up are queued here, and the last part stays in working and indices for the caller to pass on.
void CRenderer::DrawFacesSoftware(CMeshInstance* instance, const std::vector<FaceList>& batch, bool immediate) {
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    if (!mesh || batch.empty() || !batch.front().count) {
        if (immediate) EmptyWorking();
        return;
    }
    const uint32_t firstFace = batch.front().faces[0];
    CTexture* texture = mesh->GetFaceTexture(firstFace);
    const bool hasNormals = mesh->faceNormals.size() >= mesh->faces.size();
    // Culling reads one normal per face, so a mesh with too few normals is drawn from both sides.
    // Untextured faces are culled whatever the rasterizer's setting.
    const bool culling =
        hasNormals && (!texture || (!(texture->flags & TextureFlags::TwoSided) && (!rasterizer || rasterizer->GetCulling())));
    const bool lighting = !texture || !(texture->flags & TextureFlags::Sky);
    const bool hasLightMap = instance->lightMapFaces != nullptr;
    CTexture* lightMap = hasLightMap ? instance->GetFaceLightmapTexture(firstFace) : nullptr;
    const bool skinned = !instance->boneNodes.empty() && instance->vertexFetch;
    const bool ortho = view && view->orthographic;
    std::vector<float>& cache = instance->vertexCache;
    const uint32_t vertexCount = mesh->GetVertexCount();
    // Zeroed stamps lie below instanceStampBase once SetModelTransform has counted up, so a new
    // cache leads to a fresh transform for each vertex used.
    if (cache.size() < size_t(vertexCount) * 3) cache.assign(size_t(vertexCount) * 3, 0.0f);
    // Corners lit while the instance's lights are still fading in would keep that colour for
    // the whole throttle time; they are relit until the weights settle.
    const CLightSet& set = instance->GetLodOwner()->lightSet;
    const bool lightsFading = std::any_of(set.entries.begin(), set.entries.end(),
                                          [](const LightSetEntry& e) { return e.fading != 0; });

    // Returns the record of a mesh vertex, and the stamp decides how much is reused. With base 10
    // and counter 14, stamp 14 reuses both the record and its working vertex, stamp 12 reuses the
    // view position but needs a new working vertex, and stamp 9 is transformed again.
    auto transform = [&](uint32_t v) {
        const size_t c = size_t(v) * 3;
        const uint32_t stamp = CacheWord(cache, c + 2);
        if (stamp >= instanceStampBase && stamp <= stampCounter) {
            if (stamp != stampCounter) {
                records[CacheWord(cache, c + 1)].tlIndex = -1;
                SetCacheWord(cache, c + 2, stampCounter);
            }
            return CacheWord(cache, c + 1);
        }
        CVector3 p;
        if (skinned)
            instance->vertexFetch->GetVertexPosition(v, p);
        else
            p = mesh->vertices[v];
        float out[4];
        Matrix44TransformPoint(out, modelToView, p);
        const CVector3 viewPoint(out[0], out[1], out[2]);
        ++statistics.verticesTransformed;
        // The height factor is read from the first cache word and combined with the distance of
        // this view.
        const float fogFactor = fog ? fog->GetDistanceFogFactor(cache[c], viewPoint.ApproxLength()) : 1.0f;
        const uint32_t r = AllocVertexRecord();
        SetVertexRecord(r, viewPoint, uint32_t(fogFactor * 255.0f) << 24);
        SetCacheWord(cache, c + 1, r);
        SetCacheWord(cache, c + 2, stampCounter);
        return r;
    };

    // Triangles index the working vertices with 16 bits: a batch that would pass that (clip and
    // light-map vertices come on top of the mesh's own) is handed on in parts.
    auto handOn = [&] {
        if (immediate) {
            if (triangleCount && rasterizer) {
                rasterizer->DrawPrimitives(working.data(), workingCount, indices.data(), triangleCount, texture,
                                           lightMap, std::bit_cast<uint32_t>(primitiveOpacity));
                statistics.trianglesSubmitted += triangleCount;
            }
            EmptyWorking();
        } else {
            QueueTranslucentTriangles(texture, lightMap);
        }
        ++stampCounter;  // the records' vertices went with the part
    };
    for (const FaceList& list : batch) {
        // A new stamp per list stops working vertices from being shared between lists. Within a
        // list, faces sharing a vertex index also share the texture coordinates and colour of the
        // corner that was emitted first.
        ++stampCounter;
        for (uint32_t i = 0; i < list.count; ++i) {
            // Tested before the face touches any vertex, since handing on in mid-face would leave
            // its earlier corners pointing at emptied storage. At 65529 vertices the face still
            // fits; at 65530 the part goes first.
            if (workingCount + kVerticesPerFaceAtMost > kIndexableVertices) handOn();
            const uint32_t face = list.faces[i];
            if (face >= mesh->faces.size() || size_t(face) * 3 + 2 >= mesh->faceIndices.size()) continue;
            const uint16_t* idx = &mesh->faceIndices[size_t(face) * 3];
            if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount) continue;
            if (culling && !skinned) {
                const CVector3& n = mesh->faceNormals[face];
                // Positive means the normal points away from the eye. With the eye at (10, 0, 0)
                // and the vertex at the origin, normal (1, 0, 0) gives -10 and is kept, while (-1,
                // 0, 0) gives 10 and is skipped.
                const float d = ortho ? n.Dot(forwardInModel) : n.Dot(mesh->vertices[idx[0]] - eyeInModel);
                if (d > 0.0f) continue;
            }
            uint32_t rec[3];
            for (int k = 0; k < 3; ++k) rec[k] = transform(idx[k]);
            // Stored normals do not follow the bones, so the normal is rebuilt from the
            // transformed corners. The eye is the origin of view space, which makes p0 itself the
            // line of sight; an orthographic view looks along x.
            if (culling && skinned) {
                const VertexRecord& a = records[rec[0]];
                const CVector3 p0(a.x, a.y, a.z);
                const CVector3 e1 = CVector3(records[rec[1]].x, records[rec[1]].y, records[rec[1]].z) - p0;
                const CVector3 e2 = CVector3(records[rec[2]].x, records[rec[2]].y, records[rec[2]].z) - p0;
                const CVector3 n = e2.Cross(e1);
                if ((ortho ? n.x : n.Dot(p0)) > 0.0f) continue;
            }
            const bool faceLightMap = hasLightMap && instance->GetFaceLightmapTexture(face) != nullptr;
            for (int k = 0; k < 3; ++k) {
                VertexRecord& r = records[rec[k]];
                // Already emitted under the current stamp, by this face or an earlier one.
                if (r.tlIndex >= 0) continue;
                const uint32_t t = AllocTLVertex();
                EmitTLVertex(t, rec[k]);
                ++statistics.tlVerticesEmitted;
                TLVertex& out = working[t];
                const uint32_t coord = mesh->faces[face].corners[k].textureCoord;
                if (size_t(coord) * 2 + 1 < mesh->textureCoords.size()) {
                    out.u0 = mesh->textureCoords[size_t(coord) * 2];
                    out.v0 = mesh->textureCoords[size_t(coord) * 2 + 1];
                } else {
                    out.u0 = out.v0 = 0.0f;
                }
                if (hasLightMap) {
                    const float* uv = instance->lightMapFaces[face].corners;
                    out.u1 = uv[k * 2], out.v1 = uv[k * 2 + 1];
                }
                const uint32_t lightNormal = mesh->faces[face].corners[k].lightNormal;
                float* stamp = lightNormal < instance->lightStamps.size() ? &instance->lightStamps[lightNormal] : nullptr;
                // Here fadeDistance acts as a time span: with 0.5 and a stamp of 10.0, the corner
                // is relit from 10.5 on. Until then the stored colour is used again.
                if (!stamp || lightsFading || instance->fadeDistance + *stamp <= currentTime) {
                    if (stamp) *stamp = currentTime;
                    if (lighting) LightFaceCorner(instance, face, uint32_t(k), faceLightMap);
                }
                const size_t own = size_t(face) * 3 + size_t(k);
                out.diffuse = own < instance->cornerColours.size() ? instance->cornerColours[own].ToArgb() : 0xFFFFFFFFu;
            }
            AppendClippedTriangle(rec);
            // Light-map coordinates belong to a face's own corners, so the next face must not
            // reuse these working vertices. The new stamp forces fresh ones but keeps the view
            // positions.
            if (faceLightMap) ++stampCounter;
        }
    }

    if (texture) {
        LoadTextureOnDevice(texture);
        // The largest rhw belongs to the nearest vertex, where the texture appears largest. This
        // has to be read before the final hand-on empties working.
        float nearest = inverseFar;
        if (!ortho)
            for (uint32_t v = 0; v < workingCount; ++v) nearest = std::max(nearest, working[v].rhw);
        NoteTextureSize(texture, TexelScale(mesh, mesh->faces[firstFace].materialSlot) * doubledScale *
                                     (ortho ? 1.0f : nearest));
    }
    if (lightMap) LoadTextureOnDevice(lightMap);
    if (immediate) handOn();
}
