// Trick choice for computer and player skaters, and the practice statistics it counts.
#include "game/skaters/TrickChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/NodeAnimState.h"
#include "game/skaters/TrickHistory.h"
#include "platform/Random.h"

namespace {

// Turns a short text into key codes, one per known letter. An unknown letter is skipped without a
// word, so a typo in a test shortens the sequence. The same helper states what must be left in the
// buffer, with "" for an empty one.
std::vector<uint32_t> Keys(const char* text) {
    std::vector<uint32_t> keys;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case 'U': keys.push_back(TRICK_KEY_UP); break;
        case 'D': keys.push_back(TRICK_KEY_DOWN); break;
        case 'L': keys.push_back(TRICK_KEY_LEFT); break;
        case 'R': keys.push_back(TRICK_KEY_RIGHT); break;
        case '1': keys.push_back(TRICK_KEY_OLLIE); break;
        case '2': keys.push_back(TRICK_KEY_GRIND); break;
        }
    }
    return keys;
}

class TrickChoiceTest : public ::testing::Test {
protected:
    // The move table is global, so it is cleared before it is built and again in TearDown. The
    // skater state holds pointers to the fixture's own members, which lets a test set a value here
    // and read what the choice did to it.
    void SetUp() override {
        ResetMoveTable();
        BuildMoveTable("data/people/mohawkman/mohawkman.mesh", &set, nullptr);
        skater.stats = &stats;
        skater.history = &history;
        skater.keyBuffer = &keyBuffer;
        skater.airSpin = &airSpin;
        skater.currentTrick = &currentTrick;
        skater.random = &random;
        skater.place = 4;
        skater.worldTime = 12.5;
    }
    void TearDown() override { ResetMoveTable(); }

    AnimTrackTable set;
    SkaterTrickStats stats;
    CTrickHistory history;
    std::vector<uint32_t> keyBuffer;
    float airSpin = 0.0f;
    int32_t currentTrick = -1;
    // The fixed seed makes the drawn moves the same on each run, so the counting tests below do
    // not vary.
    platform::Random15 random{1234};
    TrickChoiceState skater;
};

TEST_F(TrickChoiceTest, PlayerAirTricksByTheTypedKeys) {
    skater.playerControlled = true;
    struct Case {
        const char* typed;
        int32_t move;
        const char* left;
    };
    const Case cases[] = {
        {"LRLR1", 32, ""},     // Japan Air, all five keys taken
        {"LRLR1U", 32, "U"},   // keys typed after the sequence stay
        {"UU1", 30, ""},       // Stiffy, not the Indy that starts with U
        {"UD1", 24, ""},       // the flips count as air tricks
        {"1", MOVE_OLLIE, ""},
        {"UUUU1", MOVE_OLLIE, ""},  // nothing matches: the first move, the buffer emptied
        {"LR", MOVE_OLLIE, ""},     // an unfinished sequence matches nothing
        {"", MOVE_OLLIE, ""},
    };
    // The buffer is filled anew for each row because a choice consumes it. The chosen move must
    // come back both as the return value and through the currentTrick pointer.
    for (const Case& c : cases) {
        keyBuffer = Keys(c.typed);
        EXPECT_EQ(ChooseTrick(skater, MOVE_AIR_TRICK), c.move) << c.typed;
        EXPECT_EQ(currentTrick, c.move) << c.typed;
        EXPECT_EQ(keyBuffer, Keys(c.left)) << c.typed;
    }
}

