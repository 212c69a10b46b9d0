// Which trick a skater performs when it jumps or starts a grind, and the practice that counts:
// a computer skater draws one of the wanted category, the player's skater gets the one it typed
// (or, for grinds, the one its held direction keys name). Every choice starts a trick-history
// entry and raises the category's skill.
#pragma once

#include <cstdint>
#include <vector>

#include "game/skaters/MoveTable.h"

class CTrickHistory;

namespace platform {
class Random15;
}

// A skater's statistics by move category.
struct SkaterTrickStats {
    float skill[MOVE_CATEGORY_COUNT] = {};
    uint32_t attempts[MOVE_CATEGORY_COUNT] = {};
    uint32_t landings[MOVE_CATEGORY_COUNT] = {};
    uint32_t totalAttempts = 0;
    uint32_t totalLandings = 0;

    // Each attempt closes a tenth of the gap between the category's skill and 1. The total counts
    // only the tricks the history records (listed): their landings, crashes and those still going.
    void CountTrickAttempt(uint32_t category, bool listed = true);
    void CountTrickLanding(uint32_t category);
    // The mean skill of flips, air tricks and grinds.
    float GetAverageSkill() const;
};

// What the choice reads and changes of the skater that jumps.
struct TrickChoiceState {
    bool playerControlled = false;
    float daring = 0.5f;
    SkaterTrickStats* stats = nullptr;
    CTrickHistory* history = nullptr;       // may be null: nothing is recorded
    std::vector<uint32_t>* keyBuffer = nullptr;  // the player's trick keys typed in the air
    float* airSpin = nullptr;                // radians; a computer's air trick may set a full spin
    int32_t* currentTrick = nullptr;
    int32_t place = -1;                      // catalogue type of the section under the skater
    double worldTime = 0.0;
    // The action values of up, down, left and right now (only exactly 1.0 counts as held).
    float directionKeys[4] = {};
    platform::Random15* random = nullptr;    // the game's generator when null
};

// The move performed for a category (2 flip, 3 air trick, 4 grind), or -1 when the category has
// no moves; records it and counts the attempt.
int32_t ChooseTrick(TrickChoiceState& skater, uint32_t category);

// The parts of the choice on their own. Each gives the move taken, -1 for an empty category.
// A computer's draw; for air tricks it may add a spin of 2 pi either way.
int32_t DrawComputerTrick(uint32_t category, float threshold, float& airSpin, platform::Random15& random);
// The first move of the category whose whole key sequence starts the buffer; its keys are taken
// off the buffer. Without one the buffer is emptied and the category's first move is taken.
int32_t MatchTrickKeys(uint32_t category, std::vector<uint32_t>& keyBuffer);
// The last grind whose direction keys are exactly those held, else the first grind; the buffer
// is emptied.
int32_t MatchGrindKeys(const float directionKeys[4], std::vector<uint32_t>& keyBuffer);
