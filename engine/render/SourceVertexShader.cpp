/*
 * Feeds fixed-function device state for mesh vertices that the device itself transforms.
 * Activating a shader sets where the material colours come from; the per-instance step then sends
 * lights, world matrix, material and fog, and the texture step binds images and may switch
 * lighting. The painted-colour variant builds on the plain one and remembers which sources it last
 * set, so its activation must come before its instances. The light-map variant skips the lights
 * and binds two textures per section.
 */
#include "engine/render/SourceVertexShader.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "engine/render/D3DRasterizer.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"

namespace gfx = platform::gfx;

namespace {

// Float render states travel as 32-bit integers, so the bit pattern is passed rather than a
// converted number: 1.0f goes out as 0x3F800000. Copying the bytes avoids the undefined behaviour
// of a pointer cast.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

void MaterialSources(gfx::Device* d, uint32_t emissive) {
    d->SetRenderState(gfx::RS::EmissiveMaterialSource, emissive);
    d->SetRenderState(gfx::RS::AmbientMaterialSource, gfx::MaterialSource::Material);
    d->SetRenderState(gfx::RS::SpecularMaterialSource, gfx::MaterialSource::Material);
    d->SetRenderState(gfx::RS::DiffuseMaterialSource, gfx::MaterialSource::Material);
}

}  // namespace

// Flattens the lights into plain records, the LOD owner's set first and then the LOD root's own.
// The output is cleared first, so a null instance yields an empty list.
void CollectInstanceLights(CMeshInstance* instance, std::vector<EngineLight>& out) {
    out.clear();
    if (!instance) return;
    // Static to keep its storage between calls, which also means two threads must not run this at
    // once.
    static std::vector<CLight*> lights;
    lights.clear();
    instance->GetLodOwner()->lightSet.CollectLights(lights);
    // A light may be in both lists; without the search it would be sent twice and shine at double
    // strength.
    for (CXFormNode* node : instance->GetLodRoot()->lights)
        if (auto* own = dynamic_cast<CLight*>(node); own && std::find(lights.begin(), lights.end(), own) == lights.end())
            lights.push_back(own);
    for (CLight* l : lights) {
        if (!l || !(l->lightFlags & LightFlags::Enabled) || l->weight == 0.0f) continue;
        EngineLight e;
        e.kind = uint32_t(l->kind);
        e.color[0] = l->colour.x, e.color[1] = l->colour.y, e.color[2] = l->colour.z;
        e.weight = l->weight;
        const CXForm& w = l->GetWorldTransform();
        e.position[0] = w.translation.x, e.position[1] = w.translation.y, e.position[2] = w.translation.z;
        e.xAxis[0] = w.row[0].x, e.xAxis[1] = w.row[0].y, e.xAxis[2] = w.row[0].z;
        // Each cast fills in only the fields of its own kind; the others keep the defaults of
        // EngineLight.
        if (auto* d = dynamic_cast<CDirectionalLight*>(l)) e.outerLength = d->outerLength;
        if (auto* p = dynamic_cast<CPointLight*>(l)) e.outerRange = p->outerRange, e.falloffKind = p->falloff;
        if (auto* s = dynamic_cast<CSpotLight*>(l)) e.innerHalfAngle = s->innerHalfAngle, e.outerHalfAngle = s->outerHalfAngle;
        out.push_back(e);
    }
}

