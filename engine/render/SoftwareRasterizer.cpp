/*
 * Draws triangles and lines on the CPU into a 15-bit image and hands it to the window. Init sizes
 * the image, its row pointers and the shared SoftwareRenderState; DrawPrimitives then sorts
 * triangles into three queues, EndFrame scan-converts them through DrawQueuedTriangle, and Present
 * shows the result and zeroes the frame's counters. Lines and clears reach the pixels at once, so
 * triangles queued before them still land on top. Queues, switches, span buffer and screen size
 * are process-wide, so two rasterizers alive together work on the same ones.
 */
#include "engine/render/SoftwareRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/core/DebugPrintf.h"
#include "engine/render/SoftwareTexture.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/Time.h"

namespace {

SoftwareRenderState& StateStorage() {
    static SoftwareRenderState state;
    return state;
}

// The face of the statistics line, opened once.
platform::TextFace* StatisticsFace() {
    // A failed open is kept as null, and Present then shows the frame without text.
    static std::unique_ptr<platform::TextFace> face = platform::TextFace::Open("Arial", 16, false, false);
    return face.get();
}

// Averages the three colour channels and ignores alpha: 0xFF804020 gives (128 + 64 + 32) / 3 = 74.
uint32_t Grey(uint32_t argb) {
    return (((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF)) / 3;
}

}  // namespace

SoftwareRenderState& SoftwareState() { return StateStorage(); }

// Screen size and span buffer are lost too, so a rasterizer has to pass through CreateSurfaces
// again before it draws.
void ResetSoftwareState() { StateStorage() = SoftwareRenderState(); }

std::string FormatSoftwareStatistics(uint32_t submitted, uint32_t drawn, uint32_t tiny,
                                     uint32_t frameMs, uint32_t& color) {
    // Whole-number division: 16 ms gives 62 fps, more than 1000 ms gives 0. A time of 0 counts as
    // 1 ms to keep the divisor above zero.
    const uint32_t fps = 1000 / std::max<uint32_t>(frameMs, 1);
    char text[128];
    std::snprintf(text, sizeof text, "%i Polys, %i Drawn, %i tiny, %i fps", int(submitted),
                  int(drawn), int(tiny), int(fps));
    // Green up to 1200 drawn triangles, red from 1201.
    color = drawn < 1201 ? 0x00FF00u : 0xFF0000u;
    return text;
}

void CSoftwareRasterizer::EnsureShadingTables() {
    // Without tables every texel would draw black; they are read or built once per process.
    static bool ready = false;
    if (ready) return;
    ready = true;
    if (platform::FileExists(std::string(kShadingTablesPrefix) + "texture0.bin"))
        SoftwareTextures().LoadLookupTables(kShadingTablesPrefix, 0);
    else
        SoftwareTextures().BuildLookupTables();
}

CSoftwareRasterizer::CSoftwareRasterizer() {
    m_backDesc.Clear();
    m_depthDesc.Clear();
    softwareFlag = 1;
}

CSoftwareRasterizer::~CSoftwareRasterizer() {
    if (m_tookDisplay) platform::SetFullScreen(false);
    // LockBackBuffer points this at a member, which must not be referred to once the object is
    // gone; a lock on another descriptor is left alone.
    if (currentLockedDesc == &m_backDesc) currentLockedDesc = nullptr;
}

bool CSoftwareRasterizer::Init(platform::WindowHandle window, const DisplayDescription& display) {
    EnsureShadingTables();
    if (!display.fullScreen) {
        int w = 0, h = 0;
        if (!platform::GetClientSize(w, h) || w <= 0 || h <= 0) {
            // No window to measure: the configured client size.
            w = int(display.width);
            h = int(display.height);
        }
        // A 640x480 client area gets a 641x481 image. Present blackens the last column and row,
        // which then fall outside the window.
        return CreateSurfaces(window, uint32_t(w) + 1, uint32_t(h) + 1, true);
    }
    if (!platform::SetFullScreen(true)) {
        DebugPrintf("CSoftwareRasterizer: Cannot SetDisplayMode DDraw! w=%d, h=%d, bpp=%d\n",
                    int(display.width), int(display.height), int(display.bitsPerPixel));
        return false;
    }
    // Noted before the surfaces are made, so the destructor leaves full screen even when
    // CreateSurfaces fails.
    m_tookDisplay = true;
    return CreateSurfaces(window, display.width, display.height, false);
}

bool CSoftwareRasterizer::CreateSurfaces(platform::WindowHandle window, uint32_t width,
                                         uint32_t height, bool windowed) {
    m_window = window;
    m_windowed = windowed ? 1 : 0;
    m_lastTexture = nullptr;
    // The row pointers lead into m_backImage, so they go before it is replaced. If no new image
    // can be made the list stays empty, which the drawing methods test for.
    m_rows.clear();
    DescribeSurface(m_backDesc, nullptr, width, height, 2 * width, 2, 0x7C00, 0x03E0, 0x001F, 0);
    m_backImage = CreateSectionDib(DibSize{int32_t(width), int32_t(height)}, 15);
    if (m_backImage && m_backImage->Pixels()) {
        m_backDesc.bits = m_backImage->Pixels();
        // The image's own stride replaces the provisional 2 * width, because rows may be padded;
        // row pointers must be computed from it.
        m_backDesc.pitch = uint32_t(m_backImage->Stride());
        for (uint32_t y = 0; y < height; ++y)
            m_rows.push_back(reinterpret_cast<uint16_t*>(m_backDesc.bits + size_t(y) * m_backDesc.pitch));
    }
    SoftwareRenderState& s = SoftwareState();
    s.clipMinX = 0;
    s.clipMaxX = float(width) - 1;
    s.clipMinY = 0;
    s.clipMaxY = float(height) - 1;
    s.screenWidth = int32_t(width);
    s.screenHeight = int32_t(height);
    // DrawPrimitives compares 64 times a triangle's box area with this, so "large" means over 1/64
    // of the screen: above 4800 pixels at 640x480.
    m_largeThreshold = width * height;
    s.spans.Resize(height);
    s.spans.AllocatePool(size_t(width) * height / 3);
    return m_backDesc.bits != nullptr;
}

CSurfaceDesc* CSoftwareRasterizer::LockBackBuffer() {
    currentLockedDesc = &m_backDesc;
    return &m_backDesc;
}

CSurfaceDesc* CSoftwareRasterizer::LockZBuffer() {
    // There is no depth bitmap: bits carries the address of the process-wide SpanBuffer, so a
    // caller has to cast it back and not read depth values from it.
    m_depthDesc.bits = reinterpret_cast<uint8_t*>(&SoftwareState().spans);
    return &m_depthDesc;
}

void CSoftwareRasterizer::SaveScreenshot(const char* fileName) {
    if (m_backImage && fileName) m_backImage->SaveToFile(fileName);
}

uint16_t CSoftwareRasterizer::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || size_t(y) >= m_rows.size() || uint32_t(x) >= m_backDesc.width) return 0;
    return m_rows[size_t(y)][x];
}

