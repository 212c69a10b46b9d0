// The hardware rasterizer's surfaces as pixels, render target and transforms, render states,
// immediate triangles and lines, and the texture operations that go to the texture cache.
#include <algorithm>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/core/Vector3.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/PixelFormat.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"

namespace gfx = platform::gfx;

namespace {

uint32_t CountBits(uint32_t v) { return uint32_t(__builtin_popcount(v)); }

// Null comes back for no texture, no bitmap or nothing cached, so callers need a single test. The
// cast relies on the device texture of a bitmap being an object of the texture cache.
CCachedTexture* CachedOf(CTexture* t) {
    return t && t->bitmap ? static_cast<CCachedTexture*>(t->bitmap->deviceTexture) : nullptr;
}

}  // namespace

// Fills in the size and format, and with lock also the pixels. After a successful lock the caller
// must unlock the surface. A failed lock leaves the description filled but bits null; a missing
// surface changes nothing except bits, so callers should test bits before reading.
bool DescribeD3DSurface(CSurfaceDesc& out, const gfx::SurfacePtr& surface, bool lock) {
    if (!surface) {
        out.bits = nullptr;
        return false;
    }
    const gfx::SurfaceInfo info = surface->Describe();
    const gfx::FormatMasks m = gfx::DescribeFormat(info.format);
    out.width = info.width;
    out.height = info.height;
    out.bytesPerPixel = m.bytes;
    out.redMask = m.red;
    out.greenMask = m.green;
    out.blueMask = m.blue;
    out.alphaMask = m.alpha;
    // Counts only bits that belong to a channel: a 5-6-5 format gives 16, and 8-8-8 with an unused
    // byte gives 24 although bytesPerPixel is 4.
    out.bitsPerPixel = CountBits(m.red) + CountBits(m.green) + CountBits(m.blue) + CountBits(m.alpha);
    out.bits = nullptr;
    out.pitch = 0;
    if (!lock) return true;
    gfx::LockedRect rect;
    const gfx::Result r = surface->LockRect(rect, 0);
    if (r != gfx::Result::Ok) {
        DebugPrintf("Error in surface lock!\n");
        DebugPrintf("%s", GetD3DErrorText(r));
        return false;
    }
    out.bits = rect.bits;
    out.pitch = uint32_t(rect.pitch);
    return true;
}

// Copies raw pixels without conversion, so both sides must have the same bits per pixel. False
// means missing pixels or differing depth; a rectangle clipped away entirely counts as success.
bool BlitClipped(const CSurfaceDesc* dst, int dx, int dy, int width, int height, const CSurfaceDesc* src, int sx,
                 int sy) {
    if (!dst || !src || !dst->bits || !src->bits || dst->bitsPerPixel != src->bitsPerPixel) return false;
    // The more negative of the two offsets decides, and both sides move together so that pixels
    // keep their partners. With sx 0, dx -5 and width 20, m is -5, which gives sx 5, dx 0 and
    // width 15.
    int m = std::min(sx, dx);
    if (m < 0) sx -= m, dx -= m, width += m;
    m = std::min(sy, dy);
    if (m < 0) sy -= m, dy -= m, height += m;
    // The larger overhang on either side is cut. Copying 20 wide to dx 630 on a 640 wide target
    // overhangs by 10 and leaves 10.
    const int overX = std::max(sx + width - int(src->width), dx + width - int(dst->width));
    if (overX > 0) width -= overX;
    const int overY = std::max(sy + height - int(src->height), dy + height - int(dst->height));
    if (overY > 0) height -= overY;
    if (width <= 0 || height <= 0) return true;
    const uint32_t bpp = dst->bytesPerPixel;
    // Rows are addressed through each surface's own pitch, which may be larger than the width in
    // bytes.
    for (int r = 0; r < height; ++r)
        std::memmove(dst->bits + size_t(dy + r) * dst->pitch + size_t(dx) * bpp,
                     src->bits + size_t(sy + r) * src->pitch + size_t(sx) * bpp, size_t(width) * bpp);
    return true;
}

