// Threads that work beside the game loop and end on their own, such as the decoders that keep
// streamed sounds' buffers filled. The group counts the ones still running so that a caller can
// wait for them all to end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class ThreadGroup {
public:
    ThreadGroup();
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Runs fn on a thread of its own that nobody joins; false, with fn not called, when no thread
    // can be started. A thread may outlive the group.
    bool Start(std::function<void()> fn);

    // Threads started and not yet ended.
    int Running() const;
    // True once none runs; false when that did not happen within timeoutMs.
    bool WaitForAll(uint32_t timeoutMs) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace platform
