/*
 * Keeps the list of items a holder carries and handles picking up, mounting, selecting, aiming,
 * using and drawing them. PickUp fills the list; UseItem finds a mount, refreshes the aim, checks
 * the cool-downs that Update runs down, then hands the work to the item definition. A client sends
 * requests with its current aim, HandleUseMessage replays them through SelectItem or UseItem, and
 * BroadcastState sends the server's list, which ReadStateMessage and SetEntries put in place of
 * the receiver's own. Entries are addressed by index, so an index holds only until the list
 * changes.
 */
#include "game/skaters/ItemInventory.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/physics/ActiveCollisionObject.h"
#include "engine/runtime/GameObject.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "game/skaters/Items.h"

namespace {

// Without a world the mode is None, so the client-only and server-only branches below are both
// skipped.
uint32_t CurrentMode() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->mode : WorldMode::None;
}

// Counts live in 16 bits on the wire and in the entry, whatever the definition allows.
uint32_t CountLimit(const CItem* item) { return std::min<uint32_t>(item->maximumCount, 0xFFFFu); }

CVector3 BoxCentre(const CBoundingBox& b) { return (b.minimum + b.maximum) * 0.5f; }

// A line-of-sight ray; true with the hit point when something is in the way.
bool MarchLine(COctree* octree, const CVector3& from, const CVector3& to, CVector3* hitPoint,
               CBoundedObject** hitObject) {
    // With no octree nothing can block, so the way counts as clear.
    if (!octree) return false;
    RayInfo ray(from, to);
    CBoundedObject* hit = nullptr;
    if (!octree->MarchRay(ray, &hit, CItemInventory::kLineOfSightFlag, true, 0.5f, 0)) return false;
    // The fraction runs from 0 at the start to 1 at the end; the clamp keeps the hit point on the
    // segment. A fraction of 0.25 on a 10 unit ray gives a point 2.5 units along.
    if (hitPoint) *hitPoint = from + (to - from) * std::clamp(ray.result.fraction, 0.0f, 1.0f);
    if (hitObject) *hitObject = hit;
    return true;
}

}  // namespace

void CItemInventory::SetHolder(CGameObject* h, float cap) {
    holder = h;
    // Stays null when the holder is no active collision object. HolderInstance then finds no mesh,
    // so such a holder has no mounts and its items are used without a mount transform.
    holderBody = dynamic_cast<CActiveCollisionObject*>(h);
    capacity = cap;
}

CMeshInstance* CItemInventory::HolderInstance() const { return holderBody ? holderBody->GetMeshInstance() : nullptr; }

// Compares ids of the local player's avatar and the holder; a gap anywhere in the chain from world
// to avatar counts as not local.
bool CItemInventory::HolderIsLocal() const {
    CGameWorld* world = GetCurrentWorld();
    CSessionManager* session = world ? world->GetSessionManager() : nullptr;
    CPlayer* local = session ? session->GetLocalPlayer() : nullptr;
    CGameObject* avatar = local ? local->GetAvatar() : nullptr;
    return avatar && holder && avatar->id == holder->id;
}

uint32_t CItemInventory::GetHolderId() const { return holder ? holder->id : kNoObjectId; }

uint32_t CItemInventory::GetOwningPlayerId() const { return holder ? holder->FindOwningPlayerId() : kNoObjectId; }

// Returns the index of the entry, or -1. The cache maps item id to index but is only a hint: a
// remembered index is accepted only if it lies in the list and the entry there still has this id.
// That is why RemoveEntry can shift entries without touching the cache; a stale slot falls through
// to the scan, which corrects it.
int32_t CItemInventory::FindEntry(uint32_t itemId) {
    if (itemId < indexCache.size()) {
        const uint32_t at = indexCache[itemId];
        if (at < entries.size() && entries[at].itemId == itemId) return int32_t(at);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].itemId != itemId) continue;
        // The cache grows only for ids found in the list, and those are one byte wide, so it never
        // exceeds 256 slots.
        if (itemId >= indexCache.size()) indexCache.resize(size_t(itemId) + 1, 0xFFFFFFFFu);
        indexCache[itemId] = uint32_t(i);
        return int32_t(i);
    }
    return -1;
}

int32_t CItemInventory::FindEntryByMount(uint16_t mount) const {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].mount == mount) return int32_t(i);
    return -1;
}

