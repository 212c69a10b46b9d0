// The real game on the OpenGL device whose context is reset in the middle of a park, through the
// device's debug trigger: the frames skip the lost device, the device is made again in a new
// context, and the park is drawn under its heads-up display.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/ParkUnderXvfb.h"

namespace {

using parktest::LevelUnderXvfb;
using namespace std::chrono_literals;

TEST_F(LevelUnderXvfb, AParkOnAResetOpenGlContextIsDrawnAgain) {
    // The reset comes a few seconds into the level, while its intro flies.
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}, {"QUARBY_GL_RESET_AT_FRAME=40"}));
    if (noDeviceBoxSeen) GTEST_SKIP() << "no OpenGL 3.3 device here";
    // The device's objects are made again in the new context: the temporary depth buffer first.
    const std::string renewed = "GL context reset: a new context replaces the lost one\n";
    ASSERT_TRUE(Within(60000ms, [&] {
        const std::string log = Log();
        const size_t at = log.find(renewed);
        return at != std::string::npos &&
               log.find("Creating Temp Z Buffer at dimensions (640, 480)\n", at) != std::string::npos;
    })) << Log();
    EXPECT_EQ(Count("GL context reset (status 0x8254): the device is lost\n"), 1u);
    EXPECT_EQ(Count(renewed), 1u);
    EXPECT_TRUE(HudWithin()) << Log();
    EXPECT_GT(Coloured(Shot()), 200);
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

}  // namespace
