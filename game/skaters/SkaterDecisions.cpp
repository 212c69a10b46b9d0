// The visitor's state machine: needs that grow with park time, the decision pass that turns them
// into targets or into leaving, crashing, lying injured, and the stay at a facility.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/spatial/RayInfo.h"
#include "game/park/Grid.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/PlayState.h"
#include "game/park/SkatableFacility.h"
#include "game/park/SkatePark.h"
#include "game/skaters/Skater.h"
#include "platform/Random.h"

namespace {

float Random01() { return float(platform::rand()) / 32767.0f; }
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A missing grid reads as not computing, so callers treat a failed search as final instead of
// waiting for a result that would not come.
bool GridComputing() {
    CGrid* grid = GetSkaterGrid();
    return grid && grid->IsComputingGroups();
}

CSkaterChallengeEvents* RunningChallenge() {
    CPlayState* logic = GetPlayState();
    return logic ? logic->RunningChallengeEvents() : nullptr;
}

struct TargetTexts {
    const char* going;
    const char* queue;
    const char* use;
};

// The rows are indexed by target kind, so their order has to follow the SkaterTargetKind values.
// GetActivityText checks that the kind is below 10 before it uses a row's text.
constexpr TargetTexts kTargetTexts[10] = {
    {"Skating", "Standing in line", "Skating"},
    {"Skating", "Standing in line", "Skating"},
    {"Going to get food", "Standing in line for food", "Buying food"},
    {"Finding a place to rest", "Standing in line", "Resting"},
    {"Heading for the bathroom", "Standing in line for bathroom", "Using the restroom"},
    {"Going to buy a t-shirt", "In line for t-shirt", "Buying a new t-shirt"},
    {"Going to buy a skateboard", "In line for skateboard", "Buying a skateboard"},
    {"Going to get a drink", "In line for a drink", "Buying a beverage"},
    {"Going to a doctor", "In line for first aid", "Receiving first aid"},
    {"Leaving the park", "Standing in line", "Goodbye"},
};

// What using a facility of a target kind takes and gives.
struct FacilityUse {
    float wait;
    float CSkater::*need;  // null: none
    uint32_t thoughtGroup;
};

// The default row serves the doctor. UseFacility lets only the kinds from Food to Doctor through
// and deals with Rest before it asks here, so neither Skating nor Leaving reaches that row.
FacilityUse UseFor(uint32_t kind) {
    switch (kind) {
        case SkaterTargetKind::Food: return {6.0f, &CSkater::hunger, 0};
        case SkaterTargetKind::Bathroom: return {6.0f, &CSkater::bladder, 2};
        case SkaterTargetKind::TShirt: return {6.0f, nullptr, 3};
        case SkaterTargetKind::Skateboard: return {6.0f, nullptr, 4};
        case SkaterTargetKind::Drink: return {4.0f, &CSkater::thirst, 1};
        default: return {10.0f, &CSkater::injury, 5};
    }
}

constexpr uint32_t kBathroomKind = 13;

}  // namespace

// Setting the timer to zero is what tells UseFacility and InjuredStep that they are on their first
// step. Switching between Skate and GoToTarget does not restart the stuck watch, because both are
// travel and the skater may be caught in the same spot.
void CSkater::SetActivity(uint32_t newActivity, uint32_t subState) {
    const auto onTheWay = [](uint32_t a) { return a == SkaterActivity::Skate || a == SkaterActivity::GoToTarget; };
    if (onTheWay(newActivity) && !onTheWay(activity)) {
        // Setting off: the stuck watch starts afresh, or the time stood queueing, using a
        // facility, deciding or lying crashed near here would count against the new way.
        stuckPoint = transform.translation;
        stuckTimer = 0.0f;
        teleportedStep = 0xFFFFFFFFu;
    }
    activity = newActivity;
    activitySubState = subState;
    activityTimer = 0.0f;
}

