/*
 * Owns the hardware device and what is made on it. GraphicsContext creates, resets and releases
 * the device with its default targets; the rasterizer adds shaders, mesh buffers, a texture cache
 * and dynamic buffers. Init opens the device and calls CreateDeviceObjects, and ResetDevice
 * releases those objects, resets the device and makes them again. A frame runs from BeginFrame,
 * which recovers the device, builds queued meshes and forgets remembered state, through the draw
 * calls to EndFrame and Present. References to device resources must be dropped before a reset or
 * release, so the order of steps there matters.
 */
#include "engine/render/D3DRasterizer.h"

#include <chrono>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/core/DisplayDescription.h"
#include "platform/Window.h"

namespace gfx = platform::gfx;

// Marks the bound texture as unknown. It differs from nullptr, which stands for no texture, and
// must not be dereferenced.
CTexture* const CD3DRasterizer::kNoTexture = reinterpret_cast<CTexture*>(uintptr_t(0xFFFFFFFF));

namespace {

// Stored by BeginFrame so that no strength from the frame before is taken as current.
constexpr float kUnsetEnvironment = 4294967296.0f;

struct DynamicLayout {
    uint32_t elementSize, usage, fvf;
    bool indices;
};
constexpr uint32_t kHardwareDynamic = gfx::Usage::Dynamic | gfx::Usage::WriteOnly;
constexpr uint32_t kSoftwareDynamic = kHardwareDynamic | gfx::Usage::SoftwareProcessing;
// Indexed by DynamicKind. The first two entries are for hardware vertex processing, and
// CreateDeviceObjects skips them on a device without it; the last two add the software processing
// flag. Index elements are 2 bytes, matching the uint16_t values that DrawTranslucentFaces writes.
const DynamicLayout kDynamicLayouts[4] = {{32, kHardwareDynamic, ShaderFormat::Source, false},
                                          {2, kHardwareDynamic, 0, true},
                                          {40, kSoftwareDynamic, ShaderFormat::TL, false},
                                          {2, kSoftwareDynamic, 0, true}};


// Depths other than 16 and 32 match no format and give an empty list, as do a null adapter and an
// index out of range.
std::vector<gfx::DisplayMode> ListDisplayModes(gfx::Adapter* adapter, uint32_t index, uint32_t depth) {
    std::vector<gfx::DisplayMode> out;
    if (!adapter || index >= adapter->AdapterCount()) return out;
    for (const gfx::DisplayMode& m : adapter->EnumerateModes(index)) {
        const bool fits = depth == 16   ? m.format == gfx::Format::R5G6B5 || m.format == gfx::Format::X1R5G5B5
                          : depth == 32 ? m.format == gfx::Format::R8G8B8 || m.format == gfx::Format::X8R8G8B8
                                        : false;
        if (fits) out.push_back(m);
    }
    return out;
}

}  // namespace

// The texts are string literals, so callers must not free them, and each ends in a newline.
const char* GetD3DErrorText(gfx::Result code) {
    using R = gfx::Result;
    switch (code) {
    case R::Ok: return "No error occurred.\n";
    case R::WrongTextureFormat: return "The pixel format of the texture surface is not valid.\n";
    case R::UnsupportedColorOperation:
        return "The device does not support a specified texture-blending operation for color values.\n";
    case R::UnsupportedColorArg:
        return "The device does not support a specified texture-blending argument for color values.\n";
    case R::UnsupportedAlphaOperation:
        return "The device does not support a specified texture-blending operation for the alpha channel.\n";
    case R::UnsupportedAlphaArg:
        return "The device does not support a specified texture-blending argument for the alpha channel.\n";
    case R::TooManyOperations:
        return "The application is requesting more texture-filtering operations than the device supports.\n";
    case R::ConflictingTextureFilter: return "The current texture filters cannot be used together.\n";
    case R::UnsupportedFactorValue: return "The device does not support the specified texture factor value.\n";
    case R::ConflictingRenderState: return "The currently set render states cannot be used together.\n";
    case R::UnsupportedTextureFilter: return "The device does not support the specified texture filter.\n";
    case R::ConflictingTexturePalette:
        return "The current textures cannot be used simultaneously. This generally occurs when a multitexture "
               "device requires that all palletized textures simultaneously enabled also share the same palette.\n";
    case R::DriverInternalError: return "Internal driver error.\n";
    case R::NotFound: return "The requested item was not found.\n";
    case R::MoreData: return "There is more data available than the specified buffer size can hold.\n";
    case R::DeviceLost:
        return "The device is lost and cannot be restored at the current time, so rendering is not possible.\n";
    case R::DeviceNotReset: return "The device cannot be reset.\n";
    case R::NotAvailable: return "This device does not support the queried technique.\n";
    case R::OutOfVideoMemory: return "Direct3D does not have enough display memory to perform the operation.\n";
    case R::InvalidDevice: return "The requested device type is not valid.\n";
    case R::InvalidCall:
        return "The method call is invalid. For example, a method's parameter may have an invalid value.\n";
    case R::Fail: return "An undetermined error occurred inside the Direct3D subsystem.\n";
    case R::OutOfMemory: return "Direct3D could not allocate sufficient memory to complete the call.\n";
    case R::InvalidArg: return "An invalid parameter was passed to the returning function\n";
    default: return "Error Type Unknown - see d3d8 docs\n";
    }
}

