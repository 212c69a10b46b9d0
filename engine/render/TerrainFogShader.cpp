/*
 * Feeds a device vertex program that fogs pre-lit or light-mapped meshes. CheckSupport builds the
 * program and settles the available and hardware flags; Activate then sets the device states,
 * SetMeshConstants loads matrices, eye and fog for a mesh, and SetSectionState handles what
 * changes between its sections. The constant registers lie end to end: c0-c3
 * world-view-projection, c4-c6 world, c7-c9 eye and fog, c10-c11 uv transform, so a block that
 * grows runs into the next.
 */
#include "engine/render/TerrainFogShader.h"

#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/render/SourceVertexShader.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"

namespace gfx = platform::gfx;

namespace {

// Registers of the fog programs.
constexpr uint32_t kWorldViewProjection = 0, kWorld = 4, kEye = 7, kUvTransform = 10;

// Stream 0 as (register, type) pairs, in the order the buffer layouts store them: the pre-lit
// layout keeps its colour between the normal and the uv.
const std::vector<uint32_t> kPrelitDeclaration = {0, 2, 1, 2, 3, 4, 2, 1};
const std::vector<uint32_t> kLightmapDeclaration = {0, 2, 1, 2, 2, 1, 3, 1};

// Copies the bytes, since reading a float through an integer pointer would break the aliasing
// rules: 1.0f gives 0x3F800000, not 1.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

void FogProgramConstants(const CCameraView* view, const CFogState* fog, float out[3][4]) {
    const float eye[4] = {view ? view->translation.x : 0.0f, view ? view->translation.y : 0.0f,
                          view ? view->translation.z : 0.0f, 0.0f};
    std::memcpy(out[0], eye, sizeof eye);
    if (!fog || !fog->enabled) {
        const float off[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        std::memcpy(out[1], off, sizeof off);
    } else {
        // Constant fog replaces only the band's top and inverse height; the visibility distance
        // and the floor still come from the record.
        const bool constant = fog->settings.constantFog;
        const float band[4] = {constant ? 100000.0f : fog->settings.fogEndElevation,
                               constant ? 1.0f : fog->inverseBandHeight, fog->inverseZeroVisibility, fog->fogFloor};
        std::memcpy(out[1], band, sizeof band);
    }
    const float spare[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(out[2], spare, sizeof spare);
}

CTerrainFogShader::~CTerrainFogShader() {
    // Handle 0 stands for no program, and with no device left there is nothing to delete it from.
    if (m_handle && GetShaderDevice()) GetShaderDevice()->DeleteVertexShader(m_handle);
}

// Ends in one of three states: available and hardware both 1, available alone when only software
// processing accepts the program, or neither. GetBufferKind goes by hardware, so its answer is
// settled only after this has run.
void CTerrainFogShader::CreateProgram(const char* program, const std::vector<uint32_t>& declaration,
                                      const char* fallbackMessage) {
    gfx::Device* d = GetShaderDevice();
    available = hardware = 0;
    if (!d) return;
    available = hardware = 1;
    m_handle = 0;
    if (d->CreateVertexShader(declaration, program, 0, m_handle) == gfx::Result::Ok) return;
    DebugPrintf("%s", fallbackMessage);
    hardware = 0;
    // A program the device refuses in software too cannot draw: the meshes go the immediate way.
    if (d->CreateVertexShader(declaration, program, gfx::Usage::SoftwareProcessing, m_handle) != gfx::Result::Ok) {
        m_handle = 0;
        available = 0;
    }
}

void CTerrainFogShader::CheckSupport() {
    CD3DRasterizer* r = GetShaderRasterizer();
    available = hardware = 0;
    // Without hardware transform the program is not even tried, although CreateProgram could fall
    // back to software; both flags stay 0.
    if (!r || !r->HasHardwareTnL()) return;
    CreateProgram("PrelitVC", kPrelitDeclaration, "Height Fog Shader Running in Software!\n");
}

void CTerrainLMFogShader::CheckSupport() {
    CD3DRasterizer* r = GetShaderRasterizer();
    available = hardware = 0;
    if (!r || !r->HasHardwareTnL() || !r->SupportsSelectArg2()) return;
    CreateProgram("LightmapFog", kLightmapDeclaration, "Lightmap Height Fog Shader Running in Software!\n");
}

// Tests neither the rasterizer nor the device, so a caller must have checked both, as Activate and
// SetMeshConstants do.
void CTerrainFogShader::LoadViewConstants() {
    CD3DRasterizer* r = GetShaderRasterizer();
    float c[3][4];
    FogProgramConstants(r->View(), r->FogRecord(), c);
    GetShaderDevice()->SetVertexShaderConstant(kEye, &c[0][0], 3);
}

void SetProgramStates(gfx::Device* d) {
    using namespace gfx;
    d->SetRenderState(RS::FogVertexMode, FogMode::None);
    d->SetRenderState(RS::FogTableMode, FogMode::None);
    d->SetRenderState(RS::Lighting, 0);
    d->SetRenderState(RS::ColorVertex, 0);
    for (uint32_t s = 0; s < 3; ++s) d->SetTextureStageState(s, TSS::TexCoordIndex, s);
    for (uint32_t s = 0; s < 3; ++s) d->SetTextureStageState(s, TSS::TextureTransformFlags, TTF::Disable);
}

void CTerrainFogShader::Activate() {
    gfx::Device* d = GetShaderDevice();
    if (!d || !GetShaderRasterizer()) return;
    SetProgramStates(d);
    LoadViewConstants();
}

void CTerrainFogShader::SetMeshConstants(CMeshInstance* instance) {
    CD3DRasterizer* r = GetShaderRasterizer();
    gfx::Device* d = GetShaderDevice();
    if (!r || !d || !instance) return;
    // The shader stays current from frame to frame while the camera and the fog move on.
    LoadViewConstants();
    const CXForm& world = instance->GetWorldTransform();
    CMatrix44 w;
    world.ToMatrix44(w);
    LoadConstantColumns(d, kWorldViewProjection, w.Multiply(r->ViewMatrix()).Multiply(r->ProjectionMatrix()), 4);
    // Three registers only, c4 to c6: a fourth would overwrite the eye that LoadViewConstants has
    // just put in c7.
    LoadConstantColumns(d, kWorld, w, 3);
    const float colour[3] = {instance->colourFactors[0], instance->colourFactors[1], instance->colourFactors[2]};
    // The opacity travels as its raw float bits; an ordinary conversion to an integer would turn
    // 0.5 into 0.
    r->SetMaterialColor(colour, Bits(instance->opacity));
}

void CTerrainFogShader::SetMeshState(CTexture* texture) {
    if (CD3DRasterizer* r = GetShaderRasterizer()) r->ApplyTextures(texture, nullptr);
}

void CTerrainFogShader::SetSectionState(CMeshInstance* instance, int32_t section) {
    gfx::Device* d = GetShaderDevice();
    ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    // The sign is tested before the cast, which would turn -1 into 4294967295. Each early return
    // here leaves c10-c11 as the previous load set them.
    if (!d || section < 0 || !mesh || !mesh->sections || uint32_t(section) >= mesh->sections->SectionCount()) return;
    // The section's first face speaks for all of it: its material slot picks the uv transform.
    const uint32_t face = mesh->sections->faceStarts[size_t(section)];
    if (face >= mesh->faces.size()) return;
    const uint32_t slot = mesh->faces[face].materialSlot;
    if (slot >= mesh->GetTextures().size()) return;
    CMatrix44 t;
    // A slot with no transform of its own loads the matrix just as its constructor left it.
    if (slot < instance->textureTransforms.size()) instance->textureTransforms[slot].ToMatrix44(t);
    LoadConstantColumns(d, kUvTransform, t, 2);
}

// Textures are applied here, section by section, because this class's SetMeshState does nothing.
void CTerrainLMFogShader::SetSectionState(CMeshInstance* instance, int32_t section) {
    ApplySectionTextures(instance, section);
}
