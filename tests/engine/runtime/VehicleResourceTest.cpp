/*
 * Builds vehicle descriptions from generated meshes and checks the parameters, wheels, collision
 * spheres and mass read out of them. A successful build takes over the mesh, and
 * ReleaseVehicleResource then frees both; a refused build leaves the mesh with the caller. That is
 * why the tests pass release() where they expect success and get() where they expect null. A child
 * mesh can supply a second, coupled description, which is built, refused and freed together with
 * the main one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/physics/VehicleDescription.h"
#include "engine/runtime/ResourceCreators.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/DebugOutput.h"
#include "tests/engine/physics/VehicleFixtures.h"
#include "tests/support/EngineState.h"

namespace {

// Counts placements on the mesh itself, which shows whether a build has added any to it.
size_t CountPlacements(const ShadedMesh& mesh, uint32_t id) {
    std::vector<uint32_t> found;
    mesh.CollectAttachPoints(id, found);
    return found.size();
}

class VehicleResourceTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ResetEngineState(); }
};

TEST_F(VehicleResourceTest, BuildsBlocksWheelsAndRigidPartWithDefaultsForMissingPlacements) {
    CVehicleParameters p;
    p.driveKind = DriveKind::LastPair;
    auto mesh = VehicleMesh(p, 4, 250.0f);
    // Kept for the later checks, because release() below leaves the unique_ptr empty.
    ShadedMesh* raw = mesh.get();
    auto* d = static_cast<CVehicleDescription*>(BuildVehicleDescription(mesh.release()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mesh, raw);
    EXPECT_EQ(d->vehicle.driveKind, DriveKind::LastPair);
    // No placements 52 and 59: their blocks keep the defaults.
    EXPECT_FLOAT_EQ(d->damage.damageLimit, 100.0f);
    EXPECT_FLOAT_EQ(d->damage.contactDamageFactor, 0.0001f);
    EXPECT_EQ(d->inventory[0], 100u);
    EXPECT_EQ(d->inventory[1], 400u);
    EXPECT_EQ(d->inventory[2], 16u);
    ASSERT_EQ(d->wheelCount, 4u);
    ASSERT_EQ(d->wheels.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d->wheels[i].wheelPart, i);
        EXPECT_NEAR(d->wheels[i].travel, 0.25f, 1e-5f);
        EXPECT_NEAR(d->wheels[i].radius, 0.3f, 1e-5f);
    }
    // The front wheels sit ahead of the rear ones in body space, whatever the centre of mass.
    EXPECT_GT(d->wheels[0].restCentre.x, d->wheels[2].restCentre.x);
    // Two authored spheres plus one per wheel at its top of travel.
    EXPECT_EQ(CountPlacements(*raw, RigidPlacementIds::Sphere), 6u);
    EXPECT_EQ(d->rootSphere.childCount, 6u);
    EXPECT_NEAR(d->massProperties.mass, 250.0f, 1e-2f);
    EXPECT_EQ(d->alternate, nullptr);
    ReleaseVehicleResource(d);
}

TEST_F(VehicleResourceTest, TorqueCurveWithoutPointsOrWithMoreThanEightIsRefusedUntouched) {
    // One to eight points are accepted. 0 and 9 lie just outside both limits, and 1000 is far
    // beyond the upper one.
    for (uint32_t count : {0u, 9u, 1000u}) {
        CVehicleParameters p;
        p.torquePointCount = count;
        auto mesh = VehicleMesh(p);
        // Created anew in each pass, so a message from an earlier count cannot satisfy the search.
        platform::DebugCapture capture;
        EXPECT_EQ(BuildVehicleDescription(mesh.get()), nullptr) << count;
        EXPECT_NE(capture.Text().find("torque curve of " + std::to_string(count) + " points"), std::string::npos);
        // Still the two authored spheres: the curve is checked before any wheel sphere is added.
        EXPECT_EQ(CountPlacements(*mesh, RigidPlacementIds::Sphere), 2u) << "the mesh was changed";
    }
    // A bad curve on the alternate refuses the whole family.
    CVehicleParameters good, bad;
    bad.torquePointCount = 0;
    // The main mesh gets a valid curve, so only the trailer's data can cause the refusal.
    auto mesh = CoupledVehicleMesh(good);
    uint8_t bytes[CVehicleParameters::kBytes];
    bad.Write(bytes);
    ShadedMesh* trailer = mesh->children.back();
    // Overwrites the trailer's vehicle block in place with the bad parameters. The index is used
    // unchecked, so the trailer must have that placement.
    trailer->attachPoints[size_t(trailer->FindAttachPoint(VehiclePlacementIds::Vehicle))].SetBlob(bytes, sizeof bytes);
    EXPECT_EQ(BuildVehicleDescription(mesh.get()), nullptr);
}

TEST_F(VehicleResourceTest, AlternateChildBecomesTheCoupledDescriptionAndIsMarked) {
    auto mesh = CoupledVehicleMesh(CVehicleParameters());
    // Taken before release(), after which the mesh can no longer be reached through the
    // unique_ptr.
    ShadedMesh* trailer = mesh->children.back();
    auto* d = static_cast<CVehicleDescription*>(BuildVehicleDescription(mesh.release()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->wheelCount, 4u);
    ASSERT_NE(d->alternate, nullptr);
    EXPECT_EQ(d->alternate->mesh, trailer);
    // The trailer has its own wheels and mass: two wheels and 100, apart from the four wheels of
    // the main vehicle.
    EXPECT_EQ(d->alternate->wheelCount, 2u);
    EXPECT_NEAR(d->alternate->massProperties.mass, 100.0f, 1e-2f);
    EXPECT_TRUE(trailer->flags & 0x4);
    // The trailer's mesh belongs to the main mesh: one release frees everything once.
    ReleaseVehicleResource(d);
}

}  // namespace