// ---- GraphicsContext ----------------------------------------------------------------------------

bool GraphicsContext::Create(platform::WindowHandle w, bool full, const gfx::DisplayMode& wanted,
                             uint32_t index, uint32_t deviceType) {
    // An earlier device is released first, so a context can be created again with other settings.
    Release();
    if (!adapter) return false;
    window = w;
    fullScreen = full ? 1 : 0;
    adapterIndex = index;
    gfx::DisplayMode mode = wanted;
    // A windowed device shares the desktop's format, so the current desktop mode replaces the
    // wanted one.
    if (!full && adapter->GetAdapterDisplayMode(index, mode) != gfx::Result::Ok) return false;
    static const uint32_t kDepthFormats[] = {gfx::Format::D32, gfx::Format::D24X8, gfx::Format::D16,
                                             gfx::Format::D16Lockable, gfx::Format::D24S8, gfx::Format::D24X4S4,
                                             gfx::Format::D15S1};
    uint32_t depth = gfx::Format::Unknown;
    // The list is in order of preference: the first format that the adapter supports as a depth
    // surface and accepts together with the colour format wins.
    for (uint32_t f : kDepthFormats) {
        if (adapter->CheckDeviceFormat(index, deviceType, mode.format, gfx::Usage::DepthStencil,
                                       gfx::ResourceType::Surface, f) == gfx::Result::Ok &&
            adapter->CheckDepthStencilMatch(index, deviceType, mode.format, mode.format, f) == gfx::Result::Ok) {
            depth = f;
            break;
        }
    }
    if (depth == gfx::Format::Unknown) return false;
    gfx::PresentParameters p;
    p.backBufferCount = 1;
    p.autoDepthStencil = true;
    p.depthStencilFormat = depth;
    // Direct3D lets a back buffer be locked only when it was created as lockable, and the frame
    // copies of the base class go through that lock.
    p.lockableBackBuffer = true;
    if (full) {
        p.backBufferWidth = mode.width;
        p.backBufferHeight = mode.height;
        p.backBufferFormat = mode.format;
        p.windowed = false;
        p.refreshRate = mode.refreshRate;
        p.intervalOne = true;
    } else {
        int cw = 0, ch = 0;
        if (window) platform::GetClientSize(cw, ch);
        // Without a window, or with an empty client area as when minimized, the size falls back to
        // 640 x 480, since a back buffer needs pixels.
        p.backBufferWidth = uint32_t(cw > 0 ? cw : 640);
        p.backBufferHeight = uint32_t(ch > 0 ? ch : 480);
        p.backBufferFormat = mode.format;
        p.windowed = true;
        p.refreshRate = 0;
        p.intervalOne = false;
    }
    gfx::Caps c;
    adapter->GetDeviceCaps(index, deviceType, c);
    const bool hardware = (c.devCaps & gfx::DevCaps::HwTransformAndLight) != 0;
    gfx::Result r;
    device = adapter->CreateDevice(index, deviceType, window, hardware, p, r);
    if (!device || r != gfx::Result::Ok) {
        device.reset();
        return false;
    }
    // Kept only after success, because Reset hands the same parameters to the device again.
    presentParameters = p;
    TakeDefaults();
    device->GetDeviceCaps(caps);
    return true;
}

void GraphicsContext::TakeDefaults() {
    defaults.surface = device->GetBackBuffer();
    defaults.depth = device->GetDepthStencilSurface();
    device->GetViewport(defaults.viewport);
    // The device keeps references of its own; only ours beyond those count as left over.
    depthReferences = defaults.depth.use_count();
    // Both counts are taken before current adds its own references, so Release has to clear
    // current before it compares.
    targetReferences = defaults.surface.use_count();
    current = defaults;
}

