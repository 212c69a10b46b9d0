// The skater's look and sound: the body's orientation and animation, the move playing on the
// mesh, the draw with its debug overlays, what the skate camera asks of it, and the sounds that
// follow it: the rolling sound, the boosters and one-shots.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/physics/BeamInfo.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/InputActions.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/PlayState.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/skaters/Skater.h"
#include "game/skaters/ThoughtQueue.h"
#include "platform/Random.h"
#include "platform/Time.h"

namespace {

// The park's debug overlays the skaters draw.
constexpr int kOverlayCollision = 6, kOverlayPaths = 7;

// What the fall checks look for below a skater: terrain and collision objects.
constexpr uint32_t kFallGround = CollisionFlags::Terrain | CollisionFlags::Collidable;

// Gives null when there is no world or its octree has no root, so callers that get a pointer may
// read root->box without another check.
COctree* WorldOctree() {
    CGameWorld* world = GetCurrentWorld();
    return world && world->octree.root ? &world->octree : nullptr;
}

// The volume offset of a skater sound heard at the loudness factor f (0..1).
int32_t SkaterSoundOffset(float f) { return f <= 0.0f ? -10000 : int32_t(f * 3000.0f - 3000.0f); }

double WorldTime() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->time : 0.0;
}

// Whether a ray from just above the point down through the world meets ground or an object
// within depth below the point.
bool GroundBelowWithin(const CVector3& at, float depth) {
    // The ray starts 0.4 above the point, so a point resting on the surface or slightly sunk into
    // it still finds that surface. With the point at z 5, ground at 2.5 and depth 3, the drop is
    // 2.5 and the answer is true. Without an octree there is no ground.
    COctree* octree = WorldOctree();
    if (!octree) return false;
    const CVector3 from = at + CVector3(0.0f, 0.0f, 0.4f);
    RayInfo ray(from, CVector3(from.x, from.y, octree->root->box.minimum.z));
    CBoundedObject* hit = nullptr;
    return octree->CastRay(ray, &hit, kFallGround, true, 0) && at.z - ray.result.point.z <= depth;
}

// The start in a lean's other half that shows the body where it is now.
float MirroredStart(int32_t move, float time) {
    // Takes the time already played off the other half's length. Turning back 0.3 into one half
    // with the other half 0.5 long starts it at 0.2. The clamp covers a time past the end, and a
    // missing track gives 0.
    const AnimTrack* track = GetSkaterMoveTrack(move);
    return std::clamp((track ? track->length : 0.0f) - time, 0.0f, track ? track->length : 0.0f);
}

