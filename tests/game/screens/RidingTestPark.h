// A park with one skater the player rides, the in-game logic at the bottom of the stack and the
// working directory in a fresh folder, for the riding screens.
#pragma once

#include <string>

#include "game/play/GameLogic.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/TrickHistory.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/TempFolder.h"

namespace ridingtest {

struct RidingPark : skatertest::SkaterPark {
    testsupport::TempFolder folder;
    CSkater* skater = nullptr;

    RidingPark() {
        folder.MakeCurrent();
        park->gameLogic = &logic;
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
        park->layers.push_back(&logic);
        skater = SpawnAt(4, 4);
        logic.selectedSkaterId = Id();
        logic.skaterControl = true;
    }
    ~RidingPark() {
        for (size_t i = park->layers.size(); i-- > 1;) delete park->layers[i];
        park->layers.clear();
        park->gameLogic = nullptr;
    }
    int32_t Id() const { return int32_t(skater->CGameObject::id); }
    CTrickHistory& History() { return GetSkaterTrickHistory(skater->Records()); }
};

}  // namespace ridingtest
