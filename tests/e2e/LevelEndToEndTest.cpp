// Starts the real game under a virtual X server, clicks through the splashes to the main menu and
// through Instant Action to the first park: the level loads and is drawn from the build camera
// under its heads-up display, on the OpenGL device or in software without one; Escape pauses it,
// and the pause menu resumes or quits the park.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/PlayScreens.h"
#include "tools/datakit/ProfileScreens.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LevelUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!testsupport::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
        folder = temp.Path();
        if (!testsupport::CopyGameInto(folder, false)) GTEST_SKIP() << "the game is not built";
        const fs::path data = fs::path(QUARBY_BINARY_DIR) / "bin/data";
        if (!fs::exists(data / "terrain/warehouse/terrain.mesh")) GTEST_SKIP() << "no generated level";
        // A copy: the level writes its caches beside its files.
        fs::copy(data, folder / "data", fs::copy_options::recursive);
        xvfb = std::make_unique<testsupport::VirtualDisplay>(640, 480);
        ASSERT_TRUE(xvfb->Running());
    }
    void TearDown() override {
        testsupport::StopProcess(game);
        xvfb.reset();
    }
    void ClickAt(int x, int y) {
        xvfb->Xdotool("mousemove --window " + window + " " + std::to_string(x - 2) + " " + std::to_string(y));
        std::this_thread::sleep_for(50ms);
        xvfb->Xdotool("mousemove_relative -- 2 0");
        std::this_thread::sleep_for(150ms);
        xvfb->Xdotool("mousedown 1");
        std::this_thread::sleep_for(150ms);
        xvfb->Xdotool("mouseup 1");
        std::this_thread::sleep_for(400ms);
    }
    uint32_t At(const std::string& shot, int x, int y) const {
        const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
        return uint32_t(uint8_t(shot[i])) << 16 | uint32_t(uint8_t(shot[i + 1])) << 8 | uint8_t(shot[i + 2]);
    }
    std::string Log() const { return testsupport::ReadTextFile(folder / "game.log"); }

    static bool Near(uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 10) return false;
        return true;
    }
    static int CentreX(const datakit::ButtonPlace& p) { return (p.left + p.right) / 2; }
    static int CentreY(const datakit::ButtonPlace& p) { return (p.top + p.bottom) / 2; }
    // The button is drawn in its normal colour at its left edge.
    bool OnButton(const std::string& shot, const datakit::ButtonPlace& p) const {
        return shot.size() == 640u * 480u * 3u && Near(At(shot, p.left + 5, CentreY(p)), datakit::kButtonNormalRgb);
    }
    bool OnMenu(const std::string& shot) const {
        const datakit::ButtonPlace& exitButton = datakit::kMainMenuButtons[5];
        return shot.size() == 640u * 480u * 3u &&
               Near(At(shot, exitButton.left + 5, (exitButton.top + exitButton.bottom) / 2), datakit::kButtonNormalRgb);
    }
    int Coloured(const std::string& shot) const {
        int coloured = 0;
        for (int y = 60; y < 420; y += 20)
            for (int x = 60; x < 580; x += 20) coloured += At(shot, x, y) != 0;
        return coloured;
    }
    // Without a usable OpenGL device the level start says so in a box; OK goes on in software.
    // No window manager gives the focus back to the game: the test does.
    void DismissNoDeviceBox() {
        const std::string box = xvfb->FindWindow("Could not create D3D", 10ms);
        if (box.empty()) return;
        noDeviceBoxSeen = true;
        xvfb->Xdotool("windowfocus " + box);
        xvfb->Xdotool("key --window " + box + " Return");
        std::this_thread::sleep_for(200ms);
        xvfb->Xdotool("windowfocus " + window);
    }
    // The game from its start to the first park drawn from the build camera.
    void StartFirstPark(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> args = {(folder / "Quarby_Core").string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = {xvfb->Variable(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        game = testsupport::StartProcess(args, env, (folder / "game.log").string(), folder.string());
        ASSERT_GT(game, 0);
        window = xvfb->FindWindow("RiverEvo", 10000ms, game);
        ASSERT_FALSE(window.empty()) << Log();
        bool menu = false;
        for (int i = 0; i < 8 && !menu; ++i) {
            ClickAt(600, 40);
            menu = OnMenu(xvfb->Screenshot(window, folder / "shot.rgb"));
        }
        ASSERT_TRUE(menu) << Log();

        const datakit::ButtonPlace& instant = datakit::kMainMenuButtons[0];
        ClickAt((instant.left + instant.right) / 2, (instant.top + instant.bottom) / 2 + 8);
        // The player's profile first: the first row, selected, plays.
        bool profiles = false;
        for (int i = 0; i < 20 && !profiles; ++i) {
            std::this_thread::sleep_for(100ms);
            profiles = OnButton(xvfb->Screenshot(window, folder / "shot.rgb"), datakit::kProfileOk);
        }
        ASSERT_TRUE(profiles) << Log();
        ClickAt(CentreX(datakit::kProfileOk), CentreY(datakit::kProfileOk));
        // The park choice: the parking lot is the list's ninth row, two steps down its scroll bar.
        bool choice = false;
        for (int i = 0; i < 20 && !choice; ++i) {
            std::this_thread::sleep_for(100ms);
            choice = OnButton(xvfb->Screenshot(window, folder / "shot.rgb"), datakit::kInstantActionStart);
        }
        ASSERT_TRUE(choice) << Log();
        ClickAt(30, 356);
        ClickAt(30, 356);
        ClickAt(150, 336);
        ClickAt(CentreX(datakit::kInstantActionStart), CentreY(datakit::kInstantActionStart));
        // The level loads behind its loading picture; then the park fills the screen.
        bool drawn = false;
        for (int i = 0; i < 100 && !drawn; ++i) {
            std::this_thread::sleep_for(200ms);
            DismissNoDeviceBox();
            const std::string shot = xvfb->Screenshot(window, folder / "shot.rgb");
            if (shot.size() != 640u * 480u * 3u || OnMenu(shot)) continue;
            drawn = Log().find("Grid Initialized:") != std::string::npos && Coloured(shot) > 200;
        }
        ASSERT_TRUE(drawn) << Log();
    }

    testsupport::TempFolder temp;
    fs::path folder;
    std::unique_ptr<testsupport::VirtualDisplay> xvfb;
    std::string window;
    pid_t game = -1;
    bool noDeviceBoxSeen = false;
};

TEST_F(LevelUnderXvfb, InstantActionLoadsTheFirstParkAndShowsItsTerrain) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}));
    EXPECT_NE(Log().find("Init: Loading Terrain Mesh...\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "data/terrain/warehouse/grid_data.bin"));
    EXPECT_TRUE(fs::exists(folder / "data/terrain/warehouse/vlights.bin"));
    // The heads-up display's bar at the bottom, left of the middle, once the level's intro and its
    // letter box are over.
    uint32_t bar = 0;
    for (int i = 0; i < 300 && !Near(bar, datakit::kHudBarRgb); ++i) {
        const std::string shot = xvfb->Screenshot(window, folder / "shot.rgb");
        if (shot.size() == 640u * 480u * 3u) bar = At(shot, 140, 470);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(Near(bar, datakit::kHudBarRgb)) << std::hex << bar;
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

// The settings' default rasterizer is the hardware one: the park is drawn on the OpenGL device
// where it can be made, and in software after the box that says it cannot.
TEST_F(LevelUnderXvfb, TheParkIsDrawnOnTheOpenGlDeviceOrInSoftwareWhenThereIsNone) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}));
    if (noDeviceBoxSeen) GTEST_SKIP() << "no OpenGL 3.3 device here";
    EXPECT_NE(Log().find("Using the hardware rasterizer.\n"), std::string::npos) << Log();
    testsupport::StopProcess(game);

    // Mesa held to OpenGL 3.0: no core context of 3.3.
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}, {"MESA_GL_VERSION_OVERRIDE=3.0"}));
    if (Log().find("Using the hardware rasterizer.\n") != std::string::npos)
        GTEST_SKIP() << "the driver is not held to 3.0 by Mesa's override";
    EXPECT_TRUE(noDeviceBoxSeen);
    EXPECT_NE(Log().find("Using the software rasterizer instead.\n"), std::string::npos) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

