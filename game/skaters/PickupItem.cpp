/*
 * Runs the life of an item in the world: placing, fading in, being taken, going down and coming
 * back. A contact enters HandleCollisionMessage, which offers the units to the toucher's inventory
 * and starts the pickup animation; Update later sees that animation end, switches the item off and
 * may count towards its return. A server announces these changes, and a client follows them in
 * HandleMessage without deciding itself. Roaming pick-ups share one static list of IDs, which Init
 * fills. Place overwrites mode, so the mode is set after Place and before Init.
 */
#include "game/skaters/PickupItem.h"

#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "game/skaters/ItemInventory.h"
#include "game/skaters/Items.h"
#include "platform/Random.h"

namespace {

constexpr float kPi = 3.14159265f;

// Type and count arrive as floats, from the network too: one outside u32 gives `outside`.
uint32_t ToUnsigned(float v, uint32_t outside) { return v >= 0.0f && v < 4294967296.0f ? uint32_t(v) : outside; }

// Holds IDs and not pointers, so a pick-up destroyed in the meantime shows up as a failed lookup
// in LivePickup instead of a dangling pointer.
struct RoamingState {
    uint32_t active = kNoObjectId;
    std::vector<uint32_t> ids;
};

RoamingState& Roaming() {
    static RoamingState state;
    return state;
}

// The cast gives null for an ID that names an object of another class, and a pick-up waiting to be
// destroyed counts as gone, so it cannot be handed the roaming role.
CPickupItem* LivePickup(uint32_t id) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || id == kNoObjectId) return nullptr;
    auto* pickup = dynamic_cast<CPickupItem*>(world->GetObjectById(id));
    return pickup && !pickup->IsDestroyPending() ? pickup : nullptr;
}

bool IsClient() {
    CGameWorld* world = GetCurrentWorld();
    return world && world->mode == WorldMode::Client;
}

void StartTrack(CMeshInstance* instance, const char* name) {
    if (const AnimTrack* track = instance->animationSet.FindByName(name))
        instance->SetAnimation(track, 0.0f, 0.0f, 1, nullptr, 1.0f);
}

}  // namespace

CPickupItem* GetActiveRoamingPickup() { return LivePickup(Roaming().active); }

// Pick-ups that are already initialised do not rejoin after this, because only Init adds an ID to
// the list.
void ResetRoamingPickups() { Roaming() = RoamingState(); }

const std::vector<uint32_t>& GetRoamingPickupIds() { return Roaming().ids; }

CPickupItem::CPickupItem() {
    SetFlags(true, true, false, false, false, true, false);
    ownerId = kNoObjectId;
}

CPickupItem::~CPickupItem() {
    CGameWorld* world = GetCurrentWorld();
    CSessionManager* session = world ? world->GetSessionManager() : nullptr;
    // The marker added in Init points at this object and at its position, so it has to leave the
    // table before the object's memory goes.
    if (session) session->RemoveMarker(CGameObject::id);
    ReleaseAttachObjects();
}

void CPickupItem::Place(const CVector3& position, float type, float units, bool active) {
    CBoundedObject::flags |= CollisionFlags::NoCellList;
    Create(CXForm(position), CVector3(), 1.0f, nullptr, -1.0f, 0.0f, 0.0f, 100.0f);
    // This is none of the named modes, and the delay below is negative: unless the caller changes
    // them, an item placed inactive outside a client comes up at its next update, as 0 + dt
    // already exceeds -1.
    mode = 0xFFFFFFFFu;
    countFraction = -1.0f;
    respawnDelay = -1.0f;
    // A type of -1 becomes 0xFFFFFFFF and a count of -1 becomes 0; NaN fails both comparisons and
    // is treated the same way.
    SetItemType(ToUnsigned(type, 0xFFFFFFFFu), ToUnsigned(units, 0));
    SetActive(active);
}

