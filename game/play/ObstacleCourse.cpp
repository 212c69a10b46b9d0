/*
 * Runs a timed collecting course from placement to verdict. Setup clears the previous run, then
 * puts pickups, trophy and rider into the world from the stored locations. Tick sounds the
 * warnings, advances the clock and opens the results screen once the run ends. That screen fixes
 * the verdict through RunPassed as it is built, and its buttons either call Setup again or
 * OnResultsClosed, after which IsGoalReached can report true.
 */
#include "game/play/ObstacleCourse.h"

#include "engine/core/XForm.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/ui/Font.h"
#include "engine/ui/FontManager.h"
#include "engine/ui/TrueTypeFont.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/StructureBody.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/ChallengePickups.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/skaters/PickupItem.h"
#include "game/skaters/Skater.h"

namespace {

constexpr uint32_t kViolet = 0xFF8400FFu;
constexpr float kWarningSeconds = 20.0f;
constexpr float kOutOfTimeShown = 5.0f;
constexpr float kPassGrace = 1.0f;
constexpr uint32_t kBeeps = 6;

// Accepts the bounds in either order, because finishA and finishB are two opposite corners and
// neither has to be the smaller one: v = 3 lies between 5 and 1 as well as between 1 and 5.
bool Between(float v, float a, float b) { return (v >= a && v <= b) || (v >= b && v <= a); }

CXForm FacingPlusX(const CVector3& p) {
    CXForm placement(p);
    placement.TurnToward(p + CVector3(1.0f, 0.0f, 0.0f), true);
    return placement;
}

// The pointers go into out as well as into the world, so that the next Setup can find and remove
// exactly these pickups.
void PlaceCourse(const std::vector<CVector3>& spots, uint32_t itemId, std::vector<CPickupItem*>& out) {
    for (const CVector3& p : spots) {
        CPickupItem* pickup = MakeChallengePickup(p, itemId, PickupMode::OneShot);
        pickup->SetRenderFlags(true, true, false, false, false);
        AddToWorld(pickup);
        out.push_back(pickup);
    }
}

}  // namespace

CObstacleChallengeLogic::CObstacleChallengeLogic(float limit, uint32_t needed) : timeLimit(limit), coinsNeeded(needed) {
    kind = ChallengeKind::ObstacleCourse;
}

void CObstacleChallengeLogic::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    const int w = world ? world->GetWindowWidth() : 640, h = world ? world->GetWindowHeight() : 480;
    coinsField = AddCounterField(*this, 0, 10, 10, 205, 40);
    timeField = AddTimeField(*this, 1, w);
    CFont* big = world && world->fonts ? world->fonts->GetTrueTypeFont("arial", 60, kViolet, true, false, true, 3, 3, 0)
                                       : nullptr;
    // The message box is centred on the window. In a 640 by 480 window it runs from x 120 to 520
    // and half a line above and below y 240; without a font, half is 0 and the box has no height.
    const int half = big ? big->GetLineHeight() / 2 : 0;
    outOfTimeField = new CUITextField(2, big, nullptr, int(float(w) / 2.0f) - 200, int(float(h) / 2.0f) - half,
                                      int(float(w) / 2.0f) + 200, int(float(h) / 2.0f) + half, false);
    outOfTimeField->m_alignment = 1;
    outOfTimeField->ResetLines(1);
    outOfTimeField->AppendText("Out of Time!!");
    outOfTimeField->m_state = kUIHidden;
    uiManager->AddElement(outOfTimeField);
}

void CObstacleChallengeLogic::Setup() {
    elapsed = 0.0f;
    coinsCollected = 0;
    twentySecondWarningPlayed = buzzerPlayed = 0;
    beepsPlayed = 0;
    // The old trophy is dropped here because a new one is created below for every run. Clearing
    // the pointer matters when there is no world: no new trophy replaces it then.
    if (trophy) static_cast<CGameObject*>(trophy)->MarkForDestroy();
    trophy = nullptr;
    RemovePickups(coins);
    RemovePickups(stopwatches);
    RemovePickups(multiCoins);
    runStarted = 0;
    RegisterChallengeItems();

    CCoinLocations holder;
    LoadParkFile(LocationFilePath(kObstacleLayoutFile).c_str(), false);
    holder.ReadCoinLocations();
    // Kept for RunPassed, which refuses a pass while this is set, however many coins are held.
    locationsMissing = !holder.fileFound;
    if (locationsMissing) ReportMissingLocations(kCoinLocationsFile);
    PlaceCourse(holder.coins, ChallengeItem::Coin, coins);
    PlaceCourse(holder.stopwatches, ChallengeItem::Stopwatch, stopwatches);
    PlaceCourse(holder.multiCoins, ChallengeItem::MultiCoin, multiCoins);

    finishA = holder.finishA;
    finishB = holder.finishB;
    if (CGameWorld* world = GetCurrentWorld()) {
        trophy = new CStructureBody;
        std::string mesh = kTrophyMesh;
        const int32_t index = world->resources ? world->resources->Register(mesh) : -1;
        // The trophy stands at the midpoint of the two corners: (0, 0, 0) and (4, 2, 2) give (2,
        // 1, 1).
        trophy->InitFromResource(FacingPlusX((finishA + finishB) * 0.5f), index, true, false, true, true);
        trophy->SetRenderFlags(true, true, false, false, false);
        world->AddObject(static_cast<CGameObject*>(trophy), kNoObjectId);
    }
    skaterId = SpawnRider(holder.start, false);
}

