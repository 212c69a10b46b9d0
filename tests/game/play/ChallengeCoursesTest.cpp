// The riding challenges on a small park with a real skater: the flag run, the obstacle course
// and the gem hunt, from their location files through the goal, the clock, the warnings and the
// results screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/GenericCam.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/LevelLoader.h"
#include "game/play/ChallengeCourse.h"
#include "game/play/ChallengeKinds.h"
#include "game/play/ChallengePickups.h"
#include "game/play/FlagChallenge.h"
#include "game/play/GemHunter.h"
#include "game/play/ObstacleCourse.h"
#include "game/skaters/PickupItem.h"
#include "platform/Ini.h"
#include "tests/game/screens/ScreenTestSupport.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/TempFolder.h"

namespace {

// Step of one simulated tick, in seconds. The time tolerances in the tests below are built from
// it, since a clock can only be caught to within one tick.
constexpr float kTick = 0.1f;

// Holds a park with a real skater but no running program, so the tests play the program's part:
// they start a challenge, collect its pick-ups by hand, tick it and press buttons by setting an
// element's state. Files and sprite banks are written to a temporary folder, and completed
// challenges land in a list instead of a saved career.
class CoursesTest : public ::testing::Test {
protected:
    // The folder is made current before the park is built, because the banks and location files
    // are named by relative paths. The view starts on camera 2, the build view, so that a skater's
    // view seen later was chosen by the challenge or the test.
    void SetUp() override {
        folder.MakeCurrent();
        platform::ClearProfileCache();
        p = std::make_unique<skatertest::SkaterPark>();
        world = p->park.get();
        world->gameLogic = &p->logic;
        world->terrainIndex = 3;
        world->terrainFolder.clear();
        CreateLevelCameras();
        world->SetActiveCamera(2);
        world->AddLayerAtBottom(new CUIActionLayer);  // stands for the in-game layer
        screentest::SaveSprites(folder, "data/ui/hud/hud.bin", {{"Background", 3, 0, 0, 100, 20}});
        screentest::SaveSprites(folder, "data/ui/TryFlagChallengeButton/TryFlagChallengeButton.bin",
                                {{"button", 1, 0, 0, 40, 60}});
        // Both results screens get the same layout. Quit and done share one rectangle, as they
        // stand for the same button after a lost or a won run.
        for (const char* bank : {kObstacleResultsBank, kGemResultsBank})
            screentest::SaveSprites(folder, bank,
                                    {{"Background", 1, 0, 0, 560, 400}, {"retry_button", 1, 40, 340, 100, 30},
                                     {"quit_button", 1, 420, 340, 100, 30}, {"done_button", 1, 420, 340, 100, 30},
                                     {"pass", 1, 200, 20, 100, 40}, {"fail", 1, 200, 20, 100, 40},
                                     {"unlock", 1, 200, 20, 100, 40}});
        screentest::SaveSprites(folder, "data/ui/mainscreen/main.bin", {{"Background", 1, 0, 0, 640, 480}});
        InstallChallengeKinds();
        // Keeps each completion for the tests to count. The callback holds the fixture's address,
        // which is why TearDown takes it out again.
        SetChallengeCompletionRecorder([this](int32_t terrain, uint32_t index) {
            recorded.push_back({terrain, int32_t(index)});
            return false;
        });
    }
    // The order matters: the callbacks go first, then the layers are deleted and their list
    // emptied while the park still exists, and only then is the park released. After that, world
    // points at nothing and must not be used.
    void TearDown() override {
        SetChallengeCompletionRecorder({});
        SetChallengeMaker({});
        world->gameLogic = nullptr;
        p->logic.currentChallenge = nullptr;
        for (CGameActionLayer* layer : world->layers) delete layer;
        world->layers.clear();
        p.reset();
        DestroyAllItems();
        platform::ClearProfileCache();
    }
    // The cache is cleared after each write, so that a challenge started next reads the new text
    // and not values kept from an earlier read.
    void Put(const std::string& name, const std::string& text) {
        folder.Put(name, text);
        platform::ClearProfileCache();
    }
    // A challenge made as the career screen makes it, on the stack above the in-game layer.
    template <class T>
    T* Start(int32_t kind, const char* parameters) {
        // The function returns a value, so gtest's ASSERT macros cannot be used here; a wrong kind
        // is reported as a failure and null is returned.
        auto* challenge = dynamic_cast<T*>(CreateChallengeLogic(kind, parameters));
        EXPECT_NE(challenge, nullptr);
        if (challenge) world->PushLayer(challenge);
        return challenge;
    }
    // The challenge's tick, then the in-game layer's goal test.
    void Tick(CChallengeLogic* c, float dt = kTick) {
        // The challenge gets the time step and the world gets none, so clocks move once per tick
        // while the world still removes what was marked for destruction. The goal is tested last,
        // on the state this tick produced, and not at all while the challenge holds the park, as
        // it does under its results screen.
        c->Update(dt);
        world->Tick(0.0f);
        if (!c->HoldsThePark() && c->IsGoalReached()) HandleChallengeGoalReached(c);
    }
    // Does by hand what touching a pick-up does. The item is looked up by type and carries the
    // effect on the running challenge, which needs none of the arguments; the animation then marks
    // this particular pick-up as taken. Collecting one that is already hidden fails the test.
    static void Collect(CPickupItem* pickup) {
        ASSERT_TRUE(pickup->IsVisible());
        GetItemById(pickup->itemType)->OnCollected(nullptr, nullptr, nullptr, nullptr, 0);
        pickup->PlayPickupAnimation("pickup");
    }
    // Going back to the build view is how a player gives up a ride. The challenge notices it at
    // its next update, so a Tick has to follow.
    void LeaveTheSkater() { world->SetActiveCamera(2); }
    // Joins the lines of a field without a separator. An element that is absent or is not a text
    // field reads as an empty string.
    std::string Text(CChallengeLogic* c, int32_t id) {
        auto* field = dynamic_cast<CUITextField*>(c->uiManager->FindElement(id));
        std::string text;
        for (int i = 0; field && i < field->GetLineCount(); ++i) text += field->GetLineText(i);
        return text;
    }
    int32_t Skaters() const { return int32_t(GetSkaterList().size()); }
    // Gives null both for an empty stack and for a top layer of another type.
    template <class T>
    T* Top() const {
        return world->layers.empty() ? nullptr : dynamic_cast<T*>(world->layers.back());
    }

