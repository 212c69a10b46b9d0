/*
 * Implements a graphics adapter and device in memory whose effects a test reads back from a text
 * log and plain fields. The adapter answers queries from its own lists, and CreateDevice passes
 * its caps and memory figure on to a new device. The device builds its default surfaces and states
 * when constructed and again on a successful Reset; setters overwrite that state, and draw calls
 * copy the current shader and stage 0 texture into a list. Device calls that have a failure switch
 * log first and then test it, so refused calls are counted too.
 */
#include "tests/support/RecordingDevice.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

using gfx::Result;

// Gives the bytes in one stored row. For the DXT formats listed, that is a row of 4 x 4 blocks of
// 16 bytes, with one block as the least: width 64 gives 16 * 16 = 256, width 2 gives 16.
uint32_t SurfacePitch(uint32_t format, uint32_t width) {
    if (format == gfx::Format::DXT2 || format == gfx::Format::DXT3 || format == gfx::Format::DXT4 ||
        format == gfx::Format::DXT5)
        return std::max(1u, width / 4) * 16;
    if (format >= gfx::Format::D16Lockable && format <= gfx::Format::D16) return width * 4;
    const uint32_t bytes = gfx::DescribeFormat(format).bytes;
    // A format described with 0 bytes is counted as 4 a pixel, so the pitch of a non-empty surface
    // does not become 0.
    return width * (bytes ? bytes : 4);
}

// Counts the rows that SurfacePitch measures: block rows for the same DXT formats, pixel rows for
// the rest. A 64 x 64 DXT3 surface has 16 rows of 256 bytes, 4096 in all. Both functions must
// treat the same formats as blocks, or the storage size comes out wrong.
uint32_t SurfaceRows(uint32_t format, uint32_t height) {
    if (format == gfx::Format::DXT2 || format == gfx::Format::DXT3 || format == gfx::Format::DXT4 ||
        format == gfx::Format::DXT5)
        return std::max(1u, height / 4);
    return height;
}

MemorySurface::MemorySurface(gfx::SurfaceInfo i) : info(i) {
    pitch = SurfacePitch(info.format, info.width);
    // Widened to size_t before the multiplication, so on a 64-bit build the product is not cut to
    // 32 bits. The pixels start as zeros.
    bytes.assign(size_t(pitch) * SurfaceRows(info.format, info.height), 0);
}

Result MemorySurface::LockRect(gfx::LockedRect& out, uint32_t flags) {
    // Kept even when the lock is then refused, so a test can see what was asked for.
    lastLockFlags = flags;
    // One lock at a time: a second one before UnlockRect fails and leaves out as it was.
    if (failLock || locked) return Result::InvalidCall;
    locked = true;
    // This points into the surface's own storage and covers all of it, so writes appear in bytes
    // at once, without waiting for the unlock.
    out.bits = bytes.data();
    out.pitch = int32_t(pitch);
    return Result::Ok;
}

Result MemorySurface::UnlockRect() {
    // An unlock without a lock is an error, which makes unbalanced pairs visible to the caller.
    if (!locked) return Result::InvalidCall;
    locked = false;
    return Result::Ok;
}

// Builds the mip chain by halving each side per level, with 1 as the least: 64 x 16 with 6 levels
// gives 64 x 16, 32 x 8, 16 x 4, 8 x 2, 4 x 1 and 2 x 1. The number of levels is taken as given
// and must not exceed 32, since a 32-bit value may only be shifted by 0 to 31.
MemoryTexture::MemoryTexture(gfx::SurfaceInfo top, uint32_t count) {
    for (uint32_t l = 0; l < count; ++l) {
        gfx::SurfaceInfo info = top;
        info.width = std::max(1u, top.width >> l);
        info.height = std::max(1u, top.height >> l);
        levels.push_back(std::make_shared<MemorySurface>(info));
    }
}

MemoryCubeTexture::MemoryCubeTexture(gfx::SurfaceInfo face) {
    // Each face gets a surface of its own from the same description, so filling one leaves the
    // other five alone.
    for (auto& f : faces) f = std::make_shared<MemorySurface>(face);
}

