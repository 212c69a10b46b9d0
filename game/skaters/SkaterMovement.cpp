// The skater's body: driving and braking, the move through the world with the collision step,
// special surfaces, landings and arrivals, and its answers to the collision step.
#include <algorithm>
#include <cmath>

#include "engine/audio/SoundMan.h"
#include "engine/core/CachedCast.h"
#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/effects/EffectsManager.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/PlayState.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/skaters/Skater.h"
#include "platform/Random.h"

namespace {

constexpr uint32_t kLava = 17;
constexpr float kPi = 3.14159265f;
// The player's bump into a wall: least speed and steepest wall normal.
constexpr float kBumpSpeed = 8.0f, kWallNormalZ = 0.35f;
COctree* WorldOctree() {
    CGameWorld* world = GetCurrentWorld();
    return world && world->octree.root ? &world->octree : nullptr;
}


// How fast the skater moves into a surface with normal n; 0 when it already moves away. Pushing
// back by the plain size of the normal speed doubled a skater's speed away from a wall on every
// contact, and a skater pressed into a corner ran off to infinity within a few ticks.
float IntoSurface(const CVector3& n, const CVector3& velocity) { return std::max(0.0f, -n.Dot(velocity)); }

// The push-off of a skater held against a surface: its speed away from the surface is raised to
// the push-off, not beyond. Added on top of the speed away, it piled up tick after tick while
// the skater stayed blocked, and a skater held in a section flew off at hundreds of metres a
// second, out of the world.
void PushOff(CVector3& velocity, const CVector3& n, float pushOff) {
    velocity += n * std::max(0.0f, pushOff - std::max(0.0f, n.Dot(velocity)));
}

// The texture of a polygon's face, or null.
CTexture* FaceTexture(const CTerrainPolygon* polygon) {
    auto* instance = static_cast<CMeshInstance*>(polygon->owner);
    if (!instance || !instance->mesh || polygon->faceIndex < 0) return nullptr;
    ShadedMesh& mesh = *instance->mesh;
    const auto face = size_t(polygon->faceIndex);
    return face < mesh.faces.size() ? mesh.GetTexture(mesh.faces[face].materialSlot) : nullptr;
}

// A booster strip pushes toward falling v of its texture: the corner pair with the largest rise
// in v, a nearly equal rise won by the pair straighter along v.
bool BoostDirection(const CTerrainPolygon* polygon, CVector3& out) {
    auto* instance = static_cast<const CMeshInstance*>(polygon->owner);
    const ShadedMesh* mesh = instance ? instance->mesh : nullptr;
    CVector3 p[3], normal;
    if (!mesh || !polygon->GetTriangle(p, normal)) return false;
    const auto face = size_t(polygon->faceIndex);
    if (face >= mesh->faces.size()) return false;
    float u[3] = {}, v[3] = {};
    for (int k = 0; k < 3; ++k) {
        const size_t tc = mesh->faces[face].corners[k].textureCoord;
        if (tc * 2 + 1 < mesh->textureCoords.size()) {
            u[k] = mesh->textureCoords[tc * 2];
            v[k] = mesh->textureCoords[tc * 2 + 1];
        }
    }
    float bestV = -3.4028235e38f, bestU = 3.4028235e38f;
    int bi = 0, bj = 1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == j) continue;
            const float dv = v[j] - v[i], du = std::fabs(u[j] - u[i]);
            const bool close = std::fabs(dv - bestV) <= 0.1f;
            if ((close && du < bestU - 0.1f) || (!close && dv > bestV)) bestV = dv, bestU = du, bi = i, bj = j;
        }
    out = (p[bi] - p[bj]).Normalized();
    return !out.IsZero();
}

// Trims the speed along one axis so that the step from p ends no further out than the bounds;
// a body already beyond them may only come back.
void HoldWithin(float p, float& v, float lo, float hi, float dt) {
    const float next = p + v * dt;
    if (next < lo && v < 0.0f) v = p > lo ? (lo - p) / dt : 0.0f;
    else if (next > hi && v > 0.0f) v = p < hi ? (hi - p) / dt : 0.0f;
}

}  // namespace

void CSkater::KeepRiderOnTheGrid(float dt) {
    CGrid* grid = GetSkaterGrid();
    if (!grid || grid->width <= 0 || grid->height <= 0 || dt <= 0.0f || !IsPlayerControlled()) return;
    // A challenge lays out its own course, which may reach past the squares.
    if (CPlayState* logic = GetPlayState(); logic && logic->RunningChallengeEvents()) return;
    // The park's squares, out to the middle of the outermost ones, are the ground a ridden
    // skater keeps to, as against a wall: beyond them the level's land rises into banks and
    // walls where the ride camera sees nothing, and a skater let go there has no path back.
    const CVector3& p = transform.translation;
    HoldWithin(p.x, velocity.x, grid->origin.x, grid->origin.x + float(grid->width - 1), dt);
    HoldWithin(p.y, velocity.y, grid->origin.y, grid->origin.y + float(grid->height - 1), dt);
}

