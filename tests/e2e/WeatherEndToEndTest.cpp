// The rainy park in the real game under a virtual X server: rain falls over the park from the
// build camera, and the clouds over it do not hide it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/ParkUnderXvfb.h"

namespace {

using namespace std::chrono_literals;

class WeatherUnderXvfb : public parktest::LevelUnderXvfb {
protected:
    // The debug word on the command line lets Ctrl+L open every park; the rainy garden is the
    // third row.
    void ChooseRainyPark() {
        xvfb->Xdotool("windowfocus " + window);
        xvfb->Xdotool("keydown --window " + window + " ctrl");
        std::this_thread::sleep_for(200ms);
        xvfb->Xdotool("keydown --window " + window + " l");
        std::this_thread::sleep_for(300ms);
        xvfb->Xdotool("keyup --window " + window + " l");
        xvfb->Xdotool("keyup --window " + window + " ctrl");
        std::this_thread::sleep_for(800ms);
        ClickAt(120, 232);
    }
    int Changed(const std::string& a, const std::string& b) const {
        int n = 0;
        for (int y = 60; y < 420; y += 2)
            for (int x = 20; x < 620; x += 2) n += At(a, x, y) != At(b, x, y);
        return n;
    }
};

TEST_F(WeatherUnderXvfb, RainFallsOverTheRainyParkAndItsCloudsLeaveTheParkInView) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}, {}, [this] { ChooseRainyPark(); }));
    // The software rasterizer's translucent spans are another matter; the rain is looked for on
    // the OpenGL device.
    if (noDeviceBoxSeen) GTEST_SKIP() << "no OpenGL 3.3 device here";
    std::this_thread::sleep_for(1500ms);
    const std::string first = Shot(), second = (std::this_thread::sleep_for(300ms), Shot());
    ASSERT_EQ(first.size(), 640u * 480u * 3u);
    ASSERT_EQ(second.size(), first.size());
    // The drops move between two pictures of a park where nothing else does yet.
    EXPECT_GT(Changed(first, second), 400) << Log();
    // The lawns stay green under the cloud sheet: it is a ceiling, not drawn from above.
    int green = 0;
    for (int y = 60; y < 420; y += 10)
        for (int x = 20; x < 620; x += 10) {
            const uint32_t c = At(first, x, y);
            const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            green += g > r + 20 && g > b + 20;
        }
    EXPECT_GT(green, 200) << "the park is hidden";
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

}  // namespace
