// The graphics device on OpenGL 3.3 core. Every surface keeps its pixels in the classic layout
// in memory (rows from the top, the format's own bytes); default-pool surfaces mirror theirs into a
// GL texture when unlocked or copied into. Frames are drawn into an off-screen frame buffer stored
// top row first (clip y is flipped, and so is the winding), so a lock of the back buffer reads and
// writes it as CPU memory, and presenting hands it to the game's window.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "platform/DebugOutput.h"
#include "platform/GraphicsDevice.h"
#include "platform/Window.h"
#include "platform/gl/FixedFunction.h"

namespace platform::gfx {
namespace {

using gl::PipelineKey;

// These four formats share a block size of 16 bytes, which Pitch relies on.
bool IsDxt(uint32_t f) { return f == Format::DXT2 || f == Format::DXT3 || f == Format::DXT4 || f == Format::DXT5; }
// A range test: it holds as long as the depth format codes lie between these two.
bool IsDepth(uint32_t f) { return f >= Format::D16Lockable && f <= Format::D16; }

// Bytes from one row to the next; for block formats a row is a row of blocks. DXT3 at width 5
// needs two blocks, so 32 bytes. A format with an unknown size counts as four bytes, in line with
// the 32-bit default of GlFormatOf.
uint32_t Pitch(uint32_t format, uint32_t width) {
    if (IsDxt(format)) return std::max(1u, (width + 3) / 4) * 16;
    if (IsDepth(format)) return width * 4;
    const uint32_t b = DescribeFormat(format).bytes;
    return width * (b ? b : 4);
}
// Together with Pitch this gives the size of a level: a DXT3 image of 5 by 5 has 2 block rows of
// 32 bytes, 64 in all.
uint32_t Rows(uint32_t format, uint32_t height) { return IsDxt(format) ? std::max(1u, (height + 3) / 4) : height; }

// Describes how GL stores a format and how the bytes in memory are laid out. Uploads and
// read-backs both use it, so the format and type have to match the memory layout exactly.
struct GlFormat {
    GLint internal = GL_RGBA8;
    GLenum format = GL_BGRA, type = GL_UNSIGNED_BYTE;
    bool opaque = false;  // alpha reads as one
    bool compressed = false;
};

// The 16-bit formats with alpha on top use the _REV types, which place the first component, blue,
// in the lowest bits. Formats not listed are handled as 32-bit with alpha.
GlFormat GlFormatOf(uint32_t f) {
    switch (f) {
    case Format::X8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true, false};
    case Format::R5G6B5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, false};
    case Format::X1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, false};
    case Format::A1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false};
    case Format::A4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false};
    case Format::X4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, false};
    case Format::DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false, true};
    default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false};
    }
}

class GlContext;

// Each GL context made in this process has its own number. A GL object remembers the context it
// was made in and touches GL only while that context is current: after a context reset the old
// names mean nothing, and the new context may hand out the same numbers for other objects.
uint32_t g_contextGeneration = 0;
bool Live(uint32_t generation) { return generation == g_contextGeneration; }

// Pixels in memory, with an optional GL texture image they mirror.
class GlSurface : public Surface {
public:
    // The bytes start at zero and have the full size of the level, so a lock can hand them out
    // without further allocation.
    GlSurface(SurfaceInfo i) : info(i) {
        pitch = Pitch(i.format, i.width);
        bytes.assign(size_t(pitch) * Rows(i.format, i.height), 0);
    }
    // The surface owns its renderbuffer but not its texture: that name belongs to the texture
    // object or the device, and deleting it here would pull it from under the other levels.
    ~GlSurface() override {
        if (renderbuffer && Live(generation)) glDeleteRenderbuffers(1, &renderbuffer);
    }
    // False for memory-only surfaces, and also once the context that made the texture has been
    // replaced.
    bool HasTexture() const { return texture && Live(generation); }
    SurfaceInfo Describe() const override { return info; }
    // Locks the whole surface; a second lock before the unlock is refused. If GL has drawn into
    // the image since the last copy, the pixels are fetched first, otherwise the caller would see
    // old ones. The read-only flag is remembered for UnlockRect, which then skips the upload.
    Result LockRect(LockedRect& out, uint32_t flags) override {
        if (locked) return Result::InvalidCall;
        if (readBack && !inMemory) readBack(*this);
        locked = true;
        readOnly = (flags & Lock::ReadOnly) != 0;
        out.bits = bytes.data();
        out.pitch = int32_t(pitch);
        return Result::Ok;
    }
    Result UnlockRect() override {
        if (!locked) return Result::InvalidCall;
        locked = false;
        // Surfaces without an upload hook live in memory alone, so nothing has to be sent.
        if (!readOnly && upload) upload(*this);
        return Result::Ok;
    }

    SurfaceInfo info;
    uint32_t pitch = 0;
    std::vector<uint8_t> bytes;
    bool locked = false, readOnly = false;
    bool inMemory = false;     // bytes hold what the GL image holds (nothing drawn since)
    GLuint texture = 0;        // the GL texture this level lives in, 0 for memory only
    GLenum target = GL_TEXTURE_2D;  // or a cube face
    GLint level = 0;
    GLuint renderbuffer = 0;   // depth surfaces
    uint32_t generation = g_contextGeneration;
    // Set by the device for surfaces with a GL image. The readBack hooks capture the device's
    // address, so locking such a surface requires the device to be alive.
    std::function<void(GlSurface&)> upload, readBack;
};

// Owns the GL name that its level surfaces refer to without owning it. A level kept beyond the
// life of the texture therefore has no image behind it. Outside the default pool the name stays 0
// and the levels are plain memory.
class GlTexture : public Texture {
public:
    ~GlTexture() override {
        if (name && Live(generation)) glDeleteTextures(1, &name);
    }
    uint32_t LevelCount() const override { return uint32_t(levels.size()); }
    SurfacePtr GetSurfaceLevel(uint32_t level) override { return level < levels.size() ? levels[level] : nullptr; }
    std::vector<std::shared_ptr<GlSurface>> levels;
    GLuint name = 0;
    bool opaque = false;
    uint32_t generation = g_contextGeneration;
};

// Six faces with a single level each, sharing one GL name that this object owns.
class GlCubeTexture : public CubeTexture {
public:
    ~GlCubeTexture() override {
        if (name && Live(generation)) glDeleteTextures(1, &name);
    }
    uint32_t LevelCount() const override { return 1; }
    SurfacePtr GetCubeMapSurface(uint32_t face, uint32_t level) override {
        return face < 6 && level == 0 ? faces[face] : nullptr;
    }
    std::shared_ptr<GlSurface> faces[6];
    GLuint name = 0;
    uint32_t generation = g_contextGeneration;
};

// Keeps a copy of the buffer in memory beside the GL one. Lock hands out a pointer into the copy,
// and Unlock sends the locked range to GL, so writes through the pointer reach a draw after the
// unlock.
class GlBuffer : public VertexBuffer, public IndexBuffer {
public:
    GlBuffer(uint32_t size, GLenum kind) : bytes(size), target(kind) {
        glGenBuffers(1, &name);
        glBindBuffer(target, name);
        glBufferData(target, size, nullptr, GL_DYNAMIC_DRAW);
    }
    ~GlBuffer() override {
        if (Live(generation)) glDeleteBuffers(1, &name);
    }
    uint32_t SizeBytes() const override { return uint32_t(bytes.size()); }
    Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override {
        if (offset > bytes.size()) return Result::InvalidCall;
        // A size of 0 means up to the end: offset 400 in a buffer of 1000 bytes locks 600.
        if (size == 0) size = uint32_t(bytes.size()) - offset;
        if (offset + size > bytes.size()) return Result::InvalidCall;
        lockOffset = offset;
        lockSize = size;
        discard = (flags & Lock::Discard) != 0;
        *data = bytes.data() + offset;
        return Result::Ok;
    }
    Result Unlock() override {
        // After a context reset the name may belong to another object in the new context, so
        // nothing is sent and the caller learns that the buffer has to be made again.
        if (!Live(generation)) return Result::DeviceLost;
        glBindBuffer(target, name);
        // Giving the buffer fresh storage lets GL finish earlier draws from the old one without a
        // wait. Outside the range sent next the new contents are undefined, so a discarding caller
        // has to write whatever it will draw.
        if (discard) glBufferData(target, GLsizeiptr(bytes.size()), nullptr, GL_DYNAMIC_DRAW);
        glBufferSubData(target, lockOffset, lockSize, bytes.data() + lockOffset);
        lockSize = 0;
        return Result::Ok;
    }
    std::vector<uint8_t> bytes;
    GLenum target;
    GLuint name = 0;
    uint32_t lockOffset = 0, lockSize = 0;
    bool discard = false;
    uint32_t generation = g_contextGeneration;
};

