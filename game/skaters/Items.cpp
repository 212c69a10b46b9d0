/*
 * Keeps the single table of item definitions, indexed by item id, and supplies the default
 * behaviour of a definition: its mesh instance, its pick-up text and its drawing at a holder and
 * at the aim point. SetModel has to give a definition its instance before GetHoldTransform or
 * RenderAtHolder can do more than fall back. That one instance serves every holder, so both place
 * it afresh at the mount before using it.
 */
#include "game/skaters/Items.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/physics/CollisionObject.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"

namespace {

std::vector<CItem*>& Registry() {
    static std::vector<CItem*> items;
    return items;
}

CResourceManager* Resources() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->resources : nullptr;
}

CTexture* RegistryTexture(const char* path) {
    CResourceManager* resources = Resources();
    if (!resources) return nullptr;
    std::string name = path;
    const int32_t index = resources->Register(name);
    return index < 0 ? nullptr : static_cast<CTexture*>(resources->Get(index));
}

}  // namespace

ShadedMesh* RegistryMesh(uint32_t index) {
    CResourceManager* resources = Resources();
    if (!resources || index == kNoItemResource || int32_t(index) < 0) return nullptr;
    // The kind is tested before the cast because static_cast would turn a resource of another kind
    // into a mesh pointer without complaint.
    if ((resources->GetType(int32_t(index)) & RESOURCE_KIND_MASK) != RESOURCE_MESH) return nullptr;
    return static_cast<ShadedMesh*>(resources->Get(int32_t(index)));
}

// Sorting puts the largest component in c[2]: (3, -4, 0) gives 4 + 0.25 * (0 + 3) = 4.75, where
// the true length is 5.
float FastDistance(const CVector3& d) {
    float c[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
    std::sort(c, c + 3);
    return c[2] + 0.25f * (c[0] + c[1]);
}

void RegisterItem(uint32_t itemId, CItem* item) {
    std::vector<CItem*>& items = Registry();
    // Id 5 in a table of 2 grows it to 6 slots, with 2 to 4 left null.
    if (itemId >= items.size()) items.resize(size_t(itemId) + 1, nullptr);
    // The table owns its definitions, so one that is replaced is freed here.
    if (items[itemId] != item) delete items[itemId];
    items[itemId] = item;
    if (item) item->id = itemId;
}

CItem* GetItemById(uint32_t itemId) {
    const std::vector<CItem*>& items = Registry();
    return itemId < items.size() ? items[itemId] : nullptr;
}

// Counts slots, null ones included, so it bounds a walk over the ids rather than telling how many
// definitions exist.
uint32_t GetItemCount() { return uint32_t(Registry().size()); }

void DestroyAllItems() {
    std::vector<CItem*> items;
    // The table is empty before the first delete, so a destructor that looks up an item finds null
    // instead of a freed definition.
    items.swap(Registry());
    for (CItem* item : items) delete item;
}

CItem::~CItem() { delete instance; }

void CItem::SetModel(uint32_t resourceIndex) {
    // The old instance goes even when the new index has no mesh; the null then keeps the
    // destructor from deleting it again.
    delete instance;
    instance = nullptr;
    if (ShadedMesh* mesh = RegistryMesh(resourceIndex)) {
        instance = new CMeshInstance;
        instance->SetMesh(mesh, false, true, true, 0.0f, 10.0f, nullptr, true, nullptr);
    }
}

std::string CItem::FormatPickupText(int32_t count) {
    char text[64];
    std::snprintf(text, sizeof text, "You have picked up %d items...\n", int(count));
    return text;
}

void CItem::GetHoldTransform(CXForm& out, const CXForm& mount) {
    out = mount;
    if (!instance || !instance->mesh) return;
    const std::vector<MeshAttachPoint>& points = instance->mesh->attachPoints;
    for (uint32_t i = 0; i < points.size(); ++i) {
        if (points[i].id != 4) continue;
        instance->SetLocalTransform(mount, 1);
        instance->GetAttachPointTransform(i, out);
        return;
    }
}

void CItem::RenderAtHolder(CRenderer* renderer, const CXForm* mount, const CVector3&, uint32_t, float, float,
                           uint32_t holderId) {
    if (!instance || !mount) return;
    CGameWorld* world = GetCurrentWorld();
    auto* holder = world ? dynamic_cast<CCollisionObject*>(world->GetObjectById(holderId)) : nullptr;
    // Without a holder that has a mesh instance, the shared instance keeps the opacity of its
    // previous drawing.
    if (holder && holder->GetMeshInstance()) instance->SetOpacity(holder->GetMeshInstance()->opacity, true);
    instance->SetLocalTransform(*mount, 1);
    if (renderer) renderer->DrawMesh(instance);
}

void CItem::RenderTargeting(CRenderer* renderer, const CVector3& aim, uint32_t targetId) {
    if (!renderer || !renderer->view) return;
    const CCameraView& view = *renderer->view;
    const CVector3 point = aim - view.row[0] * 2.0f;
    // An aim point too close to the view gets no crosshair; the limit of 4 is measured with
    // FastDistance, not the true length.
    if (FastDistance(point - view.translation) <= 4.0f) return;
    if (targetId == kNoObjectId) {
        renderer->DrawSprite(point, 0.5f, RegistryTexture(kCrosshairTexture), 0xFFFFFFFFu);
    } else {
        CGameWorld* world = GetCurrentWorld();
        // World time serves as the angle in radians, so a full turn takes about 6.28 time units;
        // without a world the angle stays 0.
        const float t = world ? float(world->time) : 0.0f;
        renderer->DrawRotatedSprite(point, std::cos(t), std::sin(t), 2.0f, RegistryTexture(kHotCrosshairTexture),
                                    0xFFFFFFFFu);
    }
}