    testsupport::TempFolder folder;
    std::unique_ptr<skatertest::SkaterPark> p;
    // Not owned: it points into the park held by p and is valid only until TearDown resets that.
    CSkatePark* world = nullptr;
    struct Record {
        int32_t terrain, index;
    };
    // One entry for each completion reported, in order.
    std::vector<Record> recorded;
};

// ---- Flags ----------------------------------------------------------------------------------

constexpr const char* kFiveFlags =
    "[FlagLocations]\r\nnum_flags=5\r\nstart=103.50,103.50,50.45,-1.00,0.00,0.00\r\n"
    "flag0=102,102,51\r\nflag1=104,102,51\r\nflag2=106,102,51\r\nflag3=108,102,51\r\nflag4=110,102,51\r\n";

// Follows three of five flags, an abandoned run that gives them back, and then a full run. The
// location file has to be written before Start, since the flags stand as soon as the challenge is
// made.
TEST_F(CoursesTest, AllFlagsMustFallInOneRun) {
    Put("flaglocations.ini", kFiveFlags);
    auto* flag = Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    ASSERT_EQ(flag->flags.size(), 5u);
    // The authored start faces -x and is kept.
    EXPECT_NEAR(flag->start.row[0].x, -1.0f, 1e-5f);
    Tick(flag);
    EXPECT_EQ(Text(flag, 0), "Flags Collected: 0 / 5");

    // Index 0 is the in-game layer from SetUp; the try button lies directly above it.
    auto* button = dynamic_cast<CUITryFlagChallengeButton*>(world->layers[1]);
    ASSERT_NE(button, nullptr);
    // A click is simulated by setting the element's state and letting the layer's update find it.
    // The update puts the state back to normal, so one click starts one run.
    button->uiManager->SetStateIfId(1, kUIClicked);
    button->Update(kTick);
    EXPECT_EQ(Skaters(), 1);
    EXPECT_TRUE(p->logic.skaterControl);
    EXPECT_EQ(button->uiManager->FindElement(1)->m_state, kUINormal);
    for (int i = 0; i < 3; ++i) Collect(flag->flags[size_t(i)]);
    Tick(flag);
    EXPECT_EQ(Text(flag, 0), "Flags Collected: 3 / 5");

    // A run ends when the build view returns: every flag comes back, every skater goes.
    p->logic.SpawnSkaterAtEntrance(false);
    // A second skater was spawned just before, so the count of zero below shows that the end of a
    // run clears all skaters and not just the one the button made.
    LeaveTheSkater();
    Tick(flag);
    EXPECT_EQ(flag->CollectedFlags(), 0u);
    world->Tick(0.0f);
    EXPECT_EQ(Skaters(), 0);
    EXPECT_TRUE(recorded.empty());

    // Camera 1 is the skater's view. With it active the flags stay down between ticks, so all five
    // can count together.
    world->SetActiveCamera(1);
    Tick(flag);
    for (CPickupItem* f : flag->flags) Collect(f);
    Tick(flag);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].terrain, 3);
    EXPECT_TRUE(flag->bannerShown);
    EXPECT_EQ(flag->CollectedFlags(), 0u);  // brought back by the goal
    // The goal shows the banner, and the counter's text is emptied by the update that follows.
    Tick(flag);
    EXPECT_EQ(Text(flag, 0), "");
}

