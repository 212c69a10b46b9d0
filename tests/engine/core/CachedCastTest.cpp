/*
 * Checks CachedDynamicCast against the language's own dynamic_cast over a small class hierarchy
 * with repeated and multiple bases. Each pointer is asked about twice, so both a first and a
 * repeated answer are compared.
 */
#include "engine/core/CachedCast.h"

#include <gtest/gtest.h>

namespace {

struct Base {
    virtual ~Base() = default;
    int base = 1;
};
struct Other {
    virtual ~Other() = default;
    int other = 2;
};
struct Left : Base {};
struct Right : Base {};
// Two Base subobjects at different places, and a second base beside them.
struct Both : Left, Right, Other {};
struct Leaf : Left {};

TEST(CachedDynamicCast, GivesWhatDynamicCastGivesOnFirstAndLaterAsks) {
    Both both;
    Leaf leaf;
    Left left;
    Base* left_of_both = static_cast<Left*>(&both);
    Base* right_of_both = static_cast<Right*>(&both);
    // The first two pointers share the dynamic type Both but sit at different offsets in it, so a
    // result remembered by type alone would give a wrong address for one of them.
    Base* asks[] = {left_of_both, right_of_both, &leaf, &left, right_of_both, left_of_both, &leaf, &left};
    for (Base* p : asks) {
        EXPECT_EQ(CachedDynamicCast<Left>(p), dynamic_cast<Left*>(p));
        EXPECT_EQ(CachedDynamicCast<Right>(p), dynamic_cast<Right*>(p));
        EXPECT_EQ(CachedDynamicCast<Other>(p), dynamic_cast<Other*>(p));  // a cast across to a second base
        EXPECT_EQ(CachedDynamicCast<Both>(p), dynamic_cast<Both*>(p));
    }
    EXPECT_EQ(CachedDynamicCast<Left>(static_cast<Base*>(nullptr)), nullptr);
}

}  // namespace
