// Starting a career challenge in the running program on the generated data: the level loads with
// the challenge above the in-game layer, the park's money is the career's start, the panels and
// the introduction come as the kind asks, and the checker word is back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/core/DebugFlags.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/UIListBox.h"
#include "game/park/SkatePark.h"
#include "game/park/SkaterList.h"
#include "game/play/CashChallenge.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/screens/CareerScreen.h"
#include "game/screens/ChallengeIntro.h"
#include "game/screens/HeadsUpDisplay.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/NavToolBar.h"
#include "game/screens/SponsorshipScreens.h"
#include "game/skaters/Skater.h"
#include "platform/Window.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/CareerBanks.h"

namespace {

namespace fs = std::filesystem;

class CareerStart : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path generated = testsupport::GeneratedDataFolder();
        if (!fs::exists(generated / "ui/CareerMode/CareerMode.bin")) GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {"California"});
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        ASSERT_TRUE(game->Run(3));
        park = dynamic_cast<CSkatePark*>(game->World());
        ASSERT_NE(park, nullptr);
        park->GetUserProfile().InitNew("starter", 10);
        ASSERT_NO_FATAL_FAILURE(OpenCareer());
    }
    void TearDown() override { CheatsOn = 0; }
    // The career map on its own, at the player's last opened location.
    void OpenCareer() {
        park->CloseAllLayers();
        ASSERT_TRUE(game->Run(1));
        park->PushLayer(new CCareerModeScreen);
        ASSERT_TRUE(game->Run(1));
        screen = dynamic_cast<CCareerModeScreen*>(game->TopLayer());
        ASSERT_NE(screen, nullptr);
    }
    void StartRow(int row) {
        screen->challengeList->SetSelection(row, true);
        const datakit::ButtonPlace& start = datakit::kCareerStart;
        game->Click((start.left + start.right) / 2, (start.top + start.bottom) / 2);
        ASSERT_TRUE(game->Run(4));
    }
    template <typename T>
    T* Find() const {
        for (CGameActionLayer* layer : park->layers)
            if (T* found = dynamic_cast<T*>(layer)) return found;
        return nullptr;
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
    CCareerModeScreen* screen = nullptr;
};

TEST_F(CareerStart, TheCashChallengeRunsAboveTheLevelWithThePanelsAndTheCareersMoney) {
    ASSERT_EQ(screen->challenges.kinds[0], ChallengeKind::Cash);
    ASSERT_NO_FATAL_FAILURE(StartRow(0));
    ASSERT_NE(park->gameLogic, nullptr);
    EXPECT_EQ(park->layers.front(), park->gameLogic);
    auto* cash = dynamic_cast<CCashChallengeLogic*>(park->gameLogic->currentChallenge);
    ASSERT_NE(cash, nullptr);
    EXPECT_EQ(cash->targetCash, datakit::kFirstCashTarget);
    EXPECT_EQ(cash->careerIndex, 0u);
    EXPECT_EQ(park->gameState.moneyWhole, 10000);
    EXPECT_EQ(park->terrainIndex, 3);
    EXPECT_NE(Find<CHeadsUpDisplay>(), nullptr);
    EXPECT_NE(Find<CMainToolBar>(), nullptr);
    EXPECT_NE(Find<CNavToolBar>(), nullptr);
    EXPECT_EQ(Find<CChallengeIntro>(), nullptr);
    EXPECT_EQ(Find<CCareerModeScreen>(), nullptr);
    // The profile was saved before the level started.
    EXPECT_TRUE(fs::exists(fs::current_path() / "profiles/starter/starter.prf"));
}

TEST_F(CareerStart, AFlagChallengeStartsBehindItsIntroductionAndLeavesTheCheckerWordAsItWas) {
    ASSERT_EQ(screen->challenges.kinds[1], ChallengeKind::Flag);
    ASSERT_NO_FATAL_FAILURE(StartRow(1));
    ASSERT_NE(park->gameLogic, nullptr);
    auto* intro = Find<CChallengeIntro>();
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->pictureName, "flag_640_480");
    EXPECT_NE(Find<CHeadsUpDisplay>(), nullptr);
    EXPECT_EQ(CheckerMarkerWord, "checker");
}

