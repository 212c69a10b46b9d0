// The challenge layer's base: its texts, the hidden banner, the win cheat, what a reached goal
// leads to and when the banner may be dismissed.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/DebugFlags.h"
#include "engine/runtime/WorldServices.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/screens/CareerScreen.h"
#include "game/screens/FinalVictory.h"
#include "game/screens/MainScreen.h"
#include "platform/DebugOutput.h"
#include "tests/game/play/TestChallenge.h"
#include "tests/game/screens/ScreenTestSupport.h"

namespace {

using screentest::TestChallenge;

// Swaps the base fixture's world for a skate park without layers, so that searches and counts over
// the layers see just what a test pushed. The world member owns the park and the park pointer is a
// typed view of the same object. Small sprite banks are saved for the banner, the main menu and
// the end of the game, because those layers load them from disk when they are built.
class ChallengeLogicTest : public screentest::ScreenTest {
protected:
    void SetUp() override {
        screentest::ScreenTest::SetUp();
        world.reset();
        auto owned = std::make_unique<CSkatePark>(nullptr, nullptr);
        park = owned.get();
        // The list holds plain pointers, so the layers are deleted first and the list is cleared
        // after; leaving the entries would make the park walk over dead layers.
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
        world = std::move(owned);
        SetCurrentWorld(park);
        screentest::SaveSprites(folder, "data/ui/challengevictory/challengevictory.bin", {{"victory", 2, 0, 0, 200, 100}});
        screentest::SaveSprites(folder, "data/ui/mainscreen/main.bin", {{"Background", 1, 0, 0, 640, 480}});
        screentest::SaveSprites(folder, "data/ui/endofgame/endofgame.bin", {{"Background", 1, 0, 0, 600, 400}});
    }
    void TearDown() override {
        // The recorder and the maker are global hooks, and the tests install lambdas that refer to
        // their own locals. They are dead once the test body returns, so the hooks must go before
        // anything else runs.
        SetChallengeCompletionRecorder({});
        SetChallengeMaker({});
        // The factory test points this at a CGameLogic on its stack, which no longer exists by the
        // time of the teardown.
        park->gameLogic = nullptr;
        SetCurrentWorld(nullptr);
        screentest::ScreenTest::TearDown();
    }
    // A challenge on the stack above a stand-in for the in-game layer.
    TestChallenge* Start() {
        // Both layers belong to the world once added. The returned challenge is valid until the
        // world's layers are deleted, and a test must not delete it on its own.
        below = new CUIActionLayer;
        world->AddLayerAtBottom(below);
        auto* challenge = new TestChallenge;
        world->PushLayer(challenge);
        return challenge;
    }

