// A challenge whose answers a test sets: the goal, what it allows, whether a reached goal counts
// and shows the banner, an open results screen; it counts its set-ups and the wins it is forced to.
#pragma once

#include <cstdint>
#include <vector>

#include "game/play/ChallengeLogic.h"

namespace screentest {

class TestChallenge : public CChallengeLogic {
public:
    void Setup() override { ++setups; }
    bool IsGoalReached() override { return goal; }
    bool SpawnsVisitors() override { return true; }
    bool AllowsSponsorships() override { return sponsors; }
    bool AllowsSelling() override { return selling; }
    bool AllowsBuilding() override { return building; }
    bool CountsAsCompleted() override { return counts; }
    bool ShowsVictoryBanner() override { return banner; }
    void ForceWin() override { ++wins; }
    void WriteState(std::vector<uint8_t>&) override {}
    void ReadState(platform::ByteReader&) override {}
    bool IsResultsScreenOpen() override { return results; }

    bool goal = false, counts = true, banner = true, results = false, selling = true, building = true, sponsors = true;
    int wins = 0, setups = 0;
};

}  // namespace screentest
