// The hardware drawing device the hardware rasterizer talks to: display modes and capabilities,
// textures and render targets, vertex and index buffers with discard and no-overwrite locks,
// render and texture-stage states, lights and material, range fog and vertex-shader constants.
// Numbers of formats, states and operations are the classic device's own, so the rasterizer's
// tables read as they are written; the OpenGL backend (platform/gl) emulates the fixed-function
// stages with generated shaders. A recording implementation lets tests drive the rasterizer
// without a display.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform::gfx {

enum class Result : int32_t {
    Ok = 0,
    WrongTextureFormat,
    UnsupportedColorOperation,
    UnsupportedColorArg,
    UnsupportedAlphaOperation,
    UnsupportedAlphaArg,
    TooManyOperations,
    ConflictingTextureFilter,
    UnsupportedFactorValue,
    ConflictingRenderState,
    UnsupportedTextureFilter,
    ConflictingTexturePalette,
    DriverInternalError,
    NotFound,
    MoreData,
    DeviceLost,
    DeviceNotReset,
    NotAvailable,
    OutOfVideoMemory,
    InvalidDevice,
    InvalidCall,
    DriverInvalidCall,
    Fail,
    OutOfMemory,
    InvalidArg,
};

// Pixel formats.
namespace Format {
constexpr uint32_t Unknown = 0;
constexpr uint32_t R8G8B8 = 20, A8R8G8B8 = 21, X8R8G8B8 = 22, R5G6B5 = 23, X1R5G5B5 = 24,
                   A1R5G5B5 = 25, A4R4G4B4 = 26, R3G3B2 = 27, A8 = 28, A8R3G3B2 = 29,
                   X4R4G4B4 = 30;
constexpr uint32_t D16Lockable = 70, D32 = 71, D15S1 = 73, D24S8 = 75, D16 = 80, D24X8 = 77,
                   D24X4S4 = 79;
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t DXT1 = FourCC('D', 'X', 'T', '1'), DXT2 = FourCC('D', 'X', 'T', '2'),
                   DXT3 = FourCC('D', 'X', 'T', '3'), DXT4 = FourCC('D', 'X', 'T', '4'),
                   DXT5 = FourCC('D', 'X', 'T', '5');
}  // namespace Format

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMemory = 2 };
enum class ResourceType : uint32_t { Surface = 1, Texture = 3, CubeTexture = 5 };

namespace Usage {
constexpr uint32_t RenderTarget = 0x1, DepthStencil = 0x2, WriteOnly = 0x8,
                   SoftwareProcessing = 0x10, Dynamic = 0x200;
}
namespace Lock {
constexpr uint32_t ReadOnly = 0x10, NoSysLock = 0x800, NoOverwrite = 0x1000, Discard = 0x2000;
}
namespace ClearFlags {
constexpr uint32_t Target = 0x1, ZBuffer = 0x2, Stencil = 0x4;
}

// Vertex format bits of fixed-function vertices.
namespace Fvf {
constexpr uint32_t Xyz = 0x2, XyzRhw = 0x4, Normal = 0x10, Diffuse = 0x40, Specular = 0x80;
constexpr uint32_t Tex1 = 0x100, Tex2 = 0x200;
constexpr uint32_t TexCountMask = 0xF00;
}

enum class Primitive : uint32_t { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4 };
enum class TransformKind : uint32_t { View = 2, Projection = 3, Texture0 = 16, Texture1 = 17, World = 256 };

