// The instant-action screen in the running program: reached from the main menu, its list and
// locked locations, the budgets, and the level start that puts the in-game layer at the bottom
// and the heads-up display on top.
#include "game/screens/InstantActionScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/DebugFlags.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/play/GameLogic.h"
#include "game/screens/Confirmation.h"
#include "game/screens/EscapeMenuScreen.h"
#include "game/screens/HeadsUpDisplay.h"
#include "game/screens/InGameOverlays.h"
#include "game/screens/MainScreen.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/NavToolBar.h"
#include "platform/Window.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/ChallengeScreens.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/PlayScreens.h"
#include "tools/datakit/ProfileScreens.h"

namespace {

namespace fs = std::filesystem;

int CentreX(const datakit::ButtonPlace& p) { return (p.left + p.right) / 2; }
int CentreY(const datakit::ButtonPlace& p) { return (p.top + p.bottom) / 2; }

class InstantAction : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path generated = testsupport::GeneratedDataFolder();
        if (!fs::exists(generated / "ui/InstantAction/InstantAction.bin")) GTEST_SKIP() << "the data is not built";
        testsupport::CopyGeneratedData(data.Path(), {"warehouse", "California"});
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        ASSERT_TRUE(game->Run(3));
        park = dynamic_cast<CSkatePark*>(game->World());
        ASSERT_NE(park, nullptr);
    }
    template <typename T>
    T* Top() const {
        return dynamic_cast<T*>(game->TopLayer());
    }
    // The first layer of that kind from the top.
    template <typename T>
    T* Find() const {
        const auto& layers = game->World()->layers;
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            if (T* layer = dynamic_cast<T*>(*it)) return layer;
        return nullptr;
    }
    template <typename T>
    int Count() const {
        int n = 0;
        for (CGameActionLayer* layer : game->World()->layers) n += dynamic_cast<T*>(layer) != nullptr;
        return n;
    }
    void ClickAt(int x, int y) {
        game->Click(x, y);
        ASSERT_TRUE(game->Run(3));
    }
    // Through the splashes to the main menu, then its Instant Action button.
    CInstantActionScreen* OpenFromTheMenu() {
        for (int i = 0; i < 8 && !Top<CMainScreen>(); ++i) ClickAt(600, 40);
        EXPECT_NE(Top<CMainScreen>(), nullptr);
        ClickAt(CentreX(datakit::kMainMenuButtons[0]), CentreY(datakit::kMainMenuButtons[0]));
        // The player's profile first: the selected first row plays.
        ClickAt(CentreX(datakit::kProfileOk), CentreY(datakit::kProfileOk));
        return Top<CInstantActionScreen>();
    }
    // The screen for a player whose profile has those parks open.
    CInstantActionScreen* OpenDirectly(uint32_t unlockedParks) {
        game->World()->CloseAllLayers();
        EXPECT_TRUE(game->Run(1));
        park->GetUserProfile().unlockedParks = unlockedParks;
        game->World()->PushLayer(new CInstantActionScreen);
        EXPECT_TRUE(game->Run(1));
        return Top<CInstantActionScreen>();
    }
    // A row of the level list, scrolled into view with the bar's down arrow first.
    void ClickRow(const CInstantActionScreen* screen, int row) {
        const CUIListBox* list = screen->levelList;
        for (int i = list->m_firstVisible; i + list->GetRows() <= row; ++i) ClickAt(30, 356);
        ASSERT_LE(list->m_firstVisible, row);
        const int visible = row - list->m_firstVisible;
        ClickAt(list->m_left + 40, list->m_top + list->m_indentY + visible * list->m_lineHeight + list->m_lineHeight / 2);
        ASSERT_EQ(list->GetSelectedIndex(), row);
    }
    static constexpr int kParkingLotRow = 8;
    void Start() {
        ClickAt(CentreX(datakit::kInstantActionStart), CentreY(datakit::kInstantActionStart));
        ASSERT_TRUE(game->Run(3));
    }
    // The level runs: the in-game layer at the bottom; the heads-up display, the main toolbar
    // (the in-game layer's too) and the navigation toolbar on top, in that order.
    void ExpectLevelStarted() {
        CGameWorld* world = game->World();
        ASSERT_GE(world->layers.size(), 4u);
        EXPECT_NE(dynamic_cast<CGameLogic*>(world->layers.front()), nullptr);
        EXPECT_EQ(park->gameLogic, world->layers.front());
        auto at = [&](CGameActionLayer* layer) {
            return std::find(world->layers.begin(), world->layers.end(), layer) - world->layers.begin();
        };
        CMainToolBar* toolbar = Find<CMainToolBar>();
        ASSERT_NE(Find<CHeadsUpDisplay>(), nullptr);
        ASSERT_NE(toolbar, nullptr);
        ASSERT_NE(Find<CNavToolBar>(), nullptr);
        EXPECT_LT(at(Find<CHeadsUpDisplay>()), at(toolbar));
        EXPECT_LT(at(toolbar), at(Find<CNavToolBar>()));
        EXPECT_EQ(park->gameLogic->mainToolBar, toolbar);
        EXPECT_EQ(Count<CInstantActionScreen>(), 0);
        EXPECT_EQ(Count<CMainScreen>(), 0);
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
};

