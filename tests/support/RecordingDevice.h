// A graphics adapter and device in memory that record every call: the hardware rasterizer runs
// against it without a display. Surfaces hold real bytes, so locks, copies and fills can be
// checked; results of creation and of the cooperative-level test can be scripted.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/GraphicsDevice.h"

namespace testsupport {

namespace gfx = platform::gfx;

class RecordingDevice;

// A surface whose pixels live in a byte vector. The members are public so that a test can set the
// failure switch and fill or compare the pixels without taking a lock.
class MemorySurface : public gfx::Surface {
public:
    MemorySurface(gfx::SurfaceInfo info);
    gfx::SurfaceInfo Describe() const override { return info; }
    gfx::Result LockRect(gfx::LockedRect& out, uint32_t flags) override;
    gfx::Result UnlockRect() override;
    uint32_t Pitch() const { return pitch; }

    gfx::SurfaceInfo info;
    // Distance in bytes from one row to the next. A reader of bytes has to step by this and not by
    // the width.
    uint32_t pitch = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
    // While this is set, every LockRect is refused.
    bool failLock = false;
    uint32_t lastLockFlags = 0;
};

// Holds one surface per mip level. Callers share ownership of the level they ask for, so it
// outlives the texture if they keep it.
class MemoryTexture : public gfx::Texture {
public:
    MemoryTexture(gfx::SurfaceInfo top, uint32_t levels);
    uint32_t LevelCount() const override { return uint32_t(levels.size()); }
    gfx::SurfacePtr GetSurfaceLevel(uint32_t level) override {
        // A level past the end gives null, with no error code to go with it.
        return level < levels.size() ? levels[level] : nullptr;
    }
    std::vector<std::shared_ptr<MemorySurface>> levels;
};

// Six faces with a single level each, whatever number of levels the creation call asked for.
class MemoryCubeTexture : public gfx::CubeTexture {
public:
    MemoryCubeTexture(gfx::SurfaceInfo face);
    uint32_t LevelCount() const override { return 1; }
    gfx::SurfacePtr GetCubeMapSurface(uint32_t face, uint32_t level) override {
        // Checked first because faces is a plain array; level 1 and up give null.
        return face < 6 && level == 0 ? faces[face] : nullptr;
    }
    std::shared_ptr<MemorySurface> faces[6];
};

// Implements both buffer interfaces, so the two creation calls of the device can hand out the same
// type and one Lock records the flags for either.
class MemoryBuffer : public gfx::VertexBuffer, public gfx::IndexBuffer {
public:
    explicit MemoryBuffer(uint32_t size) : bytes(size) {}
    uint32_t SizeBytes() const override { return uint32_t(bytes.size()); }
    gfx::Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override;
    gfx::Result Unlock() override { locked = false; return gfx::Result::Ok; }
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> lockFlags;  // every lock's flags, in order
    // Shows whether the last Lock was followed by an Unlock. It does not refuse a second lock,
    // unlike the flag in MemorySurface.
    bool locked = false;
};

// One draw call with the state that was current when it was made. The device fills entries by
// position, so a new member belongs at the end, or the values shift.
struct RecordedDraw {
    gfx::Primitive type = gfx::Primitive::TriangleList;
    uint32_t count = 0;
    // True for draws whose vertices and indices came straight from the caller's memory.
    bool fromMemory = false;
    // The value SetVertexShader last received: a vertex format or a shader handle.
    uint32_t shader = 0;
    // Shares ownership, so the texture can still be examined after the code under test has dropped
    // it.
    gfx::BaseTexturePtr stage0;
    uint32_t minIndex = 0, vertexCount = 0, startIndex = 0;  // indexed draws from buffers
};

// A test sets the switches, runs the code under test and then reads the log, the draws and the
// current state. The switches and the state are public and can change between calls; each call
// looks at them afresh.
class RecordingDevice : public gfx::Device {
public:
    RecordingDevice(gfx::PresentParameters params, gfx::Caps caps, uint32_t availableTextureMem);

    // The calls, one line each: "RS 27 1", "TSS 0 1 4", "Tex 0 <id|null>", "Draw ...".
    std::vector<std::string> log;
    // Empties the text log only; draws, screenshots and the counters carry on from where they
    // were.
    void ClearLog() { log.clear(); }
    size_t Count(const std::string& prefix) const;