void UploadLevel(GlSurface& s) {
    if (!s.HasTexture()) return;
    // From here on memory and image agree, so a later lock needs no read-back.
    s.inMemory = true;
    const GlFormat f = GlFormatOf(s.info.format);
    // A cube face is not a binding point: the cube map is bound as a whole, and the face is named
    // in the upload call.
    glBindTexture(s.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, s.texture);
    // Rows are stored without padding. A 16-bit image 3 pixels wide has rows of 6 bytes, which
    // GL's default alignment of 4 would read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (f.compressed)
        glCompressedTexSubImage2D(s.target, s.level, 0, 0, GLsizei(s.info.width), GLsizei(s.info.height), f.internal,
                                  GLsizei(s.bytes.size()), s.bytes.data());
    else
        glTexSubImage2D(s.target, s.level, 0, 0, GLsizei(s.info.width), GLsizei(s.info.height), f.format, f.type,
                        s.bytes.data());
}

// The GL window and context: one per process, made by the adapter. The context asks for reset
// notification where the driver offers it; a reset then loses it, and a new one is made in its
// place on the same window.
GlContext* g_currentContext = nullptr;

// Holds the window, the context on it and one reference to SDL's video subsystem. The adapter and
// its devices share it, so it goes away with the last of them.
class GlContext {
public:
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool s3tc = false;
    // How the driver reports a reset of this context: not at all, or through the core or the
    // ARB form of the reset-status query.
    enum class ResetQuery { None, Core, Arb } resetQuery = ResetQuery::None;
    GLenum simulatedReset = GL_NO_ERROR;  // reported once by the next status query

    // The order matters: the context goes before its window, and both before the video subsystem
    // they depend on.
    ~GlContext() {
        if (g_currentContext == this) g_currentContext = nullptr;
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        // Each adapter holds the video subsystem once: a level start and its end leave it as found.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A 3.3 core context on the window, robust where the driver can make one, made current.
    // The old context, if any, is deleted only once the new one exists.
    bool Open(std::string& why) {
        // Kept apart from the member so that a failed attempt does not lose the old context.
        SDL_GLContext made = nullptr;
        // The first try asks for robust access with reset notification, the second for a plain
        // context. The attributes are set again on each pass because they are reset after each
        // creation.
        for (const bool robust : {true, false}) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, robust ? SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG : 0);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION,
                                robust ? SDL_GL_CONTEXT_RESET_LOSE_CONTEXT : SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
            made = SDL_GL_CreateContext(window);
            // The window's own presentation may make a GL renderer later, with attributes of its own.
            SDL_GL_ResetAttributes();
            if (made) break;
        }
        if (!made) {
            why = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
            // Puts the old context back as the current one, so a failed try leaves the thread with
            // what it had.
            if (context) SDL_GL_MakeCurrent(window, context);
            return false;
        }
        if (context) SDL_GL_DeleteContext(context);
        context = made;
        SDL_GL_MakeCurrent(window, context);
        // Marks the objects of the former context as dead through Live. It has to be raised before
        // new objects are made, since they copy the number when constructed.
        ++g_contextGeneration;
        g_currentContext = this;
        simulatedReset = GL_NO_ERROR;
        resetQuery = ResetQuery::None;
        // The version is ten times the major number plus the minor, so 45 is OpenGL 4.5, where the
        // core query exists. The check needs a current context, which is why it follows
        // SDL_GL_MakeCurrent.
        const bool core = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness");
        if (core || epoxy_has_gl_extension("GL_ARB_robustness")) {
            // Asking for notification does not guarantee it, so the context is queried for what it
            // really got. Without the strategy the query stays None and driver resets are not
            // reported.
            GLint strategy = 0;
            glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
            if (strategy == GL_LOSE_CONTEXT_ON_RESET) resetQuery = core ? ResetQuery::Core : ResetQuery::Arb;
        }
        return true;
    }

    // GL_NO_ERROR, or the kind of reset (guilty, innocent, unknown) while one is in progress.
    GLenum ResetStatus() {
        // A simulated reset is used up by the read: the first query reports it and the next one
        // goes to the driver, much like a real reset that begins and then ends.
        if (simulatedReset != GL_NO_ERROR) {
            const GLenum status = simulatedReset;
            simulatedReset = GL_NO_ERROR;
            return status;
        }
        switch (resetQuery) {
        case ResetQuery::Core: return glGetGraphicsResetStatus();
        case ResetQuery::Arb: return glGetGraphicsResetStatusARB();
        default: return GL_NO_ERROR;
        }
    }
};

// The setters for states, transforms, lights, textures and constants mostly just record values;
// Prepare turns them into a program, uniforms and vertex attributes when a draw comes. One frame
// buffer object serves drawing and reading back, so code that borrows it has to call BindTarget
// afterwards. After a context reset TestCooperativeLevel reports the loss, and Reset builds a new
// context and back buffer while the recorded states carry on.
class GlDevice : public Device {
public:
    GlDevice(std::shared_ptr<GlContext> context, PresentParameters& params, Caps caps)
        : m_context(std::move(context)), m_caps(caps) {
        // Debugging the lost device in the running game: QUARBY_GL_RESET_AT_FRAME=n resets the
        // context after the device's nth frame, as a driver does after a GPU reset.
        if (const char* at = std::getenv("QUARBY_GL_RESET_AT_FRAME")) m_resetAtFrame = std::strtoul(at, nullptr, 10);
        // Has to come before MakeDefaults, whose BindTarget needs the frame buffer object.
        CreateOwnObjects();
        // The array has no initializer of its own, so it is cleared before the non-zero defaults
        // go in.
        for (auto& row : m_stageStates) std::fill(std::begin(row), std::end(row), 0u);
        for (uint32_t s = 0; s < 8; ++s) {
            // At the start stage 0 alone draws, multiplying its texture with the running colour;
            // the other stages are disabled.
            m_stageStates[s][TSS::ColorOp] = s == 0 ? TOP::Modulate : TOP::Disable;
            m_stageStates[s][TSS::ColorArg1] = TA::Texture;
            m_stageStates[s][TSS::ColorArg2] = TA::Current;
            m_stageStates[s][TSS::AlphaOp] = s == 0 ? TOP::SelectArg1 : TOP::Disable;
            m_stageStates[s][TSS::AlphaArg1] = TA::Texture;
            m_stageStates[s][TSS::AlphaArg2] = TA::Current;
            m_stageStates[s][TSS::TexCoordIndex] = s;
            m_stageStates[s][TSS::AddressU] = m_stageStates[s][TSS::AddressV] = Address::Wrap;
            m_stageStates[s][TSS::MagFilter] = m_stageStates[s][TSS::MinFilter] = Filter::Point;
        }
        // The array starts out as zeros, so only states whose default differs from 0 are set here.
        m_rs[RS::ZEnable] = 1;
        m_rs[RS::ZWriteEnable] = 1;
        m_rs[RS::ZFunc] = Cmp::LessEqual;
        m_rs[RS::CullMode] = Cull::CounterClockwise;
        m_rs[RS::SrcBlend] = Blend::One;
        m_rs[RS::DestBlend] = Blend::Zero;
        m_rs[RS::AlphaFunc] = Cmp::Always;
        m_rs[RS::FillMode] = Fill::Solid;
        m_rs[RS::Lighting] = 1;
        m_rs[RS::DiffuseMaterialSource] = MaterialSource::Color1;
        m_rs[RS::SpecularMaterialSource] = MaterialSource::Color2;
        Result r;
        MakeDefaults(params, r);
    }
    // The surfaces are released first, as they delete their own renderbuffers. If the context has
    // been replaced since these objects were made, their names are left alone, because they could
    // now denote objects of someone else.
    ~GlDevice() override {
        m_backBuffer.reset();
        m_depth.reset();
        if (!Live(m_generation)) return;
        for (auto& p : m_programs) glDeleteProgram(p.second.program);
        glDeleteFramebuffers(1, &m_fbo);
        glDeleteBuffers(1, &m_upVertices);
        glDeleteBuffers(1, &m_upIndices);
        glDeleteVertexArrays(1, &m_vao);
        if (m_backTexture) glDeleteTextures(1, &m_backTexture);
    }