// Steering is cleared on each tick, so input from an earlier one does not linger. The travelling
// states then run in order: path, drive, physics, orientation. The crash state keeps the physics
// but follows no path, and an injured skater only updates its orientation.
void CSkater::Think(float dt) {
    timeSinceDecision += dt;
    AgeSkaterThoughts(*records, dt);
    turnInput = 0.0f;
    throttle = 0.0f;
    switch (activity) {
        case SkaterActivity::Decide: DecideWhatToDo(); break;
        case SkaterActivity::Skate:
        case SkaterActivity::GoToTarget:
            if (IsStuck(dt)) {
                // The first time it is stuck on a step, the skater is moved there. If it is stuck
                // on that step again, the path is dropped and a new decision made. Without a path
                // there is nowhere to move it, so it decides at once.
                if (HasPathRemaining() && pathIndex != teleportedStep) {
                    TeleportToPathStep();
                } else {
                    if (HasPathRemaining()) {
                        // Stuck again on the step it was put on: this way does not go, plan another.
                        ClearPath();
                        teleportedStep = 0xFFFFFFFFu;
                        stuckPoint = transform.translation;
                        stuckTimer = 0.0f;
                    }
                    DecideWhatToDo();
                }
            }
            FollowPath();
            Drive(dt);
            StepPhysics(dt);
            UpdateOrientation(dt);
            // A leaver looks at its urgent needs again each time more than 2 seconds have passed
            // since the last decision. A skater already marked for destruction is skipped, so it
            // cannot pick a new target.
            if (targetKind == SkaterTargetKind::Leaving && timeSinceDecision > 2.0f && !IsDestroyPending())
                ReconsiderWhileLeaving();
            break;
        case SkaterActivity::Queue: QueueStep(); break;
        case SkaterActivity::UseFacility: UseFacility(dt); break;
        case SkaterActivity::Crash:
            CrashStep();
            Drive(dt);
            StepPhysics(dt);
            UpdateOrientation(dt);
            break;
        case SkaterActivity::Injured:
            InjuredStep(dt);
            UpdateOrientation(dt);
            break;
        default: break;
    }
}

// The caller has to make sure that a path step remains, because the index is used here without a
// check.
void CSkater::TeleportToPathStep() {
    DebugPrintf("Skater Stuck! Teleporting to next Path Node!\n");
    const CVector3 p = path[pathIndex].node->position;
    const float radius = spheres.empty() ? tuning[0] : spheres[0].radius;
    // With no terrain over the node (a node on a placed piece) the skater stands on the node as it
    // would on the ground, not with its middle on the node, half inside the piece.
    CVector3 at = p + CVector3(0.0f, 0.0f, radius + 0.1f);
    CGameWorld* world = GetCurrentWorld();
    if (world && world->octree.root) {
        // The ray drops from 20 units above the node to find the ground there. For flat terrain at
        // the height of the node and a radius of 0.5, the centre ends 0.6 above it, the same place
        // the fallback gives.
        RayInfo ray(p + CVector3(0.0f, 0.0f, 20.0f), p);
        CBoundedObject* hit = nullptr;
        if (world->octree.CastRay(ray, &hit, CollisionFlags::Terrain, true, 0))
            at = ray.result.point + ray.result.normal * radius + CVector3(0.0f, 0.0f, 0.1f);
    }
    SetTransform(CXForm(at));
    teleportedStep = pathIndex;
    blockedSteps = 0;  // the push-off was for the place it left
    // The jump starts the stuck watch afresh: a skater put down within reach of the point where
    // it stuck would otherwise be put back on the same step every tick and never get past it.
    stuckPoint = transform.translation;
    stuckTimer = 0.0f;
}

// Being stuck means staying within tuning[32] of one point for longer than tuning[31]. The result
// stays true on later ticks until the skater gets away or something resets the timer. Getting away
// also forgets the last teleport, so the same step may be used for one again.
bool CSkater::IsStuck(float dt) {
    const float d = (transform.translation - stuckPoint).ApproxLength();
    if (d <= tuning[32]) {
        stuckTimer += dt;
        return stuckTimer > tuning[31];
    }
    stuckPoint = transform.translation;
    stuckTimer = 0.0f;
    teleportedStep = 0xFFFFFFFFu;
    return false;
}

