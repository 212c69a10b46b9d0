/*
 * Runs a level load as a fixed series of steps on one shared world. StartLevel resets the park,
 * opens a session and runs a CLevelLoader, whose LoadLevel puts up the loading picture and then
 * calls the free step functions in turn. LoadTerrain has to be first among these: it sets
 * LevelOffset, which the sky and fog steps read, and fills the octree and terrain list that later
 * steps work on. Only a missing world or terrain makes LoadLevel fail. Two hooks let other code
 * load textures and start play.
 */
#include "game/park/LevelLoader.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/physics/StaticVertexLights.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Shell.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "engine/ui/MouseCursor.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/park/LevelShadows.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "platform/FileSystem.h"
#include "platform/Random.h"
#include "platform/Window.h"

CVector3 LevelOffset;

namespace {

// A function-local static is built on first use, so a setter called while another file's globals
// are being initialised still finds a live object. PlayStarter works the same way.
LevelTextureLoader& TextureLoader() {
    static LevelTextureLoader loader;
    return loader;
}

LevelPlayStarter& PlayStarter() {
    static LevelPlayStarter starter;
    return starter;
}

constexpr const char* kLoadingArt = "data/ui/loadingscreenart/loadingscreenart.bin";
constexpr uint32_t kSectionPolygonFlag = 0x2000000;

float DetailA() {
    const CSkateSettings* s = GetSkateSettings();
    return s ? s->detail[0] : 1.0f;
}

// The mesh of a level file through the registry; null when it is not there.
ShadedMesh* LevelMesh(CGameWorld& world, const char* file) {
    if (!world.resources) return nullptr;
    // Folder and file name are joined with nothing between them, so terrainFolder must already end
    // in a separator.
    std::string path = world.terrainFolder + file;
    const int32_t index = world.resources->Register(path);
    if (index < 0) return nullptr;
    return static_cast<ShadedMesh*>(world.resources->Get(index));
}

// The bounds are renewed after the move because LoadTerrain resets the octree from mesh->bounds
// straight afterwards.
void MoveByLevelOffset(ShadedMesh* mesh) {
    mesh->ApplyTransform(CXForm(TMatrix(), LevelOffset));
    mesh->UpdateBounds();
}

}  // namespace

void SetLevelTextureLoader(LevelTextureLoader loader) { TextureLoader() = std::move(loader); }

void SetLevelPlayStarter(LevelPlayStarter starter) { PlayStarter() = std::move(starter); }

void CLevelLoader::Init(bool) { MarkForDestroy(); }

// The picture is optional: if the bank or its "Background" sprite cannot be had, the method
// returns and the load goes on without it.
void CLevelLoader::ShowLoadingArt() {
    clearScreen = true;
    if (!spriteBank || !spriteBank->Load(kLoadingArt)) {
        delete spriteBank;
        spriteBank = nullptr;
        return;
    }
    CSprite* sprite = spriteBank->CreateSprite("Background");
    if (!sprite) return;
    const int w = sprite->GetWidth(), h = sprite->GetHeight();
    // The frames are alternative pictures, not an animation.
    sprite->m_loop = 0;
    sprite->m_animate = 0;
    sprite->m_visible = 1;
    // The frame count is tested first because a remainder by zero is undefined.
    if (sprite->GetFrameCount() > 0) sprite->SetFrame(platform::rand() % sprite->GetFrameCount());
    CGameWorld* world = GetCurrentWorld();
    int renderW = world ? world->GetRenderWidth() : 640, renderH = world ? world->GetRenderHeight() : 480;
    // The level's rasterizer has just replaced the menus' one; the renderer meets it only when
    // the level first draws, and the picture is drawn on the new one straight away.
    if (CRasterizerInterface* rasterizer = GetCurrentRasterizer())
        if (const CSurfaceDesc* d = rasterizer->GetBackBufferDesc(); d && d->width > 0 && d->height > 0)
            renderW = int(d->width), renderH = int(d->height);
    // Centres the picture and holds one that is too large at 0: in a width of 800, a 640 wide
    // sprite gives (800 - 639) / 2 = 80, and a 1024 wide one gives a negative value, so x is 0.
    const int x = std::max(0, (renderW - (w - 1)) / 2), y = std::max(0, (renderH - (h - 1)) / 2);
    // The element puts its sprite at the origin: the place is given after.
    if (uiManager) uiManager->AddElement(new CUISprite(1, sprite));
    sprite->SetPosition(float(x), float(y));
}

