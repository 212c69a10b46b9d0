// The Screen setting in the real game under a virtual X server: chosen on the settings screen, a
// park is drawn at that size on a screen of it or larger, and the pointer reaches every button
// where it is drawn: the tool bar's Menu, the pause menu, the save screen and the question before
// quitting, each centred on the size the level is drawn at.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "platform/Letterbox.h"
#include "tests/e2e/ParkUnderXvfb.h"
#include "tools/datakit/BuildScreens.h"

namespace {

using namespace std::chrono_literals;

struct Case {
    int width, height;              // the Screen setting
    int screenWidth, screenHeight;  // the virtual screen's
};

std::string Name(const Case& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "On" + std::to_string(c.screenWidth) + "x" +
           std::to_string(c.screenHeight);
}
void PrintTo(const Case& c, std::ostream* out) { *out << Name(c); }

class ScreenSettingUnderXvfb : public parktest::LevelUnderXvfb, public ::testing::WithParamInterface<Case> {
protected:
    ScreenSettingUnderXvfb() {
        screenWidth = GetParam().screenWidth;
        screenHeight = GetParam().screenHeight;
    }

    // Positions are the game's own, in the frame it draws now (the menus' 640 x 480, the
    // level's setting), which full screen scales to fit the screen.
    platform::Letterbox Box() const { return platform::Letterbox::Fit(frameWidth, frameHeight, screenWidth, screenHeight); }
    void Press(int x, int y) {
        int sx = 0, sy = 0;
        Box().ToOutput(x, y, sx, sy);
        ClickAt(sx, sy);
    }
    void Hover(int x, int y) {
        int sx = 0, sy = 0;
        Box().ToOutput(x, y, sx, sy);
        MoveTo(sx, sy);
    }
    void Press(const datakit::ButtonPlace& b, int dx = 0, int dy = 0) { Press(dx + CentreX(b), dy + CentreY(b)); }
    bool Look() {
        shot = Shot();
        return shot.size() == size_t(screenWidth) * size_t(screenHeight) * 3u;
    }
    uint32_t Pixel(int x, int y) const {
        int sx = 0, sy = 0;
        Box().ToOutput(x, y, sx, sy);
        const size_t i = (size_t(sy) * size_t(screenWidth) + size_t(sx)) * 3;
        return uint32_t(uint8_t(shot[i])) << 16 | uint32_t(uint8_t(shot[i + 1])) << 8 | uint8_t(shot[i + 2]);
    }
    // The button drawn in the colour at its left edge, moved by (dx, dy).
    bool Shows(const datakit::ButtonPlace& b, int dx = 0, int dy = 0, uint32_t rgb = datakit::kButtonNormalRgb) {
        return Look() && Near(Pixel(dx + b.left + 5, dy + CentreY(b)), rgb);
    }
    bool ShowsWithin(bool expected, const datakit::ButtonPlace& b, int dx = 0, int dy = 0,
                     uint32_t rgb = datakit::kButtonNormalRgb) {
        return Within(10000ms, [&] { return Shows(b, dx, dy, rgb) == expected; });
    }

    // Splashes, the settings screen's choice of size, the player's profile and the parking lot.
    void StartParkAtTheSetting() {
        std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
        window = xvfb->StartWindowed({(folder / "Quarby_Core").string()}, env, (folder / "game.log").string(),
                                     folder.string(), "RiverEvo", 30000ms, game);
        ASSERT_FALSE(window.empty()) << Log();
        // The splash pictures, each clicked away once it shows.
        ASSERT_TRUE(Within(40000ms, [&] {
            Press(600, 40);
            return Shows(datakit::kMainMenuButtons[5]);
        })) << Log();
        Press(datakit::kMainMenuButtons[3]);
        ASSERT_TRUE(ShowsWithin(true, datakit::kSettingsOk)) << Log();
        const int choice = GetParam().width == 1024 ? 2 : GetParam().width == 800 ? 1 : 0;
        Press(datakit::kSettingsButtons[5 + choice]);
        Press(datakit::kSettingsOk);
        ASSERT_TRUE(ShowsWithin(true, datakit::kMainMenuButtons[5])) << Log();

        Press(datakit::kMainMenuButtons[0]);
        ASSERT_TRUE(ShowsWithin(true, datakit::kProfileOk)) << Log();
        Press(datakit::kProfileOk);
        ASSERT_TRUE(ShowsWithin(true, datakit::kInstantActionStart)) << Log();
        Press(30, 356);
        Press(30, 356);
        Press(150, 336);
        Press(datakit::kInstantActionStart);
        frameWidth = GetParam().width;
        frameHeight = GetParam().height;
        const bool drawn = Within(40000ms, [&] {
            DismissNoDeviceBox();
            return Log().find("Grid Initialized:") != std::string::npos && Shows(kMenuTool);
        });
        ASSERT_TRUE(drawn) << Log();
    }

