/*
 * Runs one world: it keeps the objects, steps them, routes messages between them and the network
 * peers, and tears a level down again. Networked objects live in the id table, others in the
 * updated or parked list, and those with bounds are in the octree as well, so deletion has to go
 * through OctreeRemove. The mode decides who assigns ids and whether a message is delivered at
 * once or sent over a connection. ResetForLevel first empties the world with NukeEnvironment, then
 * registers a new session.
 */
#include "engine/runtime/GameWorld.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/net/NetClient.h"
#include "engine/net/NetServer.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/DebugWords.h"
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Team.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/LightMaps.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/ShadowManager.h"
#include "engine/scene/Texture.h"
#include "engine/scene/WorldLightSets.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/MouseCursor.h"
#include "platform/FileSystem.h"
#include "platform/Time.h"

namespace {
CGameWorld* g_currentWorld = nullptr;
}

CGameWorld* GetCurrentWorld() { return g_currentWorld; }
void SetCurrentWorld(CGameWorld* world) { g_currentWorld = world; }

CGameWorld::CGameWorld(void* w, void* inst) {
    ResetDebugFlags();
    // Long texture and mesh loads keep the current world's cursor moving.
    const auto moveCursor = [] {
        // Captures nothing and looks up the world at each call, so the hook still works once this
        // world has been replaced or deleted.
        if (CGameWorld* world = GetCurrentWorld())
            if (world->mouseCursor) world->mouseCursor->Update();
    };
    SetTextureLoadStep(moveCursor);
    SetMeshLoadStep(moveCursor);
    window = w;
    instance = inst;
    SetCurrentWorld(this);
    lights = new CLightList(&octree);
    fog = new CFogState;
    shadows = new CShadowManager;
    lightSets = new CWorldLightSets;
    fonts = new CFontManager;
    // Holds only until ResetForLevel below, whose NukeEnvironment ends the network and thereby
    // sets Local.
    mode = WorldMode::None;
    visibilityMode = 1;
    tickCursor = 0;
    ResetForLevel();
}

CGameWorld::~CGameWorld() {
    // Layers first, bottom up; a layer's destructor may still look at the world.
    for (size_t i = 0; i < layers.size(); ++i) delete layers[i];
    layers.clear();
    // Has to come before the deletions below, because it still clears the shadows and lights. It
    // also uses the renderer, sound and resource registry, which the world does not delete and
    // which must therefore outlive it.
    CGameWorld::NukeEnvironment();
    delete mouseCursor;
    mouseCursor = nullptr;
    delete shadows;
    shadows = nullptr;
    delete lightSets;
    lightSets = nullptr;
    delete lights;
    lights = nullptr;
    delete fog;
    fog = nullptr;
    delete fonts;
    fonts = nullptr;
    delete[] messageBuffer;
    messageBuffer = nullptr;
    messageBufferSize = 0;
    // Another world may have become current in the meantime and must stay so. Until here this one
    // remains current for the destructors run above.
    if (g_currentWorld == this) g_currentWorld = nullptr;
}

// ---- Objects ------------------------------------------------------------------------------

