// The challenge kinds the career list can name, made from their parameters.
#include "game/screens/ChallengeLogic.h"
#include "game/screens/ExhibitionChallenge.h"
#include "game/screens/MonkeySeeMonkeyDo.h"

void InstallChallengeKinds() {
    SetChallengeMaker([](int32_t kind, const ChallengeParameters& parameters) -> CChallengeLogic* {
        switch (kind) {
        case ChallengeKind::MonkeySee: return new CMonkeySeeMonkeyDo;
        case ChallengeKind::Exhibition: return new CExhibitionChallenge(parameters);
        default: return nullptr;
        }
    });
}
