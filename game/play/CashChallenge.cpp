/*
 * Judges the two park-wide goals from the park's live state: its whole money units against a sum,
 * its computed rating against a threshold. Each tick runs the base challenge logic first and then
 * counts the time. Both goals save through one pair of functions, which must keep the same order,
 * target before career index, or saved parks would load with the two swapped.
 */
#include "game/play/CashChallenge.h"

#include "engine/runtime/UIDragableElement.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "platform/ByteStream.h"

void WriteTargetChallengeState(std::vector<uint8_t>& out, uint32_t target, uint32_t careerIndex) {
    platform::AppendU32(out, target);
    platform::AppendU32(out, careerIndex);
}

bool ReadTargetChallengeState(platform::ByteReader& in, uint32_t& target, uint32_t& careerIndex) {
    const uint32_t t = in.U32();
    const uint32_t c = in.U32();
    if (!in.Ok()) return false;
    target = t;
    careerIndex = c;
    return true;
}

// The save screen and the victory banner stop the clock for both goals. The intro stops it only
// for the rating goal, as the cash goal passes true for introCounts.
void CParkGoalChallenge::CountChallengeTime(float dt, bool introCounts) {
    if (IsSaveScreenOpen() || bannerShown || (!introCounts && IsIntroShown())) return;
    AddChallengeTime(dt);
}

// --- cash ---

void CCashChallengeLogic::Tick(float dt) {
    CChallengeLogic::Tick(dt);
    CountChallengeTime(dt, true);
}

bool CCashChallengeLogic::IsGoalReached() {
    const CSkatePark* park = GetSkatePark();
    // Strictly above, and in whole units: with a target of 20000, a balance of 20000.99 does not
    // win but 20001 does.
    return park && park->gameState.moneyWhole > targetCash;
}

void CCashChallengeLogic::ForceWin() {
    // Only the whole units change; the fraction stays as it was.
    if (CSkatePark* park = GetSkatePark()) park->gameState.moneyWhole = targetCash + kForcedWinMargin;
}

void CCashChallengeLogic::WriteState(std::vector<uint8_t>& out) {
    WriteTargetChallengeState(out, uint32_t(targetCash), careerIndex);
}

void CCashChallengeLogic::ReadState(platform::ByteReader& in) {
    uint32_t target = uint32_t(targetCash);
    if (ReadTargetChallengeState(in, target, careerIndex)) targetCash = int32_t(target);
}

// --- rating ---

uint32_t RatingTargetOfKind(int32_t kind) {
    switch (kind) {
    case ChallengeKind::Rating700: return 700;
    case ChallengeKind::Rating800: return 800;
    default: return 500;
    }
}

CBrannicChallengeLogic::CBrannicChallengeLogic(uint32_t target) : targetRating(target) {
    // The reverse of RatingTargetOfKind. Any target but 700 and 800 gets the kind Rating500,
    // though targetRating keeps the number given.
    kind = target == 700 ? ChallengeKind::Rating700 : target == 800 ? ChallengeKind::Rating800 : ChallengeKind::Rating500;
}

void CBrannicChallengeLogic::Tick(float dt) {
    CChallengeLogic::Tick(dt);
    CountChallengeTime(dt, false);
}

bool CBrannicChallengeLogic::IsGoalReached() {
    const CSkatePark* park = GetSkatePark();
    // A forced win answers before the rating is computed. Otherwise a rating of exactly the target
    // is not enough.
    return park && (winForced || park->ComputeRating() > double(targetRating));
}

void CBrannicChallengeLogic::ForceWin() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    winForced = true;
    ParkGameState& s = park->gameState;
    s.variety = s.connectivity = s.capacity = s.averageSkill = s.averageHappiness = kForcedRatingInput;
}

void CBrannicChallengeLogic::WriteState(std::vector<uint8_t>& out) {
    WriteTargetChallengeState(out, targetRating, careerIndex);
}

void CBrannicChallengeLogic::ReadState(platform::ByteReader& in) { ReadTargetChallengeState(in, targetRating, careerIndex); }