uint32_t CGameWorld::AddObject(CGameObject* object, uint32_t requestedId) {
    // A return of 0 means that no id was given: for a null object, for one that is not networked,
    // and in Client mode.
    if (!object) return 0;
    if (!(object->flags & ObjectFlags::Networked)) {
        // Parked objects get no Update; UpdateObjects walks only the id table and the updated
        // list.
        if (object->flags & ObjectFlags::UpdateWhenLocal)
            updatedObjects.push_back(object);
        else
            parkedObjects.push_back(object);
        OctreeInsert(object);
        // Init comes last, so it finds the object already listed and in the octree.
        object->Init(true);
        return 0;
    }
    switch (mode) {
    case WorldMode::Local:
        RegisterObject(object, requestedId);
        object->Init(true);
        return object->id;
    case WorldMode::Server: {
        RegisterObject(object, requestedId);
        // Init runs before the creation message is built, so the message can carry the state that
        // Init sets up.
        object->Init(true);
        bool critical = !(object->flags & ObjectFlags::CreationNotCritical);
        // CreateToAll wins when both flags are set. CreateToOwner works only if the direct owner
        // is a player; the owner chain is not followed.
        if (object->flags & ObjectFlags::CreateToAll) {
            WorldMessage m = object->BuildCreateMessage(true);
            if (m) {
                m.SetType(msg::kTypeCreate);
                SendMessage(msg::kAllPlayers, m, true, critical);
            }
        } else if (object->flags & ObjectFlags::CreateToOwner) {
            if (auto* player = dynamic_cast<CPlayer*>(GetObjectById(object->ownerId))) {
                WorldMessage m = object->BuildCreateMessage(true);
                if (m) {
                    m.SetType(msg::kTypeCreate);
                    SendMessage(player->connection, m, true, critical);
                }
            }
        }
        return object->id;
    }
    case WorldMode::Client:
        if (object->flags & ObjectFlags::ClientMayCreate)
            DebugPrintf("GameWorld: Notifying Server of New Object\n");
        else
            DebugPrintf("GameWorld: Ignoring New Object Creation\n");
        // The caller's pointer is dead after this. On a client, networked objects enter the world
        // through ReceiveMessage instead.
        delete object;
        return 0;
    default:
        return 0;
    }
}

// A client keeps the id that ReceiveMessage put into the object. Elsewhere kNoObjectId takes the
// next free number, and a requested id moves the counter past itself: with the counter at 5,
// requesting 9 gives 9 and the next object gets 10, while requesting 3 leaves the counter at 5.
uint32_t CGameWorld::RegisterObject(CGameObject* object, uint32_t requestedId) {
    if (mode != WorldMode::Client) {
        if (requestedId == kNoObjectId) {
            object->id = nextObjectId++;
        } else {
            object->id = requestedId;
            if (nextObjectId <= requestedId) nextObjectId = requestedId + 1;
        }
    }
    objectsById.Insert(object->id, object);
    OctreeInsert(object);
    DebugPrintf("GameWorld: Added New Object, %s, ID = %d.\n", object->GetName(), int(object->id));
    return object->id;
}

void CGameWorld::RemoveObjectById(uint32_t objectId) {
    // Taken out of the table first, so that nothing run by the destructor can find the object by
    // its id.
    CGameObject* object = objectsById.Erase(objectId);
    if (!object) return;
    OctreeRemove(object);
    delete object;
}

// Leaves the id table and the object lists alone; the caller must drop its own entry.
void CGameWorld::DeleteObject(CGameObject* object) {
    OctreeRemove(object);
    delete object;
}

CSessionManager* CGameWorld::GetSessionManager() const {
    // The session has id 1 because ResetForLevel registers it first, right after the counter has
    // gone back to 1.
    return dynamic_cast<CSessionManager*>(GetObjectById(1));
}

