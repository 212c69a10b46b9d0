// A new player's first park in the real game under a virtual X server: instant action on the
// parking lot, the heads-up display, buying a half pipe and a hot dog stand from the build menus
// and putting them down, visitors walking in once the park has a few pieces, the pieces' popups
// and a visitor's, a higher fee, pausing and resuming, and quitting to the main menu; checked from
// screenshots and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/ParkUnderXvfb.h"

namespace {

using namespace std::chrono_literals;

using PlayUnderXvfb = parktest::LevelUnderXvfb;

TEST_F(PlayUnderXvfb, ANewPlayerBuildsAParkWatchesVisitorsComeAndQuits) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}));
    // The heads-up display, once the intro is over.
    ASSERT_TRUE(HudWithin()) << Log();
    const std::string empty = Shot();
    ASSERT_TRUE(Whole(empty));

    // A half pipe from the first category of pieces: the money falls by its price.
    const std::string bought = Buy(25, 64, 207);
    ASSERT_FALSE(bought.empty()) << Log();
    char name[64] = {};
    int price = 0, left = 0;
    ASSERT_EQ(std::sscanf(bought.c_str(), "Bought '%63[^']' for $%d: $%d left.", name, &price, &left), 3) << bought;
    EXPECT_GT(price, 0);
    EXPECT_EQ(left, 10000 - price);
    // The money on the heads-up display reads differently.
    EXPECT_TRUE(Within(5000ms, [&] { return Changed(empty, Shot(), 364, 444, 422, 461) > 10; }));
    const auto [pipeX, pipeY] = PlaceAtFirstOf({{220, 230}, {220, 240}, {250, 200}, {240, 250}, {200, 260}});
    ASSERT_GE(pipeX, 0) << Log();
    // The piece stands where it was put: the floor around the place changed.
    std::string withPipe;
    EXPECT_TRUE(Within(5000ms, [&] {
        withPipe = Shot();
        return Changed(empty, withPipe, pipeX - 30, pipeY - 30, pipeX + 30, pipeY + 30) > 100;
    }));

    // A hot dog stand from the stands, and its popup: a higher fee.
    ASSERT_FALSE(Buy(113, 150, 289).empty()) << Log();
    const auto [standX, standY] = PlaceAtFirstOf({{300, 270}, {330, 280}, {270, 290}, {360, 300}, {380, 260}});
    ASSERT_GE(standX, 0) << Log();
    ClickAt(standX - 3, standY - 8, 3);
    ASSERT_TRUE(Within(5000ms, [&] { return ButtonAt(560, 452); })) << "no facility popup\n" << Log();  // its raise-fee button
    const std::string feeBefore = Shot();
    ClickAt(565, 452);
    ClickAt(10, 300);  // the pointer leaves the button, which shows its normal look again
    EXPECT_TRUE(Within(5000ms, [&] { return Changed(feeBefore, Shot(), 500, 444, 540, 462) > 5; }))
        << "the fee did not change";
    ClickAt(615, 143);  // close
    EXPECT_TRUE(Within(5000ms, [&] { return !ButtonAt(560, 452); }));

    // The half pipe's popup.
    ClickAt(pipeX - 2, pipeY - 4, 3);
    EXPECT_TRUE(Within(5000ms, [&] { return Changed(withPipe, Shot(), 400, 200, 630, 470) > 10000; }))
        << "no piece popup\n" << Log();
    PressEscape();  // lets the piece go; the park is not paused
    EXPECT_TRUE(Within(5000ms, [&] { return Changed(withPipe, Shot(), 400, 200, 630, 470) < 10000; }))
        << "the piece popup stayed\n" << Log();
    EXPECT_FALSE(Paused());

    // A few more pieces of other kinds make a park visitors come to.
    for (const int category : {190, 230, 110}) {
        ClickAt(25, 20);
        MoveTo(24, category, 600ms);
        MoveTo(50, category - 3, 200ms);
        MoveTo(64, category - 3, 800ms);
        ClickAt(207, category + 173);
        Place({{250, 250}, {360, 200}, {280, 180}, {380, 250}, {330, 150}, {400, 170}});
    }
    const bool arrived = Within(30000ms, [&] { return Count(" spawned.") > 0; });
    EXPECT_TRUE(arrived) << Log();

    // A visitor's popup, closed again.
    if (arrived) {
        EXPECT_TRUE(OpenASkaterPopup()) << "no skater popup\n" << Log();
        ClickAt(606, 28);
        EXPECT_TRUE(Within(5000ms, [&] { return !SkaterPopupOpen(); }));
    }

    // Pause and resume, then quit the park through the question.
    PressEscape();
    ASSERT_TRUE(PausedWithin(true)) << Log();
    ClickAt(CentreX(datakit::kPauseResume), CentreY(datakit::kPauseResume));
    EXPECT_TRUE(PausedWithin(false));
    ASSERT_NO_FATAL_FAILURE(QuitThroughThePauseMenu());
}

}  // namespace