void CPickupItem::SetItemType(uint32_t type, uint32_t units) {
    itemType = type;
    count = units;
    CItem* item = GetItemById(type);
    // For an unregistered type the new number and count are already stored, but the mesh and
    // pick-up radius of the previous item stay.
    if (!item) return;
    COctree* octree = GetCurrentWorld() ? &GetCurrentWorld()->octree : nullptr;
    ShadedMesh* mesh = RegistryMesh(item->model);
    CMeshInstance* instance = GetMeshInstance();
    // The mesh is rebound only when it differs. Attached objects belong to the old mesh, so they
    // are released first.
    if (mesh != (instance ? instance->mesh : nullptr)) {
        ReleaseAttachObjects();
        SetMesh(mesh, (CBoundedObject::flags & CollisionFlags::InOctree) ? octree : nullptr, true);
    }
    SetCollisionSpheres(item->pickupRadius, (CBoundedObject::flags & CollisionFlags::InOctree) ? octree : nullptr);
    // The list is empty after a mesh change or on first use. Setting the same mesh again skips
    // this, so its attached objects are not doubled.
    if (CMeshInstance* now = GetMeshInstance(); now && attachObjects.empty()) AttachObjectsFromMesh(now);
}

void CPickupItem::ChooseType() {
    uint32_t type = fixedItemType;
    if (mode == 0) {
        // An empty registry leaves the type as it is rather than dividing by zero.
        const uint32_t n = GetItemCount();
        type = itemType;
        if (n > 0) {
            type = uint32_t(platform::rand()) % n;
            // One second draw makes a repeat rarer but does not rule it out: with 4 types its
            // chance falls from 1/4 to 1/16.
            if (type == itemType) type = uint32_t(platform::rand()) % n;
        }
    }
    uint32_t units = count;
    if (CItem* item = GetItemById(type)) {
        const float lo = float(item->minimumPickupCount), hi = float(item->maximumPickupCount);
        // Interpolates between the item's limits and cuts off the fraction: with limits 10 and 25
        // and a countFraction of 0.5, 17.5 becomes 17 units. An unknown item keeps the old count.
        units = uint32_t(std::max(0.0f, lo + (hi - lo) * countFraction));
    }
    SetItemType(type, units);
}

// Switching off zeroes the timer so that it can count up to respawnDelay; switching on loads it
// with kFadeTime so that it can count down through the fade. Update tells the two uses apart by
// down and fadingIn.
void CPickupItem::SetActive(bool on) {
    CMeshInstance* instance = GetMeshInstance();
    if (!on) {
        DebugPrintf("Powerup: Deactivating\n");
        SetCollisionFlags(false, false, false, false, false, false);
        timer = 0.0f;
        fadingIn = 0;
        visible = 0;
        pickupAnimationPlaying = 0;
        down = 1;
        return;
    }
    if (instance) StartTrack(instance, "idle");
    DebugPrintf("Powerup: Activating\n");
    SetCollisionFlags(true, false, false, false, false, false);
    down = 0;
    pickupAnimationPlaying = 0;
    timer = kFadeTime;
    fadingIn = 1;
    visible = 1;
    if (instance) instance->SetOpacity(0.0f, true);
}

void CPickupItem::PlayPickupAnimation(const char* name) {
    // Keeps a second call from restarting the animation and its sound while the item is already
    // being taken.
    if (pickupAnimationPlaying) return;
    if (CItem* item = GetItemById(itemType)) item->PlayPickupSound();
    CMeshInstance* instance = GetMeshInstance();
    const AnimTrack* track = instance ? instance->animationSet.FindByName(name) : nullptr;
    // Without such a track Update would have no end of animation to wait for, so the item goes
    // down at once.
    if (!track) {
        SetActive(false);
        return;
    }
    instance->SetAnimation(track, 0.0f, 0.0f, 1, nullptr, 1.0f);
    pickupAnimationPlaying = 1;
}

