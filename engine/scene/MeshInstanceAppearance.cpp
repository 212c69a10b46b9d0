// How an instance looks and is hit: opacity, fade distances, cached corner colours, light stamps
// and fog factors, surface colour sampling, the ray test and world-space copies.
#include <algorithm>
#include <cmath>

#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VertexFetchInterface.h"
#include "engine/spatial/RayInfo.h"

namespace {

// Keeps the cached look of a mesh instance and answers geometric questions about it. The opacity
// and colour setters write cornerColours, which SampleSurfaceColor blends and the ray test in turn
// reads for its alpha check. Lighting is not computed here: stamps in lightStamps are set back to
// -FLT_MAX to mark them stale. Baking fills world-space copies that UpdateFog and GetWorldBounds
// then use in place of transforming the mesh's vertices. Setters with a recurse flag walk the
// attached children depth first and skip null entries.
constexpr float kNeverFade = 1e7f;
constexpr uint8_t kAlphaTestThreshold = 0x80;

// Truncates rather than rounds, so 0.5 gives 127. The opacity has to lie in 0..1, because
// converting an out-of-range float to a byte is undefined; both setters clamp before they call
// this.
uint8_t AlphaByte(float opacity) { return uint8_t(opacity * 255.0f); }

// The direction follows the corner order: swapping two corners flips the normal.
CVector3 FaceNormalOf(const CVector3& p0, const CVector3& p1, const CVector3& p2) {
    return Cross(p1 - p0, p2 - p0).Normalize();
}

uint8_t ClampChannel(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

bool IsLodMeshOf(const CMeshInstance* instance) {
    return instance->mesh && (instance->mesh->flags & MeshFlags::LevelOfDetail);
}

}  // namespace

// Overrides are used only when they cover the whole range being written; a shorter list is ignored
// entirely in favour of the mesh's own corner colours.
void CMeshInstance::ResetCornerColours() {
    if (!mesh) return;
    const size_t count = std::min(cornerColours.size(), mesh->faces.size() * 3);
    const bool overridden = cornerColourOverrides.size() >= count;
    for (size_t i = 0; i < count; ++i)
        cornerColours[i] = overridden ? cornerColourOverrides[i] : mesh->faces[i / 3].corners[i % 3].colour;
}

// The stored opacity is the requested one divided by (opacitySteps + 1): a request of 1.0 with 3
// steps stores 0.25, alpha byte 63.
void CMeshInstance::SetOpacity(float value, bool recurse) {
    float v = std::clamp(value, 0.0f, 1.0f);
    if (opacitySteps) v /= float(opacitySteps + 1);
    const uint8_t before = AlphaByte(opacity);
    opacity = v;
    const uint8_t after = AlphaByte(v);
    // Corner alphas are rewritten only when the byte changes, so tiny opacity changes cost no pass
    // over the faces.
    if (after != before)
        for (CColor& c : cornerColours) c.alpha = after;
    if (!recurse) return;
    // Children receive the undivided value, since each divides by its own step count; passing v
    // would divide twice.
    for (Attached& a : attached)
        if (a.instance) a.instance->SetOpacity(value, true);
}

// Rescales the stored opacity from the old divisor to the new one. With 3 steps and 0.25 stored,
// going to 1 step gives 0.25 * 4 / 2 = 0.5. The old opacitySteps is needed for this, so the member
// is assigned only afterwards.
void CMeshInstance::SetOpacitySteps(uint32_t steps, bool recurse) {
    // Stored opacity is the full value divided by (steps + 1); keep the full value.
    opacity = std::clamp(opacity * float(opacitySteps + 1) / float(steps + 1), 0.0f, 1.0f);
    const uint8_t alpha = AlphaByte(opacity);
    for (CColor& c : cornerColours) c.alpha = alpha;
    ResetLighting(false);
    opacitySteps = steps;
    if (!recurse) return;
    for (Attached& a : attached)
        if (a.instance) a.instance->SetOpacitySteps(steps, true);
}

// A near distance beyond the far one is pulled down to it, so fadeRange is never negative: near 50
// and far 30 become 30 and 30 with range 0. When disabled, the distances passed in are ignored and
// all three members get the very large kNeverFade.
void CMeshInstance::SetLodDistances(bool enabled, float nearFade, float farFade, bool resetColours, bool recurse) {
    fadeEnabled = enabled;
    if (enabled) {
        nearFade = std::min(nearFade, farFade);
        fadeNear = nearFade;
        fadeFar = farFade;
        fadeRange = farFade - nearFade;
        fadeDistance = nearFade;
    } else {
        fadeNear = fadeFar = fadeDistance = kNeverFade;
        fadeRange = 0.0f;
    }
    if (resetColours) ResetCornerColours();
    if (!recurse) return;
    for (Attached& a : attached)
        if (a.instance) a.instance->SetLodDistances(enabled, nearFade, farFade, resetColours, true);
}

// Collapses the fade to a single distance with no range. Unlike SetLodDistances it leaves
// fadeEnabled as it was.
void CMeshInstance::SetFadeDistance(float distance, bool recurse) {
    fadeNear = fadeFar = fadeDistance = distance;
    fadeRange = 0.0f;
    if (!recurse) return;
    for (Attached& a : attached)
        if (a.instance) a.instance->SetFadeDistance(distance, true);
}

void CMeshInstance::SetRenderSwitch(uint8_t value, bool recurse) {
    renderSwitch = value;
    if (!recurse) return;
    for (Attached& a : attached)
        if (a.instance) a.instance->SetRenderSwitch(value, true);
}

void CMeshInstance::ResetLighting(bool recurse) {
    // Relighting from the world's lights is the renderer's once the stamps are stale, with or
    // without a lighting record.
    std::fill(lightStamps.begin(), lightStamps.end(), -FLT_MAX);
    if (!recurse) return;
    for (Attached& a : attached)
        if (a.instance) a.instance->ResetLighting(true);
}

// Stamps belong to light normals, not faces, so other faces that share one of these normals become
// stale too. An index past the stamp list is skipped.
void CMeshInstance::InvalidateFaceLighting(uint32_t face) {
    if (!mesh || face >= mesh->faces.size()) return;
    for (const MeshCorner& c : mesh->faces[face].corners)
        if (c.lightNormal < lightStamps.size()) lightStamps[c.lightNormal] = -FLT_MAX;
}

// Resets the corners of the faces that use one material slot, either to white or to their source
// colour. The loop stops at the first face whose three corners do not all fit in cornerColours.
void CMeshInstance::RefreshSlotColours(uint32_t slot, bool white) {
    if (!mesh) return;
    const bool overridden = cornerColourOverrides.size() >= mesh->faces.size() * 3;
    for (uint32_t f = 0; f < mesh->faces.size() && size_t(f) * 3 + 2 < cornerColours.size(); ++f) {
        if (mesh->faces[f].materialSlot != slot) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            CColor& c = cornerColours[size_t(f) * 3 + k];
            if (white)
                c = CColor::FromArgb(0xFFFFFFFFu);
            else
                c = overridden ? cornerColourOverrides[size_t(f) * 3 + k] : mesh->faces[f].corners[k].colour;
        }
        // Colours taken from the mesh replace what lighting had put there, so their stamps go
        // stale; white and overridden colours stand as written.
        if (!white && !overridden) InvalidateFaceLighting(f);
    }
}

