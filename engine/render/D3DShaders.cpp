/*
 * Creates the fixed set of shaders, picks the one that draws a mesh instance, and holds the device
 * set-up for pre-transformed triangles and lines. CreateShaders must run first: it stores the
 * rasterizer the shaders reach the device through, then lets them work out their support flags.
 * ChooseShader goes from the instance's textures, bones, light map and fog to a kind, and
 * GetShader turns a kind into an object the list owns. Shaders for boned meshes are built when
 * first needed and appended to the same list.
 */
#include "engine/render/D3DShaders.h"

#include "engine/core/DebugPrintf.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/render/DynamicShader.h"
#include "engine/render/SourceVertexShader.h"
#include "engine/render/TerrainFogShader.h"
#include "engine/scene/FogState.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"

namespace gfx = platform::gfx;

namespace {
// Not owned. It is null until CreateShaders runs, which is why the Activate methods test the
// device before using it.
CD3DRasterizer* g_shaderRasterizer = nullptr;
}

CD3DRasterizer* GetShaderRasterizer() { return g_shaderRasterizer; }
gfx::Device* GetShaderDevice() { return g_shaderRasterizer ? g_shaderRasterizer->Device() : nullptr; }

void CShaderList::CreateShaders(CD3DRasterizer* rasterizer) {
    g_shaderRasterizer = rasterizer;
    m_shaders.clear();
    // The order is part of the contract: GetShader uses kinds below 8 as positions in this list,
    // so an entry moved or inserted here would answer for the wrong kind.
    m_shaders.push_back(std::make_unique<CTLShader>());
    m_shaders.push_back(std::make_unique<CTL_LightMapShader>());
    m_shaders.push_back(std::make_unique<CSimpleLineShader>());
    m_shaders.push_back(std::make_unique<CSourceVertexShader>());
    m_shaders.push_back(std::make_unique<CSourceVertexShaderVC>());
    m_shaders.push_back(std::make_unique<CSourceVertexShaderLightmaps>());
    m_shaders.push_back(std::make_unique<CTerrainFogShader>());
    m_shaders.push_back(std::make_unique<CTerrainLMFogShader>());
    // Has to follow the assignment of g_shaderRasterizer, because the checks ask that rasterizer
    // for its capabilities.
    for (auto& s : m_shaders) s->CheckSupport();
}

void LoadConstantColumns(gfx::Device* device, uint32_t reg, const CMatrix44& m, int count) {
    for (int c = 0; c < count; ++c) {
        // With row vectors, each output component is the dot product of the input and one column,
        // so a program needs one dot product per register.
        const float column[4] = {m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]};
        device->SetVertexShaderConstant(reg + uint32_t(c), column, 1);
    }
}

CShaderInterface* CShaderList::GetShader(uint32_t kind) {
    if (kind < 8) return kind < m_shaders.size() ? m_shaders[kind].get() : nullptr;
    // Later entries stand in order of first use, so they are searched by kind. Null tells
    // ChooseShader that the shader has yet to be built.
    for (size_t i = 8; i < m_shaders.size(); ++i)
        if (m_shaders[i]->GetShaderKind() == kind) return m_shaders[i].get();
    return nullptr;
}

// Meshes painted through their face colours keep them, lit as the material would be.
bool HasColouredFaces(const ShadedMesh& mesh) {
    for (const MeshFace& face : mesh.faces)
        for (const MeshCorner& c : face.corners)
            if (c.colour.ToArgb() != 0xFFFFFFFFu) return true;
    return false;
}