void CPickupItem::Update(float dt) {
    if (down && mode == PickupMode::OneShot) return;
    CMeshInstance* instance = GetMeshInstance();
    if (mode == PickupMode::ResetByOwner) {
        // Its owner switches it on and off and the fade never runs: shown whole, not left unseen
        // at the opacity the fade starts from.
        if (fadingIn && instance) instance->SetOpacity(1.0f, true);
        // Clearing down here keeps the respawn clock below from running, so an item its owner
        // switched off stays hidden.
        down = fadingIn = 0;
    }
    // A client never respawns an item by its own clock; it waits for the Respawned message. A
    // roaming one comes back when another hands it the role.
    if (down && !IsClient() && mode != PickupMode::Roaming) {
        timer += dt;
        if (timer > respawnDelay) {
            ChooseType();
            SetActive(true);
            SendRespawned();
        }
    } else if (fadingIn) {
        timer -= dt;
        // The factor 0.5 is 1 / kFadeTime and must change with it. With 1.5 seconds left the
        // opacity is 0.25, with 0.5 left it is 0.75.
        if (instance) instance->SetOpacity(1.0f - timer * 0.5f, true);
        if (timer <= 0.0f) {
            timer = 0.0f;
            fadingIn = 0;
        }
    }
    TickAttachObjects(dt);
    if (down) return;
    // Fetched again because ChooseType may have put another mesh on the item during this update.
    instance = GetMeshInstance();
    if (instance) {
        if (instance->animState.track) {
            instance->AdvanceTime(dt);
        } else {
            CXForm spin = instance->anim;
            // A mesh with no track turns half a circle a second instead, a full turn in 2 seconds.
            spin.RotateLocalZ(kPi * dt);
            instance->SetAnimTransform(spin, 1);
        }
        if (pickupAnimationPlaying && instance->animState.IsFinished()) SetActive(false);
    }
}

bool CPickupItem::HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) {
    if (!message || message->kind != kPickupContactKind) return CSphereCollisionObject::HandleCollisionMessage(message, result);
    if (IsClient()) return true;
    // The sphere still collides while the animation plays, so this stops the same item from being
    // given twice.
    if (pickupAnimationPlaying) return true;
    DebugPrintf("Powerup: Handling Pickup Effect\n");
    CItemInventory* inventory = static_cast<CPickupContactMessage*>(message)->inventory;
    if (inventory) {
        // When the inventory refuses the item, it stays in place, active and still up for taking.
        if (!inventory->PickUp(itemType, count)) return true;
        DebugPrintf("Powerup: Adding Item to Inventory\n");
        PlayPickupAnimation("pickup");
        if (CGameWorld* world = GetCurrentWorld()) {
            SendToAll(world->NewMessage(PickupMsg::kTakenBytes, CGameObject::id, PickupMsg::Taken));
            CItem* item = GetItemById(itemType);
            if (CSessionManager* session = world->GetSessionManager(); session && item)
                session->SendTextMessage(inventory->GetOwningPlayerId(), TextScope::Player,
                                         item->FormatPickupText(int32_t(count)).c_str());
        }
    } else {
        DebugPrintf("Powerup: Subject has No Inventory, Disabling Powerup\n");
        PlayPickupAnimation("pickup");
    }
    // The next roaming pick-up comes up right away, while this one may still be playing its
    // animation.
    if (mode == PickupMode::Roaming) HandOverRoaming();
    return true;
}

void CPickupItem::HandOverRoaming() {
    RoamingState& r = Roaming();
    // Draws are bounded: dead IDs leave the list, and a list that never offers another live
    // pick-up gives up.
    for (size_t tries = 0; r.ids.size() >= 2 && tries < 64 * r.ids.size() + 64; ++tries) {
        const size_t at = size_t(platform::rand()) % r.ids.size();
        CPickupItem* other = LivePickup(r.ids[at]);
        if (!other) {
            r.ids.erase(r.ids.begin() + long(at));
            continue;
        }
        // The active ID is the one just taken, so it is drawn again. With two live IDs about half
        // the draws end here, and the limit is 192 tries.
        if (r.ids[at] == r.active) continue;
        r.active = r.ids[at];
        other->SetActive(true);
        other->SetItemType(other->fixedItemType, other->count);
        other->SendRespawned();
        return;
    }
}

