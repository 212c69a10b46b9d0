// The exhibition: the player rides one skater for 90 seconds in a prepared park against nine
// computer skaters of rising skill, then the results screen ranks them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/XForm.h"
#include "game/play/ChallengeLogic.h"

class CExhibitionResults;

constexpr const char* kExhibitionSectionsFile = "exhibitionchallengesections.bin";
constexpr const char* kFiveSecondBeep = "data/sounds/skating/five_second_beep.wav";

constexpr uint32_t kExhibitionCompetitors = 9;

class CExhibitionChallenge : public CChallengeLogic {
public:
    static constexpr float kRunSeconds = 90.0f;
    static constexpr int32_t kDefaultRequiredRank = 10;

    explicit CExhibitionChallenge(const ChallengeParameters& parameters);

    void Tick(float dt) override;
    void Setup() override;
    bool IsGoalReached() override { return finished != 0; }
    bool SpawnsVisitors() override { return false; }
    bool AllowsSponsorships() override { return false; }
    bool AllowsSelling() override { return false; }
    bool AllowsBuilding() override { return false; }
    bool CountsAsCompleted() override { return false; }
    bool ShowsVictoryBanner() override { return false; }
    // The run is the skater's to the end: the follow key keeps the ride and Escape pauses it.
    bool TakesOverInput() override { return true; }
    void ForceWin() override;
    void WriteState(std::vector<uint8_t>&) override {}
    void ReadState(platform::ByteReader&) override {}
    bool IsResultsScreenOpen() override;

    float remainingTime = 0.0f;
    uint8_t finished = 0;
    std::vector<CXForm> competitorStarts;
    CExhibitionResults* resultsLayer = nullptr;  // on the layer stack while open
    int32_t requiredRank = kDefaultRequiredRank;
    int32_t beepCount = 0;
    uint32_t playerSkaterId = 0;
    CXForm playerStart{CVector3()};
    // The run ended with time left because the skater left the park (fell into the water).
    bool skaterLost = false;
};