void RangeFogBounds(const CFogState* fog, float z, bool silhouette, float& start, float& end) {
    if (silhouette) {
        // Fog is complete from distance 1 onward, so the shape shows in fog colour alone.
        start = 0.0f, end = 1.0f;
        return;
    }
    if (!fog || !fog->enabled) {
        start = 500000.0f, end = 1000000.0f;
        return;
    }
    // The height factor falls from 1 to 0 as z rises to the fog's end elevation. A factor of 0.5
    // doubles the distance to full fog: 1000 becomes 2000.
    const float h = fog->settings.constantFog
                        ? 1.0f
                        : std::clamp((fog->settings.fogEndElevation - z) * fog->inverseBandHeight, 0.0f, 1.0f);
    // The zero case is split off to avoid dividing by zero.
    end = h == 0.0f ? FLT_MAX : fog->settings.zeroVisibilityDistance / h;
    start = 0.0f;
    const float f = fog->fogFloor;
    // A negative start gives fog already at distance 0. With floor 0.2 and end 1000, start is
    // -250, and the fog at the eye is 250 / 1250 = 0.2. A floor of 1 would divide by zero, hence
    // the open range.
    if (f > 0.0f && f < 1.0f) start = -(f * end) / (1.0f - f);
}

void CSourceVertexShader::Activate() {
    gfx::Device* d = GetShaderDevice();
    if (!d) return;
    MaterialSources(d, gfx::MaterialSource::Material);
    d->SetRenderState(gfx::RS::ColorVertex, 0);
}

void CSourceVertexShaderVC::Activate() {
    gfx::Device* d = GetShaderDevice();
    if (!d) return;
    // Another shader may have changed the device's sources meanwhile, so the remembered value is
    // dropped; otherwise SetSources could return early and leave them in place.
    m_fading = -1;
    SetSources(false);
    d->SetRenderState(gfx::RS::ColorVertex, 1);
}

void CSourceVertexShaderVC::SetSources(bool fading) {
    gfx::Device* d = GetShaderDevice();
    if (!d || m_fading == int8_t(fading)) return;
    m_fading = int8_t(fading);
    if (fading) {
        // The lit colour's alpha is the diffuse source's: the material's, which holds the opacity.
        // The vertex colour comes in as emissive, with a black material, so the painted colour
        // shows unlit while the instance fades.
        MaterialSources(d, gfx::MaterialSource::Color1);
        return;
    }
    // The vertex colour is the surface's own colour, lit as the material would be.
    d->SetRenderState(gfx::RS::EmissiveMaterialSource, gfx::MaterialSource::Material);
    d->SetRenderState(gfx::RS::AmbientMaterialSource, gfx::MaterialSource::Color1);
    d->SetRenderState(gfx::RS::SpecularMaterialSource, gfx::MaterialSource::Material);
    d->SetRenderState(gfx::RS::DiffuseMaterialSource, gfx::MaterialSource::Color1);
}

void CSourceVertexShaderVC::SetMeshConstants(CMeshInstance* instance) {
    // The base call writes the instance's own colour as material, so it has to run before the
    // black one below replaces it.
    CSourceVertexShader::SetMeshConstants(instance);
    CD3DRasterizer* r = GetShaderRasterizer();
    if (!r || !instance) return;
    const bool fading = instance->opacity < 1.0f;
    SetSources(fading);
    if (fading) {
        const float black[3] = {0.0f, 0.0f, 0.0f};
        r->SetMaterialColor(black, Bits(instance->opacity));
    }
}

void CSourceVertexShaderLightmaps::Activate() {
    gfx::Device* d = GetShaderDevice();
    if (!d) return;
    // SetMeshState is empty for this kind, so lighting stays off while its meshes are drawn.
    d->SetRenderState(gfx::RS::Lighting, 0);
    MaterialSources(d, gfx::MaterialSource::Material);
}

void CSourceVertexShader::CheckSupport() {
    available = hardware = GetShaderRasterizer() && GetShaderRasterizer()->HasHardwareTnL() ? 1 : 0;
}

void CSourceVertexShaderLightmaps::CheckSupport() {
    CD3DRasterizer* r = GetShaderRasterizer();
    available = hardware = r && r->HasHardwareTnL() && r->SupportsSelectArg2() ? 1 : 0;
}

