// The image library's hot paths: drawing a run-coded sprite into a 16-bit back buffer (against
// expanding it to a 16-bit picture with a mask and compositing that, the form the span decoder
// avoids), and unpacking context-coded pixel data (against LZO1X on the same bytes).
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <vector>

#include "engine/ui/DibBlendTables.h"
#include "engine/ui/DibCompression.h"
#include "engine/ui/DibFile.h"
#include "engine/ui/DibWriter.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/PalettizedDib.h"

namespace {

// A 256 x 256 sprite: a disc with a soft edge and a shadow, over transparency.
DibPicture SpritePicture() {
    DibPicture p;
    p.width = p.height = 256;
    p.bgr.resize(256 * 256 * 3);
    p.alpha.resize(256 * 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int dx = x - 128, dy = y - 128, d2 = dx * dx + dy * dy;
            uint8_t* c = &p.bgr[(y * 256 + x) * 3];
            c[0] = uint8_t(x & 0xF0);
            c[1] = uint8_t(y & 0xF0);
            c[2] = uint8_t((x ^ y) & 0xE0);
            uint8_t a = d2 < 100 * 100 ? 255 : d2 < 110 * 110 ? 128 : 0;
            if (!a && dx > 0 && dy > 0 && d2 < 120 * 120) {
                c[0] = c[1] = c[2] = 0;
                a = 96;
            }
            p.alpha[y * 256 + x] = a;
        }
    }
    return p;
}

struct Fixture {
    std::vector<uint8_t> block;
    CDibRef dib;
    std::vector<uint8_t> back = std::vector<uint8_t>(640 * 480 * 2, 0x55);
    CImageView view;
    Fixture() {
        BuildBlendTables();
        CDWriteOptions opt;
        opt.form = CDForm::RunCoded;
        BuildCDBlock(SpritePicture(), opt, block);
        dib = CreateDibFromMemory(block.data(), block.size());
        view.bits = back.data();
        view.width = 640;
        view.height = 480;
        view.pitch = 1280;
        view.bitsPerPixel = 15;
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_DrawRunCodedSprite(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        f.dib->DrawToView(f.view, {100, 100, 356, 356});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_DrawRunCodedSprite);

// Reference: the sprite expanded once into 16-bit colours and an 8-bit mask, then composited.
void BM_DrawExpandedReference(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<uint8_t> colors(256 * 256 * 2, 0), mask(256 * 256, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int32_t c = f.dib->GetPixel(x, y);
            if (c >= 0) {
                StoreU16(&colors[(y * 256 + x) * 2], uint16_t(c));
                mask[y * 256 + x] = 31;
            }
        }
    for (auto _ : state) {
        for (int y = 0; y < 256; ++y) {
            uint8_t* d = f.back.data() + (100 + y) * 1280 + 200;
            for (int x = 0; x < 256; ++x)
                if (mask[y * 256 + x])
                    StoreU16(d + 2 * x, BlendColor555(LoadU16(d + 2 * x), LoadU16(&colors[(y * 256 + x) * 2]),
                                                      mask[y * 256 + x]));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_DrawExpandedReference);

std::vector<uint8_t> PixelData() {
    Fixture& f = Shared();
    const size_t at = 33 + 2 * size_t(static_cast<CPalettizedDib*>(f.dib.Get())->PaletteCount());
    return std::vector<uint8_t>(f.block.begin() + long(at), f.block.end());
}

void BM_UnpackContextCoded(benchmark::State& state) {
    const std::vector<uint8_t> data = PixelData();
    std::vector<uint8_t> stream;
    const uint32_t bits = EncodeContextCoded(data.data(), data.size(), stream);
    std::vector<uint8_t> out(data.size() + 512);
    for (auto _ : state) benchmark::DoNotOptimize(DecodeContextCoded(stream.data(), stream.size(), bits, out.data(), out.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["ratio"] = double(stream.size()) / double(data.size());
}
BENCHMARK(BM_UnpackContextCoded);

void BM_UnpackLzo1xReference(benchmark::State& state) {
    const std::vector<uint8_t> data = PixelData();
    lzo_init();
    std::vector<uint8_t> packed(data.size() + data.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint packedSize = packed.size();
    lzo1x_1_compress(data.data(), data.size(), packed.data(), &packedSize, work.data());
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        lzo_uint n = out.size();
        benchmark::DoNotOptimize(lzo1x_decompress_safe(packed.data(), packedSize, out.data(), &n, nullptr));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["ratio"] = double(packedSize) / double(data.size());
}
BENCHMARK(BM_UnpackLzo1xReference);

}  // namespace

BENCHMARK_MAIN();
