// Visitors come on their own: how many the park holds follows from its ratings, how often they
// come from the admission price and how full the park is.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/DebugFlags.h"
#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/skaters/Skater.h"
#include "platform/Random.h"
#include "platform/Window.h"

// Lets at most one visitor in per tick, once the simulated time since the last arrival exceeds an
// interval that grows with the price and with how full the park is. The debug keys at the end
// bypass both the limit and the interval.
void CGameLogic::UpdateArrivals(float dt) {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    ParkGameState& state = park->gameState;
    const int32_t c = int32_t(state.capacity);
    // The average of the two ratings scales the capacity: ratings of 0.5 and 0.5 with a capacity
    // of 20 give 10.01, cut to 10. The small addend keeps a product just under a whole number from
    // losing one.
    const int32_t m = int32_t((state.variety + state.connectivity + 0.001f) * 0.5f * float(c));
    const int32_t n = int32_t(GetSkaterList().size());
    state.arrivalAccumulator += park->clock.ToSimSeconds(dt);
    const int32_t limit = std::min(m, 50);
    // Passing this test means m is above n and at least 1, so neither division below can be by
    // zero.
    if (limit > n) {
        // The floor of 0.5 makes all prices up to 20 count alike. At a price of 40, with 5 of 10
        // places taken, the interval is 1.0 * 1800 / 0.5 = 3600 simulated seconds.
        const float p = std::max(state.admissionPrice * 0.025f, 0.5f);
        const double q = double(n) / double(m);
        const double interval = double(p) * 1800.0 / (1.0 - q);
        const bool visitorsMayCome =
            currentChallenge ? currentChallenge->SpawnsVisitors() : !arrivalsStopped;
        // Time is reset only by a spawn that succeeds. It goes on adding up while the park is full
        // or visitors are held back, so the next one may come as soon as that ends.
        if (visitorsMayCome && interval < state.arrivalAccumulator && SpawnSkaterAtEntrance(false))
            state.arrivalAccumulator = 0.0;
    }
    if (!DebugGameOn || !platform::IsKeyDown(platform::VK_MENU)) return;
    struct DebugSpawn {
        uint32_t key;
        float CSkater::*need;
        float value;
    };
    static const DebugSpawn spawns[] = {{'S', nullptr, 0.0f},
                                        {'I', &CSkater::injury, 0.95f},
                                        {'P', &CSkater::bladder, 0.95f},
                                        {'H', &CSkater::hunger, 0.95f},
                                        {'K', nullptr, 1.0f},
                                        {'T', &CSkater::tiredness, 0.47f}};
    for (const DebugSpawn& d : spawns) {
        if (!platform::WasKeyPressed(d.key)) continue;
        CSkater* skater = SpawnSkaterAtEntrance(false);
        if (!skater) continue;
        // Keys with a need member set that one value; K has none and raises every skill instead.
        if (d.need) skater->*d.need = d.value;
        else if (d.key == 'K') std::fill(std::begin(skater->stats.skill), std::end(skater->stats.skill), 1.0f);
    }
}

namespace {

// The rest of a spawn once the skater is built and placed: its mesh, look, name, and the world.
CSkater* FinishSpawn(CSkater* skater, const CXForm& placement, bool monkey) {
    CSkatePark* park = GetSkatePark();
    // Takes over the skater: on failure it is deleted here and the caller gets null.
    if (!park || !skater->LoadMesh(placement, nullptr, monkey)) {
        delete skater;
        return nullptr;
    }
    skater->PickRandomTextures(true);
    const uint32_t number = park->gameState.nextSkaterNumber;
    std::snprintf(skater->name, sizeof skater->name, "Skater #%d", int(number));
    DebugPrintf("Skater #%i spawned.\n", int(number));  // a line of its own, as every diagnostic
    // Advanced only after the mesh has loaded, so a failed spawn uses up no number.
    ++park->gameState.nextSkaterNumber;
    park->AddObject(skater, kNoObjectId);
    return skater;
}

}  // namespace

CSkater* CGameLogic::SpawnSkaterAtEntrance(bool monkey) {
    CGrid* grid = GetParkGrid();
    // Checked before the skater is allocated, and an empty list would make the modulo below divide
    // by zero.
    if (!grid || grid->entrances.empty()) return nullptr;
    CSkater* skater = new CSkater;
    CXForm placement;
    const CGridSquare* e = grid->entrances[size_t(platform::rand()) % grid->entrances.size()];
    placement.translation = e->position + CVector3(0.5f, 0.5f, 2.0f);
    placement.TurnToward(placement.translation + CVector3(1.0f, 1.0f, 0.0f), true);
    return FinishSpawn(skater, placement, monkey);
}

CSkater* CGameLogic::SpawnSkaterAtTransform(const CXForm& transform, bool monkey) {
    return FinishSpawn(new CSkater, transform, monkey);
}
