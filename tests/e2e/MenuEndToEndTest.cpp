// Starts the real game on the generated data under a virtual X server, clicks through the splash
// pictures to the main menu, checks from screenshots that the menu and its buttons are drawn
// where the data puts them, hovers a button, visits the credits and leaves through Exit. On
// screens larger than the game, or of another shape, the same, through the picture scaled to fit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/Layout.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Rgb {
    int r, g, b;
};

bool Near(Rgb a, uint32_t rgb) {
    const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    return std::abs(a.r - r) <= 10 && std::abs(a.g - g) <= 10 && std::abs(a.b - b) <= 10;
}

std::ostream& operator<<(std::ostream& o, Rgb c) {
    return o << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// A screen and where the 640 x 480 picture lands on it in full screen: scaled by num / den,
// its top left at (left, top), black bars around.
struct Screen {
    int width, height;
    int num, den;
    int left, top;
};

std::ostream& operator<<(std::ostream& o, const Screen& s) { return o << s.width << "x" << s.height; }

class MenuUnderXvfb : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!testsupport::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
        const fs::path bin = fs::path(QUARBY_BINARY_DIR) / "bin";
        if (!fs::exists(bin / "Quarby_Core") || !fs::exists(bin / "data/ui/mainscreen/main.bin"))
            GTEST_SKIP() << "the game or its data is not built";
        folder = temp.Path();
        fs::copy_file(bin / "Quarby_Core", folder / "Quarby_Core");
        fs::copy(bin / "data", folder / "data", fs::copy_options::recursive);

        xvfb = std::make_unique<testsupport::VirtualDisplay>(screen.width, screen.height);
        ASSERT_TRUE(xvfb->Running());
        display = xvfb->Name();
    }

    void TearDown() override {
        testsupport::StopProcess(game);
        xvfb.reset();
    }

    static pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& output, const std::string& cwd = {}) {
        return testsupport::StartProcess(args, env, output, cwd);
    }
    // The exit code once the process has ended within the wait, else -1.
    static int Status(pid_t pid, std::chrono::milliseconds wait = 0ms) { return testsupport::ExitStatus(pid, wait); }

    std::string X(const std::string& args) { return xvfb->Xdotool(args); }
    // The screen position at the centre of a game pixel.
    int ScreenX(int x) const { return screen.left + ((2 * x + 1) * screen.num) / (2 * screen.den); }
    int ScreenY(int y) const { return screen.top + ((2 * y + 1) * screen.num) / (2 * screen.den); }
    // A warp lands the pointer without a motion the game sees; a small relative move follows,
    // as a hand would make. Positions are the game's own.
    void MoveTo(int x, int y) {
        X("mousemove --window " + window + " " + std::to_string(ScreenX(x) - 2) + " " + std::to_string(ScreenY(y)));
        std::this_thread::sleep_for(50ms);
        X("mousemove_relative -- 2 0");
    }
    void ClickAt(int x, int y) {
        MoveTo(x, y);
        std::this_thread::sleep_for(150ms);
        X("mousedown 1");
        std::this_thread::sleep_for(150ms);
        X("mouseup 1");
        std::this_thread::sleep_for(400ms);
    }
    // The full-screen window as raw RGB rows.
    bool Shot() {
        pixels = xvfb->Screenshot(window, folder / "shot.rgb");
        return pixels.size() == size_t(screen.width) * size_t(screen.height) * 3u;
    }
    // The screen pixel at a screen position, and the one showing a game pixel.
    Rgb OnScreen(int x, int y) const {
        if (pixels.size() != size_t(screen.width) * size_t(screen.height) * 3u) return {-1, -1, -1};
        const size_t i = (size_t(y) * size_t(screen.width) + size_t(x)) * 3;
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
    Rgb At(int x, int y) const { return OnScreen(ScreenX(x), ScreenY(y)); }
    // Polls screenshots until the pixel shows the colour: a loaded machine may take a while.
    bool WaitForColour(int x, int y, uint32_t rgb) {
        const auto end = std::chrono::steady_clock::now() + testsupport::Patient(15s);
        for (;;) {
            if (Shot() && Near(At(x, y), rgb)) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(150ms);
        }
    }
    std::string Log() const { return testsupport::ReadTextFile(folder / "game.log"); }

    const Screen screen = GetParam();
    testsupport::TempFolder temp;
    fs::path folder;
    std::string display;
    std::string window;
    std::unique_ptr<testsupport::VirtualDisplay> xvfb;
    pid_t game = -1;
    std::string pixels;
};

// A point inside a button's fill, clear of its border and label.
int FillX(const datakit::ButtonPlace& b) { return b.left + 5; }
int FillY(const datakit::ButtonPlace& b) { return (b.top + b.bottom) / 2; }