TEST_F(CoursesTest, TheTryButtonSitsCentredAtTheRightEdge) {
    Put("flaglocations.ini", kFiveFlags);
    Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    auto* button = dynamic_cast<CUITryFlagChallengeButton*>(world->layers[1]);
    ASSERT_NE(button, nullptr);
    auto* element = dynamic_cast<CUIButton*>(button->uiManager->FindElement(1));
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(world->GetRenderWidth(), 640);
    // The button's sprite is 40 wide on a 640 wide view, so its left edge is at 640 - 40 = 600.
    // With a height of 60 and its top at 209, its middle is at 239.
    EXPECT_FLOAT_EQ(element->m_sprite->GetX(), 600.0f);
    EXPECT_FLOAT_EQ(element->m_sprite->GetY(), 209.0f);
}

TEST_F(CoursesTest, AFlagParkWithoutLocationsCanNeverBeWon) {
    // No location file is written, so there are no flags. Zero collected out of zero must not pass
    // for a win, neither by itself over several ticks nor when forced.
    auto* flag = Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    for (int i = 0; i < 3; ++i) Tick(flag);
    flag->ForceWin();
    Tick(flag);
    EXPECT_TRUE(recorded.empty());
    EXPECT_FALSE(flag->bannerShown);
    EXPECT_EQ(Text(flag, 0), "No flags in this park");
    // The start falls back to the park's entrance.
    EXPECT_NEAR(flag->start.translation.x, p->Grid().entrances.front()->position.x + 0.5f, 1e-5f);
}

TEST_F(CoursesTest, ForcingTheFlagWinCompletesAtTheNextGoalTest) {
    Put("flaglocations.ini", kFiveFlags);
    auto* flag = Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    Tick(flag);
    EXPECT_TRUE(recorded.empty());
    // Forcing changes nothing by itself; the completion is recorded by the goal test in the next
    // Tick, with all five flags still standing.
    flag->ForceWin();
    Tick(flag);
    EXPECT_EQ(recorded.size(), 1u);
}

// ---- Obstacle course ------------------------------------------------------------------------

// A finish box round (110, 105) and a start by the entrance facing it.
constexpr const char* kCourse =
    "[CoinLocations]\r\nnum_coins=4\r\nnum_watches=1\r\nnum_multicoins=1\r\n"
    "start=101.50,104.50,50.45,1.00,0.00,0.00\r\ncorner0=111,106,55\r\ncorner1=109,104,45\r\n"
    "coin0=103,104,51\r\ncoin1=104,104,51\r\ncoin2=105,104,51\r\ncoin3=106,104,51\r\n"
    "watch0=107,104,51\r\nmulticoin0=108,104,51\r\n";

