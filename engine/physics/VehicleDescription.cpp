/*
 * Turns binary blobs into vehicle, body damage and wheel settings, and computes torque and
 * steering rates from them. Reading goes through Overlay, which first calls the block's Write, so
 * the field orders in ReadOver and Write must stay identical. The wheel also takes its radius,
 * rest position, travel and related parts from the mesh. FindMeshParts reads the wheel's blob on
 * the way, because the spin inertia needs the mass.
 */
#include "engine/physics/VehicleDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Tokenizer.h"
#include "engine/physics/DamageInfo.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"

namespace {

constexpr float kFullSteerSpeed = 27.77f;  // 100 km/h
constexpr float kSideSlideFactor = 1.5f;

// Serialise the defaults, lay the blob over them, read the result back: a blob shorter than
// the block changes only the bytes it has.
template <uint32_t N, typename Block, typename Reader>
void Overlay(Block& block, const uint8_t* blob, uint32_t length, Reader read) {
    uint8_t bytes[N];
    block.Write(bytes);
    // Bytes past N are ignored, and a null blob just reads the present values back. A blob of 6
    // bytes replaces the first four-byte field and two bytes of the second, so lengths should end
    // on a field boundary.
    if (blob) std::memcpy(bytes, blob, std::min(length, N));
    platform::ByteReader in(bytes, N);
    read(in);
}

// w must hold at least n bytes, so a field added to or removed from a Write needs a matching
// change of kBytes.
void CopyOut(const platform::ByteWriter& w, uint8_t* out, size_t n) { std::memcpy(out, w.Buffer().data(), n); }

// The whole number after the key in a part name ("wheel=2"), 0 without one.
int PartNumber(const std::string& name, const char* key) { return int(ReadTextFloat(name.c_str(), key)); }

}  // namespace

CVehicleParameters::CVehicleParameters() {
    // Starts at 1, so the first point keeps the value its declaration gives it.
    for (uint32_t i = 1; i < kMaxTorquePoints; ++i) torqueCurve[i] = {0.0f, 0.0f};
}

void CVehicleParameters::ReadOver(const uint8_t* blob, uint32_t length) {
    Overlay<kBytes>(*this, blob, length, [this](platform::ByteReader& in) {
        driveKind = in.U32();
        for (float* f : {&maxSteerAngle, &steerRateAtRest, &steerReturnRateAtRest, &steerRateAtSpeed,
                         &steerReturnRateAtSpeed, &unread24, &rearCounterSteer})
            *f = in.F32();
        torquePointCount = in.U32();
        for (TorquePoint& p : torqueCurve) {
            p.rimSpeed = in.F32();
            p.torque = in.F32();
        }
        for (float* f : {&boostCapacity, &boostAtStart, &boostRecharge, &boostTorqueFactor, &boostThrust,
                         &handbrakeYawTorque, &driveScale, &jumpSpeed, &throttleRampRate, &analogSteerScale,
                         &analogSteerExponent, &modifierExponentAtRest, &modifierExponentAtSpeed, &unread152,
                         &fuelAtStart, &fuelCapacity, &fuelUse})
            *f = in.F32();
    });
}

void CVehicleParameters::Write(uint8_t out[kBytes]) const {
    platform::ByteWriter w;
    w.U32(driveKind);
    for (float f : {maxSteerAngle, steerRateAtRest, steerReturnRateAtRest, steerRateAtSpeed, steerReturnRateAtSpeed,
                    unread24, rearCounterSteer})
        w.F32(f);
    w.U32(torquePointCount);
    for (const TorquePoint& p : torqueCurve) {
        w.F32(p.rimSpeed);
        w.F32(p.torque);
    }
    for (float f : {boostCapacity, boostAtStart, boostRecharge, boostTorqueFactor, boostThrust, handbrakeYawTorque,
                    driveScale, jumpSpeed, throttleRampRate, analogSteerScale, analogSteerExponent,
                    modifierExponentAtRest, modifierExponentAtSpeed, unread152, fuelAtStart, fuelCapacity, fuelUse})
        w.F32(f);
    CopyOut(w, out, kBytes);
}