TEST_F(InstantAction, TheMenuLeadsHereAndStartWithTheMediumBudgetRunsTheParkingLot) {
    CInstantActionScreen* screen = OpenFromTheMenu();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Count<CMainScreen>(), 0);
    EXPECT_EQ(std::string(screen->budgetField->GetLineText(0)), "$10,000");
    ClickRow(screen, kParkingLotRow);
    EXPECT_EQ(screen->thumbnail->GetFrameIndex(), 0);
    // A game left behind on the clock and in the money is reset.
    park->clock.SetTime(4, 6, 18.0);
    park->gameState.admissionPrice = 99.0f;
    park->gameState.skateCameraFollow = 0;
    park->gameState.skateCameraDistance = 1.0f;
    ASSERT_NE(GetSettings(), nullptr);
    GetSkateSettings()->skateCameraFollow = 1;
    GetSkateSettings()->skateCameraDistance = 0.25f;
    Start();
    ASSERT_NO_FATAL_FAILURE(ExpectLevelStarted());
    EXPECT_EQ(park->terrainIndex, 0);
    EXPECT_EQ(park->terrainFolder.find("data/terrain/warehouse"), 0u);
    EXPECT_EQ(park->clock.week, 1u);
    EXPECT_EQ(park->clock.day, 1u);
    EXPECT_FLOAT_EQ(park->gameState.admissionPrice, 40.0f);
    EXPECT_NEAR(park->GetMoney(), 10000.0, 1.0);
    // The settings' skate camera choice, not the one a previous game left.
    EXPECT_EQ(park->gameState.skateCameraFollow, 1);
    EXPECT_FLOAT_EQ(park->gameState.skateCameraDistance, 0.25f);
    // The display shows the park's figures from its first tick.
    EXPECT_EQ(std::string(Find<CHeadsUpDisplay>()->moneyField->GetLineText(0)).substr(0, 2), "$1");
}

TEST_F(InstantAction, EachBudgetButtonGivesItsMoneyAndAWonCareerGivesTenMillion) {
    const struct {
        const datakit::ButtonPlace* button;
        uint32_t unlocked;
        double money;
        const char* shown;
    } cases[] = {
        {&datakit::kInstantActionBudgets[0], kProfileStartUnlockedParks, 50000, "$50,000"},
        {&datakit::kInstantActionBudgets[2], kProfileStartUnlockedParks, 5000, "$5,000"},
        {&datakit::kInstantActionBudgets[2], kProfileStartUnlockedParks | kCareerWonBit, 10000000, "$10,000,000"},
    };
    for (const auto& c : cases) {
        CInstantActionScreen* screen = OpenDirectly(c.unlocked);
        ASSERT_NE(screen, nullptr);
        ClickAt(CentreX(*c.button), CentreY(*c.button));
        EXPECT_EQ(std::string(screen->budgetField->GetLineText(0)), c.shown);
        ClickRow(screen, kParkingLotRow);
        Start();
        ASSERT_NO_FATAL_FAILURE(ExpectLevelStarted());
        EXPECT_NEAR(park->GetMoney(), c.money, 1.0) << c.shown;
    }
}