// Steps the table, then the updated list, then scene animation and the clock. An object already
// marked for destruction is removed instead of updated; one that marks itself during its Update
// stays until the next call.
void CGameWorld::UpdateObjects(float step) {
    // An update that adds objects may grow the table, which orders its walk anew: from there the
    // walk starts over and passes what it already handled, so that no object is updated twice or
    // skipped.
    size_t buckets = objectsById.BucketCount();
    std::vector<uint32_t> handled;
    handled.reserve(objectsById.Count());
    std::unordered_set<uint32_t> before;
    for (ObjectIdTable::Node* node = objectsById.First(); node;) {
        CGameObject* object = node->object;
        uint32_t key = node->id;
        // Moves on before the object is handled, because RemoveObjectById below takes this node
        // out of the table.
        node = objectsById.Next(node);
        // The set stays empty until the table grows, so an ordinary tick does no look-ups here.
        if (!before.empty() && before.count(key)) continue;
        handled.push_back(key);
        if (!object->IsDestroyPending()) {
            object->Update(step);
            // A changed bucket count shows that the table was rebuilt. If that happens while
            // object 2 updates, after object 1, the set becomes {1, 2} and the new walk passes
            // both by.
            if (objectsById.BucketCount() != buckets) {
                buckets = objectsById.BucketCount();
                before.insert(handled.begin(), handled.end());
                node = objectsById.First();
            }
            continue;
        }
        // Announced before removal, since the message and the log line need the object's id and
        // name.
        if (mode == WorldMode::Server && (object->flags & ObjectFlags::AnnounceDestroy)) {
            WorldMessage m = NewMessage(msg::kHeaderSize, object->id, msg::kTypeDestroy);
            SendMessage(msg::kAllPlayers, m, true, true);
            DebugPrintf("GameWorld: Destroy Message Sent for Object ID=%d, %s\n", int(object->id),
                        object->GetName());
        }
        RemoveObjectById(key);
    }
    // Updates may append to the list; the walk takes those in the same pass.
    for (size_t i = 0; i < updatedObjects.size();) {
        // Read by index because an Update that appends may reallocate the vector, which would
        // invalidate an iterator.
        CGameObject* object = updatedObjects[i];
        if (!object->IsDestroyPending()) {
            object->Update(step);
            ++i;
            continue;
        }
        // The index stays put: erasing moves the next object into this slot.
        updatedObjects.erase(updatedObjects.begin() + long(i));
        DeleteObject(object);
    }
    AdvanceSceneAnimation(step);
    ++frameCount;
    time += step;
}

// ---- Messages ------------------------------------------------------------------------------

uint8_t* CGameWorld::GetMessageBuffer(uint32_t size) {
    // All messages share this one buffer. A request overwrites it, and a larger one frees it, so a
    // message built here must be sent before the next is begun.
    if (size > messageBufferSize) {
        delete[] messageBuffer;
        messageBuffer = new uint8_t[size];
        messageBufferSize = size;
    }
    // The fill keeps bytes of the previous message from showing through where a builder leaves
    // gaps. Size 0 is passed by because the buffer may still be null.
    if (size) std::memset(messageBuffer, 0xCD, size);
    return messageBuffer;
}

WorldMessage CGameWorld::NewMessage(uint16_t size, uint32_t target, uint8_t type) {
    uint8_t* buffer = GetMessageBuffer(size);
    WorldMessage m(buffer, size);
    m.SetHeader(size, target, type);
    return m;
}

void CGameWorld::SendMessage(uint32_t destination, const WorldMessage& message, bool reliable, bool critical) {
    if (!message) return;
    // Tested before the mode, so it holds for local delivery as well.
    if (destination == msg::kUnassigned) {
        DebugPrintf("CGameWorld: Warning - ignoring send to unitialized network ID, objID=%d, "
                    "type=%d, size=%d\n",
                    int(message.Target()), int(message.Type()), int(message.Size()));
        return;
    }
    switch (mode) {
    case WorldMode::Local:
        // Delivered inside this call, whatever the destination: the receiver's handler has run by
        // the time SendMessage returns.
        ReceiveMessage(0, message);
        break;
    case WorldMode::Server:
        if (destination == msg::kLocalWorld) {
            ReceiveMessage(msg::kLocalWorld, message);
        } else if (!server) {
            break;
        } else if (destination == msg::kAllPlayers) {
            CSessionManager* session = GetSessionManager();
            if (!session) break;
            for (uint32_t pid : session->playerIds) {
                auto* player = dynamic_cast<CPlayer*>(GetObjectById(pid));
                // The local player is left out because this world already holds the state being
                // announced. Disconnected players and those without a connection are passed over
                // too.
                if (!player || pid == session->localPlayerId || player->disconnected) continue;
                if (player->connection == 0 || player->connection == msg::kUnassigned) continue;
                server->Send(player->connection, message, reliable, critical);
            }
        } else {
            server->Send(destination, message, reliable, critical);
        }
        break;
    case WorldMode::Client:
        // A client's messages all take its one connection, so the destination plays no part.
        if (client) client->Send(message, reliable, critical);
        break;
    default:
        break;
    }
}

