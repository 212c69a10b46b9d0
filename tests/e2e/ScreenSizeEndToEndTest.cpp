// The Screen setting in the real game under a virtual X server: chosen on the settings screen, a
// park is drawn at that size on a screen of it or larger, and the pointer reaches every button
// where it is drawn: the tool bar's Menu, the pause menu, the save screen and the question before
// quitting, each centred on the size the level is drawn at. On a screen smaller than the stored
// setting, the settings screen offers only the sizes that fit and the park is drawn at the largest
// of them, and "settings.dat" keeps the stored choice.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "game/park/SkateSettings.h"
#include "platform/Letterbox.h"
#include "tests/e2e/ParkUnderXvfb.h"
#include "tools/datakit/BuildScreens.h"
#include "tools/datakit/ProfileScreens.h"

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

// A 640 x 480 screen and a stored 1024 x 768 setting.
class SettingLargerThanTheScreen : public parktest::LevelUnderXvfb {
protected:
    // The record the game keeps for a player who chose 1024 x 768 on the settings screen (its
    // bindings the game's own, which start-up writes back).
    static std::string StoredSettings() {
        CSkateSettings s;
        s.version = s.GetVersion();
        for (float& d : s.detail) d = 0.5f;
        s.detail[1] = 1.0f;
        s.fullScreen = 1;
        s.width = 1024;
        s.height = 768;
        s.bitsPerPixel = 16;
        s.rasterizer = RasterizerKindHardware;
        s.soundVolume = 1.0f;
        s.musicVolume = 0.7f;
        s.storedFlag = 1;
        s.invertMouse = 1;
        s.mouseSensitivity = 0.5f;
        s.networkBandwidth = 100000;
        s.detailFactor = 1.0f;
        s.ResetKeyBindings();
        std::vector<uint8_t> bytes;
        s.Serialize(bytes);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string StoredFile() const { return testsupport::ReadTextFile(folder / "settings.dat"); }
    bool ShowsAt(const datakit::ButtonPlace& b, uint32_t rgb) {
        const std::string shot = Shot();
        return Whole(shot) && Near(At(shot, b.left + 5, CentreY(b)), rgb);
    }
    // A button's colour at half its brightness: a size the screen cannot show.
    static uint32_t Dimmed(uint32_t rgb) { return (rgb >> 1) & 0x7F7F7F; }
};

TEST_F(SettingLargerThanTheScreen, TheParkIsDrawnAtTheSizeThatFitsAndTheSettingKept) {
    const std::string stored = StoredSettings();
    {
        std::ofstream out(folder / "settings.dat", std::ios::binary);
        out << stored;
    }
    std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
    window = xvfb->StartWindowed({(folder / "Quarby_Core").string()}, env, (folder / "game.log").string(),
                                 folder.string(), "RiverEvo", 30000ms, game);
    ASSERT_FALSE(window.empty()) << Log();
    ASSERT_TRUE(ReachMenu()) << Log();

    // The options: 640 x 480 is shown chosen; the larger sizes are dimmed and take no click.
    const datakit::ButtonPlace& options = datakit::kMainMenuButtons[3];
    ClickAt(CentreX(options), CentreY(options));
    ASSERT_TRUE(Within(10000ms, [&] { return ShowsAt(datakit::kSettingsOk, datakit::kButtonNormalRgb); })) << Log();
    const datakit::ButtonPlace& small = datakit::kSettingsButtons[5];
    const datakit::ButtonPlace& medium = datakit::kSettingsButtons[6];
    const datakit::ButtonPlace& large = datakit::kSettingsButtons[7];
    MoveTo(620, 10);
    EXPECT_TRUE(Within(5000ms, [&] { return ShowsAt(small, datakit::kButtonPressedRgb); }));
    EXPECT_TRUE(ShowsAt(medium, Dimmed(datakit::kButtonNormalRgb)));
    EXPECT_TRUE(ShowsAt(large, Dimmed(datakit::kButtonNormalRgb)));
    ClickAt(CentreX(large), CentreY(large));
    MoveTo(620, 10);
    EXPECT_TRUE(Within(5000ms, [&] { return ShowsAt(small, datakit::kButtonPressedRgb); }));
    EXPECT_TRUE(ShowsAt(large, Dimmed(datakit::kButtonNormalRgb)));
    ClickAt(CentreX(datakit::kSettingsOk), CentreY(datakit::kSettingsOk));
    ASSERT_TRUE(MenuWithin()) << Log();
    EXPECT_EQ(StoredFile(), stored);

    // The park fills the screen, and the heads-up display's boxes lie where they do at 640 x 480:
    // the day box from x 134, the money box to x 506 (a 1024 x 768 picture scaled down would show
    // the park there).
    const datakit::ButtonPlace& instant = datakit::kMainMenuButtons[0];
    ClickAt(CentreX(instant), CentreY(instant));
    ASSERT_TRUE(Within(10000ms, [&] { return OnButton(Shot(), datakit::kProfileOk); })) << Log();
    ClickAt(CentreX(datakit::kProfileOk), CentreY(datakit::kProfileOk));
    ASSERT_TRUE(Within(10000ms, [&] { return OnButton(Shot(), datakit::kInstantActionStart); })) << Log();
    ChooseTheParkingLot();
    ClickAt(CentreX(datakit::kInstantActionStart), CentreY(datakit::kInstantActionStart));
    ASSERT_TRUE(Within(60000ms, [&] {
        DismissNoDeviceBox();
        const std::string shot = Shot();
        return Count("Grid Initialized:") >= 1 && Whole(shot) && Near(At(shot, 140, 470), datakit::kHudBarRgb) &&
               Near(At(shot, 500, 470), datakit::kHudBarRgb);
    })) << Log();
    const std::string shot = Shot();
    EXPECT_GT(Coloured(shot), 200);
    EXPECT_FALSE(Near(At(shot, 4, 4), 0) && Near(At(shot, 635, 475), 0)) << "black bars";
    EXPECT_EQ(StoredFile(), stored);

    // Out of the park and out of the game: the file still holds the choice.
    ASSERT_NO_FATAL_FAILURE(QuitThroughThePauseMenu());
    const datakit::ButtonPlace& exitButton = datakit::kMainMenuButtons[5];
    ClickAt(CentreX(exitButton), CentreY(exitButton));
    EXPECT_EQ(testsupport::ExitStatus(game, 15000ms), 0) << Log();
    game = -1;
    EXPECT_EQ(StoredFile(), stored);
}

}  // namespace
