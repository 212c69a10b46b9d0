/*
 * Drives a park level: Init resets the state and builds the grid, Tick advances the park and the
 * camera, HandleInput turns events into building, selecting and camera changes, and Render draws
 * the world with the build aids and debug overlays. Tick refreshes hoveredSquare first, because
 * the held piece and the highlighted square go by it. The ids of the held object, the selected
 * skater and the selected object, -1 for none, decide what a click or Escape does. Render stays
 * black until a Tick has run to its end.
 */
#include "game/park/GameLogic.h"
#include "game/park/LevelShadows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/physics/GeometryHelpers.h"
#include "engine/physics/Octree.h"
#include "engine/physics/RayInfo.h"
#include "engine/physics/ViewVolume.h"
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
#include "game/screens/ChallengeLogic.h"
#include "game/screens/EscapeMenuScreen.h"
#include "game/screens/MainScreen.h"
#include "game/screens/PlacementCams.h"
#include "game/screens/SkaterPopup.h"
#include "game/screens/SponsorshipScreens.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterList.h"
#include "platform/Random.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kLeftButton = 0x01;
constexpr uint32_t kF1 = 0x70;
constexpr int32_t kMessageFont = 4;  // bold yellow with a shadow, 14 points
constexpr int32_t kParkTextFont = 10;  // plain yellow with a shadow, 12 points

}  // namespace

CGrid* GetParkGrid() {
    CSkatePark* park = GetSkatePark();
    return park ? park->grid : nullptr;
}

