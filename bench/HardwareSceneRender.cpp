// The sample outdoor scene at 640 x 480 with the camera circling the plaza, through the hardware
// rasterizer on OpenGL and through the software rasterizer in the same run. Counters: frames per
// second, and for the hardware path draw calls, state changes (render states, texture-stage
// states, textures and vertex formats sent to the device) and texture-cache slot fills per frame.
// OpenGL needs a display: run under xvfb-run where there is none (Mesa's llvmpipe then draws).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/D3DRasterizer.h"
#include "engine/render/SoftwareRasterizer.h"
#include "engine/scene/BitmapDatabase.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/engine/scene/SceneFixture.h"

namespace gfx = platform::gfx;

namespace {

// Two benchmarks draw the same camera circle, one for each rasterizer, and share a single Bench
// that Shared builds again when the kind changes. Bench sets up window, clock, rasterizer and
// scene in that order, and its ready flag tells whether all of it worked. On the hardware path the
// rasterizer is given a CountingAdapter, whose CreateDevice wraps the real device in a
// CountingDevice that counts calls as they pass through. The benchmark subtracts the totals taken
// before its timed loop from those after it and divides by the frames drawn.
constexpr int kWidth = 640, kHeight = 480;

// Forwards every call to the real device and counts draws and state changes.
class CountingDevice : public gfx::Device {
public:
    explicit CountingDevice(std::unique_ptr<gfx::Device> d) : inner(std::move(d)) {}
    // Running totals that nothing sets back to zero, so a reader takes a starting value and
    // subtracts it. A call counts even if it fails or sets a value already in force.
    uint64_t draws = 0, states = 0;