void CSoftwareRasterizer::DrawPrimitives(const TLVertex* vertices, uint32_t vertexCount,
                                         const uint16_t* indices, uint32_t triangleCount,
                                         CTexture* texture, CTexture*, uint32_t) {
    SoftwareRenderState& s = SoftwareState();
    // Counted before any test, so rejected triangles are included.
    s.submitted += triangleCount;
    if (!vertices || !indices) return;
    const float w = float(s.screenWidth), h = float(s.screenHeight);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint16_t* tri = indices + size_t(t) * 3;
        if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) continue;
        const TLVertex* v[3] = {&vertices[tri[0]], &vertices[tri[1]], &vertices[tri[2]]};
        auto all = [&](auto test) { return test(*v[0]) && test(*v[1]) && test(*v[2]); };
        // Rejected only when all three corners lie beyond the same edge; a triangle whose corners
        // are off different edges may still cross the screen and is kept.
        if (all([](const TLVertex& p) { return p.x < 0; }) ||
            all([&](const TLVertex& p) { return p.x >= w; }) ||
            all([](const TLVertex& p) { return p.y < 0; }) ||
            all([&](const TLVertex& p) { return p.y >= h; }))
            continue;
        int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
        for (const TLVertex* p : v) {
            const int32_t x = int32_t(std::lround(p->x - 0.5f)), y = int32_t(std::lround(p->y - 0.5f));
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        // Area of the bounding box, not of the triangle: corners (10.5, 10.5), (30.5, 10.5) and
        // (10.5, 20.5) give 20 * 10 = 200.
        const int32_t area = int32_t(int64_t(maxY - minY) * int64_t(maxX - minX));

        std::vector<SoftwareTriangleRecord>* queue = nullptr;
        // Alpha textures wait for the last pass whatever their size. The large queue takes only
        // depth-writing triangles and only four per scene; a fifth large one goes to the ordinary
        // queue.
        if (texture && texture->HasAlpha())
            queue = &s.translucentQueue;
        else if (s.zWrite == 1 && s.largeQueue.size() < kLargeQueueCapacity &&
                 int64_t(area) * 64 > int64_t(m_largeThreshold))
            queue = &s.largeQueue;
        else
            queue = &s.ordinaryQueue;

        SoftwareTriangleRecord r;
        r.texture = texture;
        r.area = area;
        uint32_t grey[3];
        for (int i = 0; i < 3; ++i) {
            // Light is the grey of the vertex colour, so its hue does not reach the corner's light
            // value.
            grey[i] = Grey(v[i]->diffuse);
            SoftwareVertex& c = r.corners[i];
            c.rhw = v[i]->rhw;
            c.z = v[i]->z;
            c.u = texture ? v[i]->u0 : 0.0f;
            c.v = texture ? v[i]->v0 : 0.0f;
            c.x = v[i]->x;
            c.y = v[i]->y;
            c.light = float(grey[i]);
        }
        // Small triangles are drawn flat: a 6x8 box (48) loses its texture, a 7x7 box (49) keeps
        // it.
        if (texture && area > 48) {
            r.mode |= SoftwareMode::Textured;
            if (s.wrapDisabled) r.mode |= SoftwareMode::Clamped;
            // Brightness is compared in steps of 8, so 96 and 103 count as equal while 103 and 104
            // do not. Equal corners need no Lit mode.
            if ((grey[0] >> 3) != (grey[1] >> 3) || (grey[0] >> 3) != (grey[2] >> 3))
                r.mode |= SoftwareMode::Lit;
        }
        // Alpha textures stay textured even at 48 pixels or less, where the block above was
        // skipped.
        if (texture && texture->HasAlpha()) r.mode |= SoftwareMode::Keyed | SoftwareMode::Textured;
        // Flat triangles take the first corner's colour. The tiny counter therefore also includes
        // untextured triangles of any size.
        if (!(r.mode & SoftwareMode::Textured)) {
            r.corners[0].color = v[0]->diffuse;
            ++s.tiny;
        }
        // The switches are stored per triangle because drawing waits until EndFrame, when they may
        // have changed.
        r.culling = s.culling;
        r.zWrite = s.zWrite;
        r.zTest = s.zTest;
        // One fully opaque corner makes the whole triangle opaque. The alpha value itself is not
        // kept: 1 and 254 both lead to the same even blend.
        r.halfOpaque = all([](const TLVertex& p) { return (p.diffuse >> 24) != 255; });
        queue->push_back(r);
    }
}