namespace {

// The message panel comes without lines. The first level gives it the one that the session's
// texts and the levels' triggered texts are written to (line 0), over the foot of the picture.
void GiveMessagePanelItsLine(CSkatePark& park) {
    // Only the living panel: the session's pointer outlives a panel the world has deleted.
    CSessionManager* session = park.GetSessionManager();
    CMessageManager* panel = CMessageManager::GetGlobalPanel();
    if (!session || !panel || session->messagePanel != panel) return;
    // A panel that already has an element is left alone, so running Init again on the same panel
    // adds no second line.
    if (!panel->uiManager || panel->uiManager->GetCount() > 0) return;
    const int w = park.GetWindowWidth(), h = park.GetWindowHeight();
    // The box is placed from the window's size: at 1024 by 768 it runs from x 10 to 1014 and from
    // y 664 to 702.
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
    heldObjectId = selectedSkaterId = selectedObjectId = -1;
    skaterControl = perspectiveMode = false;
    releaseAllowed = true;
    objectPopup = nullptr;
    averagesClock = exhibitionClock = challengeClock = 0.0f;
    largestTrickBonus = currentExhibitionEarnings = totalTrickBonuses = 0.0f;
    pivotGroundingTime = 0;
    platform::ShowCursor(true);
    if (CSkatePark* park = GetSkatePark()) GiveMessagePanelItsLine(*park);
    // Presses made before the level do not count as new ones.
    for (uint32_t vk = 'A'; vk <= 'Z'; ++vk) platform::WasKeyPressed(vk);
    platform::WasKeyPressed(kF1);
    BuildLevelGrid();
    CreateTerrainSection();
    CollectVertBoxes();
    currentChallenge = nullptr;
    introRunning = introDone = false;
    PlaceBuildCamera();
    // The button is asked about last, so that a click made while the grid was being built does not
    // count as a new one either.
    platform::WasKeyPressed(kLeftButton);
    // On a level tour the level is left again as soon as it is set up: the index moves on and the
    // main screen takes the place of the closed layers.
    if (Shell().LevelTourActive) {
        ++Shell().LevelTourIndex;
        if (CGameWorld* world = GetCurrentWorld()) {
            world->CloseAllLayers();
            world->NukeEnvironment();
            world->PushLayer(new CMainScreen);
        }
    }
}

// Only the last terrain mesh is searched for markers. The list is emptied before the checks, so a
// level without terrain keeps no boxes from the one before.
void CGameLogic::CollectVertBoxes() {
    vertBoxes.clear();
    CGameWorld* world = GetCurrentWorld();
    if (!world || world->terrainMeshes.empty() || !world->terrainMeshes.back()) return;
    vertBoxes = CollectMarkerBoxes(world->terrainMeshes.back()->mesh, "box_string,vert");
}

// Rolls a track and steps on, wrapping round, past those whose bit is set in the mask. With tracks
// 0 and 1 of a longer list played, a roll of 0 ends at 2. After kMusicTracks steps without a free
// one, all have been played: the mask is emptied and a new roll taken. The mask has 32 bits, so
// kMusicTracks must not exceed that. Without a park the mask is a local and nothing is remembered.
uint32_t CGameLogic::PickMusicTrack() {
    CSkatePark* park = GetSkatePark();
    uint32_t unshared = 0;
    uint32_t& mask = park ? park->playedMusicTracks : unshared;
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
    // Called on each tick, this does nothing while music plays, so a new track is picked once the
    // last has ended.
    if (!world || !world->sound || !world->resources || world->sound->IsMusicPlaying()) return;
    char path[64];
    std::snprintf(path, sizeof path, "data/sounds/music/track%02u.ogg", unsigned(PickMusicTrack()));
    std::string name = path;
    const int32_t index = world->resources->Register(name);
    // The track was marked as played when it was picked, so after a negative index the next tick
    // goes on to another one.
    if (index >= 0) world->sound->PlayMusic(index, false, 0);
}

void CGameLogic::Tick(float dt) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    UpdateHoveredSquare(dt);
    UpdateTrickList();
    if (hintClock > 0.0f) {
        park->SetTooltipText("Right click to rotate\n Hold Ctrl to clone");
        hintClock -= dt;
    }
    if (DebugGameOn && platform::IsKeyDown(platform::VK_CONTROL) && platform::IsKeyDown(platform::VK_MENU) &&
        platform::WasKeyPressed('L'))
        TestCatalogue();
    UpdateMusic();
    // Copied ahead of the early returns below, because HandleInput goes by this copy to decide
    // whether the park gets an event.
    mouseClaimed = park->mouseClaimed;
    // From here on the park stands still while the save screen is open or a challenge holds it.
    // The hovered square, the trick list, the hint and the music above carry on.
    if (IsSaveScreenOpen() || (currentChallenge && currentChallenge->HoldsThePark())) return;

    for (CMeshInstance* terrain : park->terrainMeshes)
        if (terrain) terrain->AdvanceTime(dt);

    // The connectivity run is spread over ticks, one budget of node visits each. IsComputingGroups
    // has to be asked first: ContinueStrongConnectivity also returns true when there is no run,
    // and the ratings would then be worked out on every tick. They and the sections wait for the
    // end because until then some nodes still have their old group.
    if (CGrid* grid = park->grid; grid && grid->IsComputingGroups() &&
                                  grid->ContinueStrongConnectivity(kConnectivityBudget)) {
        DebugPrintf("Strong Connectivity: End\n");
        UpdateParkRatings();
        for (CSkatableSection* section : GetSectionList()) section->UpdateConnectedState();
    }
    OfferDueSponsorship();

    park->clock.Advance(dt);
    averagesClock += dt;
    if (averagesClock > 1.0f) {
        averagesClock = 0.0f;
        UpdateSkaterAverages();
    }
    park->NormaliseMoney();
    // An inactive application stops a local park here, before its objects and the camera move. The
    // clock and the averages above have already advanced.
    if (!Shell().ApplicationActive && (park->mode & WorldMode::Local)) return;

