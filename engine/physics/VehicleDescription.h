// The shared description of a vehicle mesh: its rigid-body part, the vehicle, damage and
// inventory blocks that the mesh's placements carry, one wheel description per wheel child, and
// optionally an alternate description for a coupled second body. Each block is stored in its
// placement blob byte for byte, little-endian; a short blob leaves the rest at the defaults.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/SurfaceMaterial.h"

class CDamageInfo;
class ShadedMesh;

namespace VehiclePlacementIds {
constexpr uint32_t Vehicle = 51;
constexpr uint32_t Damage = 52;
constexpr uint32_t Wheel = 53;
constexpr uint32_t Origin = 55;
constexpr uint32_t SoundTable = 57;
constexpr uint32_t Inventory = 59;
constexpr uint32_t Thruster = 106;
constexpr uint32_t Hitch = 50002;
}  // namespace VehiclePlacementIds

namespace DriveKind {
constexpr uint32_t FirstPair = 0;
constexpr uint32_t LastPair = 1;
constexpr uint32_t BothPairs = 2;
constexpr uint32_t None = 3;  // thrusters only
}  // namespace DriveKind

struct TorquePoint {
    float rimSpeed;
    float torque;
};

class CVehicleParameters {
public:
    static constexpr uint32_t kBytes = 168;
    static constexpr uint32_t kMaxTorquePoints = 8;

    CVehicleParameters();
    ~CVehicleParameters() {}

    // The block over the first length bytes of a blob (at most 168).
    void ReadOver(const uint8_t* blob, uint32_t length);
    void Write(uint8_t out[kBytes]) const;
    // The curve holds between 1 and 8 points.
    bool HasValidTorqueCurve() const { return torquePointCount >= 1 && torquePointCount <= kMaxTorquePoints; }

    float GetDriveTorque(float rimSpeed) const;
    float GetSteerRate(float speed) const;
    float GetSteerReturnRate(float speed) const;

    uint32_t driveKind = DriveKind::FirstPair;
    float maxSteerAngle = 0.78f;
    float steerRateAtRest = 5.0f;
    float steerReturnRateAtRest = 8.0f;
    float steerRateAtSpeed = 0.2f;
    float steerReturnRateAtSpeed = 0.2f;
    float unread24 = 0.4f;
    float rearCounterSteer = 0.0f;
    uint32_t torquePointCount = 1;
    TorquePoint torqueCurve[kMaxTorquePoints] = {{0.0f, 3000.0f}};
    float boostCapacity = 8.0f;
    float boostAtStart = 4.0f;
    float boostRecharge = 0.08f;
    float boostTorqueFactor = 2.5f;
    float boostThrust = 0.0f;
    float handbrakeYawTorque = 10000.0f;
    float driveScale = 1.0f;
    float jumpSpeed = 10.0f;
    float throttleRampRate = 1.0f;
    float analogSteerScale = 0.02f;
    float analogSteerExponent = 1.0f;
    float modifierExponentAtRest = 1.0f;
    float modifierExponentAtSpeed = 1.0f;
    float unread152 = 40.0f;
    float fuelAtStart = 50.0f;
    float fuelCapacity = 50.0f;
    float fuelUse = 1.0f;
};

// The damage thresholds and factors of a body (placement 52, 32 bytes).
struct CBodyDamageParameters {
    static constexpr uint32_t kBytes = 32;

    void ReadOver(const uint8_t* blob, uint32_t length);
    void Write(uint8_t out[kBytes]) const;
    void CopyTo(CDamageInfo& damage) const;

    float damageLimit = 100.0f;
    float impactThreshold = 256.0f;
    float unread8 = 300.0f;
    float unread12 = 4.0f;
    float impactDamageFactor = 0.2f;
    float contactThreshold = 30000.0f;
    float contactDamageFactor = 0.0001f;
    float damageFractionFactor = 0.01f;
};

class CWheelDescription {
public:
    static constexpr uint32_t kBytes = 84;  // the part a wheel's placement 53 fills
    static constexpr uint32_t kNoPart = 0xFFFFFFFFu;

    CWheelDescription();

    void ReadOver(const uint8_t* blob, uint32_t length);
    void Write(uint8_t out[kBytes]) const;

    // Fills the description from a wheel child of a loaded mesh (wheel.parent) and its parent.
    // False, with the placement fields at their defaults and no travel, when the child has no
    // parent or no placement 53.
    bool FindMeshParts(const ShadedMesh& wheel);

    float damping = 5000.0f;
    float stiffness = 20000.0f;
    float mass = 10.0f;
    float share = 0.25f;
    CSurfaceMaterial tyreMaterial;
    CSurfaceMaterial sideMaterial;
    uint8_t partShown = 1;
    uint8_t partPosed = 1;

    uint32_t wheelPart = kNoPart;
    uint32_t suspensionPart = kNoPart;
    uint32_t axlePart = kNoPart;
    uint32_t drivetrainPart = kNoPart;
    CVector3 restCentre;
    CVector3 suspensionAxis{0.0f, 0.0f, 1.0f};  // kept when a wheel has no travel
    float travel = 0.0f;
    float radius = 0.0f;
    float spinInertia = 0.0f;
};

// Built by the resource registry (BuildVehicleDescription); the rigid-body part owns the mesh.
class CVehicleDescription : public CRigidBodyDescription {
public:
    CVehicleDescription() = default;
    ~CVehicleDescription();

    CVehicleParameters vehicle;
    CBodyDamageParameters damage;
    uint32_t inventory[33] = {100, 400, 16};
    uint32_t wheelCount = 0;
    std::vector<CWheelDescription> wheels;
    CVehicleDescription* alternate = nullptr;  // owned
};
