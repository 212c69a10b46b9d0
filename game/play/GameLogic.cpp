/*
 * Runs a level's logic in two halves that share its state: Tick advances the simulation and Render
 * draws the result with the build overlays. Init must come first: it resets the selection and
 * clocks, builds the grid and places the build camera. Tick picks the hovered square, moves the
 * held piece, runs the park, then sets the camera from where everything ended up. It has several
 * early exits, and only a tick that reaches its end lets Render show anything but black. The back
 * buffer lock is passed through Render by reference, so whoever takes or drops it changes it for
 * the caller too.
 */
#include "game/play/GameLogic.h"
#include "game/park/LevelShadows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/MessageManager.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/FogState.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/GeometryHelpers.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "engine/spatial/ViewVolume.h"
#include "engine/ui/Font.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/UITextField.h"
#include "game/park/Grid.h"
#include "game/park/InputActions.h"
#include "game/park/LevelGrid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/PlacementCams.h"
#include "game/play/PlayScreens.h"
#include "game/skaters/Skater.h"
#include "platform/Random.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kLeftButton = 0x01;
constexpr uint32_t kF1 = 0x70;
constexpr int32_t kMessageFont = 4;  // bold yellow with a shadow, 14 points
constexpr int32_t kParkTextFont = 10;  // plain yellow with a shadow, 12 points

}  // namespace

namespace {

// The message panel comes without lines. The first level gives it the one that the session's
// texts and the levels' triggered texts are written to (line 0), over the foot of the picture.
void GiveMessagePanelItsLine(CSkatePark& park) {
    // Only the living panel: the session's pointer outlives a panel the world has deleted.
    CSessionManager* session = park.GetSessionManager();
    CMessageManager* panel = CMessageManager::GetGlobalPanel();
    if (!session || !panel || session->messagePanel != panel) return;
    // A panel that already has a line is left alone, so entering another level does not stack a
    // second one over the first.
    if (!panel->uiManager || panel->uiManager->GetCount() > 0) return;
    const int w = park.GetWindowWidth(), h = park.GetWindowHeight();
    // The box is measured from the window's edges: at 800 by 600 it runs from x 10 to 790 and from
    // y 496 to 534.
    auto* line = new CUITextField(0, park.GetFont(kMessageFont), nullptr, 10, h - 104, w - 10, h - 66, false);
    line->ResetLines(2);
    line->m_keysEnabled = 0;
    panel->uiManager->AddElement(line);
    // The line only shows text: clicks and keys go past it to the park.
    panel->uiManager->SetInputBlocked(true);
}

}  // namespace

void CGameLogic::Init(bool) {
    notYetTicked = true;
    firstFrameDrawn = false;
    // An id of -1 means nothing is held or selected; Tick and Render test for exactly that value.
    heldObjectId = selectedSkaterId = selectedObjectId = -1;
    skaterControl = perspectiveMode = false;
    releaseAllowed = true;
    objectPopup = nullptr;
    averagesClock = exhibitionClock = challengeClock = 0.0f;
    largestTrickBonus = currentExhibitionEarnings = totalTrickBonuses = 0.0f;
    pivotGroundingTime = 0;
    // The game's own arrow; the system pointer stays hidden as start-up left it.
    ShowMouseCursor();
    if (CSkatePark* park = GetSkatePark()) GiveMessagePanelItsLine(*park);
    // Presses made before the level do not count as new ones.
    for (uint32_t vk = 'A'; vk <= 'Z'; ++vk) platform::WasKeyPressed(vk);
    platform::WasKeyPressed(kF1);
    // The grid has to exist before PlaceBuildCamera below, which falls back on the grid's middle
    // when the active view has no position yet.
    BuildLevelGrid();
    CreateTerrainSection();
    CollectVertBoxes();
    currentChallenge = nullptr;
    introRunning = introDone = false;
    PlaceBuildCamera();
    platform::WasKeyPressed(kLeftButton);
    // A level tour leaves the level as soon as it is set up: the index moves on and the main
    // screen replaces the layers and the environment. This stays at the end of Init so that no
    // setup runs after the layers are closed.
    if (Shell().LevelTourActive) {
        ++Shell().LevelTourIndex;
        if (CGameWorld* world = GetCurrentWorld()) {
            world->CloseAllLayers();
            world->NukeEnvironment();
            world->PushLayer(CreateMainScreen());
        }
    }
}

