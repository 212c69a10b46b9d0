// The hardware rasterizer: the rasterizer interface on the graphics device (platform/GraphicsDevice.h),
// with its device and surfaces (GraphicsContext), the texture cache, the shader list, immediate
// triangles and lines, render states and the texture stages that a texture asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Matrix44.h"
#include "engine/core/Vector3.h"
#include "engine/render/CachingRasterizer.h"
#include "engine/render/D3DShaders.h"
#include "engine/render/FixedTextureCache.h"
#include "engine/render/MeshBufferPool.h"
#include "platform/GraphicsDevice.h"

struct DisplayDescription;
class ShadedMesh;

// What the device light set-up reads of an engine light: kind 1 ambient, 2 directional, 3 point,
// 4 spot; colour times weight; world position and x axis; reach; falloff kind; cone half-angles.
struct EngineLight {
    uint32_t kind = 0;
    float color[3] = {1, 1, 1};
    float weight = 1.0f;
    float position[3] = {0, 0, 0};
    float xAxis[3] = {1, 0, 0};
    float outerLength = 0.0f;
    float outerRange = 0.0f;
    uint32_t falloffKind = 0;
    float innerHalfAngle = 0.0f, outerHalfAngle = 0.0f;
};

// The window's device, its default surfaces and what drawing goes to now.
class GraphicsContext {
public:
    struct Target {
        platform::gfx::SurfacePtr surface, depth;
        platform::gfx::Viewport viewport;
    };

    explicit GraphicsContext(platform::gfx::Adapter* adapter) : adapter(adapter) {}
    ~GraphicsContext() { Release(); }
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    bool Create(platform::WindowHandle window, bool fullScreen, const platform::gfx::DisplayMode& mode,
                uint32_t adapterIndex, uint32_t deviceType);
    bool Release();
    bool Reset();
    bool Present();
    // x0, y0, z0, x1, y1, z1, or null for the whole current target with depth 0..1.
    void SetViewport(const float* rect);
    bool SetRenderTarget(const Target& target);
    bool RestoreRenderTarget();
    bool TargetIsDefault() const { return current.surface == defaults.surface; }

    platform::gfx::Adapter* adapter;
    platform::WindowHandle window = nullptr;
    uint8_t fullScreen = 0;
    std::unique_ptr<platform::gfx::Device> device;
    platform::gfx::PresentParameters presentParameters;
    Target defaults, current;
    platform::gfx::Caps caps;
    uint32_t adapterIndex = 0;

private:
    void TakeDefaults();
    long depthReferences = 0, targetReferences = 0;
};

// One of the four per-frame buffers of mesh drawing: the first lock of a frame discards.
struct DynamicBuffer {
    platform::gfx::VertexBufferPtr vertices;
    platform::gfx::IndexBufferPtr indices;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint8_t discardPending = 0;
    void Release() { vertices.reset(), indices.reset(), capacity = 0, used = 0; }
    bool Exists() const { return vertices || indices; }
};

// The 20-byte vertex of the line batch.
struct LineVertex {
    float x, y, z;
    uint32_t diffuse;
    uint32_t specular;  // alpha carries the fog factor
};

class CD3DRasterizer : public CCachingRasterizer {
public:
    explicit CD3DRasterizer(platform::gfx::Adapter* adapter);
    // Keeps the adapter for its own life (null: Init tells the user and fails).
    explicit CD3DRasterizer(std::unique_ptr<platform::gfx::Adapter> adapter);
    ~CD3DRasterizer() override;

    bool Init(platform::WindowHandle window, const DisplayDescription& display, bool safeMode,
              bool withSavedSurfaces);

    // Frame.
    bool BeginFrame() override;
    void EndFrame() override;
    void Present() override;
    void RestoreDevice() override;
    bool IsInFrame() override { return m_inFrame != 0; }
    bool IsWindowed() override { return m_context->fullScreen == 0; }

