// Seconds per cast over the first count rays of a set (repeating the set when count is larger),
// for benchmarks that time a second method inside one run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>

namespace bench {

template <class Rays, class F>
double SecondsPerRay(const Rays& rays, size_t count, F&& cast) {
    const auto t0 = std::chrono::steady_clock::now();
    float sink = 0;
    for (size_t i = 0; i < count; ++i) sink += cast(rays[i % rays.size()]);
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(count);
}

}  // namespace bench
