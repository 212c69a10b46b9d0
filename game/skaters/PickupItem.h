// An item lying in the world: a spinning or animated mesh with a collision sphere that gives some
// units of one item kind to whatever touches it. It fades in whenever it is switched on, plays its
// "pickup" animation when taken, and then stays down, waits for its owner, respawns after a
// delay, or hands the role to another roaming pick-up. The object factory makes it for class
// code 6; it keeps a radar marker of itself in the session manager's table while it lives.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/effects/AttachObject.h"
#include "engine/physics/SphereCollisionObject.h"
#include "engine/runtime/GameObject.h"

class CItem;

namespace PickupMode {
constexpr uint32_t ResetByOwner = 1;
constexpr uint32_t OneShot = 2;
constexpr uint32_t Roaming = 3;
// Any other value respawns.
}  // namespace PickupMode

namespace PickupMsg {
constexpr uint8_t Taken = 14;
constexpr uint8_t Respawned = 15;
constexpr uint16_t kCreateBytes = 73;
constexpr uint16_t kTakenBytes = 7;
constexpr uint16_t kRespawnedBytes = 15;
}  // namespace PickupMsg

class CPickupItem : public CSphereCollisionObject, public CGameObject, public CAttachObjectCarrier {
public:
    static constexpr uint8_t kClassCode = ObjectClass::PickupItem;
    static constexpr float kFadeTime = 2.0f;

    CPickupItem();
    ~CPickupItem() override;

    // A passive sphere at the position giving count units of type; challenges set the mode after.
    void Place(const CVector3& position, float type, float count, bool active);
    void SetItemType(uint32_t type, uint32_t count);
    // The type of the next appearance: the fixed one, or in mode 0 a random registered one.
    void ChooseType();
    void SetActive(bool on);
    void PlayPickupAnimation(const char* name);

    // Game object.
    void Init(bool authoritative) override;
    bool HandleMessage(uint32_t senderId, const WorldMessage& message) override;
    WorldMessage BuildCreateMessage(bool reliable) override;
    void Update(float dt) override;
    const char* GetName() override { return "<Powerup>"; }
    // Collision object.
    bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) override;
    void Draw(CRenderer* renderer) override;
    // Attach carrier.
    float GetTriggerValue(uint32_t index) override;

    bool IsDown() const { return down != 0; }
    bool IsVisible() const { return visible != 0; }

    uint32_t itemType = 0xFFFFFFFFu;
    uint32_t count = 0xFFFFFFFFu;
    float respawnDelay = 20.0f;
    float timer = 0.0f;  // respawn clock while down, fade-in clock while appearing
    uint8_t down = 0;
    uint8_t fadingIn = 0;
    uint8_t pickupAnimationPlaying = 0;
    uint32_t mode = 0;
    uint32_t fixedItemType = 0;
    uint32_t word0 = 0;
    float countFraction = 0.0f;
    uint32_t visible = 1;
    // The one more word of the creation message, copied through as it came.
    uint32_t collisionWord = 0;

private:
    void SendToAll(const WorldMessage& message);
    void SendRespawned();
    void HandOverRoaming();
};

// The active roaming pick-up, or null when its ID names no live pick-up.
CPickupItem* GetActiveRoamingPickup();
// The roaming IDs and the active one back to none (a new level, a test).
void ResetRoamingPickups();
const std::vector<uint32_t>& GetRoamingPickupIds();