// Slides p along the line towards other until it lies on the edge it crossed; other stays as it
// is, so a line needs one call per end. With p (-10, 0), other (10, 20) and left 0, the slope is 1
// and p becomes (0, 10). The slope is worked out once, as moving along the line does not change
// it.
void ClipLineToRect(TLVertex& p, const TLVertex& other, float left, float top, float right, float bottom) {
    const float dx = other.x - p.x, dy = other.y - p.y;
    if (p.x < left) {
        // With dx zero the line is upright and has no crossing with this edge, so p is only
        // clamped and the division is skipped.
        if (dx != 0) p.y += dy / dx * (left - p.x);
        p.x = left;
    }
    if (p.y < top) {
        if (dy != 0) p.x += dx / dy * (top - p.y);
        p.y = top;
    }
    if (p.x > right) {
        if (dx != 0) p.y += dy / dx * (right - p.x);
        p.x = right;
    }
    if (p.y > bottom) {
        if (dy != 0) p.x += dx / dy * (bottom - p.y);
        p.y = bottom;
    }
}

// ---- Surfaces -----------------------------------------------------------------------------------

void CD3DRasterizer::RefreshBackBufferDesc() { DescribeD3DSurface(m_backBufferDesc, m_context->current.surface, false); }

// Locks whatever is the current target, which after SetRenderTarget can be a texture or a cube
// face. Null means the lock failed and there is nothing to unlock.
CSurfaceDesc* CD3DRasterizer::LockBackBuffer() {
    DescribeD3DSurface(m_backBufferDesc, m_context->current.surface, true);
    if (!m_backBufferDesc.bits) return nullptr;
    currentLockedDesc = &m_backBufferDesc;
    return &m_backBufferDesc;
}

void CD3DRasterizer::UnlockBackBuffer() {
    // Unlocks the surface that is current now, so the render target must not change between
    // LockBackBuffer and this call.
    if (m_context->current.surface) {
        const gfx::Result r = m_context->current.surface->UnlockRect();
        if (r != gfx::Result::Ok) DebugPrintf("%s", GetD3DErrorText(r));
    }
    // The address is no longer valid after unlocking; clearing it makes BlitClipped refuse the
    // description.
    m_backBufferDesc.bits = nullptr;
}

// Works like LockBackBuffer on the current depth surface. A target without depth gives null.
CSurfaceDesc* CD3DRasterizer::LockZBuffer() {
    DescribeD3DSurface(m_depthDesc, m_context->current.depth, true);
    return m_depthDesc.bits ? &m_depthDesc : nullptr;
}

void CD3DRasterizer::UnlockZBuffer() {
    if (m_context->current.depth) {
        const gfx::Result r = m_context->current.depth->UnlockRect();
        if (r != gfx::Result::Ok) DebugPrintf("%s", GetD3DErrorText(r));
    }
    m_depthDesc.bits = nullptr;
}

// The copies take size and format from the default surfaces so that whole surfaces can be copied
// across. If only the colour copy fails, the result is false but the depth copy remains and can be
// used.
bool CD3DRasterizer::CreateSavedSurfaces() {
    gfx::Device* d = Device();
    if (!d || !m_context->defaults.depth || !m_context->defaults.surface) return false;
    const gfx::SurfaceInfo z = m_context->defaults.depth->Describe();
    if (d->CreateDepthStencilSurface(z.width, z.height, z.format, m_savedDepth) != gfx::Result::Ok) return false;
    const gfx::SurfaceInfo c = m_context->defaults.surface->Describe();
    return d->CreateRenderTarget(c.width, c.height, c.format, false, m_savedColor) == gfx::Result::Ok;
}

// The four copy methods work on the default surfaces, not on the current target, and return false
// until CreateSavedSurfaces has made the copy in question.
bool CD3DRasterizer::SaveDepthCopy() {
    return m_savedDepth && m_context->defaults.depth &&
           Device()->CopyRects(m_context->defaults.depth, m_savedDepth) == gfx::Result::Ok;
}
bool CD3DRasterizer::RestoreDepthCopy() {
    return m_savedDepth && m_context->defaults.depth &&
           Device()->CopyRects(m_savedDepth, m_context->defaults.depth) == gfx::Result::Ok;
}
bool CD3DRasterizer::SaveColorCopy() {
    return m_savedColor && m_context->defaults.surface &&
           Device()->CopyRects(m_context->defaults.surface, m_savedColor) == gfx::Result::Ok;
}
bool CD3DRasterizer::RestoreColorCopy() {
    return m_savedColor && m_context->defaults.surface &&
           Device()->CopyRects(m_savedColor, m_context->defaults.surface) == gfx::Result::Ok;
}