    if (heldObjectId != -1 && hoveredSquare) MoveHeldSectionToCursor();
    UpdateHeldControls(dt);
    // Both clocks run down and stop at zero: with 0.01 left, a tick of 0.02 gives 0, not -0.01.
    exhibitionClock = std::max(0.0f, exhibitionClock - dt);
    challengeClock = std::max(0.0f, challengeClock - dt);
    // When a debug key has handled the frame, the park's own tick and the arrivals are left out;
    // the camera still moves.
    if (!HandleGameDebugKeys(dt)) {
        park->Tick(dt);
        UpdateArrivals(dt);
    }
    // Following comes after the park's tick, so that it works from this tick's positions, and the
    // ranking by distance comes after the camera has been updated.
    FollowSelectedSkater(dt);
    UpdateCamera(dt);
    RankSkatersByCameraDistance();
    // A reached goal ends the tick at once: the cheat and overlay keys are skipped and
    // notYetTicked stays as it was.
    if (IsGoalReached()) {
        HandleChallengeGoalReached(currentChallenge);
        return;
    }
    HandleCheatAndOverlayKeys();
    notYetTicked = false;
}

bool CGameLogic::IsGoalReached() { return currentChallenge && currentChallenge->IsGoalReached(); }

// The bonus figures are kept even without a park; only the money needs one. The largest bonus is a
// maximum, the other two are sums: after 50 and 30 they hold 50, 80 and 80.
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
        for (CGridSquare& s : park->grid->squares) s.ClearSectionIds();
    // The walk goes on from the current node, so sections and skaters are only marked in it. The
    // park is ticked afterwards with a time step of zero, which moves no clock forward.
    for (ObjectIdTable::Node* n = park->objectsById.First(); n; n = park->objectsById.Next(n))
        if (dynamic_cast<CSkatableSection*>(n->object) || dynamic_cast<CSkater*>(n->object)) n->object->MarkForDestroy();
    park->Tick(0.0f);
}

// The pointer is dropped together with the mark, so a second call finds nothing and the popup is
// not touched after it is gone.
void CGameLogic::CloseObjectMenu() {
    if (objectPopup) objectPopup->MarkForDestroy();
    objectPopup = nullptr;
}

// --- picking ---

CVector3& UnprojectCursorToDepth(CVector3& out, float height) {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    const CCameraView* view = camera ? camera->view : nullptr;
    // A view direction without a vertical part never reaches the wanted height, and the division
    // below would be by zero. Such a view, or none, gives a fixed point at 1000 on each axis.
    if (!view || view->row[0].z == 0.0f) return out = CVector3(1000, 1000, 1000);
    int mx = 0, my = 0, cx = 0, cy = 0;
    // Without input both positions stay 0, so the point under the middle of the picture is used.
    if (world->input) {
        world->input->GetMousePosition(mx, my);
        world->input->GetClientCenter(cx, cy);
    }
    // World units per pixel: a view 40 wide drawn across 800 pixels gives 0.05. A cursor 100
    // pixels right of the centre then shifts the start by 5 against row[1].
    const float s = view->orthographicWidth / float(std::max(1, world->GetRenderWidth()));
    const CVector3 p = view->translation - view->row[2] * (s * float(my - cy)) - view->row[1] * (s * float(mx - cx));
    // The distance along the view direction to the wanted height. From z 50 down to 0 with a
    // direction z of -0.5, it is 100.
    const float t = (height - p.z) / view->row[0].z;
    return out = p + view->row[0] * t;
}