void CSoftwareRasterizer::DrawQueuedTriangle(SoftwareTriangleRecord& record) {
    if (!m_drawingEnabled || m_rows.empty()) return;
    SoftwareRenderState& s = SoftwareState();
    const SoftwareTarget target{m_rows.data(), int32_t(m_backDesc.width), int32_t(m_backDesc.height),
                                &s.spans};
    SoftwareTextureUse use{m_lastTexture, &m_usedTextures};
    // The triangle's own switches go back into the shared state before it is scan-converted, and
    // stay there afterwards.
    s.culling = record.culling;
    s.zWrite = record.zWrite;
    s.zTest = record.zTest;
    if (!record.halfOpaque) {
        DrawSoftwareTriangleRecord(record, target, use);
        m_lastTexture = use.lastTexture;
        return;
    }
    // A faded triangle (a piece in the hand, an overlay cell): drawn, then every pixel it changed
    // is averaged with the one it covered.
    float x0 = record.corners[0].x, x1 = x0, y0 = record.corners[0].y, y1 = y0;
    for (const SoftwareVertex& c : record.corners) {
        x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    }
    // One pixel of margin on each side, cut to the image: x from 10.2 to 20.7 covers columns 9 to
    // 22. Pixels drawn outside this box would miss the blend.
    const int32_t left = std::max(0, int32_t(std::floor(x0)) - 1), top = std::max(0, int32_t(std::floor(y0)) - 1);
    const int32_t right = std::min(target.width - 1, int32_t(std::ceil(x1)) + 1);
    const int32_t bottom = std::min(target.height - 1, int32_t(std::ceil(y1)) + 1);
    if (left > right || top > bottom) return;
    const size_t width = size_t(right - left + 1);
    std::vector<uint16_t>& behind = m_behindPixels;
    // The buffer is a member so that its memory is reused from one faded triangle to the next.
    behind.resize(width * size_t(bottom - top + 1));
    for (int32_t y = top; y <= bottom; ++y)
        std::copy_n(m_rows[size_t(y)] + left, width, behind.data() + size_t(y - top) * width);
    DrawSoftwareTriangleRecord(record, target, use);
    m_lastTexture = use.lastTexture;
    for (int32_t y = top; y <= bottom; ++y) {
        uint16_t* row = m_rows[size_t(y)] + left;
        const uint16_t* old = behind.data() + size_t(y - top) * width;
        // Masking with 0x7BDE clears the low bit of each 5-bit channel, so the sum and shift
        // cannot spill into a neighbour: 0x7FFF over 0 gives 0x3DEF. Unchanged pixels are skipped,
        // since averaging equal values would still drop those low bits.
        for (size_t x = 0; x < width; ++x)
            if (row[x] != old[x]) row[x] = uint16_t(((row[x] & 0x7BDEu) + (old[x] & 0x7BDEu)) >> 1);
    }
}