    // Surfaces.
    CSurfaceDesc* GetBackBufferDesc() override { return &m_backBufferDesc; }
    CSurfaceDesc* LockBackBuffer() override;
    void UnlockBackBuffer() override;
    CSurfaceDesc* LockFrontBuffer() override { return nullptr; }
    CSurfaceDesc* LockZBuffer() override;
    void UnlockZBuffer() override;
    void SaveScreenshot(const char* fileName) override;
    bool SaveDepthCopy() override;
    bool RestoreDepthCopy() override;
    bool SaveColorCopy() override;
    bool RestoreColorCopy() override;
    bool CreateSavedSurfaces();

    // Target, transforms, clearing.
    bool SetRenderTarget(CTexture* texture, int index, int face, bool withDepth) override;
    void SetTransforms(CCameraView* view, const float* rect) override;
    void Clear(bool clearDepth, bool clearTarget, uint32_t color) override;

    // States.
    void SetFog(bool on) override;
    void SetFogColor(uint32_t color) override;
    void SetFogRecord(CFogState* fog) override { m_fog = fog; }
    CFogState* FogRecord() const { return m_fog; }
    void SetupTextureStages(bool filtered) override;
    void SetCulling(bool on) override;
    bool GetCulling() override { return m_culling != 0; }
    void SetZWrite(bool on) override;
    void SetZEnable(bool on, uint32_t) override;
    void SetDrawingEnabled(bool on) override { m_drawingEnabled = on ? 1 : 0; }
    void SetMipmapping(bool on) override;
    void SetShowStats(bool on) override { m_showStats = on ? 1 : 0; }
    void SetFeatureFlag(bool on) override { m_cubeMapFeature = on ? 1 : 0; }
    void SetWireframe(bool on) override;
    void SetAlphaTest(bool on, uint32_t reference) override;
    void SetAlphaBlend(bool on) override;
    void ForceSoftwareTnL(bool on) override { m_forceSoftwareTnL = on ? 1 : 0; }
    bool HasHardwareTnL() override;
    bool SupportsVertexShader11() override;
    void SetMaterialColor(const float rgb[3], uint32_t alpha);
    bool SupportsCubeMaps();
    bool SupportsSelectArg2();

    // Drawing.
    void DrawPrimitives(const TLVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                        uint32_t triangleCount, CTexture* texture, CTexture* secondTexture, uint32_t unused) override;
    void DrawLines(const TLVertex* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t lineCount) override;
    void AddLine(const CVector3& from, const CVector3& to, uint32_t fromColor, uint32_t toColor) override;
    void FlushLines();

    // Textures.
    int GetTextureCacheState(int index) override;
    void SetCubeTargetSizes(const std::vector<uint32_t>& sizes) override;
    bool LoadTexture(CTexture* texture) override;
    void ReleaseTexture(CTexture* texture, bool keepCopy) override;
    bool LockTexture(CTexture* texture, CSurfaceDesc* out) override;
    void UnlockTexture(CTexture* texture) override;
    void ReleaseTextures() override { m_cache->ReleaseSurfaces(); }
    void FlushTextureCache() override { m_cache->Flush(); }
    uint32_t TextureFlushCount() const override { return m_cache->FlushCount(); }
    void SaveTextureAsTarga(CTexture* texture, const char* fileName) override;
    void ReadBackTexture(CTexture* texture, CTexture* destination) override;

    // Texture stages and lights.
    void ApplyTextures(CTexture* base, CTexture* lightMap);
    uint32_t SetupDeviceLights(const std::vector<EngineLight>* lights);

    // The draw-state cache.
    void BindDrawState(CShaderInterface* shader, const platform::gfx::VertexBufferPtr& vertices,
                       const platform::gfx::IndexBufferPtr& indices, CMeshInstance* instance, CTexture* texture,
                       int32_t section);
    void SetViewInstance(CMeshInstance* instance);
    const CVector3& ViewForward() const { return m_viewForward; }
    float ViewDepth() const { return m_viewDepth; }