void CSkater::UpdateNeeds(double s) {
    // Admission is paid before the check below, so a skater whose needs are switched off or held
    // still brings in its share.
    PayAdmission(s);
    const auto& services = GetSkaterServices();
    const bool profileHolds = services.needsHeldByProfile && services.needsHeldByProfile() && !RunningChallenge();
    if (!needsRunning || profileHolds) {
        timeInPark = 0.0;
        timeSinceShopping = 0.0;
        hunger = thirst = bladder = tiredness = injury = 0.0f;
        return;
    }
    const float fs = float(s);
    timeInPark += s;
    // The rates are per second of park time. From empty, the bladder fills in 36 hours, tiredness
    // in 20, hunger in 48 and thirst in 24. A full injury heals in 80 hours, though not while
    // leaving, and resting removes full tiredness in an hour and a half.
    bladder = Clamp01(bladder + fs * 7.716049e-6f);
    if (targetKind != SkaterTargetKind::Leaving) injury = Clamp01(injury - fs * 3.4722222e-6f);
    if (targetKind == SkaterTargetKind::Rest && activity == SkaterActivity::UseFacility) {
        tiredness = Clamp01(tiredness - fs * 1.8518518e-4f);
    } else {
        tiredness = Clamp01(tiredness + fs * 1.3888889e-5f);
        hunger = Clamp01(hunger + fs * 5.787037e-6f);
        thirst = Clamp01(thirst + fs * 1.1574074e-5f);
    }
    timeSinceShopping += s;
}

// Steps 10 to 12 of the pass: a need served by a facility kind. True when the pass ends.
bool CSkater::ServeNeed(uint32_t nodeKind, float budget, uint32_t kind, uint32_t thought, bool& passEnds) {
    // A failed search adds its result code to the base thought, so code 3 for a drink, whose base
    // is 5, pushes thought 8. While the grid is computing, a failure proves nothing, so the pass
    // ends without a complaint and a later one tries again.
    const int32_t r = PickActionTarget(nodeKind, budget);
    if (r == ActionPick::Found) {
        targetKind = kind;
        SetActivity(SkaterActivity::GoToTarget, 0);
        PushThought(thought, true);
        return passEnds = true;
    }
    if (GridComputing()) return passEnds = true;
    if (r < 5) PushThought(thought + uint32_t(r), true);
    return passEnds = false;
}

// Steps 14 to 17 and 20: leaving for a reason. False when no exit can be reached.
bool CSkater::PickExitFor(uint32_t thought, bool seekHelp) {
    // The kind stays at Leaving even when no exit is found, so a later decision first checks
    // whether the skater already stands at one.
    targetKind = SkaterTargetKind::Leaving;
    if (!PickExitTarget()) return false;
    if (seekHelp) seekingHelp = 1;
    SetActivity(SkaterActivity::GoToTarget, 0);
    if (thought != 0xFFFFFFFFu) PushThought(thought, true);
    return true;
}

// Step 21: with no way out the skater goes at once, unless the grid is still being worked out.
bool CSkater::ExitOrGiveUp() {
    if (!GridComputing()) LeavePark();
    return true;
}

