// The skater's body: driving and braking, the move through the world with the collision step,
// special surfaces, landings and arrivals, the rolling sound, the body's orientation and
// animation, and its answers to the collision step.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/core/CachedCast.h"
#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/effects/EffectsManager.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/RayInfo.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "game/park/GameLogic.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/skaters/Skater.h"
#include "game/skaters/ThoughtQueue.h"
#include "platform/Random.h"
#include "platform/Time.h"

namespace {

constexpr uint32_t kLava = 17;
constexpr float kPi = 3.14159265f;
// The player's bump into a wall: least speed and steepest wall normal.
constexpr float kBumpSpeed = 8.0f, kWallNormalZ = 0.35f;
// The park's debug overlays the skaters draw.
constexpr int kOverlayCollision = 6, kOverlayPaths = 7;

COctree* WorldOctree() {
    CGameWorld* world = GetCurrentWorld();
    return world && world->octree.root ? &world->octree : nullptr;
}

double WorldTime() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->time : 0.0;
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

uint32_t SurfaceGroupOf(int32_t sectionId, uint32_t material, bool landing) {
    if (sectionId != -1)
        if (CGameWorld* world = GetCurrentWorld())
            if (auto* s = dynamic_cast<CSkatableSection*>(world->GetObjectById(uint32_t(sectionId))); s && s->definition)
                return s->definition->soundGroup;
    switch (material) {
        case 11: return 1;
        case 12: return 2;
        case 16: return landing ? 3 : 0;
        case 17: return landing ? 4 : 0;
        case 18: return 5;
        default: return 0;
    }
}

}  // namespace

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

void CSkater::StartBoosterSound() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->sound || !world->resources || world->sound->IsSoundPlaying(boosterSound)) return;
    std::string group = "data/sounds/skating/booster_*.wav";
    const int32_t index = world->resources->Register(group);
    const int32_t variants = world->resources->GetVariantCount(index);
    const int32_t variant = std::min(int32_t(boosterCount), std::max(variants - 1, 0));
    DebugPrintf("Playing boost sound %d\n", int(boosterCount));
    boosterSound = world->sound->PlaySound(index, false, false, 0, variant);
    boosterTimer = 2.0f;
    ++boosterCount;
}

void CSkater::UpdateRollingSound() {
    if (soundRank >= kSoundSkaters) {
        StopRollingSound();
        return;
    }
    int32_t id = rollingSoundId;
    if (IsOnGround()) {
        const uint32_t group = SurfaceGroupOf(sectionUnder, surfaceMaterialUnder, false);
        uint32_t kind = 0;
        if (movementMode == SkaterMovementMode::Crashed || playingMove == MOVE_TAIL_STOP) kind = 6;
        else if (movementMode == SkaterMovementMode::Walking) kind = 3;
        else if (movementMode == SkaterMovementMode::Running) kind = 5;
        else if (movementMode == SkaterMovementMode::Grinding) kind = playingMove >= MOVE_NOSE_GRIND ? 2 : 1;
        id = GetSkaterSurfaceSound(group, kind);
    }
    const float level = IsOnGround() ? GetSoundFalloff() * std::clamp(velocity.ApproxLength() / 4.0f, 0.0f, 1.0f) : 0.0f;
    const int32_t offset = level <= 0.0f ? -10000 : int32_t(level * 3000.0f - 3000.0f);
    CGameWorld* world = GetCurrentWorld();
    CSoundMan* sound = world ? world->sound : nullptr;
    if (id != rollingSoundId) {
        if (rollingSound != -1 && sound) sound->StopSound(rollingSound);
        rollingSound = -1;
        if (id != -1 && sound) {
            ActiveSoundDesc desc;
            desc.Reset();
            desc.looping = true;
            desc.volume = offset;
            desc.range = 30;
            desc.followPosition = &transform.translation;
            rollingSound = sound->PlaySoundDesc(id, desc, -1);
        }
        rollingSoundId = id;
    } else if (sound) {
        if (ActiveSoundDesc* desc = sound->GetSoundDesc(rollingSound)) {
            desc->volume = offset;
            sound->ModifySound(*desc);
        }
    }
}

