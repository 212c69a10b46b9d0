// The exhibition: the dialog's fee, clock and camera choice; the start places; the standings and
// their ranking; and the challenge's run to its results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/GenericCam.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/scene/CameraView.h"
#include "engine/ui/Font.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UISprite.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/ExhibitionChallenge.h"
#include "game/play/ExhibitionResults.h"
#include "game/play/ScreenSupport.h"
#include "game/play/SkaterPlayerInterface.h"
#include "game/screens/ExhibitionDialog.h"
#include "game/screens/InGameOverlays.h"
#include "platform/Random.h"
#include "tests/game/screens/RidingTestPark.h"
#include "tests/game/screens/ScreenTestSupport.h"

namespace {

// A riding park set up as it is when the dialog opens: the popup is showing, nobody is being
// ridden and the sprite banks are on disk. The popup is a member and is not pushed on the park, so
// marking it for destruction does not delete it and the tests can still read its state.
struct DialogPark : ridingtest::RidingPark {
    CUIActionLayer popup;  // stands in for the skater popup that opens the dialog
    DialogPark() {
        screentest::SaveSprites(folder, kExhibitionDialogBank,
                                {{"Background", 1, 0, 0, 320, 320},
                                 {"Practice", 3, 28, 274, 120, 34},
                                 {"Exhibition", 3, 160, 274, 140, 34},
                                 {"close", 3, 96, 234, 50, 22},
                                 {"near", 3, 150, 234, 50, 22},
                                 {"far", 3, 204, 234, 50, 22},
                                 {"max", 3, 258, 234, 43, 22}});
        screentest::SaveSprites(folder, ScreenBanks::Hud, {{"Background", 3, 0, 0, 300, 34}});
        park->cameras.push_back(new CObserverCam);
        park->cameras.push_back(new CSkateCam);
        park->cameras.push_back(new CObserverCam);
        // Nobody is ridden at the start, so that a ride seen later was begun by the dialog.
        logic.skaterControl = false;
        logic.selectedSkaterId = -1;
        logic.objectPopup = &popup;
    }
    // The park owns the dialog from here on. The dialog is given the skater's id, not a pointer,
    // so it can outlast the skater.
    CExhibitionDialog* Open() {
        auto* dialog = new CExhibitionDialog(uint32_t(Id()), &popup);
        park->PushLayer(dialog);
        return dialog;
    }
    // Sets the button's state directly and lets one update pick it up; no mouse input is involved.
    void Press(CExhibitionDialog* dialog, int32_t id) {
        dialog->uiManager->SetStateIfId(id, kUIClicked);
        dialog->Update(0.033f);
    }
};

TEST(ExhibitionDialog, TheFeeBuysATimedRunOnlyWhenThereIsEnoughMoney) {
    // The fee is 400. With 399 the ride still begins, but free and without a clock, just like
    // practice; with 400 exactly the money goes to 0 and the clock is set to 120 seconds.
    const struct {
        int32_t button;
        int32_t money;
        int32_t moneyAfter;
        float clock;
    } cases[] = {{ExhibitionDialogId::Exhibition, 399, 399, 0.0f},
                 {ExhibitionDialogId::Exhibition, 400, 0, 120.0f},
                 {ExhibitionDialogId::Exhibition, 5000, 4600, 120.0f},
                 {ExhibitionDialogId::Practice, 5000, 5000, 0.0f}};
    for (const auto& c : cases) {
        DialogPark p;
        p.park->gameState.moneyWhole = c.money;
        // Earnings left from before show the difference: a paid run starts them again at 0, an
        // unpaid ride leaves them at 33.
        p.logic.currentExhibitionEarnings = 33.0f;
        CExhibitionDialog* dialog = p.Open();
        p.Press(dialog, c.button);
        EXPECT_TRUE(p.skater->IsPlayerControlled()) << c.money;
        EXPECT_EQ(p.park->gameState.moneyWhole, c.moneyAfter) << c.money;
        EXPECT_FLOAT_EQ(p.logic.exhibitionClock, c.clock) << c.money;
        const bool paid = c.clock > 0.0f;
        EXPECT_DOUBLE_EQ(p.park->gameState.statistics[ParkStatistic::ExhibitionSpend], paid ? 400.0 : 0.0);
        EXPECT_FLOAT_EQ(p.logic.currentExhibitionEarnings, paid ? 0.0f : 33.0f);
        EXPECT_TRUE(dialog->IsDestroyPending());
        // The logic must let go of the popup when it closes, or it would keep pointing at a layer
        // that is about to go.
        EXPECT_EQ(p.logic.objectPopup, nullptr);
        EXPECT_TRUE(p.popup.IsDestroyPending());
        EXPECT_NE(std::find_if(p.park->layers.begin(), p.park->layers.end(),
                               [](CGameActionLayer* l) { return dynamic_cast<CSkaterPlayerInterface*>(l); }),
                  p.park->layers.end());
    }
}

TEST(ExhibitionDialog, AGoneSkaterStartsNoRideButTheDialogCloses) {
    DialogPark p;
    CExhibitionDialog* dialog = p.Open();
    // The skater vanishes while the dialog is open, so the id the dialog holds no longer finds
    // anybody.
    p.park->RemoveObjectById(p.skater->CGameObject::id);
    p.Press(dialog, ExhibitionDialogId::Exhibition);
    EXPECT_FALSE(p.logic.skaterControl);
    // This is the park's starting money: no fee is taken when the ride cannot begin.
    EXPECT_EQ(p.park->gameState.moneyWhole, 10000);
    EXPECT_TRUE(dialog->IsDestroyPending());
    EXPECT_TRUE(p.popup.IsDestroyPending());
}

TEST(ExhibitionDialog, ClosingThePopupClosesTheDialog) {
    DialogPark p;
    CExhibitionDialog* dialog = p.Open();
    // The first update proves that the dialog stays open by itself; after the popup is closed, the
    // next one makes it follow.
    dialog->Update(0.033f);
    EXPECT_FALSE(dialog->IsDestroyPending());
    p.logic.CloseObjectMenu();
    dialog->Update(0.033f);
    EXPECT_TRUE(dialog->IsDestroyPending());
}

// Reopening the dialog shows the distance that was chosen (the stored 0.1 must not read as near).
TEST(ExhibitionDialog, TheCameraChoiceIsStoredAndShownAgain) {
    for (int32_t button : {ExhibitionDialogId::Close, ExhibitionDialogId::Near, ExhibitionDialogId::Far, ExhibitionDialogId::Max}) {
        DialogPark p;
        CExhibitionDialog* dialog = p.Open();
        dialog->distanceGroup->SelectButton(button);
        // The choice takes effect with the ride, so a ride button has to be pressed before the
        // stored distance is checked.
        p.Press(dialog, ExhibitionDialogId::Practice);
        EXPECT_FLOAT_EQ(p.park->gameState.skateCameraDistance, SkateCameraDistanceOf(button));
        // The largest distance is the one at which the camera does not follow.
        EXPECT_EQ(p.park->gameState.skateCameraFollow, button == ExhibitionDialogId::Max ? 0 : 1);
        // The press cleared this pointer. It is set again so that the second dialog opens over a
        // live popup, as the first did.
        p.logic.objectPopup = &p.popup;
        CExhibitionDialog* again = p.Open();
        EXPECT_EQ(again->distanceGroup->FindElement(button)->m_state, kUIClicked) << button;
    }
}

TEST(ExhibitionStartLocations, MissingSkaterEntriesTakeTheDefaultPlacement) {
    testsupport::TempFolder folder;
    const std::string path = folder / "exhibitionstartlocation.ini";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the reader opens it.
    std::ofstream(path) << "[SkaterPositions]\r\nstart= 10.00, 20.00,  3.00,  0.00,  1.00,  0.00\r\n"
                           "skater0=1,2,3,1,0,0\r\nskater1=4,5,6,0,1,0\r\nSKATER2=7,8,9,1,0,0\r\n";
    CExhibitionLocations read;
    read.skaters.resize(1);  // the reader appends
    read.ReadExhibitionStartLocations(path);
    const std::vector<CXForm>& skaters = read.skaters;
    EXPECT_EQ(read.start.translation, CVector3(10, 20, 3));
    EXPECT_NEAR(read.start.row[0].y, 1.0f, 1e-6f);
    ASSERT_EQ(skaters.size(), 10u);
    EXPECT_EQ(skaters[1].translation, CVector3(1, 2, 3));
    // The key SKATER2 is matched in spite of its case. It is the third entry, at index 3 because
    // of the one that was there before.
    EXPECT_EQ(skaters[3].translation, CVector3(7, 8, 9));
    for (size_t i = 4; i < 10; ++i) EXPECT_EQ(skaters[i].translation, CVector3(-1, -1, -1)) << i;
}

TEST(ExhibitionStandings, ComputerBasesGrowByAHundredWithAShiftFlooredAtZero) {
    // A fixed seed makes the 450 draws the same on each run.
    platform::srand(7);
    for (int round = 0; round < 50; ++round)
        for (int32_t k = 0; k < 9; ++k) {
            // The shift runs from -20 to 19 around 100 times k: k = 1 gives 80 to 119, while k = 0
            // would reach down to -20 and is held at 0, giving 0 to 19.
            const int32_t base = DrawExhibitionBase(k);
            EXPECT_GE(base, std::max(0, 100 * k - 20));
            EXPECT_LE(base, 100 * k + 19);
        }
}

TEST(ExhibitionStandings, RankingByTruncatedScoresNamesAndThePlayersRank) {
    std::vector<const char*> names = {"A", "B", "C"};
    std::vector<RankedStanding> ranked;
    // Scores as the screen builds them; the player scored nothing.
    const std::vector<ExhibitionStanding> standings = {
        {nullptr, 0.0f, true}, {nullptr, 550.7f, false}, {nullptr, 0.0f, false}, {nullptr, 9000.0f, false}};
    const int32_t rank = RankExhibitionStandings(standings, names, "Me", ranked);
    ASSERT_EQ(ranked.size(), 4u);
    EXPECT_EQ(ranked[0].shownScore, 9000);
    EXPECT_EQ(ranked[1].shownScore, 550);
    // Among entries at 0 the earliest comes first: the player here.
    EXPECT_TRUE(ranked[2].player);
    EXPECT_EQ(ranked[2].name, "Me");
    EXPECT_EQ(ranked[3].shownScore, 0);
    EXPECT_EQ(rank, 3);
    // The three computer entries use up the three names; the player's name is passed separately
    // and takes none of them.
    EXPECT_TRUE(names.empty());
}

// More computer skaters than names: the ones past the ninth keep their own names.
TEST(ExhibitionStandings, ATenthComputerSkaterKeepsItsOwnName) {
    ridingtest::RidingPark p;
    std::snprintf(p.skater->name, sizeof p.skater->name, "%s", "Spare Sam");
    // One name for two computer skaters: the first entry takes it, and the second falls back on
    // the name stored in its skater. The player's 300 lies between 500 and 200, hence rank 2.
    std::vector<const char*> names = {"Thrasher"};
    std::vector<RankedStanding> ranked;
    const int32_t rank =
        RankExhibitionStandings({{nullptr, 500.0f, false}, {p.skater, 200.0f, false}, {nullptr, 300.0f, true}}, names, "Me", ranked);
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].name, "Thrasher");
    EXPECT_EQ(ranked[1].name, "Me");
    EXPECT_EQ(ranked[2].name, "Spare Sam");
    EXPECT_EQ(rank, 2);
}