// The checks run by priority and the first one that succeeds ends the pass: leaving, injury,
// bodily needs, rest, critical needs that could not be served, shopping, then skating. Moving a
// block changes which need wins.
void CSkater::DecideWhatToDo() {
    if (!aiEnabled) return;
    timeSinceDecision = 0.0f;
    const float m = GetSkaterPlaceMonotony(*records);
    // Boredom moves a tenth of the way toward the monotony of recent places on each pass. From 0.2
    // with a monotony of 0.8 it becomes 0.26.
    boredom = Clamp01(boredom + (m - boredom) * 0.1f);
    seekingHelp = 0;
    // A need above 0.5 is served only while nothing is critical, unless that need is the critical
    // one. A moderately thirsty skater with a bursting bladder therefore does not stop for a drink
    // first.
    const bool calm = injury <= 0.96f && bladder <= 0.99f && thirst <= 0.99f && hunger <= 0.99f;

    if (targetKind == SkaterTargetKind::Leaving) {
        CGrid* grid = GetSkaterGrid();
        const CVector3& p = transform.translation;
        CGridSquare* square = grid ? grid->GetSquareAtPosition(p.x, p.y, p.z) : nullptr;
        // A position without a grid square counts as outside, just like an exit square. A leaver
        // that has not got there yet goes through the whole pass again and may end up with a new
        // target.
        if (!square || (square->moveFlags & GridMoveFlags::Exit)) {
            LeavePark();
            return;
        }
    }
    targetKind = SkaterTargetKind::Skating;
    ReleaseReservedNode();

    CSkatePark* park = GetSkatePark();
    const float price = park ? park->gameState.admissionPrice : 40.0f;
    bool leave = false;
    if (evicted) {
        leave = true;
    } else if (1.0f - stinginess < price * 0.025f * 0.25f) {
        PushThought(39, true);
        leave = true;
    }
    if (!leave) {
        if (injury > 0.99f) {
            SetActivity(SkaterActivity::Injured, 0);
            return;
        }
        if (injury > 0.5f) {
            targetKind = SkaterTargetKind::Doctor;
            // The budget is large enough to put practically no limit on the way to first aid,
            // unlike the searches for other needs. If none is found, the pass goes on to those
            // needs.
            const int32_t r = PickActionTarget(SkateNodeKind::FirstAid, 9999999.0f);
            if (r == ActionPick::Found) {
                SetActivity(SkaterActivity::GoToTarget, 0);
                PushThought(25, true);
                seekingHelp = 1;
                return;
            }
            if (GridComputing()) return;
            if (r < 5) PushThought(25 + uint32_t(r), true);
        }
        bool ends = false;
        // The budget grows with the need, from just over 90 at a level of 0.5 to 120 at a full
        // one, so a desperate skater accepts a longer way.
        if (bladder > 0.5f && (calm || bladder > 0.99f) &&
            ServeNeed(SkateNodeKind::Pee, (bladder + 1.0f) * 60.0f, SkaterTargetKind::Bathroom, 10, ends))
            return;
        if (thirst > 0.5f && (calm || thirst > 0.99f) &&
            ServeNeed(SkateNodeKind::BuyDrink, (thirst + 1.0f) * 60.0f, SkaterTargetKind::Drink, 5, ends))
            return;
        if (hunger > 0.5f && (calm || hunger > 0.99f) &&
            ServeNeed(SkateNodeKind::BuyFood, (hunger + 1.0f) * 60.0f, SkaterTargetKind::Food, 0, ends))
            return;
        if (tiredness > 0.5f && calm && PickRestTarget()) {
            targetKind = SkaterTargetKind::Rest;
            SetActivity(SkaterActivity::GoToTarget, 0);
            PushThought(30, false);
            return;
        }
        struct Critical {
            bool critical;
            uint32_t thought;
            bool seekHelp;
        };
        // These are reached only after the matching facilities could not be found, so the skater
        // gives up and heads for an exit. Injury has the first say. Above 0.99 it has already
        // returned as Injured, so this row covers the band from 0.96 to 0.99.
        const Critical criticals[4] = {
            {injury > 0.96f, 29, true}, {bladder > 0.99f, 14, false}, {thirst > 0.99f, 9, false}, {hunger > 0.99f, 4, false}};
        for (const Critical& c : criticals)
            if (c.critical) {
                if (!PickExitFor(c.thought, c.seekHelp)) ExitOrGiveUp();
                return;
            }
        // A stinginess of 0.5 means 18 park hours between shopping attempts. The timer is cleared
        // before the coin toss, so losing the toss or finding no shop costs the whole wait again.
        if (timeSinceShopping / 3600.0 > double((stinginess + 1.0f) * 12.0f)) {
            timeSinceShopping = 0.0;
            if (platform::rand() & 1) {
                const bool shirt = (platform::rand() & 1) != 0;
                const uint32_t nodeKind = shirt ? SkateNodeKind::BuyTShirt : SkateNodeKind::BuySkateboard;
                const uint32_t kind = shirt ? SkaterTargetKind::TShirt : SkaterTargetKind::Skateboard;
                const uint32_t thought = shirt ? 15 : 20;
                const int32_t r = PickActionTarget(nodeKind, 120.0f);
                if (r == ActionPick::Found) {
                    SetActivity(SkaterActivity::GoToTarget, 0);
                    PushThought(thought, true);
                    targetKind = kind;
                    return;
                }
                if (r < 5 && !GridComputing()) PushThought(thought + uint32_t(r), true);
            }
        }
        // The cooldown spaces out searches for something to skate. A failed search leaves it at
        // zero and starts the wait again, while a successful one sets it to 1, so the next pass
        // that gets this far can search at once.
        if (skatePickCooldown < 1.0f) {
            CGameWorld* world = GetCurrentWorld();
            skatePickCooldown += world && world->dt > 0.0f ? world->dt : 0.033f;
            return;
        }
        skatePickCooldown = 0.0f;
        if (PickSkateTarget()) {
            skatePickCooldown = 1.0f;
            SetActivity(SkaterActivity::Skate, 0);
        }
        return;
    }
    if (!PickExitFor(0xFFFFFFFFu, false)) ExitOrGiveUp();
}

