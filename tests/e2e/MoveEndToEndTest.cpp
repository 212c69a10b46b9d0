// A placed half pipe moved across the front half of the parking lot in the real game under a
// virtual X server: it is taken up with a click, goes down again well away from its old place,
// and the park's rating on the heads-up display comes back; checked from screenshots and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/ParkUnderXvfb.h"

namespace {

using namespace std::chrono_literals;

using MoveUnderXvfb = parktest::LevelUnderXvfb;

TEST_F(MoveUnderXvfb, APlacedHalfPipeMovesAcrossTheFrontHalfAndTheRatingComesBack) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}));
    ASSERT_TRUE(HudWithin()) << Log();
    // Q held (game debugging is on) keeps visitors away, so that the rating is the layout's alone.
    xvfb->Xdotool("windowfocus " + window);
    xvfb->Xdotool("keydown q");
    std::this_thread::sleep_for(500ms);
    xvfb->Xdotool("keyup q");

    ASSERT_FALSE(Buy(25, 64, 207).empty()) << Log();
    // The open floor between the entrance and the pillars, on its west side first.
    const auto [fromX, fromY] = PlaceAtFirstOf({{315, 262}, {320, 255}, {330, 255}, {310, 255}});
    ASSERT_GE(fromX, 0) << Log();
    MoveTo(600, 300);
    // The rating's line of the heads-up display, once it has settled.
    auto rating = [&] {
        std::string shot;
        Within(10000ms, [&] {
            shot = Shot();
            std::this_thread::sleep_for(500ms);
            return Changed(shot, Shot(), 423, 444, 504, 460) == 0;
        });
        return shot;
    };
    const std::string placed = rating();
    ASSERT_TRUE(Whole(placed));

    const size_t pickedBefore = Count("Picked Up Skatable Section ID");
    ClickAt(fromX, fromY);
    ASSERT_TRUE(Within(5000ms, [&] { return Count("Picked Up Skatable Section ID") > pickedBefore; })) << Log();
    // A piece in the hand does not count.
    EXPECT_TRUE(Within(5000ms, [&] { return Changed(placed, Shot(), 423, 444, 504, 460) > 0; }));

    // Well away along the same floor, to the east.
    const auto [toX, toY] = PlaceAtFirstOf({{375, 255}, {385, 248}, {370, 262}, {365, 250}});
    ASSERT_GE(toX, 0) << Log();
    EXPECT_GE(std::abs(toX - fromX) + std::abs(toY - fromY), 40);
    MoveTo(600, 300);
    EXPECT_TRUE(Within(10000ms, [&] { return Changed(placed, Shot(), 423, 444, 504, 460) == 0; }))
        << "the rating did not come back\n" << Log();
    EXPECT_EQ(Count("Skater Cannot Find start node!"), 0u) << Log();
    ASSERT_NO_FATAL_FAILURE(QuitThroughThePauseMenu());
}

}  // namespace