// Writes the fog factor into the first of each vertex's three cache floats, either one value for
// the whole instance or one per vertex. Both paths return early when nothing changed; the initial
// -1 in fogFactor and fogInputs cannot match a real factor or constant flag, so the first call
// always fills the cache.
void CMeshInstance::UpdateFog(const CFogRecord& fog) {
    if (!mesh) return;
    const auto factorAt = [&](float height) {
        if (!fog.on || fog.constant) return 1.0f;
        // Falls with height: with reference height 100 and factor 0.02, height 70 gives 0.6,
        // height 40 clamps to 1, and anything above 100 gives 0.
        return std::clamp((fog.referenceHeight - height) * fog.heightFactor, 0.0f, 1.0f);
    };
    const size_t vertices = vertexCache.size() / 3;
    if (!perVertexFogActive) {
        const float factor = factorAt(GetWorldTransform().translation.z);
        if (factor == fogFactor) return;
        fogFactor = factor;
        for (size_t i = 0; i < vertices; ++i) vertexCache[i * 3] = factor;
        return;
    }
    const float constant = fog.constant ? 1.0f : 0.0f;
    const uint32_t on = fog.on ? 1u : 0u;
    if (constant == fogInputs[0] && fog.referenceHeight == fogInputs[1] && fog.heightFactor == fogInputs[2] &&
        on == fogInputWord)
        return;
    fogInputs[0] = constant;
    fogInputs[1] = fog.referenceHeight;
    fogInputs[2] = fog.heightFactor;
    fogInputWord = on;
    // Baked positions are used only if they cover every cached vertex; otherwise each mesh vertex
    // is transformed here.
    const bool useBaked = baked && bakedVertices.size() >= vertices;
    const CXForm& world = GetWorldTransform();
    for (size_t i = 0; i < vertices && i < mesh->vertices.size(); ++i) {
        const CVector3 p = useBaked ? bakedVertices[i] : world.TransformPoint(mesh->vertices[i]);
        vertexCache[i * 3] = factorAt(p.z);
    }
}