TEST_P(MenuUnderXvfb, SplashesLeadToAMenuWhoseButtonsWorkAndExitEndsTheProgram) {
    game = Start({(folder / "Quarby_Core").string()},
                 {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                 (folder / "game.log").string(), folder.string());
    ASSERT_GT(game, 0);
    window = xvfb->FindWindow("RiverEvo", 30s, game);
    ASSERT_FALSE(window.empty()) << Log();

    const datakit::ButtonPlace& instant = datakit::kMainMenuButtons[0];
    const datakit::ButtonPlace& credits = datakit::kMainMenuButtons[4];
    const datakit::ButtonPlace& exitButton = datakit::kMainMenuButtons[5];
    // Four splash pictures, each ended by a click on its click area.
    bool menu = false;
    for (const auto end = std::chrono::steady_clock::now() + testsupport::Patient(40s); !menu && std::chrono::steady_clock::now() < end;) {
        ClickAt(600, 40);
        menu = Shot() && Near(At(FillX(exitButton), FillY(exitButton)), datakit::kButtonNormalRgb);
    }
    ASSERT_TRUE(menu) << "no main menu; pixel " << At(FillX(exitButton), FillY(exitButton)) << "\n" << Log();
    // The picture is whole: its four corners show, and the bars around it are black.
    EXPECT_TRUE(Near(At(2, 2), datakit::kMenuBackdropTopRgb)) << At(2, 2);
    EXPECT_TRUE(Near(At(637, 2), datakit::kMenuBackdropTopRgb)) << At(637, 2);
    EXPECT_FALSE(Near(At(2, 477), 0x000000)) << At(2, 477);
    EXPECT_EQ(At(637, 477).r, At(2, 477).r);
    if (screen.left > 0) {
        EXPECT_TRUE(Near(OnScreen(screen.left / 2, screen.height / 2), 0x000000));
        EXPECT_TRUE(Near(OnScreen(screen.width - screen.left / 2, screen.height / 2), 0x000000));
    }
    if (screen.top > 0) {
        EXPECT_TRUE(Near(OnScreen(screen.width / 2, screen.top / 2), 0x000000));
        EXPECT_TRUE(Near(OnScreen(screen.width / 2, screen.height - screen.top / 2), 0x000000));
    }
    for (const datakit::ButtonPlace& b : datakit::kMainMenuButtons) {
        EXPECT_TRUE(Near(At(FillX(b), FillY(b)), datakit::kButtonNormalRgb)) << b.sprite << " " << At(FillX(b), FillY(b));
        EXPECT_FALSE(Near(At(b.left - 6, FillY(b)), datakit::kButtonNormalRgb)) << b.sprite;
    }

    // Hovering lights the button up.
    MoveTo((instant.left + instant.right) / 2, FillY(instant) + 8);
    EXPECT_TRUE(WaitForColour(FillX(instant), FillY(instant), datakit::kButtonHoverRgb))
        << At(FillX(instant), FillY(instant));
    EXPECT_TRUE(Near(At(FillX(exitButton), FillY(exitButton)), datakit::kButtonNormalRgb));

    // The credits replace the menu; their OK brings it back.
    ClickAt((credits.left + credits.right) / 2, FillY(credits) + 8);
    const datakit::ButtonPlace& ok = datakit::kCreditsOkButton;
    EXPECT_TRUE(WaitForColour(FillX(ok), FillY(ok), datakit::kButtonNormalRgb)) << At(FillX(ok), FillY(ok));
    EXPECT_TRUE(Near(At(46, 175), 0x000033)) << "credits window " << At(46, 175);
    EXPECT_FALSE(Near(At(FillX(exitButton), FillY(exitButton)), datakit::kButtonNormalRgb));
    ClickAt((ok.left + ok.right) / 2, FillY(ok) + 8);
    EXPECT_TRUE(WaitForColour(FillX(exitButton), FillY(exitButton), datakit::kButtonNormalRgb))
        << At(FillX(exitButton), FillY(exitButton));

    ClickAt((exitButton.left + exitButton.right) / 2, FillY(exitButton) + 8);
    const int code = Status(game, 10000ms);
    game = -1;
    EXPECT_EQ(code, 0) << Log();
    EXPECT_NE(Log().find("Program should quit normally now..."), std::string::npos) << Log();
}

// The game's own size; a 4:3 screen larger than it (scaled by 1.6); a wide one (scaled by 1.5,
// bars left and right).
INSTANTIATE_TEST_SUITE_P(Screens, MenuUnderXvfb,
                         ::testing::Values(Screen{640, 480, 1, 1, 0, 0}, Screen{1024, 768, 8, 5, 0, 0},
                                           Screen{1280, 720, 3, 2, 160, 0}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
