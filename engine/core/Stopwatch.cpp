/*
 * Times an interval as the difference of two clock readings: Start stores the first, and Stop
 * takes the second without changing the stopwatch, so it can be called repeatedly. Mode and
 * overhead are global to all stopwatches, while frequency and start count belong to each one. The
 * counter's overhead is measured at the first Start and again after a reset.
 */
#include "engine/core/Stopwatch.h"

#include <atomic>

#include "platform/Time.h"

namespace {

std::atomic<CStopwatch::CounterMode> g_mode{CStopwatch::CounterMode::NotMeasured};
std::atomic<uint32_t> g_overhead{0};

// Kept out of line so the overhead measurement times a real call.
[[gnu::noinline]] void EmptyCall() { asm volatile(""); }

}  // namespace

void CStopwatch::ResetCounterMode() { g_mode.store(CounterMode::NotMeasured); }
CStopwatch::CounterMode CStopwatch::Mode() { return g_mode.load(); }
uint32_t CStopwatch::ReadOverhead() { return g_overhead.load(); }

void CStopwatch::Start() {
    frequency = int64_t(platform::QueryCounterFrequency());
    if (frequency <= 0) {
        g_mode.store(CounterMode::MillisecondClock);
        startCount = int64_t(platform::GetTimeMs());
        return;
    }
    if (g_mode.load() != CounterMode::PerformanceCounter) {
        int64_t overhead = 200;
        for (int i = 0; i < 20; ++i) {
            const int64_t a = int64_t(platform::QueryCounter());
            EmptyCall();
            const int64_t b = int64_t(platform::QueryCounter());
            const int64_t d = b - a;
            // The smallest of 20 gaps is kept, since an interruption only lengthens one; 200 ticks
            // is the ceiling.
            if (d >= 0 && d < overhead) overhead = d;
        }
        g_overhead.store(uint32_t(overhead));
        g_mode.store(CounterMode::PerformanceCounter);
    }
    startCount = int64_t(platform::QueryCounter());
}

double CStopwatch::Stop() const {
    if (g_mode.load() == CounterMode::MillisecondClock || frequency <= 0) {
        // Signed difference: the millisecond clock wraps.
        const int32_t elapsed = int32_t(platform::GetTimeMs() - uint32_t(startCount));
        // A start at 0xFFFFFFF0 and a stop at 0x10 give 32 ms, returned as 0.032.
        return double(elapsed) * 0.001;
    }
    const int64_t now = int64_t(platform::QueryCounter());
    const int64_t elapsed = now - startCount - int64_t(g_overhead.load());
    return double(elapsed) / double(frequency);
}
