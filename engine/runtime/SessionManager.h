// The object that runs a session (always object ID 1): players and teams, the session state,
// joins, team switches, text routing, victory, and the per-tick drive of the trigger system.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/runtime/GameObject.h"

class CMessageManager;
class CPlayer;
class CRadarClient;
class CTargetTracker;
class CTeam;

namespace SessionState {
constexpr uint32_t None = 0;
constexpr uint32_t Waiting = 1;
constexpr uint32_t Paused = 2;
constexpr uint32_t Running = 3;
constexpr uint32_t GameOver = 4;
constexpr uint32_t Ended = 5;
}  // namespace SessionState

namespace SessionMsg {
constexpr uint8_t Refused = 1;
constexpr uint8_t Victory = 10;
constexpr uint8_t Text = 12;
constexpr uint8_t JoinRequest = 14;
constexpr uint8_t YourPlayerId = 15;
constexpr uint8_t RadarBlips = 18;
constexpr uint8_t Running = 19;
constexpr uint8_t Paused = 20;
constexpr uint8_t Waiting = 21;
constexpr uint8_t GameOver = 22;
constexpr uint8_t GameInfo = 23;
constexpr uint8_t TeamSwitch = 24;
constexpr uint8_t Ended = 25;
}  // namespace SessionMsg

namespace TextScope {
constexpr uint8_t Player = 0;
constexpr uint8_t Team = 1;
constexpr uint8_t Everyone = 2;
}  // namespace TextScope

// An object that appears on other players' radar; entered and removed by the objects themselves.
struct RadarMarker {
    uint32_t owner = 0;
    const CVector3* position = nullptr;  // the object's live position
    void* object = nullptr;
    uint32_t kind = 0;
    uint32_t visibility = 0;
};

class CSessionManager : public CGameObject {
public:
    CSessionManager();
    ~CSessionManager() override;

    void Init(bool) override {}
    bool HandleMessage(uint32_t senderId, const WorldMessage& message) override;
    void Update(float dt) override;
    void HandleInput(const InputEvent&) override {}
    const char* GetName() override { return "<Session Manager>"; }
    virtual void RequestTeamSwitch(uint32_t playerId, uint32_t teamId);
    virtual void SendVictory();

    void BeginSession(uint32_t teamCount, uint32_t maxPlayers, bool joiningOpen, bool autoTeam,
                      bool passwordRequired, const char* sessionName, const char* sessionPassword,
                      bool startPaused, bool startWaiting);
    void SendTextMessage(uint32_t addressee, uint8_t scope, const char* text);
    void OnPlayerDisconnect(uint32_t connection);

    CPlayer* GetLocalPlayer();
    CTeam* GetTeamByIndex(uint32_t index);
    uint32_t GetTeamId(uint32_t index) const;
    bool IsTeamId(uint32_t id) const;
    uint32_t CountRemotePlayers();
    void AddTeamId(uint32_t id);
    void AddPlayerId(uint32_t id);
    void RemovePlayerId(uint32_t id);

    // The radar's marker table, keyed by object ID.
    void AddMarker(uint32_t objectId, const RadarMarker& marker);
    void RemoveMarker(uint32_t objectId);
    // A line on the session's message panel (line 0).
    void ShowText(const std::string& text);

    uint32_t state = SessionState::None;
    float broadcastInterval = 0.5f;
    float broadcastAccumulator = 0.0f;
    std::vector<uint8_t> recap;  // copy of the last end-game message; empty for none
    uint8_t joiningOpen = 0;
    uint8_t autoTeam = 0;
    uint8_t passwordRequired = 0;
    uint32_t maxPlayers = 0;
    std::string sessionName;      // at most 31 characters
    std::string sessionPassword;  // at most 31 characters
    uint32_t winningTeamId = kNoObjectId;
    uint32_t gameResult = 0;
    uint32_t localPlayerId = kNoObjectId;
    std::vector<uint32_t> teamIds;
    std::vector<uint32_t> playerIds;
    std::map<uint32_t, RadarMarker>* markers = nullptr;
    CRadarClient* radarClient = nullptr;  // owned; made when the local player's ID arrives
    float radarAccumulator = 0.0f;
    CTargetTracker* tracker = nullptr;  // owned; nothing in the game makes one
    CMessageManager* messagePanel = nullptr;

private:
    void EnterState(uint32_t newState);
    void HandleJoin(uint32_t sender, const WorldMessage& message);
    void HandleTeamSwitch(uint32_t sender, const WorldMessage& message);
    void HandleText(uint32_t sender, const WorldMessage& message);
    void HandleGameOver(const WorldMessage& message);
    void RouteText(uint32_t addressee, uint8_t scope, const WorldMessage& message, bool localCopy);
    uint32_t ChooseTeamForNewPlayer();
    void SendToAllRemote(const WorldMessage& message, bool reliable, bool critical);
    void ReleaseRemoteHolds();
    void HandleRadarBlips(const WorldMessage& message);
    void RelayRadar();
};

// Compares two texts in time that does not depend on where they differ.
bool TextsEqualConstantTime(const std::string& a, const std::string& b);
