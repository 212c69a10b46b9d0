// Idle-priority jobs: the platform's runner lowers the job's own thread and leaves the caller's
// priority as it was; the stand-in runs the job on the caller.
#include "platform/IdlePriority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

int ThreadNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

TEST(IdlePriority, TheJobRunsAtTheLowestPriorityAndTheCallerKeepsItsOwn) {
    const int before = ThreadNice();
    if (before >= 19) GTEST_SKIP() << "the caller already runs at the lowest priority";
    const std::thread::id caller = std::this_thread::get_id();
    int inside = before;
    bool elsewhere = false;
    platform::RunAtIdlePriority([&] {
        inside = ThreadNice();
        elsewhere = std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(inside, 19);
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(ThreadNice(), before);
}

TEST(IdlePriority, TheStandInRunsTheJobOnTheCaller) {
    platform::SetIdleRunner(platform::RunOnCaller);
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran;
    platform::RunAtIdlePriority([&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, caller);
    platform::SetIdleRunner(nullptr);
}

}  // namespace
