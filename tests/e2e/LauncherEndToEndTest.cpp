// Starts the real launcher beside the real game under a virtual X server: checks from screenshots
// that its screen and buttons are drawn where the bank puts them, hovers a button, opens a web
// site (through a stand-in for the desktop's opener), updates from a local FTP server, and
// starts the game with Play, which closes the launcher; a second start leaves the first; an update
// killed half-way is fetched whole by the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/launcher/LocalFtpServer.h"
#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/LauncherLayout.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using datakit::LauncherButtonPlace;

const char* const kTitle = "Rampmoor Updater         ";

struct Rgb {
    int r, g, b;
};

bool Near(Rgb a, uint32_t rgb, int tolerance) {
    return std::abs(a.r - int(rgb >> 16)) <= tolerance && std::abs(a.g - int((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(a.b - int(rgb & 0xFF)) <= tolerance;
}

std::ostream& operator<<(std::ostream& o, Rgb c) { return o << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

const LauncherButtonPlace& Button(const char* sprite) {
    for (const LauncherButtonPlace& b : datakit::kLauncherButtons)
        if (std::string(b.sprite) == sprite) return b;
    return datakit::kLauncherButtons[0];
}

class LauncherUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!testsupport::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
        const fs::path bin = fs::path(QUARBY_BINARY_DIR) / "bin";
        if (!fs::exists(bin / "RunZelq") || !fs::exists(bin / "data/Main.bin")) GTEST_SKIP() << "the launcher is not built";
        folder = temp.Path();
        // The data is copied, not linked: the update writes into it.
        ASSERT_TRUE(testsupport::CopyGameInto(folder, false));
        fs::copy(bin / "data", folder / "data", fs::copy_options::recursive);
        fs::copy_file(bin / "RunZelq", folder / "RunZelq");
        // The desktop's opener, as a stand-in that notes the address it was given.
        fs::create_directory(folder / "bin");
        temp.Put("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> \"" + (folder / "opened.txt").string() + "\"\n");
        fs::permissions(folder / "bin/xdg-open", fs::perms(0755));
        xvfb = std::make_unique<testsupport::VirtualDisplay>(640, 480);
        ASSERT_TRUE(xvfb->Running());
    }

    void TearDown() override {
        testsupport::StopProcess(launcher);
        if (gamePid > 0) kill(gamePid, SIGTERM);
        xvfb.reset();
    }

    void StartLauncher() {
        const std::string path = (folder / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        window = xvfb->StartWindowed({(folder / "RunZelq").string()},
                                     {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PATH=" + path},
                                     (folder / "launcher.log").string(), folder.string(), kTitle, 15000ms, launcher);
        ASSERT_FALSE(window.empty()) << Log();
    }

    std::string X(const std::string& args) { return xvfb->Xdotool(args); }
    void MoveTo(int x, int y) {
        X("mousemove --window " + window + " " + std::to_string(x - 2) + " " + std::to_string(y));
        std::this_thread::sleep_for(50ms);
        X("mousemove_relative -- 2 0");
        std::this_thread::sleep_for(100ms);
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        X("mousedown 1");
        std::this_thread::sleep_for(150ms);
        X("mouseup 1");
        std::this_thread::sleep_for(300ms);
    }
    void Click(const LauncherButtonPlace& b) { Click((b.left + b.right) / 2, (b.top + b.bottom) / 2); }
    bool Shot() {
        pixels = xvfb->Screenshot(window, folder / "shot.rgb");
        return pixels.size() == 400u * 300u * 3u;
    }
    Rgb At(int x, int y) const {
        const size_t i = (size_t(y) * 400 + size_t(x)) * 3;
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
    Rgb Face(const LauncherButtonPlace& b) const { return At(b.left + 6, (b.top + b.bottom) / 2); }
    // Polls screenshots until the test holds (15 s at most: a loaded machine draws late).
    template <class Test>
    bool WaitFor(Test test) {
        const auto end = std::chrono::steady_clock::now() + testsupport::Patient(15s);
        for (;;) {
            if (Shot() && test()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(150ms);
        }
    }
    // A picture of the window, kept beside the test's files for a person to look at.
    void Picture(const std::string& name) {
        if (window.empty()) return;
        testsupport::CommandOutput(xvfb->Variable() + " import -window " + window + " " + (folder / name).string() +
                                   " 2>/dev/null");
        const char* keep = std::getenv("QUARBY_KEEP_SHOTS");
        if (keep && *keep) fs::copy_file(folder / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
    std::string Log() const { return testsupport::ReadTextFile(folder / "launcher.log"); }

    testsupport::TempFolder temp;
    fs::path folder;
    std::unique_ptr<testsupport::VirtualDisplay> xvfb;
    std::string window;
    std::string pixels;
    pid_t launcher = -1;
    pid_t gamePid = -1;
};

TEST_F(LauncherUnderXvfb, ItsButtonsAnswerUpdateWorksAndPlayStartsTheGame) {
    // The update server: the generator's sample tree on a local FTP server.
    temp.MakeFolder("server");
    ASSERT_EQ(std::system(("'" + std::string(QUARBY_BINARY_DIR) + "/tools/bin/datakit' --update-tree '" +
                           (folder / "server").string() + "' >/dev/null")
                              .c_str()),
              0);
    testsupport::LocalFtpServer ftp(folder / "server", folder.string(), 120);
    if (ftp.Port() == 0) GTEST_SKIP() << "no local FTP server: " << temp.Get("ftp.log");
    temp.Put("RunZelq.ini", "[Updater]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ftp.Port()) + "\r\n");

    ASSERT_NO_FATAL_FAILURE(StartLauncher());
    const LauncherButtonPlace& play = Button("Play");
    const LauncherButtonPlace& update = Button("Update");
    MoveTo(20, 250);
    ASSERT_TRUE(WaitFor([&] { return Near(Face(play), play.rgb, 40); })) << Face(play) << "\n" << Log();
    for (const LauncherButtonPlace& b : datakit::kLauncherButtons)
        EXPECT_TRUE(Near(Face(b), b.rgb, 40)) << b.sprite << " " << Face(b);
    // The backdrop is a picture, not one colour: sky above, ground below.
    EXPECT_GT(At(200, 150).r + At(200, 150).g, At(200, 60).r + At(200, 60).g) << At(200, 60) << At(200, 150);
    Picture("launcher.png");

    // Hovering lights a button up and leaves the others.
    MoveTo(update.left + 20, (update.top + update.bottom) / 2);
    EXPECT_TRUE(WaitFor([&] { return !Near(Face(update), update.rgb, 40); })) << Face(update);
    EXPECT_TRUE(Near(Face(play), play.rgb, 40)) << Face(play);
    Picture("launcher-hover.png");

    // A web site goes to the desktop's opener.
    Click(Button("Tervane"));
    for (int i = 0; i < 150 && testsupport::ReadTextFile(folder / "opened.txt").empty(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(testsupport::ReadTextFile(folder / "opened.txt"), "https://www.tervane.example/\n");

    // Update: the status panel covers the buttons until OK closes it.
    Click(update);
    const int okX = (datakit::kStatusOkLeft + datakit::kStatusOkRight) / 2;
    const int okY = (datakit::kStatusOkTop + datakit::kStatusOkBottom) / 2;
    EXPECT_TRUE(WaitFor([&] { return !Near(Face(play), play.rgb, 40); })) << "no status panel " << Face(play);
    const std::string newReadme = "Skate Park Builder, version 1.03\r\n";
    for (int i = 0; i < 300 && testsupport::ReadTextFile(folder / "readme.txt") != newReadme; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(folder / "version.103"));
    EXPECT_EQ(testsupport::ReadTextFile(folder / "readme.txt"), "Skate Park Builder, version 1.03\r\n");
    std::this_thread::sleep_for(300ms);
    Picture("launcher-update.png");
    Click(okX, okY);
    EXPECT_TRUE(WaitFor([&] { return Near(Face(play), play.rgb, 40); })) << "the panel stayed " << Face(play);

    // Play starts the game and the launcher closes.
    Click(play);
    EXPECT_EQ(testsupport::ExitStatus(launcher, 10000ms), 0) << Log();
    launcher = -1;
    std::string game;
    for (int i = 0; i < 200 && game.empty(); ++i) {
        const std::string found = X("search --name '^(RiverEvo|Render Time.*)$'");
        if (!found.empty()) game = found.substr(0, found.find('\n'));
        else std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(game.empty()) << "the game's window did not appear\n" << Log();
    gamePid = pid_t(std::atoi(X("getwindowpid " + game).c_str()));
    EXPECT_GT(gamePid, 0);
}

// The launcher killed while a file arrives: the game folder holds nothing of the update, and the
// next start's update brings all of it instead of taking the version as installed.
TEST_F(LauncherUnderXvfb, AnUpdateKilledHalfWayIsFetchedWholeByTheNextStart) {
    const std::string datakit = "'" + std::string(QUARBY_BINARY_DIR) + "/tools/bin/datakit' --update-tree '";
    for (const char* name : {"server", "stalling"})
        ASSERT_EQ(std::system((datakit + (folder / name).string() + "' >/dev/null").c_str()), 0);
    temp.Put("stalling/Quarby/Updater/version103/data/big.stall.bin.103", std::string(400000, 's'));
    temp.MakeFolder("run-stalling");
    temp.MakeFolder("run-server");
    testsupport::LocalFtpServer stalling(folder / "stalling", (folder / "run-stalling").string(), 120);
    testsupport::LocalFtpServer good(folder / "server", (folder / "run-server").string(), 120);
    if (stalling.Port() == 0 || good.Port() == 0) GTEST_SKIP() << "no local FTP server";
    const std::string oldReadme = testsupport::ReadTextFile(folder / "readme.txt");
    const LauncherButtonPlace& play = Button("Play");
    const LauncherButtonPlace& update = Button("Update");

    temp.Put("RunZelq.ini", "[Updater]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(stalling.Port()) + "\r\n");
    ASSERT_NO_FATAL_FAILURE(StartLauncher());
    ASSERT_TRUE(WaitFor([&] { return Near(Face(play), play.rgb, 40); })) << Log();
    std::this_thread::sleep_for(600ms);  // presses in the first half second count for nothing
    Click(update);
    const auto arriving = [&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename().string().find("big.stall.bin.103.part") != std::string::npos &&
                fs::file_size(it->path(), ec) > 0)
                return true;
        return false;
    };
    for (int i = 0; i < 300 && !arriving(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(arriving()) << Log();
    kill(launcher, SIGKILL);
    testsupport::ExitStatus(launcher, 10000ms);
    launcher = -1;
    EXPECT_FALSE(fs::exists(folder / "version.103"));
    EXPECT_EQ(testsupport::ReadTextFile(folder / "readme.txt"), oldReadme);

    temp.Put("RunZelq.ini", "[Updater]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(good.Port()) + "\r\n");
    ASSERT_NO_FATAL_FAILURE(StartLauncher());
    ASSERT_TRUE(WaitFor([&] { return Near(Face(play), play.rgb, 40); })) << Log();
    // The start cleared what the killed one left.
    EXPECT_FALSE(fs::exists(folder / ".update"));
    std::this_thread::sleep_for(600ms);
    Click(update);
    const std::string newReadme = "Skate Park Builder, version 1.03\r\n";
    for (int i = 0; i < 300 && testsupport::ReadTextFile(folder / "readme.txt") != newReadme; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(testsupport::ReadTextFile(folder / "readme.txt"), newReadme) << Log();
    for (int i = 0; i < 100 && !fs::exists(folder / "version.103"); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(folder / "version.103"));
    Picture("launcher-update-after-kill.png");
}

TEST_F(LauncherUnderXvfb, ASecondStartLeavesTheFirstAndExitClosesIt) {
    ASSERT_NO_FATAL_FAILURE(StartLauncher());
    const LauncherButtonPlace& exitButton = Button("Exit");
    ASSERT_TRUE(WaitFor([&] { return Near(Face(Button("Play")), Button("Play").rgb, 40); })) << Log();
    pid_t second = testsupport::StartProcess({(folder / "RunZelq").string()},
                                             {xvfb->Variable(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                                             (folder / "second.log").string(), folder.string());
    const int secondStatus = testsupport::ExitStatus(second, 10000ms);
    EXPECT_EQ(secondStatus, 0);
    if (secondStatus == -1) testsupport::StopProcess(second);
    EXPECT_EQ(testsupport::ExitStatus(launcher), -1) << "the first launcher ended";
    std::this_thread::sleep_for(600ms);  // presses in the first half second count for nothing
    Click(exitButton);
    EXPECT_EQ(testsupport::ExitStatus(launcher, 10000ms), 0) << Log();
    launcher = -1;
}

}  // namespace