uint32_t SurfaceGroupOf(int32_t sectionId, uint32_t material, bool landing) {
    // A skatable section with a definition decides the group by itself; the material counts only
    // when the id is -1 or the object is no such section.
    if (sectionId != -1)
        if (CGameWorld* world = GetCurrentWorld())
            if (auto* s = dynamic_cast<CSkatableSection*>(world->GetObjectById(uint32_t(sectionId))); s && s->definition)
                return s->definition->soundGroup;
    // Materials 16 and 17 have a group of their own only for landings; when rolling they share
    // group 0 with the unlisted materials.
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

// Turns the body in one of two ways: a skater doing a trick without a path is posed from
// airOrientation, while other movement steers the body towards its velocity at a limited rate. A
// step on an Air link gets neither.
void CSkater::UpdateOrientation(float dt) {
    const bool followingAir = HasPathRemaining() && path[pathIndex].link && path[pathIndex].link->kind == PathLinkKind::Air;
    if (!IsOnGround() && !HasPathRemaining() && IsPerformingTrick()) {
        // Progress is the share of the flight that has passed: started at 10, lasting 2, it is 0.5
        // at time 11. While airSpin is not zero, the last progress is kept.
        if (airSpin == 0.0f && flightTime > 0.0f) trickProgress = float((WorldTime() - trickStartTime) / flightTime);
        // Progress between 1 and 4 holds the end pose through the clamp; from 4 on, the rotation
        // is left as it is.
        if (trickProgress < 4.0f) {
            const float t = std::clamp(trickProgress, 0.0f, 1.0f);
            const TMatrix r0 = airOrientation.ToMatrix();
            // This direction is level and at right angles to the up axis, so it runs across the
            // slope within the skater's own plane. Of its two senses, the one nearer to forward is
            // taken.
            CVector3 d(r0.row[2].y, -r0.row[2].x, 0.0f);
            float sign = 1.0f;
            if (d.Dot(r0.row[0]) < 0.0f) d = -d;
            if (r0.row[0].Cross(d).Dot(r0.row[2]) < 0.0f) sign = -1.0f;
            CXForm mirrored(r0, CVector3());
            // On a vertical wall with up (-1,0,0) and forward (0,0,1), d is (0,1,0), a quarter
            // turn away. Doubled, that is a half turn, so the skater ends nose down.
            mirrored.RotateLocalZ(-2.0f * AngleBetween(r0.row[0], d) * sign);
            CQuaternion q1;
            q1.SetFromMatrix(mirrored.GetRotation());
            CQuaternion q;
            // The pose is rebuilt from airOrientation on every call, so airSpin is applied
            // afterwards as a total angle and not as a step. Starting from the current transform
            // instead would add the spin up call after call.
            q.Slerp(airOrientation, q1, t);
            transform.SetRotation(q.ToMatrix());
            transform.RotateLocalZ(airSpin);
        }
    } else if (!followingAir && velocity.Length() > tuning[17]) {
        // World up is the default normal. Walkers, runners and grinders keep it, so they stand
        // upright on slopes, as do airborne skaters that nobody rides.
        CVector3 n(0.0f, 0.0f, 1.0f);
        if (movementMode != SkaterMovementMode::Walking && movementMode != SkaterMovementMode::Running &&
            movementMode != SkaterMovementMode::Grinding) {
            if (IsOnGround()) n = contactNormal;
            else if (IsPlayerControlled())
                if (COctree* octree = WorldOctree()) {
                    // The ridden skater comes down fitted to the ground below it.
                    const CVector3 at = transform.translation;
                    // The probe reaches one unit below the centre and is as thick as the body's
                    // first sphere, or tuning[0] when there are no spheres. A miss or a zero
                    // normal leaves world up in place.
                    BeamInfo below(at, at - CVector3(0.0f, 0.0f, 1.0f), spheres.empty() ? tuning[0] : spheres[0].radius);
                    CBoundedObject* hit = nullptr;
                    if (octree->Intersect(below, &hit, CollisionFlags::Terrain) && !below.result.normal.IsZero())
                        n = below.result.normal;
                }
        }
        // A normal too far from the present up axis is ignored unless it points upwards enough by
        // itself, so touching a steep face does not tip the body over onto it.
        if (AngleBetween(transform.row[2], n) < tuning[4] || n.z > tuning[5]) {
            // The side axis is zero when the velocity runs along the normal. At speeds below 0.1
            // the present forward axis stands in for the velocity; at higher speeds the
            // orientation is left unchanged.
            CVector3 s = n.Cross(velocity);
            if (s.IsZero() && velocity.LengthSquared() < 0.01f) s = n.Cross(transform.row[0]);
            if (!s.IsZero()) {
                s.Normalize();
                // The rows are forward, side and up. With n (0,0,1) and velocity (1,0,0), the side
                // is (0,1,0) and forward comes out as (1,0,0), which is the velocity without its
                // part along the normal.
                const TMatrix target(s.Cross(n), s, n);
                float rate = IsPlayerControlled() ? tuning[7] * (IsOnGround() ? 1.0f : tuning[9]) : tuning[6];
                if (HasPathRemaining() && movementMode == SkaterMovementMode::Grinding) rate *= tuning[8];
                const TMatrix current = transform.GetRotation();
                float a = 0.0f;
                // The largest angle among the three axes measures the turn left, so a difference
                // in roll or pitch counts as much as one in heading.
                for (int k = 0; k < 3; ++k) a = std::max(a, AngleBetween(current.row[k], target.row[k]));
                // With rate 4, dt 0.05 and an angle of 0.8, the step is 0.2 and the blend goes a
                // quarter of the way. Once less than one step is left nothing is applied, so the
                // body settles within a step of the target.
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
    // Catches a skater rolling backwards on a surface tilted by more than about 37 degrees (cosine
    // 0.8). The body is swung round with the same construction as in the trick branch, so that the
    // nose leads again.
    if (IsOnGround() && transform.row[2].z < 0.8f && transform.row[0].Dot(velocity) < -0.2f) {
        const CVector3 up = transform.row[2], forward = transform.row[0];
        CVector3 d(up.y, -up.x, 0.0f);
        if (d.Dot(forward) < 0.0f) d = -d;
        const float sign = forward.Cross(d).Dot(up) < 0.0f ? -1.0f : 1.0f;
        transform.RotateLocalZ(-2.0f * AngleBetween(forward, d) * sign);
        if (soundRank < kSoundSkaters) PlaySkaterSoundFile("data/sounds/skating/change_direction.wav");
    }
    // Runs last because the lean along a path is measured against the side axis of the transform
    // just updated.
    UpdateAnimation();
}

// A state machine over the playing move: the move's category picks the outer case, and some cases
// then switch on the move itself. PlayMove changes the state at once, but a move started inside
// the switch is first judged on the next call.
void CSkater::UpdateAnimation() {
    // A negative move means that nothing has been played yet; coasting is the resting state most
    // other moves return to.
    if (playingMove < 0) PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
    // The timer limits how often the long sweep to the bottom of the world is made; it restarts
    // even when the conditions for a fall are not met.
    if (fallCheckTimer > 0.5f) {
        fallCheckTimer = 0.0f;
        if (velocity.z < 0.0f && airTime > 1.0f && playingMove != MOVE_FLAIL)
            if (COctree* octree = WorldOctree()) {
                const CVector3 from = transform.translation + CVector3(0.0f, 0.0f, 0.4f);
                const CVector3 to(from.x, from.y, octree->root->box.minimum.z);
                // A beam as wide as the body is used in place of a thin ray, so a gap too narrow
                // to fall through counts as ground.
                BeamInfo sweep(from, to, spheres.empty() ? tuning[0] : spheres[0].radius);
                CBoundedObject* hit = nullptr;
                const bool found = octree->Intersect(sweep, &hit, kFallGround);
                // From 20.4 down to 0 with a fraction of 0.75, the ground is at 5.1. A skater at
                // 20 is then 14.9 above it, just short of the 15 needed to flail.
                const float groundZ = from.z + (to.z - from.z) * sweep.result.fraction;
                // Finding nothing at all counts as a deep fall.
                if (!found || transform.translation.z - groundZ > 15.0f) {
                    PlayMove(MOVE_FLAIL, 0.0f, 0.2f, 1.0f);
                    CGameWorld* world = GetCurrentWorld();
                    // The old sound has to be stopped before its handle is overwritten, or it
                    // could no longer be reached.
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
            // Tricks still pending are settled here with the spin collected so far, so this must
            // come before airSpin is cleared.
            if (GetPendingSkaterTrick(*records, move, category)) ResolveSkaterTricks(*this, true, false, now, airSpin);
            airSpin = 0.0f;
            // In the air a coasting move simply goes on; leaning, pushing and crouching need the
            // ground.
            if (!IsOnGround()) break;
            // Crouching comes before braking, and braking before leaning, as each breaks out of
            // the case. Without the crouch flag, a path with a jump close ahead starts the crouch
            // too.
            if (crouchFlag || (HasPathRemaining() && IsJumpAhead())) {
                if (playingMove != MOVE_CROUCH) PlayMove(MOVE_CROUCH, 0.0f, 0.2f, 1.0f);
                break;
            }
            if (IsPlayerControlled() && ReadSkaterAction(InputAction::Down) > 0.5f) {
                if (playingMove != MOVE_TAIL_STOP) PlayMove(MOVE_TAIL_STOP, 0.0f, 0.2f, 1.0f);
                break;
            }
            // Negative is left. On a path it is the sideways offset of the point 4 units ahead:
            // 1.5 along the side axis gives -1.5. Without a path, turn input is scaled by 10, so
            // -0.2 gives -2.
            lean = HasPathRemaining() ? -(PointAlongPath(4.0f) - transform.translation).Dot(transform.row[1]) : turnInput * 10.0f;
            // Read before the switch, since PlayMove replaces the move and the time this answer
            // depends on.
            const bool finished = IsAnimationFinished();
            switch (playingMove) {
                case MOVE_COAST:
                    // A lean starts beyond 1 but ends only back at 0, so small wobbles around the
                    // threshold do not flip the body in and out. Pushing needs throttle, less than
                    // 80 percent of top speed and over 2 seconds since the last push.
                    if (lean < -1.0f) PlayMove(MOVE_COAST_LEFT_IN, 0.0f, 0.0f, 1.0f);
                    else if (lean > 1.0f) PlayMove(MOVE_COAST_RIGHT_IN, 0.0f, 0.0f, 1.0f);
                    else if (throttle > 0.0f && velocity.ApproxLength() < 0.8f * MovementRow().topSpeed &&
                             now - lastPushTime > 2.0)
                        PlayMove(MOVE_PUSH_IN, 0.0f, 0.0f, 0.5f);
                    break;
                // Turning back halfway into or out of a lean starts the other half where the body is.
                case MOVE_COAST_LEFT_IN:
                    if (lean >= 0.0f)
                        PlayMove(MOVE_COAST_LEFT_OUT, MirroredStart(MOVE_COAST_LEFT_OUT, animationTime), 0.0f, 1.0f);
                    else if (finished) PlayMove(MOVE_COAST_LEFT, 0.0f, 0.0f, 1.0f);
                    break;
                // The full lean is held until the steering returns to the middle; the way out then
                // plays from its start, as no part of it has been covered.
                case MOVE_COAST_LEFT: if (lean >= 0.0f) PlayMove(MOVE_COAST_LEFT_OUT, 0.0f, 0.0f, 1.0f); break;
                case MOVE_COAST_LEFT_OUT:
                    if (lean < 0.0f)
                        PlayMove(MOVE_COAST_LEFT_IN, MirroredStart(MOVE_COAST_LEFT_IN, animationTime), 0.0f, 1.0f);
                    else if (finished) PlayMove(MOVE_COAST, 0.0f, 0.0f, 1.0f);
                    break;
                case MOVE_COAST_RIGHT_IN:
                    if (lean <= 0.0f)
                        PlayMove(MOVE_COAST_RIGHT_OUT, MirroredStart(MOVE_COAST_RIGHT_OUT, animationTime), 0.0f, 1.0f);
                    else if (finished) PlayMove(MOVE_COAST_RIGHT, 0.0f, 0.0f, 1.0f);
                    break;
                case MOVE_COAST_RIGHT: if (lean <= 0.0f) PlayMove(MOVE_COAST_RIGHT_OUT, 0.0f, 0.0f, 1.0f); break;
                case MOVE_COAST_RIGHT_OUT:
                    if (lean > 0.0f)
                        PlayMove(MOVE_COAST_RIGHT_IN, MirroredStart(MOVE_COAST_RIGHT_IN, animationTime), 0.0f, 1.0f);
                    else if (finished) PlayMove(MOVE_COAST, 0.0f, 0.0f, 1.0f);
                    break;
                case MOVE_PUSH_IN:
                    if (finished) {
                        PlayMove(MOVE_PUSH, 0.0f, 0.0f, 0.5f);
                        // The time is taken when the push itself begins and not at its lead-in, so
                        // the 2 second wait in the coast case counts from here.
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
            // Nothing happens until touchdown; the rest of this case is the landing.
            if (!IsOnGround()) break;
            // Clearing the flight time and the spin flag makes IsPerformingTrick false, so a later
            // flight does not start out as a trick.
            flightTime = 0.0f;
            animationSpeed = 1.0f;
            airSpinFlag = 0;
            // A skater nobody rides that comes down onto a grind goes straight into it: the
            // landing move, the scoring and the landing sounds below are skipped, and airSpin is
            // kept.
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
            // Without a pending trick the score stays 0, which also rules out the exhibition pay
            // and the cheering voice below.
            if (pending) {
                // The records are settled before the combo is scored from them, and airSpin is
                // still needed here, which is why it is cleared only at the end of the case.
                ResolveSkaterTricks(*this, true, sloppy, now, airSpin);
                score = ScoreSkaterCombo(*records);
            }
            // A timed exhibition pays the ridden skater's landed combos.
            CPlayState* logic = GetPlayState();
            if (logic && score > 0.0f && IsPlayerControlled() && logic->exhibitionClock > 0.0f) {
                PlaySkaterSoundFile("data/sounds/skating/cash_for_trick.wav");
                logic->AddTrickEarnings(score);
            }
            if (soundRank < kSoundSkaters) {
                if (sloppy) PlaySkaterSoundFile("data/sounds/skating/land_off_balance.wav");
                else PlaySkaterSound(GetSkaterSurfaceSound(SurfaceGroupOf(sectionUnder, surfaceMaterialUnder, true), 4));
            }
            // The bar is 70 for the ridden skater and 20 for the others, and even then the voice
            // plays only when the random draw is below 0.75.
            if (score > (IsPlayerControlled() ? 70.0f : 20.0f) && float(platform::rand()) / 32767.0f < 0.75f &&
                soundRank < kSoundSkaters)
                PlaySkaterSoundFile("data/sounds/skating/cool_trick_voice_*.wav");
            airSpin = 0.0f;
            break;
        }
        case MOVE_GRIND:
            // The grind lasts only while the current path step has a link whose kind carries bit
            // 0x1000; losing the path ends it as well.
            if (!(HasPathRemaining() && path[pathIndex].link && (path[pathIndex].link->kind & 0x1000)))
                PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
            break;
        case MOVE_MANUAL:
            if (IsAnimationFinished()) PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
            break;
        case MOVE_CRASH:
            // The crash move is held for as long as the mode stays Crashed, whatever its length;
            // the way out blends over 0.5 instead of the usual 0.2.
            if (movementMode != SkaterMovementMode::Crashed) PlayMove(MOVE_COAST, 0.0f, 0.5f, 1.0f);
            break;
        case MOVE_LOCOMOTION: {
            const float speed = velocity.ApproxLength();
            const bool finished = IsAnimationFinished();
            const AnimTrack* pickup = GetSkaterMoveTrack(MOVE_PICKUP_BOARD);
            // Starting the pick-up move at its end shows its last pose as a standing pose. It
            // counts as finished at once, so walking can resume as soon as the speed exceeds 0.1.
            const float pickupEnd = pickup ? pickup->length : 0.0f;
            // Only the rider's keys make a skater run.
            const float run = IsPlayerControlled() ? ReadSkaterAction(InputAction::Run) : 0.0f;
            switch (playingMove) {
                case MOVE_WALK:
                case MOVE_WALK_STAIRS:
                    if (run > 0.0f) {
                        // Mode and move change together because UpdateRollingSound picks the
                        // footstep sound from the mode. Handing over animationTime keeps the
                        // stride going without a jump.
                        movementMode = SkaterMovementMode::Running;
                        PlayMove(MOVE_RUN, animationTime, 0.0f, 1.0f);
                        break;
                    }
                    animationSpeed = 1.5f;
                    // Below speed 0.1 the walker stands still. Otherwise a contact normal with z
                    // under 0.8 selects the stairs walk, and the swap keeps the place in the
                    // stride.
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
                    // The trick follows once the launch has played out. For a skater nobody rides
                    // it is stretched to fill the rest of the flight: a trick 1.2 long, in a
                    // flight of 1.0 after a launch of 0.2, plays at 1.5. The clamp keeps this
                    // between 0.2 and 2.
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
                    // Ollie held through a clean landing: crouched in full for the next one.
                    if (IsPlayerControlled() && ReadSkaterAction(InputAction::Ollie) == 1.0f && animationTime > 0.065f) {
                        crouchFlag = 1;
                        // The crouch is dated back by one second, which matches the start time of
                        // 1.0 passed to PlayMove below.
                        crouchStartTime = float(now - 1.0);
                        PlayMove(MOVE_CROUCH, 1.0f, 0.0f, 1.0f);
                        break;
                    }
                    // With Ollie not held, a clean landing ends just like an off-balance one.
                    [[fallthrough]];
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
                case MOVE_TAIL_STOP:
                    // Braking starts above 0.5 and ends below it, so a reading of exactly 0.5
                    // keeps the current state. A skater no longer ridden drops out of the stop at
                    // once.
                    if (!(IsPlayerControlled() && ReadSkaterAction(InputAction::Down) >= 0.5f))
                        PlayMove(MOVE_COAST, 0.0f, 0.2f, 1.0f);
                    break;
                case MOVE_RUN:
                    if (run < 1.0f) {
                        movementMode = SkaterMovementMode::Walking;
                        PlayMove(MOVE_WALK, animationTime, 0.0f, 1.0f);
                    } else if (speed < 0.1f) PlayMove(MOVE_PICKUP_BOARD, pickupEnd, 0.0f, 1.0f);
                    break;
                case MOVE_FLAIL:
                    // Hitting something or having ground within 3 units below ends the flailing.
                    // The handle is reset after the stop so that it does not refer to a finished
                    // sound.
                    if (hitObject || GroundBelowWithin(transform.translation, 3.0f)) {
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

// Tilts the mesh to the terrain under two contact points, one front and one back, taken from the
// crash pair while crashed. Only the mesh's animation transform changes; the skater's own
// transform stays as it is.
void CSkater::AlignToGround() {
    CMeshInstance* instance = GetMeshInstance();
    COctree* octree = WorldOctree();
    if (!instance || !octree) return;
    const bool crashed = movementMode == SkaterMovementMode::Crashed;
    const CVector3 points[2] = {crashed ? crashFrontContact : frontContact, crashed ? crashBackContact : backContact};
    CVector3 local[2];
    for (int k = 0; k < 2; ++k) {
        const CVector3 from = transform.TransformPoint(points[k]);
        // Each ray runs along the body's own down axis to a depth of tuning[0]. Where it misses,
        // its end point is used, so a wheel over an edge makes the mesh dip that way.
        const CVector3 to = transform.TransformPoint(CVector3(points[k].x, points[k].y, -tuning[0]));
        RayInfo ray(from, to);
        CBoundedObject* hit = nullptr;
        const CVector3 at = octree->CastRay(ray, &hit, CollisionFlags::Terrain, true, 0) ? ray.result.point : to;
        local[k] = transform.InverseTransformPoint(at);
    }
    const CVector3 F = local[0], B = local[1];
    const float dx = F.x - B.x;
    // Finds where the line from back to front crosses x = 0, so the mesh is shifted at the body's
    // origin and not at a wheel. With the front at 0.5 and the back at -0.3, t is 0.3 / 0.8 =
    // 0.375. Equal x values fall back to the back point.
    const float t = dx != 0.0f ? -B.x / dx : 0.0f;
    CXForm m(B + (F - B) * t);
    m.RotateLocalY(std::atan2(F.z - B.z, dx));
    instance->SetAnimTransform(m, 0);
}

// Accepts moves 0 to 66 and ignores others, leaving the current move running. The state is stored
// before the mesh is touched, so the state machine goes on even without a mesh or a track. The
// speed given here goes to playSpeed; animationSpeed is left to the caller.
void CSkater::PlayMove(int32_t move, float startTime, float blend, float speed) {
    if (move < 0 || move >= 67) return;
    playingMove = move;
    animationTime = startTime;
    playSpeed = speed;
    if (CMeshInstance* instance = GetMeshInstance())
        if (const AnimTrack* track = GetSkaterMoveTrack(move)) instance->SetAnimation(track, startTime, blend, 1, nullptr, speed);
}

uint32_t CSkater::GetPlayingCategory() const { return GetSkaterMoveCategory(playingMove); }

// A move without a track has length 0 and so counts as finished, which keeps the state machine
// from waiting on it forever.
bool CSkater::IsAnimationFinished() const {
    const AnimTrack* track = GetSkaterMoveTrack(playingMove);
    return animationTime >= (track ? track->length : 0.0f);
}

// UpdateAnimation clears both flightTime and airSpinFlag on a trick landing, so after that this
// stays false until they are set again.
bool CSkater::IsPerformingTrick() const {
    return !IsOnGround() && flightTime > 0.0f && airSpinFlag && playingMove >= 0 &&
           GetPlayingCategory() != MOVE_COASTING;
}

float CSkater::GetCamRadius() { return spheres.empty() ? tuning[0] : spheres[0].radius; }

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

// Walks the remaining aim points and interpolates on the leg where the distance runs out: for 4
// with legs of 3 and 2, the result is halfway along the second. A shorter path gives its last aim
// point, and no path gives the skater's own position.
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

// Draws the body and its attachments first, then the overlays that are switched on in the park,
// and last the thought bubble.
void CSkater::Draw(CRenderer* renderer) {
    CSphereCollisionObject::Draw(renderer);
    RenderAttachObjects(renderer);
    CSkatePark* park = GetSkatePark();
    if (renderer && park && park->debugOverlayFlags[kOverlayCollision]) {
        const float radius = spheres.empty() ? tuning[0] : spheres[0].radius;
        const CVector3 at = transform.translation;
        // One colour normally; while crashed it alternates between two others every 50
        // milliseconds.
        uint32_t colour = 0xFF0000C8u;
        if (movementMode == SkaterMovementMode::Crashed)
            colour = (platform::GetTimeMs() / 50) & 1 ? 0xFFFF00FFu : 0xFFC80000u;
        DrawWireSphere(renderer, at, radius, colour);
        if (IsOnGround()) {
            // The sphere touches the ground one radius from its centre against the contact normal.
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
        // The path is raised by 0.1 so that its lines do not sink into the ground.
        const CVector3 up(0.0f, 0.0f, 0.1f);
        CVector3 from = transform.translation + up;
        for (uint32_t i = pathIndex; i < path.size(); ++i) {
            const CVector3 to = GetStepAimPoint(i) + up;
            renderer->DrawLine(from, to, 0xFFFF0000u);
            from = to;
        }
    }
    if (renderer && !IsPlayerControlled()) {
        // The bubble is anchored at the middle of the top of the bounding box, and only for
        // skaters nobody rides.
        const CVector3 top((box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f, box.maximum.z);
        GetSkaterThoughts(*records).DrawBubble(*renderer, top);
    }
}

// Gives 1 for full loudness down to 0 for silence, from the active camera's view; without a camera
// or view it is silent.
float CSkater::GetSoundFalloff() const {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera || !camera->view) return 0.0f;
    const CCameraView& view = *camera->view;
    float v;
    if (view.orthographic) {
        // Zoom replaces distance here: full up to a width of 20, silent from 100, so a width of 60
        // gives 0.5.
        v = (view.orthographicWidth - 20.0f) * 0.0125f;
        if (v < 0.0f) return 1.0f;
        return v > 1.0f ? 0.0f : 1.0f - v;
    }
    const float d = (view.translation - transform.translation).ApproxLength();
    // Full within 4 units and silent from 30, since the factor is 1/26; a distance of 17 gives
    // 0.5.
    v = (d - 4.0f) * 0.03846154f;
    if (v < 0.0f) return 1.0f;
    return 1.0f - std::min(v, 1.0f);
}

// Keeps one looping sound per skater in step with its surface, movement and speed. The loop
// restarts only when the wanted sound changes; otherwise just its volume is adjusted.
void CSkater::UpdateRollingSound() {
    if (soundRank >= kSoundSkaters) {
        StopRollingSound();
        return;
    }
    // In the air the wanted sound stays the same while the level drops to 0, so the loop runs on
    // unheard and need not restart on landing.
    int32_t id = rollingSoundId;
    if (IsOnGround()) {
        const uint32_t group = SurfaceGroupOf(sectionUnder, surfaceMaterialUnder, false);
        uint32_t kind = 0;
        // The order matters: a crash or tail stop overrides the walking, running and grinding
        // sounds. Kind 0 is left for plain rolling.
        if (movementMode == SkaterMovementMode::Crashed || playingMove == MOVE_TAIL_STOP) kind = 6;
        else if (movementMode == SkaterMovementMode::Walking) kind = 3;
        else if (movementMode == SkaterMovementMode::Running) kind = 5;
        else if (movementMode == SkaterMovementMode::Grinding) kind = playingMove >= MOVE_NOSE_GRIND ? 2 : 1;
        id = GetSkaterSurfaceSound(group, kind);
    }
    // Speed raises the level up to 4 units per second. Half falloff at speed 2 gives 0.25, which
    // SkaterSoundOffset turns into -2250.
    const float level = IsOnGround() ? GetSoundFalloff() * std::clamp(velocity.ApproxLength() / 4.0f, 0.0f, 1.0f) : 0.0f;
    const int32_t offset = SkaterSoundOffset(level);
    CGameWorld* world = GetCurrentWorld();
    CSoundMan* sound = world ? world->sound : nullptr;
    if (id != rollingSoundId) {
        if (rollingSound != -1 && sound) sound->StopSound(rollingSound);
        rollingSound = -1;
        // Not positioned: the falloff and the speed already give the level heard.
        if (id != -1 && sound) rollingSound = sound->PlaySound(id, false, true, offset, -1);
        // Remembered even when nothing could be started, so a failed start is not tried again on
        // every call.
        rollingSoundId = id;
    } else if (sound) {
        if (ActiveSoundDesc* desc = sound->GetSoundDesc(rollingSound)) {
            desc->volume = offset;
            sound->ModifySound(*desc);
        }
    }
}

// Forgetting the sound id as well makes the next UpdateRollingSound on the ground see a change and
// start the loop again.
void CSkater::StopRollingSound() {
    CGameWorld* world = GetCurrentWorld();
    if (rollingSound != -1 && world && world->sound) world->sound->StopSound(rollingSound);
    rollingSound = -1;
    rollingSoundId = -1;
}

void CSkater::StartBoosterSound() {
    CGameWorld* world = GetCurrentWorld();
    // A booster sound still playing is left alone, and the count does not go up for that call.
    if (!world || !world->sound || !world->resources || world->sound->IsSoundPlaying(boosterSound)) return;
    std::string group = "data/sounds/skating/booster_*.wav";
    const int32_t index = world->resources->Register(group);
    const int32_t variants = world->resources->GetVariantCount(index);
    // Each new start moves to the next variant and then stays on the last: with three variants the
    // picks are 0, 1, 2, 2. The inner max keeps the index at 0 when there are none.
    const int32_t variant = std::min(int32_t(boosterCount), std::max(variants - 1, 0));
    DebugPrintf("Playing boost sound %d\n", int(boosterCount));
    boosterSound = world->sound->PlaySound(index, false, false, 0, variant);
    boosterTimer = 2.0f;
    ++boosterCount;
}

// The loudness is worked out once, at the start, and is not adjusted as the skater or camera
// moves, unlike the rolling loop. Returns -1 when nothing can be played.
int32_t CSkater::PlaySkaterSound(int32_t soundId) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->sound || soundId < 0) return -1;
    return world->sound->PlaySound(soundId, false, false, SkaterSoundOffset(GetSoundFalloff()), -1);
}

// The name may hold a * as in fall_*.wav; it is registered as given, and PlaySkaterSound plays the
// resulting index at the skater's loudness.
int32_t CSkater::PlaySkaterSoundFile(const char* file) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->resources || !world->sound) return -1;
    std::string name = file;
    return PlaySkaterSound(world->resources->Register(name));
}

