/*
 * Runs one game session in the current world: who has joined, which teams exist, what state play
 * is in and what other machines are told of it. Messages come in through HandleMessage; a server
 * decides and sends, while a client mostly follows the states it receives. Players and teams are
 * kept as ids and looked up in the world at each use, so an object that is gone gives null and not
 * a stale pointer. Team index 0 is neutral and is passed over when teams are chosen or judged.
 * Update does the timed work, only while the session runs.
 */
#include "engine/runtime/SessionManager.h"

#include <algorithm>

#include "engine/core/DebugPrintf.h"
#include "engine/net/NetServer.h"
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/MessageManager.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/RadarClient.h"
#include "engine/runtime/TargetTracker.h"
#include "engine/runtime/Team.h"
#include "engine/scene/CameraView.h"

namespace {
constexpr size_t kNameField = 32;

// Cuts to 31 bytes, so that a name leaves room for a closing 0 in its 32-byte field; null gives an
// empty text.
std::string CutName(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > kNameField - 1) s.resize(kNameField - 1);
    return s;
}

CGameWorld* World() { return GetCurrentWorld(); }
}  // namespace

CSessionManager::CSessionManager() {
    SetFlags(true, false, false, false, false, true, false);
    if (CMessageManager* panel = CMessageManager::GetGlobalPanel()) {
        messagePanel = panel;
        panel->ClearAllMessages();
    } else {
        // Without a global panel the new one is handed to the world's layers; with no world
        // either, messagePanel stays null and ShowText does nothing. The destructor does not
        // delete the panel in any of these cases.
        messagePanel = new CMessageManager;
        if (CGameWorld* world = World())
            world->PushLayer(messagePanel);
        else
            delete messagePanel, messagePanel = nullptr;
    }
}

CSessionManager::~CSessionManager() {
    delete radarClient;
    if (tracker) {
        CGameWorld* world = tracker->world;
        // The octree would keep a pointer to the deleted tracker if it were not taken out first.
        if (world && (tracker->flags & CollisionFlags::InOctree)) world->octree.RemoveObject(tracker);
        delete tracker;
    }
    delete markers;
}

// The loop goes on after a difference, so that the time taken does not show where the texts part.
// Differences pile up in one byte: 'c' (0x63) against 'd' (0x64) leaves 0x07, and nothing later
// can clear it.
bool TextsEqualConstantTime(const std::string& a, const std::string& b) {
    // Both texts fit their 32-byte fields; the whole field is compared whatever the lengths.
    uint8_t difference = uint8_t(a.size() != b.size());
    for (size_t i = 0; i < kNameField; ++i) {
        uint8_t x = i < a.size() ? uint8_t(a[i]) : 0;
        uint8_t y = i < b.size() ? uint8_t(b[i]) : 0;
        difference |= uint8_t(x ^ y);
    }
    return difference == 0 && a.size() <= kNameField && b.size() <= kNameField;
}

// ---- Queries and bookkeeping ---------------------------------------------------------------

CPlayer* CSessionManager::GetLocalPlayer() {
    CGameWorld* world = World();
    if (!world || localPlayerId == kNoObjectId) return nullptr;
    return dynamic_cast<CPlayer*>(world->GetObjectById(localPlayerId));
}

CTeam* CSessionManager::GetTeamByIndex(uint32_t index) {
    CGameWorld* world = World();
    if (!world || index >= teamIds.size()) return nullptr;
    return dynamic_cast<CTeam*>(world->GetObjectById(teamIds[index]));
}

uint32_t CSessionManager::GetTeamId(uint32_t index) const {
    return index < teamIds.size() ? teamIds[index] : kNoObjectId;
}

bool CSessionManager::IsTeamId(uint32_t teamId) const {
    return std::find(teamIds.begin(), teamIds.end(), teamId) != teamIds.end();
}

uint32_t CSessionManager::CountRemotePlayers() {
    CGameWorld* world = World();
    if (!world) return 0;
    uint32_t count = 0;
    for (uint32_t pid : playerIds) {
        auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid));
        if (player && !player->disconnected && player->connection != 0 && pid != localPlayerId) ++count;
    }
    return count;
}