Result MemoryBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    // Noted before the range check, so a refused lock adds an entry as well.
    lockFlags.push_back(flags);
    // A size of 0 skips the end check and only the offset counts. In a buffer of 100 bytes, offset
    // 60 with size 40 just fits, and size 41 is refused.
    if (offset > bytes.size() || (size && offset + size > bytes.size())) return Result::InvalidCall;
    locked = true;
    *data = bytes.data() + offset;
    return Result::Ok;
}

// The caps are copied, so changing the adapter's caps later does not reach a device that already
// exists.
RecordingDevice::RecordingDevice(gfx::PresentParameters params, gfx::Caps caps, uint32_t mem)
    : m_caps(caps), m_availableTextureMem(mem) {
    MakeDefaults(params);
}

// Shared by the constructor and Reset. It replaces the back buffer and depth surface with new
// zeroed ones and makes them current, so a surface pointer kept from before a Reset no longer
// equals the back buffer. Without autoDepthStencil the device has no depth surface at all.
void RecordingDevice::MakeDefaults(const gfx::PresentParameters& params) {
    m_backBuffer = std::make_shared<MemorySurface>(gfx::SurfaceInfo{
        params.backBufferFormat, params.backBufferWidth, params.backBufferHeight, gfx::Usage::RenderTarget});
    m_depth = params.autoDepthStencil
                  ? std::make_shared<MemorySurface>(gfx::SurfaceInfo{params.depthStencilFormat, params.backBufferWidth,
                                                                     params.backBufferHeight, gfx::Usage::DepthStencil})
                  : nullptr;
    renderTarget = m_backBuffer;
    depthSurface = m_depth;
    // A new or reset device starts from the classic defaults.
    std::fill(std::begin(renderStates), std::end(renderStates), 0u);
    // States not named below keep the 0 from the fill.
    renderStates[gfx::RS::ZEnable] = 1;
    renderStates[gfx::RS::ZWriteEnable] = 1;
    renderStates[gfx::RS::FillMode] = gfx::Fill::Solid;
    renderStates[gfx::RS::SrcBlend] = gfx::Blend::One;
    renderStates[gfx::RS::DestBlend] = gfx::Blend::Zero;
    renderStates[gfx::RS::CullMode] = gfx::Cull::CounterClockwise;
    renderStates[gfx::RS::ZFunc] = gfx::Cmp::LessEqual;
    renderStates[gfx::RS::AlphaFunc] = gfx::Cmp::Always;
    renderStates[gfx::RS::Lighting] = 1;
    renderStates[gfx::RS::ColorVertex] = 1;
    for (uint32_t st = 0; st < 8; ++st) {
        std::fill(std::begin(stageStates[st]), std::end(stageStates[st]), 0u);
        // Only stage 0 starts active; the others stay disabled until a caller sets them.
        stageStates[st][gfx::TSS::ColorOp] = st == 0 ? gfx::TOP::Modulate : gfx::TOP::Disable;
        stageStates[st][gfx::TSS::AlphaOp] = st == 0 ? gfx::TOP::SelectArg1 : gfx::TOP::Disable;
        // Each stage starts with the coordinate set of its own number.
        stageStates[st][gfx::TSS::TexCoordIndex] = st;
    }
    // The whole back buffer, with the full depth range from 0 to 1.
    viewport = gfx::Viewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
}

