// The two park-wide career goals: the cash challenge (the park's money above a sum) and the
// rating challenge (the park's rating above 500, 700 or 800). The park runs as in free play;
// both keep their target and career entry in saved parks.
#pragma once

#include <cstdint>
#include <vector>

#include "game/play/ChallengeLogic.h"

constexpr int32_t kDefaultTargetCash = 20000;
// What the money cheat puts above the target.
constexpr int32_t kForcedWinMargin = 10000;
constexpr float kForcedRatingInput = 10000.0f;

// The target and career index as the saved park's challenge part holds them (8 bytes).
void WriteTargetChallengeState(std::vector<uint8_t>& out, uint32_t target, uint32_t careerIndex);
// Both words, or neither when the part is cut short (the reader then reports the failure).
bool ReadTargetChallengeState(platform::ByteReader& in, uint32_t& target, uint32_t& careerIndex);

// What a park-wide challenge allows: everything free play does.
class CParkGoalChallenge : public CChallengeLogic {
public:
    void Setup() override {}
    bool SpawnsVisitors() override { return true; }
    bool AllowsSponsorships() override { return true; }
    bool AllowsSelling() override { return true; }
    bool AllowsBuilding() override { return true; }
    bool CountsAsCompleted() override { return true; }
    bool ShowsVictoryBanner() override { return true; }

protected:
    // The tick's time goes to the profile's challenge time while the park is in play.
    void CountChallengeTime(float dt, bool introCounts);
};

class CCashChallengeLogic : public CParkGoalChallenge {
public:
    CCashChallengeLogic() : CCashChallengeLogic(kDefaultTargetCash) {}
    explicit CCashChallengeLogic(int32_t target) : targetCash(target) { kind = ChallengeKind::Cash; }

    void Tick(float dt) override;
    bool IsGoalReached() override;
    void ForceWin() override;
    void WriteState(std::vector<uint8_t>& out) override;
    void ReadState(platform::ByteReader& in) override;
    int32_t GetTargetValue() const override { return targetCash; }

    int32_t targetCash = kDefaultTargetCash;
};

class CBrannicChallengeLogic : public CParkGoalChallenge {
public:
    explicit CBrannicChallengeLogic(uint32_t target);

    void Tick(float dt) override;
    bool IsGoalReached() override;
    void ForceWin() override;
    void WriteState(std::vector<uint8_t>& out) override;
    void ReadState(platform::ByteReader& in) override;
    int32_t GetTargetValue() const override { return int32_t(targetRating); }

    uint32_t targetRating = 500;
    // Set by the win cheat. The forced inputs last only until the next averages or ratings update,
    // and a park without skaters rates 500 whatever they are, so the goal test honours the cheat
    // itself.
    bool winForced = false;
};

// The rating target of kinds 1 to 3; 500 for any other kind.
uint32_t RatingTargetOfKind(int32_t kind);
