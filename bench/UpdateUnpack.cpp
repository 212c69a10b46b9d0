// A 256 MiB packed update file (long runs, as a hostile or a very compressible file gives) unpacked
// from file to file as the installer does. Counters: mb_per_s, and peak_rss_growth_mb, how much
// the process's peak resident memory rose over the run (about the unpacked size: the library
// unpacks the block whole, which the per-file and per-update bounds keep within reach).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/UpdateFiles.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kUnpacked = size_t(256) << 20;

// A line of the process's status ("VmRSS:", "VmHWM:" the peak), in KiB.
long StatusKb(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == name && in >> value) return value;
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

void BM_UnpackLargeDlzFile(benchmark::State& state) {
    char pattern[] = "/tmp/quarby-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path root = pattern;
    {
        std::vector<uint8_t> data(kUnpacked, 0), packed;
        for (size_t i = 0; i < data.size(); i += 4096) data[i] = uint8_t(i >> 12);
        if (!PackDlz(data, packed)) {
            state.SkipWithError("cannot pack");
            return;
        }
        std::ofstream(root / "big.bin.dlz.101", std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    }
    // The peak starts again from what is resident now (the packing above took its own share).
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS:");
    for (auto _ : state) {
        uint64_t allowance = kUnpacked;
        if (!UnpackDlzFile(root / "big.bin.dlz.101", root / "big.bin", allowance))
            state.SkipWithError("did not unpack");
    }
    state.counters["mb_per_s"] =
        benchmark::Counter(double(kUnpacked) / (1 << 20), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_growth_mb"] = double(StatusKb("VmHWM:") - before) / 1024.0;
    fs::remove_all(root);
}
BENCHMARK(BM_UnpackLargeDlzFile)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
