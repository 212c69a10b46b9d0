// Starts the real game under a virtual X server, finds its window, starts a second copy, closes
// the window and checks how the program ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Runs a program with extra environment; stdout and stderr go to the given file (or nowhere).
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::string& outputFile, const std::string& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputFile.empty() ? "/dev/null" : outputFile;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env;
    // The given variables replace inherited ones (the test runner selects SDL's dummy video).
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        bool replaced = false;
        for (const std::string& x : extraEnv) {
            replaced = replaced || var.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        }
        if (!replaced) env.push_back(var);
    }
    for (const std::string& e : extraEnv) env.push_back(e);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to limit for the process; its exit status, or -1 while it still runs.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GameUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        const fs::path game = fs::path(QUARBY_BINARY_DIR) / "bin" / "Quarby_Core";
        if (!fs::exists(game)) GTEST_SKIP() << "Quarby_Core is not built";
        m_folder = m_temp.Path();
        // A copy of its own, since the game works in its program's folder.
        m_game = m_folder / "Quarby_Core";
        fs::copy_file(game, m_game);

        for (int n = 90 + getpid() % 50; n < 200 && m_display.empty(); ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            const std::string display = ":" + std::to_string(n);
            m_xvfb = Spawn({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, "");
            ASSERT_GT(m_xvfb, 0);
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 250 && !fs::exists(socket); ++i) {
                if (WaitFor(m_xvfb, std::chrono::milliseconds(20)) != -1) break;  // display taken
            }
            if (fs::exists(socket) && WaitFor(m_xvfb, std::chrono::milliseconds(0)) == -1) {
                m_display = display;
            } else {
                m_xvfb = -1;
            }
        }
        ASSERT_FALSE(m_display.empty()) << "no free display for Xvfb";
    }

    void TearDown() override {
        for (pid_t pid : {m_first, m_xvfb}) {
            if (pid > 0 && WaitFor(pid, std::chrono::milliseconds(0)) == -1) {
                kill(pid, SIGTERM);
                if (WaitFor(pid, std::chrono::seconds(5)) == -1) {
                    kill(pid, SIGKILL);
                    WaitFor(pid, std::chrono::seconds(5));
                }
            }
        }
    }

    pid_t StartGame(const std::string& log) {
        return Spawn({m_game.string()}, {"DISPLAY=" + m_display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                     (m_folder / log).string(), m_folder.string());
    }
    std::string X(const std::string& command) {
        return Capture("DISPLAY=" + m_display + " xdotool " + command + " 2>/dev/null");
    }

    testsupport::TempFolder m_temp;
    fs::path m_folder;
    fs::path m_game;
    std::string m_display;
    pid_t m_xvfb = -1;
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
