// The riding challenges on a generated career park in the running program: the course each park
// ships with is placed where its file says, the skater touches the pick-ups in the world, and a
// run is won and lost through the real results screens.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextField.h"
#include "game/park/LevelLoader.h"
#include "game/park/ObjectCatalogue.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatableSection.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/play/CashChallenge.h"
#include "game/play/ChallengeLocations.h"
#include "game/play/ExhibitionChallenge.h"
#include "game/play/FlagChallenge.h"
#include "game/play/GameLogic.h"
#include "game/play/GemHunter.h"
#include "game/play/ObstacleCourse.h"
#include "game/screens/EscapeMenuScreen.h"
#include "game/skaters/PickupItem.h"
#include "game/skaters/Skater.h"
#include "platform/Window.h"
#include "tests/game/screens/CareerLevelTestPark.h"
#include "tests/support/GameLogicProbe.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

using leveltest::kCalifornia;

class CareerCourse : public leveltest::CareerLevel {
protected:
    void SetUp() override { StartCalifornia(kCoinLocationsFile); }
    // The ridden skater put down on the spot; the world's own contacts do the collecting.
    void RideOnto(uint32_t skaterId, const CVector3& at) {
        auto* skater = dynamic_cast<CSkater*>(park->GetObjectById(skaterId));
        ASSERT_NE(skater, nullptr);
        skater->SetTransform(CXForm(at));
        ASSERT_TRUE(game->Run(3));
    }
    // The running challenge goes, and the ride with it, so that another can start on the park.
    void EndChallenge() {
        CGameLogic* logic = park->gameLogic;
        if (!logic->currentChallenge) return;
        logic->currentChallenge->MarkForDestroy();
        logic->currentChallenge = nullptr;
        logic->SetFollowObject(false, true);
        ASSERT_TRUE(game->Run(1));
    }
};

TEST_F(CareerCourse, TheObstacleCourseIsWonByRidingItsCoinsIntoTheFinish) {
    auto* course = Start<CObstacleChallengeLogic>(ChallengeKind::ObstacleCourse, "90,15");
    ASSERT_EQ(course->coins.size(), 12u);
    EXPECT_EQ(course->stopwatches.size(), 2u);
    EXPECT_EQ(course->multiCoins.size(), 2u);
    EXPECT_TRUE(park->gameLogic->skaterControl);
    // The clock's label and time stand on one line of its field.
    ASSERT_TRUE(game->Run(1));
    ASSERT_NE(course->timeField, nullptr);
    ASSERT_EQ(course->timeField->GetLineCount(), 1);
    EXPECT_EQ(course->timeField->m_lines[0].rfind("Time Remaining: ", 0), 0u);
    for (CPickupItem* coin : course->coins) RideOnto(course->skaterId, coin->transform.translation);
    RideOnto(course->skaterId, course->multiCoins[0]->transform.translation);
    // Twelve coins and a red one at least; the trail passes close by the other pick-ups.
    EXPECT_GE(course->coinsCollected, 17u);
    EXPECT_EQ(course->resultsLayer, nullptr);
    RideOnto(course->skaterId, (course->finishA + course->finishB) * 0.5f);
    ASSERT_NE(course->resultsLayer, nullptr);
    EXPECT_TRUE(course->resultsLayer->passed);
}

TEST_F(CareerCourse, TheGemHuntIsLostWhenTheClockRunsOutAndWonOnTheRetry) {
    auto* hunt = Start<CGemHunterChallenge>(ChallengeKind::GemHunter, "3,10");
    ASSERT_EQ(hunt->gems.size(), 6u);
    RideOnto(hunt->skaterId, hunt->gems[0]->transform.translation);
    EXPECT_EQ(hunt->gemsCollected, 1u);
    ASSERT_NE(hunt->timeField, nullptr);
    ASSERT_EQ(hunt->timeField->GetLineCount(), 1);
    EXPECT_EQ(hunt->timeField->m_lines[0].rfind("Time Remaining: ", 0), 0u);
    ASSERT_TRUE(game->Run(120));
    ASSERT_NE(hunt->resultsLayer, nullptr);
    EXPECT_FALSE(hunt->resultsLayer->passed);

    // "Try Again" on the results screen, then every gem within the three seconds, with an
    // extension coin on the way.
    game->Click(180, 408);
    ASSERT_TRUE(game->Run(2));
    ASSERT_EQ(hunt->resultsLayer, nullptr);
    EXPECT_EQ(hunt->gemsCollected, 0u);
    RideOnto(hunt->skaterId, hunt->extendCoins[0]->transform.translation);
    EXPECT_EQ(hunt->extendCoinsCollected, 1u);
    for (CPickupItem* gem : hunt->gems) RideOnto(hunt->skaterId, gem->transform.translation);
    ASSERT_NE(hunt->resultsLayer, nullptr);
    EXPECT_TRUE(hunt->resultsLayer->passed);
}

