/*
 * Turns a 72-byte cloud description into a drawable sheet of mesh and scrolls it over time.
 * BuildMesh grows a fractal surface above the described box, colours it by height, bends its edges
 * down and wraps it in a mesh instance. FileSheet then puts the layer's sheet member in the
 * octree, and the sheet's Draw renders that instance. A rebuild takes the sheet out of the octree
 * again, so FileSheet has to follow each BuildMesh.
 */
#include "engine/effects/CloudLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Matrix44.h"
#include "engine/core/XForm.h"
#include "engine/effects/RecordBytes.h"
#include "engine/physics/FractalHeightfield.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"

namespace {

using recordbytes::Put;

template <class T>
T At(const uint8_t* b, size_t offset) {
    return recordbytes::Get<T>(b, offset);
}

// The product is cut, not rounded, then held to a byte: 255 at 0.5 gives 127.
uint8_t Scale(uint8_t channel, float factor) { return uint8_t(std::clamp(int(float(channel) * factor), 0, 255)); }

}  // namespace

bool CloudLayerDesc::Read(const uint8_t* b, size_t length) {
    // A wrong length fails before any field is assigned, so the description keeps its former
    // values.
    if (!b || length != kBytes) return false;
    box = CBoundingBox(CVector3(At<float>(b, 0), At<float>(b, 4), At<float>(b, 8)),
                       CVector3(At<float>(b, 12), At<float>(b, 16), At<float>(b, 20)));
    relief = At<float>(b, 24);
    gridLevel = At<uint32_t>(b, 28);
    roughness = At<float>(b, 32);
    droop = b[36];
    instanceFlag = b[37];
    color = recordbytes::GetColor(b, 38);
    shadeDepth = At<float>(b, 44);
    fadeDepth = At<float>(b, 48);
    textureIndex = At<int32_t>(b, 52);
    extents[0] = At<float>(b, 56), extents[1] = At<float>(b, 60);
    scrollSpeed[0] = At<float>(b, 64), scrollSpeed[1] = At<float>(b, 68);
    return true;
}

void CloudLayerDesc::Write(uint8_t* b) const {
    // The caller supplies at least kBytes; clearing first leaves zero in any byte that no field
    // fills.
    std::memset(b, 0, kBytes);
    const float f[6] = {box.minimum.x, box.minimum.y, box.minimum.z, box.maximum.x, box.maximum.y, box.maximum.z};
    for (size_t i = 0; i < 6; ++i) Put(b, 4 * i, f[i]);
    Put(b, 24, relief);
    Put(b, 28, gridLevel);
    Put(b, 32, roughness);
    b[36] = droop;
    b[37] = instanceFlag;
    recordbytes::PutColor(b, 38, color);
    Put(b, 44, shadeDepth);
    Put(b, 48, fadeDepth);
    Put(b, 52, textureIndex);
    Put(b, 56, extents[0]);
    Put(b, 60, extents[1]);
    Put(b, 64, scrollSpeed[0]);
    Put(b, 68, scrollSpeed[1]);
}

CCloudSheet::CCloudSheet(CCloudLayer* l) : layer(l) {
    // The layer deletes its sheet, also after the octree has been emptied.
    flags |= CollisionFlags::Drawable | CollisionFlags::OwnedElsewhere;
}

// A ceiling of cloud: seen from under it, or from within it. From above (the build camera
// looks down from far over the level) it would hide the whole park.
void CCloudSheet::Draw(CRenderer* renderer) {
    if (!renderer || !layer || !layer->instance) return;
    if (renderer->view && renderer->view->translation.z > box.maximum.z) return;
    renderer->DrawMesh(layer->instance);
}

CCloudLayer::CCloudLayer() = default;

CCloudLayer::~CCloudLayer() { Release(); }

// Serves both the destructor and a rebuild, so pointers are nulled to make a second call harmless.
// The sheet is a member of the layer, so the octree must drop its pointer before the layer dies.
void CCloudLayer::Release() {
    if (sheet.flags & CollisionFlags::InOctree)
        if (COctree* octree = GetWorldOctree()) octree->RemoveObject(&sheet);
    delete instance;
    instance = nullptr;
    if (mesh) {
        // The textures are the terrain's.
        mesh->DetachTextures();
        delete mesh;
        mesh = nullptr;
    }
}

