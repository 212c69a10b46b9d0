// Item kinds and holders for the item, inventory, pick-up and creature suites: a definition
// whose flags a test sets and which counts what is done to it, and a sphere holder with a mesh
// whose attach points can carry items.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "engine/physics/SphereCollisionObject.h"
#include "engine/runtime/GameObject.h"
#include "engine/scene/ShadedMesh.h"
#include "game/skaters/ItemInventory.h"
#include "game/skaters/Items.h"
#include "tests/engine/physics/CollisionTestWorld.h"

namespace itemtest {

struct CountingItem : CItem {
    const char* GetName() override { return "widget"; }
    const char* GetPluralName() override { return "widgets"; }
    void OnCollected(CGameObject* h, CActiveCollisionObject*, const CXForm* mount, const CVector3*, uint32_t) override {
        ++collected;
        lastHolder = h;
        lastMounted = mount != nullptr;
    }
    bool CanUse(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) override {
        return allowUse;
    }
    void PlayPickupSound() override { ++sounds; }
    void OnAddedToInventory(CGameObject*, CActiveCollisionObject*) override { ++added; }
    ~CountingItem() override {
        if (deleted) *deleted = true;
    }
    int collected = 0, sounds = 0, added = 0;
    bool allowUse = true;
    bool lastMounted = false;
    CGameObject* lastHolder = nullptr;
    bool* deleted = nullptr;
};

// A definition in the registry under the id; the registry owns it.
inline CountingItem* Register(uint32_t id) {
    auto* item = new CountingItem;
    RegisterItem(id, item);
    return item;
}

inline MeshAttachPoint Point(uint32_t id, const CVector3& at, const void* blob = nullptr, uint32_t size = 0) {
    MeshAttachPoint p;
    p.id = id;
    p.xform.translation = at;
    if (blob) p.SetBlob(blob, size);
    return p;
}

// A holder body with a small mesh and the attach points given.
struct Holder : CSphereCollisionObject, CGameObject {
    explicit Holder(std::vector<MeshAttachPoint> points = {}) {
        mesh = MakeMesh(Floor(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f), "holder");
        for (MeshAttachPoint& p : points) mesh->attachPoints.push_back(p);
        mesh->UpdateBounds();
        Create(CXForm(CVector3(10, 10, 10)), CVector3(), 0.5f, mesh.get(), 0.0f, 0.0f, 0.0f, 1.0f);
        inventory.SetHolder(this, 100.0f);
    }
    std::unique_ptr<ShadedMesh> mesh;
    CItemInventory inventory;
};

}  // namespace itemtest

#include <map>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "tests/support/TempFolder.h"

namespace itemtest {

// The blob of attach point 63: named tracks of the given lengths in seconds, 30 frames a second.
inline void AddTracks(ShadedMesh& mesh, const std::vector<std::pair<std::string, float>>& tracks) {
    std::vector<uint8_t> blob(4 + tracks.size() * AnimTrack::kRecordBytes, 0);
    const uint32_t n = uint32_t(tracks.size());
    std::memcpy(blob.data(), &n, 4);
    uint32_t frame = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        uint8_t* r = blob.data() + 4 + i * AnimTrack::kRecordBytes;
        std::memcpy(r, tracks[i].first.c_str(), std::min<size_t>(tracks[i].first.size(), 67));
        const float length = tracks[i].second, fps = 30.0f, inverse = length > 0 ? 1.0f / length : 0.0f;
        const uint32_t frames = uint32_t(length * fps) + 1;
        const uint32_t words[4] = {AnimTrackType::MeshFrames, 0, frame, frames};
        std::memcpy(r + 68, words, 16);
        std::memcpy(r + 84, &fps, 4);
        std::memcpy(r + 88, &length, 4);
        std::memcpy(r + 92, &inverse, 4);
        frame += frames;
    }
    MeshAttachPoint p;
    p.id = 63;
    p.SetBlob(blob.data(), uint32_t(blob.size()));
    mesh.attachPoints.push_back(p);
}

// A local world with an octree over a 640 m cube and a resource registry whose meshes are made
// in memory, each standing behind an empty file of its name.
class ItemWorld {
public:
    ItemWorld() : world(nullptr, nullptr) {
        Meshes() = &meshes;
        folder.MakeCurrent();
        SetResourceHandlers(
            RESOURCE_MESH,
            [](const char* path, uint32_t&) -> void* {
                for (auto& [name, mesh] : *Meshes())
                    if (std::string(path).ends_with(name)) return mesh.get();
                return nullptr;
            },
            [](void*) {});
        world.mode = WorldMode::Local;
        world.octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(640, 640, 640)));
        world.resources = &registry;
        SetCurrentWorld(&world);
    }
    virtual ~ItemWorld() {
        for (CGameObject* o : added) world.RemoveObjectById(o->id);
        world.resources = nullptr;
        SetCurrentWorld(nullptr);
        registry.ReleaseAll();  // through the in-memory releaser, before the built-in one is back
        ResetResourceHandlers();
        DestroyAllItems();
        Meshes() = nullptr;
    }

    // The registry index of a mesh made in memory.
    int32_t AddMesh(const std::string& name, std::unique_ptr<ShadedMesh> mesh) {
        folder.Put(name, "mesh");
        meshes[name] = std::move(mesh);
        std::string path = name;
        return registry.Register(path);
    }
    template <class T>
    T* Add(T* object) {
        world.AddObject(object);
        added.push_back(object);
        return object;
    }
    void Tick(float dt, int times = 1) {
        for (int i = 0; i < times; ++i) world.UpdateObjects(dt);
    }

    std::map<std::string, std::unique_ptr<ShadedMesh>> meshes;
    testsupport::TempFolder folder;
    CResourceManager registry;
    CGameWorld world;
    std::vector<CGameObject*> added;

private:
    static std::map<std::string, std::unique_ptr<ShadedMesh>>*& Meshes() {
        static std::map<std::string, std::unique_ptr<ShadedMesh>>* m = nullptr;
        return m;
    }
};

}  // namespace itemtest
