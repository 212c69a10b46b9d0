// One participant of a session on one machine: its avatars, the switch between them, requests
// for new ones, and on a server the bandwidth-budgeted streaming of the world's state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/GameObject.h"
#include "engine/runtime/Team.h"

struct RadarViewPoint;

class CPlayer : public CGameObject, public CResourceContainer {
public:
    CPlayer();
    ~CPlayer() override;

    void Init(bool authoritative) override;
    bool HandleMessage(uint32_t senderId, const WorldMessage& message) override;
    WorldMessage BuildCreateMessage(bool reliable) override;
    void Update(float dt) override;
    void HandleInput(const InputEvent& event) override;
    const char* GetName() override { return "<Player>"; }
    // request: the avatar kind (4 vehicle, 5 creature) and its description
    virtual CGameObject* CreateAvatar(uint32_t kind, uint32_t description);
    virtual void SpawnAvatar(uint32_t senderId, uint32_t kind, uint32_t description);
    virtual void SendUpdate(float dt);
    virtual void SendFullState();
    virtual void Destroy();
    virtual void SendRequest(uint32_t description, uint32_t kind);
    virtual void StartPlayer(const WorldMessage& message);

    void Setup(const std::string& playerName, uint32_t teamId, uint32_t connectionId, uint32_t speed);
    CGameObject* GetAvatar();
    uint32_t GetAvatarId();
    CGameObject* GetAvatarAt(int32_t index);
    void AddAvatar(uint32_t avatarId);
    void RemoveAvatar(uint32_t avatarId);
    void NextAvatar();
    void PreviousAvatar();
    void SendSwitchAvatar();
    void Disconnect();
    void SendWorldState();
    // Where the player sees radar markers from: its current avatar's centre, when it has one.
    void CollectViewPoints(std::vector<RadarViewPoint>& out);

    uint32_t connection = 0;
    uint8_t ready = 0;
    float clientSendInterval = 0.1f;
    float clientTimer = 0.0f;
    uint32_t connectionSpeed = 0;
    float bandwidthBudget = 5000.0f;
    float minimumInterval = 0.1f;
    uint32_t priorityLevels = 5;
    float cycleBytes = 0.0f;
    float updateInterval = 0.1f;
    float updateTimer = 0.0f;
    uint32_t cycleCounter = 0;
    CVector3 viewPosition;
    int32_t currentAvatar = -1;
    std::string name;
    uint32_t avatarsAdded = 0;
    uint32_t avatarsRemoved = 0;
    uint8_t disconnected = 0;
    float disconnectTimer = 0.0f;
    std::vector<uint32_t> avatarIds;
    uint8_t avatarRequested = 0;
};
