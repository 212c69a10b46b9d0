// The base of every world object and every action layer, its flag word, and the mix-in parts of
// steerable objects and of avatars spawned at a start position.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/net/MessageReceiver.h"
#include "engine/net/WorldMessage.h"
#include "engine/runtime/InputEvent.h"

class CPlayer;
class CTeam;

// The flags word of a game object.
namespace ObjectFlags {
constexpr uint32_t Networked = 0x1;
constexpr uint32_t CreateToAll = 0x2;
constexpr uint32_t CreateToOwner = 0x4;
constexpr uint32_t SendsStateUpdates = 0x8;
constexpr uint32_t ClientMayCreate = 0x10;
constexpr uint32_t AnnounceDestroy = 0x20;
constexpr uint32_t Controlled = 0x40;
constexpr uint32_t Resend = 0x80;
constexpr uint32_t CreationNotCritical = 0x100;
constexpr uint32_t UpdateWhenLocal = 0x200;
constexpr uint32_t DestroyPending = 0x10000;
}  // namespace ObjectFlags

constexpr uint32_t kNoObjectId = 0xFFFFFFFFu;

// Class codes of the world's object factory, as creation messages carry them. The engine makes
// its own three; the game registers the others.
namespace ObjectClass {
constexpr uint32_t SessionManager = 1;
constexpr uint32_t Player = 2;
constexpr uint32_t Team = 3;
constexpr uint32_t Vehicle = 4;
constexpr uint32_t Creature = 5;
constexpr uint32_t PickupItem = 6;
}  // namespace ObjectClass

class CGameObject {
public:
    CGameObject() = default;
    virtual ~CGameObject();
    CGameObject(const CGameObject&) = delete;
    CGameObject& operator=(const CGameObject&) = delete;

    // Called once when the object enters the world; authoritative is false for replicas.
    virtual void Init(bool authoritative);
    virtual bool HandleMessage(uint32_t senderId, const WorldMessage& message);
    // Builds this object's creation message in the world's scratch buffer; none in the base.
    virtual WorldMessage BuildCreateMessage(bool reliable);
    virtual float GetDistanceTo(CPlayer* player);
    virtual void Update(float dt);
    virtual void HandleInput(const InputEvent& event);
    virtual const char* GetName();

    void SetFlags(bool networked, bool createToAll, bool sendsStateUpdates, bool createToOwner,
                  bool announceDestroy, bool updateWhenLocal, bool creationNotCritical);
    void MarkForDestroy() { flags |= ObjectFlags::DestroyPending; }
    bool IsDestroyPending() const { return (flags & ObjectFlags::DestroyPending) != 0; }
    void SetOwnerId(uint32_t owner) { ownerId = owner; }

    // Owner-chain walks through the current world.
    CTeam* GetOwningTeam();
    uint32_t FindOwningPlayerId();
    uint32_t GetOwningTeamId();
    void SetOwningTeam(uint32_t teamId);

    uint32_t id = 0;
    uint32_t reserved0 = 0;
    uint32_t ownerId = 0;
    uint32_t reserved1 = 0;
    uint32_t flags = 0;
    uint32_t reserved2 = 0;
};

// The part of an object that a player can steer. The object must also derive from CGameObject.
class CControllableObject {
public:
    virtual ~CControllableObject() = default;
    virtual WorldMessage BuildStateMessage();
    virtual WorldMessage BuildControlMessage();

    void RemoveControl();
    bool IsControlledByLocalPlayer();

private:
    CGameObject* GameObjectPart();
};

// The part of an avatar that a player's request places at a team's start position. The object
// must also derive from CGameObject.
class CSpawnableObject {
public:
    virtual ~CSpawnableObject() = default;
    // Places the new avatar with that mesh at a start position.
    virtual void Spawn(int32_t meshResource, const CXForm& start) = 0;
};
