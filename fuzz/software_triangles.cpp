// Triangles from outside bytes (any mode, corner floats of any value, with or without the span
// buffer) drawn into a small 15-bit frame that has guard rows around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/render/SoftwareTexture.h"
#include "engine/render/SoftwareTriangles.h"
#include "engine/render/SpanBuffer.h"
#include "engine/scene/Texture.h"
#include "platform/ByteStream.h"

namespace {

constexpr int kWidth = 24, kHeight = 16;
constexpr uint16_t kGuard = 0xBEEF;

// Storage holds 18 rows of 24 pixels, and rows[0] points at the second, so the first and last are
// guards outside the target. The row pointers lead into storage, which must therefore never be
// resized.
struct Fixture {
    std::vector<uint16_t> storage = std::vector<uint16_t>(size_t(kWidth) * (kHeight + 2), kGuard);
    std::vector<uint16_t*> rows;
    SpanBuffer spans;
    std::unique_ptr<CTexture> texture;

    Fixture() {
        for (int y = 0; y < kHeight; ++y) rows.push_back(storage.data() + size_t(y + 1) * kWidth);
        spans.Resize(kHeight);
        spans.AllocatePool(size_t(kWidth) * kHeight / 3);
        SoftwareTextures().BuildLookupTables();
        uint32_t px[16];
        // Odd texels are opaque and even ones have zero alpha, so every texture row mixes both.
        for (uint32_t i = 0; i < 16; ++i) px[i] = (i & 1) ? 0xFF20C040u : 0x00000000u;
        texture = std::make_unique<CTexture>();
        texture->CreateFromPixels(reinterpret_cast<const uint8_t*>(px), 4, 4, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000,
                                  0, "fuzz", true);
        texture->fileRef.SetFile("fuzz/texture.tex", -1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept across inputs: the spans are reset each time but the pixels are not, so a guard once
    // overwritten stays so.
    static Fixture f;
    platform::ByteReader in(data, size);
    f.spans.Reset();
    SoftwareTextureUse use;
    // One record takes 74 bytes: mode, flags and three corners of six 4-byte floats. A shorter
    // tail is ignored.
    while (in.Remaining() >= 2 + 3 * 24) {
        SoftwareTriangleRecord r;
        r.mode = in.U8() & 63;
        const uint8_t flags = in.U8();
        r.culling = flags & 1, r.zTest = (flags >> 1) & 1, r.zWrite = (flags >> 2) & 1;
        // Textured modes always get the texture; flag 8 hands it to the other modes too.
        if (r.mode & SoftwareMode::Textured || flags & 8) r.texture = f.texture.get();
        for (SoftwareVertex& c : r.corners) {
            c.x = in.F32(), c.y = in.F32(), c.u = in.F32(), c.v = in.F32(), c.rhw = in.F32(), c.light = in.F32();
            // The multiplication copies the flags byte into all three colour channels, so 0x12
            // gives 0xFF121212.
            c.color = 0xFF000000u | flags * 0x010101u;
        }
        SoftwareTarget target{f.rows.data(), kWidth, kHeight, (flags & 16) ? &f.spans : nullptr};
        DrawSoftwareTriangleRecord(r, target, use);
    }
    // Checks the guard rows above and below the target, storage rows 0 and 17.
    for (int x = 0; x < kWidth; ++x)
        if (f.storage[size_t(x)] != kGuard || f.storage[size_t(kWidth) * (kHeight + 1) + size_t(x)] != kGuard) std::abort();
    for (int y = 0; y < kHeight; ++y)
        if (f.rows[size_t(y)][kWidth - 1] != kGuard) std::abort();  // the last column is never covered
    return 0;
}
