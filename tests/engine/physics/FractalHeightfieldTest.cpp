/*
 * Builds random height grids over a fixed box and checks them against the same random draws
 * replayed in the test. The mesh takes its draws from the shared generator that Build seeds, while
 * the tests step a separate Random15 with the same seed, so the order of draws is part of what is
 * checked. Other tests cover the roughness limits, repeatability and the largest grid.
 */
#include "engine/physics/FractalHeightfield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/scene/ShadedMesh.h"
#include "platform/Random.h"

namespace {

const CBoundingBox kBox(CVector3(10, 20, 5), CVector3(50, 80, 9));
// 1 / 32767, which maps a 15-bit draw to 0..1.
constexpr float kScale = 0.0000305185f;

std::unique_ptr<ShadedMesh> Build(uint32_t seed, float roughness, uint32_t levels, bool vertical) {
    platform::srand(seed);
    return std::unique_ptr<ShadedMesh>(BuildFractalHeightfieldMesh(kBox, roughness, levels, nullptr, vertical));
}

}  // namespace

TEST(FractalHeightfieldTest, LevelZeroIsFourRandomCorners) {
    auto mesh = Build(3, 0.5f, 0, true);
    ASSERT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(mesh->faces.size(), 2u);
    platform::Random15 r(3);
    const CVector3 xy[4] = {{10, 20, 0}, {10, 80, 0}, {50, 20, 0}, {50, 80, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh->vertices[i].x, xy[i].x) << i;
        EXPECT_EQ(mesh->vertices[i].y, xy[i].y) << i;
        // Heights span the box: 5 + draw * 4 / 32767 runs from 5 to 9.
        EXPECT_FLOAT_EQ(mesh->vertices[i].z, 5.0f + float(r.Next()) * 4.0f * kScale) << i;
        EXPECT_GE(mesh->vertices[i].z, 5.0f);
        EXPECT_LE(mesh->vertices[i].z, 9.0f);
    }
}

// Level 1: the corners, then the five midpoints in their fixed order, each from its own draw.
TEST(FractalHeightfieldTest, LevelOneFollowsTheDrawOrder) {
    auto mesh = Build(77, 0.5f, 1, true);
    ASSERT_EQ(mesh->vertices.size(), 9u);
    ASSERT_EQ(mesh->faces.size(), 8u);
    platform::Random15 r(77);
    const CVector3* v = mesh->vertices.data();
    float corner[4];
    for (float& c : corner) c = 5.0f + float(r.Next()) * 4.0f * kScale;
    EXPECT_FLOAT_EQ(v[0].z, corner[0]);
    EXPECT_FLOAT_EQ(v[2].z, corner[1]);
    EXPECT_FLOAT_EQ(v[6].z, corner[2]);
    EXPECT_FLOAT_EQ(v[8].z, corner[3]);
    // The full width of the random offset, roughness times box height, so d below lies between -1
    // and 1.
    const float a = 0.5f * 4.0f;
    struct Mid {
        int at, p, q;
    };
    // Vertices are numbered row by row in a 3 by 3 grid. The centre, 4, starts from the mean of
    // corners 0 and 8 alone, not of all four, and the list order is the draw order.
    const Mid mids[5] = {{1, 0, 2}, {3, 0, 6}, {4, 0, 8}, {5, 8, 2}, {7, 8, 6}};
    for (const Mid& m : mids) {
        const float d = float(r.Next()) * a * kScale - 0.5f * a;
        EXPECT_NEAR(v[m.at].z, (v[m.p].z + v[m.q].z) * 0.5f + d, 1e-5f) << m.at;
        EXPECT_FLOAT_EQ(v[m.at].x, (v[m.p].x + v[m.q].x) * 0.5f) << m.at;
        EXPECT_FLOAT_EQ(v[m.at].y, (v[m.p].y + v[m.q].y) * 0.5f) << m.at;
    }
}

TEST(FractalHeightfieldTest, SameSeedSameSurface) {
    for (bool vertical : {true, false}) {
        auto a = Build(12345, 0.8f, 4, vertical);
        auto b = Build(12345, 0.8f, 4, vertical);
        auto c = Build(12346, 0.8f, 4, vertical);
        ASSERT_EQ(a->vertices.size(), 17u * 17u);
        EXPECT_EQ(a->vertices, b->vertices);
        EXPECT_NE(a->vertices, c->vertices);
    }
}

TEST(FractalHeightfieldTest, RoughnessIsClampedToZeroAndOne) {
    // Roughness 0: every midpoint is the average of its two corners, though the draws still happen.
    auto flat = Build(9, 0.0f, 1, true);
    const CVector3* v = flat->vertices.data();
    EXPECT_EQ(v[1], (v[0] + v[2]) * 0.5f);
    EXPECT_EQ(v[3], (v[0] + v[6]) * 0.5f);
    EXPECT_EQ(v[4], (v[0] + v[8]) * 0.5f);
    EXPECT_EQ(v[5], (v[8] + v[2]) * 0.5f);
    EXPECT_EQ(v[7], (v[8] + v[6]) * 0.5f);
    EXPECT_EQ(Build(9, -1.0f, 3, true)->vertices, Build(9, 0.0f, 3, true)->vertices);
    // Deeper levels without roughness stay between the lowest and highest corner.
    auto deep = Build(9, 0.0f, 3, false);
    float lo = 1e9f, hi = -1e9f;
    // The four corners of the 9 by 9 grid that level 3 gives.
    for (uint32_t i : {0u, 8u, 72u, 80u}) {
        lo = std::min(lo, deep->vertices[i].z);
        hi = std::max(hi, deep->vertices[i].z);
    }
    for (const CVector3& p : deep->vertices) {
        EXPECT_GE(p.z, lo - 1e-4f);
        EXPECT_LE(p.z, hi + 1e-4f);
    }
    // Above 1 acts as 1 in the square it is given to; halving starts from the value given.
    EXPECT_EQ(Build(9, 7.0f, 1, true)->vertices, Build(9, 1.0f, 1, true)->vertices);
    EXPECT_EQ(Build(9, 4.0f, 3, true)->vertices, Build(9, 4.5f, 3, true)->vertices);
}

TEST(FractalHeightfieldTest, GridsStayWithinSixteenBitIndices) {
    // Level 12 is cut to 7: 2^7 + 1 = 129 per side gives 16641 vertices, while level 8 would give
    // 257 * 257 = 66049, more than 16-bit indices can name.
    auto mesh = Build(1, 0.5f, 12, true);
    EXPECT_EQ(mesh->vertices.size(), 129u * 129u);
}