// The parameters give a limit of 20 seconds and 9 coins to collect. The four coins alone are too
// few, and the multi-coin lifts the count to 9 because it is worth five. Arriving 0.9 seconds late
// still passes and 1.1 seconds late does not, so the limit has a grace of one second.
TEST_F(CoursesTest, ACourseRunIsJudgedOnTimeCoinsAndTheFinish) {
    struct Case {
        float secondsAfterLimit;
        bool takeMultiCoin;
        bool passes;
    };
    for (const Case c : {Case{0.9f, true, true}, Case{1.1f, true, false}, Case{0.0f, false, false}}) {
        Put("coinlocations.ini", kCourse);
        recorded.clear();
        auto* course = Start<CObstacleChallengeLogic>(ChallengeKind::ObstacleCourse, "20,9");
        ASSERT_EQ(course->coins.size(), 4u);
        for (CPickupItem* coin : course->coins) Collect(coin);
        if (c.takeMultiCoin) Collect(course->multiCoins[0]);
        Tick(course);
        // Set one tick short, because the next Tick adds its own step: for 0.9 the clock is put at
        // 20.8 and the finish is judged at 20.9.
        course->elapsed = 20.0f + c.secondsAfterLimit - kTick;
        // The middle of the finish box: halfway between the corners (111, 106, 55) and (109, 104,
        // 45).
        FindSkater(course->skaterId)->SetTransform(CXForm(CVector3(110, 105, 50)));
        Tick(course);
        ASSERT_NE(course->resultsLayer, nullptr) << c.secondsAfterLimit;
        EXPECT_EQ(course->resultsLayer->passed != 0, c.passes) << c.secondsAfterLimit;
        EXPECT_EQ(recorded.size(), c.passes ? 1u : 0u);
        EXPECT_TRUE(course->IsResultsScreenOpen());
        // Even a won run has not reached its goal yet. The win is recorded when the results open,
        // but the goal waits for the player to leave that screen.
        EXPECT_FALSE(course->IsGoalReached());
        // Clears the whole stack for the next case, the in-game layer included. The logic's
        // pointer to the challenge is dropped afterwards, because the world has just deleted it.
        for (CGameActionLayer* layer : world->layers) layer->MarkForDestroy();
        world->Tick(0.0f);
        p->logic.currentChallenge = nullptr;
    }
}

// Rides one run of 30 seconds past its limit and notes the clock at each signal. The readings are
// taken before the tick that gives the signal. With 20 seconds left the clock stands at 10, where
// the warning is due.
TEST_F(CoursesTest, TheCourseClockWarnsBeepsAndBuzzesOnce) {
    Put("coinlocations.ini", kCourse);
    auto* course = Start<CObstacleChallengeLogic>(ChallengeKind::ObstacleCourse, "30,1");
    std::vector<int> beepSeconds;
    float warnedAt = -1.0f;
    bool outOfTimeAfter = false;
    // The bound of 500 ticks, 50 seconds, makes a run that never ends fail at the results check
    // below instead of looping forever.
    for (int t = 0; t < 500 && !course->resultsLayer; ++t) {
        const uint32_t beeps = course->beepsPlayed;
        const bool warned = course->twentySecondWarningPlayed;
        const float before = course->elapsed;
        Tick(course);
        // Cut to the whole second, so the expected list means one beep in each of the six seconds
        // before the limit, from 24 to 29.
        if (course->beepsPlayed != beeps) beepSeconds.push_back(int(before));
        if (course->twentySecondWarningPlayed && !warned) warnedAt = before;
        // A stopwatch taken after the warning moves the clock back; the warning is not replayed.
        if (t == 120) Collect(course->stopwatches[0]);
        const bool shown = course->outOfTimeField->m_state != kUIHidden;
        EXPECT_EQ(shown, before >= 30.0f && before <= 35.0f) << before;
        // Shows that running out of time does not end a course by itself: the ride goes on and the
        // notice is hidden again after 35 seconds.
        if (before > 36.0f) outOfTimeAfter = true;
        // The clock reads about 37.1 here: 421 ticks make 42.1 seconds, less the 5 taken off by
        // the stopwatch. That is late enough for the check above to have seen a time past 36.
        if (t == 420) LeaveTheSkater();
    }
    EXPECT_GT(warnedAt, 10.0f);
    EXPECT_LT(warnedAt, 10.0f + kTick + 1e-3f);
    EXPECT_EQ(beepSeconds, (std::vector<int>{24, 25, 26, 27, 28, 29}));
    EXPECT_TRUE(course->buzzerPlayed);
    EXPECT_TRUE(outOfTimeAfter);
    // Leaving the skater's view ended the run, outside the finish: a failure.
    ASSERT_NE(course->resultsLayer, nullptr);
    EXPECT_FALSE(course->resultsLayer->passed);
}