void CSkater::UpdateOrientation(float dt) {
    const bool followingAir = HasPathRemaining() && path[pathIndex].link && path[pathIndex].link->kind == PathLinkKind::Air;
    if (!IsOnGround() && !HasPathRemaining() && IsPerformingTrick()) {
        if (airSpin == 0.0f && flightTime > 0.0f) trickProgress = float((WorldTime() - trickStartTime) / flightTime);
        if (trickProgress < 4.0f) {
            const float t = std::clamp(trickProgress, 0.0f, 1.0f);
            const TMatrix r0 = airOrientation.ToMatrix();
            CVector3 d(r0.row[2].y, -r0.row[2].x, 0.0f);
            float sign = 1.0f;
            if (d.Dot(r0.row[0]) < 0.0f) d = -d;
            if (r0.row[0].Cross(d).Dot(r0.row[2]) < 0.0f) sign = -1.0f;
            CXForm mirrored(r0, CVector3());
            mirrored.RotateLocalZ(-2.0f * AngleBetween(r0.row[0], d) * sign);
            CQuaternion q1;
            q1.SetFromMatrix(mirrored.GetRotation());
            CQuaternion q;
            q.Slerp(airOrientation, q1, t);
            transform.SetRotation(q.ToMatrix());
            transform.RotateLocalZ(airSpin);
        }
    } else if (!followingAir && velocity.Length() > tuning[17]) {
        CVector3 n(0.0f, 0.0f, 1.0f);
        if (movementMode != SkaterMovementMode::Walking && movementMode != SkaterMovementMode::Running &&
            movementMode != SkaterMovementMode::Grinding && IsOnGround())
            n = contactNormal;
        if (AngleBetween(transform.row[2], n) < tuning[4] || n.z > tuning[5]) {
            CVector3 s = n.Cross(velocity);
            if (s.IsZero() && velocity.LengthSquared() < 0.01f) s = n.Cross(transform.row[0]);
            if (!s.IsZero()) {
                s.Normalize();
                const TMatrix target(s.Cross(n), s, n);
                float rate = IsPlayerControlled() ? tuning[7] * (IsOnGround() ? 1.0f : tuning[9]) : tuning[6];
                if (HasPathRemaining() && movementMode == SkaterMovementMode::Grinding) rate *= tuning[8];
                const TMatrix current = transform.GetRotation();
                float a = 0.0f;
                for (int k = 0; k < 3; ++k) a = std::max(a, AngleBetween(current.row[k], target.row[k]));
                if (a >= rate * dt && a > 0.0f) {
                    CQuaternion q0, q1, q;
                    q0.SetFromMatrix(current);
                    q1.SetFromMatrix(target);
                    q.Slerp(q0, q1, std::clamp(rate * dt / a, 0.0f, 1.0f));
                    transform.SetRotation(q.ToMatrix());
                }
            }
        }
    }
    if (IsOnGround() && transform.row[2].z < 0.8f && transform.row[0].Dot(velocity) < -0.2f) {
        const CVector3 up = transform.row[2], forward = transform.row[0];
        CVector3 d(up.y, -up.x, 0.0f);
        if (d.Dot(forward) < 0.0f) d = -d;
        const float sign = forward.Cross(d).Dot(up) < 0.0f ? -1.0f : 1.0f;
        transform.RotateLocalZ(-2.0f * AngleBetween(forward, d) * sign);
        if (soundRank < kSoundSkaters) PlaySkaterSoundFile("data/sounds/skating/change_direction.wav");
    }
    UpdateAnimation();
}