// h runs from 0 at the surface's base to 1 at base plus relief. Low points darken and high points
// turn more transparent, each by at most its depth. With both depths 0.5 and h 0.25, a channel of
// 200 becomes 100 (factor 0.5) and an alpha of 200 becomes 150 (factor 0.75). Without relief the
// plain colour is used.
CColor CCloudLayer::ShadeAt(float z) const {
    if (!(desc.relief > 0.0f)) return desc.color;
    const float h = (z - desc.box.maximum.z) / desc.relief;
    const float shade = std::clamp(h, 1.0f - desc.shadeDepth, 1.0f);
    const float fade = std::clamp(1.0f - h, 1.0f - desc.fadeDepth, 1.0f);
    CColor c = desc.color;
    c.red = Scale(c.red, shade), c.green = Scale(c.green, shade), c.blue = Scale(c.blue, shade);
    c.alpha = Scale(c.alpha, fade);
    return c;
}

// The drop grows with the square of the distance: halfway out, a droopHeight of 1000 gives 250.
// From the radius outward, or with no radius, it is the full height.
float CCloudLayer::DroopAt(float distance, float radius) const {
    const float s = radius > 0.0f ? std::clamp(distance / radius, 0.0f, 1.0f) : 1.0f;
    return s * s * droopHeight;
}

void CCloudLayer::BuildMesh(const CloudLayerDesc& d, ShadedMesh* terrain) {
    // ShadeAt reads desc, so it must be set before the corners are coloured.
    desc = d;
    Release();
    CTexture* texture = nullptr;
    if (terrain && d.textureIndex != -1 && d.textureIndex >= 0 &&
        size_t(d.textureIndex) < terrain->GetTextures().size()) {
        texture = terrain->GetTextures()[size_t(d.textureIndex)];
        if (texture && !texture->HasPixels()) texture->Load(nullptr, true);
    }
    droopHeight = d.box.maximum.z - d.box.minimum.z;
    // The relief rises from the top of the described box; the box's own height is the room the
    // edges droop through.
    const CBoundingBox surface(CVector3(d.box.minimum.x, d.box.minimum.y, d.box.maximum.z),
                               CVector3(d.box.maximum.x, d.box.maximum.y, d.box.maximum.z + d.relief));
    mesh = BuildFractalHeightfieldMesh(surface, d.roughness, d.gridLevel, texture, true);
    // On failure the instance stays null, so Draw and FileSheet do nothing.
    if (!mesh) return;
    // Colours are taken before the droop, while z still measures relief alone; afterwards, sunken
    // edges would be shaded as low points.
    for (uint32_t f = 0; f < mesh->GetFaceCount(); ++f)
        for (uint32_t c = 0; c < 3; ++c) {
            const uint16_t v = mesh->faceIndices[size_t(f) * 3 + c];
            mesh->faces[f].corners[c].colour = ShadeAt(mesh->vertices[v].z);
        }
    if (d.droop) {
        // Half the shorter side, so on an oblong box the far ends of the longer side sink fully.
        const float r = 0.5f * std::min(d.box.maximum.x - d.box.minimum.x, d.box.maximum.y - d.box.minimum.y);
        const CVector3 centre = surface.minimum + (surface.maximum - surface.minimum) * 0.5f;
        for (CVector3& v : mesh->vertices) v.z -= DroopAt((v - centre).Length(), r);
    }
    // Normals and bounds depend on the final vertex positions, so they come after the droop.
    mesh->ComputeLightNormals(3.14159265f);
    mesh->BuildStripSet();
    mesh->UpdateBounds();
    mesh->ComputeTextureCoverage();
    instance = new CMeshInstance;
    CMatrix44 identity;
    CXForm().ToMatrix44(identity);
    instance->SetMesh(mesh, false, false, d.instanceFlag != 0, 1.0e7f, 1.0e7f, &identity, true, nullptr);
    scrollOffset[0] = scrollOffset[1] = 0.0f;
    scrollSpeed[0] = d.scrollSpeed[0], scrollSpeed[1] = d.scrollSpeed[1];
    extents[0] = d.extents[0], extents[1] = d.extents[1];
    // Draw compares the camera height with this box, which holds the drooped mesh rather than the
    // described box.
    sheet.box = mesh->bounds;
}

void CCloudLayer::FileSheet(COctree* octree) {
    if (!mesh || !octree || !octree->root) return;
    // Taking out an earlier entry first keeps the sheet from being filed twice.
    if (sheet.flags & CollisionFlags::InOctree) octree->RemoveObject(&sheet);
    octree->Insert(&sheet, 7, 3);
}

void CCloudLayer::Update(float dt) {
    scrollOffset[0] += dt * scrollSpeed[0];
    scrollOffset[1] += dt * scrollSpeed[1];
}
