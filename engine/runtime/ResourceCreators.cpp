/*
 * Loads meshes and textures from files as untyped resources and frees them again. A mesh file can
 * end up as a vehicle description, a rigid body description or a plain mesh, depending on its
 * attach points and on whether a builder accepts it; CreateMeshResource records the outcome in the
 * kind word. Since the result is a void pointer, the release function has to match that kind.
 * Vehicle building validates the mesh and its alternates first, then adds wheel spheres and builds
 * the descriptions recursively.
 */
#include "engine/runtime/ResourceCreators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/core/DebugPrintf.h"
#include "engine/core/FileLoader.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/VehicleDescription.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Settings.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"

namespace {

constexpr uint32_t kVehiclePlacement = 51;
constexpr uint32_t kRigidBodyPlacement = 50;
constexpr uint32_t kWheelPlacement = 53;
constexpr uint32_t kSpherePlacement = 2;
constexpr uint32_t kTargaOptions = 0x113;

std::mutex g_buildersMutex;
MeshDescriptionBuilder g_vehicleBuilder;
MeshDescriptionBuilder g_rigidBuilder;

// Replaces only the masked bits, so whatever else the word holds survives. The kind must lie
// within the mask.
void SetKind(uint32_t& kindWord, uint32_t kind) { kindWord = (kindWord & ~RESOURCE_KIND_MASK) | kind; }

}  // namespace

void SetMeshDescriptionBuilders(MeshDescriptionBuilder vehicle, MeshDescriptionBuilder rigidBody) {
    std::lock_guard<std::mutex> g(g_buildersMutex);
    g_vehicleBuilder = std::move(vehicle);
    g_rigidBuilder = std::move(rigidBody);
}

int MeshDetailLevelsToSkip() {
    const CSettings* s = GetSettings();
    const float detail = s ? s->detail[0] : 1.0f;
    // Full detail 1.0 skips nothing, 0.5 skips one level and 0 skips two. Fractions are cut, so
    // 0.6 still skips none, and a detail above 1 is held at 0.
    return std::max(0, int(std::trunc((1.0f - detail) * 2.0f)));
}

void* CreateMeshResource(const char* path, uint32_t& kindWord) {
    auto* mesh = new ShadedMesh;
    if (!mesh->Load(path, nullptr, MeshDetailLevelsToSkip(), true, false)) {
        delete mesh;
        return nullptr;
    }
    // The builders are copied under the lock and called after it is released, so a slow build
    // holds up nobody and a builder may itself call SetMeshDescriptionBuilders. An unset builder
    // is replaced by the default.
    MeshDescriptionBuilder vehicle, rigid;
    {
        std::lock_guard<std::mutex> g(g_buildersMutex);
        vehicle = g_vehicleBuilder ? g_vehicleBuilder : BuildVehicleDescription;
        rigid = g_rigidBuilder ? g_rigidBuilder : BuildRigidBodyDescription;
    }
    // The vehicle placement takes precedence. If its builder refuses the mesh, the result is a
    // plain mesh; the rigid body placement is not tried.
    if (mesh->FindAttachPoint(kVehiclePlacement) >= 0) {
        if (vehicle) {
            // On success only the description is returned, so the mesh is reachable through it
            // alone. A builder that returns null must leave the mesh intact, because it is then
            // returned as the resource itself.
            if (void* d = vehicle(mesh)) {
                SetKind(kindWord, RESOURCE_VEHICLE);
                return d;
            }
        }
    } else if (mesh->FindAttachPoint(kRigidBodyPlacement) >= 0 && rigid) {
        if (void* d = rigid(mesh)) {
            SetKind(kindWord, RESOURCE_RIGID_BODY);
            return d;
        }
    }
    SetKind(kindWord, RESOURCE_MESH);
    return mesh;
}

void* CreateTextureRecordResource(const char* path, uint32_t&) {
    uint32_t size = 0;
    uint8_t* bytes = ReadWholeFile(path, &size);
    if (!bytes) return nullptr;
    auto* texture = new CTexture;
    CFileLoader loader(path, CFileLoader::kWholeFile);
    const CSettings* s = GetSettings();
    // Without settings, hardware drawing is assumed.
    const bool hardware = !s || s->rasterizer != RasterizerKindSoftware;
    // The record reader reports its own problems; the texture is kept whatever it says.
    texture->ReadRecord(&loader, bytes, size, MeshDetailLevelsToSkip() != 0, hardware);
    // The software rasterizer reads the pixels when it first draws the texture; without the
    // file to read them from, it could never draw it.
    texture->fileRef = loader;
    FreeFileBuffer(bytes);
    return texture;
}

void* CreateTargaResource(const char* path, uint32_t&) {
    auto* texture = new CTexture;
    CFileLoader loader(path, CFileLoader::kWholeFile);
    // Unlike the record loader above, a failed read here discards the texture and returns null.
    if (!texture->LoadTarga(&loader, kTargaOptions)) {
        delete texture;
        return nullptr;
    }
    return texture;
}

// The cast is unchecked: the pointer must be one that was created under the matching kind.
void ReleaseMeshResource(void* object) { delete static_cast<ShadedMesh*>(object); }
void ReleaseRigidBodyResource(void* object) { delete static_cast<CRigidBodyDescription*>(object); }

void ReleaseVehicleResource(void* object) { delete static_cast<CVehicleDescription*>(object); }