TEST_F(CoursesTest, AStopwatchNeverTakesTheClockBelowZero) {
    Put("coinlocations.ini", kCourse);
    auto* course = Start<CObstacleChallengeLogic>(ChallengeKind::ObstacleCourse, "30,1");
    course->elapsed = 3.0f;
    Collect(course->stopwatches[0]);
    // The stopwatch takes off its 5 seconds at once, 3 - 5 = -2, and leaves the clock negative
    // until the next update. That update brings it to exactly 0, not to the 0.1 of a tick added on
    // top.
    EXPECT_FLOAT_EQ(course->elapsed, -2.0f);
    Tick(course);
    EXPECT_FLOAT_EQ(course->elapsed, 0.0f);
}

TEST_F(CoursesTest, RetryRebuildsTheCourseAndQuitLeavesForTheCareer) {
    Put("coinlocations.ini", kCourse);
    auto* course = Start<CObstacleChallengeLogic>(ChallengeKind::ObstacleCourse, "30,4");
    // The first skater and coin are remembered to show that a retry builds new ones rather than
    // resetting the old.
    const uint32_t firstSkater = course->skaterId;
    CPickupItem* firstCoin = course->coins[0];
    Collect(firstCoin);
    Tick(course);
    LeaveTheSkater();
    Tick(course);
    auto* results = course->resultsLayer;
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(p->logic.currentChallenge->HoldsThePark());
    // On the results screen element 1 is retry and element 2 is quit or done.
    results->uiManager->SetStateIfId(1, kUIClicked);
    results->Update(kTick);
    EXPECT_TRUE(results->IsDestroyPending());
    EXPECT_EQ(course->resultsLayer, nullptr);
    EXPECT_EQ(course->coinsCollected, 0u);
    // The old coin is only marked here. No world tick has run since the retry, so its memory still
    // exists and the pointer may be read; after the next Tick it may not. For the same reason the
    // new coin cannot share its address.
    EXPECT_TRUE(static_cast<CGameObject*>(firstCoin)->IsDestroyPending());
    EXPECT_NE(course->coins[0], firstCoin);
    EXPECT_EQ(course->coins.size(), 4u);
    EXPECT_NE(course->skaterId, firstSkater);
    EXPECT_TRUE(p->logic.skaterControl);

    Tick(course);
    LeaveTheSkater();
    Tick(course);
    ASSERT_NE(course->resultsLayer, nullptr);
    course->resultsLayer->uiManager->SetStateIfId(2, kUIClicked);
    course->resultsLayer->Update(kTick);
    EXPECT_NE(Top<CGameActionLayer>(), nullptr);
    EXPECT_TRUE(recorded.empty());
}

// The world deletes the layers marked for destruction from the top of its stack: the results
// screen goes before the run that opened it, alone or when the level is left over it.
TEST_F(CoursesTest, TheWorldMayDeleteTheResultsBeforeTheRun) {
    Put("coinlocations.ini", kCourse);
    auto* course = Start<CObstacleChallengeLogic>(ChallengeKind::ObstacleCourse, "30,4");
    CGameWorld& shell = *world;  // the world's own tick, as the program runs it
    // Brings up the results by leaving the skater, through world ticks alone. The layers are
    // activated first so that the world updates them. A failed ASSERT leaves only the lambda,
    // hence the ASSERT_NO_FATAL_FAILURE round each call.
    auto openResults = [&] {
        shell.ActivateAllLayers();
        LeaveTheSkater();
        for (int t = 0; t < 3 && !course->resultsLayer; ++t) shell.Tick(kTick);
        ASSERT_NE(course->resultsLayer, nullptr);
    };
    ASSERT_NO_FATAL_FAILURE(openResults());
    course->resultsLayer->MarkForDestroy();
    shell.Tick(kTick);
    // The run has to forget a results screen that is deleted before it, or it would keep a pointer
    // to freed memory and still count the screen as open.
    EXPECT_EQ(course->resultsLayer, nullptr);
    EXPECT_FALSE(course->IsResultsScreenOpen());

    ASSERT_NO_FATAL_FAILURE(openResults());
    // These pointers are kept for comparison only. Both layers are deleted by the tick below, so
    // they must not be dereferenced afterwards.
    const std::vector<CGameActionLayer*> gone = {course, course->resultsLayer};
    shell.CloseAllLayers();
    shell.Tick(kTick);
    for (CGameActionLayer* layer : gone)
        EXPECT_EQ(std::count(world->layers.begin(), world->layers.end(), layer), 0);
    p->logic.currentChallenge = nullptr;
}

