/*
 * Joins the in-game logic to the park through callbacks. One puts a CGameLogic layer at the bottom
 * of a started level; the others report, write, read and undo the running challenge's part of a
 * park file. They find the challenge through the park's gameLogic, so with no park or no logic
 * none is running.
 */
#include "game/play/PlayInPark.h"

#include <string>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "game/park/LevelLoader.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "platform/ByteStream.h"

namespace {

CChallengeLogic* RunningChallenge() {
    CSkatePark* park = GetSkatePark();
    return park && park->gameLogic ? park->gameLogic->currentChallenge : nullptr;
}

void StartPlay(CSkatePark& park) {
    auto* logic = new CGameLogic;
    park.AddLayerAtBottom(logic);
    park.gameLogic = logic;
}

bool RunningKind(uint32_t& kind) {
    CChallengeLogic* challenge = RunningChallenge();
    if (challenge) kind = uint32_t(challenge->kind);
    return challenge != nullptr;
}

void WriteChallenge(std::vector<uint8_t>& out) {
    if (CChallengeLogic* challenge = RunningChallenge()) challenge->WriteState(out);
}

// When no challenge runs, one of the file's kind is made first; a running one of the same kind
// takes the state itself. On false, why holds the reason.
bool ReadChallenge(uint32_t kind, platform::ByteReader& in, std::string& why) {
    CChallengeLogic* running = RunningChallenge();
    if (running && uint32_t(running->kind) != kind)
        return (why = "challenge part of kind " + std::to_string(kind) + " while another kind runs"), false;
    if (!running) {
        // The range is checked before the number is used to make anything.
        running = kind < uint32_t(ChallengeKind::Count) ? CreateChallengeLogic(int32_t(kind), nullptr) : nullptr;
        if (!running) return (why = "challenge part names kind " + std::to_string(kind) + ", which cannot be made"), false;
        if (CGameWorld* world = GetCurrentWorld()) world->InsertLayerAboveCurrent(running);
    }
    running->ReadState(in);
    if (!in.Ok()) return (why = "challenge state cut short"), false;
    return true;
}

// Take this before reading: it remembers the challenge current now, and the returned function
// drops only a different one found later.
std::function<void()> KeepChallenge() {
    CChallengeLogic* before = RunningChallenge();
    return [before] {
        CSkatePark* park = GetSkatePark();
        if (CChallengeLogic* made = RunningChallenge(); made && made != before) {
            made->MarkForDestroy();
            if (park && park->gameLogic) park->gameLogic->currentChallenge = before;
        }
    };
}

}  // namespace

void InstallPlayInPark() {
    SetLevelPlayStarter(StartPlay);
    SetParkFileChallengePart({RunningKind, WriteChallenge, ReadChallenge, KeepChallenge});
}
