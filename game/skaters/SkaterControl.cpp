// The skater the player rides: steering from the held actions, crouch and ollie, walking, the
// grind key, the trick keys typed in the air, and the per-update grind and air step; and the
// replay of a recorded run.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/spatial/GeometryHelpers.h"
#include "game/park/InputActions.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/PlayState.h"
#include "game/park/SkatableSection.h"
#include "game/skaters/Skater.h"

namespace {

double WorldTime() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->time : 0.0;
}

// A missing world or a zero step falls back to 0.033, so a timer fed from here keeps advancing.
float TickStep() {
    CGameWorld* world = GetCurrentWorld();
    return world && world->dt > 0.0f ? world->dt : 0.033f;
}

bool InsideBox(const CVector3& p, const CBoundingBox& b) {
    return IsBetween(p.x, b.minimum.x, b.maximum.x) && IsBetween(p.y, b.minimum.y, b.maximum.y) &&
           IsBetween(p.z, b.minimum.z, b.maximum.z);
}

}  // namespace

float ReadSkaterAction(int32_t action) {
    CGameWorld* world = GetCurrentWorld();
    return world && world->input ? world->input->GetActionValue(uint32_t(action)) : 0.0f;
}

// Two faces make a grindable edge when they share two corners and meet at a marked angle. Edges
// are appended to out, which is not cleared here. Without a world or an octree nothing is added.
void FindTerrainGrindEdges(const CVector3& c, float rho, std::vector<GrindSegment>& out) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->octree.root) return;
    BoundedObjectList found;
    const CVector3 r(rho, rho, rho);
    world->octree.QueryBox(CBoundingBox(c - r, c + r), &found, CollisionFlags::Terrain, 0);
    struct Face {
        CVector3 p[3];
        CVector3 n;
    };
    std::vector<Face> faces;
    for (CBoundedObject* o : found)
        if (auto* polygon = dynamic_cast<CTerrainPolygon*>(o)) {
            Face f;
            if (polygon->GetTriangle(f.p, f.n)) faces.push_back(f);
        }
    // Corners count as the same point within 0.05 units, since 0.0025 is the square of that
    // distance. This lets neighbouring triangles match even when their stored corners differ
    // slightly.
    auto near = [](const CVector3& a, const CVector3& b) { return (a - b).LengthSquared() < 0.0025f; };
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j) {
            const float d = faces[i].n.Dot(faces[j].n);
            // The dot product keeps normals roughly 84 to 143 degrees apart. Two triangles of one
            // flat floor give 1 and are dropped, while the top and side of a box give 0 and are
            // kept.
            if (d < -0.8f || d > 0.1f) continue;
            std::vector<CVector3> shared;
            for (const CVector3& v : faces[i].p)
                for (const CVector3& w : faces[j].p)
                    if (near(v, w)) shared.push_back(v);
            if (shared.size() != 2) continue;
            const CVector3 p0 = shared[0], p1 = shared[1];
            const float m = (p1 - p0).ApproxLength();
            // Very short edges are dropped, and so are those climbing at about 45 degrees or more.
            // An edge 2 long that rises 1 gives 0.5 and passes, while one that rises 1.5 gives
            // 0.75 and fails.
            if (m < 0.1f || std::fabs(p1.z - p0.z) / m >= 0.707f) continue;
            bool third = false;
            // An edge whose two ends are also corners of another face in the query is rejected, so
            // what remains belongs to exactly two of the faces found.
            for (size_t k = 0; k < faces.size() && !third; ++k) {
                if (k == i || k == j) continue;
                int matches = 0;
                for (const CVector3& v : faces[k].p) matches += int(near(v, p0)) + int(near(v, p1));
                third = matches >= 2;
            }
            if (!third) out.push_back({p0, p1});
        }
}

// The result is rebuilt on each call: terrain edges come first, then the edges of placed sections.
// Clearing has to happen here because the terrain search only appends.
void CSkater::CollectGrindCandidates(const CVector3& at, float rho, std::vector<GrindSegment>& out) const {
    out.clear();
    FindTerrainGrindEdges(at, rho, out);
    std::vector<const PathEdgeRecord*> edges;
    CollectSectionEdgesNear(edges, at, rho, 0x1000);
    for (const PathEdgeRecord* e : edges) out.push_back({e->from->position, e->to->position});
}

