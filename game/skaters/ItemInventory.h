// The items an object carries (a skater, a creature, a vehicle): counts by item id, mounts on
// the holder's attach points, the selection, two cool-downs and the aim. Items used at the
// moment they are picked up never enter the list; they go straight to their definition.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/net/WorldMessage.h"
#include "engine/physics/CollisionObject.h"

class CActiveCollisionObject;
class CGameObject;
class CGenericCam;
class CInputMan;
class CItem;
class CItemInventory;
class CMeshInstance;
class COctree;
class CRenderer;

constexpr uint16_t kNoEntry = 0xFFFF;
constexpr uint16_t kNoMount = 0xFFFF;

// The contact record a holder hands to what it touches, so that a pick-up can fill its
// inventory.
constexpr uint32_t kPickupContactKind = 11;
struct CPickupContactMessage : CContactMessage {
    CPickupContactMessage() : CContactMessage(kPickupContactKind) {}
    CItemInventory* inventory = nullptr;
};

// One held item kind; also its 5-byte wire form.
struct ItemEntry {
    static constexpr uint32_t kBytes = 5;
    uint8_t itemId = 0;
    uint16_t count = 0;
    uint16_t mount = kNoMount;  // attach point of the holder's mesh that carries it
};

// Answers of UseItem.
namespace ItemUse {
constexpr int32_t Used = 0;
constexpr int32_t Mounted = -1;
constexpr int32_t NotHeld = -2;
constexpr int32_t Reloading = -3;
constexpr int32_t Readying = -4;
constexpr int32_t NoMount = -5;
constexpr int32_t SentToHost = -6;
constexpr int32_t NotOurs = -7;
constexpr int32_t Refused = -8;
}  // namespace ItemUse

namespace ItemMsg {
constexpr uint8_t UseRequest = 6;
constexpr uint8_t State = 7;
constexpr uint16_t kUseRequestBytes = 25;
constexpr uint16_t kStateHeaderBytes = 17;
}  // namespace ItemMsg

class CItemInventory {
public:
    // Mount attach point ids: an item accepted by its definition, or named by the blob.
    static constexpr uint32_t kMountPoint = 101;
    static constexpr uint32_t kNamedMountPoint = 105;
    // Flags of the octree objects the aim looks for.
    static constexpr uint32_t kAimableFlag = 0x20000;
    static constexpr uint32_t kTargetableFlag = 0x200000;
    static constexpr uint32_t kLineOfSightFlag = 0x40000;

    CItemInventory() = default;

    // Skaters bind with capacity 0 (only items used on pick-up), creatures with 100.
    void SetHolder(CGameObject* holder, float capacity);

    bool PickUp(uint32_t itemId, uint32_t count);
    int32_t UseItem(uint32_t itemId);
    int32_t UseSelected();

    int32_t GetSelectedItemId() const;
    CItem* GetSelectedItem() const;
    void SelectItem(uint32_t itemId);
    void SelectNext();
    void SelectPrevious();
    uint32_t GetCount(uint32_t itemId) const;
    const std::vector<ItemEntry>& GetEntries() const { return entries; }
    uint32_t GetHolderId() const;
    uint32_t GetOwningPlayerId() const;

    int32_t FindEntry(uint32_t itemId);
    int32_t FindEntryByMount(uint16_t mount) const;
    bool IsMountUsed(uint16_t mount) const { return FindEntryByMount(mount) >= 0; }
    uint16_t FindFreeMount(uint32_t itemId) const;
    uint16_t FindAnyMount(uint32_t itemId) const;

    void Update(float dt);
    void AutoTarget(float dt);
    void AimAtCursor(CInputMan* input, CGenericCam* camera, COctree* octree);
    void RenderItems(CRenderer* renderer);

    // Network (server and client modes only).
    int32_t HandleUseMessage(const WorldMessage& message);
    void ReadStateMessage(const WorldMessage& message);
    void SetEntries(const ItemEntry* received, uint32_t count);
    void SendUseRequest(uint32_t itemId);
    void SendSelectRequest();
    void BroadcastState(bool force);

    CActiveCollisionObject* holderBody = nullptr;
    CGameObject* holder = nullptr;
    std::vector<ItemEntry> entries;
    std::vector<uint32_t> indexCache;
    float readyCoolDown = 0.0f;
    float reloadCoolDown = 0.0f;
    float timeSinceUse = 10000.0f;
    float timeSinceReady = 10000.0f;
    uint32_t lastUsedItemId = 0xFFFFFFFFu;
    uint32_t useStreak = 0;
    uint16_t selected = kNoEntry;
    float capacity = 0.0f;
    float reserved = 0.0f;
    uint8_t usePending = 0;
    CVector3 aimPoint;
    uint32_t aimTarget = 0xFFFFFFFFu;
    float autoTargetTimer = 0.0f;
    float lastStateBroadcast = 0.0f;

private:
    CMeshInstance* HolderInstance() const;
    bool HolderIsLocal() const;
    // The attach-point transform of an entry's mount; false when it is not mounted.
    bool MountTransform(const ItemEntry& entry, CXForm& out) const;
    void RemoveEntry(size_t index);
    void StartReady(CItem* item);
    WorldMessage BuildUseRequest(uint32_t itemId, uint8_t select);
};
