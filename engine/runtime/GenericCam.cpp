#include "engine/runtime/GenericCam.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/BeamInfo.h"
#include "engine/runtime/DebugWords.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/InputMan.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "platform/Window.h"

namespace {
constexpr float kFastSpeed = 100.0f, kSlowSpeed = 3.0f, kSpeed = 30.0f;
constexpr float kMouseTurn = 4.0f;
constexpr uint32_t kTerrainFlag = 0x100000;

// Depth first, a match taken whole; a later match replaces an earlier one.
void FindNode(CMeshInstance* at, const char* name, CMeshInstance*& found) {
    if (!at) return;
    if (at->mesh && FindNoCase(at->mesh->GetName(), name) != std::string::npos) {
        found = at;
        return;
    }
    for (CMeshInstance::Attached& a : at->attached) FindNode(a.instance, name, found);
}
}  // namespace

CGenericCam::CGenericCam() : view(new CCameraView) { view->SetFieldOfView(kDefaultMaxFov); }

CGenericCam::~CGenericCam() { delete view; }

void CGenericCam::UpdateInverseRange() {
    inverseFovRange = maxFieldOfView != minFieldOfView ? 1.0f / (maxFieldOfView - minFieldOfView) : 0.0f;
}

void CGenericCam::SetMaxFieldOfView(float angle) {
    maxFieldOfView = angle;
    UpdateInverseRange();
}

void CGenericCam::SetMinFieldOfView(float angle) {
    minFieldOfView = angle;
    UpdateInverseRange();
}

void CGenericCam::SetFieldOfViewRange(float maximum, float minimum) {
    SetMaxFieldOfView(maximum);
    SetMinFieldOfView(minimum);
}

// --- Observer ---

CObserverCam::CObserverCam() = default;

void CObserverCam::SetPlacement(const float o[9], const float p[3], uint32_t newMode, float newDamping,
                                bool drag) {
    maxFieldOfView = kDefaultMaxFov;
    minFieldOfView = kDefaultMinFov;
    for (int r = 0; r < 3; ++r) view->row[r] = {o[r * 3], o[r * 3 + 1], o[r * 3 + 2]};
    view->translation = {p[0], p[1], p[2]};
    velocity = CVector3();
    damping = newDamping;
    mode = newMode;
    dragToLook = drag;
    zoomFactor = zoomRate = 1.0f;
}

void CObserverCam::UpdateView(const CXForm& pivot, float dt, CInputMan* input, COctree*,
                              CMeshInstance* followed, CGameObject*) {
    using namespace platform;
    const float speed = IsKeyDown(VK_SHIFT) ? kFastSpeed : IsKeyDown(VK_CONTROL) ? kSlowSpeed : kSpeed;
    CVector3 target;
    if (mode == 0) {
        if (input && (!dragToLook || input->buttonDown[0])) {
            float dx = 0.0f, dy = 0.0f;
            input->GetMouseDelta(dx, dy);
            if (dx != 0.0f) view->RotateLocalZ(dx * dt * kMouseTurn);
            if (dy != 0.0f) view->RotateLocalY(dy * dt * -kMouseTurn);
        }
        target = view->translation + view->row[0];
    } else {
        target = pivot.translation;
    }
    view->TurnToward(target, true);
    if (input) {
        input->LockMouse();
        input->CenterMouse();
        const struct {
            uint32_t key;
            CVector3 axis;
        } keys[] = {{'F', view->row[0]},  {'R', -view->row[0]}, {'A', view->row[1]},
                    {'D', -view->row[1]}, {'W', view->row[2]},  {'S', -view->row[2]}};
        for (const auto& k : keys)
            if (IsKeyDown(k.key)) velocity += k.axis * (speed * dt);
    }
    velocity = velocity * damping;
    view->translation += velocity * dt;
    if (followed) {
        const CVector3 at = followed->GetWorldTransform().translation;
        if (mode == 2)
            view->translation = at + followOffset;
        else
            followOffset = view->translation - at;
    }
    if (mode == 3 && followed) {
        zoomFactor *= zoomRate;
        const float d = (followed->GetWorldTransform().translation - view->translation).ApproxLength();
        if (d <= 0.0f) {
            view->SetFieldOfView(maxFieldOfView);
        } else {
            const float radius = followed->mesh ? followed->mesh->GetRadius() : 0.0f;
            view->SetFieldOfViewFromExtents(d, radius * zoomFactor);
            if (view->fieldOfView < minFieldOfView) view->SetFieldOfView(minFieldOfView);
            if (view->fieldOfView > maxFieldOfView) view->SetFieldOfView(maxFieldOfView);
        }
    } else {
        view->SetFieldOfView(maxFieldOfView);
    }
}

void CObserverCam::HandleInput(const InputEvent& event) {
    switch (event.action) {
    case -16:
    case -15: zoomRate = 1.0f; break;
    case 15: zoomRate = 0.98f; break;
    case 16: zoomRate = 1.02f; break;
    case 18:
        mode = (mode + 1) % 4;
        zoomFactor = 1.0f;
        break;
    default: break;
    }
}

// --- Mesh-animated path ---

void CMeshAnimatedCam::SetPath(CMeshInstance* root, const char* nodeName, float maxFov) {
    rootInstance = root;
    cameraNode = nullptr;
    if (nodeName) FindNode(root, nodeName, cameraNode);
    SetMaxFieldOfView(maxFov);
}

bool CMeshAnimatedCam::IsFinished() {
    if (!rootInstance || skipped) return true;
    // A path without a playing track never ends by time, only when skipped.
    const AnimTrack* track = rootInstance->animState.track;
    if (!track || !(track->length > 0.0f)) return false;
    return std::trunc(rootInstance->animState.time / track->length) > 0.0f;
}