// Render states.
namespace RS {
constexpr uint32_t ZEnable = 7, FillMode = 8, ShadeMode = 9, LinePattern = 10, ZWriteEnable = 14,
                   AlphaTestEnable = 15, SrcBlend = 19, DestBlend = 20, CullMode = 22, ZFunc = 23,
                   AlphaRef = 24, AlphaFunc = 25, DitherEnable = 26, AlphaBlendEnable = 27,
                   FogEnable = 28, SpecularEnable = 29, FogColor = 34, FogTableMode = 35,
                   FogStart = 36, FogEnd = 37, EdgeAntialias = 40, ZBias = 47,
                   RangeFogEnable = 48, TextureFactor = 60, Clipping = 136, Lighting = 137,
                   Ambient = 139, FogVertexMode = 140, ColorVertex = 141, NormalizeNormals = 143,
                   DiffuseMaterialSource = 145, SpecularMaterialSource = 146,
                   AmbientMaterialSource = 147, EmissiveMaterialSource = 148,
                   ClipPlaneEnable = 152, SoftwareVertexProcessing = 153;
constexpr uint32_t Count = 256;
}
namespace Blend {
constexpr uint32_t Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5,
                   InvSrcAlpha = 6, DestAlpha = 7, InvDestAlpha = 8, DestColor = 9,
                   InvDestColor = 10;
}
namespace Cmp {
constexpr uint32_t Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6,
                   GreaterEqual = 7, Always = 8;
}
namespace Cull {
constexpr uint32_t None = 1, Clockwise = 2, CounterClockwise = 3;
}
namespace Fill {
constexpr uint32_t Point = 1, Wireframe = 2, Solid = 3;
}
namespace FogMode {
constexpr uint32_t None = 0, Exp = 1, Exp2 = 2, Linear = 3;
}
namespace MaterialSource {
constexpr uint32_t Material = 0, Color1 = 1, Color2 = 2;
}

// Texture-stage states and their values.
namespace TSS {
constexpr uint32_t ColorOp = 1, ColorArg1 = 2, ColorArg2 = 3, AlphaOp = 4, AlphaArg1 = 5,
                   AlphaArg2 = 6, TexCoordIndex = 11, AddressU = 13, AddressV = 14,
                   MagFilter = 16, MinFilter = 17, MipFilter = 18, MipMapLodBias = 19,
                   MaxAnisotropy = 21, TextureTransformFlags = 24;
constexpr uint32_t Count = 32;
}
namespace TOP {
constexpr uint32_t Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4, Modulate2x = 5,
                   Add = 7, BlendFactorAlpha = 14, ModulateAlphaAddColor = 18;
}
namespace TA {
constexpr uint32_t Diffuse = 0, Current = 1, Texture = 2, TFactor = 3, Specular = 4;
}
namespace TexCoord {
constexpr uint32_t CameraSpaceReflectionVector = 0x30000;
}
namespace TTF {
constexpr uint32_t Disable = 0, Count2 = 2, Count3 = 3;
}
namespace Address {
constexpr uint32_t Wrap = 1, Mirror = 2, Clamp = 3;
}
namespace Filter {
constexpr uint32_t None = 0, Point = 1, Linear = 2, Anisotropic = 3;
}

// Capability bits.
namespace DevCaps {
constexpr uint32_t HwTransformAndLight = 0x10000;
}
namespace TextureCaps {
constexpr uint32_t CubeMap = 0x800;
}
namespace FilterCaps {
constexpr uint32_t MinPoint = 0x100, MinLinear = 0x200, MinAnisotropic = 0x400,
                   MipPoint = 0x10000, MipLinear = 0x20000, MagPoint = 0x1000000,
                   MagLinear = 0x2000000, MagAnisotropic = 0x4000000;
}

struct Caps {
    uint32_t deviceType = 1;
    uint32_t adapterOrdinal = 0;
    uint32_t devCaps = 0;
    uint32_t textureCaps = 0;
    uint32_t textureFilterCaps = 0;
    uint32_t textureOpCaps = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxActiveLights = 0;
    uint32_t vertexShaderVersion = 0;
    uint32_t maxVertexShaderConst = 0;
};

struct DisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    uint32_t format = Format::Unknown;
};

struct PresentParameters {
    uint32_t backBufferWidth = 0, backBufferHeight = 0;
    uint32_t backBufferFormat = Format::Unknown;
    uint32_t backBufferCount = 1;
    bool windowed = true;
    bool autoDepthStencil = true;
    uint32_t depthStencilFormat = Format::Unknown;
    bool lockableBackBuffer = true;
    uint32_t refreshRate = 0;
    bool intervalOne = false;  // full screen waits for one vertical blank; windowed the default
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0.0f;
};

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

