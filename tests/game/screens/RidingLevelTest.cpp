// Riding for points on a generated career park in the running program, with the player's keys:
// an exhibition ridden to its standings, lost, retried and won; and the monkey's runs watched and
// repeated trick by trick to the end of the challenge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/GameWorld.h"
#include "engine/spatial/Octree.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/LevelLoader.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/ExhibitionChallenge.h"
#include "game/play/ExhibitionResults.h"
#include "game/play/GameLogic.h"
#include "game/play/MonkeySeeMonkeyDo.h"
#include "game/play/SkaterPlayerInterface.h"
#include "game/screens/CareerScreen.h"
#include "game/skaters/MoveTable.h"
#include "game/skaters/Skater.h"
#include "platform/Window.h"
#include "tests/game/screens/CareerLevelTestPark.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/SkaterProbe.h"

namespace {

using leveltest::kCalifornia;
constexpr uint32_t kUp = 38, kDown = 40, kCtrl = 17, kEnter = 13;
constexpr int kTicksPerSecond = 30;

class RidingLevel : public leveltest::CareerLevel {
protected:
    void SetUp() override { StartCalifornia(kExhibitionLocationsFile); }
    void Key(uint32_t key, bool down, int delay) { game->SetKey(key, down, delay); }
    // A push forward, an ollie, the trick's direction keys and the ollie key again in the air, and
    // the landing.
    void Trick(const std::vector<uint32_t>& keys) {
        Key(kUp, true, 0);
        Key(kUp, false, 20);
        Key(kCtrl, true, 21);
        Key(kCtrl, false, 40);
        int at = 42;
        for (uint32_t k : keys) {
            Key(k, true, at++);
            Key(k, false, at++);
        }
        Key(kCtrl, true, at++);
        Key(kCtrl, false, at);
        ASSERT_TRUE(game->Run(at + 50));
    }
    std::vector<CSkater*> Skaters() const {
        std::vector<CSkater*> out;
        for (const ObjectIdTable::Node& node : park->objectsById.Entries())
            if (auto* s = dynamic_cast<CSkater*>(node.object); s && !s->IsDestroyPending()) out.push_back(s);
        return out;
    }
    bool InsideTheWorld(const CSkater& s) const {
        const CBoundingBox& box = park->octree.root->box;
        const CVector3 p = s.GetPosition();
        return IsBetween(p.x, box.minimum.x, box.maximum.x) && IsBetween(p.y, box.minimum.y, box.maximum.y) &&
               IsBetween(p.z, box.minimum.z, box.maximum.z);
    }
    template <class T>
    T* Layer() const {
        for (CGameActionLayer* layer : park->layers)
            if (auto* found = dynamic_cast<T*>(layer); found && !layer->IsDestroyPending()) return found;
        return nullptr;
    }
    static std::string Line(const CUITextField* field) {
        std::string text = field && field->GetLineCount() ? field->GetLineText(0) : "";
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // The competitors stand where the level's start file puts them.
    void ExpectCompetitorsAtTheirStarts(const CExhibitionChallenge& exhibition) {
        CExhibitionLocations file;
        file.ReadExhibitionStartLocations();
        const CXForm start = file.start;
        const std::vector<CXForm>& places = file.skaters;
        ASSERT_TRUE(file.fileFound);
        ASSERT_EQ(places.size(), kExhibitionCompetitors);
        size_t matched = 0;
        for (CSkater* s : Skaters()) {
            if (s->CGameObject::id == exhibition.playerSkaterId) {
                EXPECT_LT((s->GetPosition() - start.translation).Length(), 1.0f);
                continue;
            }
            for (const CXForm& place : places) matched += (s->GetPosition() - place.translation).Length() < 1.0f;
        }
        EXPECT_EQ(matched, kExhibitionCompetitors);
    }

};

TEST_F(RidingLevel, AnExhibitionIsRiddenToItsStandingsLostRetriedAndWon) {
    auto* exhibition = Start<CExhibitionChallenge>(ChallengeKind::Exhibition, "9");
    ASSERT_TRUE(park->gameLogic->skaterControl);
    EXPECT_EQ(uint32_t(park->gameLogic->selectedSkaterId), exhibition->playerSkaterId);
    EXPECT_EQ(Skaters().size(), kExhibitionCompetitors + 1);
    ExpectCompetitorsAtTheirStarts(*exhibition);
    auto* overlay = Layer<CSkaterPlayerInterface>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(Line(overlay->timerLine), "Timer: 1:29");
    EXPECT_EQ(overlay->totalBonusLine, nullptr);

    // A landed trick scores points on the overlay.
    Trick({kDown});
    EXPECT_NE(Line(overlay->comboPanel).find(GetSkaterMove(27)->displayName), std::string::npos);
    EXPECT_NE(Line(overlay->trickBonusLine), "Trick Bonus: ");

    // The clock runs out; the competitors outscore a player of a single trick.
    ASSERT_TRUE(game->Run(91 * kTicksPerSecond));
    CExhibitionResults* results = exhibition->resultsLayer;
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->topNames->GetItemCount() + results->restNames->GetItemCount(), 10);
    EXPECT_EQ(results->restNames->GetItemCount(), 5);
    EXPECT_GT(results->playerRank, 9);
    EXPECT_FALSE(results->won);
    EXPECT_TRUE(Skaters().empty());

