// The world's level folder, visibility nodes, sky and terrain instances and the engine-debug
// drawing keys.
#include <cstdlib>

#include "engine/core/DebugPrintf.h"
#include "engine/core/Matrix44.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/DebugWords.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/LightMaps.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

namespace {
// One switch for the whole program, not one per world: DrawTerrain flips it, and DrawSky reads it
// to know whether it must suspend wireframe around the sky.
bool g_wireframe = false;
}

bool IsWireframeOn() { return g_wireframe; }

// Returns only once the folder exists; Cancel in the message box ends the process instead. Either
// kind of slash counts as a closing one, and one is added when missing because file names are
// joined on directly, as in LoadVisibilityNodes. An empty folder becomes "/".
void CGameWorld::LocateTerrainFolder(const std::string& folder) {
    terrainFolder = folder;
    if (terrainFolder.empty() || (terrainFolder.back() != '/' && terrainFolder.back() != '\\'))
        terrainFolder += "/";
    while (!platform::DirectoryExists(terrainFolder)) {
        platform::ShowCursor(true);
        int answer = platform::MessageBox("Error - data files not found.", "Insert CD and try again.",
                                          platform::MB_RETRYCANCEL);
        if (answer == platform::IDCANCEL) std::exit(0);
        platform::ShowCursor(false);
    }
}

// A null path picks visnodes.bin in the terrain folder, so LocateTerrainFolder has to come first
// in that case. The loaded flag is cleared up front and set only at the end, which leaves it false
// on every early return.
void CGameWorld::LoadVisibilityNodes(const char* path) {
    visibilityNodesLoaded = false;
    std::string file = path ? std::string(path) : terrainFolder + "visnodes.bin";
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(file, data)) return;
    // Reached only when the new file has been read; an unreadable file leaves the octree as it
    // was.
    if (octree.root) octree.root->FreeVisibleCells();
    // A file that does not load leaves the scene culled by view volume only.
    if (!octree.LoadVisibilityNodes(data.data(), data.size())) return;
    DebugPrintf("CGameWorld: Loading Visibility Nodes from: %s\n", file.c_str());
    visibilityNodesLoaded = true;
}

// The world owns the sky instance and replaces it here. A null mesh just removes the sky, and the
// drawing and animation methods test for that.
void CGameWorld::SetSkyMesh(ShadedMesh* mesh) {
    delete sky;
    sky = nullptr;
    if (!mesh) return;
    sky = new CMeshInstance;
    CMatrix44 identity;
    sky->SetMesh(mesh, false, false, true, 10000000.0f, 10000000.0f, &identity, true, nullptr);
    sky->BakeWorldVertices();
    sky->PlayAnimation("Idle", false);
    // Without sections, the mesh's textures are prepared here: those lacking pixels are loaded
    // now, and null entries in the list are skipped.
    if (!sky->HasSections()) {
        for (CTexture* texture : mesh->GetTextures()) {
            if (!texture) continue;
            if (!texture->HasPixels()) texture->Load(nullptr, false);
            texture->flags |= 0x200;
        }
    }
}

void CGameWorld::AddTerrainMesh(ShadedMesh* mesh, const CMatrix44* placement, bool growOctree, bool mark) {
    if (!mesh) return;
    CRasterizerInterface* rasterizer = renderer ? renderer->rasterizer : GetCurrentRasterizer();
    // No rasterizer at all counts as software drawing: strip tracking is then on and no mesh
    // sections are built.
    const bool hardwareTnL = rasterizer && rasterizer->HasHardwareTnL();
    auto* instance = new CMeshInstance;
    // Strip tracking where the faces are drawn in software; lit per light normal, and relit only
    // after a million seconds, so the level's static lighting holds.
    instance->SetMesh(mesh, !hardwareTnL, false, true, 1000000.0f, 1000000.0f, placement, true, nullptr);
    terrainMeshes.push_back(instance);
    if (hardwareTnL) CreateMeshSections(instance, lights, &octree, 6, 1500.0f, 200.0f);
    BuildTerrainCollision(&octree, instance, nullptr, 6, nullptr, growOctree, mark);
    instance->PlayAnimation("Idle", false);
    // The terrain's animated parts (an intro's camera path among them) follow its clock.
    instance->animate = 1;
}

