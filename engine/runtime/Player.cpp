/*
 * Keeps one participant's link between a session and the objects it controls. An avatar request
 * goes out as a type 14 message; its handler spawns the object and answers with type 15 and the
 * new id, or with type 1 and a reason. Avatars are held as ids and looked up in the world at each
 * use, so an id whose object is gone yields null. Update drives the rest: a server streams world
 * state to each ready remote player, while another machine reports its local player's camera and
 * avatar. A disconnected player lingers for 30 seconds before it is destroyed.
 */
#include "engine/runtime/Player.h"

#include <algorithm>
#include <cfloat>

#include "engine/core/DebugPrintf.h"
#include "engine/net/NetServer.h"
#include "engine/physics/DamageInfo.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/RadarClient.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Settings.h"
#include "engine/runtime/Team.h"
#include "engine/scene/CameraView.h"
#include "engine/spatial/BoundedObject.h"
#include "platform/Window.h"

namespace {
// Width of the name in the create message, whose 52 bytes are 20 before the name plus these 32.
// Setup cuts names to 31 characters, which leaves one byte of the field over.
constexpr size_t kNameField = 32;
constexpr uint32_t kVkNumpadAdd = 107;
constexpr uint32_t kVkNumpadSubtract = 109;
constexpr int32_t kToggleRadar = 14;
CGameWorld* World() { return GetCurrentWorld(); }
CSessionManager* Session() {
    CGameWorld* w = World();
    return w ? w->GetSessionManager() : nullptr;
}
}  // namespace

CPlayer::CPlayer() {
    flags |= ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal | ObjectFlags::CreateToAll;
}

// Destroy makes the same two removals earlier, so both calls must accept an id that has already
// gone. The null checks cover teardown without a world, session or team.
CPlayer::~CPlayer() {
    if (CSessionManager* session = Session()) session->RemovePlayerId(id);
    if (CTeam* team = GetOwningTeam()) team->RemoveMember(id);
}

void CPlayer::Setup(const std::string& playerName, uint32_t teamId, uint32_t connectionId, uint32_t speed) {
    name = playerName.substr(0, kNameField - 1);
    ownerId = teamId;
    connection = connectionId;
    connectionSpeed = speed;
    SetFlags(true, true, false, false, true, true, false);
    // One sixteenth of the connection speed, with the fraction dropped: a speed of 100000 gives
    // 6250. SendUpdate divides the bytes of a cycle by this, so it acts as bytes per second. A
    // speed of 0 gives 0, which SendUpdate handles apart.
    bandwidthBudget = float(uint32_t(double(speed) * 0.125 * 0.5));
    minimumInterval = 0.1f;
    priorityLevels = 5;
}

void CPlayer::Init(bool) {
    if (CSessionManager* session = Session()) session->AddPlayerId(id);
    if (CTeam* team = GetOwningTeam())
        team->members.push_back(id);
    else
        DebugPrintf("CPlayer: Warning: Team %d Does not Exist for player %d!\n", int(GetOwningTeamId()),
                    int(id));
}

CGameObject* CPlayer::GetAvatarAt(int32_t index) {
    CGameWorld* world = World();
    // currentAvatar is -1 while there is no avatar, so a negative index is an ordinary case and
    // gives null.
    if (!world || index < 0 || size_t(index) >= avatarIds.size()) return nullptr;
    return world->GetObjectById(avatarIds[size_t(index)]);
}

CGameObject* CPlayer::GetAvatar() { return GetAvatarAt(currentAvatar); }

uint32_t CPlayer::GetAvatarId() {
    CGameObject* avatar = GetAvatar();
    return avatar ? avatar->id : 0;
}

void CPlayer::AddAvatar(uint32_t avatarId) {
    avatarIds.push_back(avatarId);
    ++avatarsAdded;
    // Only a player without a valid selection picks up the new avatar; later additions leave the
    // current one alone. The first avatar moves the index from -1 to 0, and a client then
    // announces the choice so that the receiver can set the Controlled flag.
    if (currentAvatar < 0 || size_t(currentAvatar) >= avatarIds.size()) {
        currentAvatar = 0;
        CGameWorld* world = World();
        if (world && world->mode == WorldMode::Client) SendSwitchAvatar();
    }
}

