// The height-fog shaders of pre-lit and light-mapped geometry: a device vertex program fogs each
// vertex by its height below the fog band and its distance from the eye. Kind 6 draws the
// per-corner colours of terrain, sectioned meshes, the sky and generated meshes; kind 7 draws
// light-mapped meshes that reach into the fog band or carry animated textures.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/D3DShaders.h"

struct CCameraView;
class CFogState;

// The fog program's registers c7-c9 for a camera position and fog record: the eye, then (band
// top, inverse band height, inverse zero-visibility distance, floor), then (0, 0, 0, 1). Without
// an enabled record c8 is (0, 1, 1, 0); constant fog puts the band top at 100000 m.
void FogProgramConstants(const CCameraView* view, const CFogState* fog, float out[3][4]);
// The device states a vertex program that lights and fogs its vertices itself draws under: no
// fixed-function fog, lighting or vertex colour; stages 0-2 take their own texture coordinates
// untransformed.
void SetProgramStates(platform::gfx::Device* device);

class CTerrainFogShader : public CShaderInterface {
public:
    ~CTerrainFogShader() override;
    uint32_t GetShaderKind() override { return 6; }
    uint32_t GetVertexFormat() override { return m_handle; }
    int32_t GetBufferKind() override { return hardware ? 4 : 5; }
    void Activate() override;
    void SetMeshConstants(CMeshInstance* instance) override;
    void SetMeshState(CTexture* texture) override;
    void SetSectionState(CMeshInstance* instance, int32_t section) override;
    void CheckSupport() override;

protected:
    // Creates the program, in hardware, else for software vertex processing.
    void CreateProgram(const char* program, const std::vector<uint32_t>& declaration, const char* fallbackMessage);
    void LoadViewConstants();
    uint32_t m_handle = 0;
};

class CTerrainLMFogShader : public CTerrainFogShader {
public:
    uint32_t GetShaderKind() override { return 7; }
    int32_t GetBufferKind() override { return hardware ? 6 : 7; }
    void SetMeshState(CTexture*) override {}
    void SetSectionState(CMeshInstance* instance, int32_t section) override;
    void CheckSupport() override;
};
