#include "game/park/GameLogic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/render/RasterizerInterface.h"
#include "engine/scene/FogState.h"
#include "engine/scene/Renderer.h"
#include "engine/physics/Octree.h"
#include "engine/physics/RayInfo.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/SoundMan.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "game/park/Grid.h"
#include "game/park/LevelGrid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/screens/MainScreen.h"
#include "platform/Random.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kLeftButton = 0x01;
constexpr uint32_t kF1 = 0x70;

}  // namespace

CGrid* GetParkGrid() {
    CSkatePark* park = GetSkatePark();
    return park ? park->grid : nullptr;
}

void CGameLogic::Init(bool) {
    notYetTicked = true;
    firstFrameDrawn = false;
    heldObjectId = selectedSkaterId = selectedObjectId = -1;
    skaterControl = perspectiveMode = false;
    releaseAllowed = true;
    objectPopup = nullptr;
    averagesClock = exhibitionClock = challengeClock = 0.0f;
    largestTrickBonus = currentExhibitionEarnings = totalTrickBonuses = 0.0f;
    pivotGroundingTime = 0;
    platform::ShowCursor(true);
    // Presses made before the level do not count as new ones.
    for (uint32_t vk = 'A'; vk <= 'Z'; ++vk) platform::WasKeyPressed(vk);
    platform::WasKeyPressed(kF1);
    BuildLevelGrid();
    CollectVertBoxes();
    currentChallenge = nullptr;
    introRunning = introDone = false;
    PlaceBuildCamera();
    platform::WasKeyPressed(kLeftButton);
    if (LevelTourActive) {
        ++LevelTourIndex;
        if (CGameWorld* world = GetCurrentWorld()) {
            world->CloseAllLayers();
            world->NukeEnvironment();
            world->PushLayer(new CMainScreen);
        }
    }
}

// The build camera looks at the point of the terrain the active view looks at, or at the middle
// of the grid when the view has not been placed.
void CGameLogic::PlaceBuildCamera() {
    CGameWorld* world = GetCurrentWorld();
    CGrid* grid = GetParkGrid();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    const CCameraView* view = camera ? camera->view : nullptr;
    if (!view || view->translation == CVector3(0, 0, 0)) {
        if (grid)
            cameraPivot = grid->origin + CVector3(float(grid->width / 2), float(grid->height / 2), 0.0f);
        viewDirection = CVector3(-1, -1, -2).Normalized();
        return;
    }
    CVector3 forward = view->row[0];
    RayInfo ray(view->translation, view->translation + forward * 1000.0f);
    CBoundedObject* hit = nullptr;
    if (world->octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, 0)) cameraPivot = ray.result.point;
    const float length = forward.Length();
    viewDirection = length > 0.0f ? forward / length : forward;
}

void CGameLogic::CollectVertBoxes() {
    vertBoxes.clear();
    CGameWorld* world = GetCurrentWorld();
    if (!world || world->terrainMeshes.empty() || !world->terrainMeshes.back()) return;
    vertBoxes = CollectMarkerBoxes(world->terrainMeshes.back()->mesh, "box_string,vert");
}

uint32_t& CGameLogic::PlayedTracksMask() {
    static uint32_t mask = 0;
    return mask;
}

uint32_t CGameLogic::PickMusicTrack() {
    uint32_t& mask = PlayedTracksMask();
    uint32_t i = uint32_t(platform::rand()) % kMusicTracks;
    uint32_t attempts = 0;
    while (mask & (1u << i)) {
        if (attempts < kMusicTracks) {
            i = (i + 1) % kMusicTracks;
            ++attempts;
        } else {
            mask = 0;
            i = uint32_t(platform::rand()) % kMusicTracks;
        }
    }
    mask |= 1u << i;
    return i;
}

void CGameLogic::UpdateMusic() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->sound || !world->resources || world->sound->IsMusicPlaying()) return;
    char path[64];
    std::snprintf(path, sizeof path, "data/sounds/music/track%02u.ogg", unsigned(PickMusicTrack()));
    std::string name = path;
    const int32_t index = world->resources->Register(name);
    if (index >= 0) world->sound->PlayMusic(index, false, 0);
}

void CGameLogic::Tick(float dt) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    UpdateMusic();
    mouseClaimed = park->mouseClaimed;

    for (CMeshInstance* terrain : park->terrainMeshes)
        if (terrain) terrain->AdvanceTime(dt);

    if (CGrid* grid = park->grid; grid && grid->IsComputingGroups() &&
                                  grid->ContinueStrongConnectivity(kConnectivityBudget))
        DebugPrintf("Strong Connectivity: End\n");

    park->clock.Advance(dt);
    averagesClock += dt;
    if (averagesClock > 1.0f) averagesClock = 0.0f;
    park->NormaliseMoney();
    if (!ApplicationActive && (park->mode & WorldMode::Local)) return;

    exhibitionClock = std::max(0.0f, exhibitionClock - dt);
    challengeClock = std::max(0.0f, challengeClock - dt);
    park->Tick(dt);
    UpdateCamera(dt);
    if (IsGoalReached()) return;
    notYetTicked = false;
}

bool CGameLogic::IsGoalReached() { return false; }

void CGameLogic::AddTrickEarnings(float amount) {
    largestTrickBonus = std::max(largestTrickBonus, amount);
    currentExhibitionEarnings += amount;
    totalTrickBonuses += amount;
    if (CSkatePark* park = GetSkatePark()) park->AddMoney(amount);
}