void CSourceVertexShader::SetTransformMaterialFog(CMeshInstance* instance) {
    CD3DRasterizer* r = GetShaderRasterizer();
    gfx::Device* d = GetShaderDevice();
    if (!r || !d || !instance) return;
    const CXForm& world = instance->GetWorldTransform();
    CMatrix44 m;
    world.ToMatrix44(m);
    gfx::Matrix w;
    std::memcpy(w.m, m.m, sizeof w.m);
    d->SetTransform(gfx::TransformKind::World, w);
    const float colour[3] = {instance->colourFactors[0], instance->colourFactors[1], instance->colourFactors[2]};
    r->SetMaterialColor(colour, Bits(instance->opacity));
    d->SetRenderState(gfx::RS::FogVertexMode, gfx::FogMode::Linear);
    d->SetRenderState(gfx::RS::RangeFogEnable, 1);
    float start = 0, end = 0;
    // Fog height is taken once, at the instance's origin, so the whole mesh shares one start and
    // end.
    RangeFogBounds(r->FogRecord(), world.translation.z, instance->GetLodRoot()->silhouette, start, end);
    d->SetRenderState(gfx::RS::FogStart, Bits(start));
    d->SetRenderState(gfx::RS::FogEnd, Bits(end));
}

void CSourceVertexShader::SetMeshConstants(CMeshInstance* instance) {
    if (CD3DRasterizer* r = GetShaderRasterizer()) {
        // Statically lit instances carry their light: full white ambient.
        static std::vector<EngineLight> lights;
        // A null instance also takes the branch without lights.
        if (instance && !instance->staticallyLit) {
            CollectInstanceLights(instance, lights);
            r->SetupDeviceLights(&lights);
        } else {
            r->SetupDeviceLights(nullptr);
        }
    }
    SetTransformMaterialFog(instance);
}

void CSourceVertexShader::SetMeshState(CTexture* texture) {
    CD3DRasterizer* r = GetShaderRasterizer();
    if (!r) return;
    r->ApplyTextures(texture, nullptr);
    // Sky textures show unlit. The state is written both ways on each call, so it does not leak to
    // the next mesh.
    const bool unlit = texture && (texture->flags & TextureFlags::Sky);
    r->Device()->SetRenderState(gfx::RS::Lighting, unlit ? 0 : 1);
}

void CSourceVertexShaderLightmaps::SetSectionState(CMeshInstance* instance, int32_t section) {
    ApplySectionTextures(instance, section);
}

void ApplySectionTextures(CMeshInstance* instance, int32_t section) {
    CD3DRasterizer* r = GetShaderRasterizer();
    if (!r) return;
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    // The sign is tested before the cast, since -1 as unsigned would be a huge index.
    if (section < 0 || !mesh || !mesh->sections || uint32_t(section) >= mesh->sections->SectionCount()) {
        r->ApplyTextures(nullptr, nullptr);
        return;
    }
    // The first face stands for the whole section, for both its material and its light-map page.
    const uint32_t face = mesh->sections->faceStarts[size_t(section)];
    CTexture* base = nullptr;
    if (face < mesh->faces.size()) {
        const uint32_t slot = mesh->faces[face].materialSlot;
        if (slot != 0xFFFFFFFFu && slot < mesh->GetTextures().size()) base = mesh->GetTextures()[slot];
        // Loads only when there are neither pixels nor a device texture to draw from.
        if (base && (!base->bitmap || (!base->bitmap->HasPixels() && !base->bitmap->deviceTexture)))
            base->Load(nullptr, true);
    }
    CTexture* page = nullptr;
    CMeshInstance* root = instance->GetLodRoot();
    if (instance->lightMapFaces && root) {
        const int32_t index = instance->lightMapFaces[face].page;
        // A negative or out-of-range page index leaves the second texture null.
        if (index >= 0 && size_t(index) < root->lightMapPages.size()) page = root->lightMapPages[size_t(index)];
    }
    r->ApplyTextures(base, page);
}
