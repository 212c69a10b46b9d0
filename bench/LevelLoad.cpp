// Loading the largest generated park: the first time (its grid probed and its static lighting
// computed, both written to its folder) and again with those caches, beside a plain read of the
// level folder's bytes in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/MeshInstance.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/LevelGrid.h"
#include "game/park/LevelLoader.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/startup/GameStartup.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

namespace {

namespace fs = std::filesystem;
// Times loading one park level, and the grid probing and ray casts within it, against a plain read
// of its files. The benchmarks share one Level, which copies the terrain into a temporary folder,
// makes that the working folder and creates the park and its resource manager once. Load starts
// the level on the clock and unloads it off the clock, so each round begins with nothing loaded.
// The cache files on disk outlive a round and even a benchmark, so those that need a cold start
// call ForgetCaches first.
constexpr int32_t kLargestPark = 9;  // 100 x 100 squares

// The level's copy on disk and the world objects around it. If the source mesh is missing or the
// folder cannot be entered, ready stays false and the benchmarks skip themselves before they touch
// park or resources.
struct Level {
    std::string root;
    fs::path folder;
    std::unique_ptr<CSkatePark> park;
    std::unique_ptr<CResourceManager> resources;
    bool ready = false;

    Level() {
        std::error_code error;
        const fs::path data = fs::canonical("/proc/self/exe", error).parent_path().parent_path() / "bin/data";
        const fs::path level = data / "terrain/new_york";
        if (!fs::exists(level / "terrain.mesh")) return;
        // mkdtemp writes the final name over the six X characters, so it needs a writable buffer.
        std::string tmpl = (fs::temp_directory_path() / "quarby-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        // The copy takes the name GetTerrainFolder gives level 9, and entering root below lets
        // that name lead to the copy when the level is started.
        folder = fs::path(root) / GetTerrainFolder(kLargestPark);
        fs::create_directories(folder.parent_path());
        fs::copy(level, folder, fs::copy_options::recursive);
        if (chdir(root.c_str()) != 0) return;
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        RegisterGameWithEngine();
        park = std::make_unique<CSkatePark>(nullptr, nullptr);
        resources = std::make_unique<CResourceManager>();
        park->SetResourceManager(resources.get());
        SetCurrentWorld(park.get());
        ready = true;
    }
    ~Level() {
        SetCurrentWorld(nullptr);
        // The park goes first by hand. Members are destroyed in reverse order, which would free
        // the resource manager while the park still had its pointer.
        park.reset();
        std::error_code error;
        // root is empty if the constructor stopped before making the folder, and then there is
        // nothing to remove.
        if (!root.empty()) fs::remove_all(root, error);
    }
    // Adds up the files directly in the folder, without subfolders. The cache files count whenever
    // they exist, so the result depends on when it is called.
    size_t FolderBytes() const {
        size_t n = 0;
        for (const auto& f : fs::directory_iterator(folder))
            if (f.is_regular_file()) n += size_t(f.file_size());
        return n;
    }
    // A file that is already missing is no error here, so this may be called before any load.
    void ForgetCaches() {
        std::error_code error;
        fs::remove(folder / "grid_data.bin", error);
        fs::remove(folder / "vlights.bin", error);
    }
    // The next load starts from an empty registry, as a new level start does.
    void Clear() {
        park->NukeEnvironment();
        resources->ReleaseAll();
        ClearBitmapDatabase();
    }
    // Must be called with the timer running and returns with it running. After a failed start the
    // unload still takes place, and the skip then ends the benchmark's loop.
    void Load(benchmark::State& state) {
        if (!StartLevel(kLargestPark)) state.SkipWithError("the level did not load");
        state.PauseTiming();
        Clear();
        state.ResumeTiming();
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so the copying is not
// measured.
Level& TheLevel() {
    static Level level;
    return level;
}

void BM_ReadLevelFolder(benchmark::State& state) {
    Level& level = TheLevel();
    if (!level.ready) return state.SkipWithError("no generated level");
    // Leaves only the files a first load would find, so this baseline reads the same bytes that
    // BM_LoadLevelFirstTime reports.
    level.ForgetCaches();
    std::vector<uint8_t> bytes;
    for (auto _ : state)
        for (const auto& f : fs::directory_iterator(level.folder)) {
            platform::ReadWholeFile(f.path().string(), bytes);
            benchmark::DoNotOptimize(bytes.data());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(level.FolderBytes()));
}

void BM_LoadLevelFirstTime(benchmark::State& state) {
    Level& level = TheLevel();
    if (!level.ready) return state.SkipWithError("no generated level");
    platform::DebugCapture quiet;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        level.ForgetCaches();
        // Measured between deleting the caches and loading. After the load the folder would hold
        // the newly written caches as well.
        bytes = level.FolderBytes();
        quiet.Clear();
        state.ResumeTiming();
        level.Load(state);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_LoadLevelWithItsCaches(benchmark::State& state) {
    Level& level = TheLevel();
    if (!level.ready) return state.SkipWithError("no generated level");
    platform::DebugCapture quiet;
    StartLevel(kLargestPark);  // writes the caches
    // Unloads the level but leaves the cache files on disk for the timed loads.
    level.Clear();
    for (auto _ : state) {
        quiet.Clear();
        level.Load(state);
    }
    // The caches are part of the folder by now, so a load here is credited with more bytes than a
    // first load.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(level.FolderBytes()));
}

// The grid probed afresh on the loaded level, as a first start without "grid_data.bin" does.
void BM_BuildGridUncached(benchmark::State& state) {
    Level& level = TheLevel();
    if (!level.ready) return state.SkipWithError("no generated level");
    platform::DebugCapture quiet;
    if (!StartLevel(kLargestPark)) return state.SkipWithError("the level did not load");
    const ShadedMesh* terrain = level.park->terrainMeshes.back()->mesh;
    const uint64_t raysBefore = GridProbeRayCount();
    int64_t cells = 0;
    for (auto _ : state) {
        // Each round builds and frees a grid of its own, and the loaded level's grid is left
        // alone.
        std::unique_ptr<CGrid> grid(CreateGridForTerrain(terrain));
        grid->Build(terrain, &level.park->octree);
        // Widened to 64 bits before multiplying. A grid of 100 x 100 adds 10,000 cells a round.
        cells += int64_t(grid->width) * grid->height;
        quiet.Clear();
    }
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kIsRate);
    state.counters["rays"] = benchmark::Counter(double(GridProbeRayCount() - raysBefore), benchmark::Counter::kIsRate);
    // With 25,000 rays over 10,000 cells this shows 2.5. The lower bound of 1 avoids dividing by
    // zero.
    state.counters["rays_per_cell"] = double(GridProbeRayCount() - raysBefore) / double(std::max<int64_t>(cells, 1));
    level.Clear();
}

// The same vertical rays through the same octree without the grid's work around them.
void BM_TerrainRaysOfTheLevel(benchmark::State& state) {
    Level& level = TheLevel();
    if (!level.ready) return state.SkipWithError("no generated level");
    platform::DebugCapture quiet;
    if (!StartLevel(kLargestPark)) return state.SkipWithError("the level did not load");
    COctree& octree = level.park->octree;
    const CBoundingBox box = octree.root->box;
    const CGrid& grid = *level.park->grid;
    int64_t rays = 0;
    for (auto _ : state) {
        for (int32_t row = 0; row < grid.height; ++row)
            for (int32_t column = 0; column < grid.width; ++column) {
                // Aims at the middle of a cell one unit wide: from an origin of 0, column 3 gives
                // 3.5.
                const float x = grid.origin.x + float(column) + 0.5f, y = grid.origin.y + float(row) + 0.5f;
                // Runs from the top of the octree's root box to its bottom, so it crosses the
                // level's full height.
                RayInfo ray(CVector3(x, y, box.maximum.z), CVector3(x, y, box.minimum.z));
                CBoundedObject* hit = nullptr;
                benchmark::DoNotOptimize(
                    octree.CastRay(ray, &hit, CollisionFlags::Terrain | CollisionFlags::Collidable, true, 0));
                ++rays;
            }
    }
    state.counters["rays"] = benchmark::Counter(double(rays), benchmark::Counter::kIsRate);
    level.Clear();
}

}  // namespace

// By default the benchmarks run in the order they are registered here, not in the order they are
// defined.
BENCHMARK(BM_BuildGridUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainRaysOfTheLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLevelFolder)->Unit(benchmark::kMillisecond);
// Fixed at two loads, where the library would otherwise repeat until its minimum time is reached.
BENCHMARK(BM_LoadLevelFirstTime)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadLevelWithItsCaches)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
