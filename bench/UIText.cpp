// The 2D text paths every frame pays for: a TrueType line blended into a 640 x 480 16-bit back
// buffer, measured next to rendering the same glyphs straight with FreeType into a coverage
// buffer without blending (the "ratio" counter is the font's time over that reference), and a
// text field emptied and refilled the way live figures are each tick.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/ui/ImageView.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UITextField.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* kLine = "Park rating 742   Money $12,450   Skaters 37";

struct Target {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 480 * 2, 0x42);
    CImageView view;
    Target() {
        view.bits = pixels.data();
        view.width = 640;
        view.height = 480;
        view.pitch = 1280;
        view.bitsPerPixel = 16;
    }
};

double ReferenceSeconds(int iterations) {
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) ||
        FT_New_Face(lib, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0, &face))
        return 0.0;
    FT_Set_Pixel_Sizes(face, 0, 14);
    std::vector<uint8_t> coverage(640 * 480);
    const auto start = Clock::now();
    for (int it = 0; it < iterations; ++it) {
        int pen = 10;
        for (const char* c = kLine; *c; ++c) {
            if (FT_Load_Char(face, FT_ULong(uint8_t(*c)), FT_LOAD_RENDER)) continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (unsigned r = 0; r < bm.rows; ++r)
                std::memcpy(&coverage[(100 + r) * 640 + size_t(pen)], bm.buffer + r * size_t(bm.pitch),
                            bm.width);
            pen += int(face->glyph->advance.x >> 6);
        }
        benchmark::DoNotOptimize(coverage.data());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return seconds;
}

void BM_TrueTypeLine(benchmark::State& state) {
    Target t;
    CTrueTypeFont font("Arial", 14, 0xFFFFFF00, false, false, state.range(0) != 0, 0, 0, 0);
    int64_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        font.DrawTextInRect(t.view, 10, 100, kLine, 0, 0, 639, 479, -1);
        benchmark::ClobberMemory();
        ++n;
    }
    const double mine = std::chrono::duration<double>(Clock::now() - start).count();
    const double reference = ReferenceSeconds(int(std::min<int64_t>(n, 2000)));
    if (reference > 0)
        state.counters["ratio"] = (mine / double(n)) / (reference / double(std::min<int64_t>(n, 2000)));
}
BENCHMARK(BM_TrueTypeLine)->Arg(0)->Arg(1);

void BM_TextFieldRefill(benchmark::State& state) {
    CTrueTypeFont font("Arial", 12, 0xFFFFFFFF, false, false, false, 0, 0, 0);
    CUITextField field(1, &font, nullptr, 0, 0, 199, 99, false);
    for (auto _ : state) {
        field.ResetLines(6);
        for (int i = 0; i < 5; ++i) field.AppendLine("Cash $12,450 and a rating of 742 points today");
        benchmark::DoNotOptimize(field.GetLineText(0));
    }
}
BENCHMARK(BM_TextFieldRefill);

}  // namespace

BENCHMARK_MAIN();
