// The sample outdoor scene at 640 x 480 through the renderer front end and the software
// rasterizer, for one view and for a camera circling the plaza, next to the bare rasterizer fill
// of that one view's triangles (recorded once and replayed into the rasterizer in the same run).
// Counters: frames per second, triangles submitted by the front end and drawn by the rasterizer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/SoftwareRasterizer.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/engine/scene/SceneFixture.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kRecordedFrame = 5;  // the view both the scene and the bare fill draw

// Forwards everything and keeps a copy of one frame's primitives when asked.
class RecordingSoftwareRasterizer : public CSoftwareRasterizer {
public:
    struct Batch {
        std::vector<TLVertex> vertices;
        std::vector<uint16_t> indices;
        CTexture* texture;
        CTexture* second;
    };
    void DrawPrimitives(const TLVertex* v, uint32_t count, const uint16_t* idx, uint32_t triangles, CTexture* texture,
                        CTexture* second, uint32_t word) override {
        if (recording)
            batches.push_back({std::vector<TLVertex>(v, v + count), std::vector<uint16_t>(idx, idx + triangles * 3),
                               texture, second});
        CSoftwareRasterizer::DrawPrimitives(v, count, idx, triangles, texture, second, word);
    }
    bool recording = false;
    std::vector<Batch> batches;
};

std::string SampleData() {
    std::error_code error;
    const auto exe = std::filesystem::canonical("/proc/self/exe", error);
    return (exe.parent_path().parent_path() / "bin" / "data").string();
}

struct Bench {
    platform::ManualClock clock;
    std::unique_ptr<RecordingSoftwareRasterizer> raster;
    std::unique_ptr<scenetest::ScenePark> scene;
    std::string folder;
    bool ready = false;

    Bench() {
        folder = (std::filesystem::temp_directory_path() / "quarby-bench-scene").string();
        if (!scenetest::ScenePark::CopySampleScene(SampleData(), folder)) return;
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        platform::WindowHandle window = platform::CreateMainWindow(
            "RiverEvo", kWidth, kHeight,
            [](platform::WindowHandle w, const platform::Message& m) { return platform::DefWindowProc(w, m); });
        platform::SetClock(&clock);
        DisplayDescription d;
        d.width = kWidth, d.height = kHeight, d.bitsPerPixel = 16;
        d.rasterizer = RasterizerKindSoftware;
        raster = std::make_unique<RecordingSoftwareRasterizer>();
        if (!window || !raster->Init(window, d)) return;
        SetCurrentRasterizer(raster.get());
        raster->SetDrawingEnabled(true);
        scene = std::make_unique<scenetest::ScenePark>();
        ready = scene->Build(folder);
    }
    ~Bench() {
        scene.reset();
        SetCurrentRasterizer(nullptr);
        raster.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    // The camera circles the plaza once every 64 frames, low over the trees.
    void Frame(uint32_t n) {
        const float a = float(n % 64) / 64.0f * 6.2831853f;
        scene->Aim({50.0f + 28.0f * std::cos(a), 46.0f + 28.0f * std::sin(a), 16.0f}, {50, 48, 11});
        scene->DrawFrame(raster.get(), 1.0f + float(n) * 0.033f, n % 8);
    }
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

uint32_t DrawnTriangles() {
    const SoftwareRenderState& s = SoftwareState();
    return s.drawnLarge + s.drawnOrdinary + s.drawnTranslucent;
}

// The whole frame through the front end: one fixed view, or the camera moving round the plaza.
void SceneFrames(benchmark::State& state, bool moving) {
    Bench& b = Shared();
    if (!b.ready) {
        state.SkipWithError("no sample data (build the data kit first)");
        return;
    }
    uint32_t n = 0;
    uint64_t submitted = 0, drawn = 0;
    for (auto _ : state) {
        b.Frame(moving ? n : kRecordedFrame);
        ++n;
        submitted += b.scene->renderer.statistics.trianglesSubmitted;
        drawn += DrawnTriangles();
        b.raster->Present();
    }
    state.counters["frames/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["submitted/frame"] = double(submitted) / double(n);
    state.counters["drawn/frame"] = double(drawn) / double(n);
}
void BM_SceneFrame(benchmark::State& state) { SceneFrames(state, false); }
void BM_SceneMovingCamera(benchmark::State& state) { SceneFrames(state, true); }
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneMovingCamera)->Unit(benchmark::kMillisecond);

// The triangles one frame handed to the rasterizer, replayed without the front end.
void BM_RasterizerFillOfTheSameFrame(benchmark::State& state) {
    Bench& b = Shared();
    if (!b.ready) {
        state.SkipWithError("no sample data (build the data kit first)");
        return;
    }
    b.raster->batches.clear();
    b.raster->recording = true;
    b.Frame(kRecordedFrame);
    b.raster->Present();
    b.raster->recording = false;
    uint64_t triangles = 0;
    for (const auto& batch : b.raster->batches) triangles += batch.indices.size() / 3;
    uint32_t frames = 0;
    uint64_t drawn = 0;
    for (auto _ : state) {
        b.raster->BeginFrame();
        b.raster->Clear(true, true, 0xFF9DB8D8u);
        for (const auto& batch : b.raster->batches)
            b.raster->DrawPrimitives(batch.vertices.data(), uint32_t(batch.vertices.size()), batch.indices.data(),
                                     uint32_t(batch.indices.size() / 3), batch.texture, batch.second, 0);
        b.raster->EndFrame();
        drawn += DrawnTriangles();
        b.raster->Present();
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["submitted/frame"] = double(triangles);
    state.counters["drawn/frame"] = double(drawn) / double(frames);
}
BENCHMARK(BM_RasterizerFillOfTheSameFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
