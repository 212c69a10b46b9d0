// The image library's hot paths: drawing a run-coded sprite into a 16-bit back buffer (against
// expanding it to a 16-bit picture with a mask and compositing that, the form the span decoder
// avoids), full-screen 640 x 480 pictures (palettised, run-coded palettised, run-coded direct
// colour) into 15- and 16-bit back buffers against memcpy of the same bytes, and unpacking
// context-coded pixel data (against LZO1X on the same bytes).
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <chrono>
#include <cstring>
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
            // d2 stays squared and is compared with squared radii, so no square root is needed.
            const int dx = x - 128, dy = y - 128, d2 = dx * dx + dy * dy;
            uint8_t* c = &p.bgr[(y * 256 + x) * 3];
            c[0] = uint8_t(x & 0xF0);
            c[1] = uint8_t(y & 0xF0);
            c[2] = uint8_t((x ^ y) & 0xE0);
            // Solid inside radius 100, half covered from 100 up to 110, clear beyond. At x = 233,
            // y = 128, d2 is 105 * 105 = 11025, between 10000 and 12100, which gives 128.
            uint8_t a = d2 < 100 * 100 ? 255 : d2 < 110 * 110 ? 128 : 0;
            // The shadow fills only pixels the disc left clear, in the quadrant where dx and dy
            // are both positive. At x = y = 210, d2 is 2 * 82 * 82 = 13448, past the edge's 12100
            // but under 14400, so the pixel turns black with alpha 96.
            if (!a && dx > 0 && dy > 0 && d2 < 120 * 120) {
                c[0] = c[1] = c[2] = 0;
                a = 96;
            }
            p.alpha[y * 256 + x] = a;
        }
    }
    return p;
}

// The sprite encoded as a run-coded block, the dib made from it and a 640 x 480 back buffer to
// draw into. The view points into back, so back must not be resized while the view is in use.
// Members are destroyed in reverse order, so the block's bytes outlast the dib made from them.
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
        // The pitch is in bytes: 640 pixels of 2 bytes each. A 15-bit pixel still takes a full
        // 16-bit word.
        view.pitch = 1280;
        view.bitsPerPixel = 15;
    }
};

Fixture& Shared() {
    // Built on the first call, which the benchmarks make ahead of their timed loops, so encoding
    // the sprite is not timed. They all share one back buffer, and what one draws is still there
    // for the next.
    static Fixture f;
    return f;
}

void BM_DrawRunCodedSprite(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        // The rectangle is 256 pixels each way, the sprite's own size, so nothing is scaled.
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
            // A negative value marks a pixel with nothing to draw, and its mask stays 0. The
            // others get 31, so the mask holds just two values and the timed loop blends at a
            // single weight.
            const int32_t c = f.dib->GetPixel(x, y);
            if (c >= 0) {
                StoreU16(&colors[(y * 256 + x) * 2], uint16_t(c));
                mask[y * 256 + x] = 31;
            }
        }
    for (auto _ : state) {
        for (int y = 0; y < 256; ++y) {
            // Start of the sprite's row in the back buffer: 100 rows down and 100 pixels, or 200
            // bytes, in. Row 0 starts at 100 * 1280 + 200 = 128200, the same place
            // BM_DrawRunCodedSprite draws to.
            uint8_t* d = f.back.data() + (100 + y) * 1280 + 200;
            for (int x = 0; x < 256; ++x)
                if (mask[y * 256 + x])
                    StoreU16(d + 2 * x, BlendColor555(LoadU16(d + 2 * x), LoadU16(&colors[(y * 256 + x) * 2]),
                                                      mask[y * 256 + x]));
        }
        benchmark::ClobberMemory();
    }
    // Counts the full square, clear pixels included, as BM_DrawRunCodedSprite does, so the two
    // rates compare directly.
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_DrawExpandedReference);

// A menu-like full-screen picture: colour bands and a gradient, with (when translucent is set)
// buttons over a see-through backdrop with soft edges and a shadow.
DibPicture ScreenPicture(bool translucent) {
    DibPicture p;
    p.width = 640;
    p.height = 480;
    p.bgr.resize(640 * 480 * 3);
    // For an opaque picture alpha stays empty instead of being filled with 255.
    if (translucent) p.alpha.resize(640 * 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            uint8_t* c = &p.bgr[size_t(y * 640 + x) * 3];
            // The integer division comes first and makes the bands: rows 120 to 179 all give 2 *
            // 30 = 60, and the last band, from row 420, gives 210.
            c[0] = uint8_t(y / 60 * 30);
            c[1] = uint8_t((x / 4) & 0xF8);
            c[2] = uint8_t(((x ^ y) & 0x40) ? 200 : 90);
            if (translucent) {
                // The screen divides into cells of 160 x 80, four across and six down, each with a
                // button over columns 21 to 139 and rows 16 to 64.
                const bool button = x % 160 > 20 && x % 160 < 140 && y % 80 > 15 && y % 80 < 65;
                const bool edge = x % 160 == 20 || x % 160 == 140 || y % 80 == 15 || y % 80 == 65;
                const bool shadow = !button && x % 160 > 24 && x % 160 < 146 && y % 80 > 19 && y % 80 < 70;
                // The order of the tests settles overlaps. At x = 140, y = 30 both edge and shadow
                // hold, and edge wins with 128; at x = 142 only shadow holds, giving 96. Whatever
                // is left is opaque in the top 40 rows and clear below them.
                p.alpha[size_t(y * 640 + x)] = button ? 255 : edge ? 128 : shadow ? 96 : (y < 40 ? 255 : 0);
            }
        }
    }
    return p;
}

