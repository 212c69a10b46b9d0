/*
 * Runs a table of command lines through WholeNumberAfterWord: the word matches in any letter case
 * but not as a prefix, fractions are cut toward zero, out-of-range values stop at the int32_t
 * limits, and nan or no number gives 0.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/CommandLine.h"

TEST(CommandLine, WholeNumberAfterWordTruncatesAndHoldsAnyTextToTheInt32Range) {
    struct Case {
        const char* line;
        int32_t expected;
    };
    const Case cases[] = {
        {"pvs 5 rays 10", 5},
        {"RAYS 2 Pvs -1.9", -1},
        {"pvs 1e30", INT32_MAX},
        {"pvs -1e30", INT32_MIN},
        {"pvs inf", INT32_MAX},
        {"pvs -inf", INT32_MIN},
        {"pvs nan", 0},
        {"pvs 2147483647", INT32_MAX},  // rounds up to 2^31 as a float
        {"pvs -2147483648", INT32_MIN},
        {"pvs", 0},
        {"pvsx 4", 0},
        {"pvs\t\t7", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(WholeNumberAfterWord(c.line, "pvs"), c.expected) << c.line;
}