TEST_F(CareerCourse, TheFlagsAreCollectedInOneRunFromTheTryButton) {
    auto* flag = Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    ASSERT_EQ(flag->flags.size(), 5u);
    // The button at the right edge, half way down.
    game->Click(620, 239);
    ASSERT_TRUE(game->Run(3));
    ASSERT_TRUE(park->gameLogic->skaterControl);
    const uint32_t rider = uint32_t(park->gameLogic->selectedSkaterId);
    for (CPickupItem* f : flag->flags) RideOnto(rider, f->transform.translation);
    // Each flag goes down when its pick-up flourish has played.
    ASSERT_TRUE(game->Run(30));
    EXPECT_TRUE(flag->bannerShown);
    // While the banner shows the counter is empty.
    ASSERT_TRUE(game->Run(2));
    ASSERT_NE(flag->counterField, nullptr);
    EXPECT_EQ(flag->counterField->GetLineCount(), 1);
    EXPECT_EQ(flag->counterField->m_lines.at(0), "");
}

// The flags stand in plain sight: whole (their fade is the owner's business, so they are not
// left at the opacity a fade starts from), on the ground, a short ride ahead of the start; and
// the rider, pushed straight ahead from the try button, takes the first of them.
TEST_F(CareerCourse, TheFlagsStandSeenAheadOfTheStartAndTheRiderTakesTheFirst) {
    auto* flag = Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    ASSERT_EQ(flag->flags.size(), 5u);
    ASSERT_TRUE(game->Run(5));
    const CXForm start = flag->start;
    for (CPickupItem* f : flag->flags) {
        ASSERT_NE(f->GetMeshInstance(), nullptr);
        EXPECT_TRUE(f->IsVisible());
        EXPECT_FLOAT_EQ(f->GetMeshInstance()->opacity, 1.0f);
        const CVector3 ahead = f->transform.translation - start.translation;
        EXPECT_GT(ahead.Dot(start.row[0]), 5.0f);
        EXPECT_LT(ahead.Dot(start.row[0]), 30.0f);
        // The start is a rider's height above the ground the flags stand on, or hang high above.
        const float up = f->transform.translation.z - (start.translation.z - 0.45f);
        if (up > 1.0f) {
            EXPECT_GT(up, 3.5f);
        } else {
            EXPECT_NEAR(up, 0.0f, 0.05f);
        }
    }

    game->Click(620, 239);
    ASSERT_TRUE(game->Run(3));
    ASSERT_TRUE(park->gameLogic->skaterControl);
    platform::InputRecord up;
    up.kind = platform::InputRecord::KeyDown;
    up.key = platform::VK_UP;
    game->Post(up);
    bool taken = false;
    for (int i = 0; i < 150 && !taken; ++i) {
        ASSERT_TRUE(game->Run(1));
        taken = flag->CollectedFlags() > 0 || !flag->flags[0]->IsVisible() || flag->flags[0]->pickupAnimationPlaying;
    }
    EXPECT_TRUE(taken);
}

// The flags hung high ask for a piece: a rider held straight down the lane, olliing all the way,
// takes the flags on the ground and none of the hung ones, and the challenge is not won.
TEST_F(CareerCourse, AStraightRunWithOlliesLeavesTheHungFlags) {
    auto* flag = Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    ASSERT_EQ(flag->flags.size(), 5u);
    game->Click(620, 239);
    ASSERT_TRUE(game->Run(3));
    ASSERT_TRUE(park->gameLogic->skaterControl);
    game->SetKey(platform::VK_UP, true);
    // A full crouch, then the ollie, over and over, the key let go in the air (held through a
    // landing it would crouch again at once and chain the jumps over the ground flags).
    for (int i = 0; i < 240; ++i) {
        if (i % 60 == 0) game->SetKey(platform::VK_CONTROL, true);
        if (i % 60 == 16) game->SetKey(platform::VK_CONTROL, false);
        ASSERT_TRUE(game->Run(1));
    }
    EXPECT_FALSE(flag->bannerShown);
    EXPECT_GE(flag->CollectedFlags(), 2u);
    const float ground = flag->start.translation.z - 0.45f;
    for (CPickupItem* f : flag->flags)
        if (f->transform.translation.z > ground + 1.0f) {
            EXPECT_TRUE(f->IsVisible());
        }
}

