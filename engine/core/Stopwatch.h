// Measures short intervals with the high-resolution counter, less the cost of reading it; on a
// system without a counter it falls back to the millisecond clock.
#pragma once

#include <cstdint>

class CStopwatch {
public:
    enum class CounterMode { NotMeasured, PerformanceCounter, MillisecondClock };

    void Start();
    // Seconds since Start.
    double Stop() const;

    // Makes the next Start measure the counter again (the frame does this before each use).
    static void ResetCounterMode();
    static CounterMode Mode();
    static uint32_t ReadOverhead();

    int64_t frequency = 0;
    int64_t startCount = 0;
};
