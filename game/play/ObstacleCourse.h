// The obstacle course: a timed run on one skater through a prepared park, collecting coins (a red
// multi-coin counts five) and stopwatches (five seconds back) and ending in the finish box under
// the trophy with enough coins. The run ends in the finish or when the player leaves the skater's
// view; the results screen then judges it and offers a new run or the way back to the career.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "game/play/ChallengeCourse.h"
#include "game/play/ChallengeLogic.h"

class CObstacleCourseResults;
class CPickupItem;
class CStructureBody;
class CUITextField;

constexpr const char* kObstacleLayoutFile = "obstaclechallengesections.bin";
constexpr const char* kTrophyMesh = "data/objects/trophy.mesh";
constexpr const char* kObstacleResultsBank = "data/ui/ObstacleCourseResults/ObstacleCourseResults.bin";
constexpr float kStopwatchSeconds = 5.0f;
constexpr int32_t kMultiCoinValue = 5;

class CObstacleChallengeLogic : public CTimedRunChallenge {
public:
    CObstacleChallengeLogic(float timeLimit, uint32_t coinsNeeded);

    void Init(bool authoritative) override;
    void Tick(float dt) override;
    // Clears the counters and any earlier course, places the course afresh and starts a run.
    void Setup() override;
    bool IsGoalReached() override;
    void ForceWin() override;

    void OnResultsClosed();
    // The ridden skater stands inside the finish box, bounds included.
    bool IsSkaterInFinish();
    void FormatCoinCount(std::string& out) const;
    // Within a second of the limit, enough coins and in the finish; never without the course's
    // location file.
    bool RunPassed();

    float timeLimit;
    float elapsed = 0.0f;
    uint32_t coinsCollected = 0;
    uint32_t coinsNeeded;
    uint8_t twentySecondWarningPlayed = 0;
    uint8_t buzzerPlayed = 0;
    uint32_t beepsPlayed = 0;
    uint8_t runStarted = 0;
    uint8_t finished = 0;
    std::vector<CPickupItem*> coins, stopwatches, multiCoins;
    CVector3 finishA, finishB;
    CUITextField* coinsField = nullptr;
    CUITextField* timeField = nullptr;
    CUITextField* outOfTimeField = nullptr;
    CStructureBody* trophy = nullptr;
    bool locationsMissing = false;
};

class CObstacleCourseResults : public CChallengeResults {
public:
    explicit CObstacleCourseResults(CObstacleChallengeLogic* challenge);
    void Update(float dt) override;

    CObstacleChallengeLogic* challenge;  // not owned
};
