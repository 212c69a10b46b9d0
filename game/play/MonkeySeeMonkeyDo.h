// Monkey see, monkey do: for each recorded run the monkey skates it as often as the player likes
// to watch, then the player repeats the monkey's tricks, in order, within twice the run's length.
// The same challenge carries the mode in which the runs are recorded, edited and saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/park/InputActions.h"
#include "game/play/ChallengeLogic.h"
#include "game/skaters/MoveScript.h"

class CSkater;
class CUISprite;
class CUITextField;

constexpr const char* kMonkeySeeFile = "monkeysee.bin";
constexpr const char* kMonkeySeeBank = "data/ui/monkeysee/monkeysee.bin";
constexpr const char* kMonkeyTrickSound = "data/sounds/skating/monkey_perform_trick.wav";
constexpr const char* kCopyTrickSound = "data/sounds/skating/copy_trick.wav";

namespace MonkeyState {
constexpr uint32_t Intro = 0;
constexpr uint32_t Choosing = 1;
constexpr uint32_t Watching = 2;
constexpr uint32_t Trying = 3;
constexpr uint32_t RunCompleted = 4;
constexpr uint32_t Idle = 6;
}  // namespace MonkeyState

namespace MonkeySeeId {
constexpr int32_t Recording = 0;
constexpr int32_t Playing = 1;
constexpr int32_t Editor = 2;
constexpr int32_t Dialog = 3;
constexpr int32_t Try = 4;
constexpr int32_t Watch = 5;
constexpr int32_t Intro = 6;
constexpr int32_t Begin = 7;
constexpr int32_t IntroText = 8;
constexpr int32_t TrickMessage = 9;
constexpr int32_t NextTrick = 10;
constexpr int32_t Time = 11;
constexpr int32_t Hud = 12;
constexpr int32_t RunField = 15;
constexpr int32_t AbortHint = 16;
}  // namespace MonkeySeeId

// The input action that aborts a try (the space bar by default).
constexpr int32_t kAbortTryAction = InputAction::RideSkater;

// The first move record of the script after `after` that the player must repeat: not an end
// marker, and neither no move nor the plain ollie; -1 when none is left.
int32_t FindNextExpectedTrick(const CMoveScript& script, int32_t after);

// The keys of a move as the watching player reads them, with where they count: an air trick's in
// the air after an ollie, a grind's over an edge.
std::string MonkeyTrickKeys(int32_t moveIndex);

// The authoring mode's step of a move through its record kind's range of moves, passing through
// no move (-1) at either end.
int32_t CycleScriptMove(uint32_t kind, int32_t move, bool forward);

// The challenge part of "monkeysee.bin": u32 0, u32 count, then the scripts.
void WriteMonkeyScripts(const std::vector<CMoveScript>& scripts, std::vector<uint8_t>& out);
// Reads that part; a damaged one fails the reader and leaves scripts as they were.
bool ReadMonkeyScripts(platform::ByteReader& in, std::vector<CMoveScript>& scripts);

class CMonkeySeeMonkeyDo : public CChallengeLogic {
public:
    static constexpr float kMessageSeconds = 2.0f;
    static constexpr float kCompletedPause = 1.0f;
    static constexpr uint32_t kTaunts = 5;
    static constexpr float kRecordInterval = 0.033333335f;

    CMonkeySeeMonkeyDo();

    void Init(bool authoritative) override;
    void Tick(float dt) override;
    void HandleInput(const InputEvent& event) override;
    void Render(CRenderer* renderer, CSurfaceDesc*& lock) override;
    void Setup() override {}
    bool IsGoalReached() override { return finished != 0; }
    bool SpawnsVisitors() override { return false; }
    bool AllowsSponsorships() override { return false; }
    bool AllowsSelling() override { return authoring != 0; }
    bool AllowsBuilding() override { return authoring != 0; }
    bool CountsAsCompleted() override { return true; }
    bool TakesOverInput() override { return authoring == 0; }
    void OnSkaterTrick(int32_t moveIndex) override;
    void OnSkaterRemoved(int32_t skaterId) override;
    void ForceWin() override;
    void WriteState(std::vector<uint8_t>& out) override;
    void ReadState(platform::ByteReader& in) override;

    uint32_t State() const { return reserved[0]; }
    void SetState(uint32_t state);
    void SpawnSkaters();
    void AdvanceNextTrick();
    void UpdateMoveEditorLine();
    // The authoring mode's tick and the switch into it.
    void StartAuthoring();
    void AuthoringTick();

    std::vector<CMoveScript> scripts;
    CSkater* monkey = nullptr;
    CSkater* player = nullptr;
    CUITextField* recordingField = nullptr;
    CUITextField* playingField = nullptr;
    CUITextField* editorField = nullptr;
    uint8_t authoring = 0;
    int32_t currentScript = -1;
    int32_t currentMove = -1;
    uint8_t taunt = 0;
    int32_t runIndex = -1;
    CUIActionLayer* dialogPanel = nullptr;
    CUIActionLayer* introPanel = nullptr;
    CUIActionLayer* hudPanel = nullptr;
    CUITextField* trickMessageField = nullptr;
    CUITextField* nextTrickField = nullptr;
    CUITextField* timeField = nullptr;
    CUITextField* runField = nullptr;
    CUISprite* dialogSprite = nullptr;
    float messageClock = 0.0f;
    float timeLeft = 0.0f;
    int32_t expectedTrick = -1;
    uint8_t finished = 0;

private:
    void ChoosingTick();
    void TryingTick(float dt);
    void RunCompletedTick();
    void StartTry();
    void StartWatching();
    // Control ends and the dialog comes back; frame picks the dialog's picture.
    void EndTry(int32_t camera, bool followMonkey, int32_t frame);
    // A new player's skater when it has gone; atRunStart puts it at the run's start.
    void PreparePlayerSkater(bool atRunStart);
    void WriteRunField();
    void PlaySound(const char* path);
    void DrawAuthoring(CRenderer* renderer, CSurfaceDesc*& lock);
};