// The turn comes from the Left and Right actions on the ground and from the spin actions in the
// air. Opposite keys held equally cancel to zero. Grinding overrides both values last, because the
// rail decides the direction.
void CSkater::ReadSteeringInput() {
    throttle = ReadSkaterAction(InputAction::Up) - ReadSkaterAction(InputAction::Down);
    const float left = ReadSkaterAction(InputAction::SpinLeft), right = ReadSkaterAction(InputAction::SpinRight);
    turnInput = IsOnGround() ? ReadSkaterAction(InputAction::Right) - ReadSkaterAction(InputAction::Left) : right - left;
    if (right != 0.0f || left != 0.0f) DebugPrintf("Attempting to Rotate Skater!\n");
    if (movementMode == SkaterMovementMode::Grinding) throttle = turnInput = 0.0f;
}

// A section under the skater settles the answer by its definition, and a section without one
// counts as not vert. The boxes of the play state are consulted only when there is no section id
// or the id does not lead to a skatable section.
bool CSkater::IsOnVertGround() const {
    if (sectionUnder != -1) {
        CGameWorld* world = GetCurrentWorld();
        auto* s = world ? dynamic_cast<CSkatableSection*>(world->GetObjectById(uint32_t(sectionUnder))) : nullptr;
        if (s) return s->definition && s->definition->vert;
    }
    CPlayState* logic = GetPlayState();
    if (!logic) return false;
    return std::any_of(logic->vertBoxes.begin(), logic->vertBoxes.end(),
                       [&](const CBoundingBox& b) { return InsideBox(transform.translation, b); });
}

// The selected id alone is not enough: StopPlayerControl clears skaterControl but leaves the id in
// place, so both have to be tested.
bool CSkater::IsPlayerControlled() const {
    CPlayState* logic = GetPlayState();
    return logic && logic->skaterControl && logic->selectedSkaterId == int32_t(CGameObject::id);
}

void CSkater::ResetForPlayerControl() {
    turnInput = throttle = 0.0f;
    // A push-off grown while the visitor was stuck would throw the player's skater out of the park.
    blockedSteps = 0;
    pathMode = 0;
    movementMode = SkaterMovementMode::Skating;
    SetActivity(SkaterActivity::Decide, 0);
    targetKind = SkaterTargetKind::None;
    // This value lies beyond any path size, so it means that no step is current. Code that indexes
    // the path has to compare against the size first.
    pathIndex = 0xFFFFFFFFu;
    seekingHelp = 0;
    PlayMove(MOVE_COAST, 0.0f, 0.0f, 1.0f);
}

bool CSkater::StartPlayerControl(bool allowRelease) {
    CPlayState* logic = GetPlayState();
    if (!logic) return false;
    logic->selectedSkaterId = int32_t(CGameObject::id);
    logic->skaterControl = true;
    logic->releaseAllowed = allowRelease;
    ResetForPlayerControl();
    ReleaseReservedNode();
    // UseFacility hides a visitor inside some bathrooms by clearing this flag. Taking control in
    // the middle of such a stay would otherwise leave the player riding an invisible skater.
    CBoundedObject::flags |= CollisionFlags::Drawable;
    return true;
}

void CSkater::StopPlayerControl() {
    CPlayState* logic = GetPlayState();
    // Only the selected skater may end the control, so a call on another one cannot take the ride
    // away from it.
    if (!logic || logic->selectedSkaterId != int32_t(CGameObject::id)) return;
    logic->skaterControl = false;
    crouchFlag = grindFlag = thirdInputFlag = 0;
    trickKeys.clear();
    ClearPath();
}

