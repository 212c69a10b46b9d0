// The park's layout ratings over placed sections: variety by kind, connectivity of their nodes,
// capacity by footprint.
#include <gtest/gtest.h>

#include "game/play/GameLogic.h"
#include "tests/game/park/SectionTestPark.h"

namespace {

using sectiontest::TestPark;

TEST(ParkRatings, AnEmptyParkRatesNothing) {
    TestPark t;
    EXPECT_EQ(ComputeVarietyRating(), 0.0f);
    EXPECT_EQ(ComputeConnectivityRating(), 0.0f);
    EXPECT_EQ(ComputeCapacityRating(), 0.0f);
}

TEST(ParkRatings, VarietyCountsKindsAndHeldPiecesToo) {
    TestPark t;
    CObjectDefinition* pipe = t.Define(1000, 2, 1, ObjectKind::HalfPipe);
    CObjectDefinition* rail = t.Define(1010, 2, 1, ObjectKind::Rail);
    t.PlaceNew(pipe, t.Mesh({}), 3, 2);
    t.PlaceNew(pipe, t.Mesh({}), 3, 6);
    // Held in the hand: counts for variety, not for capacity.
    t.Buy(rail, t.Mesh({}), 8, 2);
    EXPECT_NEAR(ComputeVarietyRating(), 0.5f * 1.1111112f * ((1.0f - 2.0f / 3.0f) + 0.1f), 1e-6f);
    EXPECT_FLOAT_EQ(ComputeCapacityRating(), 2.0f);
}

TEST(ParkRatings, CapacityByFootprintArea) {
    struct Case {
        int32_t width, depth;
        float capacity;
    };
    const Case cases[] = {{4, 4, 1.0f}, {5, 5, 1.5625f}, {3, 3, 1.0f}};
    for (const Case& c : cases) {
        TestPark t;
        t.PlaceNew(t.Define(1000, c.width, c.depth, ObjectKind::Decking), t.Mesh({}), 2, 2);
        EXPECT_FLOAT_EQ(ComputeCapacityRating(), c.capacity) << c.width << " x " << c.depth;
    }
}

TEST(ParkRatings, ConnectivityOfTheSectionsNodes) {
    TestPark t;
    // A ramp whose three targets lead from and back to the ground is fully connected.
    CSkatableSection* s = t.PlaceNew(t.Define(1000, 2, 1), t.Mesh(sectiontest::RampPath()), 3, 2);
    uint32_t targets = 0, connected = 0;
    for (const CObjectSkatePathNode& n : s->nodes)
        if (n.kind != 0) {
            ++targets;
            connected += t.Grid().IsConnectedToEntrance(&n);
        }
    ASSERT_GT(targets, 0u);
    EXPECT_FLOAT_EQ(ComputeConnectivityRating(), float(connected) / float(targets + 1));
    EXPECT_EQ(connected, targets);
}

}  // namespace