void CGameWorld::ReceiveMessage(uint32_t senderId, const WorldMessage& message) {
    if (!message) return;
    uint32_t target = message.Target();
    uint8_t type = message.Type();
    // An existing object comes first: a creation message for an id already in the table goes to
    // that object and makes no second one.
    if (CGameObject* object = GetObjectById(target)) {
        if (type == msg::kTypeDestroy) {
            DebugPrintf("GameWorld: Handling Destroy Message for Object ID=%d, %s\n", int(target),
                        object->GetName());
            // Only marked here and deleted by a later UpdateObjects step, since the message may
            // have been sent from within this object's own update.
            object->MarkForDestroy();
        } else {
            object->HandleMessage(senderId, message);
        }
        return;
    }
    if (type == msg::kTypeCreate || type == msg::kTypeCreateReplica) {
        // A message too short to hold the class code is dropped before the byte is read.
        if (!message.Has(msg::kClassCode, 1)) return;
        CGameObject* object = CreateObject(message.U8(msg::kClassCode));
        if (!object) return;
        // Set before the handler runs, so it can see the sender's id. A client keeps this id; in
        // other modes RegisterObject replaces it with the next free one.
        object->id = target;
        if (object->HandleMessage(senderId, message)) {
            RegisterObject(object, kNoObjectId);
            // A plain creation makes the object authoritative here, a replica message does not.
            object->Init(type == msg::kTypeCreate);
        } else {
            delete object;
        }
        return;
    }
    DebugPrintf("GameWorld: warning: Object ID %d Does not Exist to Receive Message!!!\n", int(target));
}

void CGameWorld::HandleNetworkEvent(const NetworkEvent& event) {
    if (event.code == 0)
        OnPlayerDisconnect(event.playerId);
    else
        DebugPrintf("oh you\n");
}

void CGameWorld::OnPlayerDisconnect(uint32_t playerId) {
    DebugPrintf("CGameWorld: Handling Player Disconnect...\n");
    if (CSessionManager* session = GetSessionManager()) session->OnPlayerDisconnect(playerId);
}

// Accepts only an empty block, as this class has no game information to read.
bool CGameWorld::SetGameInfo(const uint8_t*, uint32_t length) { return length == 0; }

void CGameWorld::DrawSceneExtras(CRenderer*) {}

void CGameWorld::DrawAfterLayers(CRenderer*, CSurfaceDesc*&) {}

void CGameWorld::DrawOverlay(CRenderer* r, CSurfaceDesc*&) {
    if (!mouseCursor || !mouseCursor->GetSprite()) return;
    mouseCursor->ForgetSavedPixels();
    // The renderer may be null; the current rasterizer then takes its place.
    mouseCursor->Draw(r ? r->rasterizer : GetCurrentRasterizer(), true);
}

// ---- Services ------------------------------------------------------------------------------

// Only the registered effects layer makes effects managers and weather lists, so it deletes them.
void CGameWorld::ReplaceEffectsManager(bool makeNew) {
    CWorldEffects* layer = GetWorldEffects();
    // The old manager goes before the new one is made, so the two never exist side by side. With
    // makeNew false this is plain teardown.
    if (effects && layer) layer->DeleteEffects(effects);
    effects = makeNew && layer ? layer->CreateEffects() : nullptr;
}

void CGameWorld::ReplaceWeather(bool makeNew) {
    CWorldEffects* layer = GetWorldEffects();
    if (weather && layer) layer->DeleteWeather(weather);
    weather = makeNew && layer ? layer->CreateWeather() : nullptr;
}