    // The objects the device itself keeps in the context.
    void CreateOwnObjects() {
        m_generation = g_contextGeneration;
        glGenVertexArrays(1, &m_vao);
        // A core context cannot draw without a vertex array object. This one stays in use
        // throughout, and it also stores the index buffer binding.
        glBindVertexArray(m_vao);
        glGenFramebuffers(1, &m_fbo);
        glGenBuffers(1, &m_upVertices);
        glGenBuffers(1, &m_upIndices);
    }

    // After a reset the old context is gone with everything in it; the states kept here survive.
    // What callers still hold of it stays inert until they let it go.
    bool RenewContext() {
        std::string why;
        // A success raises the context generation, so surfaces, textures and buffers still held by
        // callers stop touching GL. On failure nothing here has been changed and a later Reset can
        // try again.
        if (!m_context->Open(why)) {
            platform::OutputDebugString(("GL context reset: " + why + "\n").c_str());
            return false;
        }
        // The names died with the old context, so they are forgotten and not deleted. Programs
        // built afterwards start with constants version 0 and therefore receive the constants
        // again.
        m_programs.clear();
        m_backTexture = 0;
        m_backBuffer.reset();
        m_depth.reset();
        // Targets, buffers and textures bound so far belong to the old context and are dropped, so
        // the caller has to set them anew. Render states, transforms, lights and vertex program
        // records are plain memory and stay valid.
        m_target.reset();
        m_targetDepth.reset();
        m_stream.reset();
        m_indices.reset();
        for (BaseTexturePtr& t : m_textures) t.reset();
        m_keepAlive.clear();
        CreateOwnObjects();
        platform::OutputDebugString("GL context reset: a new context replaces the lost one\n");
        return true;
    }

    // Creates the back buffer and, if asked, the depth surface, and makes them the current target;
    // used at construction and on each Reset. A width or height of 0 becomes 640 or 480.
    bool MakeDefaults(const PresentParameters& params, Result& r) {
        m_width = params.backBufferWidth ? params.backBufferWidth : 640;
        m_height = params.backBufferHeight ? params.backBufferHeight : 480;
        // The surface does not own its texture, so the old one is deleted by hand. After a renewed
        // context the name is already 0.
        if (m_backTexture && Live(m_generation)) glDeleteTextures(1, &m_backTexture);
        m_backTexture = NewColourTexture(GL_TEXTURE_2D, m_width, m_height);
        auto back = std::make_shared<GlSurface>(SurfaceInfo{Format::X8R8G8B8, m_width, m_height, Usage::RenderTarget});
        back->texture = m_backTexture;
        back->upload = UploadLevel;
        // The hook fetches the drawn frame when the back buffer is locked, copied or presented.
        back->readBack = [this](GlSurface& s) { ReadBack(s); };
        m_backBuffer = back;
        if (params.autoDepthStencil) m_depth = NewDepth(m_width, m_height, params.depthStencilFormat);
        m_target = m_backBuffer;
        m_targetDepth = m_depth;
        // The viewport returns to the whole back buffer with the full depth range; BindTarget then
        // hands it to GL.
        m_viewport = Viewport{0, 0, m_width, m_height, 0.0f, 1.0f};
        BindTarget();
        r = Result::Ok;
        return true;
    }

    // A reset context is lost while the driver reports the reset in progress, and can be
    // replaced by a new one once it no longer does.
    Result TestCooperativeLevel() override {
        // The status is read once per call because a simulated reset is used up by the reading.
        // Such a reset gives DeviceLost on the first call and DeviceNotReset on the second, which
        // tells the caller that Reset can now work.
        const GLenum status = m_context->ResetStatus();
        if (!m_lost && status == GL_NO_ERROR) return Result::Ok;
        if (!m_lost) {
            char line[80];
            std::snprintf(line, sizeof line, "GL context reset (status 0x%04X): the device is lost\n", unsigned(status));
            platform::OutputDebugString(line);
        }
        // Stays set until a Reset succeeds, even if the driver no longer reports anything.
        m_lost = true;
        return status == GL_NO_ERROR ? Result::DeviceNotReset : Result::DeviceLost;
    }
    Result Reset(PresentParameters& params) override {
        if (m_lost) {
            // A lost device is renewed only when the reset is over and a new context could be
            // made; otherwise it stays lost and the caller can try again. A device that is not
            // lost skips this and just gets new default surfaces.
            if (m_context->ResetStatus() != GL_NO_ERROR || !RenewContext()) return Result::DeviceLost;
            m_lost = false;
        }
        Result r;
        MakeDefaults(params, r);
        return r;
    }
    void GetDeviceCaps(Caps& out) override { out = m_caps; }
    uint32_t GetAvailableTextureMem() override { return AvailableTextureMemory(); }
    SurfacePtr GetBackBuffer() override { return m_backBuffer; }
    SurfacePtr GetDepthStencilSurface() override { return m_depth; }

