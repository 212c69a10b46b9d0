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
    // third row. The list is drawn anew with the parks it opens.
    void ChooseRainyPark() {
        const std::string before = Shot();
        ChordUntil("ctrl", "l", [&] {
            const std::string now = Shot();
            return now.size() == before.size() && Changed(before, now, 20, 100, 320, 380) > 50;
        });
        ClickAt(120, 232);
    }
    // Every second pixel of the rectangle that differs between two screenshots.
    int Changed(const std::string& a, const std::string& b, int x0 = 20, int y0 = 60, int x1 = 620, int y1 = 420) const {
        int n = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) n += At(a, x, y) != At(b, x, y);
        return n;
    }
};

TEST_F(WeatherUnderXvfb, RainFallsOverTheRainyParkAndItsCloudsLeaveTheParkInView) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}, {}, [this] { ChooseRainyPark(); }));
    // The software rasterizer's translucent spans are another matter; the rain is looked for on
    // the OpenGL device.
    if (noDeviceBoxSeen) GTEST_SKIP() << "no OpenGL 3.3 device here";
    std::this_thread::sleep_for(1500ms);
    // The drops move between two pictures of a park where nothing else does yet; a loaded machine
    // may show the same frame twice.
    std::string first;
    EXPECT_TRUE(Within(10000ms, [&] {
        first = Shot();
        std::this_thread::sleep_for(300ms);
        const std::string second = Shot();
        return first.size() == 640u * 480u * 3u && second.size() == first.size() && Changed(first, second) > 400;
    })) << Log();
    ASSERT_EQ(first.size(), 640u * 480u * 3u);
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