// Draws for stage 0 only, so the later calls in LoadLevel, with 1 to 3, return at once.
void CLevelLoader::ShowProgress(int stage) {
    if (stage != 0 || !uiManager) return;
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    if (!rasterizer) return;
    CSurfaceDesc* lock = rasterizer->LockBackBuffer();
    Render(nullptr, lock);
    // The unlock is tied to a lock that succeeded, and comes before Present.
    if (lock) rasterizer->UnlockBackBuffer();
    if (CGameWorld* world = GetCurrentWorld(); world && world->mouseCursor) world->mouseCursor->ForgetSavedPixels();
    rasterizer->Present();
}

bool CLevelLoader::LoadLevel() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return false;
    // The rasterizer must exist before the picture: ShowLoadingArt centres on its back buffer and
    // ShowProgress draws and presents through it.
    CreateRasterizerFromSettings();
    ShowLoadingArt();
    ShowProgress(0);
    if (world->sound) world->sound->StopAllSounds();
    if (!LoadTerrain()) return false;
    LoadSky();
    LoadTerrainIni();
    ShowProgress(1);
    // Lights are added before LoadLevelVertexLights runs, since that step may need world->lights
    // to write a new light file.
    if (world->lights) AddLevelLights(*world->lights, world->terrainMeshes);
    LoadLevelVisibility();
    LoadLevelVertexLights();
    CreateLevelObjects();
    AddTeamStartPositions();
    CreateLevelCameras();
    ShowProgress(2);
    ConfigureTextureCacheAndShadows();
    LoadObjectCatalogue();
    ShowProgress(3);
    // Calling an empty std::function throws, so the hook is tested first.
    if (TextureLoader()) TextureLoader()(world->resources);
    LoadStopTextures();
    if (world->input) world->input->suspended = 0;
    for (CMeshInstance* terrain : world->terrainMeshes) MarkCheckerMeshes(terrain);
    return true;
}

bool LoadTerrain() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return false;
    DebugPrintf("Memory state before loading terrain\n");
    DebugPrintf("Init: Loading Terrain Mesh...\n");
    ShadedMesh* terrain = LevelMesh(*world, "terrain.mesh");
    if (!terrain) {
        // The player goes back to the menu rather than into half a level, told whether the file
        // is missing or there but unusable.
        const std::string path = world->terrainFolder + "terrain.mesh";
        // The bytes are not used. Reading them only tells an unreadable file from one that reads
        // well but gave no mesh.
        std::vector<uint8_t> bytes;
        const std::string text = !platform::FileExists(path) ? std::string("Environment not found in data subfolder.")
                                 : !platform::ReadWholeFile(path, bytes)
                                     ? "Environment cannot be read in data subfolder:\n\"" + path + "\" is not readable."
                                     : "Environment damaged in data subfolder:\n\"" + path + "\" is a damaged mesh file.";
        platform::MessageBox(text, "Error", platform::MB_OK);
        return false;
    }
    DebugPrintf("Init: Initializing World...\n");
    const CBoundingBox box = terrain->ComputeBounds();
    LevelOffset = box.minimum - kLevelCorner;
    MoveByLevelOffset(terrain);
    // The reset takes the moved bounds, so it follows MoveByLevelOffset, and it comes before both
    // AddTerrainMesh calls.
    world->octree.Reset(terrain->bounds);
    world->AddTerrainMesh(terrain, nullptr, false, true);
    // Runs before the attachments mesh is added and touches the first instance only, so the
    // attachments' polygons do not get the flag here.
    if (!world->terrainMeshes.empty())
        for (size_t i = 0; i < world->terrainMeshes.front()->terrainPolygonCount; ++i)
            world->terrainMeshes.front()->terrainPolygons[i].flags |= kSectionPolygonFlag;
    if (ShadedMesh* attachments = LevelMesh(*world, "terrain_attachments.mesh")) {
        MoveByLevelOffset(attachments);
        world->AddTerrainMesh(attachments, nullptr, false, true);
    }
    CreateTerrainStructures();
    const uint32_t before = world->octree.CountCells(0);
    // Each pass works on the tree the last one left. Cells are counted once, after the third, so
    // the log line shows that same number three times.
    for (int i = 0; i < 3; ++i) world->octree.Rebalance(12);
    const uint32_t after = world->octree.CountCells(0);
    DebugPrintf("%i, %i, %i, %i Nodes.\n", int(before), int(after), int(after), int(after));
    DebugPrintf("Memory state after loading terrain\n");
    return true;
}

