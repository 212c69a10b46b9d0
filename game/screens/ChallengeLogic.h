// A running challenge: a layer above the in-game logic that sets the goal and says what the
// player may do meanwhile. Each kind answers the questions below.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/runtime/GameActionLayer.h"

namespace platform {
class ByteReader;
}

class CChallengeLogic : public CUIActionLayer {
public:
    CChallengeLogic() = default;
    ~CChallengeLogic() override = default;

    virtual void Setup() = 0;
    virtual bool IsGoalReached() = 0;
    virtual bool SpawnsVisitors() = 0;
    virtual bool AllowsSponsorships() = 0;
    virtual bool AllowsSelling() = 0;
    virtual bool AllowsBuilding() = 0;
    virtual bool CountsAsCompleted() = 0;
    virtual bool TakesOverInput() { return false; }
    virtual bool ShowsVictoryBanner() { return true; }
    virtual void OnSkaterTrick(int32_t moveIndex) { (void)moveIndex; }
    virtual void OnSkaterRemoved(int32_t skaterId) { (void)skaterId; }
    virtual void ForceWin() = 0;
    virtual void WriteState(std::vector<uint8_t>& out) = 0;
    virtual void ReadState(platform::ByteReader& in) = 0;
    virtual bool IsResultsScreenOpen() { return false; }
    // The goal the heads-up display shows: the target cash or rating; 0 for kinds without one.
    virtual int32_t GetTargetValue() const { return 0; }

    int32_t kind = -1;  // 0 flag ... 8 gem hunter
    int32_t careerIndex = -1;
    uint8_t running = 0;
    uint8_t victoryBannerShown = 0;
};
