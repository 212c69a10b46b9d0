// The challenge kinds the career makes, one case per kind, and the placement cameras game
// debugging opens.
#include "game/play/ChallengeKinds.h"

#include "game/play/CashChallenge.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/DebugAuthoring.h"
#include "game/play/ExhibitionChallenge.h"
#include "game/play/FlagChallenge.h"
#include "game/play/GemHunter.h"
#include "game/play/MonkeySeeMonkeyDo.h"
#include "game/play/ObstacleCourse.h"
#include "game/play/PlacementCams.h"

namespace {

// Returns a new challenge that the caller must take over, or null for a kind not listed.
CChallengeLogic* MakeChallenge(int32_t kind, const ChallengeParameters& parameters) {
    switch (kind) {
    case ChallengeKind::Rating500: return new CBrannicChallengeLogic(500);
    case ChallengeKind::Rating700: return new CBrannicChallengeLogic(700);
    case ChallengeKind::Rating800: return new CBrannicChallengeLogic(800);
    // A restored park has no parameter text: its target comes from the file.
    case ChallengeKind::Cash:
        // Without parameter text the challenge starts at the default sum of 20000, which ReadState
        // replaces when the saved part can be read in full.
        return parameters.hasText ? new CCashChallengeLogic(parameters.value) : new CCashChallengeLogic;
    case ChallengeKind::Flag: return new CFlagChallengeLogic;
    case ChallengeKind::ObstacleCourse:
        // A negative second field is raised to 0 first, because converting a negative float to an
        // unsigned integer is undefined. So -1.0 gives 0, and 30.5 gives 30.
        return new CObstacleChallengeLogic(parameters.timeLimit,
                                           uint32_t(parameters.secondField < 0.0f ? 0.0f : parameters.secondField));
    case ChallengeKind::MonkeySee: return new CMonkeySeeMonkeyDo;
    case ChallengeKind::Exhibition: return new CExhibitionChallenge(parameters);
    case ChallengeKind::GemHunter: return new CGemHunterChallenge(parameters.timeLimit, parameters.secondField, -1);
    default: return nullptr;
    }
}

// Makes the camera for one kind of placement and sets it at the origin, unrotated, before handing
// it over. A value outside the four kinds gives null.
CObserverCam* MakePlacementCamera(PlacementCameraKind kind) {
    CPlacementCam* camera = nullptr;
    switch (kind) {
    case PlacementCameraKind::Flag: camera = new CFlagPlacementCam; break;
    case PlacementCameraKind::Coin: camera = new CCoinPlacementCam; break;
    case PlacementCameraKind::Exhibition: camera = new CExhibitionPlacementCam; break;
    case PlacementCameraKind::Gem: camera = new CGemPlacementCam; break;
    }
    // The layout and the markers already authored come in with the placement.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float origin[3] = {0, 0, 0};
    if (camera) camera->SetPlacement(identity, origin, 0, 0.95f, 0);
    return camera;
}

}  // namespace

// Registers both functions as callbacks, so the code that calls them needs none of the concrete
// classes. It has to run before the first challenge or placement camera is asked for through them.
void InstallChallengeKinds() {
    SetChallengeMaker(MakeChallenge);
    SetPlacementCameraFactory(MakePlacementCamera);
}
