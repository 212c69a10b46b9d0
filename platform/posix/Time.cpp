/*
 * Gives the program its clock and a repeating timer. Clock hands out the installed IClock, or the
 * system one built on CLOCK_MONOTONIC, which setting the date does not move. PeriodicTimer runs
 * its callback on a thread of its own, and the thread and its owner share the stop flag under one
 * mutex. The timer keeps real time through steady_clock, so a clock installed with SetClock does
 * not affect it.
 */
#include "platform/Time.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void SleepRealMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // Whole seconds and the rest go in separately, as tv_nsec must stay below one second: 1500 ms
    // is 1 s and 500000000 ns. A signal that cuts the sleep short resumes it with what is left.
    timespec req{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
class SystemClock : public IClock {
public:
    // Wraps after about 49.7 days; unsigned differences stay right across the wrap.
    uint32_t Milliseconds() override { return uint32_t(MonotonicNs() / 1000000u); }
    uint64_t CounterTicks() override { return MonotonicNs(); }
    uint64_t CounterFrequency() override { return 1000000000u; }
    void Sleep(uint32_t ms) override { SleepRealMs(ms); }
};

SystemClock g_systemClock;
// Not owned; null stands for the system clock.
std::atomic<IClock*> g_clock{nullptr};

}  // namespace

IClock& Clock() {
    IClock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_systemClock;
}

void SetClock(IClock* clock) { g_clock.store(clock, std::memory_order_release); }

struct PeriodicTimer::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stopRequested = false;
    bool running = false;

    void Loop(std::chrono::milliseconds period, std::function<void()> fn) {
        using Steady = std::chrono::steady_clock;
        auto next = Steady::now() + period;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (wake.wait_until(lock, next, [this] { return stopRequested; })) break;
            // The callback runs unlocked, so it may call Stop or Running without deadlocking.
            lock.unlock();
            fn();
            lock.lock();
            if (stopRequested) break;
            // Fixed rate; after a stall the timer resumes from now instead of firing a burst.
            next += period;
            auto now = Steady::now();
            // With a 10 ms period, a call due at 100 that ends at 135 is next due at 145, not at
            // 110.
            if (next <= now) next = now + period;
        }
    }

    // Ends the thread; from inside the callback it only asks, and a later Start or the
    // destructor collects the thread.
    void StopLocked(std::unique_lock<std::mutex>& lock) {
        stopRequested = true;
        running = false;
        wake.notify_all();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
            // Loop needs the mutex to finish, so joining while holding it would hang.
            std::thread t = std::move(thread);
            lock.unlock();
            t.join();
            lock.lock();
        }
    }
};

PeriodicTimer::PeriodicTimer() : m_impl(std::make_unique<Impl>()) {}

PeriodicTimer::~PeriodicTimer() {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    m_impl->StopLocked(lock);
    if (m_impl->thread.joinable()) m_impl->thread.detach();
}

bool PeriodicTimer::Start(uint32_t periodMs, std::function<void()> fn) {
    if (periodMs == 0 || !fn) return false;
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    // A thread cannot join itself, which restarting would require.
    if (m_impl->thread.joinable() && m_impl->thread.get_id() == std::this_thread::get_id())
        return false;  // cannot restart from its own callback
    m_impl->StopLocked(lock);
    // Cleared only after the old thread is gone, or that thread could miss its stop.
    m_impl->stopRequested = false;
    m_impl->running = true;
    Impl* impl = m_impl.get();
    m_impl->thread = std::thread([impl, periodMs, f = std::move(fn)]() mutable {
        impl->Loop(std::chrono::milliseconds(periodMs), std::move(f));
    });
    return true;
}

void PeriodicTimer::Stop() {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    m_impl->StopLocked(lock);
}

bool PeriodicTimer::Running() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->running;
}

}  // namespace platform
