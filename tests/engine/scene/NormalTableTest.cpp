/*
 * Checks a fixed table of unit vectors and the search that finds the entry nearest to a given
 * vector. A few entries are pinned to known values, and each entry fed back into the search must
 * return its own index. The search is then held against a plain walk over the whole table on
 * repeatable input, so the two must agree on ties too. Last, the random pick is tied to the
 * platform's generator by seeding it twice alike.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/NormalTable.h"
#include "platform/Random.h"

namespace {

TEST(NormalTable, KnownEntriesInTableOrder) {
    struct Case {
        uint32_t index;
        CVector3 expected;
    };
    const Case cases[] = {
        {0, {0.034581f, -0.999086f, 0.025125f}},
        {2, {0.056108f, -0.997592f, 0.040765f}},
        {5119, {0.725202f, 0.477735f, -0.495834f}},
    };
    for (const Case& c : cases) {
        const CVector3& n = NormalTable::Get(c.index);
        EXPECT_NEAR(n.x, c.expected.x, 6e-6) << c.index;
        EXPECT_NEAR(n.y, c.expected.y, 6e-6) << c.index;
        EXPECT_NEAR(n.z, c.expected.z, 6e-6) << c.index;
    }
}

TEST(NormalTable, EveryEntryIsAUnitVectorThatFindsItself) {
    for (uint32_t i = 0; i < NormalTable::kCount; ++i) {
        const CVector3& n = NormalTable::Get(i);
        ASSERT_NEAR(n.Length(), 1.0f, 1.5e-6) << i;
        ASSERT_EQ(NearestNormalIndex(n), i) << i;
    }
}

TEST(NormalTable, NearestSearchRules) {
    // Of two entries at the same distance the lower index wins: their midpoint.
    const CVector3 a = NormalTable::Get(10), b = NormalTable::Get(11);
    const CVector3 mid = (a + b) * 0.5f;
    const float da = (mid - a).LengthSquared(), db = (mid - b).LengthSquared();
    // Rounding can make the two distances differ slightly. Then one entry really is nearer and the
    // rule for ties does not apply, so the check is skipped.
    if (da == db) {
        EXPECT_EQ(NearestNormalIndex(mid), 10);
    }
    EXPECT_EQ(NearestNormalIndex(NormalTable::Get(300) * 1.01f), 300);
    // Each comparison with a NaN distance is false, so no entry ever becomes the nearest.
    EXPECT_EQ(NearestNormalIndex(CVector3(NAN, 0, 0)), NormalTable::kNone);
    // The origin is equally far from every entry (up to rounding); the search takes the lowest
    // index among the nearest, which exists.
    EXPECT_NE(NearestNormalIndex(CVector3(0, 0, 0)), NormalTable::kNone);
}

TEST(NormalTable, NearestSearchAgreesWithAWalkOverTheWholeTable) {
    auto walk = [](const CVector3& v) {
        uint16_t best = NormalTable::kNone;
        float bestDistance = 3.4e38f;
        for (uint32_t i = 0; i < NormalTable::kCount; ++i) {
            const float d = (v - NormalTable::Get(i)).LengthSquared();
            // The strict comparison keeps the first of several equal distances, which is the
            // lowest index.
            if (d < bestDistance) bestDistance = d, best = uint16_t(i);
        }
        return best;
    };
    uint32_t seed = 12345;
    // A small generator of its own gives the same input on each run. The shift leaves 24 bits,
    // which a float holds exactly, and the result lies from -1 up to but not including 1.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
    };
    // Unit and non-unit directions, midpoints between neighbours (ties), and the zero vector.
    for (int k = 0; k < 4000; ++k) {
        CVector3 v(next(), next(), next());
        if (k % 3 == 0 && v.Length() > 0.0f) v.Normalize();
        // Stops at kCount - 2 so that entry i + 1 below still exists.
        const uint32_t i = uint32_t(k) % (NormalTable::kCount - 1);
        if (k % 7 == 0) v = (NormalTable::Get(i) + NormalTable::Get(i + 1)) * 0.5f;
        ASSERT_EQ(NearestNormalIndex(v), walk(v)) << k;
    }
    EXPECT_EQ(NearestNormalIndex(CVector3(0, 0, 0)), walk(CVector3(0, 0, 0)));
}

TEST(NormalTable, RandomEntriesComeFromRand) {
    platform::srand(1234);
    const int first = platform::rand();
    platform::srand(1234);
    const CVector3 v = RandomUnitVector();
    EXPECT_EQ(v, NormalTable::Get(uint32_t(first) % 5120));
}

}  // namespace
