/*
 * Supplies the neutral defaults of world objects, packs their behaviour switches into the flag
 * word and answers questions of ownership. Owners are stored as ids, so each walk looks up the
 * next object in the current world at every step, and an id that finds nothing ends it. The
 * steerable mix-in reaches its object's id and owner through a cast to the CGameObject part.
 */
#include "engine/runtime/GameObject.h"

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Team.h"

CGameObject::~CGameObject() = default;

void CGameObject::Init(bool) {}
// A class that is created from messages must override this: ReceiveMessage deletes a new object
// whose handler returns false.
bool CGameObject::HandleMessage(uint32_t, const WorldMessage&) { return false; }
WorldMessage CGameObject::BuildCreateMessage(bool) { return WorldMessage(); }
float CGameObject::GetDistanceTo(CPlayer*) { return 1.0f; }
void CGameObject::Update(float) {}
void CGameObject::HandleInput(const InputEvent&) {}
const char* CGameObject::GetName() { return "<No Info Available>"; }

void CGameObject::SetFlags(bool networked, bool createToAll, bool sendsStateUpdates,
                           bool createToOwner, bool announceDestroy, bool updateWhenLocal,
                           bool creationNotCritical) {
    // Touches only the given bit, so flags without a parameter, such as ClientMayCreate, Resend or
    // DestroyPending, survive SetFlags.
    auto put = [this](uint32_t bit, bool on) {
        if (on)
            flags |= bit;
        else
            flags &= ~bit;
    };
    if (networked) {
        // A networked object ignores the updateWhenLocal argument: both bits are set, giving
        // 0x201.
        flags |= ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal;
    } else {
        flags &= ~ObjectFlags::Networked;
        put(ObjectFlags::UpdateWhenLocal, updateWhenLocal);
    }
    put(ObjectFlags::CreateToAll, createToAll);
    put(ObjectFlags::SendsStateUpdates, sendsStateUpdates);
    put(ObjectFlags::CreateToOwner, createToOwner);
    put(ObjectFlags::AnnounceDestroy, announceDestroy);
    put(ObjectFlags::CreationNotCritical, creationNotCritical);
}

namespace {
// Owner links come from creation data too, so a chain may loop: no walk takes more steps than
// the table holds objects.
size_t MaxChainSteps(const CGameWorld* world) { return world->objectsById.Count() + 1; }
}  // namespace

// Finds the nearest team above this object. The object itself is not tested, so a team asked for
// its team looks at its own owner.
CTeam* CGameObject::GetOwningTeam() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return nullptr;
    CGameObject* object = this;
    // If two objects own each other and the table holds just those two, the limit is 3 and the
    // walk ends with null instead of circling.
    for (size_t step = 0, limit = MaxChainSteps(world); step < limit; ++step) {
        CGameObject* owner = world->GetObjectById(object->ownerId);
        if (!owner) return nullptr;
        if (auto* team = dynamic_cast<CTeam*>(owner)) return team;
        object = owner;
    }
    return nullptr;
}

uint32_t CGameObject::FindOwningPlayerId() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return kNoObjectId;
    CGameObject* object = this;
    for (size_t step = 0, limit = MaxChainSteps(world); step < limit; ++step) {
        CGameObject* owner = world->GetObjectById(object->ownerId);
        if (!owner) return kNoObjectId;
        if (dynamic_cast<CPlayer*>(owner)) return owner->id;
        object = owner;
    }
    return kNoObjectId;
}

uint32_t CGameObject::GetOwningTeamId() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return kNoObjectId;
    CSessionManager* session = world->GetSessionManager();
    CGameObject* object = this;
    for (size_t step = 0, limit = MaxChainSteps(world); step < limit; ++step) {
        // The id is tested before the object is looked up, so a team known to the session counts
        // even when its object is not in the table. Without a session no team is found.
        if (session && session->IsTeamId(object->ownerId)) return object->ownerId;
        CGameObject* owner = world->GetObjectById(object->ownerId);
        if (!owner) return kNoObjectId;
        object = owner;
    }
    return kNoObjectId;
}

// Changes the topmost link below the team, not this object's own. For a vehicle owned by player
// 12, who belongs to team 5, the walk stops at the player and the player's ownerId changes, so
// everything the player owns moves too. When no team is found, the last object reached gets the
// link.
void CGameObject::SetOwningTeam(uint32_t teamId) {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    CSessionManager* session = world->GetSessionManager();
    CGameObject* object = this;
    for (size_t step = 0, limit = MaxChainSteps(world); step < limit; ++step) {
        if (session && session->IsTeamId(object->ownerId)) break;
        CGameObject* owner = world->GetObjectById(object->ownerId);
        if (!owner) break;
        object = owner;
    }
    object->ownerId = teamId;
    // Marks the object whose link changed, which may be another than this one.
    object->flags |= ObjectFlags::Resend;
}

WorldMessage CControllableObject::BuildStateMessage() { return WorldMessage(); }
WorldMessage CControllableObject::BuildControlMessage() { return WorldMessage(); }

// The two bases are unrelated, so only a dynamic_cast can cross between them. It gives null when
// the object lacks a CGameObject part, and also while the mix-in's own destructor runs.
CGameObject* CControllableObject::GameObjectPart() { return dynamic_cast<CGameObject*>(this); }

void CControllableObject::RemoveControl() {
    CGameObject* self = GameObjectPart();
    if (!self) return;
    CGameWorld* world = GetCurrentWorld();
    CGameObject* owner = world ? world->GetObjectById(self->ownerId) : nullptr;
    if (auto* player = dynamic_cast<CPlayer*>(owner)) {
        DebugPrintf("CControllableObject: Removing Control by Player ID %d! (this ID = %d)\n",
                    int(player->id), int(self->id));
        // The player is found through ownerId, so it must drop the avatar before the link is
        // cleared below.
        player->RemoveAvatar(self->id);
    }
    // Cleared whatever the owner was, even when it was no player.
    self->ownerId = kNoObjectId;
}

bool CControllableObject::IsControlledByLocalPlayer() {
    CGameObject* self = GameObjectPart();
    CGameWorld* world = GetCurrentWorld();
    if (!self || !world) return false;
    CSessionManager* session = world->GetSessionManager();
    CPlayer* local = session ? session->GetLocalPlayer() : nullptr;
    if (!local) return false;
    CGameObject* avatar = local->GetAvatar();
    // Owning the object is not enough: it must be the local player's present avatar.
    return avatar && avatar->id == self->id;
}