void CGameWorld::SetResourceManager(CResourceManager* registry) {
    resources = registry;
    // ResetForLevel makes effects only when a registry is set, so a world reset without one gets
    // them here.
    ReplaceEffectsManager(true);
}

void CGameWorld::SetWindow(void* w, void* inst) {
    window = w;
    instance = inst;
}

int32_t CGameWorld::GetWindowWidth() const { return clientWidth; }
int32_t CGameWorld::GetWindowHeight() const { return clientHeight; }

int32_t CGameWorld::GetRenderWidth() const {
    // The back buffer's size comes first, as it may differ from the window's; the client size
    // serves while there is no renderer or buffer description.
    if (renderer && renderer->rasterizer)
        if (CSurfaceDesc* d = renderer->rasterizer->GetBackBufferDesc()) return int32_t(d->width);
    return GetWindowWidth();
}

int32_t CGameWorld::GetRenderHeight() const {
    if (renderer && renderer->rasterizer)
        if (CSurfaceDesc* d = renderer->rasterizer->GetBackBufferDesc()) return int32_t(d->height);
    return GetWindowHeight();
}

void CGameWorld::ShutdownNetwork() {
    if (client) {
        client->Close();
        delete client;
        client = nullptr;
    }
    if (server) {
        server->Shutdown();
        delete server;
        server = nullptr;
    }
    // From here on SendMessage delivers in-process, so no call tries to reach a peer that is gone.
    mode = WorldMode::Local;
}

void CGameWorld::PumpNetwork(uint32_t elapsedMs) {
    if (!client && !server) return;
    if (client) client->Update(elapsedMs);
    if (server) server->Update(elapsedMs);
    const uint32_t now = platform::GetTimeMs();
    // Zero means that no interval has begun, so the first call only starts the clock.
    if (networkReportTime == 0) networkReportTime = now;
    // The unsigned difference survives the timer's wrap: from 0xFFFFFFFF to 5 it is 6.
    if (int32_t(now - networkReportTime) <= 10000) return;
    networkReportTime = now;
    const auto report = [this](const char* title, uint32_t tcpSent, uint32_t tcpReceived, uint32_t udpSent,
                               uint32_t udpReceived) {
        const uint32_t counts[4] = {tcpSent, tcpReceived, udpSent, udpReceived};
        int rates[4];
        for (int i = 0; i < 4; ++i) {
            // Bytes since the last report, spread over ten seconds: 50,000 bytes give 5,000 per
            // second. The 64-bit product keeps the multiplication from overflowing.
            rates[i] = int(int64_t(counts[i] - networkReportCounts[i]) * 1000 / 10000);
            networkReportCounts[i] = counts[i];
        }
        DebugPrintf("%s", title);
        DebugPrintf("TCP Send: %d, TCP Rec: %d, UDP Send: %d, UDP Rec: %d, Total: %d In BytesPerSecond\n", rates[0],
                    rates[1], rates[2], rates[3], rates[0] + rates[1] + rates[2] + rates[3]);
    };
    if (client)
        report("<********************* Network Use Report (Client) ********************>\n", client->GetTcpBytesSent(),
               client->GetTcpBytesReceived(), client->GetUdpBytesSent(), client->GetUdpBytesReceived());
    if (server)
        report("<********************** Network Use Report (Server) *********************>\n",
               server->GetTcpBytesSent(), server->GetTcpBytesReceived(), server->GetUdpBytesSent(),
               server->GetUdpBytesReceived());
}

// ---- Environment ---------------------------------------------------------------------------