// The list stays in ascending id order whatever order the ids arrive in, because a team's index is
// its position here. With 3 and 7 known, 5 is logged as out of order and still lands between them.
void CSessionManager::AddTeamId(uint32_t teamId) {
    auto at = std::lower_bound(teamIds.begin(), teamIds.end(), teamId);
    if (at != teamIds.end())
        DebugPrintf("CSessionMan: Received Team ID %d Out Of Order!\n", int(teamId));
    teamIds.insert(at, teamId);
}

// Removing first keeps an id from being listed twice; a repeated id moves to the end.
void CSessionManager::AddPlayerId(uint32_t playerId) {
    RemovePlayerId(playerId);
    playerIds.push_back(playerId);
}

void CSessionManager::RemovePlayerId(uint32_t playerId) {
    playerIds.erase(std::remove(playerIds.begin(), playerIds.end(), playerId), playerIds.end());
}

void CSessionManager::AddMarker(uint32_t objectId, const RadarMarker& marker) {
    // There is no marker table until BeginSession makes one; before that, markers are dropped.
    if (markers) (*markers)[objectId] = marker;
}

void CSessionManager::RemoveMarker(uint32_t objectId) {
    if (markers) markers->erase(objectId);
}

// ---- Session -------------------------------------------------------------------------------

void CSessionManager::BeginSession(uint32_t teamCount, uint32_t maximum, bool open, bool automatic,
                                   bool needPassword, const char* name, const char* password,
                                   bool startPaused, bool startWaiting) {
    CGameWorld* world = World();
    // Without a world no teams are made, but the session fields below are still set.
    for (uint32_t i = 0; world && i < teamCount; ++i) {
        auto* team = dynamic_cast<CTeam*>(world->CreateObject(ObjectClass::Team));
        if (!team) continue;
        if (i == 0) {
            team->name = "Neutral";
            team->flags |= ObjectFlags::Resend;
        }
        team->teamIndex = i;
        world->AddObject(team);
    }
    delete markers;
    markers = new std::map<uint32_t, RadarMarker>;
    maxPlayers = maximum;
    joiningOpen = open;
    autoTeam = automatic;
    passwordRequired = needPassword;
    winningTeamId = kNoObjectId;
    gameResult = 0;
    radarAccumulator = 0.0f;
    // Null keeps the name or password already set.
    if (name) sessionName = CutName(name);
    if (password) sessionPassword = CutName(password);
    // Entering the state comes last because a server announces it at once, when the fields above
    // must already hold. Waiting wins when both start flags are set.
    if (startWaiting)
        EnterState(SessionState::Waiting);
    else if (startPaused)
        EnterState(SessionState::Paused);
    else
        EnterState(SessionState::Running);
}

// Looks the state up in a table; a state without a row, such as GameOver, changes nothing. There
// is no test for the state already being current, so a repeated call logs and sends again.
void CSessionManager::EnterState(uint32_t newState) {
    struct Entry {
        uint32_t state;
        uint8_t type;
        const char* log;
        const char* builderLog;
        const char* sendLog;
    };
    static const Entry kEntries[] = {
        {SessionState::Running, SessionMsg::Running, "SessionManager: Starting Session.\n",
         "Initializing a start session Message.\n", "SessionManager: Sending the Start Message to everyone.\n"},
        {SessionState::Paused, SessionMsg::Paused, "SessionManager: Pausing Session.\n",
         "Initializing a pause session Message.\n", "SessionManager: Sending the Pause Message to everyone.\n"},
        {SessionState::Waiting, SessionMsg::Waiting, "SessionManager: Starting in Waiting Mode\n",
         "Initializing a Waiting session Message.\n", "SessionManager: Sending the Waiting Message to everyone.\n"},
        {SessionState::Ended, SessionMsg::Ended, "SessionManager: Ending Session.\n",
         "Initializing an End session Message.\n", "SessionManager: Sending Ending Session Message.\n"},
    };
    for (const Entry& e : kEntries) {
        if (e.state != newState) continue;
        DebugPrintf("%s", e.log);
        state = newState;
        CGameWorld* world = World();
        if (world && world->mode == WorldMode::Server) {
            DebugPrintf("%s", e.builderLog);
            DebugPrintf("%s", e.sendLog);
            // Machines held since they joined are released before the final message;
            // HandleGameOver does the same.
            if (newState == SessionState::Ended) ReleaseRemoteHolds();
            WorldMessage m = world->NewMessage(msg::kHeaderSize, 1, e.type);
            SendToAllRemote(m, true, true);
        }
        return;
    }
}

