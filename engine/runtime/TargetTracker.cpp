/*
 * Casts a ray from the camera through the mouse cursor at intervals and remembers the game object
 * it meets by id. Between searches, and while locked, the target is looked up again by that id,
 * which refreshes its damage fraction or drops it. The raw hit pointer is good only as long as the
 * target exists, so Update tests the id before it copies the box.
 */
#include "engine/runtime/TargetTracker.h"

#include "engine/physics/DamageInfo.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/CameraView.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"

namespace {
constexpr float kSearchInterval = 0.5f;
constexpr float kHoldTime = 4.0f;
constexpr float kReach = 100.0f;
constexpr uint32_t kPickable = 0x200000;
// A search that goes on past an object starts this far beyond the hit, and gives up after this
// many objects, so a hit that reports its own start again cannot hold the tick.
constexpr float kResumeGap = 0.01f;
constexpr int kMaxSkips = 16;
}  // namespace

CGameObject* GameObjectOfHit(CBoundedObject* hit) {
    if (!hit) return nullptr;
    if (auto* object = dynamic_cast<CGameObject*>(hit)) return object;
    if (auto* primitive = dynamic_cast<CStaticCollisionPrimative*>(hit))
        return dynamic_cast<CGameObject*>(primitive->record.owner);
    return nullptr;
}

void CTargetTracker::Drop() {
    targetId = 0;
    hitObject = nullptr;
}

void CTargetTracker::Update(float dt, const CCameraView& view) {
    if (!world) return;
    searchTimer += dt;
    if (searchTimer >= kSearchInterval && !locked) {
        // A hit in Acquire resets holdTimer, so it measures the time without one. With searches
        // exactly 0.5 apart it reaches 4.0 on the eighth miss, which is not over the limit; the
        // ninth drops the target just before searching again.
        holdTimer += searchTimer;
        searchTimer = 0.0f;
        if (holdTimer > kHoldTime) {
            holdTimer = 0.0f;
            Drop();
        }
        Acquire(view);
    } else {
        Validate();
    }
    // The hit object belongs to the target; once that is gone, so may the object be.
    if (hitObject && !world->GetObjectById(targetId)) hitObject = nullptr;
    if (hitObject) {
        box = hitObject->box;
        if (flags & CollisionFlags::InOctree) world->octree.AddObject(this, 7, 3);
    }
}

bool CTargetTracker::Validate() {
    CGameObject* target = world ? world->GetObjectById(targetId) : nullptr;
    if (!target) {
        Drop();
        // Unlocking lets Update search again; a lock on a missing target would hold the searches
        // off.
        locked = 0;
        return false;
    }
    // A target that can take no damage at all counts as fully damaged.
    if (const auto* damage = dynamic_cast<const CDamageInfo*>(target))
        damageFraction = damage->maximumDamage > 0.0f ? damage->damageTaken / damage->maximumDamage : 1.0f;
    return true;
}

void CTargetTracker::Acquire(const CCameraView& view) {
    if (!world) return;
    float mx = 0.0f, my = 0.0f;
    if (CInputMan* input = GetInputManager()) input->GetNormalizedMousePosition(mx, my);
    mx *= view.tanHalfFov;
    my *= view.tanHalfFov;
    const CVector3 forward = view.row[0], left = view.row[1], up = view.row[2];
    // The direction is not normalised. With unit rows the ray is 100 long on the axis and about
    // 141 at a scaled offset of 1, but still 100 deep along forward.
    CVector3 direction = forward - left * mx - up * my;
    CVector3 start = view.translation;
    const CVector3 end = start + direction * kReach;

    uint32_t ownAvatar = 0;
    if (CSessionManager* session = world->GetSessionManager())
        if (CPlayer* local = session->GetLocalPlayer()) ownAvatar = local->GetAvatarId();

    for (int skips = 0; skips <= kMaxSkips; ++skips) {
        RayInfo ray(start, end);
        CBoundedObject* hit = nullptr;
        // A miss keeps the old target, which goes only when the hold time runs out or Validate
        // fails.
        if (!world->octree.MarchRay(ray, &hit, kPickable, false, 0.5f, 0) || !hit) return;
        CGameObject* object = GameObjectOfHit(hit);
        if (object && (ownAvatar == 0 || object->id != ownAvatar)) {
            previousTargetId = targetId;
            hitObject = hit;
            holdTimer = 0.0f;
            targetId = object->id;
            return;
        }
        CVector3 rest = end - ray.result.point;
        float length = rest.Length();
        // Negated so that a length that is not a number also ends the search.
        if (!(length > kResumeGap)) return;
        start = ray.result.point + rest * (kResumeGap / length);
    }
}