void CPickupItem::SendToAll(const WorldMessage& message) {
    // The messages only travel between machines; a local world never sends them to itself.
    CGameWorld* world = GetCurrentWorld();
    if (world && world->mode == WorldMode::Server) world->SendMessage(msg::kAllPlayers, message, true, false);
}

void CPickupItem::SendRespawned() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || world->mode != WorldMode::Server) return;
    WorldMessage m = world->NewMessage(PickupMsg::kRespawnedBytes, CGameObject::id, PickupMsg::Respawned);
    // The type and count follow a 7-byte header and end at byte 15, which is kRespawnedBytes.
    // HandleMessage reads the same offsets.
    m.PutU32(7, itemType);
    m.PutU32(11, count);
    SendToAll(m);
}

void CPickupItem::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    if (CSessionManager* session = world ? world->GetSessionManager() : nullptr) {
        RadarMarker marker;
        marker.owner = 0;
        marker.position = &transform.translation;
        marker.object = this;
        marker.kind = 3;
        marker.visibility = 0;
        session->AddMarker(CGameObject::id, marker);
    }
    if (mode != PickupMode::Roaming) return;
    RoamingState& r = Roaming();
    r.ids.push_back(CGameObject::id);
    // The first roaming pick-up to arrive takes the role, as does one that arrives after the
    // active one is gone. Others only join the list.
    if (!LivePickup(r.active)) {
        r.active = CGameObject::id;
        SetActive(true);
    }
}

WorldMessage CPickupItem::BuildCreateMessage(bool) {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return WorldMessage();
    WorldMessage m = world->NewMessage(PickupMsg::kCreateBytes, CGameObject::id, msg::kTypeCreateReplica);
    m.PutU32(msg::kFrameCounter, world->frameCount);
    m.PutU8(msg::kClassCode, kClassCode);
    m.PutU32(msg::kOwnerId, kNoObjectId);
    // The body's state: position, velocity, then words this object does not use.
    const CVector3& p = transform.translation;
    m.PutF32(16, p.x), m.PutF32(20, p.y), m.PutF32(24, p.z);
    m.PutF32(28, velocity.x), m.PutF32(32, velocity.y), m.PutF32(36, velocity.z);
    for (size_t at = 40; at < 60; at += 4) m.PutU32(at, 0);
    m.PutU32(60, collisionWord);
    m.PutU32(64, itemType);
    m.PutU32(68, count);
    // Byte 72 is the last of the 73 in kCreateBytes. Any change of layout here must be matched in
    // HandleMessage.
    m.PutU8(72, down ? 0 : 1);
    return m;
}

bool CPickupItem::HandleMessage(uint32_t, const WorldMessage& m) {
    switch (m.Type()) {
    case msg::kTypeCreate:
    case msg::kTypeCreateReplica:
        collisionWord = m.U32(60);
        // The numbers pass through float, which is exact up to 16777216. A type of 0xFFFFFFFF
        // rounds up to 4294967296, falls outside the range in Place and comes back as 0xFFFFFFFF,
        // while such a count becomes 0.
        Place(CVector3(m.F32(16), m.F32(20), m.F32(24)), float(m.U32(64)), float(m.U32(68)), m.U8(72) != 0);
        return true;
    case PickupMsg::Taken:
        PlayPickupAnimation("pickup");
        return true;
    case PickupMsg::Respawned:
        SetItemType(m.U32(7), m.U32(11));
        SetActive(true);
        return true;
    default:
        return false;
    }
}

void CPickupItem::Draw(CRenderer* renderer) {
    if (!visible) return;
    CSphereCollisionObject::Draw(renderer);
    RenderAttachObjects(renderer);
}

float CPickupItem::GetTriggerValue(uint32_t index) {
    // Trigger 0 is constantly on; other indices follow the markers of the playing animation.
    if (index == 0) return 1.0f;
    CMeshInstance* instance = GetMeshInstance();
    return instance ? instance->animState.IsInMarker(index) : 0.0f;
}