void CSkater::Drive(float dt) {
    const SkaterMovementRow row = MovementRow();
    const bool player = IsPlayerControlled();
    if (IsOnGround()) {
        CVector3 f = transform.row[1].Cross(contactNormal);
        if (!f.IsZero()) f.Normalize();
        if (std::fabs(transform.row[0].Dot(f)) < 0.9f) f = transform.row[0];
        const float vf = f.Dot(velocity);
        float dv = std::max(-vf, row.acceleration * throttle * dt);
        if (dv > 0.0f && vf + dv > row.topSpeed) dv = std::max(row.topSpeed - vf, 0.0f);
        velocity += f * dv;
        if (player || playing) {
            float l = velocity.ApproxLength();
            if (l == 0.0f) l = 1.0f;
            velocity += velocity * (row.drag * dt / l);
        } else {
            velocity += velocity * (row.drag * dt);
        }
        if (HasPathRemaining()) {
            const float least = row.leastPathSpeed * throttle;
            const float speed = velocity.Length();
            if (speed < least) velocity = speed == 0.0f ? transform.row[0] * least : velocity * (least / speed);
        }
    }
    if (!HasPathRemaining()) {
        const float speed = velocity.Length();
        const float k = speed <= 5.0f ? 1.0f : 10.0f / (speed + 5.0f);
        if (turnInput == 0.0f) turnRate = 0.0f;
        else turnRate += row.turnAcceleration * turnInput * k * dt;
        turnRate = std::clamp(turnRate, -k * row.topTurnRate, k * row.topTurnRate);
        if (IsOnGround()) {
            // A positive turn swings the forward axis toward the right (away from the side axis);
            // the velocity turns the same way, so that it keeps its direction to the body.
            const float a = turnRate * dt;
            transform.RotateLocalZ(a);
            const float c = std::cos(a), s = std::sin(a);
            velocity = CVector3(velocity.x * c + velocity.y * s, velocity.y * c - velocity.x * s, velocity.z);
        } else if (airSpinFlag) {
            airSpin += tuning[26] * turnRate * dt;
        }
    }
}

void CSkater::StepPhysics(float dt) {
    for (int axis = 0; axis < 3; ++axis)
        if (std::isnan(velocity[axis])) {
            velocity[axis] = 0.0f;
            DebugPrintf("Skater Velocity contained a NAN!\n");
        }
    velocity.z += tuning[1] * dt;
    const bool wasOnGround = IsOnGround();
    const CVector3 before = velocity;
    boosterVector = CVector3();
    KeepRiderOnTheGrid(dt);
    COctree* octree = WorldOctree();
    if (octree) {
        MoveAndCollide(octree, dt, false, 4, nullptr);
    } else {
        transform.translation += velocity * dt;
        moved = 1;
        hitObject = nullptr;
    }
    if (hitObject && !contactNormals.empty()) contactNormal = contactNormals.back();
    else if (hitObject) contactNormal = contactResult.normal;

    if (auto* polygon = CachedDynamicCast<CTerrainPolygon>(hitObject)) {
        CTexture* texture = FaceTexture(polygon);
        const uint32_t material = texture ? texture->GetSurfaceMaterial() : 0;
        const bool player = IsPlayerControlled();
        const bool skating = player && movementMode == SkaterMovementMode::Skating;
        CVector3 n;
        if (boosterVector.IsZero()) {
            if (skating && material == SurfaceMaterialIndex::Rubber && BoostDirection(polygon, n)) {
                const float along = n.Dot(velocity);
                if (along > 0.0f) {
                    StartBoosterSound();
                    if (48.0f - along > 0.0f) velocity += n * (dt * 0.7f * (48.0f - along));
                }
            }
        } else if (skating && texture) {
            velocity += boosterVector * dt;
            StartBoosterSound();
        }
        surfaceMaterialUnder = material;
        auto* section = CachedDynamicCast<CSkatableSection>(polygon->record.owner);
        sectionUnder = section ? int32_t(section->CGameObject::id) : -1;
        if (material == SurfaceMaterialIndex::Water || material == kLava) {
            const bool water = material == SurfaceMaterialIndex::Water;
            DebugPrintf(water ? "Skater has fallen into water!.\n" : "Skater has fallen into lava!.\n");
            if (soundRank < kSoundSkaters) PlaySkaterSound(GetSkaterSurfaceSound(water ? 3 : 4, 4));
            LeavePark();
            return;
        }
        if (material == 2) {
            CGameWorld* world = GetCurrentWorld();
            if (!(world && world->sound && world->sound->IsSoundPlaying(graniteSound)))
                graniteSound = PlaySkaterSoundFile("data/sounds/skating/hit_sign.wav");
        }
    }
    if (moved) {
        blockedSteps = 0;
        if (HasPathRemaining()) {
            const CVector3 aim = GetStepAimPoint(pathIndex);
            const float dx = aim.x - transform.translation.x, dy = aim.y - transform.translation.y;
            if (dx * dx + dy * dy <= tuning[10] * tuning[10]) HandleArrival();
        }
    }
    moved = 0;
    if (IsDestroyPending()) return;
    if (!hitObject) airTime += dt;
    else airTime = 0.0f;
    if (airTime > 0.4f && GetPlayingCategory() == MOVE_COASTING) PlayMove(MOVE_OLLIE, 0.0f, 0.2f, 1.0f);
    if (IsOnGround()) pushTimer += dt;
    else pushTimer = 0.0f;
    if (!wasOnGround && IsOnGround() &&
        (movementMode == SkaterMovementMode::Skating || movementMode == SkaterMovementMode::Grinding))
        JudgeLanding(before.Dot(contactNormal), 0.0f, 0.0f);
    // Contact effects: the trucks' metal on a grind, the wheels where a jump lands.
    if (CGameWorld* world = GetCurrentWorld(); world && world->effects && hitObject && IsOnGround()) {
        if (movementMode == SkaterMovementMode::Grinding)
            world->effects->TriggerSurfaceContact(ContactType::Sliding, kSkaterTruckMaterial, hitObject,
                                                  contactResult, velocity, velocity.ApproxLength(), dt);
        else if (!wasOnGround)
            world->effects->TriggerSurfaceContact(ContactType::Impact, kSkaterWheelMaterial, hitObject,
                                                  contactResult, CVector3(), std::fabs(before.Dot(contactNormal)), dt);
    }
}