TEST_F(TrickChoiceTest, PlayerGrindsByTheDirectionKeysHeld) {
    skater.playerControlled = true;
    struct Case {
        float up, down, left, right;
        int32_t move;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 47},  // Nose Grab Blunt Slide: up and right, neither down nor left
        {0, 0, 0, 0, 42},  // Rail Slide: no direction key
        {0, 1, 1, 0, 51},  // 50 Grind
        {1, 0, 0, 0, 49},  // Nose Grind, the last with up alone
        {0, 0, 1, 0, 43},
        {1, 1, 1, 1, 42},  // nothing matches: the first grind
        {0.5f, 0, 0, 1, 44},  // only exactly 1.0 counts as held
    };
    for (const Case& c : cases) {
        // These keys are no grind sequence. They are there to show that a grind is picked from
        // directionKeys alone and that the typed buffer is emptied all the same.
        keyBuffer = Keys("LL1");
        skater.directionKeys[0] = c.up;
        skater.directionKeys[1] = c.down;
        skater.directionKeys[2] = c.left;
        skater.directionKeys[3] = c.right;
        EXPECT_EQ(ChooseTrick(skater, MOVE_GRIND), c.move) << c.up << c.down << c.left << c.right;
        EXPECT_TRUE(keyBuffer.empty());
    }
}

TEST_F(TrickChoiceTest, ARecordedTrickCarriesPlaceTimeAndThePlayersSpin) {
    skater.playerControlled = true;
    airSpin = 1.5f;
    keyBuffer = Keys("U1");
    // Up and Ollie give move 26. Entry 0 is the newest, so it is the trick that was just chosen.
    ASSERT_EQ(ChooseTrick(skater, MOVE_AIR_TRICK), 26);
    const TrickHistoryEntry* e = history.GetEntry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->move, 26);
    EXPECT_EQ(e->category, uint32_t(MOVE_AIR_TRICK));
    EXPECT_EQ(e->place, 4);
    EXPECT_FLOAT_EQ(e->startTime, 12.5f);
    EXPECT_FLOAT_EQ(e->spinAtStart, 1.5f);
    EXPECT_EQ(stats.attempts[MOVE_AIR_TRICK], 1u);

    // A computer skater records no spin, whatever its spin is.
    skater.playerControlled = false;
    // Any grind will do here, and the grinds start at 42. The grind must also leave airSpin at
    // 1.5, so the zero in the entry comes from the recording and not from a cleared spin.
    ASSERT_GE(ChooseTrick(skater, MOVE_GRIND), 42);
    EXPECT_FLOAT_EQ(airSpin, 1.5f);
    EXPECT_FLOAT_EQ(history.GetEntry(0)->spinAtStart, 0.0f);
}

TEST_F(TrickChoiceTest, ComputerDrawsOnlyFromTheCategory) {
    struct Case {
        uint32_t category, first, count;
    };
    // The ranges overlap on purpose: flips are 23 to 25 and air tricks are 23 to 41, so a flip can
    // come up as an air trick. Grinds are 42 to 52 and crashes 55 to 57.
    const Case cases[] = {{MOVE_FLIP, 23, 3}, {MOVE_AIR_TRICK, 23, 19}, {MOVE_GRIND, 42, 11}, {MOVE_CRASH, 55, 3}};
    for (const Case& c : cases) {
        std::vector<int> seen(SKATER_MOVE_COUNT, 0);
        for (int i = 0; i < 2000; ++i) {
            const int32_t move = ChooseTrick(skater, c.category);
            ASSERT_GE(move, int32_t(c.first));
            ASSERT_LT(move, int32_t(c.first + c.count));
            ++seen[size_t(move)];
        }
        // Staying inside the range is not enough, since a draw that missed the last move would
        // pass that check. So each move of the range must turn up at least once in the 2000 draws.
        for (uint32_t n = c.first; n < c.first + c.count; ++n) EXPECT_GT(seen[n], 0) << n;
    }
}

TEST_F(TrickChoiceTest, TheComputersOllieCountsAsAnAttemptButIsNotRecorded) {
    int ollies = 0;
    for (int i = 0; i < 200; ++i) {
        const size_t before = history.GetCount();
        if (ChooseTrick(skater, MOVE_FLIP) == MOVE_OLLIE) {
            ++ollies;
            EXPECT_EQ(history.GetCount(), before);
        }
    }
    EXPECT_GT(ollies, 0);
    // Practice of its category, but no trick of the total, which counts the recorded ones.
    EXPECT_EQ(stats.attempts[MOVE_FLIP], 200u);
    // The total is read from the statistics because the history keeps no more than 20 entries.
    // With 60 Ollies among the draws, the flips would show 200 attempts and the total 140.
    EXPECT_EQ(stats.totalAttempts, uint32_t(200 - ollies));
}