void CSessionManager::SendToAllRemote(const WorldMessage& message, bool reliable, bool critical) {
    if (CGameWorld* world = World()) world->SendMessage(msg::kAllPlayers, message, reliable, critical);
}

void CSessionManager::ReleaseRemoteHolds() {
    CGameWorld* world = World();
    if (!world || !world->server) return;
    for (uint32_t pid : playerIds) {
        auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid));
        if (player && pid != localPlayerId) world->server->Release(player->connection);
    }
}

void CSessionManager::ShowText(const std::string& text) {
    if (messagePanel) messagePanel->AddMessage(text.c_str(), 0);
}

// ---- Messages ------------------------------------------------------------------------------

bool CSessionManager::HandleMessage(uint32_t sender, const WorldMessage& message) {
    CGameWorld* world = World();
    // The result says whether the type belongs to the session, not whether the content was
    // accepted: a refused message still gives true. The fields of a message start at byte 7, after
    // its header.
    switch (message.Type()) {
    case SessionMsg::Text:
        HandleText(sender, message);
        return true;
    case SessionMsg::JoinRequest:
        HandleJoin(sender, message);
        return true;
    case SessionMsg::YourPlayerId: {
        // Set directly, without EnterState, so nothing is sent. HandleJoin sends this id before
        // its state message, which then gives the real state.
        if (state == SessionState::None) state = SessionState::Waiting;
        uint32_t pid = message.U32(7);
        CGameObject* player = world ? world->GetObjectById(pid) : nullptr;
        if (auto* p = dynamic_cast<CPlayer*>(player))
            DebugPrintf("Received Local Player ID = %d, Player = %s\n", int(pid), p->name.c_str());
        else
            DebugPrintf("Received Local Player ID = %d, but Player Object Is Not Here!", int(pid));
        // Kept even when the player object has not arrived, since GetLocalPlayer looks it up on
        // each call.
        localPlayerId = pid;
        // Blips that arrive before this point have no client to go to and are dropped.
        if (!radarClient) radarClient = new CRadarClient;
        return true;
    }
    case SessionMsg::RadarBlips:
        HandleRadarBlips(message);
        return true;
    case SessionMsg::Running:
        EnterState(SessionState::Running);
        return true;
    case SessionMsg::Paused:
        EnterState(SessionState::Paused);
        return true;
    case SessionMsg::Waiting:
        EnterState(SessionState::Waiting);
        return true;
    case SessionMsg::Ended:
        EnterState(SessionState::Ended);
        return true;
    case SessionMsg::GameOver:
        HandleGameOver(message);
        return true;
    case SessionMsg::GameInfo: {
        uint32_t length = message.U32(7);
        bool ok;
        if (length < 1) {
            DebugPrintf("CSessionManager: Recived zero length GameInfo.\n");
            ok = world && world->SetGameInfo(nullptr, 0);
        } else {
            // A length past the record's end is refused rather than read beyond it.
            const uint8_t* data = message.Bytes(11, length);
            ok = data && world && world->SetGameInfo(data, length);
        }
        if (!ok) DebugPrintf("CSessionManager: Error setting Game Info.\n");
        return true;
    }
    case SessionMsg::TeamSwitch:
        HandleTeamSwitch(sender, message);
        return true;
    default:
        return false;
    }
}