void CMeshAnimatedCam::Update(float dt) {
    elapsed = std::min(elapsed + dt, kMaxElapsed);
    if (!cameraNode) return;
    if (rootInstance) rootInstance->Animate();
    cameraNode->UpdateWorldTransform();
    const CXForm& t = cameraNode->world;
    for (int r = 0; r < 3; ++r) view->row[r] = t.row[r];
    view->translation = t.translation;
}

void CMeshAnimatedCam::HandleInput(const InputEvent&) {
    if (elapsed > kSkippableAfter) skipped = true;
}

// --- Skate camera ---

void CSkateCam::SetPlacement(float x, float y, float z, const float eye[3], const float look[3]) {
    view->translation = {x, y, z};
    orientation = CQuaternion();
    eyeLift = 0.0f;
    eyeOffset = {eye[0], eye[1], eye[2]};
    lookOffset = {look[0], look[1], look[2]};
}

namespace {

// The upright frame that faces along the planar heading (hx, hy): rows forward, left, up.
CXForm UprightFrame(float hx, float hy) {
    if (hx == 0.0f && hy == 0.0f) hx = 1.0f;
    const float n = std::sqrt(hx * hx + hy * hy);
    hx /= n, hy /= n;
    CXForm frame;
    frame.row[0] = {hx, hy, 0.0f};
    frame.row[1] = {-hy, hx, 0.0f};
    frame.row[2] = {0.0f, 0.0f, 1.0f};
    return frame;
}

// The eye on its way from start to wanted: there when nothing is in the way, else short of what is.
CVector3 SweepEye(COctree& octree, const CVector3& start, const CVector3& wanted, float radius,
                  bool* blocked = nullptr) {
    BeamInfo sweep(start, wanted, radius);
    sweep.flags = 2;
    CBoundedObject* hit = nullptr;
    const bool met = octree.Intersect(sweep, &hit, kTerrainFlag);
    if (blocked) *blocked = met;
    return met ? start + (wanted - start) * sweep.result.fraction : wanted;
}

}  // namespace

void CSkateCam::UpdateView(const CXForm&, float dt, CInputMan*, COctree* octree, CMeshInstance*,
                           CGameObject* followedObject) {
    auto* skater = dynamic_cast<CSkateCamSubject*>(followedObject);
    if (!skater) return;
    const CXForm body = skater->GetCamTransform();
    CQuaternion target;
    if (skater->IsPerformingTrick()) {
        const CVector3 v = skater->GetCamVelocity();
        float hx = v.x, hy = v.y;
        if (hx * hx + hy * hy < 1.0f) hx += body.row[2].x, hy += body.row[2].y;
        CXForm frame = UprightFrame(hx, hy);
        frame.RotateLocalY(kTrickPitch);
        target.SetFromMatrix(frame.GetRotation());
    } else {
        // The skater's heading, kept upright: a skater pitched up a transition or a wall would
        // otherwise swing the eye, set behind and above it, down into the ground and the ramp,
        // and the sweep would then pull it into the skater's head. Steeply up or down a wall,
        // the heading is the way its feet point over the ground.
        const CVector3& f = body.row[0];
        const CVector3& up = body.row[2];
        const float side = f.z > 0.0f ? -1.0f : 1.0f;
        const bool steep = f.x * f.x + f.y * f.y < 0.25f;
        target.SetFromMatrix(UprightFrame(steep ? side * up.x : f.x, steep ? side * up.y : f.y).GetRotation());
    }
    const CQuaternion from = orientation;
    orientation.Slerp(from, target, dt * kTurnRate);
    CXForm placed(orientation.ToMatrix(), body.translation);
    view->SetRotation(placed.GetRotation());
    view->translation = body.translation;
    const CVector3 lookPoint = placed.TransformPoint(lookOffset);
    const CVector3 eyePoint = placed.TransformPoint(eyeOffset);
    CVector3 eye = eyePoint;
    if (octree) {
        const CVector3 start = body.translation + CVector3(0.0f, 0.0f, 1.0f);
        const float radius = std::min(skater->GetCamRadius(), view->nearDistance * 1.1f);
        // Pulled in close by a bank or a wall behind the skater, the eye would sit in its head or
        // a hand from the wall: it rises over the skater instead, to the first height where
        // nothing is in its way, else the first where it has room, else where it has the most;
        // at once, and it comes down again slowly once the way back is clear.
        float clearLift = -1.0f, roomyLift = -1.0f, bestLift = kEyeLifts[0], bestReach = -1.0f;
        for (float lift : kEyeLifts) {
            bool blocked = false;
            const CVector3 wanted = eyePoint + CVector3(0.0f, 0.0f, lift);
            const float reach = (SweepEye(*octree, start, wanted, radius, &blocked) - start).Length();
            if (!blocked) {
                clearLift = lift;
                break;
            }
            if (roomyLift < 0.0f && reach >= kLeastEyeReach) roomyLift = lift;
            if (reach > bestReach + 0.01f) bestReach = reach, bestLift = lift;
        }
        const float needed = clearLift >= 0.0f ? clearLift : roomyLift >= 0.0f ? roomyLift : bestLift;
        eyeLift = needed >= eyeLift ? needed : std::max(needed, eyeLift - dt * kEyeLiftFallRate);
        eye = SweepEye(*octree, start, eyePoint + CVector3(0.0f, 0.0f, eyeLift), radius);
    }
    view->translation = eye;
    view->LookAt(lookPoint, view->row[2]);
}