// Casts a ray through the cursor from the top of the octree's box to its bottom and returns the
// grid square whose height agrees with the terrain it hits. Null when nothing is hit or when ten
// hits in a row belong to no square.
CGridSquare* PickGridSquareUnderCursor() {
    CGameWorld* world = GetCurrentWorld();
    CGrid* grid = GetParkGrid();
    if (!world || !grid || !world->octree.root) return nullptr;
    const CBoundingBox& box = world->octree.root->box;
    CVector3 top, bottom;
    UnprojectCursorToDepth(top, box.maximum.z);
    UnprojectCursorToDepth(bottom, box.minimum.z);
    RayInfo ray(top, bottom);
    for (int attempt = 0; attempt < 10; ++attempt) {
        CBoundedObject* hit = nullptr;
        ray.result.Reset();
        if (!world->octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, CollisionFlags::PlacedSection)) return nullptr;
        const CVector3 at = ray.result.point;
        CGridSquare* square = grid->GetSquareAtPositionClamped(at.x, at.y, at.z);
        // The square is found from a clamped position, so its height is compared with the hit. A
        // hit 5 above its square is taken for something overhead and the search goes on below it.
        if (square && std::fabs(square->position.z - at.z) < 2.0f) return square;
        // A bridge above the ground: look on beyond it.
        CVector3 along = ray.end - ray.start;
        const float length = along.Length();
        if (length <= 0.0f) return nullptr;
        // The next cast starts 0.1 past the hit, or it would find the same surface again.
        ray.start = at + along * (0.1f / length);
    }
    return nullptr;
}

// The ray cast is made only when more than a quarter of a second has gathered, about every
// sixteenth tick at 60 a second. In between, the cursor is projected onto the height of the last
// square, which needs no octree. A miss keeps the last square, and outside the orthographic view
// nothing changes.
void CGameLogic::UpdateHoveredSquare(float dt) {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera || !camera->view || !camera->view->orthographic) return;
    hoverPickClock += dt;
    if (hoverPickClock > 0.25f) {
        hoverPickClock = 0.0f;
        if (CGridSquare* square = PickGridSquareUnderCursor()) hoveredSquare = square;
    } else if (hoveredSquare) {
        CVector3 at;
        UnprojectCursorToDepth(at, hoveredSquare->position.z);
        CGrid* grid = GetParkGrid();
        CGridSquare* square = grid ? grid->GetSquareContaining(at.x, at.y, at.z) : nullptr;
        // The projection holds only for the height it was made at. A square 0.1 or more higher or
        // lower is left for the next ray cast to find.
        if (square && std::fabs(square->position.z - hoveredSquare->position.z) < 0.1f) hoveredSquare = square;
    }
}

void CGameLogic::UpdateHeldControls(float dt) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->input) return;
    int x = 0, y = 0;
    // The cursor at an edge of the picture pans that way. The angles run from 0 for right through
    // 90 for forward and 180 for left to 270 for back. Only one edge counts, so in a corner left
    // or right wins over top or bottom.
    if (platform::GetCursorPos(x, y)) {
        if (x <= 0)
            PanCamera(180.0f);
        else if (x >= world->GetRenderWidth() - 1)
            PanCamera(0.0f);
        else if (y <= 0)
            PanCamera(90.0f);
        else if (y >= world->GetRenderHeight() - 1)
            PanCamera(270.0f);
    }
    CInputMan& in = *world->input;
    constexpr float kPi = 3.14159265f;
    // The step is scaled by dt, so a held key turns by pi over a second whatever the frame rate.
    // With both keys held the two steps cancel out.
    if (in.GetActionValue(InputAction::TurnClockwise) != 0.0f) TurnCamera(dt * kPi);
    if (in.GetActionValue(InputAction::TurnCounterclockwise) != 0.0f) TurnCamera(-dt * kPi);
    if (in.GetActionValue(InputAction::PanLeft) != 0.0f) PanCamera(180.0f);
    if (in.GetActionValue(InputAction::PanRight) != 0.0f) PanCamera(0.0f);
    if (in.GetActionValue(InputAction::PanForward) != 0.0f) PanCamera(90.0f);
    if (in.GetActionValue(InputAction::PanBack) != 0.0f) PanCamera(270.0f);
    CGenericCam* camera = world->GetActiveCamera();
    if (camera && camera->view && camera->view->orthographic) {
        // The flag is cleared as it is used, so that one turn of the wheel zooms once and not
        // again on the next tick.
        if (world->wheelUp) {
            ZoomIn();
            world->wheelUp = false;
        }
        if (world->wheelDown) {
            ZoomOut();
            world->wheelDown = false;
        }
    }
}

