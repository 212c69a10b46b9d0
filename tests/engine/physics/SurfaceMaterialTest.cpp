#include "engine/physics/SurfaceMaterial.h"

#include <gtest/gtest.h>

#include <string>

TEST(SurfaceMaterialTest, TableRowsNamesAndIndexes) {
    struct Row {
        const char* name;
        float s, k, e, fw, ew, roll, extra;
    };
    const Row rows[] = {
        {"CONCRETE", 2.0f, 1.5f, 0.2f, 1, 1, 0.001f, 0},      {"SANDSTONE", 2.0f, 1.5f, 0.2f, 1, 1, 0.001f, 0},
        {"GRANITE", 2.0f, 1.5f, 0.2f, 1, 1, 0.001f, 0},       {"LOOSE_ROCK", 0.5f, 0.2f, 0.2f, 5, 1, 0.16f, 0.05f},
        {"GRAVEL", 0.5f, 0.2f, 0.2f, 5, 1, 0.08f, 0.01f},     {"SAND", 0.5f, 0.2f, 0.2f, 5, 1, 0.05f, 0.1f},
        {"DIRT", 0.5f, 0.2f, 0.2f, 5, 1, 0.08f, 0.01f},       {"GRASS", 0.5f, 0.2f, 0.2f, 5, 1, 0.12f, 0.001f},
        {"MUD", 0.3f, 0.01f, 0.0f, 8, 1, 0.0f, 0.1f},         {"SNOW", 0.5f, 0.01f, 0.0f, 8, 1, 0.0f, 0.1f},
        {"ICE", 0.1f, 0.01f, 0.7f, 10, 1, 0.001f, 0},         {"WOOD", 0.5f, 0.2f, 0.2f, 1, 1, 0.001f, 0},
        {"METAL_SOLID", 0.8f, 0.5f, 0.2f, 1, 1, 0.001f, 0},   {"METAL_GRATE", 1.2f, 0.8f, 0.2f, 1, 1, 0.001f, 0},
        {"PLASTIC", 0.5f, 0.2f, 0.2f, 1, 1, 0.001f, 0},       {"GLASS", 0.5f, 0.2f, 0.2f, 1, 1, 0.001f, 0},
        {"WATER", 0.5f, 0.2f, 0.2f, 1, 1, 0.001f, 0},         {"LAVA", 0.5f, 0.2f, 0.2f, 1, 1, 0.001f, 0},
        {"ENERGY", 0.5f, 0.2f, 0.2f, 1, 1, 0.001f, 0},        {"DEFAULT_WHEEL", 10.0f, 0.7f, 0.5f, 8, 1, 0.002f, 0},
        {"CARPET", 2.0f, 1.5f, 0.2f, 1, 1, 0.001f, 0},        {"LEAVES", 2.0f, 1.5f, 0.2f, 1, 1, 0.001f, 0},
        {"RUBBER", 2.0f, 1.5f, 0.2f, 1, 1, 0.001f, 0},
    };
    ASSERT_EQ(GetSurfaceMaterialCount(), 23u);
    for (uint32_t i = 0; i < 23; ++i) {
        const Row& r = rows[i];
        const CSurfaceMaterial& m = GetSurfaceMaterial(i);
        EXPECT_EQ(std::string(GetSurfaceMaterialName(i)), r.name);
        EXPECT_EQ(m.staticFriction, r.s) << r.name;
        EXPECT_EQ(m.slidingFriction, r.k) << r.name;
        EXPECT_EQ(m.restitution, r.e) << r.name;
        EXPECT_EQ(m.frictionWeight, r.fw) << r.name;
        EXPECT_EQ(m.restitutionWeight, r.ew) << r.name;
        EXPECT_EQ(m.rollingResistance, r.roll) << r.name;
        EXPECT_EQ(m.extra, r.extra) << r.name;
        EXPECT_EQ(m.reserved, 0u) << r.name;
        EXPECT_EQ(m.index, i) << r.name;
    }
}

TEST(SurfaceMaterialTest, IndexesPastTheTableGiveConcrete) {
    for (uint32_t index : {23u, 24u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(&GetSurfaceMaterial(index), &GetSurfaceMaterial(0)) << index;
        EXPECT_EQ(std::string(GetSurfaceMaterialName(index)), "CONCRETE") << index;
        CSurfaceMaterial copy{};
        copy.index = 99;
        CopySurfaceMaterial(copy, index);
        EXPECT_EQ(copy.index, 0u);
        EXPECT_EQ(copy.staticFriction, 2.0f);
    }
    CSurfaceMaterial ice{};
    CopySurfaceMaterial(ice, SurfaceMaterialIndex::Ice);
    EXPECT_EQ(ice.index, 10u);
    EXPECT_EQ(ice.restitution, 0.7f);
}

TEST(SurfaceMaterialTest, MixesAreWeightedMeans) {
    const CSurfaceMaterial& ice = GetSurfaceMaterial(10);
    const CSurfaceMaterial& concrete = GetSurfaceMaterial(0);
    const CSurfaceMaterial& wheel = GetSurfaceMaterial(19);
    const CSurfaceMaterial& grass = GetSurfaceMaterial(7);
    // Friction weights 10 and 1.
    EXPECT_NEAR(MixStaticFriction(ice, concrete), (10 * 0.1 + 1 * 2.0) / 11, 1e-7);
    EXPECT_NEAR(MixStaticFriction(concrete, ice), (10 * 0.1 + 1 * 2.0) / 11, 1e-7);
    EXPECT_NEAR(MixSlidingFriction(ice, concrete), (10 * 0.01 + 1 * 1.5) / 11, 1e-7);
    // Restitution weights are both 1.
    EXPECT_NEAR(MixRestitution(ice, concrete), (0.7 + 0.2) / 2, 1e-7);
    EXPECT_NEAR(MixRollingResistance(wheel, grass), (0.002 + 0.12) * 0.02, 1e-9);
    for (uint32_t i = 0; i < 23; ++i) {
        const CSurfaceMaterial& m = GetSurfaceMaterial(i);
        EXPECT_EQ(MixStaticFriction(m, m), double(m.staticFriction)) << i;
        EXPECT_EQ(MixSlidingFriction(m, m), double(m.slidingFriction)) << i;
        EXPECT_EQ(MixRestitution(m, m), double(m.restitution)) << i;
    }
}