void CSkater::UpdateAnimation() {
    if (playingMove < 0) PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
    if (fallCheckTimer > 0.5f) {
        fallCheckTimer = 0.0f;
        if (velocity.z < 0.0f && airTime > 1.0f && playingMove != MOVE_FLAIL)
            if (COctree* octree = WorldOctree()) {
                const CVector3 from = transform.translation + CVector3(0.0f, 0.0f, 0.4f);
                RayInfo ray(from, CVector3(from.x, from.y, octree->root->box.minimum.z));
                CBoundedObject* hit = nullptr;
                const bool found = octree->CastRay(ray, &hit, CollisionFlags::Terrain, true, 0);
                if (!found || transform.translation.z - ray.result.point.z > 15.0f) {
                    PlayMove(MOVE_FLAIL, 0.0f, 0.2f, 1.0f);
                    CGameWorld* world = GetCurrentWorld();
                    if (fallSound != -1 && world && world->sound) world->sound->StopSound(fallSound);
                    fallSound = PlaySkaterSoundFile("data/sounds/skating/fall_*.wav");
                }
            }
    }
    const double now = WorldTime();
    switch (GetPlayingCategory()) {
        case MOVE_COASTING: {
            animationSpeed = 1.0f;
            airSpinFlag = 0;
            int32_t move;
            uint32_t category;
            if (GetPendingSkaterTrick(*records, move, category)) ResolveSkaterTricks(*this, true, false, now, airSpin);
            airSpin = 0.0f;
            if (!IsOnGround()) break;
            if (crouchFlag || (HasPathRemaining() && IsJumpAhead())) {
                if (playingMove != MOVE_CROUCH) PlayMove(MOVE_CROUCH, 0.0f, 0.2f, 1.0f);
                break;
            }
            lean = HasPathRemaining() ? -(PointAlongPath(4.0f) - transform.translation).Dot(transform.row[1]) : turnInput * 10.0f;
            const bool finished = IsAnimationFinished();
            switch (playingMove) {
                case MOVE_COAST:
                    if (lean < -1.0f) PlayMove(MOVE_COAST_LEFT_IN, 0.0f, 0.0f, 1.0f);
                    else if (lean > 1.0f) PlayMove(MOVE_COAST_RIGHT_IN, 0.0f, 0.0f, 1.0f);
                    else if (throttle > 0.0f && velocity.ApproxLength() < 0.8f * MovementRow().topSpeed &&
                             now - lastPushTime > 2.0)
                        PlayMove(MOVE_PUSH_IN, 0.0f, 0.0f, 0.5f);
                    break;
                case MOVE_COAST_LEFT_IN:
                    if (lean >= 0.0f) PlayMove(MOVE_COAST_LEFT_OUT, 0.0f, 0.0f, 1.0f);
                    else if (finished) PlayMove(MOVE_COAST_LEFT, 0.0f, 0.0f, 1.0f);
                    break;
                case MOVE_COAST_LEFT: if (lean >= 0.0f) PlayMove(MOVE_COAST_LEFT_OUT, 0.0f, 0.0f, 1.0f); break;
                case MOVE_COAST_LEFT_OUT:
                    if (lean < 0.0f) PlayMove(MOVE_COAST_LEFT_IN, 0.0f, 0.0f, 1.0f);
                    else if (finished) PlayMove(MOVE_COAST, 0.0f, 0.0f, 1.0f);
                    break;
                case MOVE_COAST_RIGHT_IN:
                    if (lean <= 0.0f) PlayMove(MOVE_COAST_RIGHT_OUT, 0.0f, 0.0f, 1.0f);
                    else if (finished) PlayMove(MOVE_COAST_RIGHT, 0.0f, 0.0f, 1.0f);
                    break;
                case MOVE_COAST_RIGHT: if (lean <= 0.0f) PlayMove(MOVE_COAST_RIGHT_OUT, 0.0f, 0.0f, 1.0f); break;
                case MOVE_COAST_RIGHT_OUT:
                    if (lean > 0.0f) PlayMove(MOVE_COAST_RIGHT_IN, 0.0f, 0.0f, 1.0f);
                    else if (finished) PlayMove(MOVE_COAST, 0.0f, 0.0f, 1.0f);
                    break;
                case MOVE_PUSH_IN:
                    if (finished) {
                        PlayMove(MOVE_PUSH, 0.0f, 0.0f, 0.5f);
                        lastPushTime = float(now);
                        if (soundRank < kSoundSkaters)
                            PlaySkaterSoundFile(surfaceMaterialUnder == 11 ? "data/sounds/skating/push_wood.wav"
                                                                           : "data/sounds/skating/push.wav");
                    }
                    break;
                case MOVE_PUSH: if (finished) PlayMove(MOVE_PUSH_OUT, 0.0f, 0.0f, 0.5f); break;
                case MOVE_PUSH_OUT:
                case MOVE_BUMP_INTO: if (finished) PlayMove(MOVE_COAST, 0.0f, 0.0f, 1.0f); break;
                default: break;
            }
            break;
        }
        case MOVE_FLIP:
        case MOVE_AIR_TRICK: {
            if (!IsOnGround()) break;
            flightTime = 0.0f;
            animationSpeed = 1.0f;
            airSpinFlag = 0;
            if (!IsPlayerControlled() && movementMode == SkaterMovementMode::Grinding) {
                StartGrind();
                break;
            }
            float score = 0.0f;
            int32_t move;
            uint32_t category;
            const bool pending = GetPendingSkaterTrick(*records, move, category);
            const bool sloppy = landingBadness >= 0.4f;
            PlayMove(sloppy ? MOVE_LAND_OFF_BALANCE : MOVE_LAND_PERFECT, 0.0f, 0.2f, 1.0f);
            if (pending) {
                ResolveSkaterTricks(*this, true, sloppy, now, airSpin);
                score = ScoreSkaterCombo(*records);
            }
            // A timed exhibition pays the ridden skater's landed combos.
            CGameLogic* logic = GetGameLogic();
            if (logic && score > 0.0f && IsPlayerControlled() && logic->exhibitionClock > 0.0f) {
                PlaySkaterSoundFile("data/sounds/skating/cash_for_trick.wav");
                logic->AddTrickEarnings(score);
            }
            if (soundRank < kSoundSkaters) {
                if (sloppy) PlaySkaterSoundFile("data/sounds/skating/land_off_balance.wav");
                else PlaySkaterSound(GetSkaterSurfaceSound(SurfaceGroupOf(sectionUnder, surfaceMaterialUnder, true), 4));
            }
            if (score > (IsPlayerControlled() ? 70.0f : 20.0f) && float(platform::rand()) / 32767.0f < 0.75f &&
                soundRank < kSoundSkaters)
                PlaySkaterSoundFile("data/sounds/skating/cool_trick_voice_*.wav");
            airSpin = 0.0f;
            break;
        }
        case MOVE_GRIND:
            if (!(HasPathRemaining() && path[pathIndex].link && (path[pathIndex].link->kind & 0x1000)))
                PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
            break;
        case MOVE_MANUAL:
            if (IsAnimationFinished()) PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
            break;
        case MOVE_CRASH:
            if (movementMode != SkaterMovementMode::Crashed) PlayMove(MOVE_COAST, 0.0f, 0.5f, 1.0f);
            break;
        case MOVE_LOCOMOTION: {
            const float speed = velocity.ApproxLength();
            const bool finished = IsAnimationFinished();
            const AnimTrack* pickup = GetSkaterMoveTrack(MOVE_PICKUP_BOARD);
            const float pickupEnd = pickup ? pickup->length : 0.0f;
            switch (playingMove) {
                case MOVE_WALK:
                case MOVE_WALK_STAIRS:
                    animationSpeed = 1.5f;
                    if (speed < 0.1f) PlayMove(MOVE_PICKUP_BOARD, pickupEnd, 0.0f, 1.0f);
                    else if (const int32_t walk = contactNormal.z >= 0.8f ? MOVE_WALK : MOVE_WALK_STAIRS;
                             walk != playingMove)
                        PlayMove(walk, animationTime, 0.0f, 1.0f);
                    break;
                case MOVE_WALK_INJURED: if (!seekingHelp) PlayMove(MOVE_PICKUP_BOARD, pickupEnd, 0.0f, 1.0f); break;
                case MOVE_CROUCH:
                    if (IsPlayerControlled() && !crouchFlag) PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
                    break;
                case MOVE_LAUNCH: {
                    const AnimTrack* launch = GetSkaterMoveTrack(MOVE_LAUNCH);
                    const float d = launch ? launch->length : 0.0f;
                    if (animationTime > d) {
                        PlayMove(currentTrick, 0.0f, 0.2f, 1.0f);
                        const AnimTrack* trick = GetSkaterMoveTrack(currentTrick);
                        animationSpeed = 1.0f;
                        if (!IsPlayerControlled() && flightTime > d && trick)
                            animationSpeed = std::clamp(trick->length / (flightTime - d), 0.2f, 2.0f);
                    }
                    break;
                }
                case MOVE_LAND_PERFECT:
                case MOVE_LAND_OFF_BALANCE: if (finished) PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f); break;
                case MOVE_PICKUP_BOARD:
                    animationSpeed = 2.0f;
                    if (finished && speed > 0.1f)
                        PlayMove(seekingHelp ? MOVE_WALK_INJURED : MOVE_WALK, 0.0f, 0.2f, 1.0f);
                    break;
                case MOVE_PUT_DOWN_BOARD:
                    animationSpeed = 2.0f;
                    if (finished) PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
                    break;
                case MOVE_FOOT_STOP: if (finished) PlayMove(MOVE_PICKUP_BOARD, 0.0f, 0.2f, 1.0f); break;
                case MOVE_RUN:
                    if (speed < 0.1f) PlayMove(MOVE_PICKUP_BOARD, pickupEnd, 0.0f, 1.0f);
                    break;
                case MOVE_FLAIL:
                    if (hitObject) {
                        PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
                        CGameWorld* world = GetCurrentWorld();
                        if (fallSound != -1 && world && world->sound) world->sound->StopSound(fallSound);
                        fallSound = -1;
                    }
                    break;
                default: break;
            }
            break;
        }
        default: break;
    }
}

