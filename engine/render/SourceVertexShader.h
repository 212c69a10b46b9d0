// The fixed-function shaders of untransformed mesh vertices: lit (kind 3), lit with the vertex
// colour as emissive (kind 4) and unlit base times light-map page (kind 5), all with linear range
// fog whose start and end come per instance from the fog record.
#pragma once

#include <vector>

#include "engine/render/D3DShaders.h"

class CFogState;

class CSourceVertexShader : public CShaderInterface {
public:
    uint32_t GetShaderKind() override { return 3; }
    uint32_t GetVertexFormat() override { return ShaderFormat::Source; }
    int32_t GetBufferKind() override { return 2; }
    void Activate() override;
    void SetMeshConstants(CMeshInstance* instance) override;
    void SetMeshState(CTexture* texture) override;
    void CheckSupport() override;

protected:
    // The world transform, the material from the instance's colour and opacity, the fog.
    void SetTransformMaterialFog(CMeshInstance* instance);
};

class CSourceVertexShaderVC : public CSourceVertexShader {
public:
    uint32_t GetShaderKind() override { return 4; }
    uint32_t GetVertexFormat() override { return ShaderFormat::SourceVC; }
    int32_t GetBufferKind() override { return 4; }
    void Activate() override;
    // As kind 3, and the colour sources for the instance: while it fades the material carries
    // its opacity.
    void SetMeshConstants(CMeshInstance* instance) override;

private:
    void SetSources(bool fading);
    int8_t m_fading = -1;  // the sources last set: 0 painted, 1 fading, -1 none since Activate
};

class CSourceVertexShaderLightmaps : public CSourceVertexShader {
public:
    uint32_t GetShaderKind() override { return 5; }
    uint32_t GetVertexFormat() override { return ShaderFormat::SourceLM; }
    int32_t GetBufferKind() override { return 6; }
    void Activate() override;
    void SetMeshConstants(CMeshInstance* instance) override { SetTransformMaterialFog(instance); }
    void SetMeshState(CTexture*) override {}
    void SetSectionState(CMeshInstance* instance, int32_t section) override;
    void CheckSupport() override;
};

// The base texture of the section's first face (loaded when needed) on stage 0 and that face's
// light-map page on stage 1; section -1 or no instance binds none.
void ApplySectionTextures(CMeshInstance* instance, int32_t section);

// The lights of an instance as the device takes them: its weighted light set, then its own.
struct EngineLight;
void CollectInstanceLights(CMeshInstance* instance, std::vector<EngineLight>& out);

// Linear range-fog start and end for an instance at height z: everything in fog colour for a
// silhouette, nothing visible without an enabled record, else from the height factor and floor.
void RangeFogBounds(const CFogState* fog, float z, bool silhouette, float& start, float& end);
