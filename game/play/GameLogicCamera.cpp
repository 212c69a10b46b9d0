#include "game/play/GameLogic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/GeometryHelpers.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/skaters/Skater.h"
#include "platform/Time.h"

namespace {

// The ride challenges (monkey see, exhibition, obstacle course, gem hunt) start on the skater;
// every other level opens with its fly-over.
bool ChallengePlaysTheIntro(const CSkatePark& park) {
    const int32_t kind = park.sectionServices.runningChallengeKind ? park.sectionServices.runningChallengeKind() : -1;
    return kind != 4 && kind != 5 && kind != 7 && kind != 8;
}

}  // namespace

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

// How far the ridden skater got beyond the park's squares, and how near the eye came to its
// head, for the line that ends the ride.
void CGameLogic::NoteRide(const CCameraView& view) {
    CSkater* skater = SelectedSkater();
    CGrid* grid = GetParkGrid();
    if (!skater || !grid) return;
    const CVector3 at = skater->GetPosition() - grid->origin;
    const float outX = std::max({-at.x, at.x - float(grid->width), 0.0f});
    const float outY = std::max({-at.y, at.y - float(grid->height), 0.0f});
    ride.farthestOut = std::max({ride.farthestOut, outX, outY});
    const float eye = (view.translation - (skater->GetPosition() + CVector3(0.0f, 0.0f, 1.0f))).Length();
    ride.nearestEye = std::min(ride.nearestEye, eye);
}

void CGameLogic::UpdateCamera(float dt) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    // The intro plays once, on the level's path cameras.
    if (!introRunning && !introDone && (!currentChallenge || ChallengePlaysTheIntro(*park)))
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
        const size_t cameraCount = park->cameras.size();
        if (CSkater* skater = SelectedSkater())
            camera->UpdateView(skater->transform, dt, park->input, &park->octree, skater->GetMeshInstance(),
                               static_cast<CGameObject*>(skater));
        else
            camera->UpdateView(CXForm(), dt, park->input, &park->octree, nullptr, nullptr);
        // A placement camera's save chord removes the camera inside its own update; nothing of
        // it may be touched then.
        if (park->cameras.size() != cameraCount) return;
        if (skaterControl) NoteRide(*view);
        ParkGameState& s = park->gameState;
        float far = 1000.0f;
        if (s.skateCameraDistance == 1.0f) {
            if (s.automaticVisibility == 0.0f && terrain) {
                CBoundingBox bounds;
                const_cast<CMeshInstance*>(terrain)->GetWorldBounds(bounds);
                const CVector3 e = bounds.maximum - bounds.minimum;
                s.automaticVisibility = ApproximateDistance(e, CVector3());
            }
            if (terrain) far = s.automaticVisibility;
        } else {
            far = s.skateCameraDistance * 180.0f + 20.0f;
        }
        view->farDistance = far;
        view->nearDistance = 0.4f;
        if (park->fog) {
            if (s.skateCameraFollow) {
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
        constexpr float kBuildNear = 10.0f;
        float dmin = FLT_MAX, dmax = -FLT_MAX, nearest = FLT_MAX;
        for (int k = 0; k < 8; ++k) {
            const float d = (box.GetCornerXYZ(k & 1, k & 2, k & 4) - cameraPivot).Dot(viewDirection);
            nearest = std::min(nearest, d);
            dmin = std::min(dmin, d * 1.5f);
            dmax = std::max(dmax, d * 1.5f);
        }
        // Half as far again as the nearest corner leaves the eye too close to it when the pivot
        // lies near the level's side toward the camera (where a ride ends at the park's edge):
        // the near plane then cut the land there away, a black band along the foot of the
        // view. The eye stands at least twice the near distance before the box.
        dmin = std::min(dmin, nearest - 2.0f * kBuildNear);
        CXForm eye(TMatrix(), cameraPivot + viewDirection * dmin);
        eye.TurnToward(cameraPivot, true);
        // Zoomed far out, the view's top and bottom edges meet the land round the park beyond
        // the box's span and the planes cut it into black bands across the picture: the span
        // also reaches where the edges cross the box's floor and ceiling.
        if (viewDirection.z < -0.01f && view->aspect > 0.0f) {
            const float reach = view->orthographicWidth / view->aspect * 0.5f * eye.row[2].z;
            float lo = FLT_MAX, hi = -FLT_MAX;
            for (const float z : {box.minimum.z, box.maximum.z})
                for (const float edge : {-reach, reach}) {
                    const float t = (z - cameraPivot.z - edge) / viewDirection.z;
                    lo = std::min(lo, t), hi = std::max(hi, t);
                }
            dmin = std::min(dmin, lo - kBuildNear - 1.0f);
            dmax = std::max(dmax, hi + 1.0f);
            eye.translation = cameraPivot + viewDirection * dmin;
        }
        for (int r = 0; r < 3; ++r) view->row[r] = eye.row[r];
        view->translation = eye.translation;
        view->nearDistance = kBuildNear;
        view->farDistance = std::fabs(dmax - dmin);
    }
    if (auto* path = dynamic_cast<CMeshAnimatedCam*>(camera); path && path->IsFinished()) {
        introRunning = false;
        introDone = true;
        park->SetActiveCamera(2);
    }
}