void CSkater::AlignToGround() {
    CMeshInstance* instance = GetMeshInstance();
    COctree* octree = WorldOctree();
    if (!instance || !octree) return;
    const bool crashed = movementMode == SkaterMovementMode::Crashed;
    const CVector3 points[2] = {crashed ? crashFrontContact : frontContact, crashed ? crashBackContact : backContact};
    CVector3 local[2];
    for (int k = 0; k < 2; ++k) {
        const CVector3 from = transform.TransformPoint(points[k]);
        const CVector3 to = transform.TransformPoint(CVector3(points[k].x, points[k].y, -tuning[0]));
        RayInfo ray(from, to);
        CBoundedObject* hit = nullptr;
        const CVector3 at = octree->CastRay(ray, &hit, CollisionFlags::Terrain, true, 0) ? ray.result.point : to;
        local[k] = transform.InverseTransformPoint(at);
    }
    const CVector3 F = local[0], B = local[1];
    const float dx = F.x - B.x;
    const float t = dx != 0.0f ? -B.x / dx : 0.0f;
    CXForm m(B + (F - B) * t);
    m.RotateLocalY(std::atan2(F.z - B.z, dx));
    instance->SetAnimTransform(m, 0);
}

float CSkater::GetCamRadius() { return spheres.empty() ? tuning[0] : spheres[0].radius; }