TEST_F(InstantAction, LockedLocationsAreMarkedAndDoNotStart) {
    CInstantActionScreen* screen = OpenDirectly(kProfileStartUnlockedParks);
    ASSERT_NE(screen, nullptr);
    // A new profile has parks 0 to 3: of the career locations only Venice Beach is open.
    const char* rows[] = {"Tutorial", "Venice Beach", "Locked - Paris", "Locked - Rome", "Locked - Mayan Temple",
                          "Locked - China", "Locked - Moscow", "Locked - New York", "Parking Lot",
                          "Mansion Property", "Big Skatepark"};
    ASSERT_EQ(screen->levelList->GetItemCount(), 11);
    // List items keep their line ends.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(screen->levelList->GetItemText(i), std::string(rows[i]) + "\n");
    EXPECT_EQ(screen->levelList->GetSelectedIndex(), 0);

    ClickRow(screen, 2);
    EXPECT_EQ(screen->thumbnail->GetFrameIndex(), 4);
    EXPECT_EQ(screen->lockedMark->m_visible, 1u);
    Start();
    EXPECT_EQ(Top<CInstantActionScreen>(), screen);
    EXPECT_EQ(park->gameLogic, nullptr);

    // An open location hides the mark again and starts.
    ClickRow(screen, 1);
    EXPECT_EQ(screen->thumbnail->GetFrameIndex(), 3);
    EXPECT_EQ(screen->lockedMark->m_visible, 0u);
    EXPECT_EQ(park->terrainIndex, 3);
    Start();
    ASSERT_NO_FATAL_FAILURE(ExpectLevelStarted());
    EXPECT_EQ(park->terrainFolder.find("data/terrain/California"), 0u);
}

TEST_F(InstantAction, TheListOpensOnTheTutorialWhichLoadsNoLevel) {
    CInstantActionScreen* screen = OpenDirectly(kProfileStartUnlockedParks);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(game->Run(2));
    EXPECT_EQ(screen->levelList->GetSelectedIndex(), 0);
    EXPECT_EQ(screen->thumbnail->GetFrameIndex(), kTutorialRowValue);
    EXPECT_EQ(park->terrainIndex, kTutorialParkIndex);
    Start();
    EXPECT_EQ(park->gameLogic, nullptr);
    EXPECT_EQ(Count<CInstantActionScreen>(), 0);
    ASSERT_NE(Top<CTutorial>(), nullptr);
    // Each click shows the next slide; after the last the main menu comes back.
    for (int slide = 1; slide < datakit::kTutorialSlides; ++slide) {
        ClickAt(320, 240);
        ASSERT_NE(Top<CTutorial>(), nullptr) << slide;
        EXPECT_EQ(Top<CTutorial>()->picture->m_sprite->GetFrameIndex(), slide);
    }
    ClickAt(320, 240);
    ASSERT_TRUE(game->Run(2));
    EXPECT_EQ(Count<CTutorial>(), 0);
    EXPECT_NE(Top<CMainScreen>(), nullptr);
    EXPECT_EQ(park->gameLogic, nullptr);
}

// With cheats on, Ctrl+L completes every challenge of the player's profile, which opens every
// park that has a challenge list and wins the career; the profile is saved so, and the screen
// comes back with every location open.
TEST_F(InstantAction, TheCheatCompletesTheProfilesChallengesAndOpensEveryPark) {
    // Every level's challenge list, which the unlocks are counted against.
    for (const auto& level : fs::directory_iterator(testsupport::GeneratedDataFolder() + "/terrain")) {
        const fs::path list = level.path() / "challenge_list.ini";
        if (!fs::exists(list)) continue;
        const fs::path into = fs::path(data.Path()) / "terrain" / level.path().filename();
        fs::create_directories(into);
        fs::copy_file(list, into / "challenge_list.ini", fs::copy_options::overwrite_existing);
    }
    park->GetUserProfile().InitNew("Ana", 10);
    CInstantActionScreen* screen = OpenDirectly(kProfileStartUnlockedParks);
    ASSERT_NE(screen, nullptr);
    auto press = [&] {
        platform::InjectKeyDown(platform::VK_CONTROL);
        platform::InjectKeyDown('L');
        ASSERT_TRUE(game->Run(2));
        platform::InjectKeyUp('L');
        platform::InjectKeyUp(platform::VK_CONTROL);
        ASSERT_TRUE(game->Run(1));
    };
    press();
    EXPECT_EQ(Top<CInstantActionScreen>(), screen);  // cheats off
    CheatsOn = 1;
    press();
    CheatsOn = 0;
    EXPECT_EQ(Count<CInstantActionScreen>(), 1);
    CInstantActionScreen* rebuilt = Top<CInstantActionScreen>();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, screen);
    for (int i = 0; i < rebuilt->levelList->GetItemCount(); ++i)
        EXPECT_EQ(std::string(rebuilt->levelList->GetItemText(i)).find("Locked"), std::string::npos) << i;
    CUserProfile stored;
    ASSERT_TRUE(stored.Load("Ana"));
    for (int32_t parkIndex = 0; parkIndex <= 9; ++parkIndex) EXPECT_TRUE(stored.IsParkUnlocked(parkIndex)) << parkIndex;
    EXPECT_NE(stored.unlockedParks & kCareerWonBit, 0u);
    EXPECT_EQ(stored.unlockedParks, park->GetUserProfile().unlockedParks);
}

