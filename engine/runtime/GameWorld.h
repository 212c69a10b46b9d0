// The engine's world: the object table with its IDs, message delivery, the per-level environment
// (octree, lights, fog, shadows, effects, weather, cameras, sky and terrain) and the action-layer
// stack with the tick and the render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/WorldMessage.h"
#include "engine/runtime/GameObject.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/ObjectIdTable.h"
#include "engine/scene/CameraView.h"
#include "engine/spatial/Octree.h"

class CGameActionLayer;
class CGenericCam;
class CMeshInstance;
class ShadedMesh;
class CRenderer;
class CMouseCursor;
class CLightList;
class CFogState;
class CShadowManager;
class CWorldLightSets;
class CFontManager;
class CEffectsManager;
class CWeatherManager;
class CResourceManager;
class CInputMan;
class CSoundMan;
class CNetClient;
class CNetServer;
class CSessionManager;
struct CMatrix44;
struct CSurfaceDesc;

namespace WorldMode {
constexpr uint32_t None = 0;
constexpr uint32_t Local = 1;
constexpr uint32_t Server = 2;
constexpr uint32_t Client = 4;
}  // namespace WorldMode

class CGameWorld : public CMessageReceiver {
public:
    CGameWorld(void* window, void* instance);
    ~CGameWorld() override;
    CGameWorld(const CGameWorld&) = delete;
    CGameWorld& operator=(const CGameWorld&) = delete;

    // Virtual operations, in slot order after the receiver's two.
    void ReceiveMessage(uint32_t senderId, const WorldMessage& message) override;
    void HandleNetworkEvent(const NetworkEvent& event) override;
    virtual void DrawSceneExtras(CRenderer* renderer);
    virtual void DrawOverlay(CRenderer* renderer, CSurfaceDesc*& lock);
    virtual void DrawAfterLayers(CRenderer* renderer, CSurfaceDesc*& lock);
    virtual void NukeEnvironment();
    virtual void OnPlayerDisconnect(uint32_t playerId);
    virtual uint32_t Reserved8() { return 0; }
    virtual uint32_t Reserved9() { return 0; }
    virtual bool SetGameInfo(const uint8_t* data, uint32_t length);
    virtual CGameObject* CreateObject(uint32_t classCode);
    // The game's world keeps a hover-help text, which the frame clears before every tick, and an
    // in-game logic layer, which shutdown forgets once the layers are closed; the engine's has
    // neither.
    virtual void SetTooltipText(const char* text) { (void)text; }
    virtual void ForgetGameLogic() {}

    // Objects.
    uint32_t AddObject(CGameObject* object, uint32_t id = kNoObjectId);
    uint32_t RegisterObject(CGameObject* object, uint32_t id = kNoObjectId);
    CGameObject* GetObjectById(uint32_t id) const { return objectsById.Find(id); }
    void RemoveObjectById(uint32_t id);
    CSessionManager* GetSessionManager() const;
    void UpdateObjects(float dt);

    // Messages.
    uint8_t* GetMessageBuffer(uint32_t size);
    // The scratch buffer as a message view of size bytes with its header written.
    WorldMessage NewMessage(uint16_t size, uint32_t target, uint8_t type);
    void SendMessage(uint32_t destination, const WorldMessage& message, bool reliable, bool critical);

    void SetResourceManager(CResourceManager* registry);
    void SetWindow(void* window, void* instance);
    int32_t GetWindowWidth() const;
    int32_t GetWindowHeight() const;
    int32_t GetRenderWidth() const;
    int32_t GetRenderHeight() const;
    // The client area the window system reports (the shell keeps it up to date).
    void SetClientSize(int32_t width, int32_t height) {
        clientWidth = width;
        clientHeight = height;
    }
    void ShutdownNetwork();
    // Updates the client and the server with the tick's milliseconds and writes the network use
    // report every ten seconds.
    void PumpNetwork(uint32_t elapsedMs);
    void ResetForLevel();

    // Layer stack.
    void AddLayerAtBottom(CGameActionLayer* layer);
    void PushLayer(CGameActionLayer* layer);
    void InsertLayerAboveCurrent(CGameActionLayer* layer);
    void InsertLayerBelowCurrent(CGameActionLayer* layer);
    bool BringLayerIntoFocus();
    void CloseAllLayers();
    void DeactivateAllLayers();
    void ActivateAllLayers();
    bool HasLayers() const { return !layers.empty(); }

    // Cameras.
    int32_t AddCamera(CGenericCam* camera);
    void SetActiveCamera(int32_t index);
    CGenericCam* GetActiveCamera();
    void RemoveActiveCamera();
    CGenericCam* SelectNextCamera();