    Result SetRenderTarget(const SurfacePtr& target, const SurfacePtr& depth) override {
        auto* t = dynamic_cast<GlSurface*>(target.get());
        // A target needs a live GL image. Null, memory-only and outdated surfaces are refused, and
        // the previous target remains bound.
        if (!t || !t->HasTexture()) return Result::InvalidCall;
        m_target = target;
        m_targetDepth = depth;
        BindTarget();
        return Result::Ok;
    }
    Result GetViewport(Viewport& out) override {
        out = m_viewport;
        return Result::Ok;
    }
    // Besides going to GL at once, the viewport bounds Clear and maps pre-transformed vertices to
    // the screen.
    Result SetViewport(const Viewport& v) override {
        m_viewport = v;
        ApplyViewport();
        return Result::Ok;
    }
    Result BeginScene() override { return m_lost ? Result::DeviceLost : Result::Ok; }
    Result EndScene() override {
        glFlush();
        return Result::Ok;
    }
    // The frame goes to the game's window through the display layer, as the software frames do:
    // one window, one letterbox and one mouse mapping for both rasterizers.
    Result Present() override {
        if (m_lost) return Result::DeviceLost;
        auto* back = static_cast<GlSurface*>(m_backBuffer.get());
        // A frame already fetched, for instance by a lock, is not read a second time.
        if (!back->inMemory) ReadBack(*back);
        platform::PresentXrgb8888(reinterpret_cast<const uint32_t*>(back->bytes.data()), int(m_width),
                                  int(m_height), back->pitch);
        // A GL renderer behind the window may have taken the thread's context.
        SDL_GL_MakeCurrent(m_context->window, m_context->context);
        BindTarget();
        // Frames are counted only while a reset is asked for. With 100 the hundredth Present marks
        // the reset, and the next TestCooperativeLevel sees it.
        if (m_resetAtFrame && ++m_frames == m_resetAtFrame) SimulateGlContextReset();
        return Result::Ok;
    }
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
        GLbitfield bits = 0;
        if (flags & ClearFlags::Target) {
            // The clear changes the image, so the memory copy no longer counts as current.
            TargetDrawn();
            // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF800000
            // clears to red 128/255 with alpha 1.
            glClearColor(float((color >> 16) & 255) / 255.0f, float((color >> 8) & 255) / 255.0f,
                         float(color & 255) / 255.0f, float(color >> 24) / 255.0f);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & ClearFlags::ZBuffer) {
            glClearDepth(z);
            // GL applies the depth write mask to clears too, so it is opened here and put back to
            // the render state at the end.
            glDepthMask(GL_TRUE);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & ClearFlags::Stencil) {
            glClearStencil(GLint(stencil));
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        // glClear ignores the viewport, so the scissor rectangle limits it to that area.
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width), GLsizei(m_viewport.height));
        glClear(bits);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(m_rs[RS::ZWriteEnable] ? GL_TRUE : GL_FALSE);
        return Result::Ok;
    }

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format, Pool pool,
                         TexturePtr& out) override {
        out.reset();
        // Of the block formats just DXT3 is taken, and that only if the driver has the S3TC
        // extension.
        if (width == 0 || height == 0 || (IsDxt(format) && format != Format::DXT3) ||
            (format == Format::DXT3 && !m_context->s3tc))
            return Result::InvalidCall;
        // Counts the levels down to 1 by 1 along the longer side: 256 by 64 gives 9.
        uint32_t maxLevels = 1;
        while ((std::max(width, height) >> maxLevels) > 0) ++maxLevels;
        // 0 asks for the full chain, and larger requests are cut down to it.
        if (levels == 0 || levels > maxLevels) levels = maxLevels;
        auto t = std::make_shared<GlTexture>();
        const GlFormat f = GlFormatOf(format);
        if (pool == Pool::Default) {
            glGenTextures(1, &t->name);
            glBindTexture(GL_TEXTURE_2D, t->name);
            // Names the last level that exists. GL otherwise expects the chain down to 1 by 1 and
            // treats a shorter one as incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
            // The unused bits of an X format may hold anything, so sampling replaces the alpha
            // with one.
            if (f.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        }
        for (uint32_t l = 0; l < levels; ++l) {
            // The shorter side stops at 1 while the longer one goes on: level 7 of 256 by 64 is 2
            // by 1.
            const uint32_t w = std::max(1u, width >> l), h = std::max(1u, height >> l);
            auto s = std::make_shared<GlSurface>(SurfaceInfo{format, w, h, usage, pool});
            if (t->name) {
                s->texture = t->name;
                s->level = GLint(l);
                s->upload = UploadLevel;
                if (f.compressed)
                    glCompressedTexImage2D(GL_TEXTURE_2D, GLint(l), f.internal, GLsizei(w), GLsizei(h), 0,
                                           GLsizei(s->bytes.size()), s->bytes.data());
                else
                    glTexImage2D(GL_TEXTURE_2D, GLint(l), f.internal, GLsizei(w), GLsizei(h), 0, f.format, f.type,
                                 nullptr);
                // Only images GL draws into can differ from memory; the others change through
                // uploads, which start from memory.
                if (usage & Usage::RenderTarget) s->readBack = [this](GlSurface& x) { ReadBack(x); };
            }
            t->levels.push_back(s);
        }
        // Running out of memory shows up here and not in the calls above. out was cleared at the
        // start and is still null, so the half-made texture is freed on return.
        if (glGetError() == GL_OUT_OF_MEMORY) return Result::OutOfVideoMemory;
        out = t;
        return Result::Ok;
    }
    Result CreateCubeTexture(uint32_t edge, uint32_t, uint32_t usage, uint32_t format, Pool pool,
                             CubeTexturePtr& out) override {
        auto c = std::make_shared<GlCubeTexture>();
        c->name = NewColourTexture(GL_TEXTURE_CUBE_MAP, edge, edge);
        for (uint32_t f = 0; f < 6; ++f) {
            auto s = std::make_shared<GlSurface>(SurfaceInfo{format, edge, edge, usage, pool});
            s->texture = c->name;
            // GL numbers the six faces consecutively from positive X, so the face index can be
            // added.
            s->target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
            s->readBack = [this](GlSurface& x) { ReadBack(x); };
            c->faces[f] = s;
        }
        out = c;
        return Result::Ok;
    }
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, SurfacePtr& out) override {
        out = NewDepth(width, height, format);
        return out ? Result::Ok : Result::OutOfVideoMemory;
    }
    Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, bool, SurfacePtr& out) override {
        TexturePtr t;
        Result r = CreateTexture(width, height, 1, Usage::RenderTarget, format, Pool::Default, t);
        if (r != Result::Ok) return r;
        // The surface handed out does not own the GL texture. Without this reference the texture
        // would be deleted at the end of the function and the surface would point at a dead name.
        m_keepAlive.push_back(t);
        out = t->GetSurfaceLevel(0);
        return Result::Ok;
    }
    Result CopyRects(const SurfacePtr& source, const SurfacePtr& destination) override {
        auto* s = dynamic_cast<GlSurface*>(source.get());
        auto* d = dynamic_cast<GlSurface*>(destination.get());
        if (!s || !d || s->info.width != d->info.width || s->info.height != d->info.height ||
            s->info.format != d->info.format)
            return Result::InvalidCall;
        // If GL drew into the source since the last copy, its pixels have to come to memory first,
        // or old ones would be copied.
        if (s->readBack && !s->inMemory) s->readBack(*s);
        d->bytes = s->bytes;
        // A destination with a GL image gets the new pixels there too; one in memory is finished.
        if (d->upload) d->upload(*d);
        return Result::Ok;
    }
    Result CreateVertexBuffer(uint32_t bytes, uint32_t, uint32_t, Pool, VertexBufferPtr& out) override {
        out = std::make_shared<GlBuffer>(bytes, GL_ARRAY_BUFFER);
        return Result::Ok;
    }
    Result CreateIndexBuffer(uint32_t bytes, uint32_t, Pool, IndexBufferPtr& out) override {
        out = std::make_shared<GlBuffer>(bytes, GL_ELEMENT_ARRAY_BUFFER);
        return Result::Ok;
    }

    // Matrices are kept as given and reach the shader with the next draw.
    Result SetTransform(TransformKind kind, const Matrix& matrix) override {
        switch (kind) {
        case TransformKind::World: m_world = matrix; break;
        case TransformKind::View: m_view = matrix; break;
        case TransformKind::Projection: m_proj = matrix; break;
        case TransformKind::Texture0: m_texTransform[0] = matrix; break;
        case TransformKind::Texture1: m_texTransform[1] = matrix; break;
        }
        return Result::Ok;
    }
    Result SetRenderState(uint32_t state, uint32_t value) override {
        if (state >= RS::Count) return Result::InvalidCall;
        m_rs[state] = value;
        return Result::Ok;
    }
    Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
        if (stage >= 8 || state >= TSS::Count) return Result::InvalidCall;
        m_stageStates[stage][state] = value;
        return Result::Ok;
    }
    Result SetTexture(uint32_t stage, const BaseTexturePtr& texture) override {
        if (stage >= 8) return Result::InvalidCall;
        m_textures[stage] = texture;
        return Result::Ok;
    }
    BaseTexturePtr GetTexture(uint32_t stage) override { return stage < 8 ? m_textures[stage] : nullptr; }
    Result SetMaterial(const Material& m) override {
        m_material = m;
        return Result::Ok;
    }
    // Settings and switches live in separate maps, so a light may be switched on or off without
    // losing its values, and indices need not be consecutive.
    Result SetLight(uint32_t index, const Light& light) override {
        m_lights[index] = light;
        return Result::Ok;
    }
    Result LightEnable(uint32_t index, bool on) override {
        m_lightOn[index] = on;
        return Result::Ok;
    }
    Result SetVertexShader(uint32_t fvfOrHandle) override {
        // The same number holds either vertex format bits or a program handle. Handles start at
        // kFirstShaderHandle, which is how Prepare tells the two apart.
        m_fvf = fvfOrHandle;
        return Result::Ok;
    }
    // The device's own vertex programs: the skinning program for a declaration of (register,
    // type) pairs whose registers it knows.
    // The device's own vertex programs: the skinning program and the two height-fog programs, for
    // a declaration of (register, type) pairs.
    Result CreateVertexShader(const std::vector<uint32_t>& declaration, const std::string& program, uint32_t,
                              ShaderHandle& out) override {
        static const std::string kSkinned = "skinned:";
        // The program text picks the variant. Two names stand for the fog programs;
        // "skinned:4,2,2,0,1,1" passes its six switches to Parse. A text that fits none of these
        // is reported as NotAvailable.
        VertexProgram record;
        if (program == "PrelitVC") {
            record.program = gl::Program::PrelitFog;
        } else if (program == "LightmapFog") {
            record.program = gl::Program::LightmapFog;
        } else if (program.compare(0, kSkinned.size(), kSkinned) == 0 && record.skin.Parse(program.substr(kSkinned.size()))) {
            record.program = gl::Program::Skinned;
        } else {
            return Result::NotAvailable;
        }
        // The list is made of pairs. Registers must lie below 16, and types 0 to 3 mean one to
        // four floats while 4 means four bytes, so larger types are refused.
        if (declaration.size() % 2 != 0) return Result::InvalidCall;
        for (size_t i = 0; i < declaration.size(); i += 2)
            if (declaration[i] >= kInputRegisters || declaration[i + 1] > 4) return Result::InvalidCall;
        record.declaration = declaration;
        // Numbers are not reused, so a handle that was deleted cannot quietly come to mean a newer
        // program.
        out = m_nextProgram++;
        m_vertexPrograms[out] = std::move(record);
        return Result::Ok;
    }
    Result DeleteVertexShader(ShaderHandle handle) override {
        // If the deleted program is still selected, later draws fail in Prepare until another one
        // is set.
        return m_vertexPrograms.erase(handle) ? Result::Ok : Result::InvalidCall;
    }
    Result SetVertexShaderConstant(uint32_t reg, const float* data, uint32_t count) override {
        // reg is checked first, so the subtraction cannot go below zero; comparing this way also
        // avoids an overflow in reg + count.
        if (!data || reg >= SkinRegister::Count || count > SkinRegister::Count - reg) return Result::InvalidCall;
        std::memcpy(&m_constants[reg][0], data, size_t(count) * 16);
        // The new number makes each cached program fetch the constants before its next draw with
        // them.
        ++m_constantsVersion;
        return Result::Ok;
    }
    Result SetStreamSource(uint32_t, const VertexBufferPtr& buffer, uint32_t stride) override {
        // A null or foreign buffer leaves the stream empty, and the draw calls refuse to work
        // without one.
        m_stream = std::dynamic_pointer_cast<GlBuffer>(buffer);
        m_stride = stride;
        return Result::Ok;
    }
    Result SetIndices(const IndexBufferPtr& buffer, uint32_t baseVertex) override {
        m_indices = std::dynamic_pointer_cast<GlBuffer>(buffer);
        m_baseVertex = baseVertex;
        return Result::Ok;
    }
    Result DrawPrimitive(Primitive type, uint32_t startVertex, uint32_t count) override {
        // A buffer from before a context reset is refused, as its name has no meaning in the new
        // context. Prepare comes last because it changes GL state.
        if (!m_stream || !Live(m_stream->generation) || !Prepare(m_stream->name, m_stride, 0)) return Result::InvalidCall;
        glDrawArrays(Mode(type), GLint(startVertex), GLsizei(VertexCount(type, count)));
        return Result::Ok;
    }
    Result DrawIndexedPrimitive(Primitive type, uint32_t, uint32_t, uint32_t startIndex, uint32_t count) override {
        if (!m_stream || !m_indices || !Live(m_stream->generation) || !Live(m_indices->generation) ||
            !Prepare(m_stream->name, m_stride, m_baseVertex))
            return Result::InvalidCall;
        // Bound after Prepare, since the binding is stored in the vertex array that Prepare makes
        // current. It is set for each draw because creating or unlocking an index buffer changes
        // it.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices->name);
        // Indices are 16-bit, so the start is turned into bytes: index 30 begins at byte 60. The
        // base vertex is already contained in the attribute offsets that Prepare sets.
        glDrawElements(Mode(type), GLsizei(VertexCount(type, count)), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(uintptr_t(startIndex) * 2));
        return Result::Ok;
    }
    Result DrawIndexedPrimitiveUP(Primitive type, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                  const uint16_t* indices, const void* vertices, uint32_t stride) override {
        const uint32_t n = VertexCount(type, count);
        glBindBuffer(GL_ARRAY_BUFFER, m_upVertices);
        // Indices count from the start of the caller's array, so the vertices before minIndex are
        // sent as well: minIndex 10 and 20 vertices upload 30.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(minIndex + vertexCount) * stride), vertices, GL_STREAM_DRAW);
        if (!Prepare(m_upVertices, stride, 0)) return Result::InvalidCall;
        // As in DrawIndexedPrimitive, the index buffer is bound after Prepare has selected the
        // vertex array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_upIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(n * 2), indices, GL_STREAM_DRAW);
        glDrawElements(Mode(type), GLsizei(n), GL_UNSIGNED_SHORT, nullptr);
        return Result::Ok;
    }

    Result SaveRenderTargetBmp(const std::string& path) override {
        auto* t = dynamic_cast<GlSurface*>(m_target.get());
        if (!t) return Result::InvalidCall;
        ReadBack(*t);
        // Each row of three-byte pixels is padded to a multiple of four: 5 pixels need 15 bytes
        // and take 16.
        const uint32_t w = t->info.width, h = t->info.height, row = (w * 3 + 3) & ~3u;
        std::vector<uint8_t> file(54 + size_t(row) * h, 0);
        // Writes the value low byte first, as the file format wants, whatever the byte order of
        // the machine.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
        };
        file[0] = 'B';
        file[1] = 'M';
        put32(2, uint32_t(file.size()));
        // Pixels start at byte 54, behind the 14-byte file header and the 40-byte information
        // header.
        put32(10, 54);
        put32(14, 40);
        put32(18, w);
        put32(22, h);
        file[26] = 1;
        file[28] = 24;
        put32(34, uint32_t(file.size() - 54));
        for (uint32_t y = 0; y < h; ++y) {
            // The file keeps its bottom row first and the surface its top row, so rows are taken
            // from the end. Three of four bytes are copied per pixel, which requires a 32-bit
            // target with blue in the lowest byte.
            const uint8_t* s = t->bytes.data() + size_t(h - 1 - y) * t->pitch;
            uint8_t* d = file.data() + 54 + size_t(y) * row;
            for (uint32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return Result::Fail;
        const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
        // fclose writes out what is still buffered, so its failure counts as a failed save too.
        return std::fclose(f) == 0 && ok ? Result::Ok : Result::Fail;
    }

private:
    // A linked program with its uniform locations and a note of which constants it holds. GL keeps
    // uniform values per program, so the note has to be per program as well.
    struct Program {
        GLuint program = 0;
        uint64_t constantsVersion = 0;  // of the device's constants this program last took
        std::map<std::string, GLint> uniforms;
        GLint Uniform(const char* name) {
            auto it = uniforms.find(name);
            if (it != uniforms.end()) return it->second;
            // A missing name is cached as -1 like the rest. GL ignores values sent to -1, which
            // lets Prepare set uniforms that a given shader does not use.
            return uniforms[name] = glGetUniformLocation(program, name);
        }
    };

    // Types not listed are drawn as separate triangles; VertexCount has to keep the same default.
    static GLenum Mode(Primitive p) {
        switch (p) {
        case Primitive::PointList: return GL_POINTS;
        case Primitive::LineList: return GL_LINES;
        case Primitive::LineStrip: return GL_LINE_STRIP;
        default: return GL_TRIANGLES;
        }
    }
    static uint32_t VertexCount(Primitive p, uint32_t count) {
        switch (p) {
        case Primitive::PointList: return count;
        case Primitive::LineList: return count * 2;
        case Primitive::LineStrip: return count + 1;
        default: return count * 3;
        }
    }

    GLuint NewColourTexture(GLenum target, uint32_t w, uint32_t h) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(target, t);
        // There is one level only. GL's default minifying filter expects mipmaps and would leave
        // the texture incomplete, so both the level limit and the filter are set.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        if (target == GL_TEXTURE_CUBE_MAP) {
            // Black until drawn into: an environment nothing was drawn into reflects nothing.
            const std::vector<uint8_t> black(size_t(w) * h * 4, 0);
            for (GLenum f = 0; f < 6; ++f)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, black.data());
        } else {
            glTexImage2D(target, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        }
        return t;
    }

    std::shared_ptr<GlSurface> NewDepth(uint32_t w, uint32_t h, uint32_t format) {
        auto s = std::make_shared<GlSurface>(SurfaceInfo{format, w, h, Usage::DepthStencil});
        glGenRenderbuffers(1, &s->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
        // The storage has 24 bits of depth and 8 of stencil whatever format was asked for, so
        // BindTarget can attach it at the combined point.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
        return s;
    }

    // Points the one frame buffer object at the current target. Needed after a change of target
    // and after ReadBack, which uses the same object.
    void BindTarget() {
        auto* t = static_cast<GlSurface*>(m_target.get());
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        if (t && t->HasTexture()) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t->target, t->texture, t->level);
        auto* d = static_cast<GlSurface*>(m_targetDepth.get());
        // Attaching 0 removes the previous depth buffer, so a target without depth does not
        // inherit one of the wrong size.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  d && Live(d->generation) ? d->renderbuffer : 0);
        ApplyViewport();
    }

    void ApplyViewport() {
        // No turning of y is needed: images are stored top row first, so GL's y counts from the
        // top as the caller's does.
        glViewport(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width), GLsizei(m_viewport.height));
        glDepthRange(m_viewport.minZ, m_viewport.maxZ);
    }

    // Reads a colour surface's GL image into its bytes (rows from the top, as stored).
    void ReadBack(GlSurface& s) {
        if (!s.HasTexture()) return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
        // This replaces the colour attachment of the shared frame buffer object, so drawing would
        // go into s until BindTarget at the end restores the target.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s.target, s.texture, s.level);
        // Rows in memory have no padding, so GL must not round them up to its default of four
        // bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const GlFormat f = GlFormatOf(s.info.format);
        // glReadPixels cannot deliver compressed blocks, so those surfaces keep the bytes they
        // have.
        if (!f.compressed) {
            glReadPixels(0, 0, GLsizei(s.info.width), GLsizei(s.info.height), f.format, f.type, s.bytes.data());
            s.inMemory = true;
        }
        BindTarget();
    }

    // Returns the program for a key, compiling it at first use. The reference stays valid as
    // further programs are added, since a map does not move its entries.
    Program& ProgramFor(const PipelineKey& key) {
        const std::string name = key.Text();
        auto it = m_programs.find(name);
        if (it != m_programs.end()) return it->second;
        Program p;
        p.program = glCreateProgram();
        const std::string vs = gl::VertexProgram(key), fs = gl::FragmentProgram(key);
        for (const auto& [kind, text] : {std::pair{GL_VERTEX_SHADER, &vs}, std::pair{GL_FRAGMENT_SHADER, &fs}}) {
            GLuint sh = glCreateShader(kind);
            const char* src = text->c_str();
            glShaderSource(sh, 1, &src, nullptr);
            glCompileShader(sh);
            GLint ok = 0;
            glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                char log[2048];
                glGetShaderInfoLog(sh, sizeof log, nullptr, log);
                // The program is cached even if a shader fails, so the message appears at first
                // use and not on each draw.
                std::fprintf(stderr, "GL shader error: %s\n%s\n", log, src);
            }
            glAttachShader(p.program, sh);
            // GL keeps an attached shader until its program is deleted, so the name can be given
            // up here.
            glDeleteShader(sh);
        }
        glLinkProgram(p.program);
        // The stored program has constants version 0 while the device starts at 1, so its first
        // draw sends the constants.
        return m_programs[name] = p;
    }

    // Collects the states that alter the shader text. What can be sent as a uniform stays out, as
    // it would multiply the programs to compile.
    PipelineKey KeyNow() const {
        PipelineKey k;
        k.fvf = m_fvf;
        if (auto it = m_vertexPrograms.find(m_fvf); it != m_vertexPrograms.end()) {
            // The handle is taken out of the key, so two handles with the same program and
            // switches share one shader.
            k.fvf = 0;
            k.program = it->second.program;
            if (k.program == gl::Program::Skinned) k.skin = it->second.skin;
        }
        k.lighting = m_rs[RS::Lighting] ? 1 : 0;
        k.fog = m_rs[RS::FogEnable] ? 1 : 0;
        k.rangeFog = m_rs[RS::RangeFogEnable] ? 1 : 0;
        k.vertexFog = m_rs[RS::FogVertexMode] == FogMode::Linear ? 1 : 0;
        // With the test off the function counts as Always, so the states left over from an earlier
        // test do not lead to extra shaders.
        k.alphaFunc = m_rs[RS::AlphaTestEnable] ? uint8_t(m_rs[RS::AlphaFunc]) : uint8_t(Cmp::Always);
        if (!m_rs[RS::ColorVertex]) {
            k.diffuseSource = k.ambientSource = k.emissiveSource = MaterialSource::Material;
        } else {
            k.diffuseSource = uint8_t(m_rs[RS::DiffuseMaterialSource]);
            k.ambientSource = uint8_t(m_rs[RS::AmbientMaterialSource]);
            k.emissiveSource = uint8_t(m_rs[RS::EmissiveMaterialSource]);
        }
        for (int i = 0; i < 2; ++i) {
            const uint32_t* st = m_stageStates[i];
            gl::StageKey& s = k.stages[i];
            s.colorOp = uint8_t(st[TSS::ColorOp]);
            s.colorArg1 = uint8_t(st[TSS::ColorArg1]);
            s.colorArg2 = uint8_t(st[TSS::ColorArg2]);
            s.alphaOp = uint8_t(st[TSS::AlphaOp]);
            s.alphaArg1 = uint8_t(st[TSS::AlphaArg1]);
            s.alphaArg2 = uint8_t(st[TSS::AlphaArg2]);
            const uint32_t index = st[TSS::TexCoordIndex];
            // The low 16 bits hold the set number, limited to 2 because 3 stands for the camera
            // reflection: a set number of 5 becomes 2.
            s.coordSource = index == TexCoord::CameraSpaceReflectionVector ? gl::kCameraReflection
                                                                            : uint8_t(std::min(index & 0xFFFF, 2u));
            s.transformCount = uint8_t(st[TSS::TextureTransformFlags] & 0xFF);
            // Follows the bound texture. A stage without one gets 0, and the shader then uses
            // white in place of a sample.
            s.sampler = m_textures[i] ? (m_textures[i]->IsCube() ? 2 : 1) : 0;
            if (i == 1 && k.stages[0].colorOp == TOP::Disable) s.colorOp = TOP::Disable;
        }
        return k;
    }

    static GLenum BlendFactor(uint32_t b) {
        switch (b) {
        case Blend::Zero: return GL_ZERO;
        case Blend::One: return GL_ONE;
        case Blend::SrcColor: return GL_SRC_COLOR;
        case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case Blend::SrcAlpha: return GL_SRC_ALPHA;
        case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case Blend::DestAlpha: return GL_DST_ALPHA;
        case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case Blend::DestColor: return GL_DST_COLOR;
        case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
        }
    }
    // GL's comparison constants are consecutive from GL_NEVER, and the codes here count from 1: 4
    // gives GL_NEVER + 3, which is GL_LEQUAL. Values out of range fall back to that as well.
    static GLenum DepthFunc(uint32_t f) { return f >= Cmp::Never && f <= Cmp::Always ? GL_NEVER + (f - 1) : GL_LEQUAL; }

    void ApplyFixedStates() {
        if (m_rs[RS::AlphaBlendEnable]) {
            glEnable(GL_BLEND);
            glBlendFunc(BlendFactor(m_rs[RS::SrcBlend]), BlendFactor(m_rs[RS::DestBlend]));
        } else {
            glDisable(GL_BLEND);
        }
        // Without a depth surface the test is switched off. GL then writes no depth either,
        // whatever the mask says.
        const bool depthTest = m_rs[RS::ZEnable] && m_targetDepth;
        if (depthTest) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        glDepthFunc(DepthFunc(m_rs[RS::ZFunc]));
        glDepthMask(m_rs[RS::ZWriteEnable] ? GL_TRUE : GL_FALSE);
        // Stored top row first, window y runs down the screen as the caller's y does, so a turn
        // that looks clockwise on screen is counter-clockwise to GL.
        if (m_rs[RS::CullMode] == Cull::None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            // GL drops back faces, so the winding to keep is named as the front. To cull what is
            // counter-clockwise on screen, the screen's clockwise triangles are kept, and those
            // are GL_CCW here.
            glFrontFace(m_rs[RS::CullMode] == Cull::CounterClockwise ? GL_CCW : GL_CW);
        }
        glPolygonMode(GL_FRONT_AND_BACK, m_rs[RS::FillMode] == Fill::Wireframe ? GL_LINE : GL_FILL);
    }

    void BindSampler(uint32_t stage, GLint location) {
        // Has to come first: the binding and the parameters below go to the active unit.
        glActiveTexture(GL_TEXTURE0 + stage);
        const BaseTexture* b = m_textures[stage].get();
        GLuint name = 0;
        GLenum target = GL_TEXTURE_2D;
        // A texture from a lost context is replaced by 0, so its old number cannot pick up an
        // unrelated texture.
        if (auto* t = dynamic_cast<const GlTexture*>(b)) name = Live(t->generation) ? t->name : 0;
        else if (auto* c = dynamic_cast<const GlCubeTexture*>(b))
            name = Live(c->generation) ? c->name : 0, target = GL_TEXTURE_CUBE_MAP;
        glBindTexture(target, name);
        if (name) {
            // These settings are stored in the texture and not in the unit. They are written for
            // each draw because the same texture may serve two stages or be drawn with changed
            // states.
            const uint32_t* st = m_stageStates[stage];
            auto wrap = [](uint32_t a) {
                return GLint(a == Address::Clamp ? GL_CLAMP_TO_EDGE : a == Address::Mirror ? GL_MIRRORED_REPEAT : GL_REPEAT);
            };
            glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap(st[TSS::AddressU]));
            glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap(st[TSS::AddressV]));
            const bool linear = st[TSS::MinFilter] >= Filter::Linear;
            // A texture with one level ignores the mip filter, since there is nothing to choose
            // between.
            const uint32_t mip = b->LevelCount() > 1 ? st[TSS::MipFilter] : Filter::None;
            // GL packs both choices into one value: linear within a level and Point between levels
            // gives GL_LINEAR_MIPMAP_NEAREST.
            GLint min = linear ? GL_LINEAR : GL_NEAREST;
            if (mip == Filter::Point) min = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            if (mip == Filter::Linear) min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, st[TSS::MagFilter] >= Filter::Linear ? GL_LINEAR : GL_NEAREST);
            float bias = 0;
            // The state is an integer whose bits are those of a float: 0xBF000000 means -0.5. A
            // plain conversion would give a huge number.
            std::memcpy(&bias, &st[TSS::MipMapLodBias], 4);
            glTexParameterf(target, GL_TEXTURE_LOD_BIAS, bias);
        }
        // A sampler uniform holds the number of the texture unit, not the texture's name.
        glUniform1i(location, GLint(stage));
    }

    // Splits a packed colour into four floats: 0x80FF0000 becomes red 1, green 0, blue 0 and alpha
    // 128/255.
    static void Colour(GLint at, uint32_t argb) {
        glUniform4f(at, float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f, float(argb & 255) / 255.0f,
                    float(argb >> 24) / 255.0f);
    }
    static void Colour(GLint at, const ColorValue& c) { glUniform4f(at, c.r, c.g, c.b, c.a); }

    // Program, uniforms, textures and vertex attributes for a draw from buffer with stride.
    // The target's memory copy is out of date once anything is drawn into it.
    void TargetDrawn() {
        if (auto* t = dynamic_cast<GlSurface*>(m_target.get())) t->inMemory = false;
    }

    bool Prepare(GLuint buffer, uint32_t stride, uint32_t baseVertex) {
        const auto program = m_vertexPrograms.find(m_fvf);
        // A number in the handle range without a record is a deleted or unknown program. Refusing
        // it here, before GL is touched, keeps it from being read as format bits.
        if (m_fvf >= kFirstShaderHandle && program == m_vertexPrograms.end()) return false;
        TargetDrawn();
        const PipelineKey key = KeyNow();
        Program& p = ProgramFor(key);
        // glUniform calls act on the program in use, so this must precede the uniforms below.
        glUseProgram(p.program);
        ApplyFixedStates();
        // GL reads the sixteen floats column by column, so a matrix laid out for row vectors
        // arrives transposed, which suits the shader's matrix times vector.
        glUniformMatrix4fv(p.Uniform("uWorld"), 1, GL_FALSE, &m_world.m[0][0]);
        glUniformMatrix4fv(p.Uniform("uView"), 1, GL_FALSE, &m_view.m[0][0]);
        glUniformMatrix4fv(p.Uniform("uProj"), 1, GL_FALSE, &m_proj.m[0][0]);
        // Sends both matrices at once, which relies on Matrix being exactly sixteen floats with
        // nothing between the array's elements.
        glUniformMatrix4fv(p.Uniform("uTexTransform"), 2, GL_FALSE, &m_texTransform[0].m[0][0]);
        glUniform4f(p.Uniform("uViewport"), float(m_viewport.x), float(m_viewport.y), float(m_viewport.width),
                    float(m_viewport.height));
        // Render targets are stored top row first, so the flip is the same for each draw.
        glUniform1f(p.Uniform("uFlipY"), -1.0f);
        float start = 0, end = 0;
        // The fog limits are kept as the bits of floats in integer states, so they are copied and
        // not converted.
        std::memcpy(&start, &m_rs[RS::FogStart], 4);
        std::memcpy(&end, &m_rs[RS::FogEnd], 4);
        glUniform1f(p.Uniform("uFogStart"), start);
        glUniform1f(p.Uniform("uFogEnd"), end);
        Colour(p.Uniform("uFogColor"), m_rs[RS::FogColor]);
        Colour(p.Uniform("uTFactor"), m_rs[RS::TextureFactor]);
        Colour(p.Uniform("uAmbient"), m_rs[RS::Ambient]);
        // Stays in the range 0 to 255 because the shader scales alpha to the same steps before
        // comparing.
        glUniform1f(p.Uniform("uAlphaRef"), float(m_rs[RS::AlphaRef] & 0xFF));
        Colour(p.Uniform("uMatDiffuse"), m_material.diffuse);
        Colour(p.Uniform("uMatAmbient"), m_material.ambient);
        Colour(p.Uniform("uMatEmissive"), m_material.emissive);
        // Enabled lights are packed into consecutive slots in order of their index: 0, 3 and 7
        // fill slots 0, 1 and 2. Those beyond the eight slots are left out.
        int n = 0;
        for (const auto& [index, on] : m_lightOn) {
            if (!on || n >= gl::kMaxLights) continue;
            // A light that was switched on without having been set gets a default entry at this
            // point.
            const Light& l = m_lights[index];
            const std::string at = "[" + std::to_string(n) + "]";
            glUniform1i(p.Uniform(("uLightType" + at).c_str()), GLint(l.type));
            Colour(p.Uniform(("uLightDiffuse" + at).c_str()), l.diffuse);
            glUniform3fv(p.Uniform(("uLightPos" + at).c_str()), 1, l.position);
            glUniform3fv(p.Uniform(("uLightDir" + at).c_str()), 1, l.direction);
            glUniform3f(p.Uniform(("uLightAtten" + at).c_str()), l.attenuation0, l.attenuation1, l.attenuation2);
            glUniform3f(p.Uniform(("uLightCone" + at).c_str()), l.theta, l.phi, l.falloff);
            glUniform1f(p.Uniform(("uLightRange" + at).c_str()), l.range);
            ++n;
        }
        glUniform1i(p.Uniform("uLightCount"), n);
        for (uint32_t i = 0; i < 2; ++i) {
            // The names must match those FragmentProgram writes, where the sampler type decides
            // between uTex and uCube.
            if (key.stages[i].sampler == 1) BindSampler(i, p.Uniform(("uTex" + std::to_string(i)).c_str()));
            if (key.stages[i].sampler == 2) BindSampler(i, p.Uniform(("uCube" + std::to_string(i)).c_str()));
        }
        glBindVertexArray(m_vao);
        // The attribute calls below remember the buffer bound at this moment, so it is bound
        // before them.
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Arrays left on from the previous draw could point into another buffer with another
        // stride, so they are switched off and only those of this layout come back.
        for (GLuint a = 0; a < kInputRegisters; ++a) glDisableVertexAttribArray(a);
        // The base vertex moves the start of the data: 100 vertices of 32 bytes begin at byte
        // 3200.
        size_t offset = size_t(baseVertex) * stride;
        if (program != m_vertexPrograms.end()) {
            // Constants go to a program only when they changed since it last had them.
            if (p.constantsVersion != m_constantsVersion) {
                // Sends as many registers as the shader's array c declares, which differs between
                // the skinning and the fog programs.
                glUniform4fv(p.Uniform("c"), GLsizei(program->second.Registers()), &m_constants[0][0]);
                p.constantsVersion = m_constantsVersion;
            }
            // Elements lie in the buffer in the order of the declaration, so the offset grows by
            // the size of each. Three floats, three floats and a colour start at 0, 12 and 24.
            const std::vector<uint32_t>& d = program->second.declaration;
            for (size_t i = 0; i < d.size(); i += 2) {
                const GLuint location = d[i];
                const uint32_t type = d[i + 1];
                glEnableVertexAttribArray(location);
                // Byte elements are read as blue, green, red, alpha and scaled to 0..1, so a
                // packed colour arrives as rgba in the shader.
                if (type == 4)
                    glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                                          reinterpret_cast<const void*>(offset));
                else
                    glVertexAttribPointer(location, GLint(type + 1), GL_FLOAT, GL_FALSE, GLsizei(stride),
                                          reinterpret_cast<const void*>(offset));
                offset += type == 4 ? 4 : size_t(type + 1) * 4;
            }
            return true;
        }
        // Moves the shared offset on after each element, so the calls have to follow the order of
        // the fields in the vertex.
        auto attrib = [&](GLuint at, GLint size, GLenum type, GLboolean norm, size_t bytes) {
            glEnableVertexAttribArray(at);
            glVertexAttribPointer(at, size, type, norm, GLsizei(stride), reinterpret_cast<const void*>(offset));
            offset += bytes;
        };
        // Example: a pre-transformed vertex with a diffuse colour and one coordinate set has them
        // at 0, 16 and 20 and takes 28 bytes.
        if (m_fvf & Fvf::XyzRhw) attrib(0, 4, GL_FLOAT, GL_FALSE, 16);
        else attrib(0, 3, GL_FLOAT, GL_FALSE, 12);
        if (m_fvf & Fvf::Normal) attrib(1, 3, GL_FLOAT, GL_FALSE, 12);
        if (m_fvf & Fvf::Diffuse) attrib(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        if (m_fvf & Fvf::Specular) attrib(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        const uint32_t sets = (m_fvf & Fvf::TexCountMask) >> 8;
        // The shaders read two sets at most. Further ones come last in the vertex, so skipping
        // them does not shift anything else.
        for (uint32_t t = 0; t < sets && t < 2; ++t) attrib(4 + t, 2, GL_FLOAT, GL_FALSE, 8);
        return true;
    }

    // Declared first and so destroyed last: the members below may delete GL objects as they go and
    // still need the context.
    std::shared_ptr<GlContext> m_context;
    Caps m_caps;
    uint32_t m_generation = 0;  // of the context the device's own objects live in
    bool m_lost = false;        // the context was reset; a new one is made at the next Reset
    unsigned long m_resetAtFrame = 0, m_frames = 0;
    GLuint m_vao = 0, m_fbo = 0, m_upVertices = 0, m_upIndices = 0, m_backTexture = 0;
    uint32_t m_width = 0, m_height = 0;
    SurfacePtr m_backBuffer, m_depth, m_target, m_targetDepth;
    std::vector<TexturePtr> m_keepAlive;
    Viewport m_viewport;
    uint32_t m_rs[RS::Count] = {};
    // Eight stages are recorded although the shaders use the first two; KeyNow reads no further.
    uint32_t m_stageStates[8][TSS::Count];
    BaseTexturePtr m_textures[8];
    Material m_material;
    std::map<uint32_t, Light> m_lights;
    std::map<uint32_t, bool> m_lightOn;
    Matrix m_world, m_view, m_proj, m_texTransform[2];
    uint32_t m_fvf = 0;
    std::shared_ptr<GlBuffer> m_stream, m_indices;
    uint32_t m_stride = 0, m_baseVertex = 0;
    // Keyed by the text of the PipelineKey; entries remain until the device ends or its context is
    // replaced.
    std::map<std::string, Program> m_programs;
    // Inputs v0-v15, each at the attribute location of its number.
    static constexpr uint32_t kInputRegisters = 16;
    struct VertexProgram {
        gl::Program program = gl::Program::Skinned;
        std::vector<uint32_t> declaration;
        gl::SkinProgram skin;
        // Must equal the length of the array c in the generated source, as it is the count sent
        // with the constants.
        uint32_t Registers() const {
            return program == gl::Program::Skinned ? SkinRegister::Count : gl::kFogProgramRegisters;
        }
    };
    std::map<uint32_t, VertexProgram> m_vertexPrograms;
    ShaderHandle m_nextProgram = kFirstShaderHandle;
    float m_constants[SkinRegister::Count][4] = {};
    // Starts above the 0 of a new program, so that the first comparison in Prepare finds a
    // difference.
    uint64_t m_constantsVersion = 1;
};