// Starts from white and invalid, so every early return leaves a defined colour. The result stays
// valid when there is no usable texture; it is then the blended corner colour alone.
CColor& CMeshInstance::SampleSurfaceColor(CColor& out, uint32_t face, float u, float v, bool sampleTexture,
                                          bool* valid) {
    out = CColor::FromArgb(0xFFFFFFFFu);
    if (valid) *valid = false;
    if (!mesh || face >= mesh->faces.size() || size_t(face) * 3 + 2 >= cornerColours.size() || !std::isfinite(u) ||
        !std::isfinite(v))
        return out;
    if (valid) *valid = true;
    const CColor* c = &cornerColours[size_t(face) * 3];
    // Blending runs along two edges towards corner 1 by u, then between them by w, which equals
    // weights 1-u-v, u and v. For u 0.5, v 0.25 and channels 0, 200, 100: w is 0.5, the edges give
    // 100 and 150, the result 125. At u = 1 only corner 1 counts, and the test avoids dividing by
    // zero.
    const float w = u == 1.0f ? 0.0f : v / (1.0f - u);
    const auto blend = [&](uint8_t c0, uint8_t c1, uint8_t c2) {
        const float a = c0 + (float(c1) - c0) * u;
        const float b = c2 + (float(c1) - c2) * u;
        return a + (b - a) * w;
    };
    float channel[4] = {blend(c[0].red, c[1].red, c[2].red), blend(c[0].green, c[1].green, c[2].green),
                        blend(c[0].blue, c[1].blue, c[2].blue), blend(c[0].alpha, c[1].alpha, c[2].alpha)};
    const MeshFace& record = mesh->faces[face];
    CTexture* texture = sampleTexture ? GetMaterialTexture(record.materialSlot) : nullptr;
    if (texture && texture->HasPixels()) {
        float tu = 0.0f, tv = 0.0f;
        const float weights[3] = {1.0f - u - v, u, v};
        for (int k = 0; k < 3; ++k) {
            const size_t at = size_t(record.corners[k].textureCoord) * 2;
            // A corner without a usable texture coordinate adds nothing to the sum, as if its
            // coordinate were (0, 0).
            if (record.corners[k].textureCoord == 0xFFFFFFFFu || at + 1 >= mesh->textureCoords.size()) continue;
            tu += mesh->textureCoords[at] * weights[k];
            tv += mesh->textureCoords[at + 1] * weights[k];
        }
        CColor texel;
        texture->GetTexelColor(texel, tu, tv, 0);
        // Dividing by 256 means even a full texel darkens slightly: 255 * 255 / 256 truncates to
        // 254.
        channel[0] *= texel.red / 256.0f;
        channel[1] *= texel.green / 256.0f;
        channel[2] *= texel.blue / 256.0f;
        channel[3] *= texel.alpha / 256.0f;
    }
    out = CColor(ClampChannel(channel[0]), ClampChannel(channel[1]), ClampChannel(channel[2]),
                 ClampChannel(channel[3]));
    return out;
}

// Dereferences mesh without a check, so callers must have made sure there is one. A vertex index
// past the mesh's array yields a default vector.
CVector3 CMeshInstance::LocalCorner(uint32_t vertex) {
    if (!boneNodes.empty() && vertexFetch) {
        CVector3 p;
        vertexFetch->GetVertexPosition(vertex, p);
        return p;
    }
    return vertex < mesh->vertices.size() ? mesh->vertices[vertex] : CVector3();
}

