/*
 * Runs a timed gem hunt from set-up through countdown to results. Setup resets the run, loads the
 * prepared park and places gems, coins and rider; Tick then counts down, sounds the warnings and
 * opens the results when the run ends. The countdown stands still while the results layer is set.
 * That layer clears the pointer when it is answered, and either calls Setup for a new run or
 * leaves the challenge finished.
 */
#include "game/play/GemHunter.h"

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/ChallengePickups.h"
#include "game/play/GameLogic.h"
#include "game/skaters/PickupItem.h"
#include "game/skaters/Skater.h"

namespace {

// While remaining is above this, the beeps and the buzzer are made ready to sound again, as after
// time is added.
constexpr float kRearmAbove = 6.0f;
constexpr float kBuzzerAt = 1.0f;
constexpr uint32_t kBeeps = 5;

void PlaceHunt(const std::vector<CVector3>& spots, uint32_t itemId, std::vector<CPickupItem*>& out) {
    for (const CVector3& p : spots) {
        CPickupItem* pickup = MakeChallengePickup(p, itemId, PickupMode::OneShot);
        AddToWorld(pickup);
        out.push_back(pickup);
    }
}

}  // namespace

// The value of needed lasts until Setup replaces it with the number of gems placed.
CGemHunterChallenge::CGemHunterChallenge(float limit, float extension, int32_t needed)
    : remaining(limit), timeLimit(limit), gemsNeeded(needed), extensionPerCoin(extension) {
    kind = ChallengeKind::GemHunter;
}

void CGemHunterChallenge::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    // 640 serves as the width when there is no world.
    const int w = world ? world->GetWindowWidth() : 640;
    gemsField = AddCounterField(*this, 0, 10, 10, 205, 40);
    timeField = AddTimeField(*this, 1, w);
}

// Serves the first run and each retry, so it clears the counters and removes the old pickups
// before placing new ones.
void CGemHunterChallenge::Setup() {
    elapsed = 0.0f;
    remaining = timeLimit;
    gemsCollected = extendCoinsCollected = 0;
    finished = buzzerPlayed = 0;
    beepsPlayed = 0;
    RemovePickups(extendCoins);
    RemovePickups(gems);
    runStarted = 0;
    RegisterChallengeItems();

    CGemLocations holder;
    LoadParkFile(LocationFilePath(kGemLayoutFile).c_str(), false);
    holder.LoadGemLocations();
    locationsMissing = !holder.fileFound || holder.gems.empty();
    if (locationsMissing) ReportMissingLocations(kGemLocationsFile);
    PlaceHunt(holder.extendCoins, ChallengeItem::TimeExtendCoin, extendCoins);
    PlaceHunt(holder.gems, ChallengeItem::Gem, gems);
    gemsNeeded = int32_t(gems.size());
    skaterId = SpawnRider(holder.start, false);
}

// RunPassed then holds, unless the locations are missing.
void CGemHunterChallenge::ForceWin() { gemsCollected = uint32_t(std::max(gemsNeeded, 0)); }

void CGemHunterChallenge::FormatGemCount(std::string& out) const {
    out = std::to_string(gemsCollected) + " / " + std::to_string(gemsNeeded);
}

void CGemHunterChallenge::FormatExtendCoinCount(std::string& out) const { out = std::to_string(extendCoinsCollected); }

bool CGemHunterChallenge::RunPassed() const {
    // Without this an empty hunt would pass, as 0 collected equals 0 gems.
    if (locationsMissing) return false;
    return gemsCollected == gems.size() || int64_t(gemsCollected) >= int64_t(gemsNeeded);
}

void CGemHunterChallenge::Tick(float dt) {
    CChallengeLogic::Tick(dt);
    if (finished || IsIntroShown() || resultsLayer || IsSaveScreenOpen()) return;
    if (remaining > kRearmAbove) buzzerPlayed = 0, beepsPlayed = 0;
    // Truncation makes 5.4 match the first beep and 4.9 the second; comparing beepsPlayed with k
    // keeps each to one sounding.
    for (uint32_t k = 0; k < kBeeps; ++k)
        if (int(remaining) == int(kBeeps - k) && beepsPlayed == k) {
            PlayChallengeSound(ChallengeSounds::Beep);
            beepsPlayed = k + 1;
        }
    if (remaining <= kBuzzerAt && !buzzerPlayed) {
        PlayChallengeSound(ChallengeSounds::Buzzer);
        buzzerPlayed = 1;
    }
    AddChallengeTime(dt);
    elapsed += dt;
    remaining -= dt;
    if (remaining < 0.0f) remaining = 0.0f;
    // runStarted is still 0 on the first tick, so a build view not yet left does not end the run.
    // The clamp above makes the test for exactly 0 reliable.
    if ((runStarted && BuildViewIsActive()) || remaining == 0.0f || gemsCollected == gems.size()) {
        SetFinished();
        OpenResults(new CGemHunterResults(this));
        return;
    }
    runStarted = 1;
    std::string count;
    FormatGemCount(count);
    SetFieldText(gemsField, "Gems Collected: " + count);
    SetFieldText(timeField, "Time Remaining: " + FormatMinutesSeconds(remaining));
}

namespace {

std::vector<CChallengeResults::Label> HuntFigures(CGemHunterChallenge* c) {
    std::string gems, coins;
    c->FormatGemCount(gems);
    c->FormatExtendCoinCount(coins);
    return {{7, gems, 371, 189, 493, 223},
            {6, coins, 401, 246, 523, 280},
            {5, FormatMinutesSeconds(c->elapsed), 382, 300, 504, 334}};
}

}  // namespace

CGemHunterResults::CGemHunterResults(CGemHunterChallenge* c)
    : CChallengeResults(kGemResultsBank, "done_button", c->RunPassed(), c->careerIndex, HuntFigures(c)), challenge(c) {}

void CGemHunterResults::Update(float dt) {
    CUIActionLayer::Update(dt);
    const int32_t clicked = uiManager->GetClickedId();
    if (clicked != 1 && clicked != 2) return;
    // The layer is only marked here, and its members are still used below.
    MarkForDestroy();
    if (clicked == 2) challenge->SetFinished();
    challenge->resultsLayer = nullptr;
    uiManager->SetStateIfId(1, kUINormal);
    if (CGameWorld* world = GetCurrentWorld()) world->ActivateAllLayers();
    // A new run; done leaves for the career through the in-game logic's goal test.
    if (clicked == 1) challenge->Setup();
}
