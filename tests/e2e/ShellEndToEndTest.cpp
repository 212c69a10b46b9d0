// Starts the real game under a virtual X server, finds its window, starts a second copy, closes
// the window and checks how the program ends; and the level tour of a start with G held.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Waits up to limit for the process; its exit status, or -1 while it still runs.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) { return testsupport::ExitStatus(pid, limit); }

std::string ReadText(const fs::path& file) { return testsupport::ReadTextFile(file); }

class GameUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::Installed("Xvfb") || !testsupport::Installed("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        m_folder = m_temp.Path();
        // A copy of its own, since the game works in its program's folder; without its data
        // folder it would only say that the data is missing.
        if (!testsupport::CopyGameInto(m_folder, true)) GTEST_SKIP() << "Quarby_Core or its data is not built";
        m_game = m_folder / "Quarby_Core";
        m_xvfb = std::make_unique<testsupport::VirtualDisplay>(1024, 768);
        ASSERT_TRUE(m_xvfb->Running()) << "no free display for Xvfb";
    }

    void TearDown() override {
        testsupport::StopProcess(m_first);
        m_xvfb.reset();
    }

    pid_t StartGame(const std::string& log, const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> args = {m_game.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        return testsupport::StartProcess(args,
                                         {m_xvfb->Variable(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                                         (m_folder / log).string(), m_folder.string());
    }
    std::string X(const std::string& command) { return m_xvfb->Xdotool(command); }

    testsupport::TempFolder m_temp;
    fs::path m_folder;
    fs::path m_game;
    std::unique_ptr<testsupport::VirtualDisplay> m_xvfb;
    pid_t m_first = -1;
};

// With the all-debug word on the command line and G held down from before the window opens, the
// game loads one level after the other by itself.
TEST_F(GameUnderXvfb, GHeldFromTheStartTakesTheLevelTour) {
    // A copy of the data: the tour writes every level's caches beside its files.
    fs::remove(m_folder / "data");
    fs::copy(fs::path(QUARBY_BINARY_DIR) / "bin/data", m_folder / "data", fs::copy_options::recursive);
    // The server lets go of the keys an XTEST client holds when it leaves: this one stays a while.
    pid_t holder = testsupport::StartProcess({"xdotool", "keydown", "g", "sleep", "90"}, {m_xvfb->Variable()});
    ASSERT_GT(holder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    m_first = StartGame("tour.log", {"HushMode"});
    ASSERT_GT(m_first, 0);
    auto levels = [&] {
        const std::string log = ReadText(m_folder / "tour.log");
        size_t n = 0;
        for (size_t at = log.find("Init: Loading Terrain Mesh"); at != std::string::npos;
             at = log.find("Init: Loading Terrain Mesh", at + 1))
            ++n;
        return n;
    };
    for (int i = 0; i < 600 && levels() < 2 && WaitFor(m_first, std::chrono::milliseconds(0)) == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    X("keyup g");
    testsupport::StopProcess(holder);
    EXPECT_GE(levels(), 2u) << ReadText(m_folder / "tour.log");
    EXPECT_EQ(WaitFor(m_first, std::chrono::milliseconds(0)), -1) << ReadText(m_folder / "tour.log");
}

TEST_F(GameUnderXvfb, OpensItsWindowKeepsOneCopyAndQuitsCleanly) {
    m_first = StartGame("first.log");
    ASSERT_GT(m_first, 0);

    const std::string window = m_xvfb->FindWindow("RiverEvo", std::chrono::seconds(30), m_first);
    ASSERT_FALSE(window.empty()) << ReadText(m_folder / "first.log");
    EXPECT_EQ(X("getwindowname " + window), "RiverEvo\n");
    EXPECT_NE(X("getwindowgeometry " + window).find("Geometry: 640x480"), std::string::npos);

    // A second start hands over to the first and leaves at once with 0.
    const pid_t second = StartGame("second.log");
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitFor(second, std::chrono::seconds(10)), 0);
    EXPECT_EQ(WaitFor(m_first, std::chrono::milliseconds(0)), -1) << "the first copy must keep running";
    EXPECT_EQ(ReadText(m_folder / "second.log").find("Program should quit normally now..."), std::string::npos);

    // Close the window: Alt+F4 reaches it as a system key.
    X("windowfocus --sync " + window);
    X("key --clearmodifiers alt+F4");
    int code = WaitFor(m_first, std::chrono::seconds(10));
    if (code == -1) {
        X("windowfocus " + window);
        X("key alt+F4");
        code = WaitFor(m_first, std::chrono::seconds(10));
    }
    EXPECT_EQ(code, 0) << ReadText(m_folder / "first.log");
    m_first = -1;
    const std::string log = ReadText(m_folder / "first.log");
    EXPECT_NE(log.find("Program should quit normally now...\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(m_folder / "settings.dat"));
    EXPECT_EQ(fs::file_size(m_folder / "settings.dat"), 1912u);
}

}  // namespace