void CGameLogic::CollectVertBoxes() {
    // Emptied before the checks, so a level without terrain does not keep the boxes of the one
    // before. Only the last terrain mesh is searched.
    vertBoxes.clear();
    CGameWorld* world = GetCurrentWorld();
    if (!world || world->terrainMeshes.empty() || !world->terrainMeshes.back()) return;
    vertBoxes = CollectMarkerBoxes(world->terrainMeshes.back()->mesh, "box_string,vert");
}

// Bit i of the mask marks track i as played. The search starts at a random track and steps to the
// next unplayed one: with 3 and 4 played, a start at 3 gives 5. The mask has 32 bits, so
// kMusicTracks must not exceed that.
uint32_t CGameLogic::PickMusicTrack() {
    CSkatePark* park = GetSkatePark();
    // Without a park the mask is this local zero, so the pick is a plain random draw that nothing
    // remembers.
    uint32_t unshared = 0;
    uint32_t& mask = park ? park->playedMusicTracks : unshared;
    uint32_t i = uint32_t(platform::rand()) % kMusicTracks;
    uint32_t attempts = 0;
    while (mask & (1u << i)) {
        if (attempts < kMusicTracks) {
            i = (i + 1) % kMusicTracks;
            ++attempts;
        } else {
            // Eleven steps have led back to the starting track, so all are played. Clearing the
            // mask starts the list over and also ends the loop, as the new draw finds its bit
            // clear.
            mask = 0;
            i = uint32_t(platform::rand()) % kMusicTracks;
        }
    }
    mask |= 1u << i;
    return i;
}

// Called each tick, but does nothing while a track plays. If a file cannot be registered nothing
// starts, and the next tick tries another pick; the failed track stays marked as played.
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
    UpdateHoveredSquare(dt);
    UpdateTrickList();
    // The hint is written again on each tick until its clock runs out, and takes precedence over
    // the reason for a red footprint.
    if (hintClock > 0.0f) {
        park->SetTooltipText("Right click to rotate\n Hold Ctrl to clone");
        hintClock -= dt;
    } else if (hoveredSquare && !park->mouseClaimed && park->GetTooltipText().empty()) {
        // A red footprint says why it is red; the screens above, ticked first, keep their own help.
        if (const char* why = WhyHeldObjectCannotGoDown()) park->SetTooltipText(why);
    }
    // The L press is read last, so it is only used up here when debugging is on and both Ctrl and
    // Alt are down.
    if (DebugGameOn && platform::IsKeyDown(platform::VK_CONTROL) && platform::IsKeyDown(platform::VK_MENU) &&
        platform::WasKeyPressed('L'))
        TestCatalogue();
    UpdateMusic();
    mouseClaimed = park->mouseClaimed;
    // The save screen or a challenge that holds the park stops the clock, the skaters and the
    // camera from here on. The hover, the tooltips and the music above carry on.
    if (IsSaveScreenOpen() || (currentChallenge && currentChallenge->HoldsThePark())) return;

    for (CMeshInstance* terrain : park->terrainMeshes)
        if (terrain) terrain->AdvanceTime(dt);

    // The connectivity search is spread over ticks, at most kConnectivityBudget of work in each.
    // The ratings and the sections' connected state are refreshed only on the tick that finishes
    // it, because they depend on the complete result.
    if (CGrid* grid = park->grid; grid && grid->IsComputingGroups() &&
                                  grid->ContinueStrongConnectivity(kConnectivityBudget)) {
        DebugPrintf("Strong Connectivity: End\n");
        UpdateParkRatings();
        for (CSkatableSection* section : GetSectionList()) section->UpdateConnectedState();
    }
    OfferDueSponsor();

    park->clock.Advance(dt);
    averagesClock += dt;
    // The averages are refreshed about once per unit of time rather than every tick. The remainder
    // is dropped: with a dt of 0.03 the refresh comes on the 34th tick, at 1.02.
    if (averagesClock > 1.0f) {
        averagesClock = 0.0f;
        UpdateSkaterAverages();
    }
    park->NormaliseMoney();
    // A local game whose window is inactive goes no further, so controls, skaters and camera wait;
    // a game without the Local flag runs on.
    if (!Shell().ApplicationActive && (park->mode & WorldMode::Local)) return;

    if (heldObjectId != -1 && hoveredSquare) MoveHeldSectionToCursor();
    UpdateHeldControls(dt);
    exhibitionClock = std::max(0.0f, exhibitionClock - dt);
    challengeClock = std::max(0.0f, challengeClock - dt);
    // The debug pause skips only the park's own tick and the arrivals. The camera still follows
    // and moves, so a paused park can be looked over.
    if (!HandleGameDebugKeys(dt)) {
        park->Tick(dt);
        UpdateArrivals(dt);
    }
    // These three depend on their order: the pivot follows the skater's position after the park's
    // tick, the view is built from that pivot, and the sound ranks are measured from the new view.
    FollowSelectedSkater(dt);
    UpdateCamera(dt);
    RankSkatersByCameraDistance();
    if (IsGoalReached()) {
        HandleChallengeGoalReached(currentChallenge);
        return;
    }
    HandleCheatAndOverlayKeys();
    // Render stays black until this line is reached, so a first tick that returned early above
    // does not count.
    notYetTicked = false;
}