// ---- Target, transforms, clearing ---------------------------------------------------------------

bool CD3DRasterizer::SetRenderTarget(CTexture* texture, int index, int face, bool withDepth) {
    // A texture with a system copy is drawn into through its slot; failing that, a cube index with
    // a face from 0 to 5 selects that face; anything else goes back to the default target.
    if (!Device()) return false;
    GraphicsContext::Target target;
    CCachedTexture* cached = CachedOf(texture);
    if (texture && cached && cached->systemTexture) {
        gfx::TexturePtr slot = m_cache->BindTexture(texture);
        if (!slot) return false;
        target.surface = slot->GetSurfaceLevel(0);
        target.depth = withDepth ? GetTempZBuffer(target.surface) : nullptr;
    } else if (index != -1 && face >= 0 && face < 6) {
        CubeTarget* cube = m_cache->GetCubeTarget(uint32_t(index));
        if (!cube || !cube->cubeTexture) return false;
        // Marks the cube as having content, which GetTextureCacheState then reports as 0 instead
        // of 1.
        cube->rendered = 1;
        target.surface = cube->cubeTexture->GetCubeMapSurface(uint32_t(face), 0);
        target.depth = cube->depthSurface;
    } else {
        m_context->RestoreRenderTarget();
        // The restore has already set the target, so a null surface skips the set-up below.
        target.surface = nullptr;
    }
    if (target.surface) {
        const gfx::SurfaceInfo info = target.surface->Describe();
        // Depth 0..0: drawing into a texture keys on draw order.
        target.viewport = gfx::Viewport{0, 0, info.width, info.height, 0.0f, 0.0f};
        if (!m_context->SetRenderTarget(target)) return false;
    }
    // Read after the switch, because the answer depends on the new target. Without a depth surface
    // there is nothing to compare with, so all pixels pass.
    Device()->SetRenderState(gfx::RS::ZFunc, m_context->current.depth ? gfx::Cmp::LessEqual : gfx::Cmp::Always);
    // DrawLines clips against the size held in this description, so it must follow each change of
    // target.
    RefreshBackBufferDesc();
    return true;
}

void CD3DRasterizer::SetTransforms(CCameraView* view, const float* rect) {
    m_context->SetViewport(rect);
    m_view = view;
    // A null view still gets its viewport set and is remembered, but the matrices on the device
    // stay those of the view before.
    if (!view || !Device()) return;
    view->GetProjectionMatrix(m_projection);
    view->GetDeviceViewMatrix(m_viewMatrix);
    gfx::Matrix p, v;
    std::memcpy(p.m, m_projection.m, sizeof p.m);
    std::memcpy(v.m, m_viewMatrix.m, sizeof v.m);
    Device()->SetTransform(gfx::TransformKind::Projection, p);
    Device()->SetTransform(gfx::TransformKind::View, v);
    // Feeds the choice of cull mode in ApplyTextures, UntexturedSetup and SetCulling.
    m_viewMirrored = view->IsMirrored() ? 1 : 0;
    gfx::Matrix inverse;
    // For a pure rotation the transpose is the inverse, so no general inversion is needed. As the
    // texture matrix of stage 1 it turns camera space reflection vectors back into world space for
    // the cube map; the translation is left out because directions have none.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inverse.m[r][c] = v.m[c][r];
    inverse.m[3][3] = v.m[3][3];
    Device()->SetTransform(gfx::TransformKind::Texture1, inverse);
    // BindDrawState activates a shader only when it changes, so one that stays current across
    // views has its set-up renewed here.
    if (m_currentShader) m_currentShader->Activate();
}

void CD3DRasterizer::Clear(bool clearDepth, bool clearTarget, uint32_t color) {
    if (!Device()) return;
    const uint32_t flags = (clearDepth ? gfx::ClearFlags::ZBuffer : 0) | (clearTarget ? gfx::ClearFlags::Target : 0);
    // Depth is cleared to 1.0, the far end, so that the first surface drawn passes the LessEqual
    // test.
    Device()->Clear(flags, color, 1.0f, 0);
}

