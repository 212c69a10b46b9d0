// A 640 x 480 frame of 20,000 mixed triangles (flat, textured, lit, keyed; sizes from a few
// pixels to a few thousand) drawn by the software triangle path, with and without the span
// buffer, next to a plain buffer fill of the same number of pixels, to the texel lookups alone, to
// the same triangles filled flat and to screen-sized triangles in the same modes. Counters:
// triangles and filled pixels per second (the pixels the frame's triangles cover, also where the
// span buffer hides or refuses them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/SoftwareTexture.h"
#include "engine/render/SoftwareTriangles.h"
#include "engine/render/SpanBuffer.h"
#include "engine/scene/Texture.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kTriangles = 20000;

struct Scene {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(size_t(kWidth) * kHeight);
    std::vector<uint16_t*> rows;
    SpanBuffer spans, wholeFrameSpans;
    std::unique_ptr<CTexture> opaque, keyed;
    std::vector<SoftwareTriangleRecord> records;
    std::vector<SoftwareTriangleRecord> flatRecords;   // the same triangles, all flat
    std::vector<SoftwareTriangleRecord> largeRecords;  // screen-sized triangles, the same modes
    uint64_t largePixels = 0;                          // the pixels those cover
    uint64_t filledPixels = 0;  // pixels the triangles cover, overlaps counted each time
    uint64_t spanTaken = 0;     // triangles reaching a span buffer that still takes spans

