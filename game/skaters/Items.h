// Item kinds: one definition per item id, registered when a level loads and shared by every
// inventory and pick-up, which call it for each effect, sound, text and picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

class CActiveCollisionObject;
class CGameObject;
class CMeshInstance;
class CRenderer;
class ShadedMesh;
struct MeshAttachPoint;

constexpr uint32_t kNoItemResource = 0xFFFFFFFFu;

class CItem {
public:
    CItem() = default;
    // Deletes the item's own mesh instance.
    virtual ~CItem();
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    // Virtual operations, in slot order.
    // Binds the item's own instance to the registry's mesh of that index; none when there is no
    // mesh for it.
    virtual void SetModel(uint32_t resourceIndex);
    virtual void Reserved1(uint32_t) {}
    virtual const char* GetName() = 0;
    virtual const char* GetPluralName() = 0;
    virtual std::string FormatPickupText(int32_t count);
    virtual void PlayPickupSound() {}
    virtual bool AcceptsMount(const MeshAttachPoint& point) {
        (void)point;
        return true;
    }
    virtual void OnCollected(CGameObject* holder, CActiveCollisionObject* holderBody, const CXForm* mount,
                             const CVector3* aim, uint32_t reserved) = 0;
    virtual bool CanUse(CGameObject* holder, CActiveCollisionObject* holderBody, const CXForm* mount,
                        const CVector3* aim, uint32_t reserved) {
        (void)holder, (void)holderBody, (void)mount, (void)aim, (void)reserved;
        return true;
    }
    // Draws the item's instance at the mount, at the holder instance's opacity.
    virtual void RenderAtHolder(CRenderer* renderer, const CXForm* mount, const CVector3& aim, uint32_t reserved,
                                float sinceReady, float sinceUse, uint32_t holderId);
    virtual void Render(CRenderer* renderer, const CXForm* mount, const CVector3& aim, uint32_t reserved,
                        float sinceReady, float sinceUse, uint32_t holderId) {
        RenderAtHolder(renderer, mount, aim, reserved, sinceReady, sinceUse, holderId);
    }
    virtual void OnAddedToInventory(CGameObject* holder, CActiveCollisionObject* holderBody) {
        (void)holder, (void)holderBody;
    }
    // The 3D crosshair a little in front of the aim point; a spinning hot one on a target.
    virtual void RenderTargeting(CRenderer* renderer, const CVector3& aim, uint32_t targetId);

    // The point the item aims from: its instance placed at the mount, then its attach point 4;
    // the mount itself when the mesh has none.
    void GetHoldTransform(CXForm& out, const CXForm& mount);

    uint32_t id = 0xFFFFFFFFu;
    float unitSize = 0.0f;
    uint8_t needsMount = 0;
    uint8_t byte0 = 0;
    float readyTime = 0.0f;
    float reloadTime = 0.0f;
    uint32_t aims = 0;
    uint32_t model = kNoItemResource;
    float pickupRadius = 1.2f;
    uint32_t secondResource = kNoItemResource;
    uint32_t minimumPickupCount = 8;
    uint32_t maximumPickupCount = 16;
    uint8_t repeatsWhileHeld = 0;  // fire held uses it again every tick
    uint8_t rereadiesOnPickup = 0;
    uint8_t hasCoolDowns = 1;
    CMeshInstance* instance = nullptr;
    uint8_t usedOnPickup = 0;
    uint8_t networkedUse = 0;
    uint8_t consumable = 1;
    uint8_t unlimited = 0;
    uint32_t maximumCount = 100000;
    float aimRange = -1.0f;
    uint8_t autoTargets = 0;
    float searchRange = 0.0f;
    float searchSpread = 0.0f;
    float acquireAlignment = 0.0f;
    float reservedAlignment = 0.0f;
    float keepAlignment = 0.0f;
};

// Stores the definition under the id (the registry owns it), growing the table with empty slots.
// A definition already there is deleted first.
void RegisterItem(uint32_t itemId, CItem* item);
// The definition of an id, or null for an empty slot or an id past the table.
CItem* GetItemById(uint32_t itemId);
uint32_t GetItemCount();
// Deletes every definition and empties the table.
void DestroyAllItems();

// The mesh the world's resource registry holds at an index; null for none or another kind.
ShadedMesh* RegistryMesh(uint32_t resourceIndex);
// The quick distance the aim uses: the largest component plus a quarter of the other two.
float FastDistance(const CVector3& d);

// The crosshair pictures of aimed items.
constexpr const char* kCrosshairTexture = "data/textures/basic3dcrosshair.tga";
constexpr const char* kHotCrosshairTexture = "data/textures/hot3dcrosshair.tga";
