// Loading meshes: a 50,000-face terrain the first time (derived data and vertex-buffer sections
// are built and the file written back), the same file again once written back, building its
// sections alone, and the meshes of a level with a hundred instances of ten meshes. Each shows
// bytes per second beside a plain read of the same file in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"

namespace {

// Makes its own meshes and times how long they take to load. Files, created once on first use,
// saves a bare terrain, a copy that has already been through one load, and ten smaller meshes with
// their derived data in place. A first load rewrites its file, so that benchmark restores a
// scratch copy from memory before each round, while the others can use their files again as they
// are. The benchmarks that load from disk empty the bitmap database off the clock between rounds,
// so no round finds textures left by the one before.
CTexture* GroundTexture() {
    constexpr uint32_t kSide = 64;
    std::vector<uint8_t> argb(kSide * kSide * 4);
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        const uint8_t v = uint8_t(90 + (i * 37 % 23));
        // Pixel 1 has v = 90 + 14 = 104 and the bytes 52, 104, 34, 255. On a little-endian machine
        // the first byte falls under the mask 0xFF and the last under 0xFF000000, as the call
        // below describes them.
        argb[4 * i] = uint8_t(v / 2), argb[4 * i + 1] = v, argb[4 * i + 2] = uint8_t(v / 3), argb[4 * i + 3] = 255;
    }
    auto* t = new CTexture;
    t->CreateFromPixels(argb.data(), 4, kSide, kSide, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x10, "ground", true);
    return t;
}

// Rolling terrain of n x n vertices, 10 cm apart, without derived data.
std::unique_ptr<ShadedMesh> Terrain(int n) {
    CTexture* texture = GroundTexture();
    std::unique_ptr<ShadedMesh> m(ShadedMesh::CreateGrid(n, &texture, 1));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            m->vertices[size_t(j * n + i)] = {0.1f * float(i), 0.1f * float(j),
                                              0.4f * std::sin(0.07f * float(i)) * std::cos(0.05f * float(j))};
    // Only the bounds follow the moved vertices. Normals and sections are left out, so that the
    // load being timed has to build them.
    m->UpdateBounds();
    return m;
}

struct Files {
    std::string root, cold, upgraded;
    // The terrain and its material archive as first saved, kept in memory to restore the scratch
    // files from.
    std::vector<uint8_t> coldMesh, coldArchive;
    std::vector<std::string> level;

    Files() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quarby-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        // Texture packing writes its scratch file in the working folder.
        if (chdir(root.c_str()) != 0) std::abort();
        platform::DebugCapture quiet;
        cold = root + "/terrain.mesh";
        upgraded = root + "/upgraded/terrain.mesh";
        platform::CreateDirectory(root + "/upgraded");
        // 159 vertices a side make 158 x 158 squares of two faces each. Save also puts the
        // material archive beside the mesh, under the mesh's name with "_materials.mob" added.
        Terrain(159)->Save(cold.c_str(), nullptr);  // 49,928 faces
        platform::ReadWholeFile(cold, coldMesh);
        platform::ReadWholeFile(root + "/terrain_materials.mob", coldArchive);
        // Copied before any load, so the file at cold keeps its first form for the plain read.
        std::filesystem::copy_file(cold, upgraded);
        std::filesystem::copy_file(root + "/terrain_materials.mob", root + "/upgraded/terrain_materials.mob");
        ShadedMesh once;
        // This load upgrades the copy and writes it back, so later loads of it find the work done.
        once.Load(upgraded.c_str(), nullptr, 0, true, false);

        // Ten meshes of 800 to 6,000 faces, as a level ships them.
        for (int k = 0; k < 10; ++k) {
            const std::string path = root + "/piece" + std::to_string(k) + ".mesh";
            // k = 0 gives 21 x 21 vertices and 800 faces, k = 9 gives 66 x 66 vertices and 8,450
            // faces.
            auto m = Terrain(21 + 5 * k);
            m->ComputeFaceNormals();
            m->ComputeLightNormals(1.0471976f);
            m->ComputeVertexNormals();
            m->ComputeTextureCoverage();
            // Normals, texture coverage and sections are all built before saving, so these files
            // already hold what a first load would otherwise have to add.
            m->BuildVertexBufferSections(m->GetFaceCount(), true, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12);
            m->Save(path.c_str(), nullptr);
            level.push_back(path);
        }
        // Drops the bitmaps left over from the setup, so the first timed load starts from an empty
        // database like the later ones.
        ClearBitmapDatabase();
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Built on the first call. The benchmarks make that call ahead of their loops, so writing the
// files is not timed.
Files& TheFiles() {
    static Files files;
    return files;
}

size_t FileSize(const std::string& path) { return size_t(std::filesystem::file_size(path)); }

// The baseline the loads are compared with. DoNotOptimize keeps the compiler from treating the
// bytes read as unused.
void PlainRead(benchmark::State& state, const std::string& path) {
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        platform::ReadWholeFile(path, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileSize(path)));
}