    Scene() {
        for (int y = 0; y < kHeight; ++y) rows.push_back(pixels.data() + size_t(y) * kWidth);
        spans.Resize(kHeight);
        spans.AllocatePool(size_t(kWidth) * kHeight / 3);
        // The game's pool, a third of the screen's pixels, runs dry a third of the way through
        // this frame and refuses the rest: this one holds the whole frame.
        wholeFrameSpans.Resize(kHeight);
        wholeFrameSpans.AllocatePool(size_t(kWidth) * kHeight);
        SoftwareTextures().BuildLookupTables();
        opaque = Texture("bench/opaque.tex", false);
        keyed = Texture("bench/keyed.tex", true);
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t range) {
            seed = seed * 214013u + 2531011u;
            return float((seed >> 16) & 0x7FFF) / 32768.0f * float(range);
        };
        for (int i = 0; i < kTriangles; ++i) {
            const float size = 4.0f + next(1) * next(1) * 90.0f;
            const float cx = next(kWidth), cy = next(kHeight);
            SoftwareTriangleRecord r;
            const float rhw = 0.2f + next(1) * 0.8f;
            const float xs[3] = {cx, cx + size, cx + next(1) * size}, ys[3] = {cy, cy + next(1) * size * 0.5f, cy + size};
            for (int k = 0; k < 3; ++k) {
                SoftwareVertex& c = r.corners[k];
                c.x = xs[k], c.y = ys[k];
                c.u = xs[k] / 64.0f, c.v = ys[k] / 64.0f;
                c.rhw = rhw * (1.0f - 0.1f * float(k));
                c.light = 60.0f + next(190);
            }
            r.corners[0].color = 0xFF000000u | uint32_t(next(0xFFFFFF));
            switch (i % 4) {
                case 0: r.mode = 0; break;
                case 1: r.mode = SoftwareMode::Textured, r.texture = opaque.get(); break;
                case 2: r.mode = SoftwareMode::Textured | SoftwareMode::Lit, r.texture = opaque.get(); break;
                default: r.mode = SoftwareMode::Textured | SoftwareMode::Keyed, r.texture = keyed.get(); break;
            }
            r.culling = 1;
            r.zTest = r.zWrite = 1;
            records.push_back(r);
        }
        for (SoftwareTriangleRecord r : records) {
            r.mode = 0, r.texture = nullptr;
            flatRecords.push_back(r);
        }
        filledPixels = CountFilledPixels(records);
        // Screen-sized triangles in the frame's four modes, repeated until they fill about as
        // many pixels as the frame.
        while (largePixels < filledPixels) {
            const std::vector<SoftwareTriangleRecord> halves = ScreenHalves(next);
            largeRecords.insert(largeRecords.end(), halves.begin(), halves.end());
            largePixels += CountFilledPixels(halves);
        }
        CountSpanBufferUse();
    }

    // The screen as two triangles in each of the four modes, with the frame's texture mapping
    // and corner light.
    template <class Random>
    std::vector<SoftwareTriangleRecord> ScreenHalves(Random& next) {
        std::vector<SoftwareTriangleRecord> out;
        const float corners[2][3][2] = {{{0, 0}, {float(kWidth), 0}, {0, float(kHeight)}},
                                        {{float(kWidth), 0}, {float(kWidth), float(kHeight)}, {0, float(kHeight)}}};
        for (int mode = 0; mode < 4; ++mode) {
            for (const auto& half : corners) {
                SoftwareTriangleRecord r = records[size_t(mode)];  // modes 0, 1, 2, 3 in turn
                for (int k = 0; k < 3; ++k) {
                    SoftwareVertex& c = r.corners[k];
                    c.x = half[k][0], c.y = half[k][1];
                    c.u = c.x / 64.0f, c.v = c.y / 64.0f;
                    c.rhw = 0.6f;
                    c.light = 60.0f + next(190);
                }
                out.push_back(r);
            }
        }
        return out;
    }

    // One frame through the game's span buffer: how many triangles it still took. Once the pool
    // is down to its reserve the rest of the frame is refused.
    void CountSpanBufferUse() {
        SoftwareTarget target{rows.data(), kWidth, kHeight, &spans};
        SoftwareTextureUse use;
        spans.Reset();
        for (SoftwareTriangleRecord r : records) {
            spanTaken += spans.TakesSpans();
            DrawSoftwareTriangleRecord(r, target, use);
        }
    }

    static std::unique_ptr<CTexture> Texture(const char* file, bool holes) {
        std::vector<uint32_t> px(64 * 64);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                px[y * 64 + x] = (holes && ((x ^ y) & 8)) ? 0u : 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | ((x + y) * 2);
        auto t = std::make_unique<CTexture>();
        t->CreateFromPixels(reinterpret_cast<const uint8_t*>(px.data()), 4, 64, 64, 0xFF0000, 0xFF00, 0xFF, 0xFF000000,
                            0, file, true);
        t->fileRef.SetFile(file, -1);
        if (holes) t->flags |= TextureFlags::AlphaZero;
        return t;
    }

    // Each triangle alone, flat, into a cleared frame: the pixels it covers.
    uint64_t CountFilledPixels(const std::vector<SoftwareTriangleRecord>& list) {
        SoftwareTarget target{rows.data(), kWidth, kHeight, nullptr};
        SoftwareTextureUse use;
        uint64_t filled = 0;
        for (const SoftwareTriangleRecord& original : list) {
            SoftwareTriangleRecord r = original;
            r.mode = 0, r.texture = nullptr, r.zTest = 0;
            r.corners[0].color = 0xFFFFFFFF;
            // Only the rows the triangle can reach are cleared and counted.
            float top = r.corners[0].y, bottom = top;
            for (const SoftwareVertex& c : r.corners) top = std::min(top, c.y), bottom = std::max(bottom, c.y);
            const auto first = pixels.begin() + std::clamp<ptrdiff_t>(ptrdiff_t(top) - 1, 0, kHeight) * kWidth;
            const auto last = pixels.begin() + std::clamp<ptrdiff_t>(ptrdiff_t(bottom) + 2, 0, kHeight) * kWidth;
            std::fill(first, last, uint16_t(0));
            DrawSoftwareTriangleRecord(r, target, use);
            filled += uint64_t(std::count(first, last, uint16_t(0x7FFF)));
        }
        return filled;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// One frame, on its own so that an instruction count (valgrind --toggle-collect=*DrawRecords*)
// can take it without the scene's set-up.
[[gnu::noinline]] void DrawRecords(const std::vector<SoftwareTriangleRecord>& records, const SoftwareTarget& target) {
    if (target.spans) target.spans->Reset();
    SoftwareTextureUse use;
    for (SoftwareTriangleRecord r : records) DrawSoftwareTriangleRecord(r, target, use);
}

void DrawFrame(benchmark::State& state, SpanBuffer* spans, const std::vector<SoftwareTriangleRecord>& records,
               uint64_t pixels) {
    Scene& s = TheScene();
    const SoftwareTarget target{s.rows.data(), kWidth, kHeight, spans};
    for (auto _ : state) {
        DrawRecords(records, target);
        benchmark::DoNotOptimize(s.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["triangles_per_second"] =
        benchmark::Counter(double(records.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    // With the span buffer, the pixels the triangles would cover drawn alone, hidden ones included.
    state.counters["filled_pixels_per_second"] =
        benchmark::Counter(double(pixels) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["filled_pixels_per_frame"] = double(pixels);
    if (spans) state.counters["span_nodes_per_frame"] = double(spans->UsedNodes());
    if (spans == &s.spans) state.counters["triangles_taken_per_frame"] = double(s.spanTaken);
}

void BM_SoftwareTriangles(benchmark::State& state) {
    DrawFrame(state, nullptr, TheScene().records, TheScene().filledPixels);
}
void BM_SoftwareTrianglesSpanBuffer(benchmark::State& state) {
    DrawFrame(state, &TheScene().spans, TheScene().records, TheScene().filledPixels);
}
void BM_SoftwareTrianglesSpanBufferWholeFrame(benchmark::State& state) {
    DrawFrame(state, &TheScene().wholeFrameSpans, TheScene().records, TheScene().filledPixels);
}
// The floor of everything but the texture lookups: the same triangles set up, stepped and
// filled flat.
void BM_FlatTriangles(benchmark::State& state) {
    DrawFrame(state, nullptr, TheScene().flatRecords, TheScene().filledPixels);
}
// The fillers' own pixel rate: rows the width of the screen, where the set-up of triangles and
// rows hardly counts.
void BM_ScreenSizedTriangles(benchmark::State& state) {
    DrawFrame(state, nullptr, TheScene().largeRecords, TheScene().largePixels);
}

// Reference: writing the same number of 15-bit pixels with std::fill, one frame at a time.
void BM_PlainFill(benchmark::State& state) {
    Scene& s = TheScene();
    uint16_t colour = 0;
    for (auto _ : state) {
        uint64_t left = s.filledPixels;
        while (left) {
            const size_t n = size_t(std::min<uint64_t>(left, s.pixels.size()));
            std::fill_n(s.pixels.begin(), n, ++colour);
            left -= n;
        }
        benchmark::DoNotOptimize(s.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["filled_pixels_per_second"] =
        benchmark::Counter(double(s.filledPixels) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor of the textured fillers: the same number of pixels, each one texel and one palette
// read and a store, the texture coordinates stepping in 16.16 along the rows of a 64 x 64 image,
// without the perspective divides, conversions and row set-up that the fillers add.
void BM_TexelLookups(benchmark::State& state) {
    Scene& s = TheScene();
    std::vector<uint8_t> texels(64 * 64);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + (i >> 6));
    const uint16_t* palette = SoftwareTextures().Tables().shade[31];
    for (auto _ : state) {
        uint64_t left = s.filledPixels;
        uint32_t u = 0, v = 0;
        while (left) {
            const size_t n = size_t(std::min<uint64_t>(left, s.pixels.size()));
            uint16_t* p = s.pixels.data();
            for (size_t i = 0; i < n; ++i, u += 0x14000, v += 0x3000)
                p[i] = palette[texels[((v >> 10) & 0xFC0) | ((u >> 16) & 63)]];
            left -= n;
        }
        benchmark::DoNotOptimize(s.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["filled_pixels_per_second"] =
        benchmark::Counter(double(s.filledPixels) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SoftwareTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareTrianglesSpanBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareTrianglesSpanBufferWholeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenSizedTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexelLookups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
