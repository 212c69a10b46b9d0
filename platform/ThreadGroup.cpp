/*
 * Counts detached threads in a state block that the group and its threads share. Start raises the
 * count, each thread lowers it once its function returns, and WaitForAll sleeps until it reaches
 * zero.
 */
#include "platform/ThreadGroup.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

// Shared with the threads, which may still be ending when the group goes.
struct ThreadGroup::State {
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    int running = 0;

    void Add(int n) {
        std::lock_guard<std::mutex> g(mutex);
        running += n;
        if (n < 0) ended.notify_all();
    }
};

ThreadGroup::ThreadGroup() : m_state(std::make_shared<State>()) {}

ThreadGroup::~ThreadGroup() = default;

bool ThreadGroup::Start(std::function<void()> fn) {
    if (!fn) return false;
    // Counted before the launch, so a WaitForAll right after Start cannot see zero while the
    // thread is still coming up.
    m_state->Add(1);
    try {
        std::thread([state = m_state, f = std::move(fn)] {
            f();
            state->Add(-1);
        }).detach();
    } catch (const std::system_error&) {
        // No thread came into being, so its count is given back.
        m_state->Add(-1);
        return false;
    }
    return true;
}

int ThreadGroup::Running() const {
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->running;
}

bool ThreadGroup::WaitForAll(uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> g(m_state->mutex);
    return m_state->ended.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return m_state->running == 0; });
}

}  // namespace platform
