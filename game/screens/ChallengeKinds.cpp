#include "game/screens/ChallengeKinds.h"

#include "game/screens/ChallengeLogic.h"
#include "game/screens/FlagChallenge.h"
#include "game/screens/GemHunter.h"
#include "game/screens/ObstacleCourse.h"

void RegisterChallengeKinds() {
    SetChallengeMaker([](int32_t kind, const ChallengeParameters& p) -> CChallengeLogic* {
        switch (kind) {
            case ChallengeKind::Flag: return new CFlagChallengeLogic;
            case ChallengeKind::ObstacleCourse:
                return new CObstacleChallengeLogic(p.timeLimit, uint32_t(p.secondField < 0.0f ? 0.0f : p.secondField));
            case ChallengeKind::GemHunter: return new CGemHunterChallenge(p.timeLimit, p.secondField, -1);
            default: return nullptr;
        }
    });
}