void CPlayer::RemoveAvatar(uint32_t avatarId) {
    auto at = std::find(avatarIds.begin(), avatarIds.end(), avatarId);
    if (at != avatarIds.end()) avatarIds.erase(at);
    ++avatarsRemoved;
    if (CGameWorld* world = World())
        if (CGameObject* object = world->GetObjectById(avatarId)) object->flags &= ~ObjectFlags::Controlled;
    // Pulls the index back inside the shortened list. With three avatars and index 2, a removal
    // gives index 1; removing the last one left gives -1, the state AddAvatar treats as no
    // selection.
    if (currentAvatar >= 0 && size_t(currentAvatar) >= avatarIds.size())
        currentAvatar = int32_t(avatarIds.size()) - 1;
}

// Moves the local index only; callers follow it with SendSwitchAvatar to tell the other side. With
// three avatars, index 2 wraps to 0.
void CPlayer::NextAvatar() {
    if (avatarIds.empty()) return;
    currentAvatar = int32_t((size_t(currentAvatar + 1)) % avatarIds.size());
}

void CPlayer::PreviousAvatar() {
    if (avatarIds.empty()) return;
    size_t count = avatarIds.size();
    // Adding count - 1 steps back without going below zero in unsigned arithmetic: with three
    // avatars, index 0 gives (0 + 2) % 3 = 2.
    currentAvatar = int32_t((size_t(currentAvatar) + count - 1) % count);
}

void CPlayer::SendSwitchAvatar() {
    CGameWorld* world = World();
    if (!world) return;
    DebugPrintf("Sending Switch Avatar Message...\n");
    // The id is 0 when the player has no current avatar. Payload fields start at byte 7, so one
    // u32 makes the 11 bytes.
    uint32_t avatar = GetAvatarId();
    WorldMessage m = world->NewMessage(11, id, 16);
    m.PutU32(7, avatar);
    world->SendMessage(msg::kLocalWorld, m, true, true);
}

// The parameters run description first, but the message carries the kind at 7 and the description
// at 11, the order in which the type 14 handler reads them.
void CPlayer::SendRequest(uint32_t description, uint32_t kind) {
    CGameWorld* world = World();
    if (!world) return;
    WorldMessage m = world->NewMessage(15, id, 14);
    m.PutU32(7, kind);
    m.PutU32(11, description);
    // Set before the send, because the answer clears it; should the answer be handled within
    // SendMessage, setting it afterwards would leave it stuck at 1.
    avatarRequested = 1;
    world->SendMessage(msg::kLocalWorld, m, true, true);
}

// Only marks the player. Its avatars and registrations stay until Update has counted 30 seconds
// and calls Destroy, and SendUpdate sends nothing in the meantime.
void CPlayer::Disconnect() {
    DebugPrintf("CPlayer: Disconnecting Player. ID = %d, name = %s\n", int(id), name.c_str());
    disconnected = 1;
    disconnectTimer = 0.0f;
    connection = uint32_t(-2);
}

// Returns an object that is not yet in the world and belongs to the caller, or null when the
// world, team, start position or a usable kind is lacking.
CGameObject* CPlayer::CreateAvatar(uint32_t kind, uint32_t description) {
    CGameWorld* world = World();
    CTeam* team = GetOwningTeam();
    const StartRecord* start = team ? team->TakeStartPosition() : nullptr;
    if (!world || !start) return nullptr;
    if (kind == 4 || kind == 5) {
        // Vehicles (code 4) and creatures (code 5) are the game's classes, placed at the start
        // position with the request's description.
        CGameObject* object = world->CreateObject(kind);
        // The cast also fails on a null object, in which case the delete does nothing. Any other
        // object that cannot be spawned is freed here, since nothing else holds it yet.
        auto* avatar = dynamic_cast<CSpawnableObject*>(object);
        if (!avatar) {
            delete object;
            return nullptr;
        }
        avatar->Spawn(int32_t(description), start->xform);
        // The owner is the player, not the team. The type 17 handler compares this id before it
        // lets a player destroy an avatar.
        object->ownerId = id;
        return object;
    }
    DebugPrintf("CPlayer: Error - unrecognized avatar type in CreateAvatar.");
    return nullptr;
}