// The skater is looked up by id for each event instead of being held by pointer, so an id that no
// longer leads to a skater simply drops the event.
void PassInputToRiddenSkater(const CPlayState& logic, const InputEvent& event) {
    CGameWorld* world = GetCurrentWorld();
    if (!logic.skaterControl || !world || logic.selectedSkaterId < 0) return;
    if (auto* skater = dynamic_cast<CSkater*>(world->GetObjectById(uint32_t(logic.selectedSkaterId))))
        skater->HandleInput(event);
}

// Positive actions are presses and negated ones are releases. A crashed skater ignores everything,
// and walking or running clears the held flags but still lets the Walk key through to get back on
// the board.
void CSkater::HandleInput(const InputEvent& event) {
    const uint32_t mode = movementMode;
    if (mode == SkaterMovementMode::Crashed || mode == SkaterMovementMode::Walking ||
        mode == SkaterMovementMode::Running) {
        crouchFlag = grindFlag = thirdInputFlag = 0;
        if (mode == SkaterMovementMode::Crashed) return;
    }
    const int32_t action = event.action;
    // Presses between Up and Grind are kept in typing order while airborne. FollowGrindPath
    // searches this list for tricks, and the list lasts until an ollie release, the end of a grind
    // or the end of player control clears it.
    if (action >= InputAction::Up && action <= InputAction::Grind && !IsOnGround())
        trickKeys.push_back(uint32_t(action));
    switch (action) {
        case InputAction::Ollie:
            if (IsOnGround()) {
                crouchFlag = 1;
                crouchStartTime = float(WorldTime());
            }
            break;
        case InputAction::Grind: grindFlag = 1; break;
        case -InputAction::Grind:
            grindFlag = 0;
            if (movementMode == SkaterMovementMode::Grinding) EndGrindJump();
            break;
        case InputAction::Walk:
            if (mode == SkaterMovementMode::Walking || mode == SkaterMovementMode::Running) {
                movementMode = SkaterMovementMode::Skating;
                PlayMove(MOVE_PUT_DOWN_BOARD, 0.0f, 0.2f, 1.0f);
                if (soundRank < kSoundSkaters) PlaySkaterSoundFile("data/sounds/skating/put_board_down.wav");
            } else if (mode == SkaterMovementMode::Skating) {
                movementMode = SkaterMovementMode::Walking;
                PlayMove(MOVE_FOOT_STOP, 0.0f, 0.2f, 1.0f);
                if (soundRank < kSoundSkaters) PlaySkaterSoundFile("data/sounds/skating/pick_board_up.wav");
            }
            break;
        case -InputAction::Ollie: {
            // The jump happens on release and needs a crouch begun on the ground. The flag is
            // cleared before the air time test, so a release that comes too late uses up the
            // crouch. Up to 0.1 of air time still counts as a takeoff, which forgives rolling just
            // off an edge.
            if (!crouchFlag) break;
            trickKeys.clear();
            crouchFlag = 0;
            if (airTime >= 0.1f) break;
            const bool vertical = IsOnVertGround() && contactNormal.z < 0.85f && transform.row[0].z > 0.0f;
            // Holding longer jumps higher, up to the full time in tuning[24]. With an exponent of
            // 1 in tuning[25], a crouch held for half that time adds the midpoint between
            // tuning[12] and tuning[13].
            const float h = std::clamp((float(WorldTime()) - crouchStartTime) / tuning[24], 0.0f, 1.0f);
            velocity.z += tuning[12] + (tuning[13] - tuning[12]) * std::pow(h, tuning[25]);
            if (vertical) {
                airSpinFlag = 1;
                scriptRecording.AddMoveRecord(SCRIPT_MOVE_VERTICAL, transform, 0);
                // The wall normal is flattened to the horizontal, the speed along it is removed
                // and the skater is shifted 0.2 away from the wall. The remaining velocity then
                // carries it up alongside the wall instead of into or away from it.
                CVector3 n(contactNormal.x, contactNormal.y, 0.0f);
                if (!n.IsZero()) {
                    n.Normalize();
                    velocity -= n * velocity.Dot(n);
                    CXForm moved = transform;
                    moved.translation += n * 0.2f;
                    SetTransform(moved);
                }
            } else {
                airSpinFlag = 0;
                scriptRecording.AddMoveRecord(SCRIPT_MOVE_OLLIE, transform, 0);
            }
            StartFlightToHeight(transform.translation.z);
            PlayMove(MOVE_LAUNCH, 0.0f, 0.2f, 1.0f);
            currentTrick = MOVE_OLLIE;
            if (soundRank < kSoundSkaters) PlaySkaterSoundFile("data/sounds/skating/ollie.wav");
            break;
        }
        default: break;
    }
}

