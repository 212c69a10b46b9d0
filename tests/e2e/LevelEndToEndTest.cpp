// Starts the real game under a virtual X server, clicks through the splashes to the main menu and
// starts the first park with Instant Action: the level loads and is drawn from the build camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/Layout.h"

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
        xvfb = std::make_unique<testsupport::VirtualDisplay>(420 + getpid() % 100, 640, 480);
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

    testsupport::TempFolder temp;
    fs::path folder;
    std::unique_ptr<testsupport::VirtualDisplay> xvfb;
    std::string window;
    pid_t game = -1;
};

TEST_F(LevelUnderXvfb, InstantActionLoadsTheFirstParkAndShowsItsTerrain) {
    game = testsupport::StartProcess({(folder / "Quarby_Core").string()},
                                     {xvfb->Variable(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                                     (folder / "game.log").string(), folder.string());
    ASSERT_GT(game, 0);
    window = xvfb->FindWindow("RiverEvo", 10000ms, game);
    ASSERT_FALSE(window.empty()) << Log();
    const datakit::ButtonPlace& instant = datakit::kMainMenuButtons[0];
    const datakit::ButtonPlace& exitButton = datakit::kMainMenuButtons[5];
    auto near = [](uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 10) return false;
        return true;
    };
    auto onMenu = [&](const std::string& shot) {
        return shot.size() == 640u * 480u * 3u &&
               near(At(shot, exitButton.left + 5, (exitButton.top + exitButton.bottom) / 2), datakit::kButtonNormalRgb);
    };
    bool menu = false;
    for (int i = 0; i < 8 && !menu; ++i) {
        ClickAt(600, 40);
        menu = onMenu(xvfb->Screenshot(window, folder / "shot.rgb"));
    }
    ASSERT_TRUE(menu) << Log();

    ClickAt((instant.left + instant.right) / 2, (instant.top + instant.bottom) / 2 + 8);
    // The level loads behind its loading picture; then the park fills the screen.
    bool drawn = false;
    std::string shot;
    for (int i = 0; i < 100 && !drawn; ++i) {
        std::this_thread::sleep_for(200ms);
        shot = xvfb->Screenshot(window, folder / "shot.rgb");
        if (shot.size() != 640u * 480u * 3u || onMenu(shot)) continue;
        int coloured = 0;
        for (int y = 60; y < 420; y += 20)
            for (int x = 60; x < 580; x += 20) coloured += At(shot, x, y) != 0;
        drawn = Log().find("Grid Initialized:") != std::string::npos && coloured > 200;
    }
    EXPECT_TRUE(drawn) << Log();
    EXPECT_NE(Log().find("Init: Loading Terrain Mesh...\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "data/terrain/warehouse/grid_data.bin"));
    EXPECT_TRUE(fs::exists(folder / "data/terrain/warehouse/vlights.bin"));
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

}  // namespace