// Returns the first attach point that suits the item and is not taken by a different item, or
// kNoMount. A point already carrying this same item counts as free. Without a holder mesh or a
// definition there is no mount.
uint16_t CItemInventory::FindFreeMount(uint32_t itemId) const {
    CMeshInstance* instance = HolderInstance();
    CItem* item = GetItemById(itemId);
    if (!instance || !instance->mesh || !item) return kNoMount;
    const std::vector<MeshAttachPoint>& points = instance->mesh->attachPoints;
    // The second bound keeps each index below 0xFFFF, which is reserved for kNoMount.
    for (size_t i = 0; i < points.size() && i < kNoMount; ++i) {
        const MeshAttachPoint& p = points[i];
        const int32_t user = FindEntryByMount(uint16_t(i));
        if (user >= 0 && entries[size_t(user)].itemId != itemId) continue;
        if (p.id == kNamedMountPoint && p.data.size() >= 4) {
            // A named mount point stores the item id it is meant for as four little-endian bytes:
            // 12 00 00 00 in hex reads as item 18. The size test above must come first, as shorter
            // data cannot hold an id.
            const uint32_t named = uint32_t(p.data[0]) | uint32_t(p.data[1]) << 8 | uint32_t(p.data[2]) << 16 |
                                   uint32_t(p.data[3]) << 24;
            if (named == itemId) return uint16_t(i);
        } else if (p.id == kMountPoint && item->AcceptsMount(p)) {
            return uint16_t(i);
        }
    }
    return kNoMount;
}

// Looks at general mount points only and ignores who occupies them. UseItem falls back on it when
// FindFreeMount fails, and then takes the point from its present user.
uint16_t CItemInventory::FindAnyMount(uint32_t itemId) const {
    CMeshInstance* instance = HolderInstance();
    CItem* item = GetItemById(itemId);
    if (!instance || !instance->mesh || !item) return kNoMount;
    const std::vector<MeshAttachPoint>& points = instance->mesh->attachPoints;
    for (size_t i = 0; i < points.size() && i < kNoMount; ++i)
        if (points[i].id == kMountPoint && item->AcceptsMount(points[i])) return uint16_t(i);
    return kNoMount;
}

bool CItemInventory::MountTransform(const ItemEntry& entry, CXForm& out) const {
    CMeshInstance* instance = HolderInstance();
    if (entry.mount == kNoMount || !instance) return false;
    instance->GetAttachPointTransform(entry.mount, out);
    return true;
}

// The bounds test also covers kNoEntry, so an empty list answers -1.
int32_t CItemInventory::GetSelectedItemId() const {
    return selected < entries.size() ? int32_t(entries[selected].itemId) : -1;
}

CItem* CItemInventory::GetSelectedItem() const {
    const int32_t id = GetSelectedItemId();
    return id < 0 ? nullptr : GetItemById(uint32_t(id));
}

uint32_t CItemInventory::GetCount(uint32_t itemId) const {
    for (const ItemEntry& e : entries)
        if (e.itemId == itemId) return e.count;
    return 0;
}

// The selected item's ready time sets the cool-down; the argument counts only when nothing is
// selected.
void CItemInventory::StartReady(CItem* item) {
    CItem* selectedItem = GetSelectedItem();
    readyCoolDown = (selectedItem ? selectedItem : item)->readyTime;
    timeSinceReady = 0.0f;
}

// Erases an entry and brings the selection back into range. With three entries and index 2
// selected, removing the last leaves two, and 2 % 2 selects index 0. The empty case is split off
// because the modulo would divide by zero. Later indices move down by one, so callers must not
// reuse any they hold.
void CItemInventory::RemoveEntry(size_t index) {
    entries.erase(entries.begin() + long(index));
    if (entries.empty())
        selected = kNoEntry;
    else if (selected != kNoEntry)
        selected = uint16_t(selected % entries.size());
}