namespace {

constexpr uint32_t kInventoryBytes = 132;
constexpr uint32_t kAlternateFlag = 0x4;

// The curve is checked over the whole family before anything changes, so a refused mesh stays
// as it was loaded.
bool TorqueCurvesValid(const ShadedMesh& mesh) {
    CVehicleParameters p;
    const int at = mesh.FindAttachPoint(kVehiclePlacement);
    if (at >= 0) {
        const MeshAttachPoint& placement = mesh.attachPoints[size_t(at)];
        // The length is limited to the bytes really held, in case dataLength claims more than the
        // vector contains.
        p.ReadOver(placement.data.data(), uint32_t(std::min<size_t>(placement.dataLength, placement.data.size())));
    }
    if (!p.HasValidTorqueCurve()) {
        DebugPrintf("CVehicleDescription: Error - torque curve of %u points in %s refused (1 to 8).\n",
                    unsigned(p.torquePointCount), mesh.name.c_str());
        return false;
    }
    const ShadedMesh* alternate = FindAlternateVehicleMesh(mesh);
    // Follows the chain of alternates. It ends at the first mesh without a child that carries a
    // vehicle placement.
    return !alternate || TorqueCurvesValid(*alternate);
}

CVehicleDescription* BuildVehicleFamily(ShadedMesh* mesh) {
    auto* d = new CVehicleDescription;
    uint8_t bytes[CVehicleParameters::kBytes];
    // The same buffer serves both parameter blocks. Each ReadOver gets the count just copied, so
    // vehicle bytes left over are not taken for damage data. The damage block must not be larger
    // than the vehicle block, which sizes the buffer.
    d->vehicle.ReadOver(bytes, uint32_t(CopyPlacementData(*mesh, kVehiclePlacement, bytes, CVehicleParameters::kBytes)));
    d->damage.ReadOver(bytes, uint32_t(CopyPlacementData(*mesh, VehiclePlacementIds::Damage, bytes,
                                                         CBodyDamageParameters::kBytes)));
    CopyPlacementData(*mesh, VehiclePlacementIds::Inventory, d->inventory, kInventoryBytes);
    // Must come before Build, so that the wheel spheres are already among the mesh's attach points
    // when the description is built from it.
    const std::vector<ShadedMesh*> wheels = AddWheelSpheres(*mesh);
    d->Build(mesh);
    d->wheelCount = uint32_t(wheels.size());
    d->wheels.resize(wheels.size());
    for (size_t i = 0; i < wheels.size(); ++i) d->wheels[i].FindMeshParts(*wheels[i]);
    if (ShadedMesh* alternate = FindAlternateVehicleMesh(*mesh)) {
        d->alternate = BuildVehicleFamily(alternate);
        alternate->flags |= kAlternateFlag;
    }
    return d;
}

}  // namespace

void* BuildVehicleDescription(ShadedMesh* mesh) {
    if (!mesh || !TorqueCurvesValid(*mesh)) return nullptr;
    return BuildVehicleFamily(mesh);
}

void* BuildRigidBodyDescription(ShadedMesh* mesh) {
    auto* description = new CRigidBodyDescription;
    description->Build(mesh);
    return description;
}
void ReleaseTextureResource(void* object) { delete static_cast<CTexture*>(object); }

// Returns every direct child with lowercase "wheel" in its name, including those without a wheel
// placement, which get no sphere. Each call appends spheres again, so it should run once per mesh.
std::vector<ShadedMesh*> AddWheelSpheres(ShadedMesh& mesh) {
    std::vector<ShadedMesh*> wheels;
    for (ShadedMesh* child : mesh.children)
        if (child && child->name.find("wheel") != std::string::npos) wheels.push_back(child);
    for (ShadedMesh* wheel : wheels) {
        const int at = wheel->FindAttachPoint(kWheelPlacement);
        if (at < 0) continue;
        CXForm positioning;
        // A parent index outside the list leaves the default transform in place instead of reading
        // past the attach points.
        if (wheel->parentPlacement >= 0 && size_t(wheel->parentPlacement) < mesh.attachPoints.size())
            positioning = mesh.attachPoints[size_t(wheel->parentPlacement)].xform;
        MeshAttachPoint sphere;
        sphere.id = kSpherePlacement;
        sphere.xform.translation = positioning.TransformPoint(wheel->attachPoints[size_t(at)].xform.translation);
        // Half the wheel's z extent plus a margin of 0.01: bounds from -0.3 to 0.3 give 0.31.
        const float radius = (wheel->bounds.maximum.z - wheel->bounds.minimum.z) * 0.5f + 0.01f;
        uint32_t bits;
        // The radius is stored as the float's bit pattern, low byte first, making four bytes of
        // attach point data.
        std::memcpy(&bits, &radius, 4);
        sphere.data = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
        sphere.dataLength = 4;
        mesh.AddAttachPoint(sphere, 0, -1);
    }
    return wheels;
}

size_t CopyPlacementData(const ShadedMesh& mesh, uint32_t id, void* out, size_t maxBytes) {
    const int at = mesh.FindAttachPoint(id);
    if (at < 0 || !out) return 0;
    const MeshAttachPoint& p = mesh.attachPoints[size_t(at)];
    // Copies the smallest of the stated length, the bytes held and the room in out. A 40-byte
    // placement with room for 132 copies 40 and leaves the rest of out untouched, so callers
    // should rely on the returned count. A missing placement returns 0.
    const size_t n = std::min({size_t(p.dataLength), p.data.size(), maxBytes});
    if (n) std::memcpy(out, p.data.data(), n);
    return n;
}

// Looks at direct children only and takes the first match, so further candidates are ignored.
ShadedMesh* FindAlternateVehicleMesh(const ShadedMesh& mesh) {
    for (ShadedMesh* child : mesh.children)
        if (child && child->FindAttachPoint(kVehiclePlacement) >= 0) return child;
    return nullptr;
}
