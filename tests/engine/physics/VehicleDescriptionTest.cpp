/*
 * Checks how vehicle, damage and wheel settings get their values from raw bytes and from mesh
 * parts. The parameter tests serialise a block with Write and lay it, or only its first bytes,
 * over a default object with ReadOver, so that whatever the bytes do not reach must still hold its
 * default. The wheel tests build a parent mesh with AddPart and AddWheelPlacement and let
 * FindMeshParts collect numbers, geometry and blob settings from it. Parts are numbered by their
 * order among the parent's children, so the order of the AddPart calls decides the expected
 * numbers.
 */
#include "engine/physics/VehicleDescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "engine/physics/DamageInfo.h"
#include "engine/scene/ShadedMesh.h"
#include "tests/engine/physics/VehicleFixtures.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

TEST(VehicleParameters, TorqueCurveInterpolatesAndHoldsItsEnds) {
    CVehicleParameters single;
    // The default curve is flat: speeds below, at and above zero must give the same 3000.
    for (float x : {-5.0f, 0.0f, 7.0f, 60.0f}) EXPECT_FLOAT_EQ(single.GetDriveTorque(x), 3000.0f) << x;

    CVehicleParameters two;
    two.torquePointCount = 2;
    two.torqueCurve[0] = {0.0f, 100.0f};
    two.torqueCurve[1] = {10.0f, 300.0f};
    const struct {
        float x, torque;
    } cases[] = {{5.0f, 200.0f}, {-1.0f, 100.0f}, {12.0f, 300.0f}, {2.5f, 150.0f}, {10.0f, 300.0f}};
    // Between the points the torque is linear: 2.5 is a quarter of the way from 0 to 10, so 100 +
    // 0.25 * 200 = 150. Speeds outside 0 to 10 hold the nearer end.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(two.GetDriveTorque(c.x), c.torque) << c.x;

    // A count outside 1..8 never reads outside the eight points.
    two.torquePointCount = 0;
    // With a count of 0 the first point's torque is the answer, where the two points would have
    // given 200.
    EXPECT_FLOAT_EQ(two.GetDriveTorque(5.0f), 100.0f);
    two.torquePointCount = 200;
    EXPECT_TRUE(std::isfinite(two.GetDriveTorque(50.0f)));
    EXPECT_FALSE(two.HasValidTorqueCurve());
}

TEST(VehicleParameters, SteeringRatesBlendFromRestToFullSpeed) {
    CVehicleParameters p;
    const struct {
        float speed, rate, returnRate;
    } cases[] = {{0.0f, 5.0f, 8.0f}, {13.885f, 2.6f, 4.1f}, {27.77f, 0.2f, 0.2f}, {80.0f, 0.2f, 0.2f}, {-3.0f, 5.0f, 8.0f}};
    // 13.885 is half of 27.77, the speed where the blend ends, so the rates are halfway: (5 + 0.2)
    // / 2 = 2.6 and (8 + 0.2) / 2 = 4.1. A negative speed counts as rest, and speeds past the end
    // keep 0.2.
    for (const auto& c : cases) {
        EXPECT_NEAR(p.GetSteerRate(c.speed), c.rate, 1e-4f) << c.speed;
        EXPECT_NEAR(p.GetSteerReturnRate(c.speed), c.returnRate, 1e-4f) << c.speed;
    }
}

TEST(VehicleParameters, ShortBlobOverwritesOnlyItsOwnBytes) {
    CVehicleParameters authored;
    // Each authored value differs from its default, so a field shows by its value whether the blob
    // reached it.
    authored.driveKind = 2;
    authored.maxSteerAngle = 0.5f;
    authored.rearCounterSteer = 0.3f;
    authored.torquePointCount = 3;
    authored.torqueCurve[0] = {1.5f, 777.0f};
    authored.boostCapacity = 99.0f;
    uint8_t bytes[CVehicleParameters::kBytes];
    authored.Write(bytes);

    CVehicleParameters p;
    // The 40 bytes end in the middle of the first curve point: its rimSpeed is the last field
    // inside them and its torque the first one left alone.
    p.ReadOver(bytes, 40);
    EXPECT_EQ(p.driveKind, 2u);
    EXPECT_FLOAT_EQ(p.maxSteerAngle, 0.5f);
    EXPECT_FLOAT_EQ(p.rearCounterSteer, 0.3f);
    EXPECT_EQ(p.torquePointCount, 3u);
    EXPECT_FLOAT_EQ(p.torqueCurve[0].rimSpeed, 1.5f);
    EXPECT_FLOAT_EQ(p.torqueCurve[0].torque, 3000.0f);  // offset 40 is past the blob
    EXPECT_FLOAT_EQ(p.boostCapacity, 8.0f);
    EXPECT_FLOAT_EQ(p.fuelUse, 1.0f);

    // The whole block round-trips, the last field at offset 164.
    authored.fuelUse = 2.5f;
    authored.Write(bytes);
    float last;
    // The float is copied out because a byte array may not be aligned for a direct float read.
    std::memcpy(&last, bytes + 164, 4);
    EXPECT_FLOAT_EQ(last, 2.5f);
    CVehicleParameters whole;
    whole.ReadOver(bytes, sizeof bytes);
    EXPECT_FLOAT_EQ(whole.fuelUse, 2.5f);
    EXPECT_FLOAT_EQ(whole.boostCapacity, 99.0f);
}