    // Scripted behaviour.
    gfx::Result cooperativeLevel = gfx::Result::Ok;
    bool failReset = false;
    bool failBeginScene = false;
    bool failVertexShaders = false;
    bool refuseHardwareVertexShaders = false;  // only software-processing programs are made
    bool failBuffers = false;  // vertex and index buffer creation
    // Called before every texture creation; answering false makes it fail.
    std::function<bool(uint32_t side, uint32_t format, gfx::Pool pool)> allowTexture;
    // Counts plain textures that were really made; refused requests and cube textures do not raise
    // it.
    uint32_t texturesCreated = 0;

    // The state as the device holds it now.
    uint32_t renderStates[gfx::RS::Count] = {};
    uint32_t stageStates[8][gfx::TSS::Count] = {};
    // Owning pointers: a texture stays alive while it is bound, until another texture or null
    // replaces it.
    gfx::BaseTexturePtr stageTextures[8];
    gfx::Material material;
    std::map<uint32_t, gfx::Light> lights;
    std::set<uint32_t> enabledLights;
    // Deleting a shader does not clear this, so it can hold a handle that is no longer in
    // m_shaders.
    uint32_t vertexShader = 0;
    // Keyed by register. A register that was not written has no entry, which tells it apart from
    // one set to zeros; use find, because operator[] would add it.
    std::map<uint32_t, std::array<float, 4>> constants;
    gfx::Matrix transforms[3];  // world, view, projection
    gfx::Matrix texture1Transform;
    // The current targets, which equal m_backBuffer and m_depth until SetRenderTarget changes
    // them.
    gfx::SurfacePtr renderTarget, depthSurface;
    gfx::Viewport viewport;
    std::vector<RecordedDraw> draws;
    std::vector<std::string> screenshots;
    bool inScene = false;
    // Successful resets only; failed ones show up as "Reset" lines in the log.
    uint32_t resets = 0;

    gfx::Result TestCooperativeLevel() override { return cooperativeLevel; }
    gfx::Result Reset(gfx::PresentParameters& params) override;
    // Reports the caps the device was made with.
    void GetDeviceCaps(gfx::Caps& out) override { out = m_caps; }
    // A fixed figure: creating textures does not lower it, so shortage has to be scripted through
    // allowTexture.
    uint32_t GetAvailableTextureMem() override { return m_availableTextureMem; }
    // Returns the device's own surface even while a texture is the target, which is how a caller
    // finds its way back.
    gfx::SurfacePtr GetBackBuffer() override { return m_backBuffer; }
    gfx::SurfacePtr GetDepthStencilSurface() override { return m_depth; }
    gfx::Result SetRenderTarget(const gfx::SurfacePtr& target, const gfx::SurfacePtr& depth) override;
    gfx::Result GetViewport(gfx::Viewport& out) override { out = viewport; return gfx::Result::Ok; }
    gfx::Result SetViewport(const gfx::Viewport& v) override;
    gfx::Result BeginScene() override;
    gfx::Result EndScene() override;
    gfx::Result Present() override;
    gfx::Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    gfx::Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, gfx::Pool pool, gfx::TexturePtr& out) override;
    gfx::Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                  gfx::Pool pool, gfx::CubeTexturePtr& out) override;
    gfx::Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                          gfx::SurfacePtr& out) override;
    gfx::Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, bool lockable,
                                   gfx::SurfacePtr& out) override;
    gfx::Result CopyRects(const gfx::SurfacePtr& source, const gfx::SurfacePtr& destination) override;
    gfx::Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, gfx::Pool pool,
                                   gfx::VertexBufferPtr& out) override;
    gfx::Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, gfx::Pool pool,
                                  gfx::IndexBufferPtr& out) override;
    gfx::Result SetTransform(gfx::TransformKind kind, const gfx::Matrix& matrix) override;
    gfx::Result SetRenderState(uint32_t state, uint32_t value) override;
    gfx::Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
    gfx::Result SetTexture(uint32_t stage, const gfx::BaseTexturePtr& texture) override;
    // A stage of 8 or more gives null, the same answer as for an empty stage.
    gfx::BaseTexturePtr GetTexture(uint32_t stage) override {
        return stage < 8 ? stageTextures[stage] : nullptr;
    }
    gfx::Result SetMaterial(const gfx::Material& m) override;
    gfx::Result SetLight(uint32_t index, const gfx::Light& light) override;
    gfx::Result LightEnable(uint32_t index, bool on) override;
    gfx::Result SetVertexShader(uint32_t fvfOrHandle) override;
    gfx::Result CreateVertexShader(const std::vector<uint32_t>& declaration, const std::string& program,
                                   uint32_t usage, gfx::ShaderHandle& out) override;
    gfx::Result DeleteVertexShader(gfx::ShaderHandle handle) override;
    gfx::Result SetVertexShaderConstant(uint32_t reg, const float* data, uint32_t count) override;
    gfx::Result SetStreamSource(uint32_t stream, const gfx::VertexBufferPtr& buffer, uint32_t stride) override;
    gfx::Result SetIndices(const gfx::IndexBufferPtr& buffer, uint32_t baseVertex) override;
    gfx::Result DrawPrimitive(gfx::Primitive type, uint32_t startVertex, uint32_t count) override;
    gfx::Result DrawIndexedPrimitive(gfx::Primitive type, uint32_t minIndex, uint32_t vertexCount,
                                     uint32_t startIndex, uint32_t count) override;
    gfx::Result DrawIndexedPrimitiveUP(gfx::Primitive type, uint32_t minIndex, uint32_t vertexCount,
                                       uint32_t count, const uint16_t* indices, const void* vertices,
                                       uint32_t stride) override;
    gfx::Result SaveRenderTargetBmp(const std::string& path) override;

    // A short name for a texture in the log ("t3"), stable for the texture's life.
    std::string NameOf(const gfx::BaseTexture* texture);