// Path steps hold plain pointers to nodes owned by grindNodes, so the plan is dropped before its
// nodes are destroyed. A path that uses none of these nodes is left alone.
void CSkater::FreeGrindNodes() {
    // The plan must not keep steps that point at the nodes going away.
    if (std::any_of(path.begin(), path.end(), [&](const SkaterPathStep& s) {
            return std::any_of(grindNodes.begin(), grindNodes.end(),
                               [&](const std::unique_ptr<CSkatePathNode>& n) { return n.get() == s.node; });
        })) {
        path.clear();
        pathIndex = 0xFFFFFFFFu;
        pathMode = 0;
    }
    grindNodes.clear();
}

CSkatePathNode* CSkater::NewGrindNode(const CVector3& at) {
    // Inserting at the front moves the owning pointers but not the nodes, so addresses handed out
    // earlier stay valid until FreeGrindNodes runs.
    grindNodes.insert(grindNodes.begin(), std::make_unique<CSkatePathNode>());
    grindNodes.front()->position = at;
    return grindNodes.front().get();
}

// The stages run in a fixed order: engage an edge, extend the path at its last step, end or crash
// the grind, keep up its speed, start an air trick, then recover from a crash. A grind engaged at
// the top is therefore already seen by the later stages of the same call.
void CSkater::FollowGrindPath() {
    seekingHelp = 0;
    const float r = spheres.empty() ? tuning[0] : spheres[0].radius;
    const float rho = r * tuning[23];
    const float least = tuning[22];
    const CVector3 position = transform.translation;
    std::vector<GrindSegment> candidates;
    if (grindFlag && movementMode != SkaterMovementMode::Crashed && movementMode != SkaterMovementMode::Grinding &&
        velocity.LengthSquared() > 9.0f * least * least) {
        FreeGrindNodes();
        CollectGrindCandidates(position - CVector3(0.0f, 0.0f, r), rho, candidates);
        CVector3 d = velocity;
        if (velocity.LengthSquared() < 0.5f) d = velocity + transform.row[0];
        // The limit is 120 degrees, so an edge has to lie within 60 degrees of the travel
        // direction. For travel along +x, an edge running from x=5 to x=0 measures 180 degrees
        // against it, so its first end, if it lies ahead, becomes the target.
        float best = 2.0943952f;
        bool chosen = false;
        CVector3 a, b, target;
        for (const auto& [ea, eb] : candidates) {
            const float s = AngleBetween(eb - ea, d);
            if (s > best && (ea - position).Dot(d) > 0.0f) best = s, chosen = true, a = ea, b = eb, target = ea;
            if (3.14159265f - s > best && (eb - position).Dot(d) > 0.0f)
                best = 3.14159265f - s, chosen = true, a = ea, b = eb, target = eb;
        }
        if (chosen) {
            DebugPrintf("Engaging Grind Path!\n");
            airSpinFlag = 0;
            path.clear();
            const CVector3 p = ClosestPointOnSegment(a, b, position);
            path.push_back({NewGrindNode(p), &grindLink});
            // The first node is the nearest point on the edge. When that is already the target
            // end, a second node would make a step of zero length, so it is left out.
            if ((target - p).LengthSquared() != 0.0f) path.push_back({NewGrindNode(target), &grindLink});
            pathIndex = 0;
            pathMode = 1;
            // The speed is noted before the velocity is turned onto the edge, and the push further
            // down brings the skater back up to it.
            grindSpeed = velocity.Length();
            TurnVelocityToward(GetStepAimPoint(0));
            StartGrind();
            scriptRecording.AddMoveRecord(SCRIPT_MOVE_GRIND, transform, 0);
        }
    }
    if (grindFlag && movementMode == SkaterMovementMode::Grinding && !path.empty() && pathIndex == path.size() - 1) {
        const CVector3 last = path.back().node->position;
        // This vector points back along the way just ridden. The edge being left measures about 0
        // degrees against it and fails the 99 degree limit, while one going straight on measures
        // 180. A bend of up to about 81 degrees is accepted if the edge starts within 0.08 of the
        // last node.
        CVector3 d = position - last;
        if (d.IsZero()) d = CVector3(1.0f, 0.0f, 0.0f);
        CollectGrindCandidates(last, rho, candidates);
        float best = 1.7278759f;
        bool found = false;
        CVector3 far;
        for (const auto& [ea, eb] : candidates) {
            const float s = AngleBetween(d, eb - ea);
            if (s > best && (last - ea).LengthSquared() < 0.0064f) best = s, far = eb, found = true;
            if (3.14159265f - s > best && (last - eb).LengthSquared() < 0.0064f) best = 3.14159265f - s, far = ea, found = true;
        }
        if (found) {
            DebugPrintf("Appending Grind Path!\n");
            path.push_back({NewGrindNode(far), &grindLink});
        }
    }
    if (movementMode == SkaterMovementMode::Grinding) {
        // An index past the end means the edge has been ridden out, so the skater jumps off. One
        // that is still on the edge but slower than tuning[22] falls instead.
        if (pathIndex >= path.size()) EndGrindJump();
        else if (velocity.LengthSquared() < least * least) StartCrash(0.5f);
    }
    if (grindFlag && HasPathRemaining() && movementMode == SkaterMovementMode::Grinding && pathIndex < 2) {
        const CVector3 aim = GetStepAimPoint(pathIndex);
        if (aim != transform.translation) {
            const CVector3 u = (aim - transform.translation).Normalized();
            if (u.Dot(velocity) < grindSpeed) velocity = u * grindSpeed;
        }
    }
    if (!IsOnGround() && std::find(trickKeys.begin(), trickKeys.end(), 67u) != trickKeys.end()) {
        const uint32_t category = GetPlayingCategory();
        const AnimTrack* track = GetSkaterMoveTrack(playingMove);
        const float progress = animationTime * (track && track->length > 0.0f ? 1.0f / track->length : 1.0f);
        // A flip or air trick has to be 80 percent through before another may replace it. On a
        // track of length 2, time 1.5 gives 0.75 and blocks, while time 1.7 gives 0.85 and allows
        // it. The plain ollie can be interrupted at once.
        const bool early = playingMove != MOVE_OLLIE && (category == MOVE_FLIP || category == MOVE_AIR_TRICK) &&
                           progress < 0.8f;
        if (!early) {
            currentTrick = ChooseSkaterTrick(*this, 3);
            if (currentTrick != -1) PlayMove(currentTrick, 0.0f, 0.2f, 1.0f);
        }
    }
    if (movementMode == SkaterMovementMode::Crashed) {
        // Here the cooldown measures how long the crashed skater has lain still. Sliding faster
        // than tuning[18] or an unfinished crash animation sets it back to zero, so getting up
        // needs more than tuning[27] of uninterrupted rest.
        skatePickCooldown += TickStep();
        if (velocity.ApproxLength() > tuning[18]) skatePickCooldown = 0.0f;
        if (playingMove >= MOVE_CRASH_FIRST && playingMove < MOVE_CRASH_FIRST + 3 && !IsAnimationFinished())
            skatePickCooldown = 0.0f;
        if (skatePickCooldown > tuning[27] && skatePickCooldown > 0.0f) movementMode = SkaterMovementMode::Skating;
    }
}