void CSoftwareRasterizer::EndFrame() {
    SoftwareRenderState& s = SoftwareState();
    auto nearest = [](const SoftwareTriangleRecord& r) {
        return std::max({r.corners[0].rhw, r.corners[1].rhw, r.corners[2].rhw});
    };
    // Near occluders go first, ranked by their largest rhw, which grows towards the viewer. Equal
    // ones keep the order they were submitted in.
    std::stable_sort(s.largeQueue.begin(), s.largeQueue.end(),
                     [&](const SoftwareTriangleRecord& a, const SoftwareTriangleRecord& b) {
                         return nearest(a) > nearest(b);
                     });
    for (SoftwareTriangleRecord& r : s.largeQueue) DrawQueuedTriangle(r);
    for (SoftwareTriangleRecord& r : s.ordinaryQueue) DrawQueuedTriangle(r);
    const uint8_t culling = s.culling, zWrite = s.zWrite;
    s.culling = 0;
    s.zWrite = 0;
    // Translucent triangles come last, in submission order and not by depth, with culling and
    // depth writing off; their own depth test setting still applies.
    for (SoftwareTriangleRecord& r : s.translucentQueue) {
        r.culling = 0;
        r.zWrite = 0;
        DrawQueuedTriangle(r);
    }
    s.culling = culling;
    s.zWrite = zWrite;
    // Added up, not assigned, because several scenes may end before Present zeroes the counters.
    // Triangles count even while drawing is disabled.
    s.drawnLarge += uint32_t(s.largeQueue.size());
    s.drawnOrdinary += uint32_t(s.ordinaryQueue.size());
    s.drawnTranslucent += uint32_t(s.translucentQueue.size());
    // A later scene of the same frame (a panel's model preview) draws only its own triangles.
    s.translucentQueue.clear();
    s.largeQueue.clear();
    s.ordinaryQueue.clear();
}