    static constexpr const datakit::ButtonPlace& kMenuTool = datakit::kMainToolBarTools[5];
    int frameWidth = 640, frameHeight = 480;
    std::string shot;
};

TEST_P(ScreenSettingUnderXvfb, ThePointerReachesEachButtonWhereItIsDrawn) {
    ASSERT_NO_FATAL_FAILURE(StartParkAtTheSetting());
    const int w = frameWidth, h = frameHeight;
    // The heads-up display's bar lies along the bottom of the level's size.
    ASSERT_TRUE(Look());
    EXPECT_TRUE(Near(Pixel((w - 640) / 2 - 4 + 141, h - 484 + 470), datakit::kHudBarRgb));

    // The tool bar's Menu opens the pause menu, centred on the level's size.
    const int px = (w - 640) / 2, py = (h - 480) / 2;
    Press(kMenuTool);
    ASSERT_TRUE(ShowsWithin(true, datakit::kPauseAbort, px, py)) << Log();
    // The pointer over a button lights it up, and the game's arrow is drawn where the pointer is:
    // its white inside a little below its tip.
    const int hx = px + CentreX(datakit::kPauseResume), hy = py + CentreY(datakit::kPauseResume);
    Hover(hx, hy);
    EXPECT_TRUE(ShowsWithin(true, datakit::kPauseResume, px, py, datakit::kButtonHoverRgb));
    EXPECT_TRUE(Near(Pixel(hx + 2, hy + 6), 0xFFFFFF)) << std::hex << Pixel(hx + 2, hy + 6);

    // Save Park opens the save screen around the middle, and its Cancel closes it.
    const int sx = w / 2 - 320, sy = h / 2 - 240;
    Press(datakit::kPauseSave, px, py);
    ASSERT_TRUE(ShowsWithin(true, datakit::kSaveCancel, sx, sy)) << Log();
    Press(datakit::kSaveCancel, sx, sy);
    EXPECT_TRUE(ShowsWithin(false, datakit::kSaveCancel, sx, sy));
    ASSERT_TRUE(ShowsWithin(true, datakit::kPauseAbort, px, py));

    // Quit Park asks first, in the middle; No keeps the menu.
    const int qx = (w - datakit::kConfirmationWidth) / 2, qy = (h - datakit::kConfirmationHeight) / 2;
    Press(datakit::kPauseAbort, px, py);
    ASSERT_TRUE(ShowsWithin(true, datakit::kConfirmationNo, qx, qy)) << Log();
    Press(datakit::kConfirmationNo, qx, qy);
    EXPECT_TRUE(ShowsWithin(false, datakit::kConfirmationNo, qx, qy));
    EXPECT_TRUE(Shows(datakit::kPauseResume, px, py));

    // Resume closes the menu; the Menu tool brings it back, and Quit Park and Yes leave the park.
    Press(datakit::kPauseResume, px, py);
    EXPECT_TRUE(ShowsWithin(false, datakit::kPauseAbort, px, py));
    Press(kMenuTool);
    ASSERT_TRUE(ShowsWithin(true, datakit::kPauseAbort, px, py)) << Log();
    Press(datakit::kPauseAbort, px, py);
    ASSERT_TRUE(ShowsWithin(true, datakit::kConfirmationYes, qx, qy)) << Log();
    Press(datakit::kConfirmationYes, qx, qy);
    frameWidth = 640;
    frameHeight = 480;
    EXPECT_TRUE(ShowsWithin(true, datakit::kMainMenuButtons[5])) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

// The setting on a screen of its own size, and a smaller setting letterboxed on a larger screen.
INSTANTIATE_TEST_SUITE_P(Settings, ScreenSettingUnderXvfb,
                         ::testing::Values(Case{1024, 768, 1024, 768}, Case{800, 600, 1024, 768}),
                         [](const ::testing::TestParamInfo<Case>& info) { return Name(info.param); });

}  // namespace