size_t RecordingDevice::Count(const std::string& prefix) const {
    // rfind from position 0 can match only at the start of a line. End a number with a space to
    // match it whole: "RS 2" also counts "RS 27 1", while "RS 2 " does not. In the same way "Draw"
    // takes in the DrawIndexed and DrawUP lines.
    return size_t(std::count_if(log.begin(), log.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string RecordingDevice::NameOf(const gfx::BaseTexture* texture) {
    if (!texture) return "null";
    auto it = m_names.find(texture);
    if (it != m_names.end()) return it->second;
    // Numbers follow the order in which textures are first named, not the order of creation: the
    // first one seen is t1, the next new one t2.
    std::string name = "t" + std::to_string(m_names.size() + 1);
    m_names[texture] = name;
    return name;
}

Result RecordingDevice::Reset(gfx::PresentParameters& params) {
    Record("Reset");
    // Returns before anything changes, so surfaces, states and the cooperative level stay as they
    // were.
    if (failReset) return Result::DeviceLost;
    ++resets;
    // A device scripted as lost counts as recovered once a Reset succeeds.
    cooperativeLevel = Result::Ok;
    MakeDefaults(params);
    return Result::Ok;
}

Result RecordingDevice::SetRenderTarget(const gfx::SurfacePtr& target, const gfx::SurfacePtr& depth) {
    // Only the back buffer is told apart here; every other target, null included, is logged as
    // "texture".
    Record(std::string("SetRenderTarget ") + (target == m_backBuffer ? "back" : "texture") +
           (depth ? " depth" : " nodepth"));
    renderTarget = target;
    depthSurface = depth;
    return Result::Ok;
}

Result RecordingDevice::SetViewport(const gfx::Viewport& v) {
    Record("Viewport " + std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.width) +
           " " + std::to_string(v.height));
    viewport = v;
    return Result::Ok;
}

Result RecordingDevice::BeginScene() {
    Record("BeginScene");
    // Besides its own switch, any cooperative level other than Ok refuses the scene, and inScene
    // then keeps its value.
    if (failBeginScene || cooperativeLevel != Result::Ok) return Result::InvalidCall;
    inScene = true;
    return Result::Ok;
}

Result RecordingDevice::EndScene() {
    Record("EndScene");
    // Accepted with no scene open too; a test that cares about pairing compares the log lines.
    inScene = false;
    return Result::Ok;
}

Result RecordingDevice::Present() {
    Record("Present");
    return Result::Ok;
}

Result RecordingDevice::Clear(uint32_t flags, uint32_t color, float, uint32_t) {
    // Only the flags and the colour are logged. The bytes of the target stay untouched, so a clear
    // shows in the log and not in the pixels.
    Record("Clear " + std::to_string(flags) + " " + std::to_string(color));
    return Result::Ok;
}

Result RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                      uint32_t format, gfx::Pool pool, gfx::TexturePtr& out) {
    // Emptied first, so a refused creation cannot leave an earlier texture in the caller's
    // pointer.
    out.reset();
    // The fields are width, levels, format and pool. Levels appear as requested, before 0 is
    // turned into 1 below.
    Record("CreateTexture " + std::to_string(width) + " " + std::to_string(levels) + " " + std::to_string(format) +
           " " + std::to_string(uint32_t(pool)));
    // With no callback set, creation is allowed. The callback is asked before the sizes are
    // checked, so it also sees requests with a zero side.
    if (allowTexture && !allowTexture(width, format, pool)) return Result::OutOfVideoMemory;
    if (width == 0 || height == 0) return Result::InvalidCall;
    ++texturesCreated;
    out = std::make_shared<MemoryTexture>(gfx::SurfaceInfo{format, width, height, usage, pool},
                                          levels ? levels : 1);
    return Result::Ok;
}

Result RecordingDevice::CreateCubeTexture(uint32_t edge, uint32_t, uint32_t usage, uint32_t format, gfx::Pool pool,
                                          gfx::CubeTexturePtr& out) {
    Record("CreateCubeTexture " + std::to_string(edge));
    // Uses the same callback as plain textures, with the edge as the side.
    if (allowTexture && !allowTexture(edge, format, pool)) return Result::OutOfVideoMemory;
    out = std::make_shared<MemoryCubeTexture>(gfx::SurfaceInfo{format, edge, edge, usage, pool});
    return Result::Ok;
}

Result RecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                  gfx::SurfacePtr& out) {
    Record("CreateDepthStencilSurface " + std::to_string(width) + " " + std::to_string(height));
    out = std::make_shared<MemorySurface>(gfx::SurfaceInfo{format, width, height, gfx::Usage::DepthStencil});
    return Result::Ok;
}