// A park for whole runs, with the results and banner banks on disk. The ready-made skater is
// removed because the challenge brings its own, and the pointer is cleared so that no test uses
// the removed object.
struct ExhibitionPark : ridingtest::RidingPark {
    ExhibitionPark() {
        screentest::SaveSprites(folder, kExhibitionResultsBank,
                                {{"background", 1, 0, 0, 512, 408},
                                 {"retry_button", 3, 96, 356, 120, 36},
                                 {"quit_button", 3, 300, 356, 120, 36},
                                 {"pass", 1, 40, 62, 400, 80},
                                 {"fail", 1, 40, 62, 400, 80},
                                 {kSkaterLostVerdict, 1, 40, 62, 400, 80}});
        screentest::SaveSprites(folder, ScreenBanks::Hud, {{"Background", 3, 0, 0, 300, 34}});
        screentest::SaveSprites(folder, kChallengeVictoryBank, {{"victory", 2, 0, 0, 100, 50}});
        park->cameras.push_back(new CObserverCam);
        park->cameras.push_back(new CSkateCam);
        park->cameras.push_back(new CObserverCam);
        logic.skaterControl = false;
        park->RemoveObjectById(skater->CGameObject::id);
        skater = nullptr;
    }
    // The challenge's tick and every layer above it, as the world runs them.
    void Run(CExhibitionChallenge* challenge, float seconds) {
        // Steps of half a second are exact in binary, so three seconds are six updates and the
        // times can be compared without drift. The loop stops once the results appear.
        for (float t = 0.0f; t < seconds; t += 0.5f) {
            challenge->Update(0.5f);
            if (challenge->resultsLayer) return;
        }
    }
};

