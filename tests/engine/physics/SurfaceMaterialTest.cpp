/*
 * Checks the fixed table of surface materials and the functions that mix two of them for a
 * contact. Materials are reached by index, by name through the search below, or as copies that
 * carry their own index, and these routes must lead to the same record. Indexes outside the table
 * fall back to record 0. The mixes are tested by how grounds compare under a wheel and then by
 * exact numbers.
 */
#include "engine/physics/SurfaceMaterial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Searches the table by name. An unknown name fails the test but still returns record 0, because
// the caller needs a valid reference to go on with.
const CSurfaceMaterial& Named(const char* name) {
    for (uint32_t i = 0; i < GetSurfaceMaterialCount(); ++i)
        if (std::string(GetSurfaceMaterialName(i)) == name) return GetSurfaceMaterial(i);
    ADD_FAILURE() << "no material " << name;
    return GetSurfaceMaterial(0);
}

}  // namespace

TEST(SurfaceMaterialTest, NamedIndexesFindTheirRecordsAndEveryRecordKnowsItsPlace) {
    const struct {
        uint32_t index;
        const char* name;
    } named[] = {{SurfaceMaterialIndex::Concrete, "CONCRETE"},
                 {SurfaceMaterialIndex::Ice, "ICE"},
                 {SurfaceMaterialIndex::Water, "WATER"},
                 {SurfaceMaterialIndex::DefaultWheel, "DEFAULT_WHEEL"},
                 {SurfaceMaterialIndex::Rubber, "RUBBER"}};
    for (const auto& n : named) {
        EXPECT_STREQ(GetSurfaceMaterialName(n.index), n.name);
        EXPECT_EQ(&Named(n.name), &GetSurfaceMaterial(n.index)) << n.name;
    }
    // Copies rebuild their link to the table from the index they carry; names are unique.
    ASSERT_EQ(GetSurfaceMaterialCount(), 23u);
    std::set<std::string> names;
    for (uint32_t i = 0; i < GetSurfaceMaterialCount(); ++i) {
        CSurfaceMaterial copy{};
        CopySurfaceMaterial(copy, i);
        // The comparison takes in the whole record, so the link inside the copy has to match the
        // table's as well.
        EXPECT_EQ(std::memcmp(&copy, &GetSurfaceMaterial(copy.index), sizeof copy), 0) << i;
        EXPECT_EQ(copy.index, i);
        names.insert(GetSurfaceMaterialName(i));
    }
    EXPECT_EQ(names.size(), GetSurfaceMaterialCount());
}

TEST(SurfaceMaterialTest, AWheelRollsSlidesAndBouncesAsTheGroundDecides) {
    const CSurfaceMaterial& wheel = GetSurfaceMaterial(SurfaceMaterialIndex::DefaultWheel);
    const CSurfaceMaterial& concrete = Named("CONCRETE");
    // The paved grounds are compared with this value exactly, not within a tolerance, so changing
    // the rolling numbers of one of them breaks the test.
    const double paved = MixRollingResistance(wheel, concrete);
    for (const char* ground : {"SANDSTONE", "GRANITE", "WOOD", "CARPET", "RUBBER"})
        EXPECT_EQ(MixRollingResistance(wheel, Named(ground)), paved) << ground;
    for (const char* loose : {"LOOSE_ROCK", "GRAVEL", "SAND", "DIRT", "GRASS"})
        EXPECT_GT(MixRollingResistance(wheel, Named(loose)), 10 * paved) << loose;

    // Ice outweighs the wheel in the friction mix, so the grip falls below the midpoint of the two.
    const CSurfaceMaterial& ice = Named("ICE");
    // Equal weights would land exactly on the midpoint, so falling below it here and above it on
    // concrete shows that the weights differ.
    EXPECT_LT(MixStaticFriction(wheel, ice), (wheel.staticFriction + ice.staticFriction) / 2.0);
    EXPECT_GT(MixStaticFriction(wheel, concrete), (wheel.staticFriction + concrete.staticFriction) / 2.0);
    EXPECT_LT(MixSlidingFriction(wheel, ice), MixSlidingFriction(wheel, concrete));
    // Ice bounces the wheel back more than concrete; mud and snow swallow the bounce.
    EXPECT_GT(MixRestitution(wheel, ice), MixRestitution(wheel, concrete));
    for (const char* soft : {"MUD", "SNOW"})
        EXPECT_LT(MixRestitution(wheel, Named(soft)), MixRestitution(wheel, concrete)) << soft;
}

TEST(SurfaceMaterialTest, IndexesPastTheTableGiveConcrete) {
    // 23 is the first index past the table's 23 records, and 0xFFFFFFFF is what -1 becomes when
    // unsigned.
    for (uint32_t index : {23u, 24u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(&GetSurfaceMaterial(index), &GetSurfaceMaterial(0)) << index;
        EXPECT_EQ(std::string(GetSurfaceMaterialName(index)), "CONCRETE") << index;
        CSurfaceMaterial copy{};
        // Starts from a wrong index, so reading 0 afterwards proves that the copy wrote it.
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
    // Rolling resistance is a sum and not a mean: 0.122 * 0.02 = 0.00244.
    EXPECT_NEAR(MixRollingResistance(wheel, grass), (0.002 + 0.12) * 0.02, 1e-9);
    for (uint32_t i = 0; i < 23; ++i) {
        const CSurfaceMaterial& m = GetSurfaceMaterial(i);
        // A material mixed with itself must give back its own value without rounding, whatever its
        // weight.
        EXPECT_EQ(MixStaticFriction(m, m), double(m.staticFriction)) << i;
        EXPECT_EQ(MixSlidingFriction(m, m), double(m.slidingFriction)) << i;
        EXPECT_EQ(MixRestitution(m, m), double(m.restitution)) << i;
    }
}