// ---- Render states ------------------------------------------------------------------------------

void CD3DRasterizer::SetFog(bool on) { Device()->SetRenderState(gfx::RS::FogEnable, on ? 1 : 0); }
void CD3DRasterizer::SetFogColor(uint32_t color) { Device()->SetRenderState(gfx::RS::FogColor, color); }
void CD3DRasterizer::SetZEnable(bool on, uint32_t) { Device()->SetRenderState(gfx::RS::ZEnable, on ? 1 : 0); }
// Blending asked for by hand is for the untextured primitives drawn next: their set-up runs now,
// so that it does not turn the blending off again at the first of them, and the state kept for
// textured draws follows the device.
void CD3DRasterizer::SetAlphaBlend(bool on) {
    if (!Device()) return;
    if (on) ApplyTextures(nullptr, nullptr);
    Device()->SetRenderState(gfx::RS::AlphaBlendEnable, on ? 1 : 0);
    m_blendEnabled = on ? 1 : 0;
}

void CD3DRasterizer::SetZWrite(bool on) {
    // Remembered together with the device call, since ApplyTextures compares with m_zWrite to
    // decide whether to send anything.
    m_zWrite = on ? 1 : 0;
    Device()->SetRenderState(gfx::RS::ZWriteEnable, m_zWrite);
}

void CD3DRasterizer::SetWireframe(bool on) {
    Device()->SetRenderState(gfx::RS::FillMode, on ? gfx::Fill::Wireframe : gfx::Fill::Solid);
}

void CD3DRasterizer::SetAlphaTest(bool on, uint32_t reference) {
    if (!on) {
        Device()->SetRenderState(gfx::RS::AlphaTestEnable, 0);
        return;
    }
    Device()->SetRenderState(gfx::RS::AlphaTestEnable, 1);
    Device()->SetRenderState(gfx::RS::AlphaFunc, gfx::Cmp::GreaterEqual);
    // Only the low byte counts. With reference 128, a pixel of alpha 127 is dropped and one of 128
    // is kept.
    Device()->SetRenderState(gfx::RS::AlphaRef, reference & 0xFF);
}

void CD3DRasterizer::SetCullMode(uint32_t mode) {
    m_cullMode = mode;
    Device()->SetRenderState(gfx::RS::CullMode, mode);
}

void CD3DRasterizer::SetCulling(bool on) {
    // Kept apart from the mode itself, so that ApplyTextures does not turn culling on again for
    // the next one-sided texture.
    m_culling = on ? 1 : 0;
    if (!on) SetCullMode(gfx::Cull::None);
    else SetCullMode(m_viewMirrored == m_instanceMirrored ? gfx::Cull::CounterClockwise : gfx::Cull::Clockwise);
}

void CD3DRasterizer::SetMipmapping(bool on) {
    // Off restricts sampling to the top level. On blends between levels if the texture detail is
    // above 0.9 and the device can do it, and otherwise takes the nearest level.
    uint32_t filter = gfx::Filter::None;
    if (on) filter = GetTextureDetail() > 0.9f && (m_context->caps.textureFilterCaps & 1) ? gfx::Filter::Linear
                                                                                         : gfx::Filter::Point;
    Device()->SetTextureStageState(0, gfx::TSS::MipFilter, filter);
}

