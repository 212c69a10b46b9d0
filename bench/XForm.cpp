// CXForm::TransformPoint and InverseTransformPoint over an array of points, each measured next to
// a plain loop over raw float arrays with the same arithmetic. The "ratio" counter is the
// transform's time over the plain loop's time (1.0 means no abstraction cost).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/core/Maths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds one transform and one set of points twice, as the engine's types and as flat floats, so
// that both loops of a pair work on equal numbers.
struct Fixture {
    CXForm xf;
    float raw[12];  // rows 0-2 then the translation, as the transform stores them
    std::vector<CVector3> points;
    std::vector<CVector3> out;
    std::vector<float> rawPoints;
    std::vector<float> rawOut;

    explicit Fixture(size_t n) {
        TMatrix rotation;
        AxisAngleToMatrix(rotation, CVector3(1, 2, 3).Normalized(), 0.7f);
        xf = CXForm(rotation, {12.5f, -3.0f, 40.0f});
        for (int r = 0; r < 3; ++r) {
            raw[r * 3 + 0] = xf.row[r].x;
            raw[r * 3 + 1] = xf.row[r].y;
            raw[r * 3 + 2] = xf.row[r].z;
        }
        raw[9] = xf.translation.x;
        raw[10] = xf.translation.y;
        raw[11] = xf.translation.z;
        points.resize(n);
        out.resize(n);
        rawPoints.resize(n * 3);
        rawOut.resize(n * 3);
        for (size_t i = 0; i < n; ++i) {
            const float f = float(i);
            // x and y stay within 50 of zero, while z climbs by 0.01 per point, reaching 10.23 at
            // index 1023.
            points[i].Set(std::sin(f) * 50.0f, std::cos(f * 0.7f) * 50.0f, f * 0.01f);
            rawPoints[i * 3 + 0] = points[i].x;
            rawPoints[i * 3 + 1] = points[i].y;
            rawPoints[i * 3 + 2] = points[i].z;
        }
    }
};

void ForwardXForm(Fixture& f) {
    const size_t n = f.points.size();
    for (size_t i = 0; i < n; ++i) f.out[i] = f.xf.TransformPoint(f.points[i]);
}

// The point is a row vector: each component scales one row of the rotation, and the translation is
// added last. The point (1, 0, 0) gives row 0 plus the translation.
void ForwardPlain(Fixture& f) {
    const float* m = f.raw;
    const float* p = f.rawPoints.data();
    float* o = f.rawOut.data();
    const size_t n = f.points.size();
    for (size_t i = 0; i < n; ++i, p += 3, o += 3) {
        o[0] = p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + m[9];
        o[1] = p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + m[10];
        o[2] = p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + m[11];
    }
}

void InverseXForm(Fixture& f) {
    const size_t n = f.points.size();
    for (size_t i = 0; i < n; ++i) f.out[i] = f.xf.InverseTransformPoint(f.points[i]);
}

// Undoes ForwardPlain in reverse order: the translation comes off first, then the dot product with
// each row applies the transposed rotation. That is the inverse just because the rows are
// orthonormal; a scaled matrix would not come back to the starting point.
void InversePlain(Fixture& f) {
    const float* m = f.raw;
    const float* p = f.rawPoints.data();
    float* o = f.rawOut.data();
    const size_t n = f.points.size();
    for (size_t i = 0; i < n; ++i, p += 3, o += 3) {
        const float dx = p[0] - m[9], dy = p[1] - m[10], dz = p[2] - m[11];
        o[0] = m[0] * dx + m[1] * dy + m[2] * dz;
        o[1] = m[3] * dx + m[4] * dy + m[5] * dz;
        o[2] = m[6] * dx + m[7] * dy + m[8] * dz;
    }
}

// Runs the transform and the plain loop alternately; the benchmark's own time is the transform's.
template <void (*Subject)(Fixture&), void (*Reference)(Fixture&)>
void Compare(benchmark::State& state) {
    Fixture f(size_t(state.range(0)));
    double subjectSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Subject(f);
        // These two calls make the compiler treat the output as read, so it cannot drop the stores
        // or move them past the clock reading.
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        // The reference runs while the benchmark's timer is paused. t1 is read before the pause
        // and r0 after it, which keeps the cost of pausing out of both sums.
        state.PauseTiming();
        const auto r0 = Clock::now();
        Reference(f);
        benchmark::DoNotOptimize(f.rawOut.data());
        benchmark::ClobberMemory();
        const auto r1 = Clock::now();
        state.ResumeTiming();
        subjectSeconds += std::chrono::duration<double>(t1 - t0).count();
        referenceSeconds += std::chrono::duration<double>(r1 - r0).count();
    }
    // 1000 iterations over 1024 points make 1,024,000 points; 0.002048 s for them comes out as 2
    // ns per point.
    const double points = double(state.iterations()) * double(state.range(0));
    state.SetItemsProcessed(int64_t(points));
    state.counters["ns_per_point"] = subjectSeconds * 1e9 / points;
    state.counters["plain_ns_per_point"] = referenceSeconds * 1e9 / points;
    state.counters["ratio"] = referenceSeconds > 0.0 ? subjectSeconds / referenceSeconds : 0.0;
}

}  // namespace

// As template arguments the functions are known at compile time and can be inlined into Compare.
// Each raw array takes 12 KiB at 1024 points and 768 KiB at 65536.
BENCHMARK_TEMPLATE(Compare, ForwardXForm, ForwardPlain)->Name("TransformPoint")->Arg(1024)->Arg(65536);
BENCHMARK_TEMPLATE(Compare, InverseXForm, InversePlain)->Name("InverseTransformPoint")->Arg(1024)->Arg(65536);

BENCHMARK_MAIN();