    gfx::Result TestCooperativeLevel() override { return inner->TestCooperativeLevel(); }
    gfx::Result Reset(gfx::PresentParameters& p) override { return inner->Reset(p); }
    void GetDeviceCaps(gfx::Caps& out) override { inner->GetDeviceCaps(out); }
    uint32_t GetAvailableTextureMem() override { return inner->GetAvailableTextureMem(); }
    gfx::SurfacePtr GetBackBuffer() override { return inner->GetBackBuffer(); }
    gfx::SurfacePtr GetDepthStencilSurface() override { return inner->GetDepthStencilSurface(); }
    gfx::Result SetRenderTarget(const gfx::SurfacePtr& t, const gfx::SurfacePtr& d) override {
        return inner->SetRenderTarget(t, d);
    }
    gfx::Result GetViewport(gfx::Viewport& v) override { return inner->GetViewport(v); }
    gfx::Result SetViewport(const gfx::Viewport& v) override { return inner->SetViewport(v); }
    gfx::Result BeginScene() override { return inner->BeginScene(); }
    gfx::Result EndScene() override { return inner->EndScene(); }
    gfx::Result Present() override { return inner->Present(); }
    gfx::Result Clear(uint32_t f, uint32_t c, float z, uint32_t s) override { return inner->Clear(f, c, z, s); }
    gfx::Result CreateTexture(uint32_t w, uint32_t h, uint32_t l, uint32_t u, uint32_t f, gfx::Pool p,
                              gfx::TexturePtr& out) override {
        return inner->CreateTexture(w, h, l, u, f, p, out);
    }
    gfx::Result CreateCubeTexture(uint32_t e, uint32_t l, uint32_t u, uint32_t f, gfx::Pool p,
                                  gfx::CubeTexturePtr& out) override {
        return inner->CreateCubeTexture(e, l, u, f, p, out);
    }
    gfx::Result CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t f, gfx::SurfacePtr& out) override {
        return inner->CreateDepthStencilSurface(w, h, f, out);
    }
    gfx::Result CreateRenderTarget(uint32_t w, uint32_t h, uint32_t f, bool l, gfx::SurfacePtr& out) override {
        return inner->CreateRenderTarget(w, h, f, l, out);
    }
    gfx::Result CopyRects(const gfx::SurfacePtr& s, const gfx::SurfacePtr& d) override { return inner->CopyRects(s, d); }
    gfx::Result CreateVertexBuffer(uint32_t b, uint32_t u, uint32_t f, gfx::Pool p, gfx::VertexBufferPtr& out) override {
        return inner->CreateVertexBuffer(b, u, f, p, out);
    }
    gfx::Result CreateIndexBuffer(uint32_t b, uint32_t u, gfx::Pool p, gfx::IndexBufferPtr& out) override {
        return inner->CreateIndexBuffer(b, u, p, out);
    }
    gfx::Result SetTransform(gfx::TransformKind k, const gfx::Matrix& m) override { return inner->SetTransform(k, m); }
    // The comma operator bumps the counter first and then yields the inner result, so the caller
    // still gets the real device's answer.
    gfx::Result SetRenderState(uint32_t s, uint32_t v) override { return ++states, inner->SetRenderState(s, v); }
    gfx::Result SetTextureStageState(uint32_t st, uint32_t s, uint32_t v) override {
        return ++states, inner->SetTextureStageState(st, s, v);
    }
    gfx::Result SetTexture(uint32_t s, const gfx::BaseTexturePtr& t) override { return ++states, inner->SetTexture(s, t); }
    gfx::BaseTexturePtr GetTexture(uint32_t s) override { return inner->GetTexture(s); }
    gfx::Result SetMaterial(const gfx::Material& m) override { return inner->SetMaterial(m); }
    gfx::Result SetLight(uint32_t i, const gfx::Light& l) override { return inner->SetLight(i, l); }
    gfx::Result LightEnable(uint32_t i, bool on) override { return inner->LightEnable(i, on); }
    // Counted among the states. Transforms, materials, lights, shader constants, stream sources
    // and indices are forwarded uncounted, so states/frame leaves them out.
    gfx::Result SetVertexShader(uint32_t v) override { return ++states, inner->SetVertexShader(v); }
    gfx::Result CreateVertexShader(const std::vector<uint32_t>& d, const std::string& p, uint32_t u,
                                   gfx::ShaderHandle& out) override {
        return inner->CreateVertexShader(d, p, u, out);
    }
    gfx::Result DeleteVertexShader(gfx::ShaderHandle h) override { return inner->DeleteVertexShader(h); }
    gfx::Result SetVertexShaderConstant(uint32_t r, const float* d, uint32_t c) override {
        return inner->SetVertexShaderConstant(r, d, c);
    }
    gfx::Result SetStreamSource(uint32_t s, const gfx::VertexBufferPtr& b, uint32_t st) override {
        return inner->SetStreamSource(s, b, st);
    }
    gfx::Result SetIndices(const gfx::IndexBufferPtr& b, uint32_t v) override { return inner->SetIndices(b, v); }
    // One call adds one draw whatever its primitive count, so draws/frame measures batches, not
    // triangles.
    gfx::Result DrawPrimitive(gfx::Primitive t, uint32_t s, uint32_t c) override {
        return ++draws, inner->DrawPrimitive(t, s, c);
    }
    gfx::Result DrawIndexedPrimitive(gfx::Primitive t, uint32_t m, uint32_t n, uint32_t s, uint32_t c) override {
        return ++draws, inner->DrawIndexedPrimitive(t, m, n, s, c);
    }
    gfx::Result DrawIndexedPrimitiveUP(gfx::Primitive t, uint32_t m, uint32_t n, uint32_t c, const uint16_t* i,
                                       const void* v, uint32_t s) override {
        return ++draws, inner->DrawIndexedPrimitiveUP(t, m, n, c, i, v, s);
    }
    gfx::Result SaveRenderTargetBmp(const std::string& p) override { return inner->SaveRenderTargetBmp(p); }

private:
    std::unique_ptr<gfx::Device> inner;
};

// Sits between the hardware rasterizer and the OpenGL adapter so that the device handed out is a
// CountingDevice. The other calls go straight to the wrapped adapter.
class CountingAdapter : public gfx::Adapter {
public:
    explicit CountingAdapter(std::unique_ptr<gfx::Adapter> a) : inner(std::move(a)) {}
    // The last device created, or null before the first. It is borrowed: whoever called
    // CreateDevice owns the device, and the pointer is good only while that owner keeps it.
    CountingDevice* device = nullptr;