bool CSkater::AcceptsContact(CCollisionObject* candidate) {
    auto* polygon = CachedDynamicCast<CTerrainPolygon>(candidate);
    if (!polygon) return true;
    CTexture* texture = FaceTexture(polygon);
    if (!texture || !(texture->flags & 0x200)) return true;
    CVector3 n;
    if (texture->GetSurfaceMaterial() == SurfaceMaterialIndex::Rubber && BoostDirection(polygon, n)) {
        const float along = n.Dot(velocity);
        if (along > 0.0f && along < 48.0f) boosterVector = n * (0.7f * (48.0f - along));
    }
    return false;
}

bool CSkater::HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) {
    if (message && message->kind == SkaterContactKind::Skater) {
        OnSkaterContact(static_cast<CSkaterContactMessage*>(message)->skater);
        return true;
    }
    return CSphereCollisionObject::HandleCollisionMessage(message, result);
}

CContactMessage* CSkater::GetContactMessage(CCollisionObject*) { return nullptr; }

GenericIntersection* CSkater::CreateSweepQuery(float dt) {
    const bool following = HasPathRemaining();
    CVector3 aim;
    if (following) {
        aim = GetStepAimPoint(pathIndex);
        TurnVelocityToward(aim);
    }
    const CVector3 position = transform.translation;
    CVector3 e = position + velocity * dt;
    if (following && (std::fabs(velocity.x) + std::fabs(velocity.y)) * dt > 0.01f && e != position) {
        CVector3 d = e - position, q = aim - position;
        d.z = q.z = 0.0f;
        const float len = d.LengthSquared();
        const float t = len > 0.0f ? q.Dot(d) / len : 1.0f;
        if (t >= 0.0f && t < 1.0f) e = position + (e - position) * t;
    }
    return SweepSpheres(e - position);
}

void CSkater::ApplyMove(COctree* octree, GenericIntersection& query) {
    CSphereCollisionObject::ApplyMove(octree, query);
    moved = 1;
}

void CSkater::ApplyContactFriction(float dt) {
    const SkaterMovementRow row = ComputerRow(movementMode);
    const CVector3 n = contactResult.normal;
    CVector3 f = transform.row[1].Cross(n);
    if (f.IsZero()) return;
    f.Normalize();
    auto damp = [&](const CVector3& axis, float friction) {
        const float u = axis.Dot(velocity);
        const float reduced = u > 0.0f ? std::max(0.0f, u - friction * dt) : std::min(0.0f, u + friction * dt);
        velocity += axis * (reduced - u);
    };
    damp(f, row.forwardFriction);
    CVector3 g = n.Cross(f);
    if (!g.IsZero()) damp(g.Normalized(), row.sideFriction);
}

