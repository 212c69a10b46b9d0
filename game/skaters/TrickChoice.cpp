/*
 * Picks the move for a jump or grind and books the result. ChooseTrick resets the current trick,
 * hands the choice to one of three pickers according to who controls the skater and which category
 * is wanted, then passes the result to the current trick, the history and the statistics. The
 * pickers share the move table, where a category is a contiguous range of indices, and answer -1
 * for an empty range, on which ChooseTrick stops before anything is recorded. Matching typed keys
 * uses them up in the caller's own buffer, so the next call sees only what is left.
 */
#include "game/skaters/TrickChoice.h"

#include <algorithm>

#include "game/skaters/TrickHistory.h"
#include "platform/Random.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

bool HasKey(const std::vector<uint32_t>& keys, uint32_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

void SkaterTrickStats::CountTrickAttempt(uint32_t category, bool listed) {
    if (category >= MOVE_CATEGORY_COUNT) return;
    ++attempts[category];
    if (listed) ++totalAttempts;
    // A skill of 0.5 becomes 0.55, then 0.595: it nears 1 without passing it. Unlisted tricks
    // raise it too.
    skill[category] += (1.0f - skill[category]) * 0.1f;
}

void SkaterTrickStats::CountTrickLanding(uint32_t category) {
    if (category >= MOVE_CATEGORY_COUNT) return;
    ++landings[category];
    ++totalLandings;
}

float SkaterTrickStats::GetAverageSkill() const {
    return (skill[MOVE_FLIP] + skill[MOVE_AIR_TRICK] + skill[MOVE_GRIND]) * 0.33333334f;
}

int32_t DrawComputerTrick(uint32_t category, float threshold, float& airSpin, platform::Random15& random) {
    if (category == MOVE_AIR_TRICK) {
        airSpin = 0.0f;
        // The threshold works as the chance of a spin. The second number is drawn only when there
        // is one, and its lowest bit picks the direction.
        if (float(random.Next()) / float(platform::RAND_MAXIMUM) < threshold)
            airSpin = (random.Next() & 1) ? kTwoPi : -kTwoPi;
    }
    const MoveRange range = GetMoveRange(category);
    // An empty range must leave here, since the remainder below would divide by zero.
    if (range.count == 0) return -1;
    return int32_t(range.first + uint32_t(random.Next()) % range.count);
}

int32_t MatchTrickKeys(uint32_t category, std::vector<uint32_t>& keyBuffer) {
    const MoveRange range = GetMoveRange(category);
    if (range.count == 0) return -1;
    for (uint32_t n = range.first; n < range.first + range.count; ++n) {
        const std::vector<uint32_t>& keys = GetMoveTable()[n].keys;
        // The size test has to come first: std::equal reads as many keys from the buffer as the
        // move has. A move without keys matches any buffer and takes nothing off it.
        if (keys.size() > keyBuffer.size() || !std::equal(keys.begin(), keys.end(), keyBuffer.begin())) continue;
        keyBuffer.erase(keyBuffer.begin(), keyBuffer.begin() + std::ptrdiff_t(keys.size()));
        return int32_t(n);
    }
    keyBuffer.clear();
    return int32_t(range.first);
}

int32_t MatchGrindKeys(const float directionKeys[4], std::vector<uint32_t>& keyBuffer) {
    keyBuffer.clear();
    const MoveRange range = GetMoveRange(MOVE_GRIND);
    if (range.count == 0) return -1;
    int32_t chosen = int32_t(range.first);
    for (uint32_t n = range.first; n < range.first + range.count; ++n) {
        const std::vector<uint32_t>& keys = GetMoveTable()[n].keys;
        bool matches = true;
        // An exact match both ways: a held direction the move lacks rules it out just as a missing
        // one does.
        for (uint32_t k = 0; k < 4 && matches; ++k)
            matches = HasKey(keys, TRICK_KEY_UP + k) == (directionKeys[k] == 1.0f);
        // The loop goes on after a match, so a later move replaces an earlier one.
        if (matches) chosen = int32_t(n);
    }
    return chosen;
}

int32_t ChooseTrick(TrickChoiceState& skater, uint32_t category) {
    platform::Random15& random = skater.random ? *skater.random : platform::GlobalRandom();
    float unusedSpin = 0.0f;
    float& airSpin = skater.airSpin ? *skater.airSpin : unusedSpin;
    int32_t current = MOVE_OLLIE;
    if (skater.currentTrick) *skater.currentTrick = current;

    int32_t chosen;
    if (!skater.playerControlled) {
        const float skill = skater.stats && category < MOVE_CATEGORY_COUNT ? skater.stats->skill[category] : 0.0f;
        // A daring of 0.5 and a skill of 0.3 give a threshold of 0.1 + 0.3 = 0.4.
        chosen = DrawComputerTrick(category, skater.daring * 0.2f + skill, airSpin, random);
    } else {
        std::vector<uint32_t> noKeys;
        std::vector<uint32_t>& keys = skater.keyBuffer ? *skater.keyBuffer : noKeys;
        chosen = category == MOVE_GRIND ? MatchGrindKeys(skater.directionKeys, keys) : MatchTrickKeys(category, keys);
    }
    if (chosen < 0) return -1;
    current = chosen;
    if (skater.currentTrick) *skater.currentTrick = current;

    // The draw may just have set a computer's airSpin to a full turn, so its entry starts from 0
    // instead of that value.
    const float spin = skater.playerControlled ? airSpin : 0.0f;
    if (skater.history) skater.history->AddTrick(current, category, skater.place, skater.worldTime, spin);
    // The Ollie is practice too, though the history never records it.
    if (skater.stats) skater.stats->CountTrickAttempt(category, current != MOVE_OLLIE);
    return current;
}
