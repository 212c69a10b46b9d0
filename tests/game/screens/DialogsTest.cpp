// The small picture layers: the yes/no question answered by click or key, the saved notice that
// closes after its time, and the challenge introduction paged by clicks and keys.
#include <gtest/gtest.h>

#include "ParkScreenTestSupport.h"
#include "engine/runtime/InputEvent.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/screens/ChallengeIntro.h"
#include "game/screens/Confirmation.h"
#include "game/screens/SavedOk.h"

namespace {

class DialogsTest : public screentest::ParkScreenTest {
protected:
    void SetUp() override {
        ParkScreenTest::SetUp();
        SaveConfirmationBank();
        CSpriteBankWriter saved;
        saved.AddSprite(screentest::Picture(saved, "Background", 1, 0, 0, 240, 80));
        Save(saved, "data/ui/savedok/savedok.bin");
        CSpriteBankWriter intro;
        intro.AddSprite(screentest::Picture(intro, "flag_640_480", 3, 0, 0, 600, 400));
        SpriteBankSprite click{"nilbutton", {}};
        for (int i = 0; i < 3; ++i) {
            SpriteBankFrame f;
            f.hit = {0, 0, 639, 479};
            click.frames.push_back(f);
        }
        intro.AddSprite(click);
        Save(intro, "data/ui/ChallengeIntro/ChallengeIntro.bin");
    }
    static InputEvent Key(int vk, int character) {
        InputEvent e;
        e.action = 0;
        e.x = float(vk);
        e.y = float(character);
        return e;
    }
    static InputEvent Action(int32_t action) {
        InputEvent e;
        e.action = action;
        return e;
    }
};

TEST_F(DialogsTest, AKeyAnswersTheQuestionInEitherCaseLikeAClick) {
    const struct {
        int vk, character;
        int32_t answer;
    } cases[] = {{'Y', 'Y', ConfirmationId::Yes}, {'Y', 'y', ConfirmationId::Yes}, {'N', 'N', ConfirmationId::No},
                 {'N', 'n', ConfirmationId::No},  {'Q', 'q', -1},
                 // where players expect them: Escape backs out, Return goes on
                 {0x1B, 27, ConfirmationId::No},  {0x0D, 13, ConfirmationId::Yes}};
    for (const auto& c : cases) {
        auto* question = new CConfirmation;
        world->PushLayer(question);
        question->HandleInput(Key(c.vk, c.character));
        EXPECT_EQ(question->GetUIManager()->GetClickedId(), c.answer) << char(c.character);
        question->MarkForDestroy();
        EraseMarked();
    }
    // The same answers by pointer: the buttons lie at the centred picture's corner.
    auto* question = new CConfirmation;
    world->PushLayer(question);
    Click(question, 160 + 50, 160 + 120);
    EXPECT_EQ(question->GetUIManager()->GetClickedId(), ConfirmationId::Yes);
    EXPECT_TRUE(question->IsModal());
    EXPECT_TRUE(world->mouseClaimed);
}

TEST_F(DialogsTest, TheQuestionIsCentredOnTheWindowAndItsVariantPicksTheFrame) {
    world->SetClientSize(800, 600);
    for (uint8_t variant : {ConfirmationVariant::General, ConfirmationVariant::ReplaceProfile,
                            ConfirmationVariant::ReplacePark}) {
        auto* question = new CConfirmation(variant);
        world->PushLayer(question);
        auto* picture = static_cast<CUISprite*>(question->uiManager->GetElement(0));
        ASSERT_NE(picture->m_sprite, nullptr);
        EXPECT_EQ(picture->m_sprite->GetFrameIndex(), variant);
        EXPECT_FLOAT_EQ(picture->m_sprite->GetX(), 240.0f);
        EXPECT_FLOAT_EQ(picture->m_sprite->GetY(), 220.0f);
        question->MarkForDestroy();
        EraseMarked();
    }
}

TEST_F(DialogsTest, TheSavedNoticeClosesOnTheFirstTickPastItsTime) {
    auto* notice = new CSavedOk(2.0f);
    world->PushLayer(notice);
    auto* picture = static_cast<CUISprite*>(notice->uiManager->GetElement(0));
    ASSERT_NE(picture->m_sprite, nullptr);
    EXPECT_FLOAT_EQ(picture->m_sprite->GetX(), 200.0f);  // centred on 640 x 480
    EXPECT_FLOAT_EQ(picture->m_sprite->GetY(), 200.0f);
    for (int i = 0; i < 4; ++i) notice->Update(0.5f);  // exactly 2.0
    EXPECT_FALSE(notice->IsDestroyPending());
    notice->Update(0.001f);
    EXPECT_TRUE(notice->IsDestroyPending());
    EXPECT_FALSE(notice->IsModal());
}

// The introduction drawn once and on screen for the half second it waits before taking input.
void Shown(CChallengeIntro* intro) {
    CSurfaceDesc* lock = nullptr;
    intro->Render(nullptr, lock);
    intro->Update(CChallengeIntro::kInputDelay);
}

TEST_F(DialogsTest, ThreePagesTakeThreeClicksAndTheLastWakesEveryLayer) {
    world->layers.push_back(&logic);
    logic.active = false;
    auto* intro = new CChallengeIntro("flag_640_480");
    world->PushLayer(intro);
    ASSERT_NE(intro->picture, nullptr);
    Shown(intro);
    EXPECT_TRUE(intro->clearScreen);
    auto click = [&] {
        world->cursorX = 320;
        world->cursorY = 240;
        InputEvent press = Action(kInputLeftButtonPressed), release = Action(kInputLeftButtonReleased);
        press.x = release.x = 320;
        press.y = release.y = 240;
        intro->HandleInput(press);
        intro->HandleInput(release);
        intro->Update(0.033f);
    };
    click();
    EXPECT_EQ(intro->picture->GetFrameIndex(), 1);
    click();
    EXPECT_EQ(intro->picture->GetFrameIndex(), 2);
    EXPECT_FALSE(intro->IsDestroyPending());
    click();
    EXPECT_TRUE(intro->IsDestroyPending());
    EXPECT_TRUE(logic.active);
    world->layers.erase(world->layers.begin());
}

// What was pressed before the first page was drawn, or in the half second after, turns nothing:
// it was meant for the loading screen, or came before anyone could read the page.
TEST_F(DialogsTest, KeysAndClicksBeforeThePageWasSeenTurnNothing) {
    auto* intro = new CChallengeIntro("flag_640_480");
    world->PushLayer(intro);
    // Escape, then 'I', whose character matches Escape's action (73); and a click.
    auto press = [&] {
        intro->HandleInput(Key(27, 27));
        intro->HandleInput(Action(73));
        intro->HandleInput(Key('I', 'I'));
        intro->Update(0.033f);
        intro->HandleInput(Action(kInputLeftButtonPressed));
        intro->HandleInput(Action(kInputLeftButtonReleased));
        intro->Update(0.033f);
    };
    press();
    EXPECT_FALSE(intro->TakesInput());
    CSurfaceDesc* lock = nullptr;
    intro->Render(nullptr, lock);
    for (int i = 0; i < 7; ++i) press();  // 0.46 s of ticks
    EXPECT_EQ(intro->picture->GetFrameIndex(), 0);
    intro->Update(0.04f);
    ASSERT_TRUE(intro->TakesInput());
    press();
    EXPECT_EQ(intro->picture->GetFrameIndex(), 2);  // the key turned one page, the click the next
}

TEST_F(DialogsTest, AKeyWhoseCharacterMatchesTheLastCodeSeenTurnsThePage) {
    auto* intro = new CChallengeIntro("flag_640_480");
    world->PushLayer(intro);
    Shown(intro);
    // Escape: its character, then its bound action 73, which becomes the code to match.
    intro->HandleInput(Key(27, 27));
    intro->HandleInput(Action(73));
    intro->Update(0.033f);
    EXPECT_EQ(intro->picture->GetFrameIndex(), 0);
    // 'I' is character 73.
    intro->HandleInput(Key('I', 'I'));
    intro->Update(0.033f);
    EXPECT_EQ(intro->picture->GetFrameIndex(), 1);
}

TEST_F(DialogsTest, AnIntroductionWithoutItsPictureEndsOnTheFirstClick) {
    auto* intro = new CChallengeIntro("no_such_picture");
    world->PushLayer(intro);
    EXPECT_EQ(intro->picture, nullptr);
    Shown(intro);
    intro->HandleInput(Action(kInputLeftButtonPressed));
    intro->HandleInput(Action(kInputLeftButtonReleased));
    intro->Update(0.033f);
    EXPECT_TRUE(intro->IsDestroyPending());
}

}  // namespace
