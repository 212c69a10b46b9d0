/*
 * Runs a timed ride of one player skater among computer skaters, then hands over to the results
 * screen. Setup resets the clock and places everyone, and runs again for a retry. Tick counts
 * remainingTime down until it runs out or the active view turns orthographic, then opens
 * CExhibitionResults. While resultsLayer is set Tick counts nothing, so the results screen has to
 * clear that pointer before another run can go on. Its quit button sets finished, which is what
 * IsGoalReached answers.
 */
#include "game/play/ExhibitionChallenge.h"

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/scene/CameraView.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/ExhibitionResults.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/TrickHistory.h"

namespace {

constexpr float kForcedWinPoints = 10000000.0f;

bool ActiveViewIsOrthographic() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    return camera && camera->view && camera->view->orthographic;
}

CSkater* SkaterById(uint32_t id) {
    CGameWorld* world = GetCurrentWorld();
    return world ? dynamic_cast<CSkater*>(world->GetObjectById(id)) : nullptr;
}

}  // namespace

CExhibitionChallenge::CExhibitionChallenge(const ChallengeParameters& parameters) {
    kind = ChallengeKind::Exhibition;
    if (parameters.hasText) requiredRank = parameters.value;
}

void CExhibitionChallenge::Setup() {
    competitorStarts.clear();
    remainingTime = kRunSeconds;
    skaterLost = false;
    beepCount = 0;
    CGameLogic* logic = GetGameLogic();
    CSkatePark* park = GetSkatePark();
    if (logic) logic->challengeClock = kRunSeconds;
    CExhibitionLocations places;
    places.ReadExhibitionStartLocations();
    competitorStarts = places.skaters;
    playerStart = places.start;
    LoadParkFile(((park ? park->terrainFolder : std::string()) + kExhibitionSectionsFile).c_str(), true);
    if (!logic || !park) return;
    for (size_t i = 0; i < competitorStarts.size(); ++i) {
        CSkater* s = logic->SpawnSkaterAtEntrance(false);
        if (!s) continue;
        // Skill follows the order of the start places: the first skater gets 0.1 in each skill,
        // the ninth 0.9.
        for (float& skill : s->stats.skill) skill = float(i + 1) * 0.1f;
        s->daring = 1.0f;
        s->needsRunning = 0;
        s->SetTransform(competitorStarts[i]);
        GetSkaterTrickHistory(s->Records()).SetTotalPoints(0.0f);
        s->crashGuard = 1;
    }
    CSkater* player = logic->SpawnSkaterAtTransform(playerStart, false);
    if (!player) return;
    player->needsRunning = 0;
    playerSkaterId = player->CGameObject::id;
    logic->selectedSkaterId = int32_t(playerSkaterId);
    UseConfiguredSkateCamera();
    // Held to the end of the run, so without the hint to stop following.
    logic->SetFollowObject(true, false);
}

void CExhibitionChallenge::Tick(float dt) {
    CChallengeLogic::Tick(dt);
    // The pause menu holds the run, its clock included.
    if (finished || resultsLayer || IsIntroShown() || IsSaveScreenOpen()) return;
    CGameWorld* world = GetCurrentWorld();
    // Beep k is due while the remaining time truncates to 5 - k: the first below 6 seconds, the
    // last below 2. beepCount keeps the many ticks within one second from repeating it.
    for (int32_t k = 0; k < 5; ++k) {
        if (int32_t(remainingTime) != 5 - k || beepCount != k) continue;
        const int32_t beep = RegisterSound(kFiveSecondBeep);
        if (world && world->sound && beep >= 0) world->sound->PlaySound(beep, false, false, 0, -1);
        ++beepCount;
    }
    AddChallengeTime(dt);
    remainingTime -= dt;
    if (!ActiveViewIsOrthographic() && remainingTime > 0.0f) return;
    CSkater* player = SkaterById(playerSkaterId);
    // The id is looked up afresh because the skater may have gone since Setup; one still in the
    // world but waiting to be destroyed counts as lost too.
    skaterLost = remainingTime > 0.0f && (!player || static_cast<CGameObject*>(player)->IsDestroyPending());
    if (CGameLogic* logic = GetGameLogic()) logic->SetFollowObject(false, true);
    resultsLayer = new CExhibitionResults(this);
    if (!world) return;
    // The results layer goes in after this call so that it is not deactivated with the others; its
    // Update activates them again.
    world->DeactivateAllLayers();
    world->InsertLayerAboveCurrent(resultsLayer);
}

// Opens nothing itself: the next Tick that is not held finds no time left and ends the run. The
// results multiply the 10000000 points by 100, and 1000000000 still fits the int32_t the ranking
// truncates to.
void CExhibitionChallenge::ForceWin() {
    remainingTime = 0.0f;
    if (CSkater* player = SkaterById(playerSkaterId)) GetSkaterTrickHistory(player->Records()).SetTotalPoints(kForcedWinPoints);
}

bool CExhibitionChallenge::IsResultsScreenOpen() { return resultsLayer && !resultsLayer->IsDestroyPending(); }
