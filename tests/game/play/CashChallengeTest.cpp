// The cash and rating challenges: their goals at the edges, the win cheat, the time they add to
// the profile, their saved state, and what the challenge maker makes of the career's parameters.
#include "game/play/CashChallenge.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/runtime/UIDragableElement.h"
#include "game/play/ChallengeKinds.h"
#include "platform/ByteStream.h"
#include "tests/game/screens/ParkScreenTestSupport.h"

namespace {

using namespace screentest;

class CashChallengeTest : public ParkScreenTest {
protected:
    void SetUp() override {
        ParkScreenTest::SetUp();
        InstallChallengeKinds();
    }
    void TearDown() override {
        SetChallengeMaker(nullptr);
        ParkScreenTest::TearDown();
    }
    ParkGameState& state() { return park->gameState; }
};

TEST_F(CashChallengeTest, TheCashGoalNeedsMoreThanTheTarget) {
    struct Case {
        int32_t target, money;
        bool reached;
    };
    for (const Case& c : {Case{20000, 20000, false}, Case{20000, 20001, true}, Case{0, -1, false}, Case{0, 0, false},
                          Case{0, 1, true}, Case{-50, -49, true}}) {
        CCashChallengeLogic challenge(c.target);
        state().moneyWhole = c.money;
        state().moneyFraction = 0.99;  // the fraction is not looked at
        EXPECT_EQ(challenge.IsGoalReached(), c.reached) << c.target << " " << c.money;
    }
    EXPECT_EQ(CCashChallengeLogic().targetCash, kDefaultTargetCash);
    EXPECT_EQ(CCashChallengeLogic().kind, ChallengeKind::Cash);
}

TEST_F(CashChallengeTest, TheCashCheatSetsTheWholeMoneyAboveTheTargetAndKeepsTheFraction) {
    CCashChallengeLogic challenge(15000);
    state().moneyWhole = -300;
    state().moneyFraction = 0.25;
    EXPECT_FALSE(challenge.IsGoalReached());
    challenge.ForceWin();
    EXPECT_EQ(state().moneyWhole, 25000);
    EXPECT_DOUBLE_EQ(state().moneyFraction, 0.25);
    EXPECT_TRUE(challenge.IsGoalReached());
}

TEST_F(CashChallengeTest, TheRatingGoalTestsItsOwnTargetAndTheCheatLiftsTheRating) {
    // A crowded park with no skaters rates exactly 500.
    state().capacity = 10000.0f;
    ASSERT_DOUBLE_EQ(park->ComputeRating(), 500.0);
    struct Case {
        uint32_t target;
        int32_t kind;
        bool reached;
    };
    for (const Case& c : {Case{500, 1, false}, Case{700, 2, false}, Case{800, 3, false}, Case{499, 1, true},
                          Case{600, 1, false}}) {
        CBrannicChallengeLogic challenge(c.target);
        EXPECT_EQ(challenge.kind, c.kind) << c.target;
        EXPECT_EQ(challenge.IsGoalReached(), c.reached) << c.target;
    }
    // The cheat forces every input of the rating and the goal with them: an empty park rates 500
    // whatever its inputs, and the next averages update puts the skaters' real ones back.
    CBrannicChallengeLogic hardest(800);
    hardest.ForceWin();
    for (float input : {state().variety, state().connectivity, state().capacity, state().averageSkill,
                        state().averageHappiness})
        EXPECT_EQ(input, kForcedRatingInput);
    state().averageSkill = state().averageHappiness = 0.0f;
    EXPECT_DOUBLE_EQ(park->ComputeRating(), 500.0);
    EXPECT_TRUE(hardest.IsGoalReached());
}

TEST_F(CashChallengeTest, ChallengeTimeCountsWhileTheParkIsInPlay) {
    CUserProfile& profile = park->GetUserProfile();
    CCashChallengeLogic cash(100);
    CBrannicChallengeLogic rating(500);
    cash.Tick(0.5f);
    rating.Tick(0.25f);
    EXPECT_DOUBLE_EQ(profile.GetChallengeTime(), 0.75);
    // An open introduction holds only the rating challenge's time.
    auto* intro = new CUIActionLayer;
    park->PushLayer(intro);
    cash.introLayer = rating.introLayer = intro;
    cash.Tick(1.0f);
    rating.Tick(1.0f);
    EXPECT_DOUBLE_EQ(profile.GetChallengeTime(), 1.75);
    intro->MarkForDestroy();
    // A save screen or the banner holds both.
    AddSaveScreenCount(1);
    cash.Tick(1.0f);
    rating.Tick(1.0f);
    AddSaveScreenCount(-1);
    cash.bannerShown = rating.bannerShown = 1;
    cash.Tick(1.0f);
    rating.Tick(1.0f);
    EXPECT_DOUBLE_EQ(profile.GetChallengeTime(), 1.75);
    EXPECT_FLOAT_EQ(cash.challengeClock, 3.5f);
    // The time is kept in the profile's reserved words, so it is saved with it.
    CUserProfile copy;
    ASSERT_TRUE(copy.Deserialize(profile.Serialize()));
    EXPECT_DOUBLE_EQ(copy.GetChallengeTime(), 1.75);
}

TEST_F(CashChallengeTest, SavedStateHoldsTargetAndCareerIndexAndAShortPartChangesNothing) {
    CCashChallengeLogic cash(-7);
    cash.careerIndex = 3;
    std::vector<uint8_t> bytes;
    cash.WriteState(bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xF9, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}));
    // A park saved mid-challenge comes back through the maker without a parameter text.
    CChallengeLogic* restored = CreateChallengeLogic(ChallengeKind::Cash, nullptr);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetTargetValue(), kDefaultTargetCash);
    platform::ByteReader in(bytes);
    restored->ReadState(in);
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(restored->GetTargetValue(), -7);
    EXPECT_EQ(restored->careerIndex, 3u);
    delete restored;

    CBrannicChallengeLogic rating(700);
    rating.careerIndex = 2;
    const std::vector<uint8_t> cut = {0x20, 0x03, 0, 0, 9};
    platform::ByteReader shortIn(cut);
    rating.ReadState(shortIn);
    EXPECT_FALSE(shortIn.Ok());
    EXPECT_EQ(rating.targetRating, 700u);
    EXPECT_EQ(rating.careerIndex, 2u);
}

TEST_F(CashChallengeTest, TheMakerReadsTheCareersParameters) {
    struct Case {
        int32_t kind;
        const char* text;
        int32_t target;
    };
    for (const Case& c : {Case{6, "15000", 15000}, Case{6, "", 0}, Case{6, nullptr, kDefaultTargetCash},
                          Case{1, "0", 500}, Case{2, nullptr, 700}, Case{3, "999", 800}}) {
        CChallengeLogic* made = CreateChallengeLogic(c.kind, c.text);
        ASSERT_NE(made, nullptr) << c.kind;
        EXPECT_EQ(made->kind, c.kind);
        EXPECT_EQ(made->GetTargetValue(), c.target) << (c.text ? c.text : "(none)");
        EXPECT_EQ(logic.currentChallenge, made);
        EXPECT_TRUE(made->AllowsBuilding() && made->AllowsSelling() && made->SpawnsVisitors() &&
                    made->AllowsSponsorships() && made->CountsAsCompleted() && made->ShowsVictoryBanner());
        logic.currentChallenge = nullptr;
        delete made;
    }
}

}  // namespace
