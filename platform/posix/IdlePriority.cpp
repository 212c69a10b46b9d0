/*
 * Runs a job at the lowest CPU scheduling priority. An installed runner takes the job if there is
 * one; otherwise it runs on a short-lived thread that the caller waits for, so the job may safely
 * be captured by reference.
 */
#include "platform/IdlePriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace platform {

namespace {
std::atomic<IdleRunner> g_runner{nullptr};
constexpr int kIdleNice = 19;
}  // namespace

void RunAtIdlePriority(const std::function<void()>& job) {
    const IdleRunner runner = g_runner.load(std::memory_order_acquire);
    (runner ? runner : RunOnIdleThread)(job);
}

void SetIdleRunner(IdleRunner runner) { g_runner.store(runner, std::memory_order_release); }

void RunOnIdleThread(const std::function<void()>& job) {
    try {
        std::thread worker([&job] {
            // Per thread on Linux: the thread's own id names it alone.
            setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kIdleNice);
            job();
        });
        worker.join();
    } catch (const std::system_error&) {
        // No thread could be created, so the job runs here at the caller's own priority.
        job();
    }
}

}  // namespace platform
