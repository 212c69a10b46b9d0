// The real game under a virtual X server that goes away, hangs or stays, and termination
// signals: the program always ends within a few seconds.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ExitStatus;
using testsupport::ReadTextFile;

class DisplayLoss : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!testsupport::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
        folder = temp.Path();
        if (!testsupport::CopyGameInto(folder, true)) GTEST_SKIP() << "the game or its data is not built";
        display = std::make_unique<testsupport::VirtualDisplay>(640, 480);
        ASSERT_TRUE(display->Running()) << "no free display for Xvfb";
    }
    void TearDown() override {
        testsupport::StopProcess(game);
        display.reset();
    }

    // The game on the display, once its window is up.
    void StartGame() {
        const std::string window =
            display->StartWindowed({(folder / "Quarby_Core").string()}, {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                                   (folder / "game.log").string(), folder.string(), "RiverEvo", 30s, game);
        ASSERT_FALSE(window.empty()) << Log();
    }
    std::string Log() const { return ReadTextFile(folder / "game.log"); }

    testsupport::TempFolder temp;
    fs::path folder;
    std::unique_ptr<testsupport::VirtualDisplay> display;
    pid_t game = -1;
};

TEST_F(DisplayLoss, TheProgramEndsWithAFailureWhenItsXServerGoesAway) {
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig == SIGTERM ? "the server shut down" : "the server killed");
        display = std::make_unique<testsupport::VirtualDisplay>(640, 480);
        ASSERT_TRUE(display->Running());
        StartGame();
        kill(display->Pid(), sig);
        const int code = ExitStatus(game, 10s);
        EXPECT_EQ(code, 1) << Log();
        if (code == -1) return;
        game = -1;
        EXPECT_NE(Log().find("Display lost: the connection to the X server " + display->Name() + " is broken.\n"),
                  std::string::npos) << Log();
    }
}

TEST_F(DisplayLoss, ATerminationSignalEndsTheProgramEvenWhenTheDisplayHangs) {
    // A live display: the window closes and the program quits as it normally does.
    StartGame();
    kill(game, SIGTERM);
    EXPECT_EQ(ExitStatus(game, 10s), 0) << Log();
    game = -1;
    EXPECT_NE(Log().find("Program should quit normally now...\n"), std::string::npos) << Log();

    // A display that no longer answers: closing the window would wait on it for ever.
    StartGame();
    kill(display->Pid(), SIGSTOP);
    kill(game, SIGTERM);
    const int code = ExitStatus(game, 10s);
    kill(display->Pid(), SIGCONT);
    EXPECT_EQ(code, 128 + SIGTERM) << Log();
    if (code == -1) return;
    game = -1;
    EXPECT_NE(Log().find("The program did not end after a termination signal"), std::string::npos) << Log();

    // A second signal does not wait for the grace, and it is the one the code tells.
    StartGame();
    kill(display->Pid(), SIGSTOP);
    kill(game, SIGINT);
    kill(game, SIGTERM);
    EXPECT_EQ(ExitStatus(game, 10s), 128 + SIGTERM) << Log();
    kill(display->Pid(), SIGCONT);
    game = -1;
    EXPECT_NE(Log().find("A second termination signal: ending at once.\n"), std::string::npos) << Log();
}

}  // namespace