float CVehicleParameters::GetDriveTorque(float x) const {
    // Descriptions with a count outside 1..8 are refused when built; the clamp keeps a block
    // filled by hand inside its array all the same.
    const uint32_t n = std::clamp<uint32_t>(torquePointCount, 1, kMaxTorquePoints);
    const TorquePoint* p = torqueCurve;
    // Outside the curve the torque stays at the nearest end's value. Between points it is linear:
    // with (10, 200) and (20, 100), x = 15 gives t = 0.5 and a torque of 150.
    if (x <= p[0].rimSpeed) return p[0].torque;
    if (x >= p[n - 1].rimSpeed) return p[n - 1].torque;
    uint32_t i = 1;
    while (i < n && !(p[i].rimSpeed > x)) ++i;
    // Reached only when a NaN defeats the comparisons above; otherwise the last point, lying above
    // x, has stopped the loop.
    if (i >= n) return p[n - 1].torque;
    // The loop leaves point i above x and point i - 1 at or below it, so span is positive even
    // where the curve repeats a speed.
    const float span = p[i].rimSpeed - p[i - 1].rimSpeed;
    const float t = std::clamp((x - p[i - 1].rimSpeed) / span, 0.0f, 1.0f);
    return p[i - 1].torque + (p[i].torque - p[i - 1].torque) * t;
}

float CVehicleParameters::GetSteerRate(float s) const {
    // s is in metres per second. At 13.885 the result is halfway between the two rates; negative
    // speeds count as rest, and higher ones than kFullSteerSpeed keep the rate at speed.
    const float t = std::clamp(s / kFullSteerSpeed, 0.0f, 1.0f);
    return steerRateAtRest + (steerRateAtSpeed - steerRateAtRest) * t;
}

float CVehicleParameters::GetSteerReturnRate(float s) const {
    const float t = std::clamp(s / kFullSteerSpeed, 0.0f, 1.0f);
    return steerReturnRateAtRest + (steerReturnRateAtSpeed - steerReturnRateAtRest) * t;
}

void CBodyDamageParameters::ReadOver(const uint8_t* blob, uint32_t length) {
    Overlay<kBytes>(*this, blob, length, [this](platform::ByteReader& in) {
        for (float* f : {&damageLimit, &impactThreshold, &unread8, &unread12, &impactDamageFactor, &contactThreshold,
                         &contactDamageFactor, &damageFractionFactor})
            *f = in.F32();
    });
}

void CBodyDamageParameters::Write(uint8_t out[kBytes]) const {
    platform::ByteWriter w;
    for (float f : {damageLimit, impactThreshold, unread8, unread12, impactDamageFactor, contactThreshold,
                    contactDamageFactor, damageFractionFactor})
        w.F32(f);
    CopyOut(w, out, kBytes);
}

void CBodyDamageParameters::CopyTo(CDamageInfo& d) const {
    // Only these eight members of d change. The two unread values are carried along too, so
    // nothing from the block is dropped.
    d.maximumDamage = damageLimit;
    d.impactThreshold = impactThreshold;
    d.reserved0 = unread8;
    d.reserved1 = unread12;
    d.impactMultiplier = impactDamageFactor;
    d.contactThreshold = contactThreshold;
    d.contactMultiplier = contactDamageFactor;
    d.inverseMaximum = damageFractionFactor;
}

CWheelDescription::CWheelDescription() {
    CopySurfaceMaterial(tyreMaterial, SurfaceMaterialIndex::DefaultWheel);
    CopySurfaceMaterial(sideMaterial, SurfaceMaterialIndex::DefaultWheel);
    // Scales the default only: 0.8 would become 1.2. A blob long enough to cover sideMaterial
    // replaces the scaled value as it stands.
    sideMaterial.slidingFriction *= kSideSlideFactor;
}