// Only critical needs can turn a leaver back. The first one over its limit ends the check even if
// its search fails, so lesser needs are not tried and the skater keeps heading out.
void CSkater::ReconsiderWhileLeaving() {
    timeSinceDecision = 0.0f;
    if (evicted) return;
    if (injury > 0.96f) {
        if (PickActionTarget(SkateNodeKind::FirstAid, 9999999.0f) == ActionPick::Found) {
            targetKind = SkaterTargetKind::Doctor;
            SetActivity(SkaterActivity::GoToTarget, 0);
            PushThought(25, true);
            seekingHelp = 1;
        }
        return;
    }
    struct Need {
        float level;
        uint32_t nodeKind, kind, thought;
    };
    const Need needs[3] = {{bladder, SkateNodeKind::Pee, SkaterTargetKind::Bathroom, 10},
                           {thirst, SkateNodeKind::BuyDrink, SkaterTargetKind::Drink, 5},
                           {hunger, SkateNodeKind::BuyFood, SkaterTargetKind::Food, 0}};
    for (const Need& n : needs)
        if (n.level > 0.99f) {
            if (PickActionTarget(n.nodeKind, (n.level + 1.0f) * 60.0f) == ActionPick::Found) {
                targetKind = n.kind;
                SetActivity(SkaterActivity::GoToTarget, 0);
                PushThought(n.thought, true);
            }
            return;
        }
}

// The reservation is given up before the skater goes, or its node would stay blocked for the
// others.
void CSkater::LeavePark() {
    if (CSkaterChallengeEvents* challenge = RunningChallenge()) challenge->OnSkaterRemoved(int32_t(CGameObject::id));
    ReleaseReservedNode();
    StopRollingSound();
    MarkForDestroy();
}

void CSkater::StartCrash(float severity) {
    const bool player = IsPlayerControlled();
    if (!aiEnabled && !player) return;
    // The guard absorbs a single crash and is used up by it, so the next one takes effect.
    if (crashGuard) {
        crashGuard = 0;
        return;
    }
    movementMode = SkaterMovementMode::Crashed;
    pathMode = 0;
    // A visitor gets up again through CrashStep and its activity. The player's skater keeps its
    // activity and recovers in FollowGrindPath, where the cooldown is reset while the crash
    // animation plays.
    if (!player) {
        SetActivity(SkaterActivity::Crash, 0);
        skatePickCooldown = 0.0f;
    }
    timeSinceLanding = 0.0f;
    airSpinFlag = 0;
    animationSpeed = 1.0f;
    velocity.z += severity * tuning[14];
    // The sideways push has a random direction and a size of severity times tuning[15], so a
    // severity of 0.5 gives half that value.
    const float a = Random01() * 6.2831855f;
    velocity.x += std::sin(a) * severity * tuning[15];
    velocity.y += std::cos(a) * severity * tuning[15];
    // One draw picks both the animation and the sound, with k from 0 to 2 matching the files
    // crash_1 to crash_3.
    const int32_t k = platform::rand() % 3;
    PlayMove(MOVE_CRASH_FIRST + k, 0.0f, 0.2f, 1.0f);
    injury = Clamp01(injury + severity);
    CGameWorld* world = GetCurrentWorld();
    ResolveSkaterTricks(*this, false, false, world ? world->time : 0.0, airSpin);
    if (soundRank < kSoundSkaters) {
        char file[48];
        std::snprintf(file, sizeof file, "data/sounds/skating/crash_%d.wav", int(k + 1));
        PlaySkaterSoundFile(file);
    }
}