TEST_F(CoursesTest, ACourseWithoutItsLocationFileFailsEvenWhenForced) {
    // No coins are asked for, so the coin count cannot be what fails the run; without a location
    // file it cannot be won.
    auto* course = Start<CObstacleChallengeLogic>(ChallengeKind::ObstacleCourse, "30,0");
    Tick(course);
    course->ForceWin();
    Tick(course);
    ASSERT_NE(course->resultsLayer, nullptr);
    EXPECT_FALSE(course->resultsLayer->passed);
    EXPECT_TRUE(recorded.empty());
}

// ---- Gem hunt -------------------------------------------------------------------------------

constexpr const char* kHunt =
    "[GemLocations]\r\nnum_gems=2\r\nnum_extend_coins=1\r\nstart=101.50,104.50,50.45,1.00,0.00,0.00\r\n"
    "gem0=105,103,51\r\ngem1=108,106,51\r\nextend_coin0=103,103,51\r\n";

// The parameters are 8 seconds and 10 more for each extension coin. The clock falls from 8 to 3
// with beeps at 5, 4 and 3, the coin lifts it to about 13, and the beeps then start over from 5
// down to 1. The buzzer is due only in the last second, so it sounds once. In all the run lasts 8
// + 10 = 18 seconds.
TEST_F(CoursesTest, AnExtensionCoinAddsTimeAndTheWarningsSoundAgain) {
    Put("gemlocations.ini", kHunt);
    auto* hunt = Start<CGemHunterChallenge>(ChallengeKind::GemHunter, "8,10");
    std::vector<int> beepsAt;
    int buzzers = 0;
    float buzzerAt = -1.0f;
    bool extended = false;
    for (int t = 0; t < 400 && !hunt->resultsLayer; ++t) {
        const uint32_t beeps = hunt->beepsPlayed;
        const uint8_t buzzer = hunt->buzzerPlayed;
        const float before = hunt->remaining;
        Tick(hunt);
        // Only a rise counts as a beep, because the extension makes the warnings start again.
        if (hunt->beepsPlayed > beeps) beepsAt.push_back(int(before));
        if (hunt->buzzerPlayed && !buzzer) ++buzzers, buzzerAt = before;
        if (!extended && hunt->remaining <= 3.0f) {
            Collect(hunt->extendCoins[0]);
            // The coin is taken on the first tick at or below 3 seconds, so the clock may already
            // be up to a tick under it; the tolerance covers that tick and rounding.
            EXPECT_NEAR(hunt->remaining, 13.0f, 0.11f);
            extended = true;
        }
    }
    EXPECT_EQ(beepsAt, (std::vector<int>{5, 4, 3, 5, 4, 3, 2, 1}));
    EXPECT_EQ(buzzers, 1);
    EXPECT_LE(buzzerAt, 1.0f);
    EXPECT_GT(buzzerAt, 1.0f - kTick - 1e-4f);
    // The countdown stops at 0 and the run ends on that tick, with gems left: a failure.
    EXPECT_EQ(hunt->remaining, 0.0f);
    ASSERT_NE(hunt->resultsLayer, nullptr);
    EXPECT_FALSE(hunt->resultsLayer->passed);
    EXPECT_NEAR(hunt->elapsed, 18.0f, 0.2f);
    EXPECT_TRUE(recorded.empty());
}