// Finds the nearest hit among this instance's faces, with the ray already in local space.
// ray.result is scratch space during the loop and holds the best result afterwards, even on a
// miss; hitFace is written only for an accepted hit.
bool CMeshInstance::IntersectOwnFaces(RayInfo& ray, uint32_t* hitFace) {
    const bool skinned = !boneNodes.empty() && vertexFetch;
    const uint32_t faces = uint32_t(std::min(mesh->faces.size(), mesh->faceIndices.size() / 3));
    CIntersectionResult best;
    bool any = false;
    for (uint32_t f = 0; f < faces; ++f) {
        CTexture* texture = GetMaterialTexture(mesh->faces[f].materialSlot);
        const bool twoSided = texture && (texture->flags & TextureFlags::TwoSided);
        const bool alphaTest = texture && (texture->flags & TextureFlags::AnyAlpha) &&
                               (ray.flags & QueryFlags::TwoSidedAlphaTest);
        const CVector3 p0 = LocalCorner(mesh->faceIndices[size_t(f) * 3]);
        const CVector3 p1 = LocalCorner(mesh->faceIndices[size_t(f) * 3 + 1]);
        const CVector3 p2 = LocalCorner(mesh->faceIndices[size_t(f) * 3 + 2]);
        // The mesh's stored normals do not follow the bones, so a skinned face gets its normal
        // from the posed corners.
        const CVector3 normal =
            !skinned && f < mesh->faceNormals.size() ? mesh->faceNormals[f] : FaceNormalOf(p0, p1, p2);
        ray.result.Reset();
        const bool hit = twoSided ? ray.IntersectTriangleTwoSided(p0, p1, p2, normal, false, nullptr)
                                  : ray.IntersectTriangle(p0, p1, p2, normal, false, nullptr);
        // Equal fractions keep the earlier face. Comparing before the alpha test also spares the
        // texture lookup for faces that are farther away.
        if (!hit || !(ray.result.fraction < best.fraction)) continue;
        if (alphaTest) {
            CColor c;
            bool valid = false;
            SampleSurfaceColor(c, f, ray.result.u, ray.result.v, true, &valid);
            // The ray passes through where corner alpha times texel alpha is below 128. With
            // corner alpha 255, a texel alpha of 128 gives 127 and is skipped, while 129 gives 128
            // and is hit. A face without cached corner colours is not valid to sample and stays a
            // hit.
            if (valid && c.alpha < kAlphaTestThreshold) continue;
        }
        best = ray.result;
        any = true;
        if (hitFace) *hitFace = f;
    }
    ray.result = best;
    return any;
}

// Returns the nearest hit of the instance and its attached children. On a miss, ray.result and
// both output pointers' targets are left untouched.
bool CMeshInstance::IntersectRay(RayInfo& ray, CMeshInstance** hitInstance, uint32_t* hitFace) {
    bool any = false;
    CIntersectionResult best;
    if (mesh) {
        const CXForm& world = GetWorldTransform();
        RayInfo local(ray);
        // Moving the two ray ends into local space avoids transforming every vertex. The point and
        // normal are mapped back below; the fraction along the segment needs no mapping and is
        // compared directly with the children's.
        local.start = world.InverseTransformPoint(ray.start);
        local.end = world.InverseTransformPoint(ray.end);
        ApplyFrame(currentFrame);
        uint32_t face = 0;
        if (IntersectOwnFaces(local, &face)) {
            any = true;
            best = local.result;
            best.point = world.TransformPoint(local.result.point);
            best.normal = world.RotateVector(local.result.normal);
            if (worldFlags & XFormClass::Scaled) best.normal.Normalize();
            if (hitInstance) *hitInstance = this;
            if (hitFace) *hitFace = face;
        }
    }
    for (Attached& a : attached) {
        // Level-of-detail children are left out, so only the other attached instances can compete
        // with this one's own faces.
        if (!a.instance || IsLodMeshOf(a.instance)) continue;
        // Each child works on its own copy of the world-space ray, so a farther child hit cannot
        // overwrite the best result.
        RayInfo copy(ray);
        CMeshInstance* childHit = nullptr;
        uint32_t childFace = 0;
        if (a.instance->IntersectRay(copy, &childHit, &childFace) && copy.result.fraction < best.fraction) {
            any = true;
            best = copy.result;
            if (hitInstance) *hitInstance = childHit;
            if (hitFace) *hitFace = childFace;
        }
    }
    if (any) ray.result = best;
    return any;
}