    uint32_t AdapterCount() override { return inner->AdapterCount(); }
    std::vector<gfx::DisplayMode> EnumerateModes(uint32_t a) override { return inner->EnumerateModes(a); }
    gfx::Result GetAdapterDisplayMode(uint32_t a, gfx::DisplayMode& out) override {
        return inner->GetAdapterDisplayMode(a, out);
    }
    gfx::Result CheckDeviceFormat(uint32_t a, uint32_t t, uint32_t d, uint32_t u, gfx::ResourceType r,
                                  uint32_t f) override {
        return inner->CheckDeviceFormat(a, t, d, u, r, f);
    }
    gfx::Result CheckDepthStencilMatch(uint32_t a, uint32_t t, uint32_t d, uint32_t r, uint32_t f) override {
        return inner->CheckDepthStencilMatch(a, t, d, r, f);
    }
    gfx::Result GetDeviceCaps(uint32_t a, uint32_t t, gfx::Caps& out) override { return inner->GetDeviceCaps(a, t, out); }
    std::unique_ptr<gfx::Device> CreateDevice(uint32_t a, uint32_t t, platform::WindowHandle w, bool hw,
                                              gfx::PresentParameters& p, gfx::Result& r) override {
        auto d = inner->CreateDevice(a, t, w, hw, p, r);
        // On failure the inner adapter's result is already in r, and the device pointer keeps its
        // earlier value.
        if (!d) return nullptr;
        auto counting = std::make_unique<CountingDevice>(std::move(d));
        // The raw pointer is taken before ownership leaves as a plain gfx::Device, since the
        // counters cannot be reached through that type.
        device = counting.get();
        return counting;
    }

private:
    std::unique_ptr<gfx::Adapter> inner;
};

// Finds the data from the program's own location, not the working folder: /a/build/bench/x gives
// /a/build/bin/data. If the link cannot be resolved, canonical returns an empty path and the
// result is the relative "bin/data".
std::string SampleData() {
    std::error_code error;
    const auto exe = std::filesystem::canonical("/proc/self/exe", error);
    return (exe.parent_path().parent_path() / "bin" / "data").string();
}

// One rasterizer with the scene loaded for it. Both rasterizers hang their copies of a texture on
// the same bitmap, so the two never hold the scene at once: a benchmark of the other kind unloads
// it first.
struct Bench {
    platform::ManualClock clock;
    std::unique_ptr<CountingAdapter> adapter;
    std::unique_ptr<CRasterizerInterface> raster;
    // The same object as raster under its concrete type, for the texture-cache counter. It stays
    // null on the software path.
    CD3DRasterizer* hardware = nullptr;
    std::unique_ptr<scenetest::ScenePark> scene;
    // Gives the cause of a failed start where one is known. If it is empty, the benchmarks report
    // a general message instead.
    std::string folder, why;
    // Time for the rasterizer's clock callback. It moves only with the frames drawn, so it does
    // not depend on how fast the machine runs.
    double cacheTime = 0.0;
    // Stays false on every early return of the constructor. Frame needs it true, because scene and
    // raster may otherwise be null.
    bool ready = false;

    // A failed step returns early instead of throwing, so the object still counts as built and the
    // destructor undoes whatever part of the setup was done.
    explicit Bench(bool useHardware) {
        folder = (std::filesystem::temp_directory_path() / "quarby-bench-hwscene").string();
        if (!scenetest::ScenePark::CopySampleScene(SampleData(), folder)) {
            why = "no sample data (build the data kit first)";
            return;
        }
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        platform::WindowHandle window = platform::CreateMainWindow(
            "RiverEvo", kWidth, kHeight,
            [](platform::WindowHandle w, const platform::Message& m) { return platform::DefWindowProc(w, m); });
        // The platform now points at a member of this object, so the destructor has to take the
        // clock out again.
        platform::SetClock(&clock);
        if (!window) return;
        DisplayDescription d;
        // The hardware path runs at 32 bits per pixel and the software path at 16, which matters
        // when their frame rates are compared.
        d.width = kWidth, d.height = kHeight, d.bitsPerPixel = useHardware ? 32 : 16;
        if (useHardware) {
            std::unique_ptr<gfx::Adapter> gl = gfx::CreateGlAdapter(why);
            if (!gl) {
                // The right-hand side is put together before the assignment, so the adapter's own
                // reason survives behind the hint.
                why = "no OpenGL 3.3 core (run under xvfb-run): " + why;
                return;
            }
            adapter = std::make_unique<CountingAdapter>(std::move(gl));
            auto h = std::make_unique<CD3DRasterizer>(adapter.get());
            if (!h->Init(window, d, false, false)) return;
            // The callback captures this, so a Bench must keep its address while its rasterizer
            // lives. Holding it by unique_ptr ensures that.
            h->SetClock([this] { return cacheTime; });
            hardware = h.get();
            raster = std::move(h);
        } else {
            auto sw = std::make_unique<CSoftwareRasterizer>();
            if (!sw->Init(window, d)) return;
            sw->SetDrawingEnabled(true);
            raster = std::move(sw);
        }
        // The rasterizer becomes the current one before the scene is built, and the destructor
        // clears it only after the scene has gone.
        SetCurrentRasterizer(raster.get());
        scene = std::make_unique<scenetest::ScenePark>();
        ready = scene->Build(folder);
    }
    // Undoes the setup backwards. The scene goes while its rasterizer is still current, and the
    // adapter goes after the rasterizer that was given a raw pointer to it.
    ~Bench() {
        scene.reset();
        SetCurrentRasterizer(nullptr);
        raster.reset();
        adapter.reset();
        // Entries the unloaded scene could not take out (their keys changed when the meshes were
        // upgraded on load) would otherwise meet the next load.
        ClearBitmapDatabase();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        // The window goes with the clock it was made under: the next run's window starts afresh.
        platform::ResetWindowSystem();
        platform::SetClock(nullptr);
    }
    // The camera goes once round in 64 frames. At n = 16 the angle is a quarter turn, so it stands
    // at (50, 74, 16) and looks at (50, 48, 11).
    void Frame(uint32_t n) {
        const float a = float(n % 64) / 64.0f * 6.2831853f;
        scene->Aim({50.0f + 28.0f * std::cos(a), 46.0f + 28.0f * std::sin(a), 16.0f}, {50, 48, 11});
        // Unlike the scene time below, this keeps growing when a caller starts n at 0 again, so
        // the cache never sees time run backwards.
        cacheTime += 0.033;
        // Both values follow from n alone: frame 10 is drawn at time 1.33 with 2 as the last
        // argument.
        scene->DrawFrame(raster.get(), 1.0f + float(n) * 0.033f, n % 8);
        raster->Present();
    }
};