CShaderInterface* CShaderList::ChooseShader(CMeshInstance* instance, CTexture*) {
    CD3DRasterizer* r = g_shaderRasterizer;
    if (!r || !instance || !instance->mesh || !r->HasHardwareTnL()) return nullptr;
    ShadedMesh* mesh = instance->mesh;
    bool animated = false;
    // Textures with neither pixels nor a device copy are loaded on the way. The walk ends at the
    // first animated one, so those after it are not loaded here.
    for (CTexture* t : mesh->GetTextures()) {
        if (!t) continue;
        if (!t->bitmap || (!t->bitmap->HasPixels() && !t->bitmap->deviceTexture)) t->Load(nullptr, true);
        if (t->animation) {
            animated = true;
            break;
        }
    }
    CMeshInstance* root = instance->GetLodRoot();
    if (root && !root->boneNodes.empty()) {
        if (!r->SupportsVertexShader11()) return nullptr;
        DynamicShaderKey key;
        // Only cube map support varies the key here, so boned meshes on one device share a single
        // dynamic shader.
        key.cubeMap = r->SupportsCubeMaps() ? 1 : 0;
        CShaderInterface* found = GetShader(key.Kind());
        if (!found) {
            auto shader = std::make_unique<CDynamicShader>(key);
            shader->CheckSupport();
            // The plain pointer is taken before ownership moves into the list. It stays valid when
            // the list grows, since only the owning pointers are moved, not the shader.
            found = shader.get();
            m_shaders.push_back(std::move(shader));
        }
        auto* dynamic = static_cast<CDynamicShader*>(found);
        if (mesh->skeleton) {
            mesh->BuildBonePalettes(dynamic->PaletteSize());
            if (mesh->skeleton->GetPaletteSize() > dynamic->PaletteSize()) {
                DebugPrintf("Incompatable Palette Sizes! Mesh uses %d and shader uses %d. Re-export the mesh to "
                            "reduce its size!\n",
                            int(mesh->skeleton->GetPaletteSize()), int(dynamic->PaletteSize()));
                DebugPrintf("Mesh name: %s\n", mesh->GetName());
            }
        }
        // A shader whose program could not be made has no buffer layout: the mesh goes the
        // immediate way instead of indexing the layouts with kind -1.
        return found->available && found->GetBufferKind() >= 0 ? found : nullptr;
    }
    const bool lightMapped = instance->lightMapFaces != nullptr;
    const CFogState* fog = r->FogRecord();
    const bool inFogBand = fog && fog->IntersectsFogBand(instance);
    if (!animated && !inFogBand) {
        if (lightMapped) return GetShader(5);
        if (!instance->cornerColourOverrides.empty() || instance->HasSections()) return GetShader(6);
        return GetShader(HasColouredFaces(*mesh) ? 4 : 3);
    }
    // Animated textures and the fog band need vertex programs. A light-mapped mesh with still
    // textures gets kind 5 outside the band and kind 7 inside it.
    if (!r->SupportsVertexShader11()) return nullptr;
    if (lightMapped) return GetShader(7);
    if (instance->baked || instance->HasSections()) return GetShader(6);
    return GetShader(HasColouredFaces(*mesh) ? 4 : 3);
}

// Lighting is off because the vertices bring their finished colours. The device is not tested
// here; callers must do so first.
void CTLShader::ActivateStage0() {
    gfx::Device* d = GetShaderDevice();
    using namespace gfx;
    d->SetRenderState(RS::DiffuseMaterialSource, MaterialSource::Color1);
    d->SetRenderState(RS::SpecularMaterialSource, MaterialSource::Color2);
    d->SetRenderState(RS::Lighting, 0);
    d->SetTextureStageState(0, TSS::TexCoordIndex, 0);
    d->SetTextureStageState(0, TSS::ColorArg1, TA::Texture);
    d->SetTextureStageState(0, TSS::ColorOp, TOP::Modulate);
    d->SetTextureStageState(0, TSS::AlphaArg1, TA::Texture);
    d->SetTextureStageState(0, TSS::AlphaArg2, TA::Current);
    d->SetTextureStageState(0, TSS::AlphaOp, TOP::Modulate);
}

void CTLShader::Activate() {
    if (!GetShaderDevice()) return;
    ActivateStage0();
    // Otherwise a light map left on stage 1 by an earlier draw would multiply into this one.
    GetShaderDevice()->SetTextureStageState(1, gfx::TSS::ColorOp, gfx::TOP::Disable);
}

void CTLShader::CheckSupport() {
    available = 1;
    // Makes BindDrawState choose software vertex processing; these vertices are already
    // transformed.
    hardware = 0;
}

void CTL_LightMapShader::Activate() {
    gfx::Device* d = GetShaderDevice();
    if (!d) return;
    ActivateStage0();
    d->SetTextureStageState(1, gfx::TSS::TexCoordIndex, 1);
    d->SetTextureStageState(1, gfx::TSS::ColorArg1, gfx::TA::Texture);
    d->SetTextureStageState(1, gfx::TSS::ColorArg2, gfx::TA::Current);
    d->SetTextureStageState(1, gfx::TSS::ColorOp, gfx::TOP::Modulate);
}

void CTL_LightMapShader::CheckSupport() {
    hardware = 0;
    // ApplyTextures uses SelectArg2 on stage 1 to carry the base alpha past the light map.
    available = GetShaderRasterizer() && GetShaderRasterizer()->SupportsSelectArg2() ? 1 : 0;
}

void CSimpleLineShader::Activate() {
    gfx::Device* d = GetShaderDevice();
    if (!d) return;
    using namespace gfx;
    d->SetRenderState(RS::EmissiveMaterialSource, MaterialSource::Material);
    d->SetRenderState(RS::AmbientMaterialSource, MaterialSource::Color1);
    d->SetRenderState(RS::DiffuseMaterialSource, MaterialSource::Color1);
    d->SetRenderState(RS::SpecularMaterialSource, MaterialSource::Color2);
    d->SetTransform(TransformKind::World, Matrix());
    // The null list gives white ambient, and ambient takes the vertex colour, so lines appear in
    // exactly their own colour.
    GetShaderRasterizer()->SetupDeviceLights(nullptr);
}

void CSimpleLineShader::CheckSupport() {
    const bool tnl = GetShaderRasterizer() && GetShaderRasterizer()->HasHardwareTnL();
    available = hardware = tnl ? 1 : 0;
}
