/*
 * Runs a timed contest between the player's skater and computer-ranked competitors. Setup reads
 * the start placements, loads the park sections, spawns the skaters and makes the camera follow
 * the player. Tick then counts remainingTime down, beeps through the last seconds and opens the
 * results layer. ForceWin only changes the clock and the player's points, leaving the next Tick to
 * end the run the usual way.
 */
#include "game/screens/ExhibitionChallenge.h"

#include <algorithm>
#include <cstdlib>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/Settings.h"
#include "engine/runtime/SoundMan.h"
#include "engine/scene/CameraView.h"
#include "game/park/GameLogic.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/screens/ExhibitionResults.h"
#include "game/screens/ScreenSupport.h"
#include "game/skaters/Skater.h"
#include "game/skaters/SkaterRecords.h"
#include "game/skaters/TrickHistory.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace {

constexpr const char* kSection = "SkaterPositions";
// Used when a key is absent: position (-1, -1, -1), facing along (-1, -1, -1).
constexpr const char* kDefaultPlacement = "-1,-1,-1,-1,-1,-1";
constexpr float kForcedWinPoints = 10000000.0f;

// Six numbers split at commas or line feeds; missing ones are 0.
CXForm ReadPlacement(const char* key, const std::string& path) {
    const std::string value = platform::GetProfileString(kSection, key, kDefaultPlacement, path);
    float v[6] = {};
    size_t at = 0;
    for (float& f : v) {
        // After the last number, at is one past the end, where substr would throw. For "1,2" the
        // second pass ends at 3 and sets at to 4, so the loop stops and the other four numbers
        // stay 0.
        if (at > value.size()) break;
        const size_t end = std::min(value.find_first_of(",\n", at), value.size());
        f = std::strtof(value.substr(at, end - at).c_str(), nullptr);
        at = end + 1;
    }
    CXForm placement{CVector3(v[0], v[1], v[2])};
    // The last three numbers are a direction, while TurnToward is given a point, so the direction
    // is added to the position.
    placement.TurnToward(placement.translation + CVector3(v[3], v[4], v[5]), true);
    return placement;
}

bool ActiveViewIsOrthographic() {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    return camera && camera->view && camera->view->orthographic;
}

CSkater* SkaterById(uint32_t id) {
    CGameWorld* world = GetCurrentWorld();
    // Null when no object has this id or when it is not a skater, so callers must test the result.
    return world ? dynamic_cast<CSkater*>(world->GetObjectById(id)) : nullptr;
}

}  // namespace

// Appends to skaters without clearing it; Setup empties its list first so that a repeated call
// does not pile up starts.
void ReadExhibitionStartLocations(const std::string& path, CXForm& start, std::vector<CXForm>& skaters) {
    start = ReadPlacement("start", path);
    for (uint32_t i = 0; i < kExhibitionCompetitors; ++i)
        skaters.push_back(ReadPlacement(("skater" + std::to_string(i)).c_str(), path));
}

CExhibitionChallenge::CExhibitionChallenge(const ChallengeParameters& parameters) {
    kind = ChallengeKind::Exhibition;
    if (parameters.hasText) requiredRank = parameters.value;
}

void CExhibitionChallenge::Setup() {
    competitorStarts.clear();
    remainingTime = kRunSeconds;
    beepCount = 0;
    CGameLogic* logic = GetGameLogic();
    CSkatePark* park = GetSkatePark();
    if (logic) logic->challengeClock = kRunSeconds;
    const std::string folder = park ? park->terrainFolder : std::string();
    ReadExhibitionStartLocations(platform::GetCurrentDirectory() + "/" + folder + kExhibitionStartFile, playerStart,
                                 competitorStarts);
    LoadParkFile((folder + kExhibitionSectionsFile).c_str(), true);
    // The placements and sections are loaded by now, but without logic or park nobody is spawned.
    if (!logic || !park) return;
    for (size_t i = 0; i < competitorStarts.size(); ++i) {
        CSkater* s = logic->SpawnSkaterAtEntrance(false);
        if (!s) continue;
        // Index 0 gets 0.1 in each skill and index 2 gets 0.3, so the order of the starts in the
        // file also ranks the competitors.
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
    if (const CSkateSettings* settings = GetSettings()) {
        park->gameState.skateCameraDistance = settings->skateCameraDistance;
        park->gameState.skateCameraFollow = settings->skateCameraFollow;
    }
    logic->SetFollowObject(true, true);
}

void CExhibitionChallenge::Tick(float dt) {
    CChallengeLogic::Tick(dt);
    // resultsLayer is not reset here, so the results open once per challenge object.
    if (finished || resultsLayer || IsIntroShown()) return;
    CGameWorld* world = GetCurrentWorld();
    for (int32_t k = 0; k < 5; ++k) {
        // The cast truncates, so beep 0 sounds while the time is between 5 and 6 seconds and beep
        // 4 between 1 and 2. beepCount keeps a beep from repeating on later ticks within the same
        // second.
        if (int32_t(remainingTime) != 5 - k || beepCount != k) continue;
        const int32_t beep = RegisterSound(kFiveSecondBeep);
        if (world && world->sound && beep >= 0) world->sound->PlaySound(beep, false, false, 0, -1);
        ++beepCount;
    }
    remainingTime -= dt;
    // Switching to an orthographic view ends the run early, just as running out of time does.
    if (!ActiveViewIsOrthographic() && remainingTime > 0.0f) return;
    if (CGameLogic* logic = GetGameLogic()) logic->SetFollowObject(false, true);
    resultsLayer = new CExhibitionResults(this);
    if (!world) return;
    world->DeactivateAllLayers();
    // Inserted after the other layers are deactivated, so the results layer is not one of them.
    world->InsertLayerAboveCurrent(resultsLayer);
}

void CExhibitionChallenge::ForceWin() {
    // The next Tick finds no time left and goes on to the results.
    remainingTime = 0.0f;
    if (CSkater* player = SkaterById(playerSkaterId)) GetSkaterTrickHistory(player->Records()).SetTotalPoints(kForcedWinPoints);
}

bool CExhibitionChallenge::IsResultsScreenOpen() { return resultsLayer && !resultsLayer->IsDestroyPending(); }