TEST_F(TrickChoiceTest, ACategoryWithoutMovesChoosesNothing) {
    for (bool player : {false, true}) {
        skater.playerControlled = player;
        // Starts from another move to show that currentTrick is set to the Ollie even though the
        // call returns -1.
        currentTrick = 5;
        EXPECT_EQ(ChooseTrick(skater, MOVE_COASTING), -1);
        EXPECT_EQ(currentTrick, MOVE_OLLIE);
        EXPECT_EQ(history.GetCount(), 0u);
        EXPECT_EQ(stats.totalAttempts, 0u);
    }
}

TEST_F(TrickChoiceTest, AirSpinChanceIsDaringAFifthPlusSkill) {
    // The threshold is daring / 5 + skill, here 0.5 / 5 + 0.3 = 0.4.
    skater.daring = 0.5f;
    int spins = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        stats.skill[MOVE_AIR_TRICK] = 0.3f;  // keep the threshold at 0.4 as practice raises it
        // A marker the choice has to overwrite. If a draw left the spin alone, 99 would count as a
        // spin and fail the check for a full turn of 2 pi, in either direction.
        airSpin = 99.0f;
        ChooseTrick(skater, MOVE_AIR_TRICK);
        if (airSpin != 0.0f) {
            ++spins;
            EXPECT_FLOAT_EQ(std::fabs(airSpin), 6.2831855f);
        }
    }
    // With 20000 draws at 0.4 the standard deviation of the share is about 0.0035, so 0.02 leaves
    // ample room while still telling 0.4 from 0.3, the skill alone.
    EXPECT_NEAR(double(spins) / draws, 0.4, 0.02);
    // Other categories leave the spin alone.
    airSpin = 0.75f;
    ChooseTrick(skater, MOVE_FLIP);
    EXPECT_FLOAT_EQ(airSpin, 0.75f);
}

TEST(TrickPractice, SkillGrowsByATenthOfTheGap) {
    SkaterTrickStats s;
    s.skill[MOVE_GRIND] = 0.1f;
    for (int i = 0; i < 10; ++i) s.CountTrickAttempt(MOVE_GRIND);
    // Each attempt closes a tenth of the gap to 1: 0.1 becomes 0.19, then 0.271. The gap after ten
    // attempts is 0.9 x 0.9^10 = 0.314, which makes the skill about 0.686.
    EXPECT_NEAR(s.skill[MOVE_GRIND], 1.0f - 0.9f * std::pow(0.9f, 10.0f), 1e-5f);
    EXPECT_EQ(s.attempts[MOVE_GRIND], 10u);
    EXPECT_EQ(s.totalAttempts, 10u);
    // Numbers that are no category must be ignored and must not write past the arrays, so both
    // totals stay as they were.
    s.CountTrickAttempt(8);
    s.CountTrickLanding(0xFFFFFFFF);
    EXPECT_EQ(s.totalAttempts, 10u);
    EXPECT_EQ(s.totalLandings, 0u);
    s.CountTrickLanding(MOVE_GRIND);
    EXPECT_EQ(s.landings[MOVE_GRIND], 1u);
    EXPECT_EQ(s.totalLandings, 1u);
}

TEST(TrickPractice, AverageSkillOfFlipsAirTricksAndGrinds) {
    SkaterTrickStats s;
    s.skill[MOVE_FLIP] = 0.3f;
    s.skill[MOVE_AIR_TRICK] = 0.6f;
    s.skill[MOVE_GRIND] = 0.9f;
    // The manual is set high so that it would show if it were counted: (0.3 + 0.6 + 0.9) / 3 is
    // 0.6, while all four would average 0.7.
    s.skill[MOVE_MANUAL] = 1.0f;
    EXPECT_NEAR(s.GetAverageSkill(), 0.6f, 1e-6f);
}

}  // namespace
