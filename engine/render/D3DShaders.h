// A shader bundles what the hardware rasterizer sets on the device to draw one kind of vertex
// data: the vertex format, the buffer layout, the fixed states and the per-instance, per-texture
// and per-section constants. The list holds them by kind.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CD3DRasterizer;
class CMeshInstance;
class CTexture;

namespace platform::gfx {
class Device;
}

class CShaderInterface {
public:
    virtual ~CShaderInterface() = default;
    virtual uint32_t GetShaderKind() = 0;
    virtual uint32_t GetVertexFormat() = 0;
    virtual uint32_t GetShaderHandle() { return 0; }
    virtual int32_t GetBufferKind() { return -1; }
    virtual void Activate() {}
    virtual void SetMeshConstants(CMeshInstance*) {}
    virtual void SetMeshState(CTexture*) {}
    virtual void SetSectionState(CMeshInstance*, int32_t) {}
    virtual void CheckSupport() = 0;

    uint8_t available = 0;
    uint8_t hardware = 0;
};

namespace ShaderFormat {
constexpr uint32_t TL = 708;           // transformed position and 1/w, diffuse, specular, two uv sets
constexpr uint32_t Line = 194;         // position, diffuse, specular
constexpr uint32_t Source = 274;       // position, normal, one uv set
constexpr uint32_t SourceVC = 338;     // position, normal, diffuse, one uv set
constexpr uint32_t SourceLM = 530;     // position, normal, two uv sets
}  // namespace ShaderFormat

// Pre-transformed triangles; kind 0.
class CTLShader : public CShaderInterface {
public:
    uint32_t GetShaderKind() override { return 0; }
    uint32_t GetVertexFormat() override { return ShaderFormat::TL; }
    int32_t GetBufferKind() override { return 0; }
    void Activate() override;
    void CheckSupport() override;

protected:
    void ActivateStage0();
};

// Pre-transformed triangles with a light map on the second uv set; kind 1.
class CTL_LightMapShader : public CTLShader {
public:
    uint32_t GetShaderKind() override { return 1; }
    void Activate() override;
    void CheckSupport() override;
};

// Lines in world space; kind 2.
class CSimpleLineShader : public CShaderInterface {
public:
    uint32_t GetShaderKind() override { return 2; }
    uint32_t GetVertexFormat() override { return ShaderFormat::Line; }
    int32_t GetBufferKind() override { return 1; }
    void Activate() override;
    void CheckSupport() override;
};

class CShaderList {
public:
    CShaderList() = default;
    ~CShaderList() { DeleteShaders(); }
    CShaderList(const CShaderList&) = delete;
    CShaderList& operator=(const CShaderList&) = delete;

    void CreateShaders(CD3DRasterizer* rasterizer);
    void DeleteShaders() { m_shaders.clear(); }
    CShaderInterface* GetShader(uint32_t kind);
    size_t Size() const { return m_shaders.size(); }
    // The shader that draws the instance's mesh, or none (the mesh is then drawn through the
    // immediate path). The texture is passed but not read: one shader per instance.
    CShaderInterface* ChooseShader(CMeshInstance* instance, CTexture* texture);

private:
    std::vector<std::unique_ptr<CShaderInterface>> m_shaders;
};

class ShadedMesh;
// True when a face corner of the mesh carries a colour other than white.
bool HasColouredFaces(const ShadedMesh& mesh);

struct CMatrix44;
// The first rows of the matrix's transpose, that is its columns, into consecutive constant
// registers from reg on: how the vertex programs take their matrices.
void LoadConstantColumns(platform::gfx::Device* device, uint32_t reg, const CMatrix44& m, int count);

// The rasterizer the shaders were last created for, and its device.
CD3DRasterizer* GetShaderRasterizer();
platform::gfx::Device* GetShaderDevice();
