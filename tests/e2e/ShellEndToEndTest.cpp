// Starts the real game under a virtual X server, finds its window, starts a second copy, closes
// the window and checks how the program ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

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

    pid_t StartGame(const std::string& log) {
        return testsupport::StartProcess({m_game.string()},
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

TEST_F(GameUnderXvfb, OpensItsWindowKeepsOneCopyAndQuitsCleanly) {
    m_first = StartGame("first.log");
    ASSERT_GT(m_first, 0);

    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        const std::string found = X("search --name '^RiverEvo$'");
        if (!found.empty()) window = found.substr(0, found.find('\n'));
        else if (WaitFor(m_first, std::chrono::milliseconds(50)) != -1) break;
    }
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