void CGameLogic::ResetSkatables() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    if (park->grid)
        for (CGridSquare& s : park->grid->squares) s.sectionIds.clear();
    park->Tick(0.0f);
}

void CGameLogic::CloseObjectMenu() {
    if (objectPopup) objectPopup->MarkForDestroy();
    objectPopup = nullptr;
}

void CGameLogic::UpdateCamera(float dt) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    // The intro plays once, on the level's path cameras.
    if (!introRunning && !introDone && !currentChallenge)
        for (size_t i = 0; i < park->cameras.size(); ++i)
            if (dynamic_cast<CMeshAnimatedCam*>(park->cameras[i])) {
                park->SetActiveCamera(int32_t(i));
                introRunning = true;
            }
    CGenericCam* camera = park->GetActiveCamera();
    CCameraView* view = camera ? camera->view : nullptr;
    if (!view) return;
    const CMeshInstance* terrain = park->terrainMeshes.empty() ? nullptr : park->terrainMeshes.front();
    if (!view->orthographic) {
        camera->UpdateView(CXForm(), dt, park->input, &park->octree, nullptr, nullptr);
        ParkGameState& s = park->gameState;
        float far = 1000.0f;
        if (s.visibilitySetting == 1.0f) {
            if (s.automaticVisibility == 0.0f && terrain) {
                CBoundingBox bounds;
                const_cast<CMeshInstance*>(terrain)->GetWorldBounds(bounds);
                const CVector3 e = bounds.maximum - bounds.minimum;
                s.automaticVisibility = ApproximateDistance(e, CVector3());
            }
            if (terrain) far = s.automaticVisibility;
        } else {
            far = s.visibilitySetting * 180.0f + 20.0f;
        }
        view->farDistance = far;
        view->nearDistance = 0.4f;
        if (park->fog) {
            if (s.fogOn) {
                // The last park is at night.
                const CColor colour = park->terrainIndex == 9 ? CColor(0, 0, 0) : CColor(255, 255, 255);
                park->fog->settings.insideFogColor = park->fog->settings.outsideFogColor = colour;
                park->fog->SetVisibilityDistance(far);
                park->fog->enabled = true;
            } else {
                park->fog->enabled = false;
            }
        }
    } else {
        if (park->fog) park->fog->enabled = false;
        CBoundingBox box = park->octree.root ? park->octree.root->box : CBoundingBox();
        if (terrain && terrain->mesh) box.GrowToBox(terrain->mesh->bounds);
        box.Inflate(CVector3(1.1f, 1.1f, 1.1f));
        float dmin = FLT_MAX, dmax = -FLT_MAX;
        for (int k = 0; k < 8; ++k) {
            const float d = (box.GetCornerXYZ(k & 1, k & 2, k & 4) - cameraPivot).Dot(viewDirection) * 1.5f;
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
        }
        CXForm eye(TMatrix(), cameraPivot + viewDirection * dmin);
        eye.TurnToward(cameraPivot, true);
        for (int r = 0; r < 3; ++r) view->row[r] = eye.row[r];
        view->translation = eye.translation;
        view->nearDistance = 10.0f;
        view->farDistance = std::fabs(dmax - dmin);
    }
    if (auto* path = dynamic_cast<CMeshAnimatedCam*>(camera); path && path->IsFinished()) {
        introRunning = false;
        introDone = true;
        park->SetActiveCamera(2);
    }
}

void SetOutOfBoundsHidden(bool hide, CMeshInstance* instance) {
    if (!instance) return;
    if (instance->mesh && FindSubstringNoCase(instance->mesh->name.c_str(), "OutOfBounds")) instance->switch0 = hide;
    for (CMeshInstance::Attached& a : instance->attached) SetOutOfBoundsHidden(hide, a.instance);
}

void CGameLogic::Render(CRenderer* renderer, CSurfaceDesc*& lock) {
    CSkatePark* park = GetSkatePark();
    if (!park || !renderer) return;
    const bool orthographic = renderer->view && renderer->view->orthographic;
    for (CMeshInstance* terrain : park->terrainMeshes) SetOutOfBoundsHidden(orthographic, terrain);
    CRasterizerInterface* rasterizer = renderer->rasterizer;
    auto clearToBlack = [&] {
        if (!rasterizer) return;
        if (lock && lock->bits) rasterizer->UnlockBackBuffer();
        lock = nullptr;
        rasterizer->Clear(true, true, 0xFF000000u);
    };
    // Black until the level has run one tick.
    if (notYetTicked) {
        clearToBlack();
        return;
    }
    if (renderer->BeginScene(nullptr, nullptr, true)) {
        renderer->Clear(orthographic, true, 0xFF000000u);
        renderer->EndScene();
    }
    park->RenderWorld(renderer, lock);
    if (renderer->BeginScene(nullptr, nullptr, true)) {
        CGrid* grid = park->grid;
        if (grid && orthographic && heldObjectId == -1 && selectedSkaterId == -1 && hoveredSquare)
            grid->DrawSquareFill(renderer, hoveredSquare->column, hoveredSquare->row, 0x60FFFF00u);
        renderer->EndScene();
    }
    if (!firstFrameDrawn) {
        firstFrameDrawn = true;
        clearToBlack();
    }
}