// A kicker of the challenge's own pieces, moved into the lane before the first hung flag, and an
// ollie off its lip take the rider up to that flag.
TEST_F(CareerCourse, AKickerPutInTheLaneTakesTheRiderToAHungFlag) {
    auto* flag = Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    ASSERT_EQ(flag->flags.size(), 5u);
    const CXForm start = flag->start;
    const float ground = start.translation.z - 0.45f;
    CPickupItem* hung = nullptr;
    for (CPickupItem* f : flag->flags)
        if (!hung && f->transform.translation.z > ground + 1.0f) hung = f;
    ASSERT_NE(hung, nullptr);
    const float flagAt = (hung->transform.translation - start.translation).Dot(start.row[0]);

    CSkatableSection* kicker = nullptr;
    for (CSkatableSection* s : GetSectionList())
        if (s->definition && s->definition->kind == ObjectKind::StreetRamp) kicker = s;
    ASSERT_NE(kicker, nullptr);
    // Its lip four metres short of the flag, square across the lane.
    const float length = float(kicker->definition->width) - 0.4f, kickerAt = flagAt - 4.0f - length;
    const int32_t id = int32_t(kicker->CGameObject::id);
    park->gameLogic->PickUpSection(id);
    CXForm t = start;
    t.translation = start.translation + start.row[0] * kickerAt - start.row[1] * (float(kicker->definition->depth) * 0.5f);
    t.translation.z = ground;
    kicker->SetTransform(t);
    ASSERT_TRUE(park->gameLogic->CanPlaceHeldObject());
    park->gameLogic->PlaceSection(id);

    game->Click(620, 239);
    ASSERT_TRUE(game->Run(3));
    auto* rider = dynamic_cast<CSkater*>(park->GetObjectById(uint32_t(park->gameLogic->selectedSkaterId)));
    ASSERT_NE(rider, nullptr);
    game->SetKey(platform::VK_UP, true);
    bool crouched = false, jumped = false;
    for (int i = 0; i < 150 && hung->IsVisible() && !hung->pickupAnimationPlaying; ++i) {
        const float along = (rider->transform.translation - start.translation).Dot(start.row[0]);
        if (!crouched && along > kickerAt - 1.0f) game->SetKey(platform::VK_CONTROL, true), crouched = true;
        if (!jumped && along > kickerAt + length - 0.4f) game->SetKey(platform::VK_CONTROL, false), jumped = true;
        ASSERT_TRUE(game->Run(1));
    }
    EXPECT_TRUE(jumped);
    EXPECT_TRUE(!hung->IsVisible() || hung->pickupAnimationPlaying);
}

// China, whose level has a fly-over.
class FlyOverPark : public CareerCourse {
protected:
    void SetUp() override { StartPark(leveltest::kChina, "china", kCoinLocationsFile); }
};

// The level's fly-over opens the building challenges as it opens free play; the rides start on
// the skater. The park started by the fixture has flown its own already: that is forgotten.
TEST_F(FlyOverPark, TheFlyOverOpensTheBuildingChallengesButNotTheRides) {
    struct Case {
        int32_t kind;
        const char* parameters;
        bool flies;
    };
    for (const Case& c : {Case{ChallengeKind::Flag, nullptr, true}, Case{ChallengeKind::Cash, "15000", true},
                          Case{ChallengeKind::GemHunter, "60,10", false},
                          Case{ChallengeKind::ObstacleCourse, "90,10", false}}) {
        SCOPED_TRACE(c.kind);
        EndChallenge();
        GameLogicProbe::introRunning(*park->gameLogic) = false;
        GameLogicProbe::introDone(*park->gameLogic) = false;
        for (CGenericCam* camera : park->cameras)
            if (auto* path = dynamic_cast<CMeshAnimatedCam*>(camera)) path->elapsed = 0.0f, path->skipped = false;
        park->SetActiveCamera(2);
        Start<CChallengeLogic>(c.kind, c.parameters);
        EXPECT_EQ(GameLogicProbe::introRunning(*park->gameLogic), c.flies);
        EXPECT_EQ(dynamic_cast<CMeshAnimatedCam*>(park->GetActiveCamera()) != nullptr, c.flies);
    }
}