void CSoftwareRasterizer::Clear(bool clearDepth, bool clearTarget, uint32_t color) {
    // Depth lives in the span buffer, so clearing it writes no pixels. Queued triangles are not
    // dropped by either kind of clear.
    if (clearDepth) SoftwareState().spans.Reset();
    if (!clearTarget) return;
    const uint16_t packed = PackRgb555(color);
    for (uint16_t* row : m_rows) std::fill(row, row + m_backDesc.width, packed);
}

void CSoftwareRasterizer::DrawLines(const TLVertex* vertices, uint32_t, const uint16_t* indices,
                                    uint32_t lineCount) {
    if (!m_drawingEnabled || !vertices || !indices || m_rows.empty()) return;
    const int W = int(m_backDesc.width), H = int(m_backDesc.height);
    for (uint32_t i = 0; i < lineCount; ++i) {
        const TLVertex& a = vertices[indices[2 * i]];
        const TLVertex& b = vertices[indices[2 * i + 1]];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
            continue;
        // Limiting to 1e9 keeps the cast defined and the clipping products within 64 bits: 2e9 *
        // 2e9 = 4e18, below the limit of about 9.2e18.
        auto toInt = [](float f) { return int64_t(std::clamp(f, -1e9f, 1e9f)); };
        int64_t x0 = toInt(a.x), y0 = toInt(a.y), x1 = toInt(b.x), y1 = toInt(b.y);
        if ((x0 < 0 && x1 < 0) || (x0 >= W && x1 >= W) || (y0 < 0 && y1 < 0) || (y0 >= H && y1 >= H))
            continue;
        // Moves (x, y) onto the screen along the line towards (ox, oy).
        auto clip = [&](int64_t& x, int64_t& y, int64_t ox, int64_t oy) {
            // Moving x to an edge shifts y in proportion: (-10, 0) towards (10, 20) becomes (0,
            // 10).
            auto toX = [&](int64_t edge) {
                if (x != ox) y += (oy - y) * (edge - x) / (ox - x);
                x = edge;
            };
            auto toY = [&](int64_t edge) {
                if (y != oy) x += (ox - x) * (edge - y) / (oy - y);
                y = edge;
            };
            if (x < 0) toX(0);
            if (y < 0) toY(0);
            if (x >= W) toX(W - 1);
            if (y >= H) toY(H - 1);
            x = std::clamp<int64_t>(x, 0, W - 1);
            y = std::clamp<int64_t>(y, 0, H - 1);
        };
        // The first end is saved because clip overwrites it, and the second end must be moved
        // along the original line.
        const int64_t ox0 = x0, oy0 = y0;
        clip(x0, y0, x1, y1);
        clip(x1, y1, ox0, oy0);
        const uint16_t color = PackRgb555(a.diffuse);
        const int64_t dx = x1 - x0, dy = y1 - y0;
        const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        if (adx >= ady) {
            // Both differences are 0 here, so there is nothing to draw. The loops also leave out
            // the end point of longer lines.
            if (adx == 0) continue;
            const int64_t step = (dy * 65536) / adx;
            // Steps in 16.16 fixed point, starting just under one half so the shift rounds to
            // nearest: dx 4 and dy 2 give y offsets 0, 0, 1, 1.
            int64_t acc = 0x7FFF;
            for (int64_t n = 0; n < adx; ++n, acc += step) {
                const int64_t x = x0 + (dx < 0 ? -n : n), y = y0 + (acc >> 16);
                if (x >= 0 && x < W && y >= 0 && y < H) m_rows[size_t(y)][x] = color;
            }
        } else {
            // Steep lines walk along y instead, so that no row is left without a pixel.
            const int64_t step = (dx * 65536) / ady;
            int64_t acc = 0x7FFF;
            for (int64_t n = 0; n < ady; ++n, acc += step) {
                const int64_t y = y0 + (dy < 0 ? -n : n), x = x0 + (acc >> 16);
                if (x >= 0 && x < W && y >= 0 && y < H) m_rows[size_t(y)][x] = color;
            }
        }
    }
}

