/*
 * Builds the items a challenge scatters in the park and passes each pickup on to the running
 * challenge. RegisterChallengeItems stores one object per item type under a fixed id. When one is
 * collected, its OnCollected looks up the current challenge and changes that challenge's counters
 * or clock, so the items keep no score themselves. Registration needs the world's resources and
 * the running park in place, since meshes are resolved as the items are built.
 */
#include "game/play/ChallengePickups.h"

#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/MeshInstance.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeCourse.h"
#include "game/play/GameLogic.h"
#include "game/play/GemHunter.h"
#include "game/play/ObstacleCourse.h"

namespace {

// The cast gives null when no challenge runs or one of another kind does, so a pickup then simply
// has no effect on any score.
template <class Challenge>
Challenge* RunningChallenge() {
    CGameLogic* logic = GetGameLogic();
    return logic ? dynamic_cast<Challenge*>(logic->currentChallenge) : nullptr;
}

uint32_t RegisterResource(const char* path) {
    CGameWorld* world = GetCurrentWorld();
    // A null path is an expected input: it comes from GetChallengeFlagMesh for terrains that have
    // no flag, and leads to an item without a model.
    if (!path || !world || !world->resources) return kNoItemResource;
    std::string name = path;
    const int32_t index = world->resources->Register(name);
    return index < 0 ? kNoItemResource : uint32_t(index);
}

const char* FlagMeshOfRunningPark() {
    CSkatePark* park = GetSkatePark();
    // Without a park the index falls back to 0, which has no flag mesh and so gives null.
    return GetChallengeFlagMesh(park ? park->terrainIndex : 0);
}

}  // namespace

const char* GetChallengeFlagMesh(int32_t terrainIndex) {
    static const char* const kFlags[] = {
        "data/objects/flags/california.mesh", "data/objects/flags/mayan.mesh", "data/objects/flags/china.mesh",
        "data/objects/flags/russia.mesh",     "data/objects/flags/france.mesh", "data/objects/flags/rome.mesh",
        "data/objects/flags/newyork.mesh",
    };
    // The table starts at terrain 3: index 3 reads entry 0, 5 reads entry 2 and 9 reads entry 6. A
    // mesh added to the table needs this upper limit raised with it.
    if (terrainIndex < 3 || terrainIndex > 9) return nullptr;
    return kFlags[terrainIndex - 3];
}

CChallengeItem::CChallengeItem(const char* meshPath, const char* sound, bool frameZero) : soundPath(sound) {
    usedOnPickup = 1;
    const uint32_t mesh = RegisterResource(meshPath);
    SetModel(mesh);
    // Remembers the resource the item was built with; RegisterChallengeItems compares it to decide
    // whether a flag still suits the park.
    model = mesh;
    // An item whose mesh could not be resolved may have no instance, hence the test before the
    // texture frame is set.
    if (frameZero && instance) instance->SetTextureFrame(0, 0, true);
}

void CChallengeItem::PlayPickupSound() { PlayChallengeSound(soundPath); }

CChallengeFlag::CChallengeFlag() : CChallengeItem(FlagMeshOfRunningPark(), "data/sounds/skating/flag.wav", false) {}

CObstacleCourseCoin::CObstacleCourseCoin()
    : CChallengeItem("data/objects/coin.mesh", "data/sounds/skating/coin.wav", true) {}

void CObstacleCourseCoin::OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) {
    if (auto* c = RunningChallenge<CObstacleChallengeLogic>()) c->coinsCollected += 1;
}

CObstacleCourseStopwatch::CObstacleCourseStopwatch()
    : CChallengeItem("data/objects/watch.mesh", "data/sounds/skating/coin_blue.wav", true) {}

void CObstacleCourseStopwatch::OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*,
                                           uint32_t) {
    // Gives time back by lowering the time used and leaves the limit alone. There is no floor at
    // 0, so a watch taken very early carries its surplus forward.
    if (auto* c = RunningChallenge<CObstacleChallengeLogic>()) c->elapsed -= kStopwatchSeconds;
}

CObstacleCourseMultiCoin::CObstacleCourseMultiCoin()
    : CChallengeItem("data/objects/coinred.mesh", "data/sounds/skating/coin_red.wav", true) {}

void CObstacleCourseMultiCoin::OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*,
                                           uint32_t) {
    // Adds to the same counter as the plain coin, so one of these counts as kMultiCoinValue coins
    // toward the target.
    if (auto* c = RunningChallenge<CObstacleChallengeLogic>()) c->coinsCollected += kMultiCoinValue;
}

CGemHunterTimeExtendCoin::CGemHunterTimeExtendCoin()
    : CChallengeItem("data/objects/watch.mesh", "data/sounds/skating/coin_blue.wav", true) {}

void CGemHunterTimeExtendCoin::OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*,
                                           uint32_t) {
    if (auto* c = RunningChallenge<CGemHunterChallenge>()) {
        // The gem hunt keeps the time left rather than the time used, so here the bonus is added.
        // Its size comes from the challenge, not from a constant: with 20 seconds left and 15 per
        // coin, 35 remain.
        c->remaining += c->extensionPerCoin;
        c->extendCoinsCollected += 1;
    }
}

CGemHunterGoalGem::CGemHunterGoalGem()
    : CChallengeItem("data/objects/JewelA.mesh", "data/sounds/skating/diamond.wav", true) {}

void CGemHunterGoalGem::OnCollected(CGameObject*, CActiveCollisionObject*, const CXForm*, const CVector3*, uint32_t) {
    if (auto* c = RunningChallenge<CGemHunterChallenge>()) c->gemsCollected += 1;
}

// Can be called for each new level: a slot that already holds the right type is kept, while an
// empty one or one holding another type is filled anew.
void RegisterChallengeItems() {
    // The flag's mesh follows the park, so a flag of another park is made again.
    auto* flag = dynamic_cast<CChallengeFlag*>(GetItemById(ChallengeItem::Flag));
    const char* flagMesh = FlagMeshOfRunningPark();
    // The comparison relies on a path registering to the same index each time. Moving from terrain
    // 3 to 5 changes the path, so the index differs and a new flag is made.
    if (!flag || flag->model != RegisterResource(flagMesh)) RegisterItem(ChallengeItem::Flag, new CChallengeFlag);
    // Coins, watches and gems look the same in every park, so the type alone decides and their
    // models are not checked again.
    if (!dynamic_cast<CObstacleCourseCoin*>(GetItemById(ChallengeItem::Coin)))
        RegisterItem(ChallengeItem::Coin, new CObstacleCourseCoin);
    if (!dynamic_cast<CObstacleCourseStopwatch*>(GetItemById(ChallengeItem::Stopwatch)))
        RegisterItem(ChallengeItem::Stopwatch, new CObstacleCourseStopwatch);
    if (!dynamic_cast<CObstacleCourseMultiCoin*>(GetItemById(ChallengeItem::MultiCoin)))
        RegisterItem(ChallengeItem::MultiCoin, new CObstacleCourseMultiCoin);
    if (!dynamic_cast<CGemHunterTimeExtendCoin*>(GetItemById(ChallengeItem::TimeExtendCoin)))
        RegisterItem(ChallengeItem::TimeExtendCoin, new CGemHunterTimeExtendCoin);
    if (!dynamic_cast<CGemHunterGoalGem*>(GetItemById(ChallengeItem::Gem)))
        RegisterItem(ChallengeItem::Gem, new CGemHunterGoalGem);
}