void CD3DRasterizer::SetupTextureStages(bool filtered) {
    gfx::Device* d = Device();
    using namespace gfx;
    if (!filtered) {
        for (uint32_t s = 0; s < 2; ++s) {
            d->SetTextureStageState(s, TSS::MinFilter, Filter::Point);
            d->SetTextureStageState(s, TSS::MagFilter, Filter::Point);
            d->SetTextureStageState(s, TSS::MipFilter, Filter::None);
        }
        return;
    }
    // Plain linear filtering comes first as the base that the capability tests below raise. Their
    // writes must come later, or these would undo them. Stage 1 uses no mip levels.
    d->SetTextureStageState(0, TSS::MinFilter, Filter::Linear);
    d->SetTextureStageState(0, TSS::MagFilter, Filter::Linear);
    d->SetTextureStageState(0, TSS::MipFilter, Filter::Point);
    d->SetTextureStageState(1, TSS::MinFilter, Filter::Linear);
    d->SetTextureStageState(1, TSS::MagFilter, Filter::Linear);
    d->SetTextureStageState(1, TSS::MipFilter, Filter::None);
    const uint32_t caps = m_context->caps.textureFilterCaps;
    if (GetTextureDetail() > 0.9f && (caps & 1)) d->SetTextureStageState(0, TSS::MipFilter, Filter::Linear);
    if (caps & FilterCaps::MinAnisotropic) {
        d->SetTextureStageState(0, TSS::MinFilter, Filter::Anisotropic);
        d->SetTextureStageState(1, TSS::MinFilter, Filter::Anisotropic);
        d->SetTextureStageState(0, TSS::MaxAnisotropy, 8);
    }
    if (caps & FilterCaps::MagAnisotropic) {
        d->SetTextureStageState(0, TSS::MagFilter, Filter::Anisotropic);
        d->SetTextureStageState(1, TSS::MagFilter, Filter::Anisotropic);
        d->SetTextureStageState(0, TSS::MaxAnisotropy, 8);
    }
}

bool CD3DRasterizer::HasHardwareTnL() {
    return !m_forceSoftwareTnL && (m_context->caps.devCaps & gfx::DevCaps::HwTransformAndLight) != 0;
}

// The low word holds the major version in its high byte and the minor in its low byte; the high
// word is a marker and must be masked off. 0xFFFE0101 becomes 0x0101 and passes, 0xFFFE0100 does
// not.
bool CD3DRasterizer::SupportsVertexShader11() { return (m_context->caps.vertexShaderVersion & 0xFFFF) >= 0x0101; }

bool CD3DRasterizer::SupportsCubeMaps() {
    // Two stages are needed because the base texture takes stage 0 and the reflection stage 1.
    return (m_context->caps.textureCaps & gfx::TextureCaps::CubeMap) && m_context->caps.maxTextureBlendStages >= 2;
}

bool CD3DRasterizer::SupportsSelectArg2() {
    return (m_context->caps.textureOpCaps & 4) && m_context->caps.maxTextureBlendStages >= 2;
}

void CD3DRasterizer::SetMaterialColor(const float rgb[3], uint32_t alpha) {
    float a;
    // The argument carries the bits of a float, not a number from 0 to 255: opaque is 0x3F800000.
    // Passing 255 would give an alpha of practically zero.
    std::memcpy(&a, &alpha, 4);  // the word is stored as it comes
    m_material.diffuse = {rgb[0], rgb[1], rgb[2], a};
    m_material.ambient = m_material.diffuse;
    Device()->SetMaterial(m_material);
}

// Sends a full set of states and sets the remembered values to match. The two must be changed
// together: if a remembered value differs from the device, ApplyTextures skips a state it should
// send. A device must exist.
void CD3DRasterizer::SetDefaultRenderStates() {
    using namespace gfx;
    SetDrawingEnabled(true);
    Reserved61(1);
    SetFog(true);
    SetupTextureStages(true);
    SetCulling(true);
    SetZEnable(true, 0);
    const uint32_t states[][2] = {
        {RS::AlphaBlendEnable, 1}, {RS::SrcBlend, Blend::SrcAlpha}, {RS::DestBlend, Blend::InvSrcAlpha},
        {RS::DitherEnable, 0}, {RS::SpecularEnable, 0}, {RS::RangeFogEnable, 1}, {RS::Clipping, 1},
        {RS::NormalizeNormals, 1}, {RS::Lighting, 0}, {RS::ClipPlaneEnable, 0}, {RS::ShadeMode, 2},
        {RS::SoftwareVertexProcessing, 0}, {RS::EdgeAntialias, 0}, {RS::ZBias, 0}, {RS::FillMode, Fill::Solid},
        {RS::LinePattern, 0}, {RS::AlphaRef, 0}, {RS::AlphaFunc, Cmp::GreaterEqual}, {RS::AlphaTestEnable, 1},
        {RS::ColorVertex, 1}, {RS::FogEnable, 1}};
    for (const auto& s : states) Device()->SetRenderState(s[0], s[1]);
    m_material = Material();
    m_material.diffuse = {1, 1, 1, 1};
    m_material.ambient = {1, 1, 1, 1};
    m_material.specular = {0, 0, 0, 1};
    m_material.emissive = {0, 0, 0, 0};
    m_material.power = 0;
    Device()->SetMaterial(m_material);
    // From here on the remembered values describe the states just sent. An untextured draw
    // straight afterwards finds its null base already current, so UntexturedSetup does not run and
    // blending stays on.
    m_currentBaseTexture = nullptr;
    m_currentLightMap = nullptr;
    m_activeStages = 0;
    m_addressBits = 0;
    m_blendPreset = 0;
    m_alphaReference = 0;
    m_blendEnabled = 1;
    // The remembered cull mode stays what SetCulling sent: starting it at none while the device
    // culls would leave two-sided textures culled until the mode next changed.
    m_environmentStrength = 0.0f;
    m_lodBias = 0.0f;
}