    // Events queued here are taken by the next tick after the input manager's own.
    void PostInputEvent(const InputEvent& event) { inputQueue.push_back(event); }

    void Tick(float dt);
    void Render(CRenderer* renderer);
    void RenderScene(CRenderer* renderer, CSurfaceDesc*& lock);

    // Sky, terrain, visibility nodes and light data.
    void LocateTerrainFolder(const std::string& folder);
    void LoadVisibilityNodes(const char* path);
    void SetSkyMesh(ShadedMesh* mesh);
    void AddTerrainMesh(ShadedMesh* mesh, const CMatrix44* placement, bool growOctree, bool mark);
    void AdvanceSceneAnimation(float dt);
    void DrawSky(CRenderer* renderer);
    void DrawTerrain(CRenderer* renderer);
    void GenerateLightData(float resolution);

    void* window = nullptr;
    void* instance = nullptr;
    uint32_t frameCount = 0;
    double time = 0.0;
    float dt = 0.0f;
    float invDt = 0.0f;
    uint32_t mode = WorldMode::None;
    uint32_t visibilityMode = 1;
    uint8_t levelByte = 0;
    bool visibilityNodesLoaded = false;
    CResourceManager* resources = nullptr;
    COctree octree;
    CLightList* lights = nullptr;
    CFogState* fog = nullptr;
    CShadowManager* shadows = nullptr;
    CWorldLightSets* lightSets = nullptr;
    CInputMan* input = nullptr;
    CSoundMan* sound = nullptr;
    CEffectsManager* effects = nullptr;
    CWeatherManager* weather = nullptr;
    CFontManager* fonts = nullptr;
    std::vector<CGameObject*> updatedObjects;
    std::vector<CGameObject*> parkedObjects;
    uint32_t nextObjectId = 1;
    ObjectIdTable objectsById{100};
    std::vector<CGameActionLayer*> layers;
    uint32_t tickCursor = 0;
    std::vector<CGenericCam*> cameras;
    int32_t activeCamera = -1;
    uint32_t messageBufferSize = 0;
    uint8_t* messageBuffer = nullptr;
    std::string terrainFolder;
    CMeshInstance* sky = nullptr;
    std::vector<CMeshInstance*> terrainMeshes;
    CRenderer* renderer = nullptr;
    CMouseCursor* mouseCursor = nullptr;
    CNetClient* client = nullptr;
    CNetServer* server = nullptr;
    // When the network use report was last written (0: not yet), and the byte counts then: TCP
    // sent, TCP received, UDP sent, UDP received.
    uint32_t networkReportTime = 0;
    uint32_t networkReportCounts[4] = {};
    bool mouseClaimed = false;
    bool leftButtonDown = false;
    bool rightButtonDown = false;
    bool leftClicked = false;
    bool rightClicked = false;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t buttonX = 0;
    int32_t buttonY = 0;
    bool wheelUp = false;
    bool wheelDown = false;

    // Engine-debug state of the scene pass.
    bool cullCameraFrozen = false;
    CCameraView* cullingView = nullptr;
    bool showShadowFrusta = false;
    CCameraView frozenCullingView;

    // Events queued since the last tick, and the tick's own list.
    std::vector<InputEvent> inputQueue;
    std::vector<InputEvent> tickEvents;
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;

    // The global message panel, which closing all layers spares; null when none.
    CGameActionLayer* GetGlobalMessagePanelLayer() const;
    // A line on the session's message panel.
    void ShowPanelMessage(const char* text);

private:
    void DeleteObject(CGameObject* object);
    void OctreeInsert(CGameObject* object);
    void OctreeRemove(CGameObject* object);
    void OctreeNukeLeftovers();
    void InsertLayerAt(size_t index, CGameActionLayer* layer, bool initFirst);
    void CollectVisible(CCameraView* view);
    void ClearStripMarks();
    void DrawCullingCells(CRenderer* renderer, int depth, float inset);
    void DrawVisible(CRenderer* renderer);
    // Deletes the effects manager or weather list and, with makeNew, makes a new one.
    void ReplaceEffectsManager(bool makeNew);
    void ReplaceWeather(bool makeNew);
};

// The engine-debug wireframe mode of the terrain (the sky is always drawn solid).
bool IsWireframeOn();

// Process-wide accessors. The one world pointer: set by the constructor, every level reset and
// start-up, cleared by the world's destructor and by shutdown. GetGameWorld reads the same.
CGameWorld* GetCurrentWorld();
void SetCurrentWorld(CGameWorld* world);