// Returns true when the landing turned into a crash. A ridden skater is judged by its pose and its
// unfinished trick, while a visitor is left to chance.
bool CSkater::JudgeLanding(float v, float, float) {
    if (IsPlayerControlled()) {
        if (movementMode == SkaterMovementMode::Grinding) return false;
        const float s = Clamp01(std::fabs(v) * 0.1f);
        // The tolerance moves from tuning[30] for a soft touch to tuning[29] at an impact of 10 or
        // more. An impact of 5 gives the midpoint.
        const float tolerance = tuning[30] + (tuning[29] - tuning[30]) * s;
        const CVector3 up = transform.row[2], forward = transform.row[0];
        const float tilt = std::acos(std::clamp(contactNormal.Dot(up), -1.0f, 1.0f));
        float veer = 0.0f;
        // At low speed the direction of the velocity says little about how the board is pointing,
        // so it is not held against the player.
        if (velocity.ApproxLength() > 1.5f)
            veer = std::acos(std::clamp(velocity.Normalized().Dot(forward), -1.0f, 1.0f));
        float spinLeft = 0.0f;
        const uint32_t category = GetPlayingCategory();
        if (playingMove != MOVE_OLLIE && (category == MOVE_FLIP || category == MOVE_AIR_TRICK)) {
            const AnimTrack* track = GetSkaterMoveTrack(playingMove);
            const float rate = track && track->length > 0.0f ? 1.0f / track->length : 1.0f;
            // This measures how much of a trick is left. Progress of 1 gives 0, 0.8 gives 1 and
            // 0.4 gives 3, with a ceiling of 4. Dividing it by the tolerance makes a late flip
            // forgivable only when the tolerance is large enough.
            spinLeft = std::clamp(1.0f - (animationTime * rate - 0.8f) * 5.0f, 0.0f, 4.0f);
        }
        float badness;
        // With the skater within about 26 degrees of upright, tilt and veer are ignored. What
        // counts is the nose pointing into or out of the ground, which fails once the dot product
        // exceeds two thirds.
        if (up.z > 0.9f)
            badness = std::max(spinLeft / tolerance, std::fabs(contactNormal.Dot(forward)) * 1.5f);
        else
            badness = std::max({tilt / tolerance, veer / tolerance, spinLeft / tolerance});
        landingBadness = badness;
        if (badness > 1.0f) {
            StartCrash(0.5f);
            // StartCrash has just added its severity to the injury. It is cleared again so that a
            // failed landing does not leave the player's skater hurt.
            injury = 0.0f;
            return true;
        }
        return false;
    }
    if (pathMode == 3) return false;
    // One landing in ten fails, but not during a recording, which a random fall would spoil.
    // Multiplying two random values keeps most falls light, with 0.4 as the limit.
    if (Random01() < 0.1f && !scriptRecording.IsRecording()) {
        StartCrash(Random01() * Random01() * 0.4f);
        return true;
    }
    landingBadness = 0.1f;
    return false;
}

// The visitor waits for the crash animation to finish and then for time spent below tuning[18] to
// add up past tuning[27]. The activity ends when the decision pass chooses another one.
void CSkater::CrashStep() {
    if (IsAnimationFinished() == false && playingMove >= MOVE_CRASH_FIRST && playingMove < MOVE_CRASH_FIRST + 3) return;
    if (velocity.ApproxLength() < tuning[18]) {
        CGameWorld* world = GetCurrentWorld();
        skatePickCooldown += world && world->dt > 0.0f ? world->dt : 0.033f;
        if (skatePickCooldown > tuning[27]) DecideWhatToDo();
    }
}

