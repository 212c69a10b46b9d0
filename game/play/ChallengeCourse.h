// What the riding challenges (flags, coins, gems) share: their pick-ups in the world, the player's
// skater, the counters in the corner, their sounds, the challenge time and the results screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/runtime/GameActionLayer.h"
#include "game/play/ChallengeLogic.h"

class CFont;
class CPickupItem;
class CSkater;
class CTimedRunChallenge;
class CUITextField;
struct CXForm;

// The item ids of the challenge pick-ups.
namespace ChallengeItem {
constexpr uint32_t Flag = 0;
constexpr uint32_t Coin = 1;
constexpr uint32_t Stopwatch = 2;
constexpr uint32_t MultiCoin = 3;
constexpr uint32_t TimeExtendCoin = 4;
constexpr uint32_t Gem = 5;
}  // namespace ChallengeItem

namespace ChallengeSounds {
constexpr const char* TwentySeconds = "data/sounds/skating/twenty_second_timer.wav";
constexpr const char* Beep = "data/sounds/skating/five_second_beep.wav";
constexpr const char* Buzzer = "data/sounds/skating/buzzer.wav";
}  // namespace ChallengeSounds

constexpr uint32_t kNoSkater = 0xFFFFFFFFu;

// An active pick-up of the item at p, facing +x, with its respawn mode; not yet in the world.
CPickupItem* MakeChallengePickup(const CVector3& p, uint32_t itemId, uint32_t respawnMode);
// Hands the pick-up to the world.
void AddToWorld(CPickupItem* pickup);
// Marks every pick-up for destruction and empties the list.
void RemovePickups(std::vector<CPickupItem*>& pickups);
uint32_t CountInactive(const std::vector<CPickupItem*>& pickups);

// A kind-0 skater at the placement, made the followed skater and ridden by the player at once,
// seen as far as the settings say; its object ID, or kNoSkater when none could be made. A
// releasable ride ends with the follow key (under its hint); a timed run's is held to its end.
uint32_t SpawnRider(const CXForm& placement, bool releasable);
CSkater* FindSkater(uint32_t id);
// Every skater of the world leaves the park.
void SendEverySkaterHome();
// The player has left the skater's view: the active camera looks straight down again.
bool BuildViewIsActive();

// Plays a sound of the data folder once, not in the world.
void PlayChallengeSound(const char* path);

// The orange counter font and a left-aligned field in it, added to the layer.
CFont* CounterFont();
CUITextField* AddCounterField(CUIActionLayer& layer, int32_t id, int left, int top, int right, int bottom);
// The clock at the top right: wide enough for "Time Remaining: 10:00" on one line (110 px cut
// the label off).
CUITextField* AddTimeField(CUIActionLayer& layer, int32_t id, int clientWidth);
// Empties the field and writes the text on its first line.
void SetFieldText(CUITextField* field, const std::string& text);

// "m:ss" of the whole seconds, minutes unpadded (1:05 for 65.9, 0:09 for 9.2).
void FormatMinutesSeconds(float seconds, std::string& out);
std::string FormatMinutesSeconds(float seconds);

// The results screen of a timed run: the backdrop centred, retry (id 1) and a second button
// (id 2), pass or fail, and the run's figures as labels. A pass records the completion; the
// first completion that unlocks a new park after the last park goes to the final victory.
class CChallengeResults : public CUIActionLayer {
public:
    struct Label {
        int32_t id;
        std::string text;
        int left, top, right, bottom;  // from the backdrop's corner
    };
    CChallengeResults(const char* bank, const char* secondButton, bool passed, uint32_t careerIndex,
                      std::vector<Label> labels);
    // The world may delete this layer before the challenge (leaving the level deletes the stack
    // from the top): the challenge forgets it then.
    ~CChallengeResults() override;
    void Init(bool authoritative) override;

    const char* bankPath;
    const char* secondButtonName;
    uint8_t passed = 0;
    uint32_t careerIndex = 0;
    std::vector<Label> labels;
    int x = 0, y = 0;
    // The final victory took over; nothing else was built.
    bool finalVictory = false;
    // The run that opened this screen, while both exist.
    CTimedRunChallenge* owner = nullptr;
};

// A timed run on one skater judged by a results screen (the obstacle course, the gem hunt): the
// park stands still while the results are open, and the completion is recorded there, not by
// the in-game logic.
class CTimedRunChallenge : public CChallengeLogic {
public:
    ~CTimedRunChallenge() override;
    bool SpawnsVisitors() override { return false; }
    bool AllowsSponsorships() override { return false; }
    bool AllowsSelling() override { return false; }
    bool AllowsBuilding() override { return false; }
    bool CountsAsCompleted() override { return false; }
    bool ShowsVictoryBanner() override { return false; }
    // The run is the rider's to its end: the follow key keeps the ride and Escape pauses it
    // (the run's clock stands while the pause menu is open).
    bool TakesOverInput() override { return true; }
    void WriteState(std::vector<uint8_t>&) override {}
    void ReadState(platform::ByteReader&) override {}
    bool IsResultsScreenOpen() override;
    // The run is over: the skater leaves, the build view returns and the results screen opens
    // over the stilled park.
    void OpenResults(CChallengeResults* results);

    CChallengeResults* resultsLayer = nullptr;  // the world owns it; cleared when it is deleted
    uint32_t skaterId = kNoSkater;
};

// When a location file is missing the run is judged a failure and this line says why.
void ReportMissingLocations(const char* file);