// Adds items to the list, or applies them at once when the definition says so. A client always
// gets false, since its list comes from the server's state messages. True means the pick-up was
// accepted, even if the count was cut to the limit.
bool CItemInventory::PickUp(uint32_t itemId, uint32_t count) {
    if (CurrentMode() == WorldMode::Client) return false;
    CItem* item = GetItemById(itemId);
    if (!item) return false;
    // These items are applied once per unit and return before the capacity test, so a holder with
    // capacity 0 can still use them.
    if (item->usedOnPickup) {
        for (uint32_t i = 0; i < count; ++i) item->OnCollected(holder, holderBody, nullptr, nullptr, 0);
        return true;
    }
    // The comparison is strict: with capacity 100, ten items of unit size 10 are refused and nine
    // are accepted. Capacity 0 refuses anything with a positive size.
    if (!(capacity > float(count) * item->unitSize)) return false;
    // The wire form carries the id in one byte.
    if (itemId > 0xFF) return false;
    const uint32_t limit = CountLimit(item);
    const int32_t at = FindEntry(itemId);
    const bool isNew = at < 0;
    if (!isNew) {
        ItemEntry& e = entries[size_t(at)];
        // The sum is formed in 64 bits so that a huge count cannot wrap before the limit is
        // applied. With 90 held, 20 added and a limit of 99, the entry ends at 99.
        e.count = uint16_t(std::min<uint64_t>(uint64_t(e.count) + count, limit));
    } else {
        ItemEntry e;
        e.itemId = uint8_t(itemId);
        e.mount = FindFreeMount(itemId);
        e.count = uint16_t(std::min<uint32_t>(count, limit));
        entries.push_back(e);
        // The first entry becomes the selection; later ones leave the selection alone.
        if (entries.size() == 1) selected = 0;
    }
    if (item->rereadiesOnPickup && GetSelectedItemId() == int32_t(itemId)) {
        readyCoolDown = item->readyTime;
        timeSinceReady = 0.0f;
    }
    item->OnAddedToInventory(holder, holderBody);
    if (isNew) BroadcastState(true);
    return true;
}

// Tries to use one item and answers with an ItemUse code. The order matters: mount, aim, client
// hand-off, cool-downs, count, the definition's own check, and only then the use itself. An early
// return may still have changed the mount or the aim.
int32_t CItemInventory::UseItem(uint32_t itemId) {
    const bool local = HolderIsLocal();
    const int32_t at = FindEntry(itemId);
    CItem* item = GetItemById(itemId);
    if (at < 0 || !item) return ItemUse::NotHeld;
    if (item->needsMount && entries[size_t(at)].mount == kNoMount) {
        uint16_t mount = FindFreeMount(itemId);
        if (mount == kNoMount) {
            // Every suitable point is taken, so one is seized. Its previous user loses its mount
            // and, if it needs one, has to find another on its next use.
            mount = FindAnyMount(itemId);
            if (mount == kNoMount) return ItemUse::NoMount;
            const int32_t previous = FindEntryByMount(mount);
            if (previous >= 0) entries[size_t(previous)].mount = kNoMount;
        }
        entries[size_t(at)].mount = mount;
        if (item->hasCoolDowns) {
            StartReady(item);
            // Mounting uses up this call when there is a ready time to wait for; with a ready time
            // of 0 the use goes on at once.
            if (readyCoolDown > 0.0f) return ItemUse::Mounted;
        }
    }
    CGameWorld* world = GetCurrentWorld();
    // Must run before any request is sent, because BuildUseRequest packs the aim stored here.
    if (local && item->aims && world) AimAtCursor(world->input, world->GetActiveCamera(), &world->octree);
    if (CurrentMode() == WorldMode::Client) {
        if (!local) return ItemUse::NotOurs;
        // A client leaves ordinary items to the host and changes no count here. Items with
        // networkedUse carry on below, are used locally at once, and send their request after
        // that.
        if (!item->networkedUse) {
            SendUseRequest(itemId);
            return ItemUse::SentToHost;
        }
    }
    if (item->hasCoolDowns) {
        if (reloadCoolDown > 0.0f) return ItemUse::Reloading;
        if (readyCoolDown > 0.0f) return ItemUse::Readying;
    }
    // An entry can remain at zero only for unlimited items; any other empty entry is dropped here.
    if (entries[size_t(at)].count == 0 && !item->unlimited) {
        RemoveEntry(size_t(at));
        return ItemUse::NotHeld;
    }
    CXForm mount;
    const CXForm* mountPtr = MountTransform(entries[size_t(at)], mount) ? &mount : nullptr;
    if (!item->CanUse(holder, holderBody, mountPtr, &aimPoint, 0)) return ItemUse::Refused;
    // Counts uses in quick succession and must read timeSinceUse before it is reset below. With a
    // reload time of 0.4, another use within 0.6 extends the streak; a later one sets it back to
    // 0.
    useStreak = item->reloadTime * 1.5f >= timeSinceUse ? useStreak + 1 : 0;
    item->OnCollected(holder, holderBody, mountPtr, &aimPoint, 0);
    if (item->networkedUse && CurrentMode() == WorldMode::Client) SendUseRequest(itemId);
    // The definition may have changed the list; find the entry again.
    const int32_t now = FindEntry(itemId);
    if (now < 0) return ItemUse::Used;
    ItemEntry& e = entries[size_t(now)];
    // The test for zero keeps an unlimited item's count from wrapping round to 65535.
    if (item->consumable && e.count > 0) --e.count;
    if (item->hasCoolDowns) {
        CItem* selectedItem = GetSelectedItem();
        // As in StartReady, the selected item's time applies, and the used item's own only when
        // nothing is selected.
        reloadCoolDown = (selectedItem ? selectedItem : item)->reloadTime;
        timeSinceUse = 0.0f;
        lastUsedItemId = itemId;
    }
    if (e.count == 0 && !item->unlimited) {
        RemoveEntry(size_t(now));
        // The use emptied the entry, so the new list is sent without waiting for the two-second
        // interval.
        BroadcastState(true);
    }
    return ItemUse::Used;
}