TEST_F(LevelUnderXvfb, EscapePausesTheParkAndThePauseMenuResumesOrQuitsIt) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}));
    auto escape = [&] {
        xvfb->Xdotool("windowfocus " + window);
        xvfb->Xdotool("key Escape");
        std::this_thread::sleep_for(500ms);
    };
    // The pointer may rest on Resume, which then shows its hover colour; Quit Park it never rests on.
    auto paused = [&] { return OnButton(xvfb->Screenshot(window, folder / "shot.rgb"), datakit::kPauseAbort); };
    escape();
    ASSERT_TRUE(paused()) << Log();
    EXPECT_TRUE(OnButton(xvfb->Screenshot(window, folder / "shot.rgb"), datakit::kPauseSave));
    ClickAt(CentreX(datakit::kPauseResume), CentreY(datakit::kPauseResume));
    EXPECT_FALSE(paused());
    // Escape opens it again and closes it again.
    escape();
    ASSERT_TRUE(paused());
    escape();
    EXPECT_FALSE(paused());

    escape();
    ASSERT_TRUE(paused());
    ClickAt(CentreX(datakit::kPauseAbort), CentreY(datakit::kPauseAbort));
    const int qx = 320 - datakit::kConfirmationWidth / 2, qy = 240 - datakit::kConfirmationHeight / 2;
    ASSERT_TRUE(OnButton(xvfb->Screenshot(window, folder / "shot.rgb"),
                         {"Yes", "", qx + datakit::kConfirmationYes.left, qy + datakit::kConfirmationYes.top,
                          qx + datakit::kConfirmationYes.right, qy + datakit::kConfirmationYes.bottom}));
    ClickAt(qx + CentreX(datakit::kConfirmationYes), qy + CentreY(datakit::kConfirmationYes));
    bool menu = false;
    for (int i = 0; i < 20 && !menu; ++i) {
        std::this_thread::sleep_for(100ms);
        menu = OnMenu(xvfb->Screenshot(window, folder / "shot.rgb"));
    }
    EXPECT_TRUE(menu) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

