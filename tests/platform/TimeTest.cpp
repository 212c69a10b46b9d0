#include "platform/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace platform;

namespace {

// Waits (without a deadline that a test asserts on) until pred holds; gives up after a long
// bound so a broken timer fails instead of hanging.
template <class Pred>
bool Eventually(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

}  // namespace

TEST(Clock, ReplaceableClockDrivesTheFreeFunctions) {
    ManualClock manual;
    manual.Set(0xFFFFFFF0u);
    SetClock(&manual);
    EXPECT_EQ(&Clock(), &manual);
    uint32_t start = GetTimeMs();
    SleepMs(0x30);
    // Past the wrap the signed difference still measures the elapsed time.
    EXPECT_EQ(GetTimeMs(), 0x20u);
    EXPECT_EQ(int32_t(GetTimeMs() - start), 0x30);
    EXPECT_EQ(QueryCounterFrequency(), 1000000u);
    EXPECT_EQ(QueryCounter(), uint64_t(0x20) * 1000);
    SetClock(nullptr);
    EXPECT_NE(&Clock(), &manual);
}

TEST(Clock, SystemClockIsMonotonicAndSleepsAtLeastAsAsked) {
    SetClock(nullptr);
    uint64_t freq = QueryCounterFrequency();
    ASSERT_GT(freq, 0u);
    uint64_t c0 = QueryCounter();
    uint32_t m0 = GetTimeMs();
    SleepMs(20);
    uint64_t c1 = QueryCounter();
    EXPECT_GE(c1 - c0, freq * 20 / 1000);
    EXPECT_GE(int32_t(GetTimeMs() - m0), 19);  // whole milliseconds, truncated at both ends
    SleepMs(0);                                 // yields, returns
    EXPECT_GE(QueryCounter(), c1);
}

TEST(PeriodicTimerTest, RejectsAZeroPeriodOrNoFunction) {
    PeriodicTimer t;
    EXPECT_FALSE(t.Start(0, [] {}));
    EXPECT_FALSE(t.Start(5, {}));
    EXPECT_FALSE(t.Running());
    t.Stop();  // stopping a stopped timer is harmless
}

TEST(PeriodicTimerTest, CallsRepeatedlyStopWaitsAndRestarts) {
    PeriodicTimer t;
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    ASSERT_TRUE(t.Start(1, [&] {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++calls;
        inside = false;
    }));
    EXPECT_TRUE(t.Running());
    ASSERT_TRUE(Eventually([&] { return calls >= 3; }));
    t.Stop();
    EXPECT_FALSE(t.Running());
    EXPECT_FALSE(inside);  // Stop returned only after the running call finished
    int after = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(calls, after);

    std::atomic<int> second{0};
    ASSERT_TRUE(t.Start(1, [&] { ++second; }));
    ASSERT_TRUE(Eventually([&] { return second >= 2; }));
    // Starting again replaces the running timer.
    std::atomic<int> third{0};
    ASSERT_TRUE(t.Start(1, [&] { ++third; }));
    int secondAtSwitch = second;
    ASSERT_TRUE(Eventually([&] { return third >= 2; }));
    EXPECT_EQ(second, secondAtSwitch);
}

TEST(PeriodicTimerTest, StopFromItsOwnCallbackAndDestructionWhileRunning) {
    std::atomic<int> calls{0};
    {
        PeriodicTimer t;
        ASSERT_TRUE(t.Start(1, [&] {
            if (++calls == 2) t.Stop();
        }));
        ASSERT_TRUE(Eventually([&] { return !t.Running(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(calls, 2);
        // Restartable after stopping itself.
        ASSERT_TRUE(t.Start(1, [&] { ++calls; }));
        ASSERT_TRUE(Eventually([&] { return calls >= 4; }));
    }  // destroyed while running: stops and joins
    int final = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(calls, final);
}