TEST(ExhibitionChallenge, ARunEndsInStandingsOfTenWithThePlayerRanked) {
    ExhibitionPark p;
    auto* challenge = new CExhibitionChallenge(ParseChallengeParameters(ChallengeKind::Exhibition, "3"));
    // The logic points at the challenge while the park owns it. Each of these tests clears the
    // pointer at its end, before the park takes the challenge down with it.
    p.logic.currentChallenge = challenge;
    p.park->PushLayer(challenge);
    challenge->Setup();
    EXPECT_EQ(challenge->requiredRank, 3);
    EXPECT_FLOAT_EQ(p.logic.challengeClock, 90.0f);
    // Nine competitors and the player make the ten of the standings.
    EXPECT_EQ(challenge->competitorStarts.size(), 9u);
    EXPECT_TRUE(p.logic.skaterControl);
    EXPECT_EQ(p.logic.selectedSkaterId, int32_t(challenge->playerSkaterId));
    // The forced win takes effect at the next update, which ends the run and opens the results.
    challenge->ForceWin();
    challenge->Update(0.033f);
    ASSERT_NE(challenge->resultsLayer, nullptr);
    CExhibitionResults* results = challenge->resultsLayer;
    EXPECT_FALSE(p.logic.skaterControl);
    EXPECT_EQ(results->playerRank, 1);
    EXPECT_TRUE(results->won);
    EXPECT_EQ(results->topNames->GetItemCount() + results->restNames->GetItemCount(), 10);
    EXPECT_EQ(results->topNames->GetItemCount(), 5);
    // Only the first ten characters are compared, so text after the forced win's score does not
    // matter here.
    EXPECT_EQ(std::string(results->topScores->GetItemText(0)).substr(0, 10), "1000000000");
    // The forced win's ten digits fit the 56 pixels of the score column, in both columns' font.
    for (CUIListBox* column : {results->topScores, results->restScores}) {
        ASSERT_NE(column->m_font, nullptr);
        EXPECT_EQ(column->m_font, results->topScores->m_font);
        for (int i = 0; i < column->GetItemCount(); ++i)
            EXPECT_LE(column->m_font->GetPrefixWidth(column->GetItemText(i), int(std::strlen(column->GetItemText(i))), false),
                      column->m_right - column->m_left)
                << column->GetItemText(i);
    }
    EXPECT_TRUE(challenge->IsResultsScreenOpen());
    // Every skater leaves the park once the screen is up.
    for (CSkater* s : GetSkaterList()) EXPECT_TRUE(s->IsDestroyPending());

    results->uiManager->SetStateIfId(ExhibitionResultsId::Quit, kUIClicked);
    results->Update(0.033f);
    EXPECT_TRUE(results->IsDestroyPending());
    // The results screen is about to be deleted by the park, so the challenge must have dropped
    // its pointer by now.
    EXPECT_EQ(challenge->resultsLayer, nullptr);
    EXPECT_TRUE(challenge->IsGoalReached());
    p.logic.currentChallenge = nullptr;
}