void CSessionManager::HandleGameOver(const WorldMessage& message) {
    DebugPrintf("SessionManager: Ending Game.\n");
    // Set here because EnterState has no row for this state.
    state = SessionState::GameOver;
    CGameWorld* world = World();
    const uint8_t* bytes = message.Bytes(0, message.Length());
    recap.assign(bytes, bytes + message.Length());
    if (world && (world->mode == WorldMode::Server || world->mode == WorldMode::Local)) {
        // The filled copy is what a joining player receives as the recap.
        WorldMessage kept(recap.data(), recap.size());
        kept.PutU32(7, gameResult);
        // The result stands at byte 7 and the states of teams 0, 1 and 2 at 11, 15 and 19; a team
        // that cannot be found counts as 0.
        for (uint32_t i = 0; i < 3; ++i) {
            CTeam* team = GetTeamByIndex(i);
            kept.PutU32(11 + 4 * i, team ? team->state : 0);
        }
        if (world->mode == WorldMode::Server) {
            DebugPrintf("SessionManager: Sending End Game Message.\n");
            ReleaseRemoteHolds();
            SendToAllRemote(kept, true, true);
        }
    }
}

// The load of a team is its owned objects plus its members without an avatar, as an avatar is
// already among the owned objects. A team with 3 objects and 1 such member has 4; one with 2 and 1
// has 3 and is chosen. On a tie the lower index wins.
uint32_t CSessionManager::ChooseTeamForNewPlayer() {
    if (teamIds.size() < 2) return 0;
    CGameWorld* world = World();
    uint32_t best = kNoObjectId;
    size_t bestLoad = 0;
    for (uint32_t i = 1; i < teamIds.size(); ++i) {
        CTeam* team = GetTeamByIndex(i);
        if (!team) continue;
        size_t load = team->ownedObjects.size();
        for (uint32_t pid : team->members) {
            auto* p = world ? dynamic_cast<CPlayer*>(world->GetObjectById(pid)) : nullptr;
            if (p && !p->GetAvatar()) ++load;
        }
        if (best == kNoObjectId || load < bestLoad) {
            best = team->id;
            bestLoad = load;
        }
    }
    return best;
}

// The request holds the wanted team index at 7, the speed at 11, the name at 15 and the password
// at 47, each text in 32 bytes. Refusals go out as 2 for a closed session, 1 for a wrong password
// and 0 for a full one, tested in that order.
void CSessionManager::HandleJoin(uint32_t sender, const WorldMessage& message) {
    CGameWorld* world = World();
    if (!world) return;
    DebugPrintf("CSessionManager: Handling Player Join...\n");
    auto refuse = [&](uint16_t reason) {
        WorldMessage m = world->NewMessage(9, 1, SessionMsg::Refused);
        m.PutU16(7, reason);
        world->SendMessage(sender, m, true, true);
    };
    if (!joiningOpen) return refuse(2);
    if (passwordRequired && !TextsEqualConstantTime(message.Text(47, kNameField), sessionPassword)) return refuse(1);
    if (playerIds.size() >= maxPlayers) return refuse(0);

    uint32_t requested = message.U32(7);
    // The request names a team by index, not by id. Index 0, an index out of range and the
    // automatic setting all lead to ChooseTeamForNewPlayer.
    uint32_t teamId = requested != 0 ? GetTeamId(requested) : kNoObjectId;
    if (autoTeam || teamId == kNoObjectId) teamId = ChooseTeamForNewPlayer();
    uint32_t speed = message.U32(11);
    std::string playerName = message.Text(15, kNameField);

    auto* player = dynamic_cast<CPlayer*>(world->CreateObject(ObjectClass::Player));
    if (!player) return;
    player->Setup(playerName, teamId, sender, speed);
    if (world->mode == WorldMode::Server && sender != msg::kLocalWorld) player->SendWorldState();
    world->AddObject(player);
    WorldMessage idMessage = world->NewMessage(11, 1, SessionMsg::YourPlayerId);
    idMessage.PutU32(7, player->id);
    DebugPrintf("Sending New Player ID Message to Player %s, ID = %d\n", player->name.c_str(),
                int(player->id));
    world->SendMessage(sender, idMessage, true, true);

    auto sendState = [&](uint8_t type, const char* log) {
        DebugPrintf("%s", log);
        WorldMessage m = world->NewMessage(msg::kHeaderSize, 1, type);
        world->SendMessage(sender, m, true, true);
    };
    // The new machine hears only reliable critical messages until its player reports ready.
    const bool holdRemote = world->mode == WorldMode::Server && world->server && sender != msg::kLocalWorld;
    switch (state) {
    case SessionState::Paused:
        sendState(SessionMsg::Paused, "Sending Session Paused Message to new person.\n");
        break;
    case SessionState::Running:
        sendState(SessionMsg::Running, "Sending Session Running Message to new person.\n");
        break;
    // The recap takes the place of a state message here, so the new machine runs HandleGameOver on
    // it.
    case SessionState::GameOver:
        DebugPrintf("Sending recap Message to new person.\n");
        if (!recap.empty()) {
            std::vector<uint8_t> copy = recap;
            world->SendMessage(sender, WorldMessage(copy.data(), copy.size()), true, true);
        }
        break;
    case SessionState::Waiting:
        sendState(SessionMsg::Waiting, "Sending Session Waiting Message to new person.\n");
        break;
    case SessionState::Ended:
        sendState(SessionMsg::Ended, "Sending Session over Message to new person.\n");
        break;
    default:
        break;
    }
    // Comes last, after the world state, the id and the session state have been sent.
    if (holdRemote) world->server->Hold(sender);
}