// Drops the default targets and the device, and reports targets that are still held elsewhere.
// With a baseline of 2 and one extra holder the count is 3, so the message shows 3 - 2 + 1 = 2 and
// the result is false; our references are dropped all the same.
bool GraphicsContext::Release() {
    bool ok = true;
    current = Target();
    if (defaults.depth && defaults.depth.use_count() > depthReferences) {
        DebugPrintf("Release Error: Z Buffer Still Referenced! Count = %i",
                    int(defaults.depth.use_count() - depthReferences + 1));
        ok = false;
    }
    defaults.depth.reset();
    if (defaults.surface && defaults.surface.use_count() > targetReferences) {
        DebugPrintf("Release Error: Render Target Still Referenced! Count = %i",
                    int(defaults.surface.use_count() - targetReferences + 1));
        ok = false;
    }
    defaults.surface.reset();
    device.reset();
    return ok;
}

bool GraphicsContext::Reset() {
    // Direct3D refuses a reset while references to the default targets remain, so both sets go
    // first. After a failure they stay empty until a later reset succeeds.
    defaults = Target();
    current = defaults;
    if (!device || device->Reset(presentParameters) != gfx::Result::Ok) return false;
    TakeDefaults();
    return true;
}

bool GraphicsContext::Present() { return device && device->Present() == gfx::Result::Ok; }

// r holds the minimum x, y, z and then the maximum x, y, z: {10, 20, 0, 650, 500, 1} gives a 640 x
// 480 viewport at (10, 20). Null selects the whole current target with depth 0 to 1.
void GraphicsContext::SetViewport(const float* r) {
    if (!device) return;
    gfx::Viewport v = current.viewport;
    if (r) {
        // The step through int32_t matters because converting a negative float straight to
        // unsigned is undefined.
        v.x = uint32_t(int32_t(r[0]));
        v.y = uint32_t(int32_t(r[1]));
        v.width = uint32_t(int32_t(r[3] - r[0]));
        v.height = uint32_t(int32_t(r[4] - r[1]));
        v.minZ = r[2];
        v.maxZ = r[5];
    } else if (current.surface) {
        const gfx::SurfaceInfo info = current.surface->Describe();
        v = gfx::Viewport{0, 0, info.width, info.height, 0.0f, 1.0f};
    }
    current.viewport = v;
    device->SetViewport(v);
}

bool GraphicsContext::SetRenderTarget(const Target& target) {
    if (!device || !target.surface) return false;
    // Reads back the viewport in use before current is replaced, so RestoreRenderTarget returns to
    // it and not to the one from creation.
    if (TargetIsDefault()) device->GetViewport(defaults.viewport);
    current = target;
    device->SetRenderTarget(current.surface, current.depth);
    // Has to follow the target, since Direct3D sets the viewport to the full size of a newly set
    // target.
    device->SetViewport(current.viewport);
    return true;
}

bool GraphicsContext::RestoreRenderTarget() {
    if (!device) return false;
    current = defaults;
    device->SetRenderTarget(current.surface, current.depth);
    device->SetViewport(current.viewport);
    return true;
}

// ---- CD3DRasterizer: life -----------------------------------------------------------------------

