#include "engine/runtime/ResourceCreators.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/effects/ParticleSystemManager.h"
#include "engine/runtime/FileLoader.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Settings.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"

namespace {

constexpr uint32_t kVehiclePlacement = 51;
constexpr uint32_t kRigidBodyPlacement = 50;
constexpr uint32_t kTargaOptions = 0x113;
constexpr uint32_t kSoftwareRasterizer = 1;

std::mutex g_buildersMutex;
MeshDescriptionBuilder g_vehicleBuilder;
MeshDescriptionBuilder g_rigidBuilder;

void SetKind(uint32_t& kindWord, uint32_t kind) { kindWord = (kindWord & ~RESOURCE_KIND_MASK) | kind; }

}  // namespace

void SetMeshDescriptionBuilders(MeshDescriptionBuilder vehicle, MeshDescriptionBuilder rigidBody) {
    std::lock_guard<std::mutex> g(g_buildersMutex);
    g_vehicleBuilder = std::move(vehicle);
    g_rigidBuilder = std::move(rigidBody);
}

int MeshDetailLevelsToSkip() {
    const CSkateSettings* s = GetSettings();
    const float detail = s ? s->detail[0] : 1.0f;
    return std::max(0, int(std::trunc((1.0f - detail) * 2.0f)));
}

void* CreateMeshResource(const char* path, uint32_t& kindWord) {
    auto* mesh = new ShadedMesh;
    if (!mesh->Load(path, nullptr, MeshDetailLevelsToSkip(), false, true, false)) {
        delete mesh;
        return nullptr;
    }
    MeshDescriptionBuilder vehicle, rigid;
    {
        std::lock_guard<std::mutex> g(g_buildersMutex);
        vehicle = g_vehicleBuilder;
        rigid = g_rigidBuilder;
    }
    if (mesh->FindAttachPoint(kVehiclePlacement) >= 0) {
        if (vehicle) {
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
    const CSkateSettings* s = GetSettings();
    const bool hardware = !s || s->rasterizer != kSoftwareRasterizer;
    // The record reader reports its own problems; the texture is kept whatever it says.
    texture->ReadRecord(&loader, bytes, size, MeshDetailLevelsToSkip() != 0, hardware);
    FreeFileBuffer(bytes);
    return texture;
}

void* CreateTargaResource(const char* path, uint32_t&) {
    auto* texture = new CTexture;
    CFileLoader loader(path, CFileLoader::kWholeFile);
    if (!texture->LoadTarga(&loader, kTargaOptions)) {
        delete texture;
        return nullptr;
    }
    return texture;
}

void* CreateParticleSystemResource(const char* path, uint32_t&) {
    uint8_t* bytes = ReadWholeFile(path);
    if (!bytes) return nullptr;
    uint8_t* block = ReadParticleSystem(reinterpret_cast<const char*>(bytes));
    FreeFileBuffer(bytes);
    return block;
}

void ReleaseMeshResource(void* object) { delete static_cast<ShadedMesh*>(object); }
void ReleaseTextureResource(void* object) { delete static_cast<CTexture*>(object); }
void ReleaseParticleSystemResource(void* object) { delete[] static_cast<uint8_t*>(object); }