// Vertices must be baked before normals, because the scaled path rebuilds each normal from the
// baked corners. Earlier copies are replaced, and fog switches to per-vertex factors.
void CMeshInstance::BakeWorldVertices() {
    if (!mesh) return;
    const CXForm& world = GetWorldTransform();
    bakedVertices.clear();
    bakedNormals.clear();
    for (const CVector3& v : mesh->vertices) bakedVertices.push_back(world.TransformPoint(v));
    const bool scaled = (worldFlags & XFormClass::Scaled) != 0;
    const bool mirrored = (worldFlags & XFormClass::Mirrored) != 0;
    const size_t faces = mesh->faceNormals.size();
    bakedNormals.reserve(faces);
    for (size_t f = 0; f < faces; ++f) {
        // Rotation alone keeps a normal right only without scaling; uneven scale tilts the
        // surface. A face lacking its three indices falls back to rotation.
        if (!scaled || size_t(f) * 3 + 2 >= mesh->faceIndices.size()) {
            bakedNormals.push_back(world.RotateVector(mesh->faceNormals[f]));
            continue;
        }
        const auto at = [&](size_t k) {
            const uint16_t i = mesh->faceIndices[f * 3 + k];
            return i < bakedVertices.size() ? bakedVertices[i] : CVector3();
        };
        CVector3 n = FaceNormalOf(at(0), at(1), at(2));
        // Mirroring reverses the winding and with it the cross product. Corners (0,0,0), (1,0,0),
        // (0,1,0) face +z; mirrored in x the product gives -z, so it is negated back.
        bakedNormals.push_back(mirrored ? -n : n);
    }
    baked = true;
    perVertexFogActive = true;
}

void CMeshInstance::FreeWorldVertices() {
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<CVector3>().swap(bakedVertices);
    std::vector<CVector3>().swap(bakedNormals);
    baked = false;
}

bool CMeshInstance::IsWorldIdentity() {
    UpdateWorldTransform();
    return world.IsIdentity();
}

// Covers this instance's own vertices, not its children. With no vertices the result is a default
// box.
CBoundingBox CMeshInstance::GetWorldBounds(CBoundingBox& out) {
    out = CBoundingBox();
    const CXForm& worldNow = GetWorldTransform();
    bool first = true;
    const auto add = [&](const CVector3& p) {
        // The first point seeds both corners, so the default box's own values never widen the
        // bounds.
        if (first) {
            out = CBoundingBox(p, p);
            first = false;
            return;
        }
        out.minimum = CVector3(std::min(out.minimum.x, p.x), std::min(out.minimum.y, p.y), std::min(out.minimum.z, p.z));
        out.maximum = CVector3(std::max(out.maximum.x, p.x), std::max(out.maximum.y, p.y), std::max(out.maximum.z, p.z));
    };
    // Baked copies are already in world space.
    if (baked && !bakedVertices.empty()) {
        for (const CVector3& v : bakedVertices) add(v);
    } else if (mesh) {
        ApplyFrame(currentFrame);
        for (const CVector3& v : mesh->vertices) add(worldNow.TransformPoint(v));
    }
    return out;
}

void CMeshInstance::GetPushedVertexPosition(CVector3& out, uint32_t vertex) {
    CVector3 p, n;
    if (vertexFetch) {
        vertexFetch->GetVertexPosition(vertex, p);
        vertexFetch->GetVertexNormal(vertex, n);
    } else {
        CRigidVertexFetchInterface rigid(this);
        rigid.GetVertexPosition(vertex, p);
        rigid.GetVertexNormal(vertex, n);
    }
    // The push is applied before the world transform, so it scales with the instance: at a scale
    // of 2, the 0.06 along a unit normal becomes 0.12 in the world.
    out = GetWorldTransform().TransformPoint(p + n * kPushDistance);
}