void CSessionManager::HandleRadarBlips(const WorldMessage& message) {
    if (!radarClient) {
        DebugPrintf("CSessionManager: No Radar Client!\n");
        return;
    }
    std::vector<RadarBlip> blips;
    if (!ReadRadarBlipMessage(message, blips)) {
        DebugPrintf("CSessionManager: Radar blip count %u does not fit the message, dropped.\n", message.U32(7));
        return;
    }
    radarClient->SetBlips(blips.data(), blips.size());
}

void CSessionManager::RelayRadar() {
    CGameWorld* world = World();
    if (!world || !markers) return;
    std::vector<RadarBlip> blips;
    // Walks a copy, so a change to playerIds during the sends cannot upset the loop.
    for (uint32_t pid : std::vector<uint32_t>(playerIds)) {
        auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid));
        if (!player) continue;
        const bool connected = !player->disconnected && player->connection != 0 &&
                               player->connection != msg::kUnassigned;
        if (!connected && pid != localPlayerId) continue;
        blips.clear();
        CollectRadarBlips(*markers, player, blips);
        // A remote machine's record must fit the stream's framing.
        const bool local = player->connection == msg::kLocalWorld;
        WorldMessage m = BuildRadarBlipMessage(*world, blips, local ? 0xFFFF : net::kMaxRecord);
        // Reliable but not critical, so a machine that is still held does not hear it.
        world->SendMessage(player->connection, m, true, false);
    }
}

// The message holds the player id at 7, the team id at 11 and the announce flag at 15. This also
// runs on the machines that get the relayed copy, where the sender test for servers does not
// apply.
void CSessionManager::HandleTeamSwitch(uint32_t sender, const WorldMessage& message) {
    CGameWorld* world = World();
    if (!world) return;
    uint32_t pid = message.U32(7);
    uint32_t teamId = message.U32(11);
    uint8_t announce = message.U8(15);
    auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid));
    if (!player) {
        SendTextMessage(pid, TextScope::Player, "Error switching teams!\n");
        return;
    }
    // A server moves a player only at the request of that player's own machine.
    if (world->mode == WorldMode::Server && sender != msg::kLocalWorld && sender != player->connection) return;
    if (player->GetOwningTeamId() == teamId) return;
    auto* team = dynamic_cast<CTeam*>(world->GetObjectById(teamId));
    if (!team) {
        SendTextMessage(pid, TextScope::Player, "Error switching teams!\n");
        return;
    }
    // Tested before anything is changed, so a refused switch leaves the player where it was. A
    // team with a limit of 4 refuses the fifth member.
    if (team->members.size() >= team->memberLimit) {
        SendTextMessage(pid, TextScope::Player, "Sorry, the requested team is full.\n");
        return;
    }
    CGameObject* avatar = player->GetAvatar();
    if (CTeam* old = player->GetOwningTeam()) {
        // The bit makes the next broadcast in Update send the team again.
        old->flags |= ObjectFlags::Resend;
        // The old team is cleared while the player still points to it; SetOwningTeam below changes
        // what GetOwningTeam gives.
        old->RemoveMember(pid);
        if (avatar) old->RemoveOwnedObject(avatar->id);
    }
    team->flags |= ObjectFlags::Resend;
    team->AddMember(pid);
    if (avatar) team->AddOwnedObject(avatar->id);
    player->SetOwningTeam(teamId);
    if (avatar) avatar->SetOwningTeam(teamId);
    if (announce) {
        char text[160];
        std::snprintf(text, sizeof text, "%s has just switched teams to %s.\n", player->name.c_str(),
                      team->name.c_str());
        SendTextMessage(0, TextScope::Everyone, text);
        WorldMessage relay = world->NewMessage(16, 1, SessionMsg::TeamSwitch);
        relay.PutU32(7, pid);
        relay.PutU32(11, teamId);
        // The relayed copy carries 0 for announce, so a receiver applies the switch but does not
        // announce or relay it again.
        relay.PutU8(15, 0);
        SendToAllRemote(relay, true, true);
    }
}