void LoadSky() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    ShadedMesh* sky = LevelMesh(*world, "sky.mesh");
    if (!sky) return;
    MoveByLevelOffset(sky);
    world->SetSkyMesh(sky);
}

void LoadTerrainIni() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->fog) return;
    const std::string path = world->terrainFolder + "terrain.ini";
    std::vector<uint8_t> text;
    if (!platform::ReadWholeFile(path, text)) {
        // The fog is applied even when the file cannot be read, with null in place of the text.
        ReportMissingFile(path);
        ApplyLevelFog(*world->fog, nullptr, DetailA(), LevelOffset.z);
        return;
    }
    // The file's bytes have no terminator, but the text is passed on as a C string. An empty file
    // becomes an empty string.
    text.push_back(0);
    ApplyLevelFog(*world->fog, reinterpret_cast<const char*>(text.data()), DetailA(), LevelOffset.z);
}

void LoadLevelVisibility() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    DebugPrintf("Octree Nodes Before Visibility: %d\n", int(world->octree.CountCells(0)));
    world->LoadVisibilityNodes(nullptr);
    DebugPrintf("Octree Nodes After Visibility: %d\n", int(world->octree.CountCells(0)));
}

void LoadLevelVertexLights() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    DebugPrintf("Loading Static Vertex Lights.\n");
    const std::string path = world->terrainFolder + "vlights.bin";
    // The file serves as a cache: when it loads, nothing is computed. Otherwise it is written from
    // world->lights and loaded again, so fresh and stored lighting both arrive through the same
    // reader.
    if (LoadStaticVertexLights(&world->octree, path.c_str(), world->time)) return;
    if (world->lights) SaveStaticVertexLights(&world->octree, world->lights, path.c_str());
    LoadStaticVertexLights(&world->octree, path.c_str(), world->time);
}

// Walks the tree of attached instances depth first, with null ending a branch. Each instance is
// judged by its own mesh's file name, in which the word may stand anywhere and in either case; one
// that does not match keeps its switch0.
void MarkCheckerMeshes(CMeshInstance* instance) {
    if (!instance) return;
    if (instance->mesh && FindSubstringNoCase(instance->mesh->fileName.c_str(), CheckerMarkerWord.c_str())) instance->switch0 = 1;
    for (CMeshInstance::Attached& a : instance->attached) MarkCheckerMeshes(a.instance);
}

bool StartLevel(int32_t terrainIndex) {
    CSkatePark* park = GetSkatePark();
    const char* folder = GetTerrainFolder(terrainIndex);
    if (!park || !folder) return false;
    // A folder that is not there would only bring up the prompt for the game disc.
    if (!platform::DirectoryExists(folder)) {
        platform::MessageBox("Environment not found in data subfolder.", "Error", platform::MB_OK);
        return false;
    }
    // The checks above come before this reset, so an unknown index or an absent folder leaves the
    // present world as it was.
    park->ResetForLevel();
    park->terrainIndex = uint8_t(terrainIndex);
    park->LocateTerrainFolder(folder);
    if (CSessionManager* session = park->GetSessionManager())
        session->BeginSession(3, 1, true, true, false, nullptr, nullptr, false, false);
    bool loaded = false;
    {
        // The inner block ends the loader's life before the result is handled, so it is gone when
        // NukeEnvironment or the play starter runs.
        CLevelLoader loader;
        loaded = loader.LoadLevel();
    }
    if (!loaded) {
        // By now the park has been reset and a session begun, so a failed load has to be torn down
        // rather than just reported.
        park->NukeEnvironment();
        return false;
    }
    park->SetBalanceRecord(new double(0.0));
    if (PlayStarter()) PlayStarter()(*park);
    return true;
}
