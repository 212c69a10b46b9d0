// Small images for the texture tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/Texture.h"
#include "game/park/SkateSettings.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace scene_test {

// Standard ARGB pixels with a smooth colour ramp and the given alpha function.
template <typename AlphaOf>
std::vector<uint8_t> RampPixels(uint32_t w, uint32_t h, AlphaOf alphaOf) {
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            q[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));            // blue
            q[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));            // green
            q[2] = uint8_t(128 + (x + y) * 64 / (w + h));             // red
            q[3] = alphaOf(x, y);
        }
    return p;
}

inline std::unique_ptr<CTexture> MakeTexture(const std::vector<uint8_t>& argb, uint32_t w, uint32_t h,
                                             uint32_t request, const char* name = "tex") {
    auto t = std::make_unique<CTexture>();
    t->CreateFromPixels(argb.data(), 4, w, h, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, request, name, true);
    return t;
}

inline std::vector<uint8_t> RecordOf(CTexture& t, bool jpeg) {
    platform::ByteWriter out;
    if (!t.WriteRecord(out, jpeg)) return {};
    return out.Take();
}

// Each test starts and ends with an empty bitmap database, at full texture detail with the
// Direct3D rasterizer chosen (so loads keep every level and read pixels).
struct DatabaseGuard {
    DatabaseGuard() {
        ClearBitmapDatabase();
        CSkateSettings* s = GetSkateSettings();
        savedDetail = s->detail[0];
        savedRasterizer = s->rasterizer;
        s->detail[0] = 1.0f;
        s->rasterizer = 0;
    }
    ~DatabaseGuard() {
        ClearBitmapDatabase();
        GetSettings()->detail[0] = savedDetail;
        GetSettings()->rasterizer = savedRasterizer;
    }
    float savedDetail = 1.0f;
    uint32_t savedRasterizer = 0;
};

}  // namespace scene_test