void CSkater::InjuredStep(float dt) {
    // At least one step is spent lying down, because the timer is zero on the first. Injury falls
    // in UpdateNeeds, and dropping from 1 to 0.99 takes 48 minutes of park time.
    if (activityTimer != 0.0f && injury <= 0.99f) SetActivity(SkaterActivity::Decide, 0);
    activityTimer += dt;
}

void CSkater::GetActivityText(char* buffer, size_t size) const {
    if (!buffer || size == 0) return;
    const char* text = "";
    const TargetTexts& t = kTargetTexts[targetKind < 10 ? targetKind : 0];
    switch (activity) {
        case SkaterActivity::Decide: text = "Deciding what to do"; break;
        case SkaterActivity::Skate: text = "Skating"; break;
        case SkaterActivity::GoToTarget: text = targetKind < 10 ? t.going : "Skating"; break;
        case SkaterActivity::Queue: text = targetKind < 10 ? t.queue : "Standing in line"; break;
        case SkaterActivity::UseFacility: text = targetKind < 10 ? t.use : "Skating"; break;
        case SkaterActivity::Crash: text = "Crashing"; break;
        case SkaterActivity::Injured: text = "Injured"; break;
        default: break;
    }
    std::snprintf(buffer, size, "%s", text);
}

void CSkater::Evict() {
    if (evicted) return;
    PushThought(66, false);
    // The flag has to be set before the decision, which reads it to skip the needs and go straight
    // for an exit.
    evicted = 1;
    DecideWhatToDo();
}

// The admission price is spread over a park day instead of being paid at the gate. At a price of
// 40 and a 24 hour day, 60 seconds bring in about 0.028. The shares are below whole money, so they
// collect in a fraction.
void CSkater::PayAdmission(double s) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    const double share = s * double(park->gameState.admissionPrice) / (double(park->clock.GetHoursPerDay()) * 3600.0);
    park->gameState.moneyFraction += share;
    park->gameState.statistics[ParkStatistic::AdmissionEarned] += share;
}

// The skater waits until the node of the next step can be reserved, then moves on to it. On the
// last step there is nothing to wait for, so it goes straight back to travelling.
void CSkater::QueueStep() {
    if (pathIndex + 1 >= path.size()) {
        SetActivity(SkaterActivity::GoToTarget, 0);
        return;
    }
    if (ReserveNode(path[pathIndex + 1].node)) {
        SetActivity(SkaterActivity::GoToTarget, 0);
        AdvancePathStep();
    }
}

void CSkater::RestRotation(float dt) {
    CVector3 d = lookAtPoint - transform.translation;
    const float metric = d.ApproxLength();
    d = d / (metric > 0.0f ? metric : 1.0f);
    const float side = d.Dot(transform.row[1]);
    // Within this band the skater counts as facing the point. Without it, the turn would swing
    // from one side to the other around the target.
    if (std::fabs(side) <= 0.05f) return;
    transform.RotateLocalZ(side >= 0.0f ? -dt : dt);
}