// Through the introduction with the keys, as a player does: the park runs again, and the skater
// from the TRY button rides with the arrow keys, stays in the world and gets somewhere.
TEST_F(CareerStart, AfterTheFlagIntroductionTheTryButtonsSkaterRidesWithTheKeys) {
    ASSERT_NO_FATAL_FAILURE(StartRow(1));
    // The pages take keys once the first has been on screen a moment.
    ASSERT_TRUE(game->Run(20));
    for (int page = 0; page < 4; ++page) {
        platform::InputRecord typed;
        typed.kind = platform::InputRecord::Text;
        typed.character = ' ';
        game->PressKey(platform::VK_SPACE);
        game->Post(typed);
        ASSERT_TRUE(game->Run(3));
    }
    ASSERT_EQ(Find<CChallengeIntro>(), nullptr);
    ASSERT_NE(park->gameLogic, nullptr);
    ASSERT_NE(park->gameLogic->currentChallenge, nullptr);
    EXPECT_FALSE(park->gameLogic->currentChallenge->HoldsThePark());
    game->Click(620, 239);
    ASSERT_TRUE(game->Run(3));
    ASSERT_TRUE(park->gameLogic->skaterControl);
    const uint32_t rider = uint32_t(park->gameLogic->selectedSkaterId);
    auto* skater = dynamic_cast<CSkater*>(park->GetObjectById(rider));
    ASSERT_NE(skater, nullptr);
    const CVector3 start = skater->transform.translation;
    const double clock = park->time;
    platform::InputRecord key;
    key.key = platform::VK_UP;
    game->Post(key);
    float farthest = 0.0f;
    for (int tick = 0; tick < 150; ++tick) {
        if (tick == 60) {
            key.key = platform::VK_LEFT;
            game->Post(key);
        }
        ASSERT_TRUE(game->Run(1));
        ASSERT_EQ(park->GetObjectById(rider), skater) << "tick " << tick;
        ASSERT_FALSE(skater->IsDestroyPending()) << "tick " << tick;
        ASSERT_TRUE(park->octree.root->box.ContainsBox(skater->box)) << "tick " << tick;
        farthest = std::max(farthest, (skater->transform.translation - start).Length());
    }
    EXPECT_GT(park->time, clock + 4.0);
    EXPECT_TRUE(park->gameLogic->skaterControl);
    EXPECT_GT(farthest, 3.0f);
}


// Venice Beach's rating challenge, reached in the tick in which the rating also earns a sponsor's
// offer: the goal wins, with the notice left inactive behind the banner, and a key a second later
// goes back to the career map. Reached by a better layout, or by the win cheat in a park whose
// visitors have all gone (none arrives this tick, and a park without skaters rates 500 whatever
// the forced inputs are).
TEST_F(CareerStart, ARatingGoalReachedWithASponsorsOfferWins) {
    const struct {
        const char* how;
        std::function<void()> reach;
    } ways[] = {{"layout",
                 [&] {
                     park->gameState.variety = 1.4f;  // 500 x the layout rating of 1.2
                     park->gameState.connectivity = 1.0f;
                 }},
                {"cheat", [&] {
                     park->gameState.arrivalAccumulator = 0.0;
                     game->SetKey(platform::VK_CONTROL, true);
                     game->PressKey('V');
                     game->SetKey(platform::VK_CONTROL, false, 1);
                 }}};
    CheatsOn = 1;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        ASSERT_EQ(screen->challenges.kinds[2], ChallengeKind::Rating500);
        ASSERT_NO_FATAL_FAILURE(StartRow(2));
        ASSERT_TRUE(game->Run(3));  // the pointer shows, so sponsors may make offers
        auto* rating = dynamic_cast<CBrannicChallengeLogic*>(park->gameLogic->currentChallenge);
        ASSERT_NE(rating, nullptr);
        ASSERT_TRUE(GetSkaterList().empty());
        ASSERT_FALSE(park->gameState.sponsors[0].offered);
        way.reach();
        ASSERT_TRUE(game->Run(2));
        EXPECT_TRUE(park->gameState.sponsors[0].offered);
        auto* notice = Find<CSponsorshipNotice>();
        ASSERT_NE(notice, nullptr);
        EXPECT_FALSE(notice->active);
        ASSERT_TRUE(rating->bannerShown);
        ASSERT_TRUE(game->Run(35));
        game->PressKey(platform::VK_SPACE);
        ASSERT_TRUE(game->Run(3));
        ASSERT_NE(dynamic_cast<CCareerModeScreen*>(game->TopLayer()), nullptr);
        // The win opened Paris; the next way starts at Venice Beach again.
        park->GetUserProfile().lastUnlockedLocation = 0;
        ASSERT_NO_FATAL_FAILURE(OpenCareer());
    }
}

}  // namespace