int32_t CItemInventory::UseSelected() {
    const int32_t id = GetSelectedItemId();
    return id < 0 ? ItemUse::NotHeld : UseItem(uint32_t(id));
}

void CItemInventory::SelectItem(uint32_t itemId) {
    const int32_t at = FindEntry(itemId);
    if (at >= 0) selected = uint16_t(at);
    // The request names whatever is selected now, so an unknown id repeats the old selection. On a
    // server this sends nothing, which keeps a select handled there from being echoed.
    SendSelectRequest();
}

void CItemInventory::SelectNext() {
    if (entries.size() <= 1) return;
    selected = uint16_t((size_t(selected) + 1) % entries.size());
    SendSelectRequest();
}

void CItemInventory::SelectPrevious() {
    if (entries.size() <= 1) return;
    // Adding the size before subtracting one keeps the unsigned sum from dropping below zero: from
    // index 0 of 3, (0 + 3 - 1) % 3 gives 2.
    selected = uint16_t((size_t(selected) + entries.size() - 1) % entries.size());
    SendSelectRequest();
}

void CItemInventory::Update(float dt) {
    reloadCoolDown = std::max(0.0f, reloadCoolDown - dt);
    readyCoolDown = std::isnan(readyCoolDown) ? 0.0f : std::max(0.0f, readyCoolDown - dt);
    timeSinceUse += dt;
    timeSinceReady += dt;
    CItem* item = GetSelectedItem();
    auto* controllable = dynamic_cast<CControllableObject*>(holder);
    if (item && item->autoTargets && controllable && controllable->IsControlledByLocalPlayer()) AutoTarget(dt);
}