void CPlayer::SpawnAvatar(uint32_t sender, uint32_t kind, uint32_t description) {
    CGameWorld* world = World();
    if (!world) return;
    CGameObject* avatar = CreateAvatar(kind, description);
    if (!avatar) {
        DebugPrintf("CPlayer: Could Not Create Avatar (start position unavailable)...\n");
        // Type 1 with reason 3, which StartPlayer reads on the asking side to clear
        // avatarRequested. Every failure of CreateAvatar is reported with this one reason, an
        // unrecognized kind included.
        WorldMessage m = world->NewMessage(9, id, 1);
        m.PutU16(7, 3);
        world->SendMessage(sender, m, true, true);
        return;
    }
    // The object joins the world before its id is handed to the team, the avatar list and the
    // sender, since GetAvatarAt resolves that id through the world.
    world->AddObject(avatar);
    if (CTeam* team = GetOwningTeam()) team->AddOwnedObject(avatar->id);
    AddAvatar(avatar->id);
    WorldMessage m = world->NewMessage(11, id, 15);
    m.PutU32(7, avatar->id);
    world->SendMessage(sender, m, true, true);
}

void CPlayer::StartPlayer(const WorldMessage& message) {
    uint16_t reason = message.U16(7);
    if (reason == 0) {
        DebugPrintf("CPlayer: Error... Starting can't add player.\n");
    } else if (reason == 3) {
        DebugPrintf("CPlayer: Warning... Start positions full!\n");
        if (CSessionManager* session = Session()) session->ShowText("Waiting for avatar spawn location to clear...\n");
        avatarRequested = 0;
    }
}

WorldMessage CPlayer::BuildCreateMessage(bool) {
    CGameWorld* world = World();
    if (!world) return WorldMessage();
    // HandleMessage takes back only the owner and the name from this layout; the speed at 16 is
    // not read there. Offsets and sizes must change on both sides together.
    WorldMessage m = world->NewMessage(52, id, msg::kTypeCreate);
    m.PutU32(msg::kFrameCounter, world->frameCount);
    m.PutU8(msg::kClassCode, ObjectClass::Player);
    m.PutU32(msg::kOwnerId, ownerId);
    m.PutF32(16, float(connectionSpeed));
    m.PutText(20, name, kNameField);
    return m;
}

// Returns true when the type is one of the player's own, even if the content was refused or
// ignored, and false for types it does not know.
bool CPlayer::HandleMessage(uint32_t sender, const WorldMessage& m) {
    CGameWorld* world = World();
    switch (m.Type()) {
    case 1:
        StartPlayer(m);
        return true;
    case msg::kTypeCreate:
    case msg::kTypeCreateReplica:
        DebugPrintf("CPlayer: Handling Player State\n");
        name = m.Text(20, kNameField);
        ownerId = m.U32(msg::kOwnerId);
        return true;
    case 5:
        // The camera position SendFullState wrote; the frame count at 7 is left unread. This keeps
        // viewPosition current for a player who is not local to this machine.
        viewPosition = CVector3(m.F32(11), m.F32(15), m.F32(19));
        return true;
    case 14:
        SpawnAvatar(sender, m.U32(7), m.U32(11));
        return true;
    case 15: {
        uint32_t avatar = m.U32(7);
        DebugPrintf("CPlayer: Handling New Avatar\n");
        DebugPrintf("CPlayer: New Avatar ID = %d\n", int(avatar));
        avatarRequested = 0;
        // Where SpawnAvatar ran on this same player object, it has already listed the id before
        // its own answer arrives. Without this check the avatar would be listed twice and take two
        // turns in the switching order.
        if (std::find(avatarIds.begin(), avatarIds.end(), avatar) != avatarIds.end())
            DebugPrintf("CPlayer: Player %d Already Controls Object %d\n", int(id), int(avatar));
        else
            AddAvatar(avatar);
        return true;
    }
    case 16: {
        DebugPrintf("CPlayer: Handling Switch Avatar\n");
        uint32_t controlled = m.U32(7);
        // Walks the whole list so that at most the named avatar keeps the Controlled flag. An id
        // that is not in the list clears the flag on all of them.
        for (uint32_t aid : avatarIds) {
            CGameObject* object = world ? world->GetObjectById(aid) : nullptr;
            if (!object) continue;
            if (aid == controlled)
                object->flags |= ObjectFlags::Controlled;
            else
                object->flags &= ~ObjectFlags::Controlled;
        }
        return true;
    }
    case 17: {
        DebugPrintf("CPlayer: Handling Destroy Avatar\n");
        uint32_t avatar = m.U32(7);
        CGameObject* object = world ? world->GetObjectById(avatar) : nullptr;
        // An avatar is destroyed through its damage part, as a fatal hit destroys it.
        auto* damage = dynamic_cast<CDamageInfo*>(object);
        if (!damage) {
            DebugPrintf("CPlayer: Warning - Avatar %d does not exist to destroy by player %d!\n",
                        int(avatar), int(id));
        } else if (object->ownerId != id) {
            DebugPrintf("CPlayer: Warning - Avatar %d is not controlled by player %d to destroy!\n",
                        int(avatar), int(id));
        } else {
            damage->OnMaximumDamage();
        }
        return true;
    }
    case 18:
        if (world && world->mode == WorldMode::Server) {
            // Only the player's own machine reports it ready.
            if (sender != msg::kLocalWorld && sender != connection) return true;
            if (world->server) world->server->Release(connection);
        }
        ready = 1;
        return true;
    default:
        return false;
    }
}