bool CSkater::OnStaticContact(CContactMessage*, const CIntersectionResult& result) {
    const CVector3 n = result.normal;
    CGameWorld* world = GetCurrentWorld();
    const float step = world && world->dt > 0.0f ? world->dt : 0.033f;
    if (HasPathRemaining()) {
        const CVector3 aim = GetStepAimPoint(pathIndex);
        const float dx = aim.x - transform.translation.x, dy = aim.y - transform.translation.y;
        CVector3 t(n.z * dx, n.z * dy, -(n.x * dx + n.y * dy));
        if (!t.IsZero()) {
            t.Normalize();
            velocity = t * velocity.Dot(t);
            if (velocity.x * dx + velocity.y * dy < 0.0f) velocity = -velocity;
            PushOff(velocity, n, float(blockedSteps) * tuning[16]);
            ApplyContactFriction(step);
            return true;
        }
    }
    // The player's skater running fast and nearly head-on into a wall swings about to run along
    // it, 15 degrees away from it.
    if (IsPlayerControlled() && velocity.Length() > kBumpSpeed && std::fabs(n.z) < kWallNormalZ) {
        const CVector3 forward = transform.row[0];
        float a = AngleBetween(-forward, n);
        if (-(n.y * forward.x - n.x * forward.y) < 0.0f) a = -a;
        if (std::fabs(a) < kPi / 4.0f && GetPlayingCategory() == MOVE_COASTING && playingMove != MOVE_BUMP_INTO) {
            transform.RotateLocalZ(a > 0.0f ? kPi / 2.0f - a + kPi / 12.0f : -kPi / 2.0f - a - kPi / 12.0f);
            PlayMove(MOVE_BUMP_INTO, 0.0f, 0.2f, 1.0f);
            PlaySkaterSoundFile("data/sounds/skating/hit_wall.wav");
        }
    }
    velocity += n * ((1.0f + restitution) * IntoSurface(n, velocity));
    PushOff(velocity, n, float(blockedSteps) * tuning[16]);
    ApplyContactFriction(step);
    return true;
}

bool CSkater::OnBodyContact(CContactMessage*, const CIntersectionResult& result) {
    const CVector3 n = result.normal;
    if (!HasPathRemaining()) {
        velocity += n * ((1.0f + restitution) * IntoSurface(n, velocity));
        return true;
    }
    const float c = velocity.x * n.y - velocity.y * n.x;
    CVector3 m(n.x + velocity.y * c, n.y - velocity.x * c, n.z);
    if (!m.IsZero()) m.Normalize();
    velocity += m * ((1.0f + restitution) * IntoSurface(m, velocity));
    return true;
}

void CSkater::OnSkaterContact(CSkater* other) {
    if (!other || other == this || playing) return;
    auto busy = [](const CSkater* s) {
        return s->activity == SkaterActivity::Queue || s->activity == SkaterActivity::UseFacility;
    };
    if (busy(this) || busy(other) || movementMode == SkaterMovementMode::Crashed) return;
    if (other->movementMode == SkaterMovementMode::Crashed && IsOnGround()) return;
    CSkater* victim;
    if (IsOnGround() && !other->IsOnGround()) victim = other;
    else if (!IsOnGround() && other->IsOnGround()) victim = this;
    else if (!IsPlayerControlled() && other->IsPlayerControlled()) victim = this;
    else victim = other;
    CSkater* bystander = victim == this ? other : this;
    const float cooldown = tuning[28];
    if (victim->movementMode == SkaterMovementMode::Skating && victim->timeSinceLanding >= cooldown) {
        if (victim->throttle > 0.7f) victim->StartCrash(0.05f);
        else if (bystander->throttle > 0.7f && float(platform::rand()) / 32767.0f < 0.7f) victim->StartCrash(0.05f);
    }
    if (bystander->movementMode == SkaterMovementMode::Skating && bystander->timeSinceLanding >= cooldown &&
        bystander->IsOnGround() && bystander->playingMove != MOVE_LAND_OFF_BALANCE) {
        bystander->timeSinceLanding = 0.0f;
        bystander->PlayMove(MOVE_LAND_OFF_BALANCE, 0.0f, 0.2f, 1.0f);
    }
}

bool CSkater::PathCrossesBox(const CBoundingBox& area) const {
    const float grow = (spheres.empty() ? tuning[0] : spheres[0].radius) + 1.0f;
    CBoundingBox b = area;
    b.minimum.x -= grow, b.minimum.y -= grow, b.maximum.x += grow, b.maximum.y += grow;
    b.minimum.z = -1000.0f;
    b.maximum.z = 5000.0f;
    const CVector3 p = transform.translation;
    if (p.x >= b.minimum.x && p.x <= b.maximum.x && p.y >= b.minimum.y && p.y <= b.maximum.y && p.z >= b.minimum.z &&
        p.z <= b.maximum.z)
        return true;
    CVector3 from = p;
    for (uint32_t i = pathIndex; i < path.size(); ++i) {
        const CVector3 to = GetStepAimPoint(i);
        RayInfo ray(from, to);
        if (ray.IntersectBox(b)) return true;
        from = to;
    }
    return false;
}
