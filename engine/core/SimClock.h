// The park's calendar: weeks of 7 days, each day running from 10:00 to 20:00 of simulated time,
// which passes `rate` times faster than real time.
#pragma once

#include <cstddef>
#include <cstdint>

class CSimClock {
public:
    static constexpr double kDayStart = 10.0;
    static constexpr double kDayEnd = 20.0;
    static constexpr uint32_t kDaysPerWeek = 7;

    CSimClock() = default;
    virtual ~CSimClock() = default;

    virtual void Advance(float dt);

    void Reset() {
        week = 1;
        day = 1;
        hour = kDayStart;
    }
    float GetHoursPerDay() const { return 10.0f; }
    double ToSimSeconds(double realSeconds) const { return realSeconds * rate; }
    // "10:30 a.m."-style text, cut to fit the buffer with its terminating zero.
    char* FormatTime(char* buffer, size_t size, bool roundToQuarter) const;
    void SetTime(uint32_t w, uint32_t d, double h) {
        week = w;
        day = d;
        hour = h;
    }

    uint32_t week = 1;
    uint32_t day = 1;
    double hour = kDayStart;
    float rate = 400.0f;
};