    // Retry: the results screen's left button, a new field at the same places, the clock full.
    const int x0 = (640 + 1 - 512) / 2, y0 = (480 + 3 - 408) / 2;
    game->Click(x0 + 150, y0 + 370);
    ASSERT_TRUE(game->Run(3));
    ASSERT_EQ(exhibition->resultsLayer, nullptr);
    EXPECT_TRUE(park->gameLogic->skaterControl);
    EXPECT_GT(exhibition->remainingTime, 89.0f);
    EXPECT_EQ(Skaters().size(), kExhibitionCompetitors + 1);
    ExpectCompetitorsAtTheirStarts(*exhibition);
    ASSERT_TRUE(game->Run(10 * kTicksPerSecond));
    for (CSkater* s : Skaters()) EXPECT_TRUE(InsideTheWorld(*s)) << s->name;

    // Won this time; Quit leaves for the career map with the challenge recorded.
    exhibition->careerIndex = 5;
    exhibition->ForceWin();
    ASSERT_TRUE(game->Run(2));
    results = exhibition->resultsLayer;
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->playerRank, 1);
    EXPECT_TRUE(results->won);
    EXPECT_TRUE(park->GetUserProfile().IsChallengeCompleted(kCalifornia, 5));
    game->Click(x0 + 360, y0 + 370);
    ASSERT_TRUE(game->Run(5));
    EXPECT_NE(dynamic_cast<CCareerModeScreen*>(game->TopLayer()), nullptr);
}

TEST_F(RidingLevel, TheMonkeysRunsAreWatchedAndRepeatedToTheEnd) {
    auto* monkey = Start<CMonkeySeeMonkeyDo>(ChallengeKind::MonkeySee, nullptr);
    ASSERT_EQ(monkey->scripts.size(), 3u);
    ASSERT_EQ(monkey->State(), MonkeyState::Intro);
    monkey->careerIndex = 4;
    // The whole intro text is kept, its title on the first line.
    auto* introText = dynamic_cast<CUITextField*>(monkey->introPanel->uiManager->FindElement(MonkeySeeId::IntroText));
    ASSERT_NE(introText, nullptr);
    EXPECT_EQ(introText->m_lines.at(0).rfind("MONKEY SEE, MONKEY DO", 0), 0u);
    EXPECT_EQ(introText->m_lines.back(), "monkey.");
    EXPECT_LE(int(introText->m_lines.size()) * introText->m_lineHeight, introText->m_bottom - introText->m_top);
    const int w = 640, h = 480;
    // The intro's Begin button, then the dialog's Watch and Try in the top middle.
    game->Click(w / 2, h / 2 + 53);
    ASSERT_TRUE(game->Run(2));
    ASSERT_EQ(monkey->State(), MonkeyState::Choosing);

    // The monkey skates the first run; the dialog comes back when he is done.
    game->PressKey('W');
    ASSERT_TRUE(game->Run(2));
    ASSERT_EQ(monkey->State(), MonkeyState::Watching);
    ASSERT_TRUE(game->Run(10 * kTicksPerSecond));
    EXPECT_EQ(monkey->State(), MonkeyState::Choosing);

    // A try left standing runs out of time, and the monkey laughs.
    game->PressKey(kEnter);
    ASSERT_TRUE(game->Run(2));
    ASSERT_EQ(monkey->State(), MonkeyState::Trying);
    ASSERT_NE(monkey->player, nullptr);
    // Enter chose the try; it does not also take the skater off his board.
    EXPECT_EQ(SkaterProbe::movementMode(*monkey->player), SkaterMovementMode::Skating);
    ASSERT_TRUE(game->Run(13 * kTicksPerSecond));
    EXPECT_EQ(monkey->State(), MonkeyState::Choosing);
    EXPECT_TRUE(monkey->taunt);
    EXPECT_FALSE(park->gameLogic->skaterControl);

    // Each run's tricks in the monkey's order: kick flips (up, down) and indy nosebones (down).
    const std::vector<std::vector<std::vector<uint32_t>>> runs = {
        {{kUp, kDown}}, {{kDown}, {kUp, kDown}}, {{kUp, kDown}, {kDown}, {kUp, kDown}}};
    for (size_t run = 0; run < runs.size(); ++run) {
        ASSERT_EQ(monkey->runIndex, int32_t(run));
        game->PressKey(kEnter);
        ASSERT_TRUE(game->Run(2));
        ASSERT_EQ(monkey->State(), MonkeyState::Trying) << "run " << run;
        for (const auto& keys : runs[run]) ASSERT_NO_FATAL_FAILURE(Trick(keys));
        EXPECT_EQ(monkey->expectedTrick, -1) << "run " << run;
        ASSERT_TRUE(game->Run(2 * kTicksPerSecond));
        if (run + 1 < runs.size()) {
            EXPECT_EQ(monkey->State(), MonkeyState::Choosing) << "run " << run;
        }
    }
    // The last run done: the challenge is won and goes to the player's profile.
    EXPECT_TRUE(monkey->IsGoalReached());
    EXPECT_TRUE(park->GetUserProfile().IsChallengeCompleted(kCalifornia, 4));
}

}  // namespace
