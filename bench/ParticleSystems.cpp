// 10,000 live particles a frame through the three stages of a particle system: emission (the
// volume generator with the init modules), the update (motion, spin, growth, colour and alpha)
// and the sprite renderer, both onto the translucent queue and as blots into a locked 16-bit
// surface. Each stage reports its time per live particle, and "allocs" counts the heap
// allocations of one frame after warm-up (the pool, queues and module state are all reused).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/effects/ParticleSystem.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "platform/Random.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Out of line, so the compiler pairs them with each other and not with malloc and free.
__attribute__((noinline)) void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr float kTick = 1.0f / 30.0f;
constexpr uint32_t kLive = 10000;

// A budget of 10,000 particles that live one second, so the generator replaces a thirtieth of
// them every tick and the pool stays full.
const char* const kText =
    "Name = bench\nTickGeneratorsSeparate\nMaxParticlesLowDetail = 10000\nDefaultParticleSize = 0.05\n"
    "DefaultLifespan = 1\n"
    "VolumeGenerator = { ParticlesPerSecond = 20000 EmitCount = 1 EmitOffset = -5, -5, 0 EmitDimensions = 10, 10, 2 "
    "GeometryType = BOX Timing = { function( type=CONSTANT, P ) } }\n"
    "InitialVariance = { SizeVariance = 0.5 Color1 = 200, 150, 100, 255 Color2 = 255, 230, 180, 255 }\n"
    "InitialVelocity = { BoundaryOffset = -1, -1, 2 BoundaryDimensions = 2, 2, 2 GeometryType = SPHERE }\n"
    "PlanarAcceleration = { Direction = 0, 0, -9.8 TimingFunction = { 1 } }\n"
    "LinearDrag = { DragConstant = -0.5 }\nPositionUpdater = { }\n"
    "2DRotation = { MinInitialRotationalVelocity = 1 MaxInitialRotationalVelocity = 3 }\n"
    "GrowthRate = { 0.5 }\n"
    "ColorBlendFunction = { BlendOverParticleLife DestColor1 = 60, 60, 60, 255 DestColor2 = 90, 90, 90, 255 "
    "Timing = { function( type=LINEAR_RISE ) } }\n"
    "AlphaFunction = { function( type=SMOOTH_SPIKE ) * 255 }\n"
    "StandardRenderer = { }\n";

// A device that only holds a locked 640 x 480 5-5-5 surface, for the blot path.
class SurfaceDevice : public CRasterizerInterface {
public:
    SurfaceDevice() : pixels(640 * 480, 0) {
        desc.bits = reinterpret_cast<uint8_t*>(pixels.data());
        desc.width = 640, desc.height = 480, desc.pitch = 1280;
        desc.bitsPerPixel = 15, desc.bytesPerPixel = 2;
        desc.redMask = 0x7C00, desc.greenMask = 0x3E0, desc.blueMask = 0x1F;
        currentLockedDesc = &desc;
    }
    CSurfaceDesc* GetBackBufferDesc() override { return &desc; }
    CSurfaceDesc* LockBackBuffer() override { return &desc; }
    CSurfaceDesc* LockFrontBuffer() override { return nullptr; }
    void DrawPrimitives(const TLVertex*, uint32_t, const uint16_t*, uint32_t, CTexture*, CTexture*, uint32_t) override {}
    std::vector<uint16_t> pixels;
    CSurfaceDesc desc;
};

struct Scene {
    Scene() : block(CompileParticleSystem(kText)) {
        platform::srand(1);
        system.Setup(block.data(), nullptr, CXForm(CVector3(0, 0, 1)), 1.0f);
        view.translation = {0, -20, 4};
        view.LookAt({0, 0, 2}, {0, 0, 1});
        renderer.view = &view;
        for (int i = 0; i < 90; ++i) Frame(true);  // warm-up: the pool, queues and module state at size
    }
    void Frame(bool draw) {
        system.TickGenerators(kTick);
        system.Update(kTick);
        if (draw) DrawQueued();
    }
    void DrawQueued() {
        renderer.BeginScene(kViewport, nullptr, false);
        system.Render(&renderer);
    }
    static constexpr float kViewport[6] = {0, 0, 0, 640, 480, 1};
    std::vector<uint8_t> block;
    CParticleSystem system;
    CCameraView view;
    CRenderer renderer;
};

void Report(benchmark::State& state, const Scene& scene, uint64_t allocationsBefore, int64_t frames) {
    state.counters["live"] = double(scene.system.activeCount);
    state.counters["per_particle"] = benchmark::Counter(double(scene.system.activeCount) * double(frames),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = double(g_allocations.load() - allocationsBefore) / double(frames > 0 ? frames : 1);
}

// Times one stage of every frame while the rest of the frame runs untimed around it.
template <class Untimed, class Timed>
void MeasureStage(benchmark::State& state, Untimed untimed, Timed timed) {
    Scene scene;
    const uint64_t before = g_allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        untimed(scene);
        state.ResumeTiming();
        timed(scene);
        ++frames;
    }
    Report(state, scene, before, frames);
}

void BM_Emission(benchmark::State& state) {
    // The update makes room: a thirtieth of the pool dies each frame.
    MeasureStage(state, [](Scene& s) { s.system.Update(kTick); }, [](Scene& s) { s.system.TickGenerators(kTick); });
}
BENCHMARK(BM_Emission);

void BM_Update(benchmark::State& state) {
    MeasureStage(state, [](Scene& s) { s.system.TickGenerators(kTick); }, [](Scene& s) { s.system.Update(kTick); });
}
BENCHMARK(BM_Update);

void BM_SpriteQueue(benchmark::State& state) {
    MeasureStage(state, [](Scene&) {}, [](Scene& s) {
        s.DrawQueued();
        benchmark::DoNotOptimize(s.renderer.persistent.data());
    });
}
BENCHMARK(BM_SpriteQueue);

void BM_SpriteBlots(benchmark::State& state) {
    Scene scene;
    SurfaceDevice device;
    scene.renderer.rasterizer = scene.renderer.defaultRasterizer = &device;
    scene.renderer.SetView(&scene.view, Scene::kViewport);
    scene.system.Render(&scene.renderer);  // the blot vectors at size
    const uint64_t before = g_allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        scene.system.Render(&scene.renderer);
        benchmark::DoNotOptimize(device.pixels.data());
        ++frames;
    }
    Report(state, scene, before, frames);
    scene.renderer.rasterizer = scene.renderer.defaultRasterizer = nullptr;
}
BENCHMARK(BM_SpriteBlots);

// The whole frame: emission, update and the queued sprites together.
void BM_Frame(benchmark::State& state) {
    MeasureStage(state, [](Scene&) {}, [](Scene& s) { s.Frame(true); });
}
BENCHMARK(BM_Frame);

}  // namespace

BENCHMARK_MAIN();