    // Mesh device data and mesh drawing.
    void RegisterMesh(CMeshInstance* instance) override;
    bool PrepareMeshDeviceData(CMeshInstance* instance) override;
    bool DrawMesh(CMeshInstance* instance, uint32_t flags) override;
    void DrawMeshBatch(CMeshSection* section, TranslucentQueue* queue) override;
    void DrawMeshSection(CMeshSection* section, uint32_t face) override;
    void SetSectionFrame(uint32_t frame) override { m_sectionFrame = frame; }
    void DrawTranslucentFaces(CMeshInstance* instance);
    // Takes a leaving instance off the pending list.
    void ForgetPending(CMeshInstance* instance);
    const std::vector<CMeshInstance*>& Pending() const { return m_pending; }
    uint32_t MeshDrawCalls() const { return m_counters[3]; }

    // The per-frame buffers: the first lock of a frame discards, later ones append; a lock past
    // the capacity grows the buffer. first is the element the lock starts at; null on failure.
    enum DynamicKind { kDynamicSourceVertices, kDynamicIndices, kDynamicTLVertices, kDynamicSoftwareIndices };
    uint8_t* LockDynamic(DynamicKind which, uint32_t count, uint32_t& first);
    void UnlockDynamic(DynamicKind which);
    uint32_t StreamRebinds() const { return m_counters[2]; }

    // Access for the shaders and tests.
    platform::gfx::Device* Device() { return m_context->device.get(); }
    GraphicsContext& Context() { return *m_context; }
    CFixedTextureCache& Cache() { return *m_cache; }
    CShaderList& Shaders() { return *m_shaders; }
    CMeshBufferPool& Pool() { return *m_pool; }
    CShaderInterface* CurrentShader() { return m_currentShader; }
    const platform::gfx::Material& Material() const { return m_material; }
    CCameraView* View() const { return m_view; }
    const CMatrix44& ViewMatrix() const { return m_viewMatrix; }
    const CMatrix44& ProjectionMatrix() const { return m_projection; }
    platform::gfx::Material& MutableMaterial() { return m_material; }
    uint32_t TrianglesThisFrame() const { return m_counters[0]; }
    const DynamicBuffer& Dynamic(int i) const { return m_dynamic[i]; }
    uint32_t LineCount() const { return m_lineCount; }
    bool HasTempZBuffer() const { return m_tempZ != nullptr; }
    // The world clock in seconds that the texture cache's stamps come from.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }
    // State read by the texture stages.
    void SetInstanceMirrored(bool mirrored) { m_instanceMirrored = mirrored ? 1 : 0; }
    void SetCurrentInstance(CMeshInstance* instance) { m_currentInstance = instance; }
    uint32_t TextureBinds() const { return m_textureBinds; }

    // The bad markers the caches start a frame with.
    static CTexture* const kNoTexture;

private:
    std::unique_ptr<platform::gfx::Adapter> m_ownedAdapter;  // first member: it outlives the device
    void CreateDeviceObjects();
    void ReleaseDeviceObjects();
    platform::gfx::SurfacePtr GetTempZBuffer(const platform::gfx::SurfacePtr& surface);
    void SetDefaultRenderStates();
    void RefreshBackBufferDesc();
    void UntexturedSetup();
    void SetCullMode(uint32_t mode);
    bool CreateDynamicBuffer(DynamicBuffer& buffer, uint32_t elements, bool indices, uint32_t usage,
                             uint32_t elementSize, uint32_t fvf);
    bool ResetDevice();