// Picks a target in front of the mount and keeps aimPoint on it. The search runs about twice a
// second, while the check of the current target and the aim update run on every call. A search
// that finds nothing leaves the old target in place until that check drops it.
void CItemInventory::AutoTarget(float dt) {
    CItem* item = GetSelectedItem();
    CMeshInstance* instance = HolderInstance();
    if (!item || !instance || selected >= entries.size()) return;
    CXForm mount;
    if (!MountTransform(entries[selected], mount)) return;
    CGameWorld* world = GetCurrentWorld();
    COctree* octree = world ? &world->octree : nullptr;
    const CVector3 origin = mount.translation;
    const CVector3 forward = mount.row[0];
    autoTargetTimer += dt;
    if (autoTargetTimer > 0.5f && octree) {
        autoTargetTimer = 0.0f;
        // The box spans the mount and the point the range ahead, widened there by the spread
        // (in world units) along the mount's other two axes.
        const CVector3 far = origin + forward * item->searchRange;
        CBoundingBox box(origin, origin);
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sz = -1; sz <= 1; sz += 2)
                box.GrowToPoint(far + mount.row[1] * (float(sx) * item->searchSpread) +
                            mount.row[2] * (float(sz) * item->searchSpread));
        const uint32_t ownFlags = holderBody ? holderBody->flags : 0;
        // The holder would otherwise turn up in its own query. Its flags are put back straight
        // after, so nothing that returns early may be placed in between.
        if (holderBody) holderBody->flags &= ~kTargetableFlag;
        BoundedObjectList candidates;
        octree->QueryBox(box, &candidates, kTargetableFlag, 0);
        if (holderBody) holderBody->flags = ownFlags;
        float best = -1.0f;
        CBoundedObject* bestObject = nullptr;
        for (CBoundedObject* c : candidates) {
            const CVector3 offset = BoxCentre(c->box) - origin;
            const float d = FastDistance(offset);
            if (!(d > 0.0f)) continue;
            // For a unit forward axis this is the cosine of the angle off the mount's axis: 1 is
            // dead ahead, 0 is square to the side. The distance test above keeps it from dividing
            // by zero.
            const float alignment = forward.Dot(offset) / d;
            // The ray comes last, so it is marched only for candidates that already beat the best
            // one and the acquire limit.
            if (alignment > best && alignment > item->acquireAlignment &&
                !MarchLine(octree, origin, BoxCentre(c->box), nullptr, nullptr)) {
                best = alignment;
                bestObject = c;
            }
        }
        if (bestObject) {
            auto* object = dynamic_cast<CGameObject*>(bestObject);
            aimTarget = object ? object->id : 0xFFFFFFFFu;
            aimPoint = BoxCentre(bestObject->box);
        }
    }
    CGameObject* target = aimTarget != 0xFFFFFFFFu && world ? world->GetObjectById(aimTarget) : nullptr;
    if (auto* bounded = dynamic_cast<CBoundedObject*>(target)) {
        aimPoint = BoxCentre(bounded->box);
        const CVector3 local = mount.InverseTransformPoint(aimPoint);
        const float d = FastDistance(local);
        // In mount space x runs along the forward axis, so x / d is the alignment again. A target
        // at (8, 6, 0) is 10 away with alignment 0.8; it is kept if keepAlignment is 0.7 and
        // searchRange at least 10.
        if (!(d > 0.0f) || local.x / d < item->keepAlignment || d > item->searchRange) aimTarget = 0xFFFFFFFFu;
    } else {
        aimTarget = 0xFFFFFFFFu;
    }
    // With no target the aim rests 10 units ahead, or on whatever blocks the line before that.
    if (aimTarget == 0xFFFFFFFFu) {
        const CVector3 end = origin + forward * 10.0f;
        CVector3 hit;
        aimPoint = MarchLine(octree, origin, end, &hit, nullptr) ? hit : end;
    }
}

// Turns the cursor position into a world-space aim point and, where a ray hits a game object, a
// target id. Items that target automatically are left to AutoTarget. Without input or a valid
// render size the centre of the view is used.
void CItemInventory::AimAtCursor(CInputMan* input, CGenericCam* camera, COctree* octree) {
    CItem* item = GetSelectedItem();
    if (!item || item->autoTargets || !camera || !camera->view) return;
    const CCameraView& view = *camera->view;
    float fx = 0.5f, fy = 0.5f;
    if (input) {
        int mx = 0, my = 0;
        input->GetMousePosition(mx, my);
        CGameWorld* world = GetCurrentWorld();
        const float w = float(world ? world->GetRenderWidth() : 640), h = float(world ? world->GetRenderHeight() : 480);
        if (w > 0.0f && h > 0.0f) fx = float(mx) / w, fy = float(my) / h;
    }
    // Both screen fractions are mirrored for the frustum: a cursor at x 160 of 640 gives fx 0.25
    // and passes 0.75.
    const float fractions[3] = {0.0f, 1.0f - fx, 1.0f - fy};
    CVector3 nearPoint;
    view.GetFrustumPoint(nearPoint, fractions);
    const CVector3 start = view.translation;
    const CVector3 direction = (view.TransformPoint(nearPoint) - start).Normalized();
    // An item without an aim range gets a point 1000 units out and no ray test, so it never gains
    // a target here.
    const float range = item->aimRange > 0.0f ? item->aimRange : 1000.0f;
    const CVector3 end = start + direction * range;
    aimTarget = 0xFFFFFFFFu;
    aimPoint = end;
    if (item->aimRange > 0.0f && octree) {
        const uint32_t ownFlags = holderBody ? holderBody->flags : 0;
        // Hides the holder from both rays below, so the flags are restored only after the second
        // one.
        if (holderBody) holderBody->flags &= ~kAimableFlag;
        RayInfo ray(start, end);
        CBoundedObject* hit = nullptr;
        if (octree->MarchRay(ray, &hit, kAimableFlag, true, 0.5f, 0)) {
            aimPoint = start + (end - start) * std::clamp(ray.result.fraction, 0.0f, 1.0f);
            auto* object = dynamic_cast<CGameObject*>(hit);
            aimTarget = object ? object->id : 0xFFFFFFFFu;
        }
        CXForm mount;
        if (selected < entries.size() && MountTransform(entries[selected], mount)) {
            CXForm from;
            item->GetHoldTransform(from, mount);
            // The first ray starts at the camera, the second at the held item. Something may stand
            // between the item and the point the camera sees; the aim then moves to that obstacle
            // and so does the target.
            RayInfo second(from.translation, aimPoint);
            CBoundedObject* blocker = nullptr;
            if (octree->MarchRay(second, &blocker, kAimableFlag, true, 0.5f, 0)) {
                aimPoint = from.translation + (aimPoint - from.translation) * std::clamp(second.result.fraction, 0.0f, 1.0f);
                auto* object = dynamic_cast<CGameObject*>(blocker);
                aimTarget = object ? object->id : 0xFFFFFFFFu;
            }
        }
        if (holderBody) holderBody->flags = ownFlags;
    }
    usePending = 1;
}