void CGameLogic::HandleInput(const InputEvent& event) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    if (IsSaveScreenOpen()) return;
    if (event.action == InputAction::Escape) {
        // Escape backs out of the innermost mode first, else pauses.
        const int32_t kind = currentChallenge ? currentChallenge->kind : -1;
        auto pause = [&] { park->PushLayer(new CEscapeMenuScreen(CEscapeMenuScreen::SaveAllowedFor(kind))); };
        // A challenge that takes over the input is asked first, so that Escape pauses it whatever
        // is held or selected.
        if (currentChallenge && currentChallenge->TakesOverInput()) {
            pause();
        } else if (heldObjectId != -1) {
            // Escape with a piece in the hand gives it up by selling it, the same call the sell
            // action makes.
            SellObject(heldObjectId);
        } else if (selectedSkaterId != -1) {
            SetFollowObject(false, true);
        } else if (perspectiveMode) {
            SetPerspectiveMode(false, nullptr);
        } else if (selectedObjectId != -1) {
            CloseObjectMenu();
            selectedObjectId = -1;
        } else if (!(park->grid && park->grid->IsComputingGroups())) {
            // This pause waits for the connectivity run: while groups are being computed, Escape
            // with nothing to back out of opens no menu.
            pause();
        }
    }
    // A claimed mouse stops keyboard events here too, for the build actions and the ridden skater
    // alike. Only Escape has been dealt with by now.
    if (mouseClaimed) return;
    if (!(currentChallenge && currentChallenge->TakesOverInput())) HandleBuildAction(event);
    // The ridden skater hears every event that got this far, Escape included.
    PassInputToRiddenSkater(*this, event);
}

void CGameLogic::HandleBuildAction(const InputEvent& event) {
    CSkatePark* park = GetSkatePark();
    switch (event.action) {
        case InputAction::NextCamera:
            if (DebugGameOn) park->SelectNextCamera();
            break;
        case InputAction::PlaceOrPickUp:
            if (park->mouseClaimed) break;
            if (heldObjectId != -1) {
                if (CanPlaceHeldObject()) {
                    // The id is kept in a local because the clone is made after PlaceSection, when
                    // heldObjectId need not name the piece any more. Holding Ctrl thus allows one
                    // copy after another to be placed.
                    const int32_t placed = heldObjectId;
                    PlaceSection(placed);
                    if (platform::IsKeyDown(platform::VK_CONTROL)) CloneObject(placed);
                }
            } else if (selectedSkaterId == -1) {
                PickUpSection(PickSectionUnderCursor());
            }
            break;
        // One action serves several purposes, and their order matters. A held piece is turned;
        // otherwise an open selection is only closed, and it takes another click to select anew.
        // With nothing selected, an exact hit on a skater comes first, then a section, and the
        // loose skater pick last, so that a near miss does not take the click from a section.
        case InputAction::RotateOrSelect:
            if (park->mouseClaimed) break;
            if (heldObjectId != -1) {
                CGameObject* held = park->GetObjectById(uint32_t(heldObjectId));
                if (auto* section = dynamic_cast<CSkatableSection*>(held)) {
                    section->RotateAboutVertical(90.0f);
                    MoveHeldSectionToCursor();
                }
            } else if (selectedSkaterId != -1) {
                selectedSkaterId = -1;
                CloseObjectMenu();
            } else if (selectedObjectId != -1) {
                selectedObjectId = -1;
                CloseObjectMenu();
            } else if (int32_t skater = PickSkaterUnderCursor(); skater != -1) {
                OpenSkaterPopup(skater);
            } else if (const int32_t id = PickSectionUnderCursor(); id != -1) {
                selectedObjectId = id;
                auto* section = dynamic_cast<CSkatableSection*>(park->GetObjectById(uint32_t(id)));
                // A section that offers no menu stays selected all the same; the next click or
                // Escape clears the selection.
                if (CGameActionLayer* popup = section ? section->CreatePopupMenu() : nullptr) {
                    park->PushLayer(popup);
                    objectPopup = dynamic_cast<CUIActionLayer*>(popup);
                }
            } else if (skater = PickSkaterUnderCursorLoose(); skater != -1) {
                OpenSkaterPopup(skater);
            }
            break;
        case InputAction::Sell:
            if (park->mouseClaimed) break;
            SellObject(heldObjectId);
            break;
        case InputAction::ZoomIn:
            ZoomIn();
            break;
        case InputAction::ZoomOut:
            ZoomOut();
            break;
        case InputAction::TiltDown:
            // The step is pi / 20, or 9 degrees, so ten of them make a quarter turn.
            TiltCamera(-0.15707964f);
            break;
        case InputAction::TiltUp:
            TiltCamera(0.15707964f);
            break;
        // The same key leaves a mode before it enters one: riding first, if release is allowed,
        // then the perspective view, then the selected object. Only with none of these does it
        // start following a skater, and not at all in a MonkeySee challenge.
        case InputAction::RideSkater:
            if (skaterControl) {
                if (releaseAllowed) SetFollowObject(false, true);
            } else if (perspectiveMode) {
                SetPerspectiveMode(false, nullptr);
            } else if (selectedObjectId != -1) {
                CloseObjectMenu();
                selectedObjectId = -1;
            } else if (!currentChallenge || currentChallenge->kind != ChallengeKind::MonkeySee) {
                SetFollowObject(true, true);
            }
            break;
        case InputAction::HideLayers: {
            if (!layersHidden) {
                park->DeactivateAllLayers();
                // Deactivating all layers takes this one along. It is switched on again at once,
                // or it could not hear the key that brings the others back.
                active = true;
            } else {
                park->ActivateAllLayers();
            }
            layersHidden = !layersHidden;
            break;
        }
        default:
            break;
    }
}