// Ended in main, before the process-wide texture stores its scene's textures leave go.
std::unique_ptr<Bench> bench;

// The library may call a benchmark function several times with growing iteration counts, so the
// loaded scene is kept between calls of the same kind. A Bench that failed to start is kept as
// well, and its setup is not tried again on each call.
Bench& Shared(bool useHardware) {
    static bool hardwareKind = false;
    if (!bench || hardwareKind != useHardware) {
        // The old Bench must be gone before the new one is built. With the assignment alone, the
        // new one would be built first, and the old destructor would then clear the rasterizer,
        // clock and window system it had just set up.
        bench.reset();
        bench = std::make_unique<Bench>(useHardware);
        hardwareKind = useHardware;
    }
    return *bench;
}

void BM_HardwareSceneMovingCamera(benchmark::State& state) {
    Bench& b = Shared(true);
    if (!b.ready) {
        state.SkipWithError(b.why.empty() ? "the hardware rasterizer did not start" : b.why.c_str());
        return;
    }
    // Eight frames take the last DrawFrame argument through each value from 0 to 7.
    for (uint32_t n = 0; n < 8; ++n) b.Frame(n);  // textures settle in the cache
    CountingDevice* d = b.adapter->device;
    // Taken after the warm-up, so its uploads and those of earlier calls stay out of the averages.
    const uint64_t draws0 = d->draws, states0 = d->states, fills0 = b.hardware->Cache().SlotFills();
    uint32_t n = 0;
    for (auto _ : state) b.Frame(n++);
    // Keeps the divisions below valid if the loop drew no frame.
    const double frames = double(std::max(n, 1u));
    // A rate counter is divided by the measured time: 300 frames in 2 seconds show as 150. The
    // three below are finished averages and are shown as they are.
    state.counters["frames/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["draws/frame"] = double(d->draws - draws0) / frames;
    state.counters["states/frame"] = double(d->states - states0) / frames;
    state.counters["uploads/frame"] = double(b.hardware->Cache().SlotFills() - fills0) / frames;
}
// Wall time also covers work done on other threads, such as those of a software OpenGL driver,
// which this thread's CPU time would miss.
BENCHMARK(BM_HardwareSceneMovingCamera)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs without warm-up frames, so the first frames after the scene is loaded are timed too. It has
// only the frame rate to report, as no counting device lies under this rasterizer.
void BM_SoftwareSceneMovingCamera(benchmark::State& state) {
    Bench& b = Shared(false);
    if (!b.ready) {
        state.SkipWithError(b.why.empty() ? "the software rasterizer did not start" : b.why.c_str());
        return;
    }
    uint32_t n = 0;
    for (auto _ : state) b.Frame(n++);
    state.counters["frames/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftwareSceneMovingCamera)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the last Bench can be destroyed before main
// returns. If no benchmark ran, the pointer is null and the reset does nothing.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    bench.reset();
    benchmark::Shutdown();
    return 0;
}