void CItemInventory::RenderItems(CRenderer* renderer) {
    for (size_t i = 0; i < entries.size(); ++i) {
        CItem* item = GetItemById(entries[i].itemId);
        if (!item) continue;
        CXForm mount;
        const CXForm* mountPtr = MountTransform(entries[i], mount) ? &mount : nullptr;
        // FLT_MAX tells the definition that the event is long past, so only the last used item
        // gets the real time since use, and only the selected entry the time since ready.
        const float sinceUse = entries[i].itemId == lastUsedItemId ? timeSinceUse : FLT_MAX;
        const float sinceReady = i == selected ? timeSinceReady : FLT_MAX;
        item->Render(renderer, mountPtr, aimPoint, 0, sinceReady, sinceUse, GetHolderId());
    }
    if (CItem* item = GetSelectedItem(); item && item->aims) item->RenderTargeting(renderer, aimPoint, aimTarget);
}

// ---- Network ---------------------------------------------------------------------------------

WorldMessage CItemInventory::BuildUseRequest(uint32_t itemId, uint8_t select) {
    CGameWorld* world = GetCurrentWorld();
    // The empty message tests false in the senders, which then send nothing.
    if (!world) return WorldMessage();
    WorldMessage m = world->NewMessage(ItemMsg::kUseRequestBytes, GetHolderId(), ItemMsg::UseRequest);
    m.PutU8(7, uint8_t(itemId));
    m.PutU32(8, aimTarget);
    m.PutF32(12, aimPoint.x);
    m.PutF32(16, aimPoint.y);
    m.PutF32(20, aimPoint.z);
    // Offset 24 is the last of the 25 bytes in kUseRequestBytes. HandleUseMessage reads the same
    // offsets, so the two must change together.
    m.PutU8(24, select);
    return m;
}

void CItemInventory::SendUseRequest(uint32_t itemId) {
    if (CurrentMode() != WorldMode::Client) return;
    if (WorldMessage m = BuildUseRequest(itemId, 0)) GetCurrentWorld()->SendMessage(msg::kAllPlayers, m, true, true);
}

void CItemInventory::SendSelectRequest() {
    if (CurrentMode() != WorldMode::Client) return;
    const int32_t id = GetSelectedItemId();
    if (id < 0) return;
    if (WorldMessage m = BuildUseRequest(uint32_t(id), 1)) GetCurrentWorld()->SendMessage(msg::kAllPlayers, m, true, true);
}

// Applies a request to this inventory. The aim is stored first because UseItem passes it on to the
// definition. A select value of 1 only changes the selection and uses nothing.
int32_t CItemInventory::HandleUseMessage(const WorldMessage& m) {
    aimTarget = m.U32(8);
    aimPoint = CVector3(m.F32(12), m.F32(16), m.F32(20));
    usePending = 1;
    const uint32_t itemId = m.U8(7);
    // The sender has already passed its own reload check and used the item, so the reload wait is
    // waived here; the ready wait still applies.
    if (CItem* item = GetItemById(itemId); item && item->networkedUse) reloadCoolDown = 0.0f;
    if (m.U8(24) == 1) {
        SelectItem(itemId);
        return ItemUse::Readying;
    }
    return UseItem(itemId);
}