// ---- Drawing ------------------------------------------------------------------------------------

void CD3DRasterizer::DrawPrimitives(const TLVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                                    uint32_t triangleCount, CTexture* texture, CTexture* secondTexture, uint32_t) {
    if (triangleCount == 0 || !Device()) return;
    // The alpha serves as a signal for ApplyTextures, which turns blending on for anything but
    // 1.0. One vertex that is not fully opaque is enough. The value 0.5 does not tint anything,
    // since lighting is off and the colours come from the vertices.
    float alpha = 1.0f;
    for (uint32_t i = 0; i < vertexCount; ++i)
        if ((vertices[i].diffuse >> 24) != 255) {
            alpha = 0.5f;
            break;
        }
    m_material.diffuse.a = alpha;
    CShaderInterface* shader = m_shaders->GetShader(secondTexture ? 1 : 0);
    // The draw below reads vertices and indices from memory, so no buffers are bound. Null
    // instance, null texture and section -1 stand for having none.
    if (shader != m_currentShader) BindDrawState(shader, nullptr, nullptr, nullptr, nullptr, -1);
    ApplyTextures(texture, secondTexture);
    // Counted even while drawing is disabled, so the counter shows what was asked for.
    m_counters[0] += triangleCount;
    if (m_drawingEnabled)
        Device()->DrawIndexedPrimitiveUP(gfx::Primitive::TriangleList, 0, vertexCount, triangleCount, indices,
                                         vertices, sizeof(TLVertex));
}

void CD3DRasterizer::DrawLines(const TLVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                               uint32_t lineCount) {
    if (!Device()) return;
    CShaderInterface* shader = m_shaders->GetShader(0);
    if (shader != m_currentShader) BindDrawState(shader, nullptr, nullptr, nullptr, nullptr, -1);
    ApplyTextures(nullptr, nullptr);
    if (!m_drawingEnabled || vertexCount == 0) return;
    // The caller's vertices are clipped where they lie, as the front end expects.
    TLVertex* v = const_cast<TLVertex*>(vertices);
    // The last pixel is one less than the size: a target 640 wide clips at 639.
    const float right = float(m_backBufferDesc.width) - 1.0f, bottom = float(m_backBufferDesc.height) - 1.0f;
    // Neighbouring vertices are treated as the two ends of a line and clipped towards each other,
    // so the indices should join neighbours. Four vertices give the pairs 0-1, 1-2 and 2-3.
    // Starting from i + 1 keeps the last pair inside the array.
    for (uint32_t i = 0; i + 1 < vertexCount; ++i) {
        ClipLineToRect(v[i], v[i + 1], 0, 0, right, bottom);
        ClipLineToRect(v[i + 1], v[i], 0, 0, right, bottom);
    }
    if (Device()->DrawIndexedPrimitiveUP(gfx::Primitive::LineList, 0, vertexCount, lineCount, indices, vertices,
                                         sizeof(TLVertex)) != gfx::Result::Ok)
        DebugPrintf("GraphicsContext: Couldn't Draw Line!!!\n");
}