void CPlayer::HandleInput(const InputEvent& event) {
    // Fetched before any switch, so the key press that changes avatars still goes to the avatar
    // that was current when it was pressed.
    CGameObject* avatar = GetAvatar();
    if (event.action == 10) {
        PreviousAvatar();
        SendSwitchAvatar();
    } else if (event.action == 11) {
        NextAvatar();
        SendSwitchAvatar();
    } else if (event.action == kToggleRadar) {
        if (CSessionManager* session = Session())
            if (session->radarClient) session->radarClient->shown = !session->radarClient->shown;
    }
    if (avatar) avatar->HandleInput(event);
}

void CPlayer::Update(float step) {
    CGameWorld* world = World();
    if (!world) return;
    CSessionManager* session = world->GetSessionManager();
    if (session && session->localPlayerId == id) viewPosition = world->GetActiveCamera()->view->translation;
    if (session && session->radarClient && world->mode != WorldMode::Server) {
        // Applies once per Update while the key is held: a range of 50 becomes 52.5 after one call
        // with subtract, or 47.5 with add.
        if (platform::IsKeyDown(kVkNumpadSubtract)) session->radarClient->ScaleRange(1.05f);
        if (platform::IsKeyDown(kVkNumpadAdd)) session->radarClient->ScaleRange(0.95f);
    }
    // Comes before the session state test, so a disconnected player times out even while the
    // session is not running.
    if (disconnected) {
        disconnectTimer += step;
        if (disconnectTimer > 30.0f) Destroy();
        return;
    }
    if (!session || session->state != SessionState::Running) return;
    if (world->mode == WorldMode::Server) {
        if (ready && session->localPlayerId != id) SendUpdate(step);
    } else if (session->localPlayerId == id) {
        clientTimer += step;
        if (clientTimer >= clientSendInterval) {
            // Subtracting the interval instead of zeroing the timer keeps the average rate: a
            // timer at 0.12 sends and carries 0.02 over.
            clientTimer -= clientSendInterval;
            SendFullState();
        }
    }
}

// Streams state in cycles of 2^priorityLevels passes, 32 with five levels. Each pass sends the
// objects whose GetDistanceTo value is within a threshold, so low values go out often and high
// ones rarely. The cycle's byte total then sets the interval between passes of the next cycle.
// priorityLevels must stay below 32 for the shifts.
void CPlayer::SendUpdate(float step) {
    CGameWorld* world = World();
    if (!world || disconnected || connection == 0) return;
    updateTimer += step;
    if (updateTimer < updateInterval) return;
    updateTimer -= updateInterval;
    float threshold = FLT_MAX;
    // The lowest set bit of the counter picks the threshold. With a minimumInterval of 0.1, odd
    // passes use 0.1, pass 2 uses 0.2, pass 4 uses 0.4 and pass 16 uses 1.6; pass 0 has no bit set
    // and admits everything. An object at 0.05 is thus sent in all 32 passes, one at 1.0 only in
    // passes 0 and 16.
    for (uint32_t k = 0; k < priorityLevels; ++k) {
        if (cycleCounter & (1u << k)) {
            threshold = float(1u << k) * minimumInterval;
            break;
        }
    }
    ++cycleCounter;
    CGameObject* avatar = GetAvatar();
    for (const ObjectIdTable::Node& entry : world->objectsById.Entries()) {
        CGameObject* object = entry.object;
        if (!(object->flags & ObjectFlags::SendsStateUpdates) || object->IsDestroyPending()) continue;
        if (object->GetDistanceTo(this) > threshold) continue;
        WorldMessage m;
        auto* controllable = dynamic_cast<CControllableObject*>(object);
        // The player's own controlled avatar gets a control message; other objects, and an avatar
        // not flagged Controlled, go out as ordinary state.
        if (avatar && object == avatar && (object->flags & ObjectFlags::Controlled) && controllable)
            m = controllable->BuildControlMessage();
        else
            m = object->BuildCreateMessage(false);
        if (!m) continue;
        cycleBytes += float(m.Size());
        world->SendMessage(connection, m, false, true);
    }
    if (cycleCounter >= (1u << priorityLevels)) {
        uint32_t remote = 0;
        if (CSessionManager* session = world->GetSessionManager()) remote = session->CountRemotePlayers();
        // The settings' network budget, shared among the remote players.
        const CSettings* settings = GetSettings();
        const float budget = float(settings ? settings->networkBandwidth : 100000u) * 0.0625f;
        const float networkShare = remote ? budget / float(remote) : budget;
        const float rate = std::min(bandwidthBudget, networkShare);
        // Spreads the cycle's bytes over its passes at the allowed rate. With 20000 bytes, a
        // budget of 6250 and two remote players, the rate is 3125 and the interval 20000 / 3125 /
        // 32 = 0.2 seconds. A rate of 0 would divide by zero, so it falls back to the minimum.
        float interval = rate > 0.0f ? cycleBytes / rate / float(1u << priorityLevels) : minimumInterval;
        updateInterval = std::max(interval, minimumInterval);
        if (updateInterval > 0.5f)
            DebugPrintf("CPlayer: Warning - UDP Update Interval is getting large. %f sec\n", double(updateInterval));
        cycleBytes = 0.0f;
        updateTimer = 0.0f;
        cycleCounter = 0;
    }
}