void CSoftwareRasterizer::Present() {
    SoftwareRenderState& s = SoftwareState();
    const int W = int(m_backDesc.width), H = int(m_backDesc.height);
    if (!m_rows.empty()) {
        for (uint16_t* row : m_rows) row[W - 1] = 0;
        std::fill(m_rows.back(), m_rows.back() + W, uint16_t(0));
    }
    int w = W, h = H;
    // The window may have shrunk since Init, so only the part that fits is shown; an empty client
    // area shows nothing, but the frame is still reset below.
    if (m_windowed) {
        int cw = 0, ch = 0;
        if (platform::GetClientSize(cw, ch)) {
            w = std::min(w, cw);
            h = std::min(h, ch);
        }
    }
    const uint16_t* pixels = m_rows.empty() ? nullptr : m_rows.front();
    size_t pitch = m_backDesc.pitch;
    m_lastStatsText.clear();
    if (m_showStats && pixels && w > 0 && h > 0) {
        const uint32_t now = platform::GetTimeMs();
        // Unsigned subtraction survives the clock's wrap-around. The time is updated only while
        // statistics are on, so the first line after switching them on covers the whole gap.
        const uint32_t frameMs = std::max<int32_t>(int32_t(now - s.lastStatsTime), 1);
        m_lastStatsText = FormatSoftwareStatistics(
            s.submitted, s.drawnTranslucent + s.drawnLarge + s.drawnOrdinary, s.tiny, frameMs,
            m_lastStatsColor);
        s.lastStatsTime = now;
        // The line goes over the window's copy only, never into the back buffer.
        m_windowFrame.assign(size_t(w) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            std::copy_n(m_rows[size_t(y)], w, m_windowFrame.begin() + ptrdiff_t(size_t(y) * size_t(w)));
        if (platform::TextFace* face = StatisticsFace()) {
            std::vector<uint8_t> coverage(size_t(w) * size_t(h), 0);
            face->Render(m_lastStatsText.c_str(), int(m_lastStatsText.size()), true,
                         coverage.data(), w, w, h, 0, 0);
            const uint16_t ink = PackRgb555(m_lastStatsColor);
            // Text is drawn without smoothing: coverage of 128 or more becomes solid ink, anything
            // less leaves the pixel as it was.
            for (size_t i = 0; i < coverage.size(); ++i)
                if (coverage[i] >= 128) m_windowFrame[i] = ink;
        }
        pixels = m_windowFrame.data();
        // The copy has no row padding, so its pitch differs from the back buffer's.
        pitch = size_t(w) * 2;
    }
    if (pixels && w > 0 && h > 0) platform::PresentRgb555(pixels, w, h, pitch);
    // The next frame must start without this one's occluders. Triangles queued since the last
    // EndFrame are dropped undrawn below.
    s.spans.Reset();
    s.submitted = s.tiny = 0;
    s.drawnTranslucent = s.drawnLarge = s.drawnOrdinary = 0;
    s.translucentQueue.clear();
    s.largeQueue.clear();
    s.ordinaryQueue.clear();
}

void CSoftwareRasterizer::ReleaseTextures() {
    // The images stay in their store and are found again by key when next drawn.
    while (!m_usedTextures.empty()) {
        CTexture* texture = m_usedTextures.front();
        // Removes every entry equal to this pointer, so the loop ends even with duplicates. The
        // entries are dereferenced, so a texture must go through ReleaseTexture before it is
        // destroyed.
        m_usedTextures.remove(texture);
        if (texture && texture->bitmap) texture->bitmap->deviceTexture = nullptr;
    }
    m_lastTexture = nullptr;
}

void CSoftwareRasterizer::ReleaseTexture(CTexture* texture, bool) {
    if (!texture) return;
    m_usedTextures.remove(texture);
    // Otherwise the next draw would start from a pointer to a texture that is going away.
    if (m_lastTexture == texture) m_lastTexture = nullptr;
    // Only our own images are detached; another rasterizer's copy is left to its owner.
    if (texture->bitmap && dynamic_cast<CSoftwareTexture*>(texture->bitmap->deviceTexture))
        texture->bitmap->deviceTexture = nullptr;
}