bool CSkater::IsPerformingTrick() const {
    return !IsOnGround() && flightTime > 0.0f && airSpinFlag && playingMove >= 0 &&
           GetPlayingCategory() != MOVE_COASTING;
}

bool CSkater::IsJumpAhead() const {
    float budget = 2.5f;
    CVector3 from = transform.translation;
    for (uint32_t i = pathIndex; i < path.size(); ++i) {
        const CVector3 to = GetStepAimPoint(i);
        budget -= (to - from).ApproxLength();
        if (budget <= 0.0f) return false;
        if (const PathLinkData* link = path[i].link;
            link && (link->kind == PathLinkKind::Air || link->kind == PathLinkKind::FreeAir || link->kind == PathLinkKind::Ollie))
            return true;
        from = to;
    }
    return false;
}

CVector3 CSkater::PointAlongPath(float distance) const {
    CVector3 from = transform.translation;
    if (distance <= 0.0f) return from;
    for (uint32_t i = pathIndex; i < path.size(); ++i) {
        const CVector3 to = GetStepAimPoint(i);
        const float len = (to - from).ApproxLength();
        if (len >= distance && len > 0.0f) return from + (to - from) * (distance / len);
        distance -= len;
        from = to;
    }
    return from;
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

void CSkater::Draw(CRenderer* renderer) {
    CSphereCollisionObject::Draw(renderer);
    CSkatePark* park = GetSkatePark();
    if (renderer && park && park->debugOverlayFlags[kOverlayCollision]) {
        const float radius = spheres.empty() ? tuning[0] : spheres[0].radius;
        const CVector3 at = transform.translation;
        uint32_t colour = 0xFF0000C8u;
        if (movementMode == SkaterMovementMode::Crashed)
            colour = (platform::GetTimeMs() / 50) & 1 ? 0xFFFF00FFu : 0xFFC80000u;
        DrawWireSphere(renderer, at, radius, colour);
        if (IsOnGround()) {
            const CVector3 contact = at - contactNormal * radius;
            DrawWireArrow(renderer, contact, contactNormal, 0.5f, 0xFFFFFF00u);
            DrawWireSphere(renderer, contact, 0.2f, hitObject ? 0xFF00FF64u : 0xFF00641Eu);
        }
        if (reservedNode) {
            DrawWireSphere(renderer, reservedNode->position, 0.3f, 0xFFFF8000u);
            DrawWireSphere(renderer, stuckPoint, 0.3f, 0xFFFFFF00u);
        }
    }
    if (renderer && park && park->debugOverlayFlags[kOverlayPaths] && HasPathRemaining()) {
        const CVector3 up(0.0f, 0.0f, 0.1f);
        CVector3 from = transform.translation + up;
        for (uint32_t i = pathIndex; i < path.size(); ++i) {
            const CVector3 to = GetStepAimPoint(i) + up;
            renderer->DrawLine(from, to, 0xFFFF0000u);
            from = to;
        }
    }
    if (renderer && !IsPlayerControlled()) {
        const CVector3 top((box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f, box.maximum.z);
        GetSkaterThoughts(*records).DrawBubble(*renderer, top);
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