// The screen picture in the three stored forms under test: an opaque palettised one, and a
// translucent one both run-coded and in direct colour. The encoded blocks are declared before the
// dibs made from them and so are destroyed after them.
struct ScreenFixture {
    std::vector<uint8_t> plain, runCoded, direct;
    CDibRef plainDib, runCodedDib, directDib;
    std::vector<uint8_t> back = std::vector<uint8_t>(640 * 480 * 2, 0x55);
    std::vector<uint8_t> source = std::vector<uint8_t>(640 * 480 * 2, 0x33);
    ScreenFixture() {
        BuildBlendTables();
        CDWriteOptions opt;
        opt.form = CDForm::Plain;
        BuildCDBlock(ScreenPicture(false), opt, plain);
        opt.form = CDForm::RunCoded;
        BuildCDBlock(ScreenPicture(true), opt, runCoded);
        BuildC2Block(ScreenPicture(true), direct);
        plainDib = CreateDibFromMemory(plain.data(), plain.size());
        runCodedDib = CreateDibFromMemory(runCoded.data(), runCoded.size());
        directDib = CreateDibFromMemory(direct.data(), direct.size());
    }
};

ScreenFixture& Screen() {
    static ScreenFixture f;
    return f;
}

// One picture drawn over the whole back buffer at a depth; memcpy of the buffer's bytes timed in
// the same run gives the ratio.
void DrawScreen(benchmark::State& state, CDibRef ScreenFixture::*which, int32_t depth) {
    // The picture arrives as a pointer to member because the fixture does not exist until Screen()
    // is first called; the pointer is applied to it below.
    ScreenFixture& f = Screen();
    CImageView view;
    view.bits = f.back.data();
    view.width = 640;
    view.height = 480;
    view.pitch = 1280;
    // Depths 15 and 16 both use 2 bytes a pixel, so the pitch and buffer sizes serve either.
    view.bitsPerPixel = depth;
    const CDibRef& dib = f.*which;
    double drawSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        dib->DrawToView(view, {0, 0, 640, 480});
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        // Besides being the yardstick, the copy refills the back buffer, so from the second pass
        // on each draw blends over the same background and not over its own last result.
        std::memcpy(f.back.data(), f.source.data(), f.back.size());
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        drawSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.back.size()));
    // Copy time over draw time: 1.0 means drawing is as fast as memcpy, and a draw taking four
    // times as long as the copy gives 0.25. The framework's own time covers both steps, so this
    // counter is what tells them apart.
    state.counters["of_memcpy"] = drawSeconds > 0 ? copySeconds / drawSeconds : 0;
}

void BM_ScreenPalettized15(benchmark::State& s) { DrawScreen(s, &ScreenFixture::plainDib, 15); }
void BM_ScreenPalettized16(benchmark::State& s) { DrawScreen(s, &ScreenFixture::plainDib, 16); }
void BM_ScreenRunCoded15(benchmark::State& s) { DrawScreen(s, &ScreenFixture::runCodedDib, 15); }
void BM_ScreenRunCoded16(benchmark::State& s) { DrawScreen(s, &ScreenFixture::runCodedDib, 16); }
void BM_ScreenDirectColor15(benchmark::State& s) { DrawScreen(s, &ScreenFixture::directDib, 15); }
void BM_ScreenDirectColor16(benchmark::State& s) { DrawScreen(s, &ScreenFixture::directDib, 16); }
BENCHMARK(BM_ScreenPalettized15);
BENCHMARK(BM_ScreenPalettized16);
BENCHMARK(BM_ScreenRunCoded15);
BENCHMARK(BM_ScreenRunCoded16);
BENCHMARK(BM_ScreenDirectColor15);
BENCHMARK(BM_ScreenDirectColor16);

std::vector<uint8_t> PixelData() {
    Fixture& f = Shared();
    // Pixel data starts after 33 bytes and 2 more for each palette entry; with 256 entries that is
    // byte 545. The static_cast is unchecked and relies on the sprite's block loading as a
    // CPalettizedDib.
    const size_t at = 33 + 2 * size_t(static_cast<CPalettizedDib*>(f.dib.Get())->PaletteCount());
    return std::vector<uint8_t>(f.block.begin() + long(at), f.block.end());
}

void BM_UnpackContextCoded(benchmark::State& state) {
    const std::vector<uint8_t> data = PixelData();
    std::vector<uint8_t> stream;
    // The encoder returns the stream's length in bits, which the decoder takes along with the byte
    // size, so the two must be kept together.
    const uint32_t bits = EncodeContextCoded(data.data(), data.size(), stream);
    std::vector<uint8_t> out(data.size() + 512);
    for (auto _ : state) benchmark::DoNotOptimize(DecodeContextCoded(stream.data(), stream.size(), bits, out.data(), out.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    // Packed size over raw size, so smaller is better; the LZO benchmark reports the same measure.
    state.counters["ratio"] = double(stream.size()) / double(data.size());
}
BENCHMARK(BM_UnpackContextCoded);

void BM_UnpackLzo1xReference(benchmark::State& state) {
    const std::vector<uint8_t> data = PixelData();
    lzo_init();
    // Room for LZO1X's worst case, since data that does not compress grows a little: 16000 bytes
    // need 16000 + 1000 + 67 = 17067. The compressor does not check the output's capacity itself.
    std::vector<uint8_t> packed(data.size() + data.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint packedSize = packed.size();
    lzo1x_1_compress(data.data(), data.size(), packed.data(), &packedSize, work.data());
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        // n carries the output's capacity in and the unpacked size out, so it is set afresh on
        // each pass.
        lzo_uint n = out.size();
        benchmark::DoNotOptimize(lzo1x_decompress_safe(packed.data(), packedSize, out.data(), &n, nullptr));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["ratio"] = double(packedSize) / double(data.size());
}
BENCHMARK(BM_UnpackLzo1xReference);

}  // namespace

BENCHMARK_MAIN();