bool CGameLogic::IsGoalReached() { return currentChallenge && currentChallenge->IsGoalReached(); }

CSkaterChallengeEvents* CGameLogic::RunningChallengeEvents() const { return currentChallenge; }

void CGameLogic::CloseObjectMenu() {
    // The popup is marked for destruction instead of being deleted here. Clearing the pointer
    // afterwards makes a second call harmless.
    if (objectPopup) objectPopup->MarkForDestroy();
    objectPopup = nullptr;
}

// Walks the instance and everything attached to it, matching the mesh name without regard to case.
// The switch is written for both values of hide, so Render can call this every frame and the
// meshes return when the view leaves the build camera.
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
    // An open lock is released before the clear, and the caller's pointer is nulled so that later
    // drawing locks the back buffer again instead of writing through a stale one.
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
    UpdateProjectedShadows(lock);
    if (renderer->BeginScene(nullptr, nullptr, true)) {
        renderer->Clear(orthographic, true, 0xFF000000u);
        renderer->EndScene();
    }
    // In the build view the piece in the hand is drawn after its footprint, which lies over the
    // floor without a depth test and would hide it.
    CSkatableSection* held = orthographic ? GetHeldSection() : nullptr;
    // The mark is needed only while RenderWorld runs and must be taken off again afterwards.
    // Outside the build view held is null and the piece is drawn with the rest of the world.
    if (held) held->drawnByLayer = 1;
    park->RenderWorld(renderer, lock);
    if (held) held->drawnByLayer = 0;
    if (renderer->BeginScene(nullptr, nullptr, true)) {
        CGrid* grid = park->grid;
        const CViewVolume* volume = renderer->view ? renderer->view->viewVolume : nullptr;
        // With no view volume to test against, every square counts as visible.
        auto visible = [&](const CGridSquare& s) { return !volume || volume->ContainsPoint(s.position); };
        // Each link is drawn only halfway to its neighbour, so a two-way link shows as a full line
        // and a one-way link as a half. Holding O shows the step moves, S the walk moves, and
        // neither shows the path graph; O wins if both are down.
        if (grid && park->debugOverlayFlags[5]) {
            if (park->octree.root) DrawWireBox(renderer, park->octree.root->box, 0xFFFFFFFFu);
            const bool steps = platform::IsKeyDown('O'), walks = platform::IsKeyDown('S');
            GraphNeighbours out;
            for (CGridSquare& s : grid->squares) {
                if (!visible(s)) continue;
                const CVector3 from = s.position + CVector3(0, 0, 0.01f);
                auto halfway = [&](const CSkatePathNode* n) {
                    renderer->DrawLine(from, (from + n->position + CVector3(0, 0, 0.01f)) * 0.5f, 0x80FFFFFFu);
                };
                for (int d = 0; d < 8; ++d) {
                    const bool axis = d % 2 == 0;
                    // Steps exist only along the axes, four bits for the even directions: d = 6
                    // tests StepBase << 3, while d = 3 gives 0 and draws nothing. Walks have one
                    // bit for each of the eight directions.
                    const uint32_t bit = steps ? (axis ? GridMoveFlags::StepBase << (d / 2) : 0) : GridMoveFlags::WalkBase << d;
                    if ((steps || walks) && (s.moveFlags & bit))
                        if (const CGridSquare* n = grid->GetSquare(s.column + int(GridDirectionTable[d][0]),
                                                                    s.row + int(GridDirectionTable[d][1])))
                            halfway(n);
                }
                if (steps || walks || !grid->IsConnectedToEntrance(&s)) continue;
                // The list is shared by all squares to save allocations, so it has to be emptied
                // before each one.
                out.clear();
                grid->GetNeighbours(&s, out);
                for (auto& [node, link] : out) {
                    auto* n = static_cast<CSkatePathNode*>(node);
                    if (n->IsGridSquare() && grid->IsConnectedToEntrance(n)) halfway(n);
                }
            }
        }
        if (grid && park->debugOverlayFlags[3]) {
            // A square is green only with both Flat and Planar set and NoBuild clear; Flat alone,
            // or all three together, gives red.
            const uint32_t good = GridBuildFlags::Flat | GridBuildFlags::Planar;
            for (CGridSquare& s : grid->squares)
                if (visible(s))
                    s.DrawCentreBox(renderer, (s.buildFlags & (good | GridBuildFlags::NoBuild)) == good ? 0xFF00FF00u
                                                                                                        : 0xFFFF0000u);
            for (CGridSquare* e : grid->entrances) e->DrawNodeQuad(renderer, 0x600000FFu);
            for (CGridSquare* e : grid->exits) e->DrawNodeQuad(renderer, 0x6000FFFFu);
            for (const CBoundingBox& b : vertBoxes) DrawWireBox(renderer, b, 0xFFFF0000u);
        }
        if (orthographic) {
            // The footprint and the hovered square lie on the floor itself: laid over it, blended,
            // rather than fighting it for depth.
            if (renderer->rasterizer) {
                renderer->rasterizer->SetZEnable(false, 0);
                renderer->rasterizer->SetAlphaBlend(true);
            }
            DrawHeldFootprint(renderer);
            // The hovered square is highlighted only with an empty hand and no skater selected;
            // otherwise the footprint or the selection has the player's attention.
            if (grid && heldObjectId == -1 && selectedSkaterId == -1 && hoveredSquare)
                grid->DrawSquareFill(renderer, hoveredSquare->column, hoveredSquare->row, 0x60FFFF00u);
            // Both states are put back before the held piece is drawn, so it is depth tested again
            // and sits properly on its footprint.
            if (renderer->rasterizer) {
                renderer->rasterizer->SetAlphaBlend(false);
                renderer->rasterizer->SetZEnable(true, 0);
            }
        }
        DrawHeldSection(renderer, held);
        renderer->EndScene();
    }
    if (DebugGameOn && coinRecordingArmed) DrawRecordedCoins(renderer);
    if (auto* placement = dynamic_cast<CPlacementCam*>(park->GetActiveCamera())) placement->DrawMarkers(renderer);
    // The first complete frame goes through all the drawing above and is then wiped, so the first
    // picture the player sees is the second frame.
    if (!firstFrameDrawn) {
        firstFrameDrawn = true;
        clearToBlack();
    }
    // Comes after the wipe above, which would erase the text and drop the lock this takes.
    if (park->debugOverlayFlags[8]) DrawParkText(*park, lock);
}

