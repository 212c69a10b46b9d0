// Path resolution and profile lookups, the two file services every loader calls many times at
// start-up, each beside the plain way of doing the same work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace {

struct Tree {
    std::string root;
    std::string exact;  // a file four folders down, spelled as on disk
    std::string mixed;  // the same file in another case
    std::string ini;

    Tree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quarby-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        std::string dir = root + "/Data/Objects/Sections/Ramps";
        std::filesystem::create_directories(dir);
        for (int i = 0; i < 300; ++i) std::ofstream(dir + "/Piece" + std::to_string(i) + ".mesh") << "x";
        exact = dir + "/Piece250.mesh";
        mixed = root + "/data/objects/SECTIONS/ramps/piece250.MESH";

        ini = root + "/Data/catalogue.ini";
        std::ofstream out(ini);
        for (int s = 0; s < 60; ++s) {
            out << "[Object" << s << "]\r\n";
            for (int k = 0; k < 20; ++k) out << "Key" << k << " = value " << s << "." << k << "\r\n";
        }
    }
    ~Tree() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

void BM_ResolveExactCase(benchmark::State& state) {
    const std::string& p = TheTree().exact;
    for (auto _ : state) benchmark::DoNotOptimize(platform::ResolvePath(p));
}
BENCHMARK(BM_ResolveExactCase);

void BM_ResolveMixedCase(benchmark::State& state) {
    const std::string& p = TheTree().mixed;
    for (auto _ : state) benchmark::DoNotOptimize(platform::ResolvePath(p));
}
BENCHMARK(BM_ResolveMixedCase);

// Reference: the standard library's existence test of the exact spelling.
void BM_StdExistsExactCase(benchmark::State& state) {
    const std::string& p = TheTree().exact;
    for (auto _ : state) benchmark::DoNotOptimize(std::filesystem::exists(p));
}
BENCHMARK(BM_StdExistsExactCase);

void BM_ProfileLookupCached(benchmark::State& state) {
    const std::string& ini = TheTree().ini;
    int i = 0;
    for (auto _ : state) {
        std::string section = "object" + std::to_string(i % 60), key = "KEY" + std::to_string(i % 20);
        benchmark::DoNotOptimize(platform::GetProfileString(section, key, "", ini));
        ++i;
    }
}
BENCHMARK(BM_ProfileLookupCached);

// Reference: reading and parsing the file for every lookup, as an uncached reader would.
void BM_ProfileLookupReparse(benchmark::State& state) {
    const std::string& ini = TheTree().ini;
    int i = 0;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        platform::ReadWholeFile(ini, bytes);
        platform::ProfileDocument doc(std::string(bytes.begin(), bytes.end()));
        std::string section = "object" + std::to_string(i % 60), key = "KEY" + std::to_string(i % 20);
        benchmark::DoNotOptimize(doc.Find(section, key));
        ++i;
    }
}
BENCHMARK(BM_ProfileLookupReparse);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheTree();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
