/*
 * Checks case-blind substring, prefix and equality tests with their answers for empty and null
 * input, and an interval test that takes its bounds in either order.
 */
#include "engine/core/StrPrefixNoCase.h"

#include <gtest/gtest.h>

#include "engine/core/Vector3.h"

TEST(TextSearch, SubstringsWithoutRegardToCase) {
    const char* name = "level_outofbounds_wall";
    EXPECT_EQ(FindSubstringNoCase(name, "OutOfBounds"), name + 6);
    // "level_" has 6 characters and "outofbounds_" 12 more, so "wall" starts at 18.
    EXPECT_EQ(FindSubstringNoCase(name, "wall"), name + 18);
    EXPECT_EQ(FindSubstringNoCase(name, "walls"), nullptr);
    // Unlike strstr, which finds an empty string at the start, this search reports it as not
    // found.
    EXPECT_EQ(FindSubstringNoCase(name, ""), nullptr);
    EXPECT_EQ(FindSubstringNoCase("", "a"), nullptr);
    EXPECT_EQ(FindSubstringNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(FindSubstringNoCase(name, nullptr), nullptr);
    // Only bit 0x20 is folded.
    EXPECT_NE(FindSubstringNoCase("a{b", "[B"), nullptr);
    // '`' is 0x60 and '@' is 0x40, so they match although neither is a letter.
    EXPECT_NE(FindSubstringNoCase("x`y", "@"), nullptr);
    EXPECT_EQ(StrPrefixNoCase("OutOfBounds", "outof"), 1);
    EXPECT_EQ(StrPrefixNoCase("Out", "outof"), 0);
    EXPECT_TRUE(StrEqualNoCase("Box_String,Entrance", "box_string,entrance"));
    EXPECT_FALSE(StrEqualNoCase("box_string,entrance2", "box_string,entrance"));
    EXPECT_FALSE(StrEqualNoCase(nullptr, ""));
}

TEST(TextSearch, IntervalsWithBoundsEitherWay) {
    EXPECT_TRUE(IsBetween(2, 3, 1));
    EXPECT_TRUE(IsBetween(2, 1, 3));
    EXPECT_TRUE(IsBetween(3, 3, 3));
    EXPECT_FALSE(IsBetween(0, 1, 3));
}
