/*
 * Checks the 15-bit generator against known sequences, both as an object with its own state and
 * through the process-wide srand and rand.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Random, FollowsTheRuntimeSequence) {
    // The C runtime's first values after srand(1) and srand(0).
    Random15 one(1);
    for (int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464})
        EXPECT_EQ(one.Next(), expected);
    Random15 zero(0);
    for (int expected : {38, 7719, 21238, 2437, 8855}) EXPECT_EQ(zero.Next(), expected);

    // The largest seed makes the state arithmetic wrap, and results must still stay within range.
    Random15 wide(0xFFFFFFFFu);
    for (int i = 0; i < 1000; ++i) {
        int v = wide.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, RAND_MAXIMUM);
    }
}

TEST(Random, ProcessGeneratorRestartsAtEverySeed) {
    platform::srand(1);
    EXPECT_EQ(platform::rand(), 41);
    EXPECT_EQ(platform::rand(), 18467);
    platform::srand(0);
    EXPECT_EQ(platform::rand(), 38);
    // One step from state 0 leaves just the added constant, 2531011. The value returned comes from
    // bit 16 up: 2531011 / 65536 is 38.
    EXPECT_EQ(GlobalRandom().State(), 2531011u);
}