// The park's layer stack gets the popup; objectPopup only remembers it, so that CloseObjectMenu
// can mark it later.
void CGameLogic::OpenSkaterPopup(int32_t skaterId) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    selectedSkaterId = skaterId;
    auto* popup = new CSkaterPopup(skaterId);
    park->PushLayer(popup);
    objectPopup = popup;
}

// Sets the switch both ways, so meshes hidden for the orthographic view come back in the other
// one. It calls itself for attached instances, since a matching mesh may hang below one whose name
// does not match.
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
    // The back buffer is unlocked before it is cleared, and the caller's lock is set to null so
    // that whoever draws next locks it anew instead of using old bits.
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
    // The flag is set only around RenderWorld, which keeps the piece out of the world's pass;
    // DrawHeldSection draws it further down. Left set, it would outlast this frame.
    if (held) held->drawnByLayer = 1;
    park->RenderWorld(renderer, lock);
    if (held) held->drawnByLayer = 0;
    if (renderer->BeginScene(nullptr, nullptr, true)) {
        CGrid* grid = park->grid;
        const CViewVolume* volume = renderer->view ? renderer->view->viewVolume : nullptr;
        // Without a view volume nothing can be culled, so every square counts as visible.
        auto visible = [&](const CGridSquare& s) { return !volume || volume->ContainsPoint(s.position); };
        if (grid && park->debugOverlayFlags[5]) {
            if (park->octree.root) DrawWireBox(renderer, park->octree.root->box, 0xFFFFFFFFu);
            const bool steps = platform::IsKeyDown('O'), walks = platform::IsKeyDown('S');
            GraphNeighbours out;
            for (CGridSquare& s : grid->squares) {
                if (!visible(s)) continue;
                const CVector3 from = s.position + CVector3(0, 0, 0.01f);
                // A link is drawn only as far as the middle. Links in both directions make a whole
                // line, while a one-way link shows as a half line on the side it starts from. The
                // ends are raised by 0.01 to keep the line off the floor.
                auto halfway = [&](const CSkatePathNode* n) {
                    renderer->DrawLine(from, (from + n->position + CVector3(0, 0, 0.01f)) * 0.5f, 0x80FFFFFFu);
                };
                for (int d = 0; d < 8; ++d) {
                    const bool axis = d % 2 == 0;
                    // Even directions lie along the axes, odd ones are diagonals. Steps have bits
                    // for the four axes only, so direction 6 uses StepBase << 3 and direction 7
                    // has none; walks have a bit for each of the eight. With both keys held, steps
                    // win.
                    const uint32_t bit = steps ? (axis ? GridMoveFlags::StepBase << (d / 2) : 0) : GridMoveFlags::WalkBase << d;
                    if ((steps || walks) && (s.moveFlags & bit))
                        if (const CGridSquare* n = grid->GetSquare(s.column + int(GridDirectionTable[d][0]),
                                                                    s.row + int(GridDirectionTable[d][1])))
                            halfway(n);
                }
                // With neither key held, the links come from the path graph itself, and only those
                // with both ends connected to the entrance are drawn.
                if (steps || walks || !grid->IsConnectedToEntrance(&s)) continue;
                out.clear();
                grid->GetNeighbours(&s, out);
                for (auto& [node, link] : out) {
                    auto* n = static_cast<CSkatePathNode*>(node);
                    if (n->IsGridSquare() && grid->IsConnectedToEntrance(n)) halfway(n);
                }
            }
        }
        if (grid && park->debugOverlayFlags[3]) {
            // Green needs both good bits set and NoBuild clear. Masking with all three and
            // comparing with the two tests this at once: a flat, planar square marked NoBuild
            // fails and is drawn red.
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
            // The hovered square is lit only while the hand is empty and no skater is selected; a
            // held piece shows its footprint instead.
            if (grid && heldObjectId == -1 && selectedSkaterId == -1 && hoveredSquare)
                grid->DrawSquareFill(renderer, hoveredSquare->column, hoveredSquare->row, 0x60FFFF00u);
            // Depth testing has to be back on, and blending off, before the held section is drawn
            // below.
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
    // The first frame after the black ones is drawn in full and then cleared, so the park is first
    // seen on the second.
    if (!firstFrameDrawn) {
        firstFrameDrawn = true;
        clearToBlack();
    }
    if (park->debugOverlayFlags[8]) DrawParkText(*park, lock);
}

// The park's numbers in three lines on the back buffer, from x 200, 20 pixels apart. The lock is
// kept for the layers drawn next.
void CGameLogic::DrawParkText(CSkatePark& park, CSurfaceDesc*& lock) {
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    CFont* font = park.GetFont(kParkTextFont);
    if (!rasterizer || !font) return;
    // A lock handed in by the caller is used as it is; the buffer is locked here only when there
    // is none.
    if (!lock || !lock->bits) lock = rasterizer->LockBackBuffer();
    if (!lock || !lock->bits) return;
    const ParkGameState& g = park.gameState;
    char time[50];
    park.clock.FormatTime(time, sizeof time, false);
    char lines[3][160];
    std::snprintf(lines[0], sizeof lines[0], "Variety: %f Connectivity: %f Capcity: %f", g.variety, g.connectivity,
                  g.capacity);
    std::snprintf(lines[1], sizeof lines[1], "Simulation Game Time -- Day %d at %s", int(park.clock.day), time);
    std::snprintf(lines[2], sizeof lines[2], "Money: %d Num skaters: %d Avg skill: %f", int(park.GetMoney()),
                  int(GetSkaterList().size()), g.averageSkill);
    const CImageView view = ImageViewOfLock(*lock);
    // Each line has a box 20 pixels high, from x 200 to 640; the third one lies between y 90 and
    // 110.
    for (int i = 0; i < 3; ++i) font->DrawText(view, lines[i], 200, 50 + 20 * i, 640, 70 + 20 * i, -1);
}
