// Riding a skater through the skate camera, looking through the perspective camera, the build
// camera's pivot following the selected skater, and the skaters under the cursor.
#include <algorithm>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"
#include "engine/ui/MouseCursor.h"
#include "engine/ui/SpriteBank.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/PlayScreens.h"
#include "game/play/SkaterPlayerInterface.h"
#include "game/skaters/Skater.h"
#include "platform/Window.h"

namespace {

// The indices handed to SetActiveCamera. The build camera is the one both the ride and the
// perspective view return to.
constexpr int32_t kPerspectiveCamera = 0;
constexpr int32_t kSkaterCamera = 1;
constexpr int32_t kBuildCamera = 2;

// Switches the three sprite flags together. Without a world, a cursor or a sprite nothing happens.
void SetCursorSpriteShown(bool shown) {
    CGameWorld* world = GetCurrentWorld();
    CSprite* sprite = world && world->mouseCursor ? world->mouseCursor->GetSprite() : nullptr;
    if (sprite) sprite->m_loop = sprite->m_visible = sprite->m_animate = shown ? 1 : 0;
}

// Negative ids are turned away before the cast, since -1, the value for no selection, would
// otherwise become 4294967295. The dynamic_cast gives null when the id belongs to an object that
// is not a skater.
CSkater* SkaterById(int32_t id) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || id < 0) return nullptr;
    return dynamic_cast<CSkater*>(world->GetObjectById(uint32_t(id)));
}

// A missing world, camera or view answers false. PickSkater then finds nobody, and
// SetPerspectiveMode takes the view for a perspective one.
bool ActiveViewIsOrthographic() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    return camera && camera->view && camera->view->orthographic;
}

// Runs a line under the cursor through the whole height of the world and returns the id of the
// first skater in table order whose box it meets, which need not be the one nearest the eye. The
// result is -1 when nothing is hit or the view is not orthographic.
int32_t PickSkater(float grow) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->octree.root || !ActiveViewIsOrthographic()) return -1;
    const CBoundingBox& box = world->octree.root->box;
    CVector3 top, bottom;
    // The ends of the line lie at the highest and lowest z of the octree's root box, so it spans
    // the full height of that box.
    UnprojectCursorToDepth(top, box.maximum.z);
    UnprojectCursorToDepth(bottom, box.minimum.z);
    for (const ObjectIdTable::Node& entry : world->objectsById.Entries()) {
        auto* skater = dynamic_cast<CSkater*>(entry.object);
        CMeshInstance* instance = skater ? skater->GetMeshInstance() : nullptr;
        if (!instance) continue;
        CBoundingBox bounds;
        instance->GetWorldBounds(bounds);
        if (grow > 0.0f) bounds.Inflate(CVector3(grow, grow, grow));
        RayInfo ray(top, bottom);
        if (ray.IntersectBox(bounds)) return int32_t(skater->CGameObject::id);
    }
    return -1;
}

}  // namespace

int32_t PickSkaterUnderCursor() { return PickSkater(0.0f); }
int32_t PickSkaterUnderCursorLoose() { return PickSkater(2.0f); }

CSkater* CGameLogic::SelectedSkater() const { return SkaterById(selectedSkaterId); }

