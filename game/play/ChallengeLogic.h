// A running challenge: a layer above the in-game logic that sets the goal and says what the
// player may do meanwhile. Each kind answers the questions below; the base keeps the clocks, the
// win cheat and the victory banner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/runtime/GameActionLayer.h"
#include "game/park/PlayState.h"

namespace platform {
class ByteReader;
}
class CSprite;
class CSpriteBank;

namespace ChallengeKind {
constexpr int32_t Flag = 0;
constexpr int32_t Rating500 = 1;
constexpr int32_t Rating700 = 2;
constexpr int32_t Rating800 = 3;
constexpr int32_t MonkeySee = 4;
constexpr int32_t Exhibition = 5;
constexpr int32_t Cash = 6;
constexpr int32_t ObstacleCourse = 7;
constexpr int32_t GemHunter = 8;
constexpr int32_t Count = 9;  // also the base's "no kind yet"
}  // namespace ChallengeKind

constexpr const char* kChallengeVictoryBank = "data/ui/challengevictory/challengevictory.bin";
constexpr int32_t kVictoryBannerId = 12345;
// Input earlier than this after the banner appeared does not dismiss it (seconds).
constexpr float kBannerDismissDelay = 1.0f;

class CChallengeLogic : public CUIActionLayer, public CSkaterChallengeEvents {
public:
    CChallengeLogic();
    ~CChallengeLogic() override;

    // The world ticks layers through their update; every kind's tick calls this one first.
    void Update(float dt) override { Tick(dt); }
    virtual void Tick(float dt);
    // Any event more than a second into the victory banner leaves the level for the career.
    void HandleInput(const InputEvent& event) override;

    virtual void Setup() = 0;
    virtual bool IsGoalReached() = 0;
    virtual bool SpawnsVisitors() = 0;
    virtual bool AllowsSponsorships() = 0;
    virtual bool AllowsSelling() = 0;
    virtual bool AllowsBuilding() = 0;
    virtual bool CountsAsCompleted() = 0;
    virtual bool TakesOverInput() { return false; }
    virtual bool ShowsVictoryBanner() { return true; }
    virtual void ForceWin() = 0;
    virtual void WriteState(std::vector<uint8_t>& out) = 0;
    virtual void ReadState(platform::ByteReader& in) = 0;
    virtual bool IsResultsScreenOpen() { return false; }
    // The goal the heads-up display shows: the target cash or rating; 0 for kinds without one.
    virtual int32_t GetTargetValue() const { return 0; }

    // The challenge introduction is open in front of the challenge.
    bool IsIntroShown();
    // The park stands still: the introduction or the kind's results screen is open.
    bool HoldsThePark();
    // The picture centred on a black screen, frame 1 when a new park was unlocked; every other
    // layer goes inactive.
    void ShowVictoryBanner(bool newParkUnlocked);

    uint32_t careerIndex = 0;
    int32_t kind = ChallengeKind::Count;
    uint32_t reserved[2] = {};
    float challengeClock = 0.0f;
    CGameActionLayer* introLayer = nullptr;  // not owned
    CSpriteBank* victoryBank = nullptr;      // owned
    CSprite* victorySprite = nullptr;        // belongs to the victory bank
    uint8_t bannerShown = 0;
    float bannerClock = 0.0f;
};

// What the career list's parameter text says to a kind: kinds 5 and 6 read the whole text as a
// decimal integer (the required rank, the target cash); kinds 7 and 8 read two fields separated by
// commas or line feeds (the time limit, then the coins to collect or the seconds an extension coin
// adds). Missing values are 0; texts are cut to 255 characters.
struct ChallengeParameters {
    bool hasText = false;
    int32_t value = 0;
    float timeLimit = 0.0f;
    float secondField = 0.0f;
};
ChallengeParameters ParseChallengeParameters(int32_t kind, const char* text);

// Builds the challenge of a kind (0..8) from its parameters; null where no kind is made.
using ChallengeMaker = std::function<CChallengeLogic*(int32_t kind, const ChallengeParameters& parameters)>;
void SetChallengeMaker(ChallengeMaker maker);
// A new challenge of that kind, made the in-game logic's current challenge and set up at once;
// null for a kind outside 0..8 (or one no maker makes), changing nothing. The caller sets the
// career index and adds the layer.
CChallengeLogic* CreateChallengeLogic(int32_t kind, const char* text);

// The in-game logic's answer to a reached goal: a counted completion is recorded, then the
// banner, the final victory (a new park unlocked from the last park) or back to the career.
void HandleChallengeGoalReached(CChallengeLogic* challenge);

// Records a completed challenge in the player's profile and answers whether a park got newly
// unlocked. Without a recorder nothing is recorded and no park unlocks.
using ChallengeCompletionRecorder = std::function<bool(int32_t terrainIndex, uint32_t careerIndex)>;
void SetChallengeCompletionRecorder(ChallengeCompletionRecorder recorder);
// Records through the installed recorder; false (nothing recorded) without one.
bool RecordChallengeCompletion(int32_t terrainIndex, uint32_t careerIndex);

// Adds to the player's time in challenges, kept in the profile for the final victory.
void AddChallengeTime(float dt);

// A challenge's ride sees as far as the settings screen chose: the configured skate-camera
// follow flag and distance go into the park before the ride starts.
void UseConfiguredSkateCamera();

// Ends the level: the pointer shows, the music stops, every layer closes, the environment goes
// and next is pushed.
void LeaveLevelFor(CGameActionLayer* next);
// The screen a finished or abandoned challenge returns to (through the play's screen makers).
CGameActionLayer* CreateCareerScreen();

// The career screen's texts: "*DONE*  " in front when done, cut to the buffer; a kind outside
// 0..8 leaves only the prefix. The description's "%d" becomes the parameter.
void GetChallengeName(int32_t kind, bool done, char* buffer, size_t size);
void GetChallengeDescription(int32_t kind, int32_t parameter, char* buffer, size_t size);