void CSkater::EndGrindJump() {
    if (soundRank < kSoundSkaters)
        PlaySkaterSoundFile(currentTrick > 48 ? "data/sounds/skating/exit_grind.wav" : "data/sounds/skating/start_slide.wav");
    movementMode = SkaterMovementMode::Skating;
    pathMode = 0;
    pathIndex = 0xFFFFFFFFu;
    trickKeys.clear();
    velocity.z += 5.0f;
    PlayMove(MOVE_OLLIE, 0.0f, 0.2f, 1.0f);
    StartFlightToHeight(transform.translation.z);
    currentTrick = MOVE_OLLIE;
    const float h = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    // Slow exits get a horizontal push toward a speed of 8, by at most 4. A speed of 6 becomes 8,
    // 3 becomes 7, and 9 is unchanged. With no horizontal speed there is no direction to push in,
    // so the step is skipped.
    if (h > 0.0f) velocity += CVector3(velocity.x / h, velocity.y / h, 0.0f) * std::clamp(8.0f - h, 0.0f, 4.0f);
    scriptRecording.AddMoveRecord(SCRIPT_MOVE_GRIND, transform, 1);
}

void CSkater::PlayScript(const CMoveScript& script) {
    scriptPaths = script.pathRecords;
    scriptMoves = script.moveRecords;
    scriptClock = 0.0f;
    playIndex = 0;
    replayingMove = 0;
    playing = 1;
    SetTransform(script.startTransform);
}