// The stay is spread over many calls, told apart by activityTimer. Each path that returns has to
// add dt, or the next call would take itself for the first and start the stay again.
void CSkater::UseFacility(float dt) {
    CSkatePathNode* node = pathIndex < path.size() ? path[pathIndex].node : nullptr;
    CGameWorld* world = GetCurrentWorld();
    auto* section = node && node->ownerSectionId != -1 && world
                        ? dynamic_cast<CSkatableSection*>(world->GetObjectById(uint32_t(node->ownerSectionId)))
                        : nullptr;
    const bool first = activityTimer == 0.0f;
    if (first) {
        if (section)
            if (auto* owned = dynamic_cast<CObjectSkatePathNode*>(node)) {
                const CXForm world = section->GetWorldTransform().Compose(owned->localTransform);
                const CVector3 at = transform.translation;
                transform = world;
                // Composing with the node also brings in its position. The skater's own is put
                // back, so it turns to face as the node does without jumping.
                transform.translation = at;
            }
        PlayMove(MOVE_IDLE, 0.0f, 0.2f, 1.0f);
    }
    if (targetKind < SkaterTargetKind::Food || targetKind > SkaterTargetKind::Doctor) {
        SetActivity(SkaterActivity::Skate, 0);
        AdvancePathStep();
        activityTimer += dt;
        return;
    }
    auto* facility = dynamic_cast<CSkatableFacility*>(section);
    if (targetKind == SkaterTargetKind::Rest) {
        if (first) {
            activityTimer += dt;
            return;
        }
        // The exact comparison works because UpdateNeeds clamps tiredness at zero, so a rest
        // reaches that value and does not step past it.
        if (tiredness != 0.0f) {
            fidgetTimer += dt;
            // The limit is drawn anew on each tick, between 5 and 10 seconds, so resting skaters
            // do not all look around in step.
            if (fidgetTimer > (Random01() + 1.0f) * 5.0f) {
                fidgetTimer = 0.0f;
                // Looking straight ahead is the default and causes no turn. It is replaced only if
                // another skater holds a square nearby.
                lookAtPoint = transform.translation + transform.row[0];
                CGrid* grid = GetSkaterGrid();
                const CVector3& p = transform.translation;
                if (CGridSquare* under = grid ? grid->GetSquareAtPosition(p.x + 0.5f, p.y + 0.5f, p.z) : nullptr) {
                    const int32_t startAt = platform::rand() % 9;
                    for (int32_t k = 0; k < 9; ++k) {
                        // The nine cells are the square below and its neighbours. Cell 5 is one
                        // column on in the same row, and cell 4 is the middle. Starting at a
                        // random cell keeps the skater from favouring the same direction.
                        const int32_t cell = (startAt + k) % 9;
                        CGridSquare* s = grid->GetSquare(under->column + cell % 3 - 1, under->row + cell / 3 - 1);
                        if (s && s->reservingSkaterId != -1 && s->reservingSkaterId != int32_t(CGameObject::id)) {
                            lookAtPoint = CVector3(s->position.x, s->position.y, p.z);
                            break;
                        }
                    }
                }
            }
            RestRotation(dt);
            activityTimer += dt;
            return;
        }
        HideSkaterThoughtGroup(*records, 6);
        PlayMove(MOVE_PUT_DOWN_BOARD, 0.0f, 0.2f, 1.0f);
        SetActivity(SkaterActivity::Skate, 0);
        ReleaseReservedNode();
        AdvancePathStep();
        activityTimer += dt;
        return;
    }
    const FacilityUse use = UseFor(targetKind);
    if (first) {
        if (targetKind == SkaterTargetKind::Bathroom && facility && facility->definition &&
            facility->definition->kind == kBathroomKind)
            CBoundedObject::flags &= ~CollisionFlags::Drawable;
        activityTimer += dt;
        return;
    }
    if (!(activityTimer > use.wait)) {
        activityTimer += dt;
        return;
    }
    if (facility) {
        // The fee is cut to a whole amount first, so what the skater loses equals what the park
        // receives.
        const float fee = std::trunc(facility->ChargeUseFee());
        cash -= fee;
        if (CSkatePark* park = GetSkatePark()) {
            park->AddMoney(fee);
            park->gameState.statistics[ParkStatistic::ConcessionsEarned] += fee;
        }
    }
    // The need is reached through a member pointer, which is null for shirts and skateboards
    // because buying them relieves nothing.
    if (use.need) this->*use.need = 0.0f;
    if (targetKind == SkaterTargetKind::Doctor) seekingHelp = 0;
    // The flag is set for any bathroom, including one that did not hide the skater, where setting
    // it again changes nothing.
    if (targetKind == SkaterTargetKind::Bathroom) CBoundedObject::flags |= CollisionFlags::Drawable;
    HideSkaterThoughtGroup(*records, use.thoughtGroup);
    PlayMove(MOVE_WALK, 0.0f, 0.2f, 1.0f);
    SetActivity(SkaterActivity::Skate, 0);
    ReleaseReservedNode();
    AdvancePathStep();
    activityTimer += dt;
}
