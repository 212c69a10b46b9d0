#include "engine/render/D3DShaders.h"

#include "engine/render/D3DRasterizer.h"

namespace gfx = platform::gfx;

namespace {
CD3DRasterizer* g_shaderRasterizer = nullptr;
}

CD3DRasterizer* GetShaderRasterizer() { return g_shaderRasterizer; }
gfx::Device* GetShaderDevice() { return g_shaderRasterizer ? g_shaderRasterizer->Device() : nullptr; }

void CShaderList::CreateShaders(CD3DRasterizer* rasterizer) {
    g_shaderRasterizer = rasterizer;
    m_shaders.clear();
    m_shaders.push_back(std::make_unique<CTLShader>());
    m_shaders.push_back(std::make_unique<CTL_LightMapShader>());
    m_shaders.push_back(std::make_unique<CSimpleLineShader>());
    // The mesh shaders draw through the mesh path, which this device does not offer yet.
    m_shaders.push_back(std::make_unique<CUnavailableShader>(3, ShaderFormat::Source, 2));
    m_shaders.push_back(std::make_unique<CUnavailableShader>(4, ShaderFormat::SourceVC, 4));
    m_shaders.push_back(std::make_unique<CUnavailableShader>(5, ShaderFormat::SourceLM, 6));
    m_shaders.push_back(std::make_unique<CUnavailableShader>(6, 0, 4));
    m_shaders.push_back(std::make_unique<CUnavailableShader>(7, 0, 6));
    for (auto& s : m_shaders) s->CheckSupport();
}

CShaderInterface* CShaderList::GetShader(uint32_t kind) {
    if (kind < 8) return kind < m_shaders.size() ? m_shaders[kind].get() : nullptr;
    for (size_t i = 8; i < m_shaders.size(); ++i)
        if (m_shaders[i]->GetShaderKind() == kind) return m_shaders[i].get();
    return nullptr;
}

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
    GetShaderDevice()->SetTextureStageState(1, gfx::TSS::ColorOp, gfx::TOP::Disable);
}

void CTLShader::CheckSupport() {
    available = 1;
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
    GetShaderRasterizer()->SetupDeviceLights(nullptr);
}

void CSimpleLineShader::CheckSupport() {
    const bool tnl = GetShaderRasterizer() && GetShaderRasterizer()->HasHardwareTnL();
    available = hardware = tnl ? 1 : 0;
}
