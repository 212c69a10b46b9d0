// The skinned-mesh shader, assembled for its key from the device's own vertex-program fragments.
#pragma once

#include <cstdint>

#include "engine/render/D3DShaders.h"

struct DynamicShaderKey {
    uint8_t bones = 4;
    uint8_t pointLights = 2;
    uint8_t directionalLights = 2;
    uint8_t cubeMap = 0;
    uint8_t spare = 0;
    uint8_t heightFog = 1;
    uint8_t uvTransform = 1;

    uint32_t Kind() const {
        return 8u + bones +
               4u * (pointLights + 8u * (directionalLights + 8u * (cubeMap + 2u * (spare + 2u * (heightFog + 2u * uvTransform)))));
    }
};

class CDynamicShader : public CShaderInterface {
public:
    explicit CDynamicShader(const DynamicShaderKey& key);
    ~CDynamicShader() override;
    uint32_t GetShaderKind() override { return m_kind; }
    uint32_t GetVertexFormat() override { return m_handle; }
    int32_t GetBufferKind() override { return m_bufferKind; }
    // Links the program for the key: in hardware, else for software vertex processing.
    void CheckSupport() override;
    void Activate() override;
    // Transform, eye, lights and height fog of the instance into the program's constants.
    void SetMeshConstants(CMeshInstance* instance) override;
    // The section's texture and uv transform, and its bone palette when it changed.
    void SetSectionState(CMeshInstance* instance, int32_t section) override;
    uint32_t PaletteSize() const { return m_paletteSize; }
    const DynamicShaderKey& Key() const { return m_key; }

private:
    DynamicShaderKey m_key;
    uint32_t m_kind;
    uint32_t m_handle = 0;
    int32_t m_bufferKind = -1;
    uint32_t m_paletteSize = 0;
    int64_t m_cachedPalette = -1;
};
