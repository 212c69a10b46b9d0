// The gem hunt: one skater against a countdown collects every gem of a prepared park; blue coins
// add seconds. The run ends with the last gem, at zero or when the player leaves the skater's
// view, and the results screen judges it and offers a new run or the way back to the career.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/play/ChallengeCourse.h"
#include "game/play/ChallengeLogic.h"

class CGemHunterResults;
class CPickupItem;
class CUITextField;

constexpr const char* kGemLayoutFile = "gemhuntersections.bin";
constexpr const char* kGemResultsBank = "data/ui/GemHunterResults/GemHunterResults.bin";

class CGemHunterChallenge : public CTimedRunChallenge {
public:
    CGemHunterChallenge(float timeLimit, float extensionPerCoin, int32_t gemsNeeded = -1);

    void Init(bool authoritative) override;
    void Tick(float dt) override;
    void Setup() override;
    bool IsGoalReached() override { return finished != 0; }
    void ForceWin() override;

    void SetFinished() { finished = 1; }
    void FormatGemCount(std::string& out) const;
    void FormatExtendCoinCount(std::string& out) const;
    // Every gem placed was collected; never without gems to collect.
    bool RunPassed() const;

    float elapsed = 0.0f;
    float remaining;
    float timeLimit;
    uint8_t buzzerPlayed = 0;
    uint32_t beepsPlayed = 0;
    uint32_t extendCoinsCollected = 0;
    uint32_t gemsCollected = 0;
    int32_t gemsNeeded;
    float extensionPerCoin;
    uint8_t runStarted = 0;
    uint8_t finished = 0;
    std::vector<CPickupItem*> extendCoins, gems;
    CUITextField* gemsField = nullptr;
    CUITextField* timeField = nullptr;
    bool locationsMissing = false;
};

class CGemHunterResults : public CChallengeResults {
public:
    explicit CGemHunterResults(CGemHunterChallenge* challenge);
    void Update(float dt) override;

    CGemHunterChallenge* challenge;  // not owned
};