void CGameWorld::NukeEnvironment() {
    // The shadows go first: their layers lie on the instances deleted below, and their textures
    // belong to the level's device.
    if (shadows) shadows->Clear();
    // The local objects go while the table is still filled, so their destructors can look up
    // networked objects by id.
    for (CGameObject* object : updatedObjects) DeleteObject(object);
    updatedObjects.clear();
    for (CGameObject* object : parkedObjects) DeleteObject(object);
    parkedObjects.clear();

    // Deleting an object may make others leave the table; take them one at a time.
    while (ObjectIdTable::Node* node = objectsById.First()) {
        CGameObject* object = objectsById.Erase(node->id);
        DeleteObject(object);
    }
    // The next session needs id 1, where GetSessionManager looks for it.
    nextObjectId = 1;

    // Must precede the deletion of the terrain: it reads the flags of whatever is left in the
    // tree, which may include polygons that the terrain instances own.
    OctreeNukeLeftovers();

    // The octree is empty by now; the instances still own their collision polygons.
    for (CMeshInstance* terrain : terrainMeshes) {
        ReleaseTerrainCollision(terrain, nullptr);
        delete terrain;
    }
    terrainMeshes.clear();
    delete sky;
    sky = nullptr;

    for (CGenericCam* camera : cameras) delete camera;
    cameras.clear();

    ReplaceEffectsManager(false);
    ReplaceWeather(false);

    if (sound) sound->UnloadSounds();

    ShutdownNetwork();
    if (lights) lights->Clear();
    if (renderer && renderer->rasterizer) renderer->rasterizer->ReleaseTextures();
    if (EnvironmentCleanup cleanup = GetEnvironmentCleanup()) cleanup();
    if (resources) resources->ReleaseAll();
    FreeDynamicLightMapSpace();
}

void CGameWorld::ResetForLevel() {
    // Owner walks and other object code go through GetCurrentWorld, so this world must be current
    // before objects are deleted or made.
    SetCurrentWorld(this);
    NukeEnvironment();
    // Registered directly rather than through AddObject, so Init is not called and no creation
    // message is sent.
    if (CGameObject* session = CreateObject(ObjectClass::SessionManager)) RegisterObject(session, kNoObjectId);
    if (resources) {
        ReplaceEffectsManager(true);
        ReplaceWeather(true);
    }
    frameCount = 0;
    time = 0.0;
    delete sky;
    sky = nullptr;
    // NukeEnvironment has already emptied the tree, so making it anew loses no object.
    octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(1, 1, 1)));
    activeCamera = 0;
    levelByte = 0;
    static const char kCursorBank[] = "data/ui/global/mousecursor.bin";
    // The cursor outlasts level changes and is deleted only with the world. If its file is
    // missing, each reset looks for it again.
    if (!mouseCursor && platform::FileExists(kCursorBank)) mouseCursor = new CMouseCursor(kCursorBank);
}

// ---- Octree --------------------------------------------------------------------------------

void CGameWorld::OctreeInsert(CGameObject* object) {
    // Objects without bounds fail the cast and simply stay out of the tree.
    if (auto* bounded = dynamic_cast<CBoundedObject*>(object)) octree.Insert(bounded, 7, 3);
}

void CGameWorld::OctreeRemove(CGameObject* object) {
    auto* bounded = dynamic_cast<CBoundedObject*>(object);
    // The flag lets this be called for any object, including one that never went into the tree. It
    // must run before the delete, or the tree would keep a dangling pointer.
    if (bounded && (bounded->flags & CollisionFlags::InOctree)) octree.RemoveObject(bounded);
}

void CGameWorld::OctreeNukeLeftovers() {
    BoundedObjectList leftovers;
    octree.CollectAll(&leftovers, 0);
    // The tree is cleared between collecting and deleting, so it holds no pointer to an object
    // while that object is destroyed. Objects marked OwnedElsewhere leave the tree but are left to
    // their owner.
    octree.Clear();
    for (CBoundedObject* object : leftovers)
        if (!(object->flags & CollisionFlags::OwnedElsewhere)) delete object;
    BoundedObjectList remaining;
    // A second collection checks that clearing worked; anything found is only reported.
    octree.CollectAll(&remaining, 0);
    if (!remaining.empty())
        DebugPrintf("Error in Environment Nuke! - %d objects remaining!", int(remaining.size()));
}
