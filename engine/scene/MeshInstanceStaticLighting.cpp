/*
 * Bakes lighting into a byte block and reads it back into an instance's corner colours. Sizing,
 * computing and applying share one layout: for each instance, three floats per light normal, then
 * four colour bytes per face corner, followed by the attached instances in list order. The three
 * must therefore walk the instance tree the same way. Computing appends to the block, while
 * applying moves one read position forward through it.
 */
#include "engine/scene/MeshInstance.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/scene/LightList.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VertexFetchInterface.h"

namespace {

constexpr uint32_t kTwoSided = 0x800;
constexpr uint32_t kUnlit = 0x200;

// Clamps before the cast, which truncates: 200 by 1.5 gives 255, and 101 by 0.5 gives 50.
uint8_t Scale(uint8_t channel, float by) {
    const float v = float(channel) * by;
    return uint8_t(v <= 0.0f ? 0.0f : v >= 255.0f ? 255.0f : v);
}

void AppendFloat(std::vector<uint8_t>& out, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

size_t CMeshInstance::GetStaticLightingSize(bool recurse) const {
    // A light normal takes three floats and a face three 4-byte colours, 12 bytes either way: 4
    // normals and 2 faces take 72.
    size_t n = mesh ? (mesh->lightNormals.size() + mesh->faces.size()) * 12 : 0;
    if (recurse)
        for (const Attached& a : attached)
            if (a.instance) n += a.instance->GetStaticLightingSize(true);
    return n;
}

void CMeshInstance::ComputeStaticLighting(std::vector<uint8_t>& out, CLightList* lights) {
    staticallyLit = true;
    perVertexFogActive = true;
    if (mesh) {
        const CXForm& world = GetWorldTransform();
        // With a single sample, lights are gathered once for a box around the whole mesh and
        // weighed at the instance's origin. Otherwise the loop below repeats these steps at each
        // light normal's vertex.
        if (singleLightSample && lights) {
            const float reach = mesh->GetRadius() * GetWorldScale();
            const CVector3 at = world.translation;
            lights->GatherLights(CBoundingBox(at - CVector3(reach, reach, reach), at + CVector3(reach, reach, reach)), 0);
            lights->ComputeInfluences(at, false, 0xFFFFFFFFu);
            lights->TransformGatheredToLocal(world);
        }
        std::vector<CVector3> colours(mesh->lightNormals.size());
        for (size_t l = 0; l < mesh->lightNormals.size(); ++l) {
            const MeshLightNormal& ln = mesh->lightNormals[l];
            CVector3 normal;
            if (vertexFetch) vertexFetch->GetLightNormal(uint32_t(l), normal);
            CVector3 light;
            // Without lights, or with a vertex index out of range, the untouched sum is still
            // written, so the block keeps its expected size.
            if (lights && ln.vertex < mesh->vertices.size()) {
                CVector3 pushed;
                GetPushedVertexPosition(pushed, ln.vertex);
                if (!singleLightSample) {
                    lights->GatherLights(CBoundingBox(pushed, pushed), 0);
                    lights->ComputeInfluences(pushed, false, 0xFFFFFFFFu);
                    lights->TransformGatheredToLocal(world);
                }
                const CVector3 point = mesh->vertices[ln.vertex];
                lights->SumLightColorLocal(light, normal, point);
                // A two-sided face is lit from whichever side is brighter.
                const uint32_t firstCorner = ln.first < mesh->cornerList.size() ? mesh->cornerList[ln.first] : 0;
                // Corners are numbered three to a face, so corner 7 belongs to face 2.
                const CTexture* t = mesh->GetFaceTexture(firstCorner / 3);
                if (t && (t->flags & kTwoSided)) {
                    CVector3 back;
                    lights->SumLightColorLocal(back, -normal, point);
                    light = CVector3(std::max(light.x, back.x), std::max(light.y, back.y), std::max(light.z, back.z));
                }
            }
            colours[l] = light;
            AppendFloat(out, light.x);
            AppendFloat(out, light.y);
            AppendFloat(out, light.z);
        }
        for (uint32_t f = 0; f < mesh->faces.size(); ++f) {
            const CTexture* t = mesh->GetFaceTexture(f);
            for (int k = 0; k < 3; ++k) {
                const MeshCorner& corner = mesh->faces[f].corners[k];
                CColor c = corner.colour;
                // Unlit faces, and corners whose light normal index is out of range, store their
                // own colour unscaled.
                if (!(t && (t->flags & kUnlit)) && corner.lightNormal < colours.size()) {
                    const CVector3& by = colours[corner.lightNormal];
                    c = CColor(Scale(c.red, by.x), Scale(c.green, by.y), Scale(c.blue, by.z), c.alpha);
                }
                const uint8_t bytes[4] = {c.blue, c.green, c.red, c.alpha};
                out.insert(out.end(), bytes, bytes + 4);
            }
        }
    }
    for (Attached& a : attached)
        if (a.instance) a.instance->ComputeStaticLighting(out, lights);
}

bool CMeshInstance::ApplyStaticLighting(const uint8_t* block, size_t size, size_t& at, double time) {
    staticallyLit = true;
    perVertexFogActive = true;
    if (mesh) {
        const size_t L = mesh->lightNormals.size(), F = mesh->faces.size();
        // If at has passed size, the subtraction wraps to a large number and the second test
        // catches it. On failure at stays where it is, but instances handled earlier keep their
        // new colours.
        if (size - at < (L + F) * 12 || at > size) return false;
        for (float& stamp : lightStamps) stamp = float(time + 1.0);
        // The light sums are stepped over; the corner colours follow them as blue, green, red,
        // alpha.
        const uint8_t* colours = block + at + L * 12;
        cornerColours.resize(F * 3);
        for (size_t f = 0; f < F; ++f) {
            // Faces on a light-map page keep their own colours.
            const uint32_t page = lightMapFaces ? uint32_t(lightMapFaces[f].page) : 0xFFFFFFFFu;
            for (size_t k = 0; k < 3; ++k) {
                const uint8_t* b = colours + (f * 3 + k) * 4;
                cornerColours[f * 3 + k] = page == 0xFFFFFFFFu ? CColor(b[2], b[1], b[0], b[3]) : mesh->faces[f].corners[k].colour;
            }
        }
        at += (L + F) * 12;
    }
    for (Attached& a : attached)
        if (a.instance && !a.instance->ApplyStaticLighting(block, size, at, time)) return false;
    return true;
}