// Collects lines in a dynamic vertex buffer that stays locked between calls. They reach the screen
// when FlushLines runs, which happens here as soon as the buffer is full.
void CD3DRasterizer::AddLine(const CVector3& from, const CVector3& to, uint32_t fromColor, uint32_t toColor) {
    if (!Device()) return;
    // Runs on the first line. A failed creation puts both fields back to empty, so the next line
    // tries again.
    if (!m_lineBuffer && m_lineCapacity == 0) {
        m_lineCapacity = 1024;
        // Room for 1024 lines of two vertices each; m_lineCapacity and m_lineCount are counted in
        // lines, not in vertices.
        if (Device()->CreateVertexBuffer(1024 * 2 * sizeof(LineVertex), gfx::Usage::Dynamic | gfx::Usage::WriteOnly,
                                         ShaderFormat::Line, gfx::Pool::Default, m_lineBuffer) != gfx::Result::Ok) {
            m_lineBuffer.reset();
            m_lineCapacity = 0;
            return;
        }
        if (m_lineBuffer->Lock(0, 0, &m_lineLock, 0) != gfx::Result::Ok) m_lineLock = nullptr;
        m_lineCount = 0;
    }
    // Without a locked buffer the line is dropped, as there is no memory to write it to.
    if (!m_lineLock || m_lineCapacity == 0) return;
    auto fog = [this](const CVector3& p) {
        const float f = m_fog ? m_fog->GetVertexFogFactor(p) : 1.0f;
        // The factor goes into the top byte of the specular colour, where the device looks for
        // vertex fog. 1.0 gives 0xFF000000, no fog; 0.5 gives 127 and so 0x7F000000.
        return uint32_t(int32_t(f * 255.0f)) << 24;
    };
    LineVertex v[2] = {{from.x, from.y, from.z, fromColor, fog(from)}, {to.x, to.y, to.z, toColor, fog(to)}};
    std::memcpy(m_lineLock + size_t(m_lineCount) * sizeof v, v, sizeof v);
    // Flushing at the moment the last place is filled keeps the next copy inside the buffer, since
    // FlushLines sets the count back to 0.
    if (++m_lineCount == m_lineCapacity) FlushLines();
}

void CD3DRasterizer::FlushLines() {
    if (!m_lineBuffer || m_lineCount == 0) return;
    // The buffer must be unlocked before the device draws from it, and locked again afterwards so
    // that AddLine can go on writing.
    m_lineBuffer->Unlock();
    CShaderInterface* shader = m_shaders->GetShader(2);
    // The remaining bindings are passed on as they are, so that only the shader and the vertex
    // buffer count as changed to the cache.
    if (shader != m_currentShader || m_currentVertexBuffer != m_lineBuffer)
        BindDrawState(shader, m_lineBuffer, m_currentIndexBuffer, m_currentInstance, m_currentTexture,
                      m_currentSection);
    ApplyTextures(nullptr, nullptr);
    Device()->DrawPrimitive(gfx::Primitive::LineList, 0, m_lineCount);
    // Discard lets the driver hand out fresh memory instead of waiting until the lines just
    // submitted have been read. The old contents are lost, which is fine as the count starts again
    // at 0.
    if (m_lineBuffer->Lock(0, 0, &m_lineLock, gfx::Lock::Discard) != gfx::Result::Ok) m_lineLock = nullptr;
    m_lineCount = 0;
}

// ---- Textures -----------------------------------------------------------------------------------

int CD3DRasterizer::GetTextureCacheState(int index) {
    // Answers 2 when there is no such cube or it has no texture, 1 when it exists but has not been
    // drawn into, and 0 when it has.
    if (index < 0) return 2;
    CubeTarget* cube = m_cache->GetCubeTarget(uint32_t(index));
    if (!cube || !cube->cubeTexture) return 2;
    return cube->rendered ? 0 : 1;
}

void CD3DRasterizer::SetCubeTargetSizes(const std::vector<uint32_t>& sizes) {
    if (!SupportsCubeMaps()) return;
    m_cache->SetCubeTargetSizes(sizes);
}

// Does nothing if a device texture is already there. A bitmap without pixels gets a lockable
// texture to be filled later. Success is judged by whether the bitmap ended up with a device
// texture.
bool CD3DRasterizer::LoadTexture(CTexture* texture) {
    if (!texture || !texture->bitmap) return false;
    if (texture->bitmap->deviceTexture) return true;
    if (texture->bitmap->HasPixels()) m_cache->CreateCachedTexture(texture);
    else m_cache->CreateLockableTexture(texture, true);
    return texture->bitmap->deviceTexture != nullptr;
}