void CPlayer::SendFullState() {
    CGameWorld* world = World();
    if (!world) return;
    const CVector3& p = world->GetActiveCamera()->view->translation;
    WorldMessage m = world->NewMessage(23, id, 5);
    m.PutU32(7, world->frameCount);
    m.PutF32(11, p.x);
    m.PutF32(15, p.y);
    m.PutF32(19, p.z);
    world->SendMessage(msg::kLocalWorld, m, false, true);
    if (auto* controllable = dynamic_cast<CControllableObject*>(GetAvatar())) {
        WorldMessage state = controllable->BuildStateMessage();
        if (state) world->SendMessage(msg::kLocalWorld, state, false, true);
    }
}

void CPlayer::SendWorldState() {
    CGameWorld* world = World();
    if (!world) return;
    // Ids are gathered and sorted first so that the creations go out in ascending id order,
    // whatever order the table keeps.
    std::vector<uint32_t> ids;
    for (const ObjectIdTable::Node& entry : world->objectsById.Entries())
        if (entry.object->flags & ObjectFlags::CreateToAll) ids.push_back(entry.id);
    std::sort(ids.begin(), ids.end());
    for (uint32_t oid : ids) {
        CGameObject* object = world->GetObjectById(oid);
        if (!object) continue;
        WorldMessage m = object->BuildCreateMessage(true);
        if (!m) continue;
        DebugPrintf("CSessionManager: Sending reliable State of %s, ID = %d to player %s.\n",
                    object->GetName(), int(oid), name.c_str());
        world->SendMessage(connection, m, true, !(object->flags & ObjectFlags::CreationNotCritical));
    }
}

void CPlayer::Destroy() {
    CGameWorld* world = World();
    // Clears the avatars directly instead of through RemoveAvatar, which would erase from the list
    // this loop is walking. Ownership is dropped as well, so the objects no longer name a player
    // that is going away.
    for (uint32_t aid : avatarIds) {
        CGameObject* object = world ? world->GetObjectById(aid) : nullptr;
        if (!object) continue;
        object->flags &= ~ObjectFlags::Controlled;
        object->ownerId = 0;
        object->MarkForDestroy();
    }
    avatarIds.clear();
    if (CSessionManager* session = Session()) session->RemovePlayerId(id);
    if (CTeam* team = GetOwningTeam()) team->RemoveMember(id);
    MarkForDestroy();
    DebugPrintf("CPlayer: Destroying Player. ID = %d, name = %s\n", int(id), name.c_str());
}

void CPlayer::CollectViewPoints(std::vector<RadarViewPoint>& out) {
    auto* body = dynamic_cast<CBoundedObject*>(GetAvatar());
    if (!body) return;
    const CBoundingBox& b = body->box;
    // Minimum plus half the size is the centre: a box from 10 to 14 on one axis gives 12.
    out.push_back({b.minimum + b.GetBoxSize() * 0.5f, radar::kViewRange});
}