    CSkatePark* park = nullptr;
    // Kept so that a test can see the layer under the challenge being switched off by the banner
    // and closed with it.
    CGameActionLayer* below = nullptr;
};

TEST(ChallengeTexts, NamesAndDescriptionsAreCutToTheBuffer) {
    struct NameCase {
        int32_t kind;
        bool done;
        size_t size;
        const char* expected;
    };
    // The size includes the terminator. Size 8 leaves seven characters, exactly "Maximum"; size 10
    // leaves nine, of which the done mark with its two blanks takes eight, so one letter of the
    // name remains. An unknown kind has no name, but the done mark is still written.
    for (const NameCase& c : {NameCase{0, false, 64, "Flag Challenge"},
                              NameCase{2, true, 64, "*DONE*  Brannic Rating Challenge"},
                              NameCase{7, false, 8, "Maximum"},
                              NameCase{4, true, 10, "*DONE*  M"},
                              NameCase{9, true, 64, "*DONE*  "},
                              NameCase{-1, false, 64, ""}}) {
        char buffer[64] = "untouched";
        GetChallengeName(c.kind, c.done, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.kind << " " << c.size;
    }
    struct DescriptionCase {
        int32_t kind, parameter;
        size_t size;
        const char* expected;
    };
    // Kinds 1 and 3 have fixed targets, 500 and 800, and ignore the parameter, while the number is
    // printed as it is elsewhere, even -4. Size 11 cuts the text after ten characters, in the
    // middle of a word.
    for (const DescriptionCase& c : {
             DescriptionCase{5, 3, 128, "Show off your stuff! You must finish no worse than place 3 out of 10."},
             // The goals say what the checks ask: more cash than the target, a rating above it.
             DescriptionCase{6, 20000, 128,
                             "Starting with $10000, employ your mad brannic skills to build a phat skatepark "
                             "and have more than $20000 in cash."},
             DescriptionCase{7, -4, 128, "Get -4 coins and reach the finish trophy before time runs out."},
             DescriptionCase{1, 77, 128, "Build your skatepark to achieve a rating above 500."},
             DescriptionCase{3, 0, 128, "Build your skatepark to achieve a rating above 800."},
             // The flag challenge's pieces are those of its layout, and the high flags need a ramp.
             DescriptionCase{0, 0, 128,
                             "Move the pieces already in the park (no more can be bought) so that one run gets "
                             "all the flags; the high flags need a ramp."},
             DescriptionCase{7, 12, 11, "Get 12 coi"},
             DescriptionCase{9, 1, 128, ""}}) {
        char buffer[128] = "untouched";
        GetChallengeDescription(c.kind, c.parameter, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.kind;
    }
}

TEST(ChallengeParameters, CareerTextsGiveEachKindItsValues) {
    struct Case {
        int32_t kind;
        const char* text;
        int32_t value;
        float timeLimit, second;
    };
    // The parser looks at no more than the first 255 characters. After 255 blanks the digit is the
    // 256th and is lost, giving 0; after 254 it is the last one read, giving 7.
    const std::string longText = std::string(255, ' ') + "7";
    const std::string justFits = std::string(254, ' ') + "7";
    // Kinds 5 and 6 take one whole number: leading blanks are skipped, trailing letters ignored,
    // and a number too large stops at INT32_MAX. Kinds 7 and 8 take a time limit and a second
    // number, which kind 7 cuts to a whole one (12.9 becomes 12) and kind 8 keeps (7.5). A comma
    // or a line break separates them, and leading separators are skipped. Kind 0 takes nothing
    // from its text.
    const Case cases[] = {
        {5, "3", 3, 0, 0},
        {6, "  -250xyz", -250, 0, 0},
        {6, "abc", 0, 0, 0},
        {6, "99999999999", INT32_MAX, 0, 0},
        {6, longText.c_str(), 0, 0, 0},
        {6, justFits.c_str(), 7, 0, 0},
        {7, "90,20", 0, 90, 20},
        {7, "90\n20", 0, 90, 20},
        {7, "60,12.9", 0, 60, 12},
        {7, "45.5", 0, 45.5f, 0},
        {8, "120,7.5", 0, 120, 7.5f},
        {8, ",,30,4", 0, 30, 4},
        {8, "", 0, 0, 0},
        {0, "500", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ChallengeParameters p = ParseChallengeParameters(c.kind, c.text);
        // Having a text depends on the pointer alone: an empty string counts as one, and so does
        // the text of a kind that ignores it. A null pointer, checked below, is the case without.
        EXPECT_TRUE(p.hasText);
        EXPECT_EQ(p.value, c.value) << c.kind << " '" << c.text << "'";
        EXPECT_FLOAT_EQ(p.timeLimit, c.timeLimit) << c.text;
        EXPECT_FLOAT_EQ(p.secondField, c.second) << c.text;
    }
    const ChallengeParameters none = ParseChallengeParameters(6, nullptr);
    EXPECT_FALSE(none.hasText);
    EXPECT_EQ(none.value, 0);
}

TEST_F(ChallengeLogicTest, TheFactoryMakesKindsZeroToEightCurrentAndSetUp) {
    CGameLogic logic;
    park->gameLogic = &logic;
    std::vector<int32_t> asked;
    bool makes = true;
    // The wins field carries the parsed value out of the maker, so the test can see that the
    // career text "25000" was parsed before the challenge was made.
    SetChallengeMaker([&](int32_t kind, const ChallengeParameters& p) -> CChallengeLogic* {
        asked.push_back(kind);
        if (!makes) return nullptr;
        auto* made = new TestChallenge;
        made->kind = kind;
        made->wins = p.value;
        return made;
    });
    for (const int32_t kind : {-1, 9, 100}) EXPECT_EQ(CreateChallengeLogic(kind, "5"), nullptr);
    // Kinds outside 0 to 8 are turned away before the maker is asked.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(logic.currentChallenge, nullptr);

    // The caller owns what the factory returns; the logic's currentChallenge merely points at it.
    std::unique_ptr<CChallengeLogic> cash(CreateChallengeLogic(6, "25000"));
    ASSERT_NE(cash, nullptr);
    EXPECT_EQ(logic.currentChallenge, cash.get());
    EXPECT_EQ(static_cast<TestChallenge*>(cash.get())->setups, 1);
    EXPECT_EQ(static_cast<TestChallenge*>(cash.get())->wins, 25000);

    makes = false;
    // A maker that yields nothing leaves the previous challenge current, so a failed start does
    // not clear the pointer.
    EXPECT_EQ(CreateChallengeLogic(3, nullptr), nullptr);
    EXPECT_EQ(logic.currentChallenge, cash.get());
    EXPECT_EQ(asked, (std::vector<int32_t>{6, 3}));
}

TEST_F(ChallengeLogicTest, TheBannerWaitsHiddenInTheMiddleOfTheWindow) {
    TestChallenge challenge;
    EXPECT_EQ(challenge.kind, ChallengeKind::Count);
    ASSERT_NE(challenge.victorySprite, nullptr);
    EXPECT_EQ(challenge.victorySprite->m_visible, 0u);
    // Centred in the 640 by 480 window with the 200 by 100 sprite: (640 - 200) / 2 = 220 and (480
    // - 100) / 2 = 190.
    EXPECT_FLOAT_EQ(challenge.victorySprite->GetX(), 220.0f);
    EXPECT_FLOAT_EQ(challenge.victorySprite->GetY(), 190.0f);
    EXPECT_NE(challenge.uiManager->FindElement(kVictoryBannerId), nullptr);

    // Without its bank the banner is invisible but still there to block and be dismissed.
    std::filesystem::remove(folder / "data/ui/challengevictory/challengevictory.bin");
    TestChallenge bare;
    EXPECT_EQ(bare.victorySprite, nullptr);
    // Showing, ticking and dismissing must each cope with the null sprite; 1.5 seconds is past the
    // wait, so the input takes the banner away.
    bare.ShowVictoryBanner(false);
    bare.Tick(1.5f);
    bare.HandleInput(InputEvent{});
    EXPECT_EQ(bare.bannerShown, 0);
}

TEST_F(ChallengeLogicTest, TheBannerBlanksEverythingElseAndGoesOnTheFirstInputAfterASecond) {
    TestChallenge* challenge = Start();
    challenge->ShowVictoryBanner(true);
    // The argument picks the frame: true gives the second one, which is why the test bank's
    // victory sprite has two.
    EXPECT_EQ(challenge->victorySprite->GetFrameIndex(), 1);
    EXPECT_EQ(challenge->victorySprite->m_visible, 1u);
    EXPECT_TRUE(challenge->clearScreen);
    EXPECT_FALSE(below->active);
    EXPECT_TRUE(challenge->active);

    challenge->Tick(0.5f);
    // Two halves add up to exactly 1.0 in binary, so this pins the limit itself: the wait must be
    // longer than a second, not equal to it.
    challenge->Tick(0.5f);
    challenge->HandleInput(InputEvent{});  // exactly one second: too early
    EXPECT_EQ(challenge->bannerShown, 1);
    EXPECT_EQ(Find<CCareerModeScreen>(), -1);

    challenge->Tick(0.01f);
    challenge->HandleInput(InputEvent{});
    // A second input arrives while the closed challenge is still in the world. It must not open
    // another career screen, which the count below checks.
    challenge->HandleInput(InputEvent{});
    EXPECT_EQ(challenge->bannerShown, 0);
    EXPECT_TRUE(challenge->IsDestroyPending());
    EXPECT_TRUE(below->IsDestroyPending());
    int screens = 0;
    for (CGameActionLayer* layer : world->layers) screens += dynamic_cast<CCareerModeScreen*>(layer) != nullptr;
    EXPECT_EQ(screens, 1);
    // The clock runs on under the banner: 0.5 + 0.5 + 0.01.
    EXPECT_FLOAT_EQ(challenge->challengeClock, 1.01f);
}

TEST_F(ChallengeLogicTest, AReachedGoalLeadsToTheBannerTheFinalVictoryOrTheCareer) {
    enum Outcome { Banner0, Banner1, FinalVictory, Career, Nothing };
    struct Case {
        bool counts, banner, newPark;
        uint8_t terrain;
        bool alreadyShown;
        Outcome outcome;
        bool recorded;
    };
    // The third and fourth rows differ only in terrain: a newly opened park leads to the final
    // victory on terrain 9 and to the banner's second frame on terrain 3. A challenge without a
    // banner goes to the career even on terrain 9, though its win is recorded. A win that does not
    // count is not recorded, and a banner already up makes a second call do nothing.
    const Case cases[] = {
        {false, true, true, 9, false, Career, false},
        {true, true, false, 9, false, Banner0, true},
        {true, true, true, 9, false, FinalVictory, true},
        {true, true, true, 3, false, Banner1, true},
        {true, false, true, 9, false, Career, true},
        {true, true, true, 9, true, Nothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        // Each row starts with an empty stack, since a screen left over from the row before would
        // satisfy the searches below.
        for (CGameActionLayer* layer : world->layers) delete layer;
        world->layers.clear();
        park->terrainIndex = c.terrain;
        std::vector<std::pair<int32_t, uint32_t>> records;
        SetChallengeCompletionRecorder([&](int32_t terrain, uint32_t index) {
            records.emplace_back(terrain, index);
            return c.newPark;
        });
        TestChallenge* challenge = Start();
        challenge->counts = c.counts;
        challenge->banner = c.banner;
        challenge->careerIndex = 4;
        challenge->bannerShown = c.alreadyShown;
        {
            platform::DebugCapture quiet;
            HandleChallengeGoalReached(challenge);
        }
        std::vector<std::pair<int32_t, uint32_t>> expected;
        if (c.recorded) expected.emplace_back(c.terrain, 4u);
        EXPECT_EQ(records, expected);
        const bool left = c.outcome == FinalVictory || c.outcome == Career;
        EXPECT_EQ(challenge->IsDestroyPending(), left);
        EXPECT_EQ(Find<CFinalVictory>() >= 0, c.outcome == FinalVictory);
        EXPECT_EQ(Find<CCareerModeScreen>() >= 0, c.outcome == Career);
        const bool banner = c.outcome == Banner0 || c.outcome == Banner1;
        EXPECT_EQ(challenge->bannerShown, banner || c.alreadyShown);
        EXPECT_EQ(challenge->victorySprite->GetFrameIndex(), c.outcome == Banner1 ? 1 : 0);
    }
}

TEST_F(ChallengeLogicTest, CtrlVWinsOnceAndOnlyWithCheats) {
    struct Case {
        bool cheats, ctrl;
        int wins;
    };
    // Key state comes through the window's events, so the test needs a window; the null backend
    // provides one without a real display.
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    ASSERT_NE(platform::CreateMainWindow("RiverEvo", 640, 480, nullptr), nullptr);
    for (const Case c : {Case{true, true, 1}, Case{false, true, 0}, Case{true, false, 0}}) {
        // A control key held in an earlier row would otherwise still be down in the row that tests
        // V alone.
        platform::ResetKeyState();
        CheatsOn = c.cheats;
        TestChallenge challenge;
        if (c.ctrl) platform::InjectKeyDown(platform::VK_CONTROL);
        platform::InjectKeyDown('V');
        platform::PumpEvents();
        challenge.Tick(0.033f);
        // The keys are still held at the second tick, and the win must not repeat.
        challenge.Tick(0.033f);
        EXPECT_EQ(challenge.wins, c.wins) << c.cheats << c.ctrl;
    }
}

TEST_F(ChallengeLogicTest, AnOpenIntroductionOrResultsScreenHoldsThePark) {
    TestChallenge challenge;
    EXPECT_FALSE(challenge.HoldsThePark());
    auto* intro = new CUIActionLayer;
    world->PushLayer(intro);
    challenge.introLayer = intro;
    EXPECT_TRUE(challenge.IsIntroShown());
    EXPECT_TRUE(challenge.HoldsThePark());
    // Being marked is enough to release the park; the layer itself is deleted later, by the
    // world's tick.
    intro->MarkForDestroy();
    EXPECT_FALSE(challenge.IsIntroShown());
    EXPECT_FALSE(challenge.HoldsThePark());
    // The world deletes the closed intro; the challenge must not look at it again.
    world->Tick(0.033f);
    EXPECT_TRUE(park->layers.empty());
    EXPECT_FALSE(challenge.HoldsThePark());
    EXPECT_EQ(challenge.introLayer, nullptr);
    challenge.results = true;
    EXPECT_TRUE(challenge.HoldsThePark());
}

TEST(FinalVictoryTime, HoursAndZeroPaddedMinutes) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are dropped, never rounded: 3725 is 1 hour, 2 minutes and 5 seconds, and 39599 is
    // one second short of 11 hours yet shows 10:59.
    for (const Case c : {Case{3725, "1:02"}, Case{600, "0:10"}, Case{0, "0:00"}, Case{59.9, "0:00"},
                         Case{36000 + 3599, "10:59"}})
        EXPECT_EQ(FormatCareerTime(c.seconds), c.text) << c.seconds;
}

TEST_F(ChallengeLogicTest, TheEndOfTheGameIgnoresInputForASecondThenReturnsToTheMenuOnce) {
    auto* end = new CFinalVictory;
    world->PushLayer(end);
    EXPECT_TRUE(end->IsModal());
    EXPECT_TRUE(end->clearScreen);
    ASSERT_NE(end->uiManager->FindElement(0), nullptr);
    end->Update(0.6f);
    end->Update(0.4f);
    end->HandleInput(InputEvent{});
    EXPECT_FALSE(end->IsDestroyPending());
    end->Update(0.1f);
    end->HandleInput(InputEvent{});
    end->HandleInput(InputEvent{});
    EXPECT_TRUE(end->IsDestroyPending());
    // Find gives a position in the layer list, or -1 for none; 0 puts the menu ahead of the
    // closing screen.
    ASSERT_EQ(Find<CMainScreen>(), 0);
    int menus = 0;
    for (CGameActionLayer* layer : world->layers) menus += dynamic_cast<CMainScreen*>(layer) != nullptr;
    EXPECT_EQ(menus, 1);
}

}  // namespace

// The time spent in a challenge is on disk once the challenge leaves for the career, whether
// the banner was dismissed or the goal did not count, so the next load of the profile keeps it.
TEST_F(ChallengeLogicTest, LeavingForTheCareerSavesTheChallengeTime) {
    for (const bool banner : {true, false}) {
        SCOPED_TRACE(banner);
        for (CGameActionLayer* layer : world->layers) delete layer;
        world->layers.clear();
        CUserProfile& profile = park->GetUserProfile();
        profile.InitNew("Ana", 10);
        // This changes the profile in memory. Leaving for the career is what has to put it on
        // disk.
        profile.AddChallengeTime(600.0);
        TestChallenge* challenge = Start();
        if (banner) {
            challenge->ShowVictoryBanner(false);
            challenge->Tick(1.5f);
            challenge->HandleInput(InputEvent{});
        } else {
            challenge->counts = false;
            HandleChallengeGoalReached(challenge);
        }
        ASSERT_GE(Find<CCareerModeScreen>(), 0);
        // A separate profile object is loaded, so the check sees the file and not the values still
        // held by the park. The total stays at 600, so the 1.5 seconds ticked under the banner are
        // not added.
        CUserProfile stored;
        ASSERT_TRUE(stored.Load("Ana"));
        EXPECT_DOUBLE_EQ(stored.GetChallengeTime(), 600.0);
    }
}
