// Millisecond clock, high-resolution counter, sleep and a periodic timer thread. The clock behind
// them can be replaced for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    virtual uint32_t Milliseconds() = 0;      // wraps around; compare with signed differences
    virtual uint64_t CounterTicks() = 0;      // monotonic
    virtual uint64_t CounterFrequency() = 0;  // ticks per second
    virtual void Sleep(uint32_t ms) = 0;
};

IClock& Clock();
// Installs a clock (null restores the system clock); the caller keeps ownership.
void SetClock(IClock* clock);

inline uint32_t GetTimeMs() { return Clock().Milliseconds(); }
inline uint64_t QueryCounter() { return Clock().CounterTicks(); }
inline uint64_t QueryCounterFrequency() { return Clock().CounterFrequency(); }
inline void SleepMs(uint32_t ms) { Clock().Sleep(ms); }

// A clock that moves only when told; Sleep advances it.
class ManualClock : public IClock {
public:
    uint32_t Milliseconds() override { return m_ms; }
    uint64_t CounterTicks() override { return uint64_t(m_ms) * 1000; }
    uint64_t CounterFrequency() override { return 1000000; }
    void Sleep(uint32_t ms) override { m_ms += ms; }
    void Advance(uint32_t ms) { m_ms += ms; }
    void Set(uint32_t ms) { m_ms = ms; }

private:
    uint32_t m_ms = 0;
};

// Calls a function every period milliseconds on its own thread until stopped or destroyed.
// Uses the real clock regardless of SetClock.
class PeriodicTimer {
public:
    PeriodicTimer();
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;
    // Starting a running timer replaces it. False for a zero period, an empty function, or a call
    // from the timer's own callback.
    bool Start(uint32_t periodMs, std::function<void()> fn);
    // Waits for a running call to finish; from the timer's own callback it only ends the timer.
    // Start and Stop are meant for one controlling thread.
    void Stop();
    bool Running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
