// Shared pieces of the software drawing tests: a 15-bit frame with its row table and span
// buffer, textures made from pixels with a file reference, queued records, and golden pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/SoftwareRasterizer.h"
#include "engine/render/SoftwareTexture.h"
#include "engine/render/SoftwareTriangles.h"
#include "engine/render/SpanBuffer.h"
#include "engine/scene/Texture.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace swtest {

struct Frame {
    int32_t width, height;
    std::vector<uint16_t> pixels;
    std::vector<uint16_t*> rows;
    SpanBuffer spans;

    std::vector<uint16_t> storage;  // a guard row above and below the picture

    Frame(int32_t w, int32_t h, uint16_t fill = 0)
        : width(w), height(h), pixels(size_t(w) * size_t(h), fill), storage(size_t(w) * size_t(h + 2), kGuard) {
        for (int32_t y = 0; y < h; ++y) rows.push_back(storage.data() + size_t(y + 1) * size_t(w));
        for (uint16_t* row : rows) std::fill(row, row + w, fill);
        spans.Resize(uint32_t(h));
        spans.AllocatePool(size_t(w) * size_t(h) / 3);
    }
    static constexpr uint16_t kGuard = 0xBEEF;
    // Copies the picture out of the guarded storage; false when a guard was touched.
    bool Settle() {
        for (int32_t y = 0; y < height; ++y) std::copy(rows[size_t(y)], rows[size_t(y)] + width, pixels.begin() + ptrdiff_t(y) * width);
        for (int32_t x = 0; x < width; ++x)
            if (storage[size_t(x)] != kGuard || storage[size_t(width) * size_t(height + 1) + size_t(x)] != kGuard) return false;
        return true;
    }
    SoftwareTarget Target() { return SoftwareTarget{rows.data(), width, height, &spans}; }
    uint16_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    size_t CountNot(uint16_t value) const {
        size_t n = 0;
        for (uint16_t p : pixels) n += p != value;
        return n;
    }
};

// An empty store with built tables.
inline void FreshTables() {
    SoftwareTextures().Reset();
    SoftwareTextures().BuildLookupTables();
}

// A 32-bit texture whose pixels come from argb(x, y), with a file reference so the store takes it.
template <typename Fn>
std::unique_ptr<CTexture> MakeTexture(uint32_t w, uint32_t h, const std::string& file, Fn argb) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = argb(x, y);
            uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = uint8_t(c >> 24);
        }
    auto t = std::make_unique<CTexture>();
    t->CreateFromPixels(px.data(), 4, w, h, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, file.c_str(), true);
    t->fileRef.SetFile(file, -1);
    return t;
}

inline SoftwareVertex Corner(float x, float y, float u = 0, float v = 0, float rhw = 1, float light = 255) {
    SoftwareVertex c;
    c.x = x, c.y = y, c.u = u, c.v = v, c.rhw = rhw, c.light = light;
    return c;
}

inline SoftwareTriangleRecord Record(SoftwareVertex a, SoftwareVertex b, SoftwareVertex c, uint8_t mode,
                                     CTexture* texture = nullptr, uint32_t color = 0xFFFFFFFF) {
    SoftwareTriangleRecord r;
    r.corners[0] = a, r.corners[1] = b, r.corners[2] = c;
    r.corners[0].color = color;
    r.mode = mode;
    r.texture = texture;
    r.culling = 1;
    return r;
}

// A software rasterizer on a window of the null display with a manual clock, drawing enabled;
// null when it cannot be made.
inline std::unique_ptr<CSoftwareRasterizer> OpenHeadless(platform::ManualClock& clock, int width, int height) {
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    platform::WindowHandle window = platform::CreateMainWindow(
        "RiverEvo", width, height,
        [](platform::WindowHandle w, const platform::Message& m) { return platform::DefWindowProc(w, m); });
    if (!window) return nullptr;
    platform::SetClock(&clock);
    DisplayDescription d;
    d.width = uint32_t(width), d.height = uint32_t(height), d.bitsPerPixel = 16;
    d.rasterizer = RasterizerKindSoftware;
    auto raster = std::make_unique<CSoftwareRasterizer>();
    if (!raster->Init(window, d)) return nullptr;
    raster->SetDrawingEnabled(true);
    return raster;
}

// The rasterizer's back buffer as a frame.
inline Frame Picture(const CSoftwareRasterizer& raster) {
    const CSurfaceDesc* d = const_cast<CSoftwareRasterizer&>(raster).GetBackBufferDesc();
    Frame f(int32_t(d->width), int32_t(d->height));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) f.pixels[size_t(y) * size_t(f.width) + size_t(x)] = raster.PixelAt(x, y);
    return f;
}

inline std::string Ppm(const Frame& f) {
    std::ostringstream out;
    out << "P6\n" << f.width << " " << f.height << "\n255\n";
    for (uint16_t v : f.pixels)
        out.put(char(((v >> 10) & 31) << 3)).put(char(((v >> 5) & 31) << 3)).put(char((v & 31) << 3));
    return out.str();
}

// Compares the frame with <folder>/<name>.ppm (the folder relative to the source tree);
// QUARBY_UPDATE_GOLDEN=1 writes it instead.
inline void ExpectGolden(const Frame& f, const std::string& name,
                         const std::string& folder = "tests/engine/render/golden") {
    const std::string picture = Ppm(f);
    const std::string path = std::string(QUARBY_SOURCE_DIR) + "/" + folder + "/" + name + ".ppm";
    const char* update = std::getenv("QUARBY_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream out(path, std::ios::binary);
        out << picture;
        ASSERT_TRUE(out.good()) << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << path << " (run with QUARBY_UPDATE_GOLDEN=1 to write it)";
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(stored.size(), picture.size()) << path;
    const auto at = std::mismatch(stored.begin(), stored.end(), picture.begin()).first;
    EXPECT_TRUE(at == stored.end()) << name << " differs from " << path << " from byte " << (at - stored.begin());
}

}  // namespace swtest