CD3DRasterizer::CD3DRasterizer(gfx::Adapter* adapter)
    : m_context(std::make_unique<GraphicsContext>(adapter)),
      m_shaders(std::make_unique<CShaderList>()),
      m_pool(std::make_unique<CMeshBufferPool>()),
      m_cache(std::make_unique<CFixedTextureCache>()) {
    m_backBufferDesc.Clear();
    m_depthDesc.Clear();
    softwareFlag = 0;
    // Seconds from a monotonic clock, so a change of the system time does not disturb the times
    // given to the texture cache.
    m_clock = [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
}

// The delegated constructor gets only the raw pointer; ownership is taken afterwards, which does
// not move the adapter. A null adapter is accepted here and refused by Init.
CD3DRasterizer::CD3DRasterizer(std::unique_ptr<gfx::Adapter> adapter) : CD3DRasterizer(adapter.get()) {
    m_ownedAdapter = std::move(adapter);
}

// Returns null when no device can be set up, otherwise a rasterizer that the caller owns. A
// missing adapter still goes on to Init, which shows the message box and fails.
CD3DRasterizer* CreateHardwareRasterizer(platform::WindowHandle window, const DisplayDescription& display,
                                         bool safeMode) {
    std::string why;
    std::unique_ptr<gfx::Adapter> adapter = gfx::CreateGlAdapter(why);
    if (!adapter) DebugPrintf("No OpenGL device for the hardware rasterizer: %s\n", why.c_str());
    auto rasterizer = std::make_unique<CD3DRasterizer>(std::move(adapter));
    if (!rasterizer->Init(window, display, safeMode, false)) return nullptr;
    DebugPrintf("Using the hardware rasterizer.\n");
    return rasterizer.release();
}

CD3DRasterizer::~CD3DRasterizer() {
    // Waiting placeholders lose their pointer to this rasterizer first. ReleaseDeviceObjects uses
    // m_pool and m_shaders, so it runs before they are destroyed. The context goes last, so that
    // its reference check does not count resources still held here.
    ReleasePending();
    ReleaseDeviceObjects();
    m_cache->Flush();
    m_cache->ReleaseSurfaces();
    m_cache.reset();
    m_pool.reset();
    m_shaders.reset();
    m_savedColor.reset();
    m_savedDepth.reset();
    m_currentVertexBuffer.reset();
    m_currentIndexBuffer.reset();
    m_context->Release();
}

bool CD3DRasterizer::Init(platform::WindowHandle window, const DisplayDescription& display, bool safeMode,
                          bool withSavedSurfaces) {
    gfx::Adapter* adapter = m_context->adapter;
    if (!adapter) {
        // The caller goes on with the software rasterizer.
        platform::MessageBox("Could not create D3D, probably because DirectX runtimes need to be updated.",
                             "Could not create D3D", platform::MB_OK);
        return false;
    }
    uint32_t index = display.adapter;
    if (index >= adapter->AdapterCount()) index = 0;
    std::vector<gfx::DisplayMode> modes = ListDisplayModes(adapter, index, display.bitsPerPixel);
    // A requested depth of 24, or one the adapter has no modes for, ends up with 16-bit modes.
    if (modes.empty()) modes = ListDisplayModes(adapter, index, 16);
    if (modes.empty()) {
        DebugPrintf("Error: D3D Hardware Display Mode Not Found!\n");
        return false;
    }
    // If no mode has the wanted size, the first in the list is used.
    gfx::DisplayMode mode = modes[0];
    for (const gfx::DisplayMode& m : modes)
        if (m.width == display.width && m.height == display.height) {
            mode = m;
            break;
        }
    // Create releases the current device, so the cache gives up its surfaces before that.
    m_cache->ReleaseSurfaces();
    // Zero leaves the refresh rate to the adapter's default.
    mode.refreshRate = 0;
    if (!m_context->Create(window, display.fullScreen != 0, mode, index, 1)) {
        DebugPrintf("Error in D3DRasterizer Init!\n");
        return false;
    }
    if (withSavedSurfaces) CreateSavedSurfaces();
    m_cache->Init(adapter, Device(), 120, 400, {16, 16, 16, 16, 20, 32, 20, 16, 16}, {2, 2, 2, 2, 2, 2, 2, 2, 2},
                  {128}, safeMode);
    CreateDeviceObjects();
    m_currentBaseTexture = nullptr;
    m_currentLightMap = nullptr;
    m_currentVertexBuffer.reset();
    m_currentIndexBuffer.reset();
    m_cubeMapFeature = SupportsCubeMaps() ? 1 : 0;
    return true;
}

// Capacity and used count elements, not bytes. Only one of b.indices and b.vertices is filled,
// which UnlockDynamic relies on. The lock after creation may fail without failing the call. A
// failed creation still leaves capacity set, so LockDynamic calls Release on the buffer.
bool CD3DRasterizer::CreateDynamicBuffer(DynamicBuffer& b, uint32_t elements, bool indices, uint32_t usage,
                                         uint32_t elementSize, uint32_t fvf) {
    gfx::Device* d = Device();
    uint8_t* p = nullptr;
    b.capacity = elements;
    b.used = 0;
    if (indices) {
        if (d->CreateIndexBuffer(elements * elementSize, usage, gfx::Pool::Default, b.indices) != gfx::Result::Ok)
            return false;
        if (b.indices->Lock(0, 0, &p, 0) == gfx::Result::Ok) b.indices->Unlock();
    } else {
        if (d->CreateVertexBuffer(elements * elementSize, usage, fvf, gfx::Pool::Default, b.vertices) !=
            gfx::Result::Ok)
            return false;
        if (b.vertices->Lock(0, 0, &p, 0) == gfx::Result::Ok) b.vertices->Unlock();
    }
    return true;
}

// Counterpart of ReleaseDeviceObjects, run by Init and after a successful reset. The results for
// the dynamic buffers are not checked, because LockDynamic creates a missing buffer on demand.
void CD3DRasterizer::CreateDeviceObjects() {
    GetTempZBuffer(m_context->current.surface);
    RefreshBackBufferDesc();
    SetDefaultRenderStates();
    static const uint32_t kSizes[4] = {4000, 18000, 12000, 18000};
    for (int i = HasHardwareTnL() ? 0 : 2; i < 4; ++i) {
        const DynamicLayout& l = kDynamicLayouts[i];
        CreateDynamicBuffer(m_dynamic[i], kSizes[i], l.indices, l.usage, l.elementSize, l.fvf);
    }
    m_shaders->CreateShaders(this);
    m_pool->CreateLayouts(this);
    // Binds shader 0 without buffers, instance or texture as the starting state; it comes after
    // CreateShaders because that shader has to exist.
    BindDrawState(m_shaders->GetShader(0), nullptr, nullptr, nullptr, nullptr, -1);
}

// Reserves room for count elements and returns where to write them, or null on failure. The
// position comes back in first, in elements and not bytes, ready for use in a draw call. Each
// successful lock needs an UnlockDynamic before the data is drawn.
uint8_t* CD3DRasterizer::LockDynamic(DynamicKind which, uint32_t count, uint32_t& first) {
    gfx::Device* d = Device();
    DynamicBuffer& b = m_dynamic[which];
    const DynamicLayout& layout = kDynamicLayouts[which];
    if (!d) return nullptr;
    bool rebind = false;
    // A buffer that is too small is replaced by one of exactly count elements. If it is bound, it
    // is taken off the device first and the new one is bound in its place, so the device and the
    // m_current pointers stay in step.
    if (b.Exists() && b.capacity < count) {
        if (layout.indices && b.indices == m_currentIndexBuffer) {
            d->SetIndices(nullptr, 0);
            m_currentIndexBuffer.reset();
            rebind = true;
        } else if (!layout.indices && b.vertices == m_currentVertexBuffer) {
            d->SetStreamSource(0, nullptr, 0);
            m_currentVertexBuffer.reset();
            rebind = true;
        }
        b.Release();
    }
    if (!b.Exists()) {
        if (!CreateDynamicBuffer(b, count, layout.indices, layout.usage, layout.elementSize, layout.fvf)) {
            b.Release();
            return nullptr;
        }
        if (rebind && layout.indices) {
            d->SetIndices(b.indices, 0);
            m_currentIndexBuffer = b.indices;
        } else if (rebind) {
            d->SetStreamSource(0, b.vertices, layout.elementSize);
            m_currentVertexBuffer = b.vertices;
            ++m_counters[2];
        }
    }
    uint32_t flags;
    // NoOverwrite promises the device that data of earlier draws stays untouched, and Discard
    // starts over in fresh memory, so neither has to wait for the device. With capacity 18000 and
    // used 300, 90 elements go at 300; with used 17900, 300 elements do not fit and go at 0.
    if (!b.discardPending && b.used + count <= b.capacity) {
        first = b.used;
        flags = gfx::Lock::NoOverwrite;
        b.used += count;
    } else {
        first = 0;
        b.discardPending = 0;
        b.used = count;
        flags = gfx::Lock::Discard;
    }
    uint8_t* data = nullptr;
    const uint32_t offset = first * layout.elementSize, bytes = count * layout.elementSize;
    const gfx::Result r = layout.indices ? b.indices->Lock(offset, bytes, &data, flags)
                                         : b.vertices->Lock(offset, bytes, &data, flags);
    return r == gfx::Result::Ok ? data : nullptr;
}

void CD3DRasterizer::UnlockDynamic(DynamicKind which) {
    DynamicBuffer& b = m_dynamic[which];
    if (b.indices) b.indices->Unlock();
    if (b.vertices) b.vertices->Unlock();
}

// Used by ResetDevice and the destructor. The line fields are zeroed along with the line buffer so
// that no count or pointer refers to a buffer that is gone.
void CD3DRasterizer::ReleaseDeviceObjects() {
    m_pool->ReleaseDeviceObjects();
    m_shaders->DeleteShaders();
    m_currentShader = nullptr;
    m_tempZ.reset();
    for (DynamicBuffer& b : m_dynamic) b.Release();
    m_lineBuffer.reset();
    m_lineLock = nullptr;
    m_lineCapacity = 0;
    m_lineCount = 0;
}

// Returns a depth buffer as large as the surface, in the format of the default one, or null when
// there is no default depth buffer or creation fails. Only one is kept, so switching between 256 x
// 256 and 512 x 512 surfaces creates a new one at each switch.
gfx::SurfacePtr CD3DRasterizer::GetTempZBuffer(const gfx::SurfacePtr& surface) {
    if (!m_context->defaults.depth || !surface) return nullptr;
    const gfx::SurfaceInfo info = surface->Describe();
    if (m_tempZ) {
        const gfx::SurfaceInfo z = m_tempZ->Describe();
        if (z.width != info.width || z.height != info.height) m_tempZ.reset();
    }
    if (!m_tempZ) {
        DebugPrintf("Creating Temp Z Buffer at dimensions (%d, %d)\n", int(info.width), int(info.height));
        const uint32_t format = m_context->defaults.depth->Describe().format;
        if (Device()->CreateDepthStencilSurface(info.width, info.height, format, m_tempZ) != gfx::Result::Ok) {
            m_tempZ.reset();
            DebugPrintf("Error creating temp z buffer!\n");
        }
    }
    return m_tempZ;
}

bool CD3DRasterizer::ResetDevice() {
    // State and target are unbound before their objects are released and the cache is flushed,
    // because Direct3D refuses a reset while default-pool resources exist. On failure the objects
    // stay released until a later attempt succeeds.
    BindDrawState(nullptr, nullptr, nullptr, nullptr, nullptr, -1);
    SetRenderTarget(nullptr, -1, -1, true);
    ReleaseDeviceObjects();
    m_cache->Flush();
    if (!m_context->Reset()) return false;
    CreateDeviceObjects();
    return true;
}

bool CD3DRasterizer::BeginFrame() {
    gfx::Device* d = Device();
    if (!d) return false;
    // A lost device refuses the scene below; one that can be reset is rebuilt first, and a
    // failed reset is tried again at the next frame.
    if (d->TestCooperativeLevel() == gfx::Result::DeviceNotReset && !ResetDevice()) return false;
    BuildPending();
    // The remembered state is made unknown here, so the first draw of the frame does not take last
    // frame's bindings for current ones.
    m_currentBaseTexture = kNoTexture;
    m_currentLightMap = kNoTexture;
    m_environmentStrength = kUnsetEnvironment;
    m_currentInstance = nullptr;
    m_currentTexture = kNoTexture;
    m_currentSection = -1;
    SetupDeviceLights(nullptr);
    // The cache gets milliseconds: a clock of 12.5 seconds gives 12500. The 32-bit value wraps
    // round after about 49.7 days.
    m_cache->BeginFrame(uint32_t(int64_t(m_clock() * 1000.0)));
    const bool began = d->BeginScene() == gfx::Result::Ok;
    if (began) m_inFrame = 1;
    // Makes the first lock of each buffer in this frame start at 0 with Discard instead of
    // appending.
    for (DynamicBuffer& b : m_dynamic) b.discardPending = 1;
    std::memset(m_counters, 0, sizeof m_counters);
    return began;
}

void CD3DRasterizer::EndFrame() {
    // Collected lines still have to be drawn, so they go out before the scene is closed.
    FlushLines();
    m_view = nullptr;
    if (Device()) Device()->EndScene();
    m_inFrame = 0;
}

void CD3DRasterizer::Present() {
    // A screenshot asked for earlier is written here, when the frame is finished but not yet
    // presented, since the back buffer's contents need not survive a present. Clearing the name
    // makes one request give one picture.
    if (!m_pendingScreenshot.empty() && Device()) {
        Device()->SaveRenderTargetBmp(m_pendingScreenshot);
        m_pendingScreenshot.clear();
    }
    m_context->Present();
}

// Resets the device if it is ready for that, then runs a whole frame that holds nothing but opaque
// black, which replaces whatever the window showed.
void CD3DRasterizer::RestoreDevice() {
    if (!Device()) return;
    if (Device()->TestCooperativeLevel() == gfx::Result::DeviceNotReset) ResetDevice();
    BeginFrame();
    Clear(true, true, 0xFF000000);
    EndFrame();
    Present();
}

// Only notes the name for the next Present. A second call before then replaces the first, and null
// cancels the request.
void CD3DRasterizer::SaveScreenshot(const char* fileName) { m_pendingScreenshot = fileName ? fileName : ""; }