// Leaving the skater's view ends the run at once, and with time left it is a loss. The ride's
// time counts as time in challenges, except while a save screen is open.
TEST(ExhibitionChallenge, LeavingTheViewEndsTheRunAsALoss) {
    ExhibitionPark p;
    auto* challenge = new CExhibitionChallenge(ParseChallengeParameters(ChallengeKind::Exhibition, nullptr));
    // Without a text the required rank is 10, which any place among ten satisfies. The loss below
    // therefore comes from leaving early and not from the standing.
    EXPECT_EQ(challenge->requiredRank, 10);
    p.logic.currentChallenge = challenge;
    p.park->PushLayer(challenge);
    challenge->Setup();
    // The profile may already hold some time, so the test compares differences.
    const double before = p.park->GetUserProfile().GetChallengeTime();
    p.Run(challenge, 3.0f);
    EXPECT_EQ(challenge->resultsLayer, nullptr);
    EXPECT_DOUBLE_EQ(p.park->GetUserProfile().GetChallengeTime() - before, 3.0);
    // The pause menu holds the run: its clock stands too.
    const float remaining = challenge->remainingTime;
    // This is a global count, raised and lowered in pairs; a missing decrease would hold the runs
    // of later tests as well.
    AddSaveScreenCount(1);
    challenge->Update(0.5f);
    AddSaveScreenCount(-1);
    EXPECT_DOUBLE_EQ(p.park->GetUserProfile().GetChallengeTime() - before, 3.0);
    EXPECT_FLOAT_EQ(challenge->remainingTime, remaining);
    // Making another camera active takes the view away from the skater while most of the run's
    // time is left.
    p.park->cameras[2]->view->orthographic = true;
    p.park->SetActiveCamera(2);
    challenge->Update(0.033f);
    ASSERT_NE(challenge->resultsLayer, nullptr);
    EXPECT_FALSE(challenge->resultsLayer->won);
    // The skater is still in the park here, which sets this loss apart from the one in the next
    // test.
    EXPECT_FALSE(challenge->skaterLost);
    p.logic.currentChallenge = nullptr;
}