private:
    // Must run before the device is used, since it creates the surfaces that the getters and the
    // target fields share.
    void MakeDefaults(const gfx::PresentParameters& params);
    void Record(std::string line) { log.push_back(std::move(line)); }

    gfx::Caps m_caps;
    uint32_t m_availableTextureMem;
    gfx::SurfacePtr m_backBuffer, m_depth;
    // Filled by NameOf. A test that asks for a name before the texture is bound thereby fixes its
    // number.
    std::map<const gfx::BaseTexture*, std::string> m_names;
    uint32_t m_nextShader = gfx::kFirstShaderHandle;
    // Handles created and not yet deleted.
    std::set<uint32_t> m_shaders;
};

// Answers what a display adapter would from public fields. A test edits them before the code under
// test lists modes or creates a device.
class RecordingAdapter : public gfx::Adapter {
public:
    RecordingAdapter();

    // Adapter numbers from 0 up to this are valid for the mode queries; with 0 here, they fail for
    // every number.
    uint32_t adapterCount = 1;
    std::vector<gfx::DisplayMode> modes;
    gfx::DisplayMode desktop;
    std::set<uint32_t> textureFormats;  // accepted for plain textures
    std::set<uint32_t> depthFormats;    // accepted as depth surfaces
    gfx::Caps caps;
    // 64 * 1024 * 1024, that is 64 MiB, handed to each new device.
    uint32_t availableTextureMem = 67108864;
    bool failCreateDevice = false;
    // Null until a device has been made. Use it only while its owner still holds the device, as
    // nothing here notices its destruction.
    RecordingDevice* lastDevice = nullptr;  // owned by whoever took the device
    // The parameters as they were at the last CreateDevice call, successful or not.
    gfx::PresentParameters lastParams;
    bool lastHardwareVertexProcessing = false;
    uint32_t lastAdapter = 0;

    uint32_t AdapterCount() override { return adapterCount; }
    std::vector<gfx::DisplayMode> EnumerateModes(uint32_t adapter) override;
    gfx::Result GetAdapterDisplayMode(uint32_t adapter, gfx::DisplayMode& out) override;
    gfx::Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                  uint32_t usage, gfx::ResourceType type, uint32_t format) override;
    gfx::Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                       uint32_t targetFormat, uint32_t depthFormat) override;
    gfx::Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, gfx::Caps& out) override;
    std::unique_ptr<gfx::Device> CreateDevice(uint32_t adapter, uint32_t deviceType,
                                              platform::WindowHandle window, bool hardwareVertexProcessing,
                                              gfx::PresentParameters& params, gfx::Result& result) override;
};

// The bytes a level of side w x h takes in a format, and its row pitch.
uint32_t SurfacePitch(uint32_t format, uint32_t width);
// Multiply by the pitch for the size of a level: at 2 bytes a pixel, 32 x 32 has a pitch of 64 and
// 32 rows, so 2048 bytes.
uint32_t SurfaceRows(uint32_t format, uint32_t height);

}  // namespace testsupport