struct Light {
    LightType type = LightType::Directional;
    ColorValue diffuse, specular, ambient;
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float range = 0, falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

// 4 x 4 by rows; points are row vectors (p' = p x M).
struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct SurfaceInfo {
    uint32_t format = Format::Unknown;
    uint32_t width = 0, height = 0;
    uint32_t usage = 0;
    Pool pool = Pool::Default;
};

struct LockedRect {
    int32_t pitch = 0;
    uint8_t* bits = nullptr;
};

class Surface {
public:
    virtual ~Surface() = default;
    virtual SurfaceInfo Describe() const = 0;
    virtual Result LockRect(LockedRect& out, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};
using SurfacePtr = std::shared_ptr<Surface>;

class BaseTexture {
public:
    virtual ~BaseTexture() = default;
    virtual uint32_t LevelCount() const = 0;
    virtual bool IsCube() const = 0;
};
using BaseTexturePtr = std::shared_ptr<BaseTexture>;

class Texture : public BaseTexture {
public:
    bool IsCube() const override { return false; }
    virtual SurfacePtr GetSurfaceLevel(uint32_t level) = 0;
    SurfaceInfo LevelDesc(uint32_t level) {
        SurfacePtr s = GetSurfaceLevel(level);
        return s ? s->Describe() : SurfaceInfo();
    }
};
using TexturePtr = std::shared_ptr<Texture>;

class CubeTexture : public BaseTexture {
public:
    bool IsCube() const override { return true; }
    virtual SurfacePtr GetCubeMapSurface(uint32_t face, uint32_t level) = 0;
};
using CubeTexturePtr = std::shared_ptr<CubeTexture>;

class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
    virtual uint32_t SizeBytes() const = 0;
    virtual Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};
using VertexBufferPtr = std::shared_ptr<VertexBuffer>;

class IndexBuffer {
public:
    virtual ~IndexBuffer() = default;
    virtual uint32_t SizeBytes() const = 0;
    virtual Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};
using IndexBufferPtr = std::shared_ptr<IndexBuffer>;

// A programmable vertex stage: a handle the device gave for one of its own vertex programs.
// Handles are above 0xFFFF, so they never collide with a vertex format.
using ShaderHandle = uint32_t;
constexpr ShaderHandle kFirstShaderHandle = 0x10000;

// The device's skinning vertex program ("skinned:" followed by bones, point and directional light
// slots and the cube, fog and uv-transform switches, as "4,2,2,1,1,1") and where it keeps its
// constants. Bone k's matrix, transposed, takes registers 3k to 3k + 2; every other constant one
// register per row or value.
namespace SkinRegister {
constexpr uint32_t Palette = 0;  // 24 bones of 3 registers
constexpr uint32_t Constants = 72;
constexpr uint32_t WorldViewProjection = 73;  // 4 rows of the transpose
constexpr uint32_t CubeMatrix = 77;           // 3
constexpr uint32_t UvTransform = 80;          // 2
constexpr uint32_t Ambient = 82;
constexpr uint32_t DirLightDirection = 83;  // 2 slots
constexpr uint32_t DirLightDiffuse = 85;    // 2
constexpr uint32_t PointLightPosition = 87;  // 2
constexpr uint32_t PointLightDiffuse = 89;   // 2
constexpr uint32_t HeightFogPlane = 91;
constexpr uint32_t HeightFogConst = 92;
constexpr uint32_t EyePosition = 93;
constexpr uint32_t EyeVector = 94;
constexpr uint32_t Count = 96;
}  // namespace SkinRegister

// The adapter: what exists before a device does.
class Adapter {
public:
    virtual ~Adapter() = default;
    virtual uint32_t AdapterCount() = 0;
    virtual std::vector<DisplayMode> EnumerateModes(uint32_t adapter) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                     uint32_t usage, ResourceType type, uint32_t format) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType,
                                          uint32_t displayFormat, uint32_t targetFormat,
                                          uint32_t depthFormat) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps& out) = 0;
    virtual std::unique_ptr<class Device> CreateDevice(uint32_t adapter, uint32_t deviceType,
                                                       WindowHandle window, bool hardwareVertexProcessing,
                                                       PresentParameters& params, Result& result) = 0;
};

class Device {
public:
    virtual ~Device() = default;

    virtual Result TestCooperativeLevel() = 0;
    virtual Result Reset(PresentParameters& params) = 0;
    virtual void GetDeviceCaps(Caps& out) = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;