// The display sizes the game's settings can hold.
constexpr std::pair<uint32_t, uint32_t> kSettingsSizes[] = {{640, 480}, {800, 600}, {1024, 768}};

// Presents the one context as a single adapter with number 0. It shares ownership of the context
// with the devices it creates, so either may be released first.
class GlAdapter : public Adapter {
public:
    explicit GlAdapter(std::shared_ptr<GlContext> c) : m_context(std::move(c)) {}
    uint32_t AdapterCount() override { return 1; }
    std::vector<DisplayMode> EnumerateModes(uint32_t adapter) override {
        std::vector<DisplayMode> modes;
        if (adapter != 0) return modes;
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            // A mode that cannot be read is left out and the others are still listed.
            if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
            // Every size in both depths: frames are drawn off screen at 32 bits whatever the
            // window's depth, and handed to the window by the display layer.
            for (uint32_t format : {Format::X8R8G8B8, Format::R5G6B5})
                modes.push_back({uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), format});
        }
        // The sizes the settings offer, whatever the screen lists: the display layer scales the frame
        // into the window, and the interface is laid out for the size the settings hold.
        for (const auto& size : kSettingsSizes) {
            const uint32_t w = size.first, h = size.second;
            // The size alone is compared, since both depths are added together. A size that is
            // missing gets a refresh rate of 0.
            const bool listed = std::any_of(modes.begin(), modes.end(),
                                            [&](const DisplayMode& m) { return m.width == w && m.height == h; });
            if (!listed)
                for (uint32_t format : {Format::X8R8G8B8, Format::R5G6B5}) modes.push_back({w, h, 0, format});
        }
        return modes;
    }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& out) override {
        if (adapter != 0) return Result::InvalidCall;
        SDL_DisplayMode m;
        // The commas tie all three assignments to the if, so a desktop mode that cannot be read
        // becomes 640 by 480.
        if (SDL_GetDesktopDisplayMode(0, &m) != 0) m.w = 640, m.h = 480, m.refresh_rate = 0;
        out = {uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), Format::X8R8G8B8};
        return Result::Ok;
    }
    Result CheckDeviceFormat(uint32_t, uint32_t, uint32_t, uint32_t usage, ResourceType, uint32_t format) override {
        // Depth is answered apart from colour. Each format accepted here ends up in the same
        // 24-bit depth and 8-bit stencil storage of NewDepth.
        if (usage & Usage::DepthStencil)
            return format == Format::D24S8 || format == Format::D24X8 || format == Format::D16 ? Result::Ok
                                                                                            : Result::NotAvailable;
        switch (format) {
        case Format::A8R8G8B8:
        case Format::X8R8G8B8:
        case Format::R5G6B5:
        case Format::X1R5G5B5:
        case Format::A1R5G5B5:
        case Format::A4R4G4B4:
        case Format::X4R4G4B4: return Result::Ok;
        case Format::DXT3: return m_context->s3tc ? Result::Ok : Result::NotAvailable;
        default: return Result::NotAvailable;
        }
    }
    Result CheckDepthStencilMatch(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t depth) override {
        // The colour formats play no part in the answer, so this is the plain check of the depth
        // format.
        return CheckDeviceFormat(0, 0, 0, Usage::DepthStencil, ResourceType::Surface, depth);
    }
    Result GetDeviceCaps(uint32_t adapter, uint32_t, Caps& out) override {
        if (adapter != 0) return Result::InvalidCall;
        out = Caps();
        out.devCaps = DevCaps::HwTransformAndLight;
        out.textureCaps = TextureCaps::CubeMap;
        out.textureFilterCaps = 1 | FilterCaps::MinPoint | FilterCaps::MinLinear | FilterCaps::MipPoint |
                                FilterCaps::MipLinear | FilterCaps::MagPoint | FilterCaps::MagLinear;
        out.textureOpCaps = 0xFFFFFFFF;
        // Has to agree with the two stages of PipelineKey and with the limit in ActiveStages.
        out.maxTextureBlendStages = 2;
        out.maxActiveLights = gl::kMaxLights;
        out.vertexShaderVersion = 0x0101;  // the skinning program
        out.maxVertexShaderConst = 96;
        return Result::Ok;
    }
    std::unique_ptr<Device> CreateDevice(uint32_t adapter, uint32_t deviceType, WindowHandle, bool,
                                         PresentParameters& params, Result& result) override {
        Caps caps;
        // Also rejects an adapter number other than 0, in which case no device is made and result
        // tells why.
        result = GetDeviceCaps(adapter, deviceType, caps);
        if (result != Result::Ok) return nullptr;
        // The device's constructor creates GL objects straight away, so the context has to be
        // current before it runs.
        SDL_GL_MakeCurrent(m_context->window, m_context->context);
        SDL_SetWindowSize(m_context->window, int(params.backBufferWidth), int(params.backBufferHeight));
        return std::make_unique<GlDevice>(m_context, params, caps);
    }