void BM_PlainReadOfTheFirstFile(benchmark::State& state) { PlainRead(state, TheFiles().cold); }
void BM_PlainReadOfTheWrittenBackFile(benchmark::State& state) { PlainRead(state, TheFiles().upgraded); }

void BM_LoadFirstTimeWithUpgradeAndWriteBack(benchmark::State& state) {
    Files& f = TheFiles();
    const std::string scratch = f.root + "/scratch.mesh";
    platform::DebugCapture quiet;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous round's load wrote its upgrade over the scratch mesh. Without restoring
        // both files, each round after the first would time a warm load.
        platform::WriteWholeFile(scratch, f.coldMesh);
        platform::WriteWholeFile(f.root + "/scratch_materials.mob", f.coldArchive);
        state.ResumeTiming();
        ShadedMesh m;
        m.Load(scratch.c_str(), nullptr, 0, true, false);
        benchmark::DoNotOptimize(m.sections.get());
        state.PauseTiming();
        // Unloading by hand inside the pause keeps the freeing off the clock. The destructor runs
        // after the timer has resumed and finds the mesh already unloaded.
        m.Unload();
        ClearBitmapDatabase();
        quiet.Clear();
        state.ResumeTiming();
    }
    // Counts the mesh as it was before the upgrade, without the material archive and without the
    // bytes written back.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.coldMesh.size()));
}

void BM_LoadAfterWriteBack(benchmark::State& state) {
    Files& f = TheFiles();
    platform::DebugCapture quiet;
    for (auto _ : state) {
        ShadedMesh m;
        m.Load(f.upgraded.c_str(), nullptr, 0, true, false);
        benchmark::DoNotOptimize(m.sections.get());
        state.PauseTiming();
        m.Unload();
        ClearBitmapDatabase();
        quiet.Clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileSize(f.upgraded)));
}

void BM_BuildVertexBufferSections(benchmark::State& state) {
    Files& f = TheFiles();
    platform::DebugCapture quiet;
    for (auto _ : state) {
        state.PauseTiming();
        ShadedMesh m;
        // Parsed from memory with the timer stopped, so no file access is measured. Each round
        // needs a new mesh, because building adds the sections to it.
        m.ParseFileImage(f.coldMesh.data(), f.coldMesh.size());
        state.ResumeTiming();
        m.BuildVertexBufferSections(m.GetFaceCount(), true, true, {FLT_MAX, FLT_MAX, FLT_MAX}, 12);
        benchmark::DoNotOptimize(m.sections.get());
        state.PauseTiming();
        m.Unload();
        quiet.Clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.coldMesh.size()));
}

// What a level's load spends on its meshes: ten files with their textures, a hundred instances.
void BM_LevelOfTenMeshesAndAHundredInstances(benchmark::State& state) {
    Files& f = TheFiles();
    platform::DebugCapture quiet;
    size_t bytes = 0;
    // Counts the mesh files alone, though their material archives sit beside them.
    for (const std::string& path : f.level) bytes += FileSize(path);
    for (auto _ : state) {
        std::vector<std::unique_ptr<ShadedMesh>> meshes;
        for (const std::string& path : f.level) {
            meshes.push_back(std::make_unique<ShadedMesh>());
            meshes.back()->Load(path.c_str(), nullptr, 0, true, false);
        }
        std::vector<std::unique_ptr<CMeshInstance>> instances;
        for (int i = 0; i < 100; ++i) {
            instances.push_back(std::make_unique<CMeshInstance>());
            // Spreads the instances evenly, ten to a mesh: instance 23 uses mesh 3.
            instances.back()->SetMesh(meshes[size_t(i % 10)].get(), false, false, false, 0.0f, 0.0f, nullptr, true,
                                      nullptr);
        }
        benchmark::DoNotOptimize(instances.back().get());
        state.PauseTiming();
        // The instances hold pointers to the meshes, so they go first.
        instances.clear();
        meshes.clear();
        ClearBitmapDatabase();
        quiet.Clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace

BENCHMARK(BM_PlainReadOfTheFirstFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFirstTimeWithUpgradeAndWriteBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildVertexBufferSections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadOfTheWrittenBackFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAfterWriteBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelOfTenMeshesAndAHundredInstances)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