    virtual SurfacePtr GetBackBuffer() = 0;
    virtual SurfacePtr GetDepthStencilSurface() = 0;
    virtual Result SetRenderTarget(const SurfacePtr& target, const SurfacePtr& depth) = 0;
    virtual Result GetViewport(Viewport& out) = 0;
    virtual Result SetViewport(const Viewport& viewport) = 0;

    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    virtual Result Present() = 0;
    virtual Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;

    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 uint32_t format, Pool pool, TexturePtr& out) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                     Pool pool, CubeTexturePtr& out) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                             SurfacePtr& out) = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                      bool lockable, SurfacePtr& out) = 0;
    // Copies the whole source surface into the destination (same size and format).
    virtual Result CopyRects(const SurfacePtr& source, const SurfacePtr& destination) = 0;

    virtual Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool,
                                      VertexBufferPtr& out) = 0;
    virtual Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, Pool pool,
                                     IndexBufferPtr& out) = 0;

    virtual Result SetTransform(TransformKind kind, const Matrix& matrix) = 0;
    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual Result SetTexture(uint32_t stage, const BaseTexturePtr& texture) = 0;
    virtual BaseTexturePtr GetTexture(uint32_t stage) = 0;
    virtual Result SetMaterial(const Material& material) = 0;
    virtual Result SetLight(uint32_t index, const Light& light) = 0;
    virtual Result LightEnable(uint32_t index, bool on) = 0;

    // A vertex format (FVF bits) or a shader handle from CreateVertexShader.
    virtual Result SetVertexShader(uint32_t fvfOrHandle) = 0;
    // program names one of the device's own vertex programs; declaration lists the stream's
    // inputs as (register, type) pairs, type 0 float1 .. 3 float4, 4 packed colour bytes.
    virtual Result CreateVertexShader(const std::vector<uint32_t>& declaration,
                                      const std::string& program, uint32_t usage,
                                      ShaderHandle& out) = 0;
    virtual Result DeleteVertexShader(ShaderHandle handle) = 0;
    virtual Result SetVertexShaderConstant(uint32_t reg, const float* data, uint32_t count) = 0;

    virtual Result SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t stride) = 0;
    virtual Result SetIndices(const IndexBufferPtr& buffer, uint32_t baseVertex) = 0;
    virtual Result DrawPrimitive(Primitive type, uint32_t startVertex, uint32_t count) = 0;
    virtual Result DrawIndexedPrimitive(Primitive type, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t count) = 0;
    virtual Result DrawIndexedPrimitiveUP(Primitive type, uint32_t minIndex, uint32_t vertexCount,
                                          uint32_t count, const uint16_t* indices,
                                          const void* vertices, uint32_t stride) = 0;

    // The current render target as a BMP file.
    virtual Result SaveRenderTargetBmp(const std::string& path) = 0;
};

// Bytes per pixel and masks of a format (1 byte for DXT2-5, 0 for unknown ones).
struct FormatMasks {
    uint32_t bytes = 0, alpha = 0, red = 0, green = 0, blue = 0;
};
FormatMasks DescribeFormat(uint32_t format);

// Compresses 32-bit pixels (bytes blue, green, red, alpha per pixel, rows pitch bytes apart) into
// DXT3 blocks, 16 bytes per 4 x 4 block, rows of blocks blockPitch bytes apart. Without alpha the
// blocks are opaque.
void CompressDxt3(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch, bool hasAlpha,
                  uint8_t* blocks, uint32_t blockPitch);

// The texture memory the OpenGL device reports as available: a setting, since OpenGL does not say.
constexpr uint32_t kDefaultAvailableTextureMemory = 67108864;
void SetAvailableTextureMemory(uint32_t bytes);
uint32_t AvailableTextureMemory();

// The OpenGL 3.3 core adapter; null when none can be made (no display, no GL 3.3). why says why.
std::unique_ptr<Adapter> CreateGlAdapter(std::string& why);

// Marks the current OpenGL context as reset, as a driver with reset notification does after a GPU
// reset: the device's next TestCooperativeLevel answers DeviceLost, the one after DeviceNotReset,
// and its Reset makes a new context. Nothing happens without an OpenGL adapter.
void SimulateGlContextReset();

}  // namespace platform::gfx