void CSessionManager::RequestTeamSwitch(uint32_t playerId, uint32_t teamId) {
    CGameWorld* world = World();
    if (!world) return;
    // The same 16-byte record that HandleTeamSwitch reads: 7 of header, two ids of 4 and the
    // announce byte, set here so that the switch is made known.
    WorldMessage m = world->NewMessage(16, 1, SessionMsg::TeamSwitch);
    m.PutU32(7, playerId);
    m.PutU32(11, teamId);
    m.PutU8(15, 1);
    world->SendMessage(msg::kLocalWorld, m, true, true);
}

// ---- Text ----------------------------------------------------------------------------------

void CSessionManager::SendTextMessage(uint32_t addressee, uint8_t scope, const char* text) {
    CGameWorld* world = World();
    if (!world) return;
    std::string body = text ? text : "";
    // The record is 7 bytes of header, 4 of addressee, 1 of scope, the text and a closing 0: "Hi"
    // makes 15 bytes.
    size_t size = 12 + body.size() + 1;
    if (size > 0xFFFF) {
        // The size is passed in 16 bits; 65522 bytes of text plus the 13 others make exactly
        // 65535.
        body.resize(0xFFFF - 13);
        size = 0xFFFF;
    }
    WorldMessage m = world->NewMessage(uint16_t(size), 1, SessionMsg::Text);
    m.PutU32(7, addressee);
    m.PutU8(11, scope);
    m.PutBytes(12, body.data(), body.size());
    m.PutU8(12 + body.size(), 0);
    // RouteText is for a server or a local world; a client just hands the message to its world.
    if (world->mode == WorldMode::Client) {
        world->SendMessage(msg::kLocalWorld, m, true, true);
        return;
    }
    RouteText(addressee, scope, m, true);
}

// For scope Everyone, localCopy adds a copy for this machine's own world. HandleText passes false,
// so a text relayed from a remote machine goes out without it.
void CSessionManager::RouteText(uint32_t addressee, uint8_t scope, const WorldMessage& m, bool localCopy) {
    CGameWorld* world = World();
    if (!world) return;
    const bool local = world->mode == WorldMode::Local;
    switch (scope) {
    case TextScope::Everyone:
        if (!local) SendToAllRemote(m, true, true);
        if (localCopy) world->SendMessage(msg::kLocalWorld, m, true, true);
        break;
    case TextScope::Player: {
        auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(addressee));
        if (!player) break;
        // In a local world the connection is not tested; elsewhere a player that has left or has
        // no connection is skipped.
        if (local || (!player->disconnected && player->connection != 0))
            world->SendMessage(player->connection, m, true, true);
        break;
    }
    case TextScope::Team: {
        auto* team = dynamic_cast<CTeam*>(world->GetObjectById(addressee));
        if (!team) break;
        for (uint32_t pid : team->members)
            if (auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid)))
                world->SendMessage(player->connection, m, true, true);
        break;
    }
    default:
        break;
    }
}

