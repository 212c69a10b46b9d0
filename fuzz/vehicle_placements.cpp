// Vehicle meshes of any bytes: each record is a selector byte (vehicle, damage, inventory or a
// wheel child's placement 53), a little-endian u16 length and that many blob bytes. Building the
// description reads no blob beyond its length; a description that is built has a torque curve of
// 1 to 8 points and one wheel per wheel child, each with a unit axis or no travel, and a refused
// mesh is left as it came.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/physics/VehicleDescription.h"
#include "engine/runtime/ResourceCreators.h"
#include "engine/scene/ShadedMesh.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* mesh = new ShadedMesh;
    mesh->CreateProcedural("fuzz", 1, 0, 0, 0, 0, 1);
    MeshAttachPoint vehicle;
    vehicle.id = VehiclePlacementIds::Vehicle;
    mesh->AddAttachPoint(vehicle);
    uint32_t wheels = 0;
    size_t at = 0;
    while (at + 3 <= size && mesh->attachPoints.size() < 16) {
        const uint8_t selector = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        MeshAttachPoint p;
        p.xform.translation = CVector3(float(selector >> 2) * 0.1f, 0.0f, 0.0f);
        p.SetBlob(data + at, uint32_t(length));
        at += length;
        switch (selector & 3) {
        case 0: mesh->attachPoints[0].SetBlob(p.data.data(), p.dataLength); break;
        case 1: p.id = VehiclePlacementIds::Damage; mesh->AddAttachPoint(p); break;
        case 2: p.id = VehiclePlacementIds::Inventory; mesh->AddAttachPoint(p); break;
        default: {
            auto* wheel = new ShadedMesh;
            wheel->CreateProcedural(("wheel=" + std::to_string(wheels + 1)).c_str(), 1, 0, 0, 0, 0, 1);
            wheel->name = "wheel=" + std::to_string(++wheels);
            p.id = VehiclePlacementIds::Wheel;
            wheel->AddAttachPoint(p);
            MeshAttachPoint placing;
            const uint32_t point = mesh->AddAttachPoint(placing);
            wheel->parent = mesh;
            wheel->parentPlacement = int32_t(point);
            mesh->childAttachPoints.push_back(point);
            mesh->children.push_back(wheel);
            break;
        }
        }
    }
    const size_t placements = mesh->attachPoints.size();
    auto* d = static_cast<CVehicleDescription*>(BuildVehicleDescription(mesh));
    if (!d) {
        Check(mesh->attachPoints.size() == placements);
        delete mesh;
        return 0;
    }
    Check(d->vehicle.HasValidTorqueCurve());
    Check(d->wheelCount == wheels && d->wheels.size() == wheels);
    for (const CWheelDescription& w : d->wheels)
        Check(w.travel == 0.0f || std::fabs(w.suspensionAxis.Length() - 1.0f) < 1e-3f);
    ReleaseVehicleResource(d);
    return 0;
}