void CGameLogic::RankSkatersByCameraDistance() {
    CSkatePark* park = GetSkatePark();
    CGenericCam* camera = park ? park->GetActiveCamera() : nullptr;
    const CCameraView* view = camera ? camera->view : nullptr;
    if (!view) return;
    const CVector3 eye = view->translation;
    const CVector3 forward = view->row[0];
    struct Ranked {
        float distanceSq;
        CSkater* skater;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(GetSkaterList().size());
    for (CSkater* skater : GetSkaterList()) {
        const CVector3& at = skater->transform.translation;
        const CVector3 d = view->orthographic ? at - ClosestPointOnLine(eye, eye + forward, at) : at - eye;
        // A position gone bad ranks last rather than breaking the order.
        const float distanceSq = d.Dot(d);
        ranked.push_back({std::isnan(distanceSq) ? FLT_MAX : distanceSq, skater});
    }
    // Equal distances keep the skaters' list order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.distanceSq < b.distanceSq; });
    for (size_t i = 0; i < ranked.size(); ++i) ranked[i].skater->soundRank = uint32_t(i);
}

// --- the build camera's controls ---

void CGameLogic::TurnCamera(float a) {
    const CVector3 d = viewDirection;
    viewDirection = CVector3(d.x * std::cos(a) + d.y * std::sin(a), d.y * std::cos(a) - d.x * std::sin(a), d.z);
}

void CGameLogic::TiltCamera(float a) {
    const CVector3 d = viewDirection;
    const float pitch = std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y)) + a;
    if (pitch < -1.4f || pitch > -0.1f) return;
    const float yaw = std::atan2(d.y, d.x);
    viewDirection = CVector3(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch));
}

bool CGameLogic::ZoomIn() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera || !camera->view) return false;
    CCameraView& v = *camera->view;
    if (v.orthographic) {
        const float width = v.orthographicWidth * 0.8f;
        if (width <= 1.0f) return false;
        v.SetOrthographicWidth(width);
        return true;
    }
    v.SetFieldOfView(std::clamp(v.fieldOfView * 0.8f, 0.2f, 3.0f));
    return true;
}

bool CGameLogic::ZoomOut() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera || !camera->view) return false;
    CCameraView& v = *camera->view;
    if (v.orthographic) {
        const float width = v.orthographicWidth * 1.25f;
        if (width >= 300.0f) return false;
        v.SetOrthographicWidth(width);
        return true;
    }
    v.SetFieldOfView(std::clamp(v.fieldOfView * 1.25f, 0.2f, 3.0f));
    return true;
}

void CGameLogic::PanCamera(float angleDegrees) {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    CGrid* grid = GetParkGrid();
    if (!camera || !camera->view || !grid) return;
    const float a = angleDegrees * 0.017453292519944444f;
    CXForm frame;
    frame.TurnToward(CVector3(viewDirection.x, viewDirection.y, 0.0f), true);
    const CVector3 f = frame.row[0], side = frame.row[1];
    float k = 0.02f;
    if (camera->view->orthographic) {
        const float w = camera->view->orthographicWidth;
        k = 0.5f * w * (2.0f - w * 0.0033333334f) * 0.04f;
    }
    cameraPivot = cameraPivot - side * (k * std::cos(a)) + f * (k * std::sin(a));
    cameraPivot.x = grid->origin.x + std::clamp(cameraPivot.x - grid->origin.x, 0.0f, float(grid->width));
    cameraPivot.y = grid->origin.y + std::clamp(cameraPivot.y - grid->origin.y, 0.0f, float(grid->height));
    const uint32_t now = platform::GetTimeMs();
    if (now - pivotGroundingTime > 1000u && world->octree.root) {
        pivotGroundingTime = now;
        const CBoundingBox& box = world->octree.root->box;
        const float dz = viewDirection.z;
        if (dz != 0.0f) {
            const CVector3 top = cameraPivot + viewDirection * ((box.maximum.z - cameraPivot.z) / dz);
            const CVector3 bottom = cameraPivot + viewDirection * ((box.minimum.z - cameraPivot.z) / dz);
            RayInfo ray(top, bottom);
            CBoundedObject* hit = nullptr;
            if (world->octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, 0)) cameraPivot = ray.result.point;
        }
    }
}