// Takes over the sender's timers and list. If the last used id has no definition, the timers stay
// as they are and only the list is replaced.
void CItemInventory::ReadStateMessage(const WorldMessage& m) {
    const uint32_t lastUsed = m.U8(7);
    if (CItem* item = GetItemById(lastUsed)) {
        lastUsedItemId = lastUsed;
        timeSinceReady = m.F32(8);
        // Cool-downs are not sent but worked out from elapsed time: a ready time of 1.5 with 0.5
        // elapsed leaves 1.0.
        readyCoolDown = std::max(0.0f, item->readyTime - timeSinceReady);
        // Items with networkedUse were timed here when they were used locally, so the message does
        // not overwrite their reload state.
        if (!item->networkedUse) {
            timeSinceUse = m.F32(12);
            reloadCoolDown = std::max(0.0f, item->reloadTime - timeSinceUse);
        }
    }
    // Only the entries the record really holds.
    const uint32_t stated = m.U8(16);
    const size_t room = m.Length() > ItemMsg::kStateHeaderBytes ? m.Length() - ItemMsg::kStateHeaderBytes : 0;
    // A 27-byte message has room for (27 - 17) / 5 = 2 entries, so a stated count of 5 is cut to 2
    // and no read passes the end.
    const uint32_t count = std::min<uint32_t>(stated, uint32_t(room / ItemEntry::kBytes));
    std::vector<ItemEntry> received(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = ItemMsg::kStateHeaderBytes + size_t(i) * ItemEntry::kBytes;
        received[i].itemId = m.U8(at);
        received[i].count = m.U16(at + 1);
        received[i].mount = m.U16(at + 3);
    }
    SetEntries(received.data(), count);
}

// Replaces the whole list. The source must not point into entries, because assign overwrites them.
void CItemInventory::SetEntries(const ItemEntry* received, uint32_t count) {
    const int32_t previous = GetSelectedItemId();
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t at = FindEntry(received[i].itemId);
        // New or increased entries are reported to their definition. This compares against the old
        // list, so it has to happen before the assign.
        if (at < 0 || received[i].count > entries[size_t(at)].count)
            if (CItem* item = GetItemById(received[i].itemId)) item->OnAddedToInventory(holder, holderBody);
    }
    entries.assign(received, received + count);
    indexCache.clear();
    if (entries.empty()) {
        selected = kNoEntry;
        return;
    }
    // The selection follows the item, not the index: if the selected item moved from index 2 to 0,
    // index 0 is selected. If it is gone, the first entry is.
    const int32_t again = previous < 0 ? -1 : FindEntry(uint32_t(previous));
    selected = again < 0 ? 0 : uint16_t(again);
}

// Sends the list from the server to remote players. When forced, or two seconds after the last
// full round, every connected remote player gets it; on other calls only the player whose avatar
// is the holder does.
void CItemInventory::BroadcastState(bool force) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || world->mode != WorldMode::Server || !holder || holder->id == 0) return;
    CSessionManager* session = world->GetSessionManager();
    if (!session) return;
    // The entry count travels in one byte, so at most 255 entries are sent. Three entries make a
    // message of 17 + 3 * 5 = 32 bytes.
    const uint32_t n = uint32_t(std::min<size_t>(entries.size(), 0xFF));
    const bool due = force || world->time - double(lastStateBroadcast) >= 2.0;
    if (due) lastStateBroadcast = float(world->time);
    for (uint32_t pid : session->playerIds) {
        auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid));
        if (!player || pid == session->localPlayerId || player->disconnected) continue;
        CGameObject* avatar = player->GetAvatar();
        if (!due && !(avatar && avatar->id == holder->id)) continue;
        WorldMessage m = world->NewMessage(uint16_t(ItemMsg::kStateHeaderBytes + ItemEntry::kBytes * n), holder->id,
                                           ItemMsg::State);
        // Only the low byte is sent, so the initial 0xFFFFFFFF arrives as 255.
        m.PutU8(7, uint8_t(lastUsedItemId));
        m.PutF32(8, timeSinceReady);
        m.PutF32(12, timeSinceUse);
        m.PutU8(16, uint8_t(n));
        for (uint32_t i = 0; i < n; ++i) {
            const size_t at = ItemMsg::kStateHeaderBytes + size_t(i) * ItemEntry::kBytes;
            m.PutU8(at, entries[i].itemId);
            m.PutU16(at + 1, entries[i].count);
            m.PutU16(at + 3, entries[i].mount);
        }
        world->SendMessage(player->connection, m, true, false);
    }
}
