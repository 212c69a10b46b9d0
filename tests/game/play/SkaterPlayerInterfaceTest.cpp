// The riding overlay: the run's clock, the bonus texts, the combo's names and verdict, the big
// score and the banner at the end of a timed exhibition.
#include "game/play/SkaterPlayerInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/ui/UITextField.h"
#include "game/play/ChallengeLogic.h"
#include "game/skaters/MoveTable.h"
#include "tests/game/screens/ParkScreenTestSupport.h"
#include "tests/game/screens/RidingTestPark.h"

namespace {

std::string Line(const CUITextField* field, int i = 0) {
    if (!field || i >= field->GetLineCount()) return "<none>";
    std::string line = field->GetLineText(i);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Seconds are cut, not rounded, so 59.99 stays at 0:59. Seconds have two digits, while minutes
// take as many as they need.
TEST(SkaterPlayerInterface, TimerShowsWholeMinutesAndSeconds) {
    const struct {
        float seconds;
        const char* shown;
    } cases[] = {{95.7f, "Timer: 1:35"}, {120.0f, "Timer: 2:00"}, {59.99f, "Timer: 0:59"}, {0.4f, "Timer: 0:00"}, {600.0f, "Timer: 10:00"}};
    for (const auto& c : cases) EXPECT_EQ(FormatRunTimer(c.seconds), c.shown) << c.seconds;
}

class PlayerInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { CSkaterPlayerInterface::completionCountdown = 0.0f; }
    // The overlay is built after the test has set its challenge, because the constructor decides
    // from it which lines exist. The park holds the layer, and the test only keeps a pointer to
    // it.
    CSkaterPlayerInterface* Open() {
        auto* ui = new CSkaterPlayerInterface;
        p.park->PushLayer(ui);
        return ui;
    }
    // Stands in for the game logic by running the exhibition clock down before the overlay
    // updates. The clock stops at zero, so the overlay sees the end of a run in the same tick that
    // reaches it.
    void Tick(CSkaterPlayerInterface* ui, float dt = 0.033f) {
        p.logic.exhibitionClock = std::max(0.0f, p.logic.exhibitionClock - dt);
        ui->Update(dt);
    }
    ridingtest::RidingPark p;
};

TEST_F(PlayerInterfaceTest, PracticeWithoutTricksShowsTheCaptionsAlone) {
    CSkaterPlayerInterface* ui = Open();
    Tick(ui);
    EXPECT_EQ(Line(ui->trickBonusLine), "Trick Bonus: ");
    EXPECT_EQ(Line(ui->totalBonusLine), "Total Bonus: ");
    EXPECT_EQ(Line(ui->timerLine), "Practice Mode");
    EXPECT_EQ(ui->completionBanner->m_state, kUIHidden);
    EXPECT_FALSE(ui->IsDestroyPending());
}

TEST_F(PlayerInterfaceTest, TheBannerStaysFiveSecondsAfterATimedRunEnds) {
    CSkaterPlayerInterface* ui = Open();
    // Steps of 0.25 take the clock from 1.0 to 0.75, which still shows as 0:00, and three more
    // bring it to zero. Quarters are exact in floating point, so the run ends on exactly the
    // fourth tick.
    p.logic.exhibitionClock = 1.0f;
    p.logic.currentExhibitionEarnings = 12.5f;
    Tick(ui, 0.25f);
    EXPECT_EQ(Line(ui->timerLine), "Timer: 0:00");
    EXPECT_EQ(ui->completionBanner->m_state, kUIHidden);
    for (int i = 0; i < 3; ++i) Tick(ui, 0.25f);
    EXPECT_EQ(Line(ui->timerLine), "Practice Mode");
    EXPECT_NE(ui->completionBanner->m_state, kUIHidden);
    // Starts at 0.25 because the tick that ended the run already counts towards the banner's five
    // seconds. The limit of 10 ends the loop if the banner never hides.
    float shown = 0.25f;
    while (ui->completionBanner->m_state != kUIHidden && shown < 10.0f) {
        Tick(ui, 0.25f);
        shown += 0.25f;
    }
    EXPECT_FLOAT_EQ(shown, 5.0f);
    // A second interface shares the countdown: it starts with the banner gone.
    EXPECT_FLOAT_EQ(CSkaterPlayerInterface::completionCountdown, 0.0f);
}

TEST_F(PlayerInterfaceTest, ALandedComboShowsItsTricksBonusVerdictAndBigScore) {
    CSkaterPlayerInterface* ui = Open();
    p.logic.exhibitionClock = 60.0f;
    p.logic.currentExhibitionEarnings = 41.25f;
    CTrickHistory& h = p.History();
    p.park->time = 10.0;
    h.AddTrick(24, MOVE_FLIP, TRICK_PLACE_NONE, 10.0, 0.0f);  // kick flip
    h.AddTrick(26, MOVE_AIR_TRICK, TRICK_PLACE_NONE, 10.4, 0.0f);  // indy, turned half around
    // The combo is settled at 11.0, and the later display times count from here. They follow the
    // park's time, not the step passed to Tick.
    h.ResolvePending(true, false, 11.0, 3.3f);
    p.park->time = 11.5;
    Tick(ui);
    // The expected texts come from the history's own score, taken at the same 11.5 the overlay
    // saw. The money is rounded and the points are cut: a score of 1.239 would show as $1.24 and
    // 123.
    const float score = h.ScoreCombo(h.GetEntry(0)->comboId, false, 11.5);
    char money[32], points[32];
    std::snprintf(money, sizeof money, "Trick Bonus: $%.2f", double(score));
    std::snprintf(points, sizeof points, "%d", int(score * 100.0f));
    EXPECT_EQ(Line(ui->trickBonusLine), money);
    // The total is the logic's exhibition earnings, not the score of this combo.
    EXPECT_EQ(Line(ui->totalBonusLine), "Total Bonus: $41.25");
    EXPECT_EQ(Line(ui->comboPanel, 0), std::string(GetSkaterMove(24)->displayName) + " + 360 " + GetSkaterMove(26)->displayName);
    EXPECT_EQ(Line(ui->comboPanel, 1), "-- Perfect Landing! --");
    EXPECT_EQ(Line(ui->bigScoreLine), points);

    // The big score goes after a second and a half, everything else after twenty seconds.
    p.park->time = 12.6;
    Tick(ui);
    EXPECT_EQ(Line(ui->bigScoreLine), "");
    EXPECT_EQ(Line(ui->comboPanel, 1), "-- Perfect Landing! --");
    p.park->time = 31.1;
    Tick(ui);
    EXPECT_EQ(Line(ui->trickBonusLine), "Trick Bonus: ");
    EXPECT_EQ(Line(ui->comboPanel), "");
}

TEST_F(PlayerInterfaceTest, VerdictsOfSloppyAndCrashedCombos) {
    const struct {
        bool landed, sloppy;
        const char* verdict;
        bool bigScore;
    } cases[] = {{true, true, "-- Sloppy Landing! --", true}, {false, false, "-- Crashed!!! --", false}};
    // Both cases share one park and one history. The crashed combo therefore comes after a sloppy
    // one that did score, and the empty big score shows that the overlay goes by the latest combo.
    for (const auto& c : cases) {
        CSkaterPlayerInterface* ui = Open();
        CTrickHistory& h = p.History();
        p.park->time = 50.0;
        h.AddTrick(25, MOVE_FLIP, TRICK_PLACE_NONE, 50.0, 0.0f);
        h.ResolvePending(c.landed, c.sloppy, 50.5, 0.0f);
        p.park->time = 50.6;
        Tick(ui);
        EXPECT_EQ(Line(ui->comboPanel, 1), c.verdict);
        EXPECT_EQ(Line(ui->bigScoreLine) != "", c.bigScore) << c.verdict;
    }
}

TEST_F(PlayerInterfaceTest, TheExhibitionChallengeCountsPointsOnItsOwnClock) {
    screentest::FakeChallenge challenge(ChallengeKind::Exhibition, 0);
    // Has to be set before Open, since the overlay leaves out the total line for this challenge.
    p.logic.currentChallenge = &challenge;
    p.logic.challengeClock = 75.2f;
    CSkaterPlayerInterface* ui = Open();
    EXPECT_EQ(ui->totalBonusLine, nullptr);
    CTrickHistory& h = p.History();
    p.park->time = 5.0;
    h.AddTrick(24, MOVE_FLIP, TRICK_PLACE_NONE, 5.0, 0.0f);
    h.ResolvePending(true, false, 5.5, 0.0f);
    // Update is called directly because Tick would run the exhibition clock, while this display
    // reads the challenge clock: 75.2 seconds show as 1:15.
    ui->Update(0.033f);
    const float score = h.ScoreCombo(h.GetEntry(0)->comboId, false, 5.0);
    EXPECT_EQ(Line(ui->timerLine), "Timer: 1:15");
    EXPECT_EQ(Line(ui->trickBonusLine), "Trick Bonus: " + std::to_string(int(score * 100.0f)));
    // The challenge is a local and is destroyed before the fixture's park and logic, so the
    // pointer is cleared while it is still valid.
    p.logic.currentChallenge = nullptr;
}

TEST_F(PlayerInterfaceTest, TheOverlayGoesWhenThePlayerLetsTheSkaterGo) {
    CSkaterPlayerInterface* ui = Open();
    Tick(ui);
    EXPECT_FALSE(ui->IsDestroyPending());
    p.logic.skaterControl = false;
    Tick(ui);
    // The overlay is only marked for removal at this point, so it can still be read after the
    // tick.
    EXPECT_TRUE(ui->IsDestroyPending());
}

// Goes through every kind up to Count, so a newly added kind that answers true fails here until it
// is listed.
TEST(SkaterPlayerInterface, ChallengesWithTheirOwnDisplayBringNoOverlay) {
    for (int32_t kind = 0; kind < ChallengeKind::Count; ++kind)
        EXPECT_EQ(ChallengeHasOwnRidingDisplay(kind), kind == 0 || kind == 4 || kind == 7 || kind == 8) << kind;
}

}  // namespace
