#include "engine/render/DynamicShader.h"

#include "engine/core/DebugPrintf.h"
#include "engine/render/D3DRasterizer.h"

namespace gfx = platform::gfx;

CDynamicShader::CDynamicShader(const DynamicShaderKey& key) : m_key(key), m_kind(key.Kind()) {}

CDynamicShader::~CDynamicShader() {
    if (m_handle && GetShaderDevice()) GetShaderDevice()->DeleteVertexShader(m_handle);
}

void CDynamicShader::CheckSupport() {
    available = 0;
    hardware = 0;
    gfx::Device* d = GetShaderDevice();
    if (!d) return;
    const bool skinned = m_key.bones > 0;
    // Stream 0: position, normal, uv; skinned also the weight and offset bytes.
    std::vector<uint32_t> declaration = {0, 2, 1, 2, 6, 1};
    if (skinned) declaration.insert(declaration.end(), {11, 4, 12, 4});
    const int32_t layout = skinned ? 8 : 2;
    if (skinned) m_paletteSize = (81u - 2u * (m_key.pointLights + m_key.directionalLights)) / 3u;
    const std::string program = "dynamic:" + std::to_string(m_kind);
    if (d->CreateVertexShader(declaration, program, 0, m_handle) == gfx::Result::Ok) {
        hardware = 1;
        m_bufferKind = layout;
    } else {
        DebugPrintf("CDynamicShader: Linking Shader in Software!\n");
        if (d->CreateVertexShader(declaration, program, gfx::Usage::SoftwareProcessing, m_handle) != gfx::Result::Ok) {
            m_handle = 0;
            return;
        }
        m_bufferKind = layout + 1;
    }
    available = 1;
}