Result RecordingDevice::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, bool,
                                           gfx::SurfacePtr& out) {
    out = std::make_shared<MemorySurface>(gfx::SurfaceInfo{format, width, height, gfx::Usage::RenderTarget});
    return Result::Ok;
}

Result RecordingDevice::CopyRects(const gfx::SurfacePtr& source, const gfx::SurfacePtr& destination) {
    Record("CopyRects");
    auto* s = dynamic_cast<MemorySurface*>(source.get());
    auto* d = dynamic_cast<MemorySurface*>(destination.get());
    // A null surface, or one that is not a MemorySurface, fails the cast and is refused here.
    // Equal size and format also mean equal pitch and row count, so the whole byte vector can be
    // copied without converting rows.
    if (!s || !d || s->info.width != d->info.width || s->info.height != d->info.height ||
        s->info.format != d->info.format)
        return Result::InvalidCall;
    d->bytes = s->bytes;
    return Result::Ok;
}

Result RecordingDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, gfx::Pool,
                                           gfx::VertexBufferPtr& out) {
    Record("CreateVertexBuffer " + std::to_string(bytes) + " " + std::to_string(usage) + " " + std::to_string(fvf));
    // out is left alone on failure, so a caller has to go by the result and not by the pointer.
    if (failBuffers) return Result::OutOfVideoMemory;
    out = std::make_shared<MemoryBuffer>(bytes);
    return Result::Ok;
}

Result RecordingDevice::CreateIndexBuffer(uint32_t bytes, uint32_t usage, gfx::Pool, gfx::IndexBufferPtr& out) {
    Record("CreateIndexBuffer " + std::to_string(bytes) + " " + std::to_string(usage));
    // The same switch covers both kinds of buffer; a test cannot fail one and allow the other with
    // it.
    if (failBuffers) return Result::OutOfVideoMemory;
    out = std::make_shared<MemoryBuffer>(bytes);
    return Result::Ok;
}

Result RecordingDevice::SetTransform(gfx::TransformKind kind, const gfx::Matrix& matrix) {
    Record("Transform " + std::to_string(uint32_t(kind)));
    switch (kind) {
    case gfx::TransformKind::World: transforms[0] = matrix; break;
    case gfx::TransformKind::View: transforms[1] = matrix; break;
    case gfx::TransformKind::Projection: transforms[2] = matrix; break;
    case gfx::TransformKind::Texture1: texture1Transform = matrix; break;
    // Other kinds are logged and answered with Ok, but their matrix is not kept.
    default: break;
    }
    return Result::Ok;
}

Result RecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
    Record("RS " + std::to_string(state) + " " + std::to_string(value));
    // A state number past the table is logged and answered with Ok, but not stored, which keeps
    // the write inside the array.
    if (state < gfx::RS::Count) renderStates[state] = value;
    return Result::Ok;
}

Result RecordingDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    Record("TSS " + std::to_string(stage) + " " + std::to_string(state) + " " + std::to_string(value));
    // Both indexes are checked, since the table has 8 stages of TSS::Count states.
    if (stage < 8 && state < gfx::TSS::Count) stageStates[stage][state] = value;
    return Result::Ok;
}

Result RecordingDevice::SetTexture(uint32_t stage, const gfx::BaseTexturePtr& texture) {
    // The name is given before the stage is checked, so a texture offered to a refused stage still
    // uses up a number.
    Record("Tex " + std::to_string(stage) + " " + NameOf(texture.get()));
    if (stage >= 8) return Result::InvalidCall;
    stageTextures[stage] = texture;
    return Result::Ok;
}

Result RecordingDevice::SetMaterial(const gfx::Material& m) {
    Record("Material");
    material = m;
    return Result::Ok;
}

Result RecordingDevice::SetLight(uint32_t index, const gfx::Light& light) {
    Record("Light " + std::to_string(index) + " " + std::to_string(uint32_t(light.type)));
    // Setting a light does not switch it on; LightEnable tracks that separately, and either may
    // come first.
    lights[index] = light;
    return Result::Ok;
}