// Every ride of a challenge sees as far as the settings screen chose, whatever the park held.
TEST_F(CareerCourse, TheRidesTakeTheSkateCameraOfTheSettings) {
    CSkateSettings& settings = StaticSkateSettings();
    const float distance = settings.skateCameraDistance;
    const uint8_t follow = settings.skateCameraFollow;
    settings.skateCameraDistance = 0.1f;  // "close": the view ends 0.1 x 180 + 20 m out
    settings.skateCameraFollow = 1;
    auto farPlane = [&] {
        CGenericCam* camera = park->GetActiveCamera();
        return camera && camera->view ? camera->view->farDistance : 0.0f;
    };
    auto parkDefaults = [&] {
        park->gameState.skateCameraDistance = 1.0f;
        park->gameState.skateCameraFollow = 0;
    };

    parkDefaults();
    auto* flag = Start<CFlagChallengeLogic>(ChallengeKind::Flag, nullptr);
    EXPECT_FLOAT_EQ(park->gameState.skateCameraDistance, 0.1f);
    parkDefaults();
    game->Click(620, 239);
    ASSERT_TRUE(game->Run(3));
    ASSERT_TRUE(park->gameLogic->skaterControl);
    EXPECT_FLOAT_EQ(park->gameState.skateCameraDistance, 0.1f);
    EXPECT_EQ(park->gameState.skateCameraFollow, 1);
    EXPECT_FLOAT_EQ(farPlane(), 38.0f);
    (void)flag;
    EndChallenge();

    for (int32_t kind : {ChallengeKind::ObstacleCourse, ChallengeKind::GemHunter}) {
        SCOPED_TRACE(kind);
        parkDefaults();
        CChallengeLogic* ride = Start<CChallengeLogic>(kind, "90,10");
        ASSERT_TRUE(park->gameLogic->skaterControl);
        EXPECT_FLOAT_EQ(park->gameState.skateCameraDistance, 0.1f);
        EXPECT_FLOAT_EQ(farPlane(), 38.0f);
        (void)ride;
        EndChallenge();
    }
    settings.skateCameraDistance = distance;
    settings.skateCameraFollow = follow;
}

// A timed ride is the rider's to its end: the follow key (Space) that ends other rides keeps it,
// and Escape opens the pause menu, under which the run's clock stands.
TEST_F(CareerCourse, SpaceKeepsATimedRideAndEscapePausesItsClock) {
    struct Case {
        int32_t kind;
        const char* parameters;
        float (*clock)(CChallengeLogic*);
    };
    const Case cases[] = {
        {ChallengeKind::ObstacleCourse, "90,10", [](CChallengeLogic* c) { return static_cast<CObstacleChallengeLogic*>(c)->elapsed; }},
        {ChallengeKind::GemHunter, "60,10", [](CChallengeLogic* c) { return static_cast<CGemHunterChallenge*>(c)->remaining; }},
        {ChallengeKind::Exhibition, "9", [](CChallengeLogic* c) { return static_cast<CExhibitionChallenge*>(c)->remainingTime; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EndChallenge();
        CChallengeLogic* ride = Start<CChallengeLogic>(c.kind, c.parameters);
        ASSERT_TRUE(park->gameLogic->skaterControl);
        game->PressKey(platform::VK_SPACE);
        ASSERT_TRUE(game->Run(5));
        EXPECT_TRUE(park->gameLogic->skaterControl);
        EXPECT_FALSE(ride->IsResultsScreenOpen());

        game->PressKey(platform::VK_ESCAPE);
        ASSERT_TRUE(game->Run(3));
        bool paused = false;
        for (CGameActionLayer* layer : park->layers) paused = paused || dynamic_cast<CEscapeMenuScreen*>(layer);
        ASSERT_TRUE(paused);
        const float before = c.clock(ride);
        ASSERT_TRUE(game->Run(30));
        EXPECT_FLOAT_EQ(c.clock(ride), before);
        EXPECT_TRUE(park->gameLogic->skaterControl);
        EXPECT_FALSE(ride->IsResultsScreenOpen());
        // Escape again resumes the run.
        game->PressKey(platform::VK_ESCAPE);
        ASSERT_TRUE(game->Run(5));
        EXPECT_NE(c.clock(ride), before);
    }
}

// The courses need steering: a rider held straight ahead from the start for the whole time
// takes a few coins, never reaches the finish with enough of them, and finds one gem or two of
// six; neither run is won.
TEST_F(CareerCourse, HoldingUpFromTheStartWinsNeitherCourse) {
    // Up held down until the results show, at most for the seconds given.
    auto holdUp = [&](CTimedRunChallenge* ride, int seconds) {
        ASSERT_TRUE(park->gameLogic->skaterControl);
        game->SetKey(platform::VK_UP, true);
        for (int i = 0; i < seconds * 30 && !ride->resultsLayer; ++i) ASSERT_TRUE(game->Run(1));
        game->SetKey(platform::VK_UP, false);
    };
    auto* course = Start<CObstacleChallengeLogic>(ChallengeKind::ObstacleCourse, "30,10");
    holdUp(course, 34);
    EXPECT_LT(course->coinsCollected, 10u);
    if (course->resultsLayer) {
        EXPECT_FALSE(course->resultsLayer->passed);
    }
    EndChallenge();

    auto* hunt = Start<CGemHunterChallenge>(ChallengeKind::GemHunter, "20,5");
    holdUp(hunt, 25);
    EXPECT_LE(hunt->gemsCollected, 2u);
    ASSERT_NE(hunt->resultsLayer, nullptr);
    EXPECT_FALSE(hunt->resultsLayer->passed);
}

}  // namespace

