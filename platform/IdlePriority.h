// Batch work that should give way to everything else the machine does: the job runs at idle
// priority and the caller's own priority is as it was afterwards.
#pragma once

#include <functional>

namespace platform {

// How a job is run at idle priority. The caller waits for the job to end.
using IdleRunner = void (*)(const std::function<void()>& job);

// Runs job at idle priority through the installed runner, else the platform's own.
void RunAtIdlePriority(const std::function<void()>& job);
// Installs a runner; null puts the platform's own back.
void SetIdleRunner(IdleRunner runner);

// The platform's own runner. On Linux an unprivileged thread may lower its priority but never
// raise it again, so the job runs on a thread of its own at the lowest priority (nice 19) that
// the caller waits for; where no thread can be started it runs on the caller as it is.
void RunOnIdleThread(const std::function<void()>& job);
// The stand-in for headless runs and tests: the job runs on the caller, priority untouched.
void RunOnCaller(const std::function<void()>& job);

}  // namespace platform