// The whole road: the park runs, Escape pauses it, Escape resumes it, and quitting the park
// through the question ends at the main menu with no level left.
TEST_F(InstantAction, EscapePausesTheParkAndQuittingReturnsToTheMainMenu) {
    CInstantActionScreen* screen = OpenFromTheMenu();
    ASSERT_NE(screen, nullptr);
    ClickRow(screen, kParkingLotRow);
    Start();
    ASSERT_NO_FATAL_FAILURE(ExpectLevelStarted());
    ASSERT_TRUE(game->Run(5));
    const double before = park->clock.hour;
    ASSERT_TRUE(game->Run(5));
    EXPECT_GT(park->clock.hour, before);

    game->PressKey(platform::VK_ESCAPE);
    ASSERT_TRUE(game->Run(2));
    ASSERT_NE(Top<CEscapeMenuScreen>(), nullptr);
    const double paused = park->clock.hour;
    ASSERT_TRUE(game->Run(20));
    EXPECT_EQ(park->clock.hour, paused);
    game->PressKey(platform::VK_ESCAPE);
    ASSERT_TRUE(game->Run(2));
    EXPECT_EQ(Count<CEscapeMenuScreen>(), 0);
    ASSERT_TRUE(game->Run(3));
    EXPECT_GT(park->clock.hour, paused);

    // Resume closes it as well, and Escape opens it again.
    game->PressKey(platform::VK_ESCAPE);
    ASSERT_TRUE(game->Run(2));
    ASSERT_NE(Top<CEscapeMenuScreen>(), nullptr);
    ClickAt(CentreX(datakit::kPauseResume), CentreY(datakit::kPauseResume));
    EXPECT_EQ(Count<CEscapeMenuScreen>(), 0);
    ASSERT_TRUE(game->Run(3));

    game->PressKey(platform::VK_ESCAPE);
    ASSERT_TRUE(game->Run(2));
    ASSERT_NE(Top<CEscapeMenuScreen>(), nullptr);
    ClickAt(CentreX(datakit::kPauseAbort), CentreY(datakit::kPauseAbort));
    ASSERT_NE(Top<CConfirmation>(), nullptr);
    // The question's buttons lie at the corner of its picture, centred on the window.
    const int qx = 320 - datakit::kConfirmationWidth / 2, qy = 240 - datakit::kConfirmationHeight / 2;
    ClickAt(qx + CentreX(datakit::kConfirmationYes), qy + CentreY(datakit::kConfirmationYes));
    ASSERT_TRUE(game->Run(2));
    EXPECT_NE(Top<CMainScreen>(), nullptr);
    EXPECT_EQ(park->gameLogic, nullptr);
    EXPECT_EQ(Count<CGameLogic>(), 0);
    EXPECT_EQ(Count<CHeadsUpDisplay>(), 0);
    EXPECT_TRUE(park->terrainMeshes.empty());
}

TEST_F(InstantAction, CancelGoesBackToTheMainMenu) {
    ASSERT_NE(OpenDirectly(kProfileStartUnlockedParks), nullptr);
    ClickAt(CentreX(datakit::kInstantActionCancel), CentreY(datakit::kInstantActionCancel));
    EXPECT_NE(Top<CMainScreen>(), nullptr);
    EXPECT_EQ(Count<CInstantActionScreen>(), 0);
    // Escape as well, the key that backs out of every screen.
    ASSERT_NE(OpenDirectly(kProfileStartUnlockedParks), nullptr);
    game->PressKey(platform::VK_ESCAPE);
    ASSERT_TRUE(game->Run(3));
    EXPECT_EQ(Count<CInstantActionScreen>(), 0);
}

TEST(InstantActionRows, RowValuesNameTheirParks) {
    const struct {
        int32_t value, park;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 7}, {5, 8}, {6, 4}, {7, 5}, {8, 6}, {9, 9}, {10, 255}, {11, -1}, {-1, -1}};
    for (const auto& c : cases) EXPECT_EQ(ParkIndexOfRowValue(c.value), c.park) << c.value;
    EXPECT_EQ(BudgetOfButton(InstantActionId::Easy), 50000);
    EXPECT_EQ(BudgetOfButton(InstantActionId::Medium), 10000);
    EXPECT_EQ(BudgetOfButton(InstantActionId::Hard), 5000);
    EXPECT_EQ(BudgetOfButton(-1), 0);
}

}  // namespace