TEST_F(CoursesTest, TheLastGemEndsTheHuntAndDoneReturnsThroughTheGoal) {
    Put("gemlocations.ini", kHunt);
    auto* hunt = Start<CGemHunterChallenge>(ChallengeKind::GemHunter, "60,5");
    // The number needed comes from the location file. The second parameter, 5, is the seconds an
    // extension coin adds.
    EXPECT_EQ(hunt->gemsNeeded, 2);
    Tick(hunt);
    Collect(hunt->gems[0]);
    Tick(hunt);
    EXPECT_EQ(Text(hunt, 0), "Gems Collected: 1 / 2");
    EXPECT_EQ(hunt->resultsLayer, nullptr);
    Collect(hunt->gems[1]);
    Tick(hunt);
    ASSERT_NE(hunt->resultsLayer, nullptr);
    EXPECT_TRUE(hunt->resultsLayer->passed);
    // Recorded as soon as the results open, before any button is pressed.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(hunt->IsResultsScreenOpen());

    // Retry brings every gem back with a new skater.
    const uint32_t firstSkater = hunt->skaterId;
    hunt->resultsLayer->uiManager->SetStateIfId(1, kUIClicked);
    hunt->resultsLayer->Update(kTick);
    EXPECT_FALSE(hunt->IsGoalReached());
    EXPECT_EQ(hunt->gemsCollected, 0u);
    EXPECT_NE(hunt->skaterId, firstSkater);
    EXPECT_TRUE(hunt->gems[0]->IsVisible());

    // A forced win needs no gems: the next tick opens passed results with both still standing.
    hunt->ForceWin();
    Tick(hunt);
    ASSERT_NE(hunt->resultsLayer, nullptr);
    hunt->resultsLayer->uiManager->SetStateIfId(2, kUIClicked);
    hunt->resultsLayer->Update(kTick);
    // Pressing done is what makes the goal count as reached; the Tick below then hands it on. The
    // total stays at two, one for each win, so handing on the goal does not record the win again.
    EXPECT_TRUE(hunt->IsGoalReached());
    Tick(hunt);
    EXPECT_NE(Top<CGameActionLayer>(), nullptr);
    EXPECT_EQ(recorded.size(), 2u);
}

// Without a location file there is nothing to find, and the hunt ends as lost on its first tick
// instead of passing with zero of zero.
TEST_F(CoursesTest, AHuntWithoutGemsFailsAndRecordsNothing) {
    auto* hunt = Start<CGemHunterChallenge>(ChallengeKind::GemHunter, "60,5");
    Tick(hunt);
    ASSERT_NE(hunt->resultsLayer, nullptr);
    EXPECT_FALSE(hunt->resultsLayer->passed);
    EXPECT_TRUE(recorded.empty());
}

// ---- Pick-ups and texts ---------------------------------------------------------------------

TEST_F(CoursesTest, PickupsActOnlyOnTheirOwnChallenge) {
    Put("gemlocations.ini", kHunt);
    auto* hunt = Start<CGemHunterChallenge>(ChallengeKind::GemHunter, "60,5");
    // Items of the other challenges are collected while a hunt runs. None may touch its counters
    // or its clock, although every item acts on whatever challenge is running. No tick is run, so
    // a changed time could only come from an item.
    for (uint32_t coin : {ChallengeItem::Coin, ChallengeItem::MultiCoin, ChallengeItem::Stopwatch, ChallengeItem::Flag})
        GetItemById(coin)->OnCollected(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(hunt->gemsCollected, 0u);
    EXPECT_FLOAT_EQ(hunt->remaining, 60.0f);
    EXPECT_FLOAT_EQ(hunt->elapsed, 0.0f);
    GetItemById(ChallengeItem::Gem)->OnCollected(nullptr, nullptr, nullptr, nullptr, 0);
    GetItemById(ChallengeItem::TimeExtendCoin)->OnCollected(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(hunt->gemsCollected, 1u);
    EXPECT_EQ(hunt->extendCoinsCollected, 1u);
    // 60 seconds at the start and 5 from the extension coin.
    EXPECT_FLOAT_EQ(hunt->remaining, 65.0f);
}

TEST(ChallengeTimes, MinutesAndSecondsAreWholeAndPadded) {
    struct Case {
        float seconds;
        const char* text;
    };
    // Fractions are dropped, never rounded up: 65.9 becomes 65 seconds, shown as 1:05, and 59.99
    // stays at 0:59. Seconds are padded to two digits, minutes are not.
    for (const Case c : {Case{65.9f, "1:05"}, Case{9.2f, "0:09"}, Case{0.0f, "0:00"}, Case{59.99f, "0:59"},
                         Case{600.0f, "10:00"}})
        EXPECT_EQ(FormatMinutesSeconds(c.seconds), c.text) << c.seconds;
}

}  // namespace
