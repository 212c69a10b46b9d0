// Vehicle meshes made in code: part children placed in a parent mesh, wheel placements with
// their blobs, and a whole four-wheel mesh with the placements a vehicle description reads.
#pragma once

#include <memory>
#include <string>

#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/VehicleDescription.h"
#include "engine/scene/ShadedMesh.h"

// A child part of the parent, placed at `at`, its box reaching radius above and below its origin.
inline ShadedMesh& AddPart(ShadedMesh& parent, const std::string& name, const CVector3& at, float radius) {
    auto* child = new ShadedMesh;
    child->name = name;
    child->bounds = CBoundingBox(CVector3(-radius, -0.1f, -radius), CVector3(radius, 0.1f, radius));
    MeshAttachPoint placing;
    placing.xform.translation = at;
    const uint32_t point = parent.AddAttachPoint(placing);
    child->parent = &parent;
    child->parentPlacement = int32_t(point);
    parent.childAttachPoints.push_back(point);
    parent.children.push_back(child);
    return *child;
}

inline void AddWheelPlacement(ShadedMesh& wheel, const CVector3& end, const CWheelDescription& blob) {
    uint8_t bytes[CWheelDescription::kBytes];
    blob.Write(bytes);
    MeshAttachPoint p;
    p.id = VehiclePlacementIds::Wheel;
    p.xform.translation = end;
    p.SetBlob(bytes, sizeof bytes);
    wheel.AddAttachPoint(p);
}

inline void AddBlobPlacement(ShadedMesh& mesh, uint32_t id, const void* blob, uint32_t length,
                             const CVector3& at = CVector3()) {
    MeshAttachPoint p;
    p.id = id;
    p.xform.translation = at;
    p.SetBlob(blob, length);
    mesh.AddAttachPoint(p);
}

// A vehicle mesh of the given parameters: its mass in four points, two collision spheres, and one
// or two pairs of wheels of radius 0.3 hanging 0.25 below their top of travel at
// (+-0.8, +-0.6, -0.3), the first pair in front.
inline CWheelDescription SoftWheel() {
    CWheelDescription w;
    w.damping = 2000.0f;
    w.stiffness = 15000.0f;
    return w;
}

inline std::unique_ptr<ShadedMesh> VehicleMesh(const CVehicleParameters& vehicle, int wheels = 4, float mass = 200.0f,
                                               const CWheelDescription& wheel = SoftWheel(),
                                               const char* name = "cart") {
    auto mesh = std::make_unique<ShadedMesh>();
    mesh->name = name;
    mesh->bounds = CBoundingBox(CVector3(-1, -0.6f, -0.2f), CVector3(1, 0.6f, 0.3f));
    uint8_t bytes[CVehicleParameters::kBytes];
    vehicle.Write(bytes);
    AddBlobPlacement(*mesh, VehiclePlacementIds::Vehicle, bytes, sizeof bytes);
    // The mass over the wheels, so pitching and rolling load a wheel like its share does.
    const float massBlob[2] = {mass * 0.25f, 0.3f};
    for (const CVector3& at : {CVector3(0.8f, 0.6f, 0), CVector3(0.8f, -0.6f, 0), CVector3(-0.8f, 0.6f, 0),
                               CVector3(-0.8f, -0.6f, 0)})
        AddBlobPlacement(*mesh, RigidPlacementIds::PointMass, massBlob, sizeof massBlob, at);
    const float sphere = 0.4f;
    for (float x : {-0.5f, 0.5f}) AddBlobPlacement(*mesh, RigidPlacementIds::Sphere, &sphere, 4, CVector3(x, 0, 0.1f));
    const CVector3 hubs[] = {{0.8f, 0.6f, -0.3f}, {0.8f, -0.6f, -0.3f}, {-0.8f, 0.6f, -0.3f}, {-0.8f, -0.6f, -0.3f}};
    for (int i = 0; i < wheels && i < 4; ++i) {
        ShadedMesh& w = AddPart(*mesh, "wheel=" + std::to_string(i + 1), hubs[i], 0.3f);
        AddWheelPlacement(w, CVector3(0, 0, 0.25f), wheel);
    }
    return mesh;
}

// A vehicle mesh with a two-wheeled trailer as its alternate: the trailer hangs 2.5 behind at
// the main mesh's placement, its hitch (placement 50002) at its front.
// Hangs the trailer (a vehicle mesh of its own) as the mesh's alternate: 2.5 behind at the main
// mesh's placement, its hitch (placement 50002) at its front.
inline void CoupleTrailer(ShadedMesh& mesh, std::unique_ptr<ShadedMesh> trailer) {
    AddBlobPlacement(*trailer, VehiclePlacementIds::Hitch, nullptr, 0, CVector3(1.2f, 0, 0));
    MeshAttachPoint placing;
    placing.xform.translation = CVector3(-1.3f, 0, 0);
    const uint32_t point = mesh.AddAttachPoint(placing);
    trailer->parent = &mesh;
    trailer->parentPlacement = int32_t(point);
    mesh.childAttachPoints.push_back(point);
    mesh.children.push_back(trailer.release());
}

inline std::unique_ptr<ShadedMesh> CoupledVehicleMesh(const CVehicleParameters& vehicle) {
    auto mesh = VehicleMesh(vehicle);
    CoupleTrailer(*mesh, VehicleMesh(vehicle, 2, 100.0f, SoftWheel(), "trailer"));
    return mesh;
}