// With game debugging on, Ctrl+Alt+L buys every catalogue piece, puts it down in the park, takes
// it up again and sells it.
TEST_F(LevelUnderXvfb, TheCatalogueTestPlacesPicksUpAndSellsEveryPiece) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}));
    // Held as a person holds them: the tick looks at Ctrl and Alt while it sees L go down.
    xvfb->Xdotool("windowfocus " + window);
    xvfb->Xdotool("keydown ctrl+alt");
    std::this_thread::sleep_for(200ms);
    xvfb->Xdotool("key l");
    std::this_thread::sleep_for(300ms);
    xvfb->Xdotool("keyup ctrl+alt");
    auto count = [&](const std::string& text) {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    bool done = false;
    for (int i = 0; i < 50 && !done; ++i) {
        std::this_thread::sleep_for(200ms);
        done = count("Picked Up Skatable Section ID") >= 10;
    }
    ASSERT_TRUE(done) << Log();
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(count("Placed Skatable Section ID"), count("Picked Up Skatable Section ID"));
    EXPECT_NE(Log().find("Strong Connectivity: End"), std::string::npos);
    // The park goes on, drawn as before.
    EXPECT_GT(Coloured(xvfb->Screenshot(window, folder / "shot.rgb")), 200);
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

}  // namespace