void CWheelDescription::ReadOver(const uint8_t* blob, uint32_t length) {
    Overlay<kBytes>(*this, blob, length, [this](platform::ByteReader& in) {
        damping = in.F32();
        stiffness = in.F32();
        mass = in.F32();
        share = in.F32();
        tyreMaterial = ReadSurfaceMaterial(in);
        sideMaterial = ReadSurfaceMaterial(in);
        partShown = in.U8();
        partPosed = in.U8();
    });
}

void CWheelDescription::Write(uint8_t out[kBytes]) const {
    platform::ByteWriter w;
    for (float f : {damping, stiffness, mass, share}) w.F32(f);
    WriteSurfaceMaterial(w, tyreMaterial);
    WriteSurfaceMaterial(w, sideMaterial);
    w.U8(partShown);
    w.U8(partPosed);
    // Fills the two single bytes up to a group of four. ReadOver leaves this padding unread.
    w.Zeros(2);
    CopyOut(w, out, kBytes);
}

bool CWheelDescription::FindMeshParts(const ShadedMesh& wheel) {
    wheelPart = suspensionPart = axlePart = drivetrainPart = kNoPart;
    const ShadedMesh* parent = wheel.parent;
    // Siblings belong to this wheel when their number matches, so "wheel=2" pairs with
    // "suspension=2" and an unnumbered wheel with unnumbered parts. If several siblings match, the
    // last one is kept.
    const int n = PartNumber(wheel.name, "wheel");
    if (parent) {
        for (uint32_t j = 0; j < parent->children.size(); ++j) {
            const ShadedMesh* c = parent->children[j];
            if (!c) continue;
            if (c == &wheel) {
                wheelPart = j;
            } else if (c->name.find("suspension") != std::string::npos) {
                if (PartNumber(c->name, "suspension") == n) suspensionPart = j;
            } else if (c->name.find("axle") != std::string::npos) {
                if (PartNumber(c->name, "axle") == n) axlePart = j;
            } else if (c->name.find("drivetrain") != std::string::npos) {
                if (PartNumber(c->name, "drivetrain") == n) drivetrainPart = j;
            }
        }
    }
    // Takes the wheel's height along z as its diameter: bounds from -0.3 to 0.3 give a radius of
    // 0.3.
    radius = (wheel.bounds.maximum.z - wheel.bounds.minimum.z) * 0.5f;
    const int at = wheel.FindAttachPoint(VehiclePlacementIds::Wheel);
    CXForm placing;
    if (parent && wheel.parentPlacement >= 0 && size_t(wheel.parentPlacement) < parent->attachPoints.size())
        placing = parent->attachPoints[size_t(wheel.parentPlacement)].xform;
    restCentre = placing.translation;
    travel = 0.0f;
    if (at >= 0) {
        const MeshAttachPoint& p = wheel.attachPoints[size_t(at)];
        // The smaller of the stated length and the bytes held keeps the read inside data. The
        // values are laid over the current ones, not over fresh defaults.
        ReadOver(p.data.data(), uint32_t(std::min<size_t>(p.dataLength, p.data.size())));
        // Brings the wheel's attach point into the parent's frame, where restCentre already is. An
        // offset of (0, 0, 0.2) gives a travel of 0.2 along (0, 0, 1).
        const CVector3 q = placing.TransformPoint(p.xform.translation);
        const float length = (q - restCentre).Length();
        // A wheel without travel keeps the upward axis and simply never moves along it.
        if (length > 0.0f) {
            travel = length;
            suspensionAxis = (q - restCentre) * (1.0f / length);
        }
    }
    // Inertia of a solid cylinder about its axis, so it must follow both radius and ReadOver,
    // which may change mass. A mass of 20 and a radius of 0.3 give 0.9.
    spinInertia = 0.5f * mass * radius * radius;
    // On false the fields are still filled as far as possible: the radius from the bounds, the
    // inertia from the current mass, and zero travel when the attach point is absent.
    return parent && at >= 0;
}

CVehicleDescription::~CVehicleDescription() {
    // The alternate's mesh is a child of this description's mesh, which frees it.
    if (alternate) alternate->mesh = nullptr;
    // The alternate is owned here, so nothing else may delete it. Deleting null does nothing,
    // which covers a description without one.
    delete alternate;
}