void CSessionManager::HandleText(uint32_t sender, const WorldMessage& message) {
    CGameWorld* world = World();
    if (!world) return;
    // The text is shown when it ends here: on a client, in a local world, or on a server that
    // hears from itself.
    if (world->mode != WorldMode::Server || sender == msg::kLocalWorld) {
        ShowText(message.Text(12, message.Length()));
        return;
    }
    // A server relays a remote text to its addressee, naming the sender's connection.
    std::vector<uint8_t> copy(message.Bytes(0, message.Length()),
                              message.Bytes(0, message.Length()) + message.Length());
    WorldMessage relay(copy.data(), copy.size());
    // Taken from the original, since the same field of the relay is about to hold the sender.
    uint32_t addressee = message.U32(7);
    relay.PutU32(7, sender);
    RouteText(addressee, message.U8(11), relay, false);
}

// ---- Victory, disconnects, tick ------------------------------------------------------------

void CSessionManager::SendVictory() {
    CGameWorld* world = World();
    if (!world || world->mode == WorldMode::Client) return;
    // A winner already set stops a second announcement until BeginSession clears it, and with
    // fewer than two teams there is nobody to beat.
    if (winningTeamId != kNoObjectId || teamIds.size() < 2) return;
    CTeam* survivor = nullptr;
    int survivors = 0;
    for (uint32_t i = 1; i < teamIds.size(); ++i) {
        CTeam* team = GetTeamByIndex(i);
        if (team && team->state != TeamState::Defeated) {
            survivor = team;
            ++survivors;
        }
    }
    // With teams 1, 2 and 3 and only team 2 undefeated, survivors is 1 and team 2 wins; with none
    // or several left nothing is decided.
    if (survivors != 1) return;
    winningTeamId = survivor->id;
    DebugPrintf("CSessionManager: Sending Victory Message!\n");
    for (uint32_t pid : survivor->members) {
        auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid));
        if (!player) continue;
        WorldMessage m = world->NewMessage(msg::kHeaderSize, survivor->id, SessionMsg::Victory);
        world->SendMessage(player->connection, m, true, true);
    }
}

void CSessionManager::OnPlayerDisconnect(uint32_t connection) {
    CGameWorld* world = World();
    if (!world) return;
    // The copy keeps the loop valid if playerIds changes while players disconnect.
    std::vector<uint32_t> ids = playerIds;
    for (uint32_t pid : ids) {
        auto* player = dynamic_cast<CPlayer*>(world->GetObjectById(pid));
        if (!player || player->connection != connection) continue;
        player->Disconnect();
        char text[96];
        std::snprintf(text, sizeof text, "Player %s has left the game.\n", player->name.c_str());
        SendTextMessage(0, TextScope::Everyone, text);
    }
}

// In any state but Running the timers stand still, and flagged objects keep their Resend bit until
// play goes on.
void CSessionManager::Update(float step) {
    if (state != SessionState::Running) return;
    CGameWorld* world = World();
    if (CWorldEffects* effects = GetWorldEffects(); effects && world) effects->UpdateTriggers(world->effects);
    // Radar runs on the world's own step where there is a world; the tracker and the broadcasts
    // use the step passed in.
    float worldStep = world ? world->dt : step;
    if (radarClient) radarClient->AddTime(worldStep);
    radarAccumulator += worldStep;
    if (radarAccumulator > 1.0f) {
        radarAccumulator = 0.0f;
        RelayRadar();
    }
    if (tracker && world)
        if (CGenericCam* camera = world->GetActiveCamera())
            if (camera->view) tracker->Update(step, *camera->view);
    if (!world || world->mode != WorldMode::Server) return;
    broadcastAccumulator += step;
    if (broadcastAccumulator < broadcastInterval) return;
    // Keeps the remainder, so the average rate holds: with an interval of 0.1 and 0.13 gathered,
    // 0.03 stays. A step longer than the interval still gives one pass per call.
    broadcastAccumulator -= broadcastInterval;
    for (const ObjectIdTable::Node& entry : world->objectsById.Entries()) {
        CGameObject* object = entry.object;
        if (!(object->flags & ObjectFlags::Resend) || object->IsDestroyPending()) continue;
        // Cleared before the message is built, so a bit set after this point is kept for the next
        // pass.
        object->flags &= ~ObjectFlags::Resend;
        WorldMessage m = object->BuildCreateMessage(false);
        // Creation messages are critical, so held machines hear them too, unless the object is
        // flagged otherwise.
        if (m) SendToAllRemote(m, true, !(object->flags & ObjectFlags::CreationNotCritical));
    }
}