// A run whose skater left the park (into the water) with time left is lost, and its results say
// why.
TEST(ExhibitionChallenge, ASkaterWhoLeftTheParkLosesTheRunAndTheResultsSaySo) {
    ExhibitionPark p;
    auto* challenge = new CExhibitionChallenge(ParseChallengeParameters(ChallengeKind::Exhibition, nullptr));
    p.logic.currentChallenge = challenge;
    p.park->PushLayer(challenge);
    challenge->Setup();
    p.Run(challenge, 2.0f);
    auto* player = dynamic_cast<CSkater*>(p.park->GetObjectById(challenge->playerSkaterId));
    ASSERT_NE(player, nullptr);
    // The skater leaves first and the view lets go of it after, so the update finds both an ended
    // ride and a missing skater and has to report the second.
    player->LeavePark();
    p.park->cameras[2]->view->orthographic = true;
    p.logic.SetFollowObject(false, true);
    challenge->Update(0.033f);
    ASSERT_NE(challenge->resultsLayer, nullptr);
    EXPECT_TRUE(challenge->skaterLost);
    EXPECT_FALSE(challenge->resultsLayer->won);
    auto* verdict = dynamic_cast<CUISprite*>(challenge->resultsLayer->uiManager->FindElement(ExhibitionResultsId::Verdict));
    ASSERT_NE(verdict, nullptr);
    // The sprite must have been found in the bank before its name can be read; the fixture saves
    // one under this name for that purpose.
    ASSERT_NE(verdict->m_sprite, nullptr);
    EXPECT_EQ(verdict->m_sprite->GetName(), kSkaterLostVerdict);
    p.logic.currentChallenge = nullptr;
}

}  // namespace
