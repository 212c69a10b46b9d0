#include "platform/StripKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

TEST(StripKit, EveryTriangleComesBackOnceWithItsWinding) {
    // A fan with a degenerate triangle and a repeated one.
    const std::vector<uint16_t> in = {0, 1, 2, 0, 2, 3, 0, 3, 4, 4, 4, 1, 0, 1, 2, 5, 3, 2};
    const std::vector<uint16_t> out = platform::OrderTrianglesForVertexCache(in.data(), in.size(), 6);
    ASSERT_EQ(out.size(), in.size());
    auto canonical = [](const uint16_t* t) {
        int first = 0;
        for (int k = 1; k < 3; ++k)
            if (t[k] < t[first]) first = k;
        return std::vector<uint16_t>{t[first], t[(first + 1) % 3], t[(first + 2) % 3]};
    };
    std::multiset<std::vector<uint16_t>> a, b;
    for (size_t i = 0; i < in.size(); i += 3) a.insert(canonical(&in[i]));
    for (size_t i = 0; i < out.size(); i += 3) b.insert(canonical(&out[i]));
    EXPECT_EQ(a, b);
    // An index beyond the vertices leaves the list as it was.
    EXPECT_EQ(platform::OrderTrianglesForVertexCache(in.data(), in.size(), 5), in);
}
