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