void CD3DRasterizer::ReleaseTexture(CTexture* texture, bool keepCopy) {
    CCachedTexture* cached = CachedOf(texture);
    if (!cached) return;
    // Keeping the copy gives up only the slot, while the cached object stays; otherwise the cached
    // object itself is released.
    if (keepCopy) m_cache->EvictFromSlot(cached);
    else m_cache->ReleaseCachedTexture(cached, true);
}

bool CD3DRasterizer::LockTexture(CTexture* texture, CSurfaceDesc* out) {
    CCachedTexture* cached = CachedOf(texture);
    // The lock is on the top level of the system copy, not on the slot the device draws from. What
    // is written appears in drawing only after UnlockTexture has refreshed the slot.
    if (!cached || !out || cached->surfaces.empty() || !cached->surfaces[0]) return false;
    DescribeD3DSurface(*out, cached->surfaces[0], true);
    return out->bits != nullptr;
}

void CD3DRasterizer::UnlockTexture(CTexture* texture) {
    CCachedTexture* cached = CachedOf(texture);
    if (!cached || cached->surfaces.empty() || !cached->surfaces[0]) return;
    // Unlocking comes first, because the refresh has to read the surface the caller has just
    // written.
    cached->surfaces[0]->UnlockRect();
    m_cache->RefreshSlot(texture);
}

namespace {

// The top level of a cached texture's system copy as 32-bit ARGB; false without pixels.
bool ReadTopLevel(CFixedTextureCache& cache, CCachedTexture* cached, std::vector<uint32_t>& out, uint32_t& w,
                  uint32_t& h) {
    // Goes before the lock, since the pixels are read from the system surface and drawing on the
    // device does not change that one by itself.
    cache.ReadBackRenderTarget(cached);
    if (cached->surfaces.empty() || !cached->surfaces[0]) return false;
    CSurfaceDesc desc;
    if (!DescribeD3DSurface(desc, cached->surfaces[0], true) || !desc.bits) return false;
    w = desc.width;
    h = desc.height;
    out.assign(size_t(w) * h, 0);
    // A format described with 0 bytes per pixel is not converted: the result is then all zeros,
    // but still counts as read. Output rows are packed at four bytes per pixel, while source rows
    // follow the surface's pitch.
    if (desc.bytesPerPixel)
        ConvertPixelFormat(desc.bits, reinterpret_cast<uint8_t*>(out.data()), w, h, desc.pitch, size_t(w) * 4,
                           desc.bytesPerPixel, desc.redMask, desc.greenMask, desc.blueMask, desc.alphaMask, 4,
                           0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    cached->surfaces[0]->UnlockRect();
    return true;
}

}  // namespace

void CD3DRasterizer::SaveTextureAsTarga(CTexture* texture, const char* fileName) {
    CCachedTexture* cached = CachedOf(texture);
    if (!cached || !fileName) return;
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    if (!ReadTopLevel(*m_cache, cached, pixels, w, h)) return;
    // The pixels pass through a temporary texture in the same ARGB layout, so that the ordinary
    // Targa writer can be used.
    CTexture temporary;
    temporary.CreateFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 4, w, h, 0xFF0000, 0xFF00, 0xFF,
                               0xFF000000, 0, "debugtexture", true);
    temporary.SaveTarga(fileName, false);
}

void CD3DRasterizer::ReadBackTexture(CTexture* texture, CTexture* destination) {
    CCachedTexture* cached = CachedOf(texture);
    if (!cached || !destination) return;
    uint32_t w = 0, h = 0;
    if (!ReadTopLevel(*m_cache, cached, m_readBack, w, h)) return;
    // Pixels with a colour are made opaque, and black ones take the last coloured pixel with the
    // alpha it was read with. The pixels 0, 0x00102030, 0xFF000000 become 0, 0xFF102030,
    // 0x00102030. Black before the first colour turns to 0, and the remembered pixel carries over
    // from one row to the next.
    uint32_t remembered = 0;
    for (uint32_t& p : m_readBack) {
        if (p & 0xFFFFFF) {
            remembered = p;
            p |= 0xFF000000;
        } else {
            p = remembered;
        }
    }
    // No size is passed along, so the destination must already have the dimensions of the texture
    // read.
    destination->SetPixelsAndBuildMips(reinterpret_cast<const uint8_t*>(m_readBack.data()));
}