// Starts or ends the ride on the selected skater. Starting needs a skater; ending must also work
// without one, because FollowSelectedSkater calls it after the skater has gone.
void CGameLogic::SetFollowObject(bool start, bool allowRelease) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    CSkater* skater = SelectedSkater();
    if (start) {
        if (!skater) return;
        SetCursorSpriteShown(false);
        // The player's own camera distance and fog, given back when the ride ends.
        if (!skaterControl) {
            // Saved only when no ride is running, so a second start in mid-ride cannot replace the
            // player's own values, and the ride's record goes on.
            cameraFollowBeforeRide = park->gameState.skateCameraFollow;
            cameraDistanceBeforeRide = park->gameState.skateCameraDistance;
            ride = RideRecord();
        }
        if (!skater->StartPlayerControl(allowRelease)) return;
        DebugPrintf("Riding skater ID %u.\n", unsigned(skater->CGameObject::id));
        park->SetActiveCamera(kSkaterCamera);
        // Comes before the pushes below, so the exit hint and the rider's display are not switched
        // off with the older layers. The game logic and the current challenge are then set active
        // again, as both go on working during the ride.
        park->DeactivateAllLayers();
        active = true;
        if (currentChallenge) currentChallenge->active = true;
        if (allowRelease) park->PushLayer(CreateExitPerspective(0));
        if (!currentChallenge || !ChallengeHasOwnRidingDisplay(currentChallenge->kind))
            park->PushLayer(new CSkaterPlayerInterface);
        return;
    }
    SetCursorSpriteShown(true);
    // Read before the flag is cleared; the report and the camera values given back further down
    // depend on it.
    const bool wasRiding = skaterControl;
    if (skater) skater->StopPlayerControl();
    skaterControl = false;
    park->SetActiveCamera(kBuildCamera);
    park->ActivateAllLayers();
    if (skater)
        if (CMeshInstance* instance = skater->GetMeshInstance()) instance->SetOpacity(1.0f, false);
    if (CGrid* grid = park->grid) {
        const float x0 = grid->origin.x, y0 = grid->origin.y;
        // One grid cell is one world unit. With the origin at (0, 0) and a park of 40 by 30, a
        // pivot at (43, 12) is outside in x: with a skater it is clamped to (40, 12), without one
        // it goes to the middle, (20, 15).
        const float x1 = x0 + float(grid->width), y1 = y0 + float(grid->height);
        if (!IsBetween(cameraPivot.x, x0, x1) || !IsBetween(cameraPivot.y, y0, y1)) {
            if (!skater) {
                // The skater left the park somewhere off the grid: look at the middle again.
                cameraPivot = CVector3(x0 + float(grid->width / 2), y0 + float(grid->height / 2), grid->origin.z);
                viewDirection = CVector3(-1, -1, -2).Normalized();
            } else {
                // The pivot followed the skater off the park: the build view comes back to the
                // park's edge nearest to it, as panning keeps it there.
                cameraPivot.x = std::clamp(cameraPivot.x, x0, x1);
                cameraPivot.y = std::clamp(cameraPivot.y, y0, y1);
            }
        }
    }
    if (wasRiding)
        if (CGrid* grid = park->grid) {
            // Where the ride left the skater and the build view, from the park's corner.
            const CVector3 at = skater ? skater->GetPosition() - grid->origin : CVector3(-1, -1, -1);
            const CVector3 pivot = cameraPivot - grid->origin;
            DebugPrintf("Ride ended: skater at (%.2f, %.2f), build camera at (%.2f, %.2f), park %d by %d, "
                        "farthest out %.2f m, eye at least %.2f m from the head.\n",
                        at.x, at.y, pivot.x, pivot.y, int(grid->width), int(grid->height), ride.farthestOut,
                        ride.nearestEye);
        }
    CloseObjectMenu();
    // From here SelectedSkater gives null and FollowSelectedSkater returns at once, so the pivot
    // stays where it was put above.
    selectedSkaterId = -1;
    if (wasRiding) {
        // Only after a real ride: ending without one would write back values saved for some
        // earlier ride.
        park->gameState.skateCameraFollow = cameraFollowBeforeRide;
        park->gameState.skateCameraDistance = cameraDistanceBeforeRide;
    }
}

// Enters or leaves the perspective view. Entering needs view, twelve floats: three rows of
// orientation, then the position in 9 to 11. Leaving ignores it.
void CGameLogic::SetPerspectiveMode(bool enter, const float* view) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    // Taken afresh from the active camera on each call, so entering from a view that is not
    // orthographic, or leaving one that is, changes nothing.
    perspectiveMode = !ActiveViewIsOrthographic();
    if (enter) {
        if (perspectiveMode || !view || park->cameras.empty()) return;
        SetCursorSpriteShown(false);
        perspectiveMode = true;
        park->SetActiveCamera(kPerspectiveCamera);
        if (CGenericCam* camera = park->GetActiveCamera(); camera && camera->view) {
            CCameraView& v = *camera->view;
            // Row r takes the floats from 3r on: row 1 gets 3, 4 and 5.
            for (int r = 0; r < 3; ++r) v.row[r] = CVector3(view[r * 3], view[r * 3 + 1], view[r * 3 + 2]);
            v.translation = CVector3(view[9], view[10], view[11]);
            // Clears any speed left from earlier use, so the camera starts at rest at the given
            // position.
            if (auto* observer = dynamic_cast<CObserverCam*>(camera)) observer->velocity = CVector3();
        }
        park->DeactivateAllLayers();
        active = true;
        park->PushLayer(CreateExitPerspective(1));
        platform::ShowCursor(false);
        return;
    }
    if (!perspectiveMode) return;
    SetCursorSpriteShown(true);
    perspectiveMode = false;
    park->SetActiveCamera(kBuildCamera);
    park->ActivateAllLayers();
    platform::ShowCursor(true);
}

// Draws the build camera's pivot towards the selected skater, a share of the remaining way on each
// call.
void CGameLogic::FollowSelectedSkater(float dt) {
    CSkatePark* park = GetSkatePark();
    if (!park || selectedSkaterId == -1) return;
    CSkater* skater = SelectedSkater();
    if (!skater) {
        // The followed skater has gone: its popup goes too.
        if (skaterControl) {
            // This also closes the menu and clears the selection, as the other branch does by
            // hand.
            SetFollowObject(false, true);
        } else {
            CloseObjectMenu();
            selectedSkaterId = -1;
        }
        return;
    }
    if (!park->octree.root) return;
    const CBoundingBox& box = park->octree.root->box;
    const CVector3 at = skater->GetPosition();
    // While the skater is outside the octree's root box the pivot stays where it is.
    if (!IsBetween(at.x, box.minimum.x, box.maximum.x) || !IsBetween(at.y, box.minimum.y, box.maximum.y) ||
        !IsBetween(at.z, box.minimum.z, box.maximum.z))
        return;
    const CVector3 target = at + CVector3(0, 0, 0.5f);
    // The share is ten times dt: at 0.02 s the pivot covers a fifth of the remaining distance, so
    // it slows as it gets close. After a step longer than a second it jumps straight to the
    // target.
    cameraPivot = dt > 1.0f ? target : cameraPivot + (target - cameraPivot) * (dt * 10.0f);
}