// Stays false while the results screen is up, even though OnResultsClosed has already set
// finished; the caller clears resultsLayer straight afterwards.
bool CObstacleChallengeLogic::IsGoalReached() { return resultsLayer ? false : finished != 0; }

void CObstacleChallengeLogic::OnResultsClosed() {
    finished = 1;
    if (resultsLayer) resultsLayer->MarkForDestroy();
}

bool CObstacleChallengeLogic::IsSkaterInFinish() {
    CSkater* skater = FindSkater(skaterId);
    if (!skater) return false;
    const CVector3& p = skater->transform.translation;
    return Between(p.x, finishA.x, finishB.x) && Between(p.y, finishA.y, finishB.y) && Between(p.z, finishA.z, finishB.z);
}

void CObstacleChallengeLogic::FormatCoinCount(std::string& out) const {
    out = std::to_string(coinsCollected) + " / " + std::to_string(coinsNeeded);
}

// With a limit of 60, an elapsed time of 61.0 still passes although the display has reached zero.
// A run ended by switching to the build view fails unless the rider happens to be in the finish
// box.
bool CObstacleChallengeLogic::RunPassed() {
    return !locationsMissing && elapsed <= timeLimit + kPassGrace && coinsCollected >= coinsNeeded && IsSkaterInFinish();
}

// Supplies the coins and the position but opens no results itself; a later Tick finds the rider in
// the box and ends the run there.
void CObstacleChallengeLogic::ForceWin() {
    coinsCollected = coinsNeeded;
    if (CSkater* skater = FindSkater(skaterId)) skater->SetTransform(CXForm((finishA + finishB) * 0.5f));
}

void CObstacleChallengeLogic::Tick(float dt) {
    CChallengeLogic::Tick(dt);
    // Returning before the clock is advanced means that intro, save screen and results cost the
    // player no time.
    if (finished || resultsLayer || IsIntroShown() || IsSaveScreenOpen()) return;
    if (timeLimit - kWarningSeconds < elapsed && !twentySecondWarningPlayed) {
        PlayChallengeSound(ChallengeSounds::TwentySeconds);
        twentySecondWarningPlayed = 1;
    }
    // Counts down the last six seconds. With a limit of 60, k = 0 beeps while int(elapsed) is 54
    // and k = 5 while it is 59. Comparing beepsPlayed with k keeps a beep from repeating on each
    // tick of its second.
    for (uint32_t k = 0; k < kBeeps; ++k)
        if (int(elapsed) == int(timeLimit) - int(kBeeps - k) && beepsPlayed == k) {
            PlayChallengeSound(ChallengeSounds::Beep);
            beepsPlayed = k + 1;
        }
    if (elapsed >= timeLimit && !buzzerPlayed) {
        PlayChallengeSound(ChallengeSounds::Buzzer);
        buzzerPlayed = 1;
    }
    // Running out of time only shows this message for five seconds; the run itself goes on until
    // the finish or the build view ends it.
    if (outOfTimeField)
        outOfTimeField->m_state = timeLimit <= elapsed && elapsed <= timeLimit + kOutOfTimeShown ? kUINormal : kUIHidden;
    AddChallengeTime(dt);
    elapsed += dt;
    // If time is taken off early in a run, elapsed could drop below zero, and the display would
    // then show more than the full limit: 62 seconds for a limit of 60 and an elapsed time of -2.
    if (elapsed < 0.0f) elapsed = 0.0f;
    // The first tick of a run only sets the flag, so the tests that end a run start with the
    // second one.
    if (runStarted) {
        if (BuildViewIsActive() || IsSkaterInFinish()) OpenResults(new CObstacleCourseResults(this));
    } else {
        runStarted = 1;
    }
    std::string count;
    FormatCoinCount(count);
    SetFieldText(coinsField, "Coins Collected: " + count);
    SetFieldText(timeField, "Time Remaining: " + FormatMinutesSeconds(timeLimit - elapsed > 0.0f ? timeLimit - elapsed : 0.0f));
}

namespace {

std::vector<CChallengeResults::Label> CourseFigures(CObstacleChallengeLogic* c) {
    std::string coins;
    c->FormatCoinCount(coins);
    return {{7, coins, 191, 190, 313, 224},
            {5, FormatMinutesSeconds(c->elapsed), 182, 250, 304, 284},
            {6, FormatMinutesSeconds(c->timeLimit), 175, 309, 297, 343}};
}

}  // namespace

// Verdict and figures are taken once, at construction, so they describe the moment the run ended.
CObstacleCourseResults::CObstacleCourseResults(CObstacleChallengeLogic* c)
    : CChallengeResults(kObstacleResultsBank, "quit_button", c->RunPassed(), c->careerIndex, CourseFigures(c)),
      challenge(c) {}

void CObstacleCourseResults::Update(float dt) {
    CUIActionLayer::Update(dt);
    const int32_t clicked = uiManager->GetClickedId();
    CGameWorld* world = GetCurrentWorld();
    if (clicked == 1) {
        MarkForDestroy();
        // Cleared before Setup, since Tick does nothing while a results layer is set and the new
        // run would stand still.
        challenge->resultsLayer = nullptr;
        uiManager->SetStateIfId(1, kUINormal);
        if (world) world->ActivateAllLayers();
        challenge->Setup();
    } else if (clicked == 2) {
        MarkForDestroy();
        // Has to precede the clearing of resultsLayer, because OnResultsClosed still reads that
        // pointer.
        challenge->OnResultsClosed();
        challenge->resultsLayer = nullptr;
        if (world) world->ActivateAllLayers();
        LeaveLevelFor(CreateCareerScreen());
    }
}