    std::unique_ptr<GraphicsContext> m_context;
    std::unique_ptr<CShaderList> m_shaders;
    std::unique_ptr<CMeshBufferPool> m_pool;
    std::unique_ptr<CFixedTextureCache> m_cache;
    CFogState* m_fog = nullptr;
    CCameraView* m_view = nullptr;
    CSurfaceDesc m_backBufferDesc;
    CSurfaceDesc m_depthDesc;
    uint8_t m_culling = 0, m_drawingEnabled = 0, m_showStats = 0, m_cubeMapFeature = 1, m_forceSoftwareTnL = 0;
    std::string m_pendingScreenshot;
    platform::gfx::Material m_material;
    platform::gfx::SurfacePtr m_savedColor, m_savedDepth;
    uint32_t m_counters[5] = {};
    CMatrix44 m_projection, m_viewMatrix;
    uint8_t m_viewMirrored = 0;
    uint8_t m_instanceMirrored = 0;
    CShaderInterface* m_currentShader = nullptr;
    platform::gfx::SurfacePtr m_tempZ;
    DynamicBuffer m_dynamic[4];  // source vertices, indices, pre-transformed vertices, software indices
    platform::gfx::VertexBufferPtr m_lineBuffer;
    uint8_t* m_lineLock = nullptr;
    uint32_t m_lineCapacity = 0, m_lineCount = 0;
    uint8_t m_inFrame = 0;
    std::vector<uint32_t> m_readBack;
    std::function<double()> m_clock;

    // Texture-stage cache.
    CTexture* m_currentBaseTexture = nullptr;
    CTexture* m_currentLightMap = nullptr;
    uint32_t m_activeStages = 0;
    uint32_t m_addressBits = 0;
    uint32_t m_blendPreset = 0;
    uint32_t m_alphaReference = 0;
    uint8_t m_blendEnabled = 1;
    float m_blendMaterialAlpha = 1.0f;  // the material alpha blending was last decided with
    uint32_t m_cullMode = platform::gfx::Cull::None;
    float m_environmentStrength = 0.0f;
    float m_lodBias = 0.0f;
    uint8_t m_zWrite = 1;
    uint32_t m_deviceLightCount = 0;
    uint32_t m_textureBinds = 0;

    // Mesh drawing.
    struct TranslucentFace {
        CTexture* texture;
        uint32_t section, face;
        float depth;
    };
    bool DrawSection(CMeshInstance* instance, uint32_t section, CTexture* texture);
    // The vertex-buffer section an octree section draws from: its own number, or for a patch
    // section the one holding its first face; kNotFound when there is none.
    static uint32_t BatchSection(const CMeshSection* section);
    void BuildPending();
    void ReleasePending();
    bool IsTranslucent(CMeshInstance* instance, CTexture* texture) const;
    float FaceDepth(const ShadedMesh* mesh, uint32_t face) const;
    std::vector<CMeshInstance*> m_pending;
    std::vector<TranslucentFace> m_translucent;
    uint32_t m_sectionFrame = 0;  // the front end's frame of the scene being drawn
    CVector3 m_viewForward;
    float m_viewDepth = 0.0f;

    // Draw-state cache.
    CMeshInstance* m_currentInstance = nullptr;
    CTexture* m_currentTexture = nullptr;
    int32_t m_currentSection = -1;
    uint32_t m_currentVertexShader = 0xFFFFFFFF;
    uint32_t m_currentPixelShader = 0xFFFFFFFF;
    platform::gfx::VertexBufferPtr m_currentVertexBuffer;
    platform::gfx::IndexBufferPtr m_currentIndexBuffer;
};

// The hardware rasterizer on the machine's OpenGL device, initialised; null when there is no usable
// device (without GL 3.3 the user is told), and the caller goes on with the software rasterizer.
CD3DRasterizer* CreateHardwareRasterizer(platform::WindowHandle window, const DisplayDescription& display,
                                         bool safeMode);

// The text printed after a failed device call.
const char* GetD3DErrorText(platform::gfx::Result code);

// Moves point towards other until it lies inside left..right, top..bottom (screen x and y only).
void ClipLineToRect(TLVertex& point, const TLVertex& other, float left, float top, float right, float bottom);
// Copies a rectangle between two descriptors of one pixel size, clipped to both; false when
// either has no pixels or their pixel sizes differ.
bool BlitClipped(const CSurfaceDesc* destination, int dx, int dy, int width, int height, const CSurfaceDesc* source,
                 int sx, int sy);
// Fills a descriptor from a device surface, locking it when asked (false when the lock failed).
bool DescribeD3DSurface(CSurfaceDesc& out, const platform::gfx::SurfacePtr& surface, bool lock);