Result RecordingDevice::LightEnable(uint32_t index, bool on) {
    Record("LightEnable " + std::to_string(index) + " " + (on ? "1" : "0"));
    // A set keeps repeats harmless: enabling twice stores the index once, and disabling an unlit
    // index changes nothing.
    if (on) enabledLights.insert(index);
    else enabledLights.erase(index);
    return Result::Ok;
}

Result RecordingDevice::SetVertexShader(uint32_t fvfOrHandle) {
    Record("VS " + std::to_string(fvfOrHandle));
    // The value may be a vertex format or a shader handle, and it is stored without a look at
    // m_shaders.
    vertexShader = fvfOrHandle;
    return Result::Ok;
}

Result RecordingDevice::CreateVertexShader(const std::vector<uint32_t>&, const std::string& program, uint32_t usage,
                                           gfx::ShaderHandle& out) {
    Record("CreateVertexShader " + program);
    if (failVertexShaders) return Result::NotAvailable;
    // Hardware programs are refused while those with the SoftwareProcessing bit pass, which lets a
    // test drive a caller's fallback from one to the other.
    if (refuseHardwareVertexShaders && !(usage & gfx::Usage::SoftwareProcessing)) return Result::NotAvailable;
    // The number only goes up, so a deleted handle is not handed out again.
    out = m_nextShader++;
    m_shaders.insert(out);
    return Result::Ok;
}

Result RecordingDevice::DeleteVertexShader(gfx::ShaderHandle handle) {
    Record("DeleteVertexShader");
    // erase returns 0 for a handle that was not created or is already deleted, so a double delete
    // is reported.
    return m_shaders.erase(handle) ? Result::Ok : Result::InvalidCall;
}