private:
    std::shared_ptr<GlContext> m_context;
};

}  // namespace

// Returns null on failure and leaves the reason in why, so the caller can turn to something else.
std::unique_ptr<Adapter> CreateGlAdapter(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("no video: ") + SDL_GetError();
        return nullptr;
    }
    // Made only after the video subsystem has started, because its destructor gives that reference
    // back. The early returns below therefore clean up by themselves.
    auto context = std::make_shared<GlContext>();
    // The window stays hidden and just carries the context; frames reach the screen through the
    // display layer.
    context->window = SDL_CreateWindow("gl", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!context->window) {
        why = std::string("no GL window: ") + SDL_GetError();
        return nullptr;
    }
    if (!context->Open(why)) return nullptr;
    if (epoxy_gl_version() < 33) {
        why = "OpenGL " + std::to_string(epoxy_gl_version()) + " is below 3.3";
        return nullptr;
    }
    // Remembered here because it decides whether DXT3 textures are offered and created.
    context->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    return std::make_unique<GlAdapter>(std::move(context));
}

void SimulateGlContextReset() {
    // Leaves the real context intact and just sets the status that the next query returns. Without
    // a context nothing happens.
    if (g_currentContext) g_currentContext->simulatedReset = GL_INNOCENT_CONTEXT_RESET;
}

}  // namespace platform::gfx
