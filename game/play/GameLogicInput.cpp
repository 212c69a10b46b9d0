/*
 * Turns the cursor, held controls and single input events into building, camera and selection
 * actions. The cursor is projected into the world through the active view, and a ray cast built on
 * that projection finds the grid square under it. Events pass through HandleInput, which deals
 * with Escape first, then offers the event to the build actions and last to the ridden skater. The
 * ids of the held object, the selected object and the selected skater, each -1 when there is none,
 * decide what an event means.
 */
#include "game/play/GameLogic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DebugFlags.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/PlayScreens.h"
#include "game/skaters/Skater.h"
#include "platform/Window.h"

// --- picking ---

CVector3& UnprojectCursorToDepth(CVector3& out, float height) {
    // Row 0 is the viewing direction, row 1 points left on the screen and row 2 up, so the
    // cursor's offset from the client centre is taken off along rows 1 and 2.
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    const CCameraView* view = camera ? camera->view : nullptr;
    // A view direction with no vertical part does not cross a level plane and would divide by zero
    // below. Callers then get a fixed point, not an error.
    if (!view || view->row[0].z == 0.0f) return out = CVector3(1000, 1000, 1000);
    int mx = 0, my = 0, cx = 0, cy = 0;
    if (world->input) {
        world->input->GetMousePosition(mx, my);
        world->input->GetClientCenter(cx, cy);
    }
    // World units per pixel: a view 40 wide on 800 pixels gives 0.05, so a cursor 100 pixels off
    // centre is 5 units off.
    const float s = view->orthographicWidth / float(std::max(1, world->GetRenderWidth()));
    const CVector3 p = view->translation - view->row[2] * (s * float(my - cy)) - view->row[1] * (s * float(mx - cx));
    // Steps along the view direction to the wanted height: from z 50 with a vertical part of -0.5,
    // height 0 takes t = 100.
    const float t = (height - p.z) / view->row[0].z;
    return out = p + view->row[0] * t;
}

// The ray spans the height of the octree's root box beneath the cursor. Null means that nothing
// was hit or no square fitted, and callers must allow for it.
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
        if (square && std::fabs(square->position.z - at.z) < 2.0f) return square;
        // A bridge above the ground: look on beyond it.
        CVector3 along = ray.end - ray.start;
        const float length = along.Length();
        if (length <= 0.0f) return nullptr;
        // Moves the start 0.1 units past the hit whatever the ray's length; starting at the hit
        // itself could find the same surface again.
        ray.start = at + along * (0.1f / length);
    }
    return nullptr;
}

// Does the full ray cast about four times a second and a cheaper plane projection in between, and
// works only with an orthographic camera.
void CGameLogic::UpdateHoveredSquare(float dt) {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera || !camera->view || !camera->view->orthographic) return;
    hoverPickClock += dt;
    if (hoverPickClock > 0.25f) {
        hoverPickClock = 0.0f;
        // A failed pick keeps the last square.
        if (CGridSquare* square = PickGridSquareUnderCursor()) hoveredSquare = square;
    } else if (hoveredSquare) {
        CVector3 at;
        UnprojectCursorToDepth(at, hoveredSquare->position.z);
        CGrid* grid = GetParkGrid();
        CGridSquare* square = grid ? grid->GetSquareContaining(at.x, at.y, at.z) : nullptr;
        // The projection assumes that the ground stays level with the last square, so a square at
        // another height is left for the next full pick.
        if (square && std::fabs(square->position.z - hoveredSquare->position.z) < 0.1f) hoveredSquare = square;
    }
}

void CGameLogic::UpdateHeldControls(float dt) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->input) return;
    int x = 0, y = 0;
    if (platform::GetCursorPos(x, y)) {
        // One edge is handled at a time, so in a corner the left or right edge wins. On an 800
        // wide screen the right edge is x 799.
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
    // Pi per second, so half a second turns by about 1.57.
    if (in.GetActionValue(InputAction::TurnClockwise) != 0.0f) TurnCamera(dt * kPi);
    if (in.GetActionValue(InputAction::TurnCounterclockwise) != 0.0f) TurnCamera(-dt * kPi);
    if (in.GetActionValue(InputAction::PanLeft) != 0.0f) PanCamera(180.0f);
    if (in.GetActionValue(InputAction::PanRight) != 0.0f) PanCamera(0.0f);
    if (in.GetActionValue(InputAction::PanForward) != 0.0f) PanCamera(90.0f);
    if (in.GetActionValue(InputAction::PanBack) != 0.0f) PanCamera(270.0f);
    CGenericCam* camera = world->GetActiveCamera();
    if (camera && camera->view && camera->view->orthographic) {
        // The flags are cleared once used, so a wheel step zooms once; under other cameras they
        // are left as they are.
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
        auto pause = [&] { park->PushLayer(CreateEscapeMenu(kind)); };
        // Comes first so that such a challenge leads to the pause menu, whatever is held or
        // selected.
        if (currentChallenge && currentChallenge->TakesOverInput()) {
            pause();
        } else if (heldObjectId != -1) {
            SellObject(heldObjectId);
        } else if (selectedSkaterId != -1) {
            SetFollowObject(false, true);
        } else if (perspectiveMode) {
            SetPerspectiveMode(false, nullptr);
        } else if (selectedObjectId != -1) {
            CloseObjectMenu();
            selectedObjectId = -1;
        } else if (!(park->grid && park->grid->IsComputingGroups())) {
            pause();
        }
    }
    // Escape has been dealt with by now, so it works while the mouse is claimed.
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
                    // PlaceSection may change heldObjectId, so the id is copied first for cloning
                    // with Ctrl.
                    const int32_t placed = heldObjectId;
                    PlaceSection(placed);
                    if (platform::IsKeyDown(platform::VK_CONTROL)) CloneObject(placed);
                }
            } else if (selectedSkaterId == -1) {
                PickUpSection(PickSectionUnderCursor());
            }
            break;
        case InputAction::RotateOrSelect:
            if (park->mouseClaimed) break;
            if (heldObjectId != -1) {
                CGameObject* held = park->GetObjectById(uint32_t(heldObjectId));
                if (auto* section = dynamic_cast<CSkatableSection*>(held)) {
                    section->RotateAboutVertical(90.0f);
                    MoveHeldSectionToCursor();
                }
            } else if (selectedSkaterId != -1) {
                // With something selected, the first press only clears the selection; another is
                // needed to pick anew.
                selectedSkaterId = -1;
                CloseObjectMenu();
            } else if (selectedObjectId != -1) {
                selectedObjectId = -1;
                CloseObjectMenu();
            } else if (int32_t skater = PickSkaterUnderCursor(); skater != -1) {
                // A skater found by the strict pick beats a section, and a section beats the loose
                // skater pick tried last.
                OpenSkaterPopup(skater);
            } else if (const int32_t id = PickSectionUnderCursor(); id != -1) {
                selectedObjectId = id;
                auto* section = dynamic_cast<CSkatableSection*>(park->GetObjectById(uint32_t(id)));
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
            TiltCamera(-0.15707964f);
            break;
        case InputAction::TiltUp:
            TiltCamera(0.15707964f);
            break;
        case InputAction::RideSkater:
            // While a skater is controlled and release is not allowed, the key does nothing.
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
                // Switched back on after the layers were deactivated, so that this layer can still
                // take the event that shows them again.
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

void CGameLogic::OpenSkaterPopup(int32_t skaterId) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    selectedSkaterId = skaterId;
    CUIActionLayer* popup = CreateSkaterPopup(skaterId);
    park->PushLayer(popup);
    objectPopup = popup;
}