// Each call applies the newest path record that is due, then starts or ends moves, then advances
// the clock. The call after the last path record was used ends the replay.
void CSkater::PlaybackStep(float dt) {
    if (playIndex >= scriptPaths.size()) {
        playing = 0;
        replayingMove = 0;
        StopRollingSound();
        return;
    }
    if (replayingMove) {
        animationTime += dt * replayedMove.speed;
        if (CMeshInstance* instance = GetMeshInstance()) instance->AdvanceTime(dt * replayedMove.speed);
        // Most moves end with their animation, but a grind goes on until its end marker arrives,
        // since its length depends on the ride and not on the track.
        if (GetSkaterMoveCategory(replayedMove.move) != MOVE_GRIND && IsAnimationFinished()) replayingMove = 0;
    }
    size_t found = scriptPaths.size();
    // Records that were overtaken are skipped. With times 0, 0.03 and 0.06 and the clock at 0.05,
    // the one at 0.03 is applied and the index moves on to the third.
    for (size_t i = playIndex; i < scriptPaths.size() && scriptPaths[i].time <= scriptClock; ++i) found = i;
    if (found < scriptPaths.size()) {
        const ScriptPathRecord& r = scriptPaths[found];
        SetTransform(r.transform);
        velocity = r.velocity;
        turnRate = r.turnRate;
        // While a recorded move is running, it controls the animation. The move and time stored in
        // the path record would otherwise cut it off at the next record.
        if (!replayingMove) {
            if (playingMove != int32_t(r.move)) PlayMove(int32_t(r.move), 0.0f, 0.0f, 1.0f);
            animationTime = r.animationTime;
        }
        playIndex = uint32_t(found + 1);
    }
    for (const ScriptMoveRecord& m : scriptMoves) {
        const float start = m.time + m.offset;
        // The window includes its start and excludes its end, so neighbouring steps do not fire a
        // move twice. A move at 0.10 fires in the step from 0.08 to 0.11 and not in the one that
        // begins at 0.11.
        if (start < scriptClock || start >= scriptClock + dt) continue;
        if (m.endMarker) {
            // End markers are matched by category and not by exact move, so the marker of another
            // category cannot stop the move now playing.
            if (GetSkaterMoveCategory(m.move) == GetSkaterMoveCategory(replayedMove.move)) {
                replayingMove = 0;
                movementMode = SkaterMovementMode::Skating;
            }
        } else if (m.move != -1) {
            replayingMove = 1;
            replayedMove = m;
            PlayMove(m.move, 0.0f, 0.0f, 1.0f);
            if (GetSkaterMoveCategory(m.move) == MOVE_GRIND) movementMode = SkaterMovementMode::Grinding;
            if (CPlayState* logic = GetPlayState(); logic && logic->RunningChallengeEvents())
                logic->RunningChallengeEvents()->OnSkaterTrick(m.move);
        }
    }
    scriptClock += dt;
}
