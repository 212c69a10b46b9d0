// The pause menu: which buttons it offers, the pause count, Escape that opens and closes it on
// different ticks, Resume, and Abort with its question; and the in-game layer's Escape chain
// that opens it.
#include "game/screens/EscapeMenuScreen.h"

#include <gtest/gtest.h>

#include "ParkScreenTestSupport.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/MessageManager.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/Grid.h"
#include "game/park/SkateSettings.h"
#include "game/screens/CareerScreen.h"
#include "game/screens/Confirmation.h"
#include "game/screens/MainScreen.h"
#include "tools/datakit/PlayScreens.h"

namespace {

// Drives the pause menu as a real layer in the fixture's world: SetUp writes the sprite banks
// first, then each test opens menus, feeds them input or ticks, and looks at the marks left on the
// layers and at the layer list. A closed layer is only marked and stays in the list until
// EraseMarked, so tests read its state between those two steps. The fixture's logic layer is not
// owned by the world, so a test that puts it into the list takes it out again. The chain tests
// start one step earlier and send Escape to that logic layer, which decides whether a menu opens
// at all.
class EscapeMenuTest : public screentest::ParkScreenTest {
protected:
    void SetUp() override {
        ParkScreenTest::SetUp();
        CSpriteBankWriter menu;
        // The right and bottom edges are inclusive, hence the + 1: a button from 10 to 19 is 10
        // pixels wide.
        for (const datakit::ButtonPlace& p : {datakit::kPauseResume, datakit::kPauseSave, datakit::kPauseAbort})
            menu.AddSprite(screentest::Picture(menu, p.sprite, 3, p.left, p.top, p.right - p.left + 1, p.bottom - p.top + 1));
        Save(menu, "data/ui/EscapeMenuScreen/EscapeMenuScreen.bin");
        SaveConfirmationBank();
        CSpriteBankWriter main;
        main.AddSprite(screentest::Picture(main, "Background", 1, 0, 0, 640, 480));
        Save(main, "data/ui/mainscreen/main.bin");
    }
    CEscapeMenuScreen* Open(bool saveAllowed) {
        auto* menu = new CEscapeMenuScreen(saveAllowed);
        world->PushLayer(menu);
        return menu;
    }
    static InputEvent Action(int32_t action) {
        InputEvent e;
        e.action = action;
        return e;
    }
    // A click on the middle of a pause-menu button laid out for 640 x 480.
    void ClickButton(CGameActionLayer* layer, const datakit::ButtonPlace& p) {
        // No origin is added, so this fits only a menu whose origin is (0, 0). On a larger screen
        // the click has to be shifted by originX and originY, as the 1024 x 768 test does by hand.
        Click(layer, (p.left + p.right) / 2, (p.top + p.bottom) / 2);
    }
};

TEST_F(EscapeMenuTest, SavingIsOfferedInFreePlayAndTheRatingAndCashChallengesOnly) {
    // Kind -1 stands for no challenge. The table runs through 8 without a gap, so a change to the
    // rule for one kind shows up here.
    const struct {
        int32_t kind;
        bool save;
    } cases[] = {{-1, true}, {0, false}, {1, true}, {2, true}, {3, true}, {4, false},
                 {5, false}, {6, true},  {7, false}, {8, false}};
    for (const auto& c : cases) EXPECT_EQ(CEscapeMenuScreen::SaveAllowedFor(c.kind), c.save) << "kind " << c.kind;

    CEscapeMenuScreen* without = Open(false);
    // A menu without saving has no Save element at all, rather than a hidden or disabled one, so
    // code that looks it up must be ready for null.
    EXPECT_EQ(without->uiManager->FindElement(EscapeMenuId::Save), nullptr);
    EXPECT_NE(without->uiManager->FindElement(EscapeMenuId::Resume), nullptr);
    EXPECT_NE(without->uiManager->FindElement(EscapeMenuId::Abort), nullptr);
    CEscapeMenuScreen* with = Open(true);
    EXPECT_NE(with->uiManager->FindElement(EscapeMenuId::Save), nullptr);
    EXPECT_TRUE(with->IsModal());
}

TEST_F(EscapeMenuTest, TheGameCountsAsPausedWhileAMenuExists) {
    EXPECT_FALSE(IsSaveScreenOpen());
    CEscapeMenuScreen* menu = Open(true);
    // No tick has run yet: opening the menu is enough to count as paused. The count is looked at
    // again only after EraseMarked, when the layer is gone and not merely marked.
    EXPECT_TRUE(IsSaveScreenOpen());
    menu->MarkForDestroy();
    EraseMarked();
    EXPECT_FALSE(IsSaveScreenOpen());
}

TEST_F(EscapeMenuTest, ALargerScreenCentresTheButtons) {
    StaticSkateSettings().width = 1024;
    StaticSkateSettings().height = 768;
    CEscapeMenuScreen* menu = Open(true);
    // (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144.
    EXPECT_EQ(menu->originX, 192);
    EXPECT_EQ(menu->originY, 144);
    auto* resume = static_cast<CUIButton*>(menu->uiManager->FindElement(EscapeMenuId::Resume));
    // The button's own position is just the menu's origin; its place within the 640 x 480 layout
    // comes from the sprite in the bank.
    EXPECT_EQ(resume->m_x, 192);
    EXPECT_EQ(resume->m_y, 144);
    Click(menu, 192 + 300, 144 + 190);
    EXPECT_TRUE(menu->IsDestroyPending());
}

// A setting the screen cannot show whole is drawn at the largest size that fits, and the menu
// centres on that.
TEST_F(EscapeMenuTest, ASettingLargerThanTheScreenCentresOnTheSizeDrawn) {
    StaticSkateSettings().width = 1024;
    StaticSkateSettings().height = 768;
    StaticSkateSettings().screenWidth = 800;
    StaticSkateSettings().screenHeight = 600;
    CEscapeMenuScreen* menu = Open(true);
    // (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60. Centring on the 1024 x 768 setting would give
    // 192 and 144 instead.
    EXPECT_EQ(menu->originX, 80);
    EXPECT_EQ(menu->originY, 60);
}

TEST_F(EscapeMenuTest, EscapeClosesTheMenuOnlyAfterItsFirstTickAndLeavesInputSuspendedAsItWas) {
    CInputMan input;
    input.suspended = 1;
    world->input = &input;
    CEscapeMenuScreen* menu = Open(true);
    logic.active = false;
    menu->HandleInput(Action(kEscapeAction));  // the press that opened it
    EXPECT_FALSE(menu->IsDestroyPending());
    // The first tick is what arms Escape. Without that wait, the press that opened the menu could
    // close it at once.
    menu->Update(0.033f);
    // Any armed menu must still ignore other actions; 7 merely differs from the Escape action.
    menu->HandleInput(Action(7));
    EXPECT_FALSE(menu->IsDestroyPending());
    // The sleeping logic layer joins the list so that closing the menu can be seen to wake it.
    world->layers.insert(world->layers.begin(), &logic);
    menu->HandleInput(Action(kEscapeAction));
    EXPECT_TRUE(menu->IsDestroyPending());
    EXPECT_TRUE(logic.active);
    // Escape leaves the suspension at 1, whereas Resume in the next test brings it down to 0.
    EXPECT_EQ(input.suspended.load(), 1);
    world->layers.erase(world->layers.begin());
    // The input manager is a local of this test, so the world must let go of it before the test
    // returns.
    world->input = nullptr;
}

TEST_F(EscapeMenuTest, ResumeClosesTheMenuAndLetsKeysReachTheGameAgain) {
    CInputMan input;
    world->input = &input;
    input.suspended = 1;
    CEscapeMenuScreen* menu = Open(true);
    // Without a window the input manager keeps the pointer where it is put.
    input.mouseX = 300;
    input.mouseY = 190;
    // One tick with the button held and one with it released make up a click, this time read by
    // Update from the input manager instead of being sent through HandleInput.
    for (uint8_t down : {1, 0}) {
        input.buttonDown[0] = down;
        // Update is called directly here, so the claim is reset by hand and none is carried from
        // the first tick into the second.
        world->mouseClaimed = false;
        menu->Update(0.033f);
    }
    world->input = nullptr;
    EXPECT_TRUE(menu->IsDestroyPending());
    EXPECT_EQ(input.suspended.load(), 0);
}

TEST_F(EscapeMenuTest, AbortAsksFirstNoKeepsTheMenuYesLeavesForTheMainMenu) {
    world->layers.push_back(&logic);
    CEscapeMenuScreen* menu = Open(true);
    menu->Update(0.033f);
    ClickButton(menu, datakit::kPauseAbort);
    ASSERT_NE(menu->confirmation, nullptr);
    CConfirmation* question = menu->confirmation;
    EXPECT_EQ(world->layers.back(), question);

    // No: the question goes, the menu stays.
    Click(question, 160 + 230, 160 + 120);
    // The menu picks up the answer on its own next tick. The question is then only marked, so its
    // pointer may still be read until EraseMarked.
    menu->Update(0.033f);
    EXPECT_TRUE(question->IsDestroyPending());
    EXPECT_EQ(menu->confirmation, nullptr);
    EXPECT_FALSE(menu->IsDestroyPending());
    EraseMarked();

    // Yes: every layer of the level goes and the main menu comes.
    ClickButton(menu, datakit::kPauseAbort);
    // The second Abort puts up a new question, so the pointer has to be fetched again; the old one
    // went with EraseMarked.
    question = menu->confirmation;
    ASSERT_NE(question, nullptr);
    Click(question, 160 + 90, 160 + 120);
    menu->Update(0.033f);
    EXPECT_TRUE(menu->IsDestroyPending());
    EXPECT_TRUE(logic.IsDestroyPending());
    // The park must drop its pointer to the logic as well, since that layer is on its way out.
    EXPECT_EQ(park->gameLogic, nullptr);
    ASSERT_GE(Find<CMainScreen>(), 0);
    // The main menu is added during the same tick that marks the level's layers, so it must not be
    // caught by that marking.
    EXPECT_FALSE(world->layers[size_t(Find<CMainScreen>())]->IsDestroyPending());
    world->layers.erase(world->layers.begin());  // the fixture's logic is not the world's to delete
    EraseMarked();
    EXPECT_FALSE(IsSaveScreenOpen());
}

TEST_F(EscapeMenuTest, AbortDuringAChallengeLeadsBackToTheCareerWithoutTheLevelsTexts) {
    // The level's weather text on the message panel, which outlives the level.
    CMessageManager panel;
    // Abort clears whichever panel is registered globally, so the check on the text means
    // something only if that is this local one.
    if (CMessageManager::GetGlobalPanel() != &panel) GTEST_SKIP() << "a panel from elsewhere is registered";
    auto* line = new CUITextField(0, nullptr, nullptr, 10, 376, 630, 414, false);
    line->ResetLines(2);
    panel.GetUIManager()->AddElement(line);
    panel.AddMessage("Snow is blowing across the Winter Square.", 0);
    world->layers.push_back(&logic);
    screentest::FakeChallenge challenge(ChallengeKind::Cash, 15000);
    // A running challenge is the only difference in setup that matters for the destination: with
    // it Abort leads to the career screen, without it to the main menu.
    logic.currentChallenge = &challenge;
    CEscapeMenuScreen* menu = Open(true);
    menu->Update(0.033f);
    ClickButton(menu, datakit::kPauseAbort);
    ASSERT_NE(menu->confirmation, nullptr);
    Click(menu->confirmation, 160 + 90, 160 + 120);
    menu->Update(0.033f);
    // The challenge is a local object, so the logic's pointer to it is cleared before the test
    // ends.
    logic.currentChallenge = nullptr;
    EXPECT_TRUE(menu->IsDestroyPending());
    EXPECT_GE(Find<CCareerModeScreen>(), 0);
    EXPECT_EQ(Find<CMainScreen>(), -1);
    EXPECT_STREQ(line->GetLineText(0), "");
    world->layers.erase(world->layers.begin());
    EraseMarked();
}

class EscapeChainTest : public EscapeMenuTest {
protected:
    // Null means either that there are no layers or that the top one is something else, so a
    // non-null result proves both that a menu exists and that it lies on top.
    CEscapeMenuScreen* TopMenu() const {
        return world->layers.empty() ? nullptr : dynamic_cast<CEscapeMenuScreen*>(world->layers.back());
    }
};

TEST_F(EscapeChainTest, EscapeInTheParkOpensThePauseMenuWithTheSaveChoiceOfTheChallenge) {
    // The logic is called directly and is not in the layer list, so the size of 1 checked below
    // counts the menu alone.
    logic.HandleInput(Action(kEscapeAction));
    ASSERT_NE(TopMenu(), nullptr);
    EXPECT_EQ(TopMenu()->saveAllowed, 1);
    // While it is open the park takes no Escape.
    logic.HandleInput(Action(kEscapeAction));
    EXPECT_EQ(world->layers.size(), 1u);
    TopMenu()->MarkForDestroy();
    EraseMarked();

    screentest::FakeChallenge flags(0, 0);
    logic.currentChallenge = &flags;
    logic.HandleInput(Action(kEscapeAction));
    ASSERT_NE(TopMenu(), nullptr);
    // Kind 0 is one of the kinds for which SaveAllowedFor answers false; the menu opened above,
    // without a challenge, had 1.
    EXPECT_EQ(TopMenu()->saveAllowed, 0);
    logic.currentChallenge = nullptr;
}

TEST_F(EscapeChainTest, AChallengeThatTakesOverInputPausesBeforeAnythingElseIsBackedOutOf) {
    screentest::FakeChallenge ride(5, 0, true);
    logic.currentChallenge = &ride;
    logic.selectedObjectId = 7;
    logic.HandleInput(Action(kEscapeAction));
    ASSERT_NE(TopMenu(), nullptr);
    // The selection is untouched, which shows that the challenge was asked before the selection
    // was considered.
    EXPECT_EQ(logic.selectedObjectId, 7);
    logic.currentChallenge = nullptr;
}

TEST_F(EscapeChainTest, EscapeBacksOutOfASelectionFirstAndWaitsForTheGridsGroups) {
    logic.selectedObjectId = 7;
    logic.HandleInput(Action(kEscapeAction));
    // One Escape does one thing: it clears the selection and opens no menu.
    EXPECT_EQ(logic.selectedObjectId, -1);
    EXPECT_TRUE(world->layers.empty());

    park->grid = new CGrid(2, 2, CVector3(0, 0, 0), 1.0f, 1.0f);
    park->grid->BeginStrongConnectivity(&park->grid->squares[0]);
    // Makes sure the grid really is busy; otherwise the empty layer list below would prove
    // nothing. The selection is already -1, so only the grid can hold the menu back.
    ASSERT_TRUE(park->grid->IsComputingGroups());
    logic.HandleInput(Action(kEscapeAction));
    EXPECT_TRUE(world->layers.empty());
}

}  // namespace