// The park's numbers in three lines on the back buffer, from x 200, 20 pixels apart. The lock is
// kept for the layers drawn next.
void CGameLogic::DrawParkText(CSkatePark& park, CSurfaceDesc*& lock) {
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    CFont* font = park.GetFont(kParkTextFont);
    if (!rasterizer || !font) return;
    // A lock that is already open is reused; a new one is taken only when there is none, and it
    // reaches the caller through the reference.
    if (!lock || !lock->bits) lock = rasterizer->LockBackBuffer();
    if (!lock || !lock->bits) return;
    const ParkGameState& g = park.gameState;
    char time[50];
    park.clock.FormatTime(time, sizeof time, false);
    char lines[3][160];
    // snprintf cuts a line that would outgrow its 160 bytes, so very large ratings shorten the
    // text rather than overrun the buffer.
    std::snprintf(lines[0], sizeof lines[0], "Variety: %f Connectivity: %f Capcity: %f", g.variety, g.connectivity,
                  g.capacity);
    std::snprintf(lines[1], sizeof lines[1], "Simulation Game Time -- Day %d at %s", int(park.clock.day), time);
    std::snprintf(lines[2], sizeof lines[2], "Money: %d Num skaters: %d Avg skill: %f", int(park.GetMoney()),
                  int(GetSkaterList().size()), g.averageSkill);
    const CImageView view = ImageViewOfLock(*lock);
    // Each line gets a box 20 pixels high ending at x 640: the third, i = 2, runs from y 90 to
    // 110.
    for (int i = 0; i < 3; ++i) font->DrawText(view, lines[i], 200, 50 + 20 * i, 640, 70 + 20 * i, -1);
}