void CGameWorld::AdvanceSceneAnimation(float step) {
    if (sky) sky->AdvanceTime(step);
    for (CMeshInstance* terrain : terrainMeshes) terrain->AdvanceTime(step);
}

// Draws the sky under its own far distance and viewport, then puts both back. A sky of radius 500
// gets a far distance of 2200. An orthographic view draws no sky.
void CGameWorld::DrawSky(CRenderer* r) {
    if (!r || !sky || !r->view || r->view->orthographic) return;
    CCameraView* view = r->view;
    const float savedFar = view->farDistance;
    float savedViewport[6];
    for (int i = 0; i < 6; ++i) savedViewport[i] = r->viewport[i];
    const float radius = sky->mesh ? sky->mesh->GetRadius() : 0.0f;
    view->farDistance = 2.0f * radius + 1200.0f;
    // Confines the sky to the last tenth of the depth range, from 0.9 to 1.0, keeping the rest of
    // the viewport.
    float skyViewport[6] = {r->viewport[0], r->viewport[1], 0.9f, r->viewport[3], r->viewport[4], 1.0f};
    r->SetView(view, skyViewport);
    CRasterizerInterface* rasterizer = r->rasterizer;
    if (g_wireframe && rasterizer) rasterizer->SetWireframe(false);
    r->SetDeferTranslucent(false);
    r->DrawMesh(sky);
    // Deferral is left on here, whatever it was before the sky was drawn.
    r->SetDeferTranslucent(true);
    if (g_wireframe && rasterizer) rasterizer->SetWireframe(true);
    // The distance has to be restored before SetView, which applies the view together with the
    // saved viewport.
    view->farDistance = savedFar;
    r->SetView(view, savedViewport);
}

void CGameWorld::DrawTerrain(CRenderer* r) {
    if (!r) return;
    using namespace platform;
    const bool debugKeys = DebugEngineOn && IsKeyDown(VK_CONTROL) && IsKeyDown(VK_SHIFT);
    // Handled before the meshes are drawn, so a toggle already shows in this frame's terrain.
    if (debugKeys && WasKeyPressed(VK_F11)) {
        g_wireframe = !g_wireframe;
        if (r->rasterizer) r->rasterizer->SetWireframe(g_wireframe);
    }
    for (CMeshInstance* terrain : terrainMeshes) r->DrawMesh(terrain);
    if (!debugKeys) return;
    struct Bake {
        uint32_t key;
        const char* title;
        float resolution;
    };
    static const Bake kBakes[] = {
        {VK_F4, "Doing light calc at 0.1 meter resolution ...", 0.1f},
        {VK_F5, "Doing light calc at .5 meter resolution...", 0.5f},
        {VK_F6, "Doing light calc at 1 meter resolution...", 1.0f},
        {VK_F7, "Doing light calc at 2 meter resolution ...", 2.0f},
    };
    // The loop does not stop at a match: with several keys held, the bakes run one after another
    // from fine to coarse.
    for (const Bake& bake : kBakes) {
        if (!IsKeyDown(bake.key)) continue;
        SetWindowTitle(bake.title);
        GenerateLightData(bake.resolution);
    }
}

// Works on the first terrain mesh added and no other; without terrain it does nothing.
void CGameWorld::GenerateLightData(float resolution) {
    if (terrainMeshes.empty()) return;
    CMeshInstance* first = terrainMeshes.front();
    DebugPrintf("CGameWorld: Generating Light Data: %s\n",
                first->mesh ? first->mesh->GetName() : "");
    GenerateLightMaps(first, renderer, resolution, nullptr);
}
