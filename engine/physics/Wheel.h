// One wheel of a vehicle: a sphere that slides along a suspension axis fixed in the vehicle's
// body. Each step the vehicle sweeps it along the axis to find the ground, then the wheel works
// out its spring force in closed form and its tyre forces from the two surface materials, and
// adds them to the body's state. Other movers never find a wheel: it is not filed anywhere.
#pragma once

#include <cstdint>

#include "engine/core/Matrix33.h"
#include "engine/physics/ActiveCollisionObject.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/ForceAccumulator.h"
#include "engine/physics/VehicleDescription.h"

class CRigidCollisionBody;

class CWheel : public CActiveCollisionObject, public CForceAccumulator {
public:
    CWheel();
    ~CWheel() override = default;

    // The vehicle applies wheel forces itself.
    void Accumulate() override {}

    // Virtual operations in slot order.
    bool Intersect(GenericIntersection& query) override;
    CContactMessage* GetContactMessage(CCollisionObject* other) override;
    bool AcceptsContact(CCollisionObject*) override { return true; }
    bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) override;
    // The wheel's own sweep, reused every time: from the top of the travel to the proposed
    // extension along the present axis.
    GenericIntersection* CreateSweepQuery(float dt) override;
    void ApplyMove(COctree* octree, GenericIntersection& query) override;
    void OnMoveBlocked() override {}
    virtual void Unused() {}
    virtual void OnStaticContact(CContactMessage* message, const CIntersectionResult& result);
    virtual void OnBodyContact(CContactMessage* message, const CIntersectionResult& result);

    void Attach(CRigidCollisionBody* body, float extension, float extensionSpeed, const CWheelDescription& description);
    void UpdatePose(COctree* octree);
    CVector3 GetMountPoint() const;
    CVector3 GetAxis() const;
    CVector3 GetCentre() const;
    CVector3 GetLocalCentre() const;
    CVector3 GetLocalOffset() const;
    float GetLoadMass() const;
    void SetState(float extension, float extensionSpeed, float spinRate);
    void SetLocked(bool flag);
    CVector3 GetHubVelocity() const { return hubVelocity; }
    CVector3 GetContactPatchVelocity() const;
    float GetGroundSpinRate() const;
    void UpdateBump(float dt);
    void UpdateSuspension(float dt);
    void TyreContact(const CVector3& point, const CVector3& normal, const CSurfaceMaterial* ground);
    void ApplyDriveTorque(float torque, float dt);
    void UpdateTraction(float dt);

    bool HasContact() const { return hitObject != nullptr; }
    const CVector3& Axle() const { return orientation.row[1]; }

    CRigidCollisionBody* body = nullptr;  // not owned
    TMatrix orientation;
    CVector3 centre;
    float extension = 0.0f;
    float extensionSpeed = 0.0f;
    float radius = 0.0f;
    float bumpOffset = 0.0f;
    float bumpTarget = 0.0f;
    float nextExtension = 0.0f;
    float nextExtensionSpeed = 0.0f;
    float spinRate = 0.0f;
    float spinAngle = 0.0f;
    float steeringAngle = 0.0f;
    CVector3 suspensionForce;
    CVector3 hubVelocity;
    uint8_t grip = 0;
    uint8_t locked = 0;
    const CSurfaceMaterial* groundMaterial = nullptr;
    CWheelDescription description;
    CBodyContactMessage contactRecord;

private:
    float BodyMass() const;
    void AddForceAtCentre(const CVector3& force);

    BeamInfo sweep;
};