TEST(VehicleParameters, DamageBlockFillsTheBodysDamagePart) {
    CBodyDamageParameters d;
    const float blob[2] = {40.0f, 10.0f};
    // Eight bytes hold only the first two floats, so the multiplier and the contact threshold
    // checked below are still the defaults.
    d.ReadOver(reinterpret_cast<const uint8_t*>(blob), 8);
    CDamageInfo info;
    d.CopyTo(info);
    EXPECT_FLOAT_EQ(info.maximumDamage, 40.0f);
    EXPECT_FLOAT_EQ(info.impactThreshold, 10.0f);
    EXPECT_FLOAT_EQ(info.impactMultiplier, 0.2f);
    EXPECT_FLOAT_EQ(info.contactThreshold, 30000.0f);
    EXPECT_FLOAT_EQ(info.inverseMaximum, 0.01f);
}

TEST(WheelDescription, DefaultsUseTheWheelMaterialWithAGrippierSide) {
    CWheelDescription w;
    const CSurfaceMaterial& wheel = GetSurfaceMaterial(SurfaceMaterialIndex::DefaultWheel);
    EXPECT_EQ(w.tyreMaterial.index, SurfaceMaterialIndex::DefaultWheel);
    // The side material is derived from the wheel material, so the expectation is taken from the
    // material table and follows it if the table changes.
    EXPECT_FLOAT_EQ(w.sideMaterial.slidingFriction, wheel.slidingFriction * 1.5f);
    EXPECT_FLOAT_EQ(w.share, 0.25f);
    EXPECT_EQ(w.partShown, 1);
}

TEST(WheelDescription, FindMeshPartsLinksPartsByNumberAndMeasuresTheSuspension) {
    // Wheels 1 and 2, a suspension for wheel 2, an axle for wheel 1, and a part whose name holds
    // both words (a suspension only, numbered 1).
    auto parent = std::make_unique<ShadedMesh>();
    ShadedMesh& p = *parent;
    // Mass and partPosed are changed from the defaults to prove that the first wheel's settings
    // come out of its placement's blob.
    CWheelDescription blob;
    blob.mass = 20.0f;
    blob.partPosed = 0;
    // The returned reference stays valid while more parts are added, because the parent stores
    // pointers to children allocated one by one.
    ShadedMesh& w1 = AddPart(p, "wheel=1", CVector3(1.0f, 0.5f, 0.2f), 0.3f);
    AddWheelPlacement(w1, CVector3(0, 0, 0.25f), blob);
    ShadedMesh& w2 = AddPart(p, "wheel=2", CVector3(-1.0f, 0.5f, 0.2f), 0.4f);
    // The placement's offset from the wheel's own origin gives both travel and axis: (0, 0.3, 0.4)
    // has length 0.5 and direction (0, 0.6, 0.8).
    AddWheelPlacement(w2, CVector3(0.0f, 0.3f, 0.4f), CWheelDescription());
    AddPart(p, "suspension=2", CVector3(), 0.1f);
    AddPart(p, "axle=1", CVector3(), 0.1f);
    AddPart(p, "suspension=1,axle=2", CVector3(), 0.1f);

    CWheelDescription d1, d2;
    EXPECT_TRUE(d1.FindMeshParts(w1));
    EXPECT_TRUE(d2.FindMeshParts(w2));
    EXPECT_EQ(d1.wheelPart, 0u);
    // Part 4 is "suspension=1,axle=2". It serves wheel 1 as suspension, and its axle word is
    // ignored, which is why wheel 2 ends up without an axle below.
    EXPECT_EQ(d1.suspensionPart, 4u);
    EXPECT_EQ(d1.axlePart, 3u);
    EXPECT_EQ(d2.wheelPart, 1u);
    EXPECT_EQ(d2.suspensionPart, 2u);
    EXPECT_EQ(d2.axlePart, CWheelDescription::kNoPart);
    EXPECT_EQ(d2.drivetrainPart, CWheelDescription::kNoPart);

    ExpectVec(d1.restCentre, {1.0f, 0.5f, 0.2f});
    EXPECT_NEAR(d1.travel, 0.25f, 1e-6f);
    ExpectVec(d1.suspensionAxis, {0, 0, 1});
    EXPECT_NEAR(d1.radius, 0.3f, 1e-6f);
    // The inertia is that of a solid disc, half the mass times the radius squared: 0.5 * 20 * 0.3
    // * 0.3 = 0.9. It needs the blob's mass and the measured radius together.
    EXPECT_NEAR(d1.spinInertia, 0.5f * 20.0f * 0.09f, 1e-5f);
    EXPECT_FLOAT_EQ(d1.mass, 20.0f);
    EXPECT_EQ(d1.partPosed, 0);
    EXPECT_NEAR(d2.travel, 0.5f, 1e-6f);
    ExpectVec(d2.suspensionAxis, {0, 0.6f, 0.8f});
}

TEST(WheelDescription, WheelWithoutItsPlacementKeepsDefaultsAndNoTravel) {
    auto parent = std::make_unique<ShadedMesh>();
    ShadedMesh& bare = AddPart(*parent, "wheel=1", CVector3(2, 0, 0), 0.3f);
    ShadedMesh& still = AddPart(*parent, "wheel=2", CVector3(3, 0, 0), 0.3f);
    AddWheelPlacement(still, CVector3(), CWheelDescription());  // the end point is the rest centre

    CWheelDescription a, b;
    // A missing wheel placement makes the call return false, yet the rest centre is still taken
    // from where the part hangs, as the last check shows.
    EXPECT_FALSE(a.FindMeshParts(bare));
    EXPECT_TRUE(b.FindMeshParts(still));
    for (const CWheelDescription* d : {&a, &b}) {
        EXPECT_EQ(d->travel, 0.0f);
        // A travel of zero length has no direction to normalise, so the axis must be straight up
        // in both cases.
        ExpectVec(d->suspensionAxis, {0, 0, 1});
        EXPECT_FLOAT_EQ(d->stiffness, 20000.0f);
    }
    ExpectVec(a.restCentre, {2, 0, 0});
}

}  // namespace