Result RecordingDevice::SetVertexShaderConstant(uint32_t reg, const float* data, uint32_t count) {
    // One register is four floats: reg 10 with count 2 puts data[0] to data[3] in register 10 and
    // data[4] to data[7] in 11. data must hold 4 * count floats.
    for (uint32_t i = 0; i < count; ++i)
        constants[reg + i] = {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
    return Result::Ok;
}

Result RecordingDevice::SetStreamSource(uint32_t, const gfx::VertexBufferPtr&, uint32_t stride) {
    // The stride is all that is kept; the buffer itself is neither logged nor stored.
    Record("Stream " + std::to_string(stride));
    return Result::Ok;
}

Result RecordingDevice::SetIndices(const gfx::IndexBufferPtr&, uint32_t) {
    Record("Indices");
    return Result::Ok;
}

Result RecordingDevice::DrawPrimitive(gfx::Primitive type, uint32_t, uint32_t count) {
    Record("Draw " + std::to_string(uint32_t(type)) + " " + std::to_string(count));
    // Copies the shader and texture as they are now, so later state changes do not alter the
    // entry. The index range keeps its zeros.
    draws.push_back({type, count, false, vertexShader, stageTextures[0]});
    return Result::Ok;
}

Result RecordingDevice::DrawIndexedPrimitive(gfx::Primitive type, uint32_t minIndex, uint32_t vertexCount,
                                             uint32_t startIndex, uint32_t count) {
    Record("DrawIndexed " + std::to_string(uint32_t(type)) + " " + std::to_string(count));
    // The last three values fill the index range, in the order RecordedDraw declares them.
    draws.push_back({type, count, false, vertexShader, stageTextures[0], minIndex, vertexCount, startIndex});
    return Result::Ok;
}

Result RecordingDevice::DrawIndexedPrimitiveUP(gfx::Primitive type, uint32_t, uint32_t, uint32_t count,
                                               const uint16_t*, const void*, uint32_t stride) {
    Record("DrawUP " + std::to_string(uint32_t(type)) + " " + std::to_string(count) + " " + std::to_string(stride));
    // true marks vertices and indices from the caller's memory. Neither pointer is read, so their
    // content is not checked.
    draws.push_back({type, count, true, vertexShader, stageTextures[0]});
    return Result::Ok;
}

Result RecordingDevice::SaveRenderTargetBmp(const std::string& path) {
    Record("Screenshot " + path);
    // Only the path is kept; no file is written.
    screenshots.push_back(path);
    return Result::Ok;
}

RecordingAdapter::RecordingAdapter() {
    // The 640 x 480 size is listed in two formats, so size alone does not pick out one mode.
    modes = {{640, 480, 60, gfx::Format::R5G6B5}, {640, 480, 60, gfx::Format::X8R8G8B8},
             {800, 600, 60, gfx::Format::X8R8G8B8}, {1024, 768, 60, gfx::Format::X8R8G8B8}};
    desktop = {1024, 768, 60, gfx::Format::X8R8G8B8};
    textureFormats = {gfx::Format::A8R8G8B8, gfx::Format::X8R8G8B8, gfx::Format::R5G6B5, gfx::Format::X1R5G5B5,
                      gfx::Format::A1R5G5B5, gfx::Format::A4R4G4B4, gfx::Format::DXT3};
    depthFormats = {gfx::Format::D24S8, gfx::Format::D16};
    caps.devCaps = gfx::DevCaps::HwTransformAndLight;
    caps.textureCaps = gfx::TextureCaps::CubeMap;
    caps.textureFilterCaps = 1 | gfx::FilterCaps::MinLinear | gfx::FilterCaps::MagLinear;
    caps.textureOpCaps = 0xFFFFFFFF;
    caps.maxTextureBlendStages = 8;
    caps.maxActiveLights = 8;
    caps.vertexShaderVersion = 0xFFFE0101;
    caps.maxVertexShaderConst = 96;
}

std::vector<gfx::DisplayMode> RecordingAdapter::EnumerateModes(uint32_t adapter) {
    // An adapter number out of range gives an empty list, since this call has no result code.
    return adapter < adapterCount ? modes : std::vector<gfx::DisplayMode>();
}

Result RecordingAdapter::GetAdapterDisplayMode(uint32_t adapter, gfx::DisplayMode& out) {
    if (adapter >= adapterCount) return Result::InvalidCall;
    out = desktop;
    return Result::Ok;
}

Result RecordingAdapter::CheckDeviceFormat(uint32_t, uint32_t, uint32_t, uint32_t usage, gfx::ResourceType,
                                           uint32_t format) {
    // Only the DepthStencil bit chooses the list; other usages, render targets included, are
    // looked up in textureFormats.
    const auto& set = (usage & gfx::Usage::DepthStencil) ? depthFormats : textureFormats;
    return set.count(format) ? Result::Ok : Result::NotAvailable;
}

Result RecordingAdapter::CheckDepthStencilMatch(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t depthFormat) {
    // Display and target formats play no part: a depth format that is listed matches them all.
    return depthFormats.count(depthFormat) ? Result::Ok : Result::NotAvailable;
}

Result RecordingAdapter::GetDeviceCaps(uint32_t, uint32_t, gfx::Caps& out) {
    out = caps;
    return Result::Ok;
}

std::unique_ptr<gfx::Device> RecordingAdapter::CreateDevice(uint32_t adapter, uint32_t, platform::WindowHandle,
                                                            bool hardwareVertexProcessing,
                                                            gfx::PresentParameters& params, Result& result) {
    // The arguments are kept before the failure switch is tested, so a refused attempt can be
    // examined too.
    lastParams = params;
    lastHardwareVertexProcessing = hardwareVertexProcessing;
    lastAdapter = adapter;
    if (failCreateDevice) {
        result = Result::InvalidCall;
        return nullptr;
    }
    result = Result::Ok;
    auto device = std::make_unique<RecordingDevice>(params, caps, availableTextureMem);
    // A refused attempt does not get this far, so lastDevice then keeps its earlier value.
    lastDevice = device.get();
    return device;
}

}  // namespace testsupport
