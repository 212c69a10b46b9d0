// The launcher's window headless: its fixed tick, the buttons and what they do, the update panel,
// the fixer, and the pixels of its screen from the generated bank.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/LauncherApp.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/launcher/FakeFtp.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/LauncherBank.h"
#include "tools/datakit/LauncherLayout.h"

namespace {

using datakit::LauncherButtonPlace;

// Drives the launcher's window with no screen, on a clock that moves only when told to. Tests put
// files in a temporary folder and adjust the settings and the fake shell first, then build the app
// with Start. Input is injected as window messages; Step advances the clock, dispatches those
// messages and runs a tick, and the results are read from the app, the shell's records, the folder
// and the null display's last frame. The fake shell records what would have been launched or
// opened, and hands the updater a connection to a fake server. TearDown destroys the app before
// the window system and the clock go.
struct FakeShell : CLauncherShell {
    int StartProgram(const std::string& path) override {
        started.push_back(path);
        return startError;
    }
    void OpenAddress(const std::string& address) override { opened.push_back(address); }
    // Runs when an update begins. Moving the clock here imitates a connection that takes updateMs,
    // without any real waiting. With no server set it returns null.
    std::unique_ptr<platform::FtpClient> CreateFtpClient() override {
        // The update blocks the window for a while.
        if (clock) clock->Advance(updateMs);
        return ftp ? testsupport::ConnectFakeFtp(*ftp) : nullptr;
    }
    // Returned by StartProgram after the path is recorded, so failed attempts count in started
    // too. Zero means the program started.
    int startError = 0;
    std::vector<std::string> started, opened;
    testsupport::FakeFtpServer* ftp = nullptr;
    platform::ManualClock* clock = nullptr;
    uint32_t updateMs = 0;
};

// Turns a pixel with five bits per channel, red at the top, into 0xRRGGBB.
uint32_t Rgb(uint16_t c) {
    // Repeating the top three bits at the bottom stretches 0..31 over the whole of 0..255: 31
    // gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. A shift alone would stop at 248, short of
    // full white.
    auto expand = [](int v) { return uint32_t((v << 3) | (v >> 2)); };
    return (expand((c >> 10) & 31) << 16) | (expand((c >> 5) & 31) << 8) | expand(c & 31);
}

// Compares channel by channel, so a large error in one is not averaged away by the others. A
// difference equal to the tolerance still passes, and bits above the low 24 are ignored.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform keeps a pointer to this fixture's clock, so TearDown has to take it back
        // before the fixture is destroyed.
        platform::SetClock(&clock);
        clock.Set(100000);
        platform::ResetWindowSystem();
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        ASSERT_NE(platform::CreateMainWindow(settings.windowTitle, 400, 300, LauncherWndProc), nullptr);
        temp.MakeFolder("Data");
        ASSERT_TRUE(datakit::WriteLauncherBank(temp / "Data"));
        shell.clock = &clock;
    }
    void TearDown() override {
        // The app goes first: its destructor ends a running update, which may still need the shell
        // and the clock.
        app.reset();
        platform::ResetWindowSystem();
        platform::SetClock(nullptr);
    }

    void Start(const std::string& folder) {
        // The current time is the point from which the app counts its ticks, so advances made
        // after Start are what it sees as elapsed.
        app = std::make_unique<CLauncherApp>(settings, shell, clock.Milliseconds());
        ASSERT_TRUE(app->Init(folder));
    }
    void Start() { Start(temp.Path()); }

    // Dispatches what is queued; false once the window has been closed (WM_QUIT seen).
    bool Dispatch() {
        platform::Message m;
        // The peek keeps GetMessage from being called on an empty queue, where it would wait.
        // GetMessage returns false for WM_QUIT.
        while (platform::PeekMessage(m)) {
            if (!platform::GetMessage(m)) return false;
            platform::DispatchMessage(m);
        }
        return true;
    }
    // The default of 34 ms is just over one tick, so each call lets at least one step run.
    // Messages are dispatched before the tick so that the tick sees input injected just before. A
    // closed window is not reported here; tests call Dispatch themselves for that.
    void Step(uint32_t ms = 34) {
        clock.Advance(ms);
        Dispatch();
        app->Tick();
    }
    void MoveTo(int x, int y) {
        // Both are set so that the app finds the same place whether it asks for the cursor or
        // listens to messages.
        platform::SetCursorPos(x, y);
        platform::InjectMouseMove(x, y);
        Step();
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        platform::InjectButton(1, true, x, y);
        Step();
        platform::InjectButton(1, false, x, y);
        Step();
        // A button acts on the step after its release, so one more step is needed before the
        // result can be checked.
        Step();
    }
    // Steps while the update's thread works, until done holds; false when it did not within
    // a few thousand steps.
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            // The update's thread runs in real time while the app's clock is manual, so the thread
            // needs a real pause to get on. 4000 rounds give it at least 8 real seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Step();
        }
        return done();
    }
    // Like Click but without the last step, so that the test itself can take the step that starts
    // the update and measure it.
    void ClickUpdate() {
        const LauncherButtonPlace& update = Button("Update");
        MoveTo(update.left + 20, update.top + 10);
        platform::InjectButton(1, true, update.left + 20, update.top + 10);
        Step();
        platform::InjectButton(1, false, update.left + 20, update.top + 10);
        Step();
    }
    void Click(const LauncherButtonPlace& b) { Click((b.left + b.right) / 2, (b.top + b.bottom) / 2); }
    const LauncherButtonPlace& Button(const char* sprite) {
        for (const LauncherButtonPlace& b : datakit::kLauncherButtons)
            if (std::string(b.sprite) == sprite) return b;
        // An unknown name yields the first button and no failure, so names passed in must match
        // the table exactly.
        return datakit::kLauncherButtons[0];
    }
    uint32_t Pixel(int x, int y) {
        const platform::NullDisplayState* d = platform::GetNullDisplayState();
        // Without a full 400 by 300 frame there is no pixel to read. The value returned has its
        // top byte set, which Rgb cannot produce.
        if (!d || d->frameWidth != 400 || d->frameHeight != 300) return 0xFFFFFFFF;
        return Rgb(d->frame[size_t(y) * 400 + size_t(x)]);
    }
    // A point of a button's face clear of its label and its rim.
    uint32_t Face(const LauncherButtonPlace& b) { return Pixel(b.left + 6, (b.top + b.bottom) / 2); }

    platform::ManualClock clock;
    testsupport::TempFolder temp;
    LauncherSettings settings;
    FakeShell shell;
    // Built by Start and not by SetUp, so a test can first change the settings, the shell and the
    // files.
    std::unique_ptr<CLauncherApp> app;
};

// The clock starts at 100000. After 20 ms no step is due, and Tick sleeps on to 100033; 67 ms more
// make 100100, by which time three steps are due.
TEST_F(LauncherTest, ATickStepsOncePerTickOfTimeAndDropsALongBacklog) {
    Start();
    clock.Advance(20);
    app->Tick();  // too early: sleeps out the rest of the tick
    EXPECT_EQ(app->TicksRun(), 0);
    EXPECT_EQ(clock.Milliseconds(), 100033u);
    clock.Advance(67);  // 100 ms after the last step
    app->Tick();
    EXPECT_EQ(app->TicksRun(), 3);
    clock.Advance(5000);
    app->Tick();
    // Five seconds are worth about 150 steps, of which only the permitted number run.
    EXPECT_EQ(app->TicksRun(), 3 + CLauncherApp::kMaxCatchUpSteps);
    // The backlog is gone: the next call waits for the next tick.
    const uint32_t before = clock.Milliseconds();
    app->Tick();
    EXPECT_EQ(app->TicksRun(), 3 + CLauncherApp::kMaxCatchUpSteps);
    EXPECT_GT(clock.Milliseconds(), before);
}

TEST_F(LauncherTest, TheScreenShowsTheBanksButtonsAndTheyLightUpUnderThePointer) {
    Start();
    Step();
    for (const LauncherButtonPlace& b : datakit::kLauncherButtons)
        EXPECT_TRUE(Near(Face(b), b.rgb, 40)) << b.sprite << " " << std::hex << Face(b);
    const LauncherButtonPlace& update = Button("Update");
    // Taken before the pointer moves, as the reference for the lit face.
    const uint32_t normal = Face(update);
    MoveTo(update.left + 20, (update.top + update.bottom) / 2);
    EXPECT_FALSE(Near(Face(update), normal, 20)) << std::hex << Face(update);
    EXPECT_TRUE(Near(Face(Button("Exit")), Button("Exit").rgb, 40));
}

TEST_F(LauncherTest, PressesInTheFirstHalfSecondClickNothing) {
    Start();
    // This click takes four steps of 34 ms, so it is over 136 ms after the start. The 500 ms added
    // below put the second one beyond the half second.
    Click(Button("Exit"));
    EXPECT_FALSE(app->QuitRequested());
    clock.Advance(500);
    Click(Button("Exit"));
    EXPECT_TRUE(app->QuitRequested());
    // The next tick closes the window, which ends the loop.
    app->Tick();
    EXPECT_FALSE(Dispatch());
}

TEST_F(LauncherTest, TheButtonsStartTheGameAndOpenTheWebSites) {
    temp.Put("Quarby_Core", "");
    Start();
    clock.Advance(600);
    Click(Button("Tervane"));
    Click(Button("Orvandel"));
    EXPECT_EQ(shell.opened, (std::vector<std::string>{settings.publisherSite, settings.makerSite}));
    EXPECT_FALSE(app->QuitRequested());

    // A game that does not start is reported and the launcher stays.
    shell.startError = ENOEXEC;
    Click(Button("Play"));
    // The failed attempt is recorded as well, which shows that the launcher did try.
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0], temp / "Quarby_Core");
    EXPECT_EQ(platform::GetNullDisplayState()->lastMessageBox, "ERROR: Game not found.");
    EXPECT_FALSE(app->QuitRequested());

    shell.startError = 0;
    Click(Button("Play"));
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(LauncherTest, EscapeClosesTheWindow) {
    Start();
    platform::InjectKeyDown(platform::VK_ESCAPE);
    // Escape closes the window while its message is handled, with no tick needed in between.
    EXPECT_FALSE(Dispatch());
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(LauncherTest, UpdateShowsItsStatusUntilOkAndTheBlockedTimeIsNotCaughtUp) {
    testsupport::FakeFtpServer server;
    server.AddFile("Quarby/Updater/version.101", "");
    server.AddFile("Quarby/Updater/update.txt", "What is new");
    server.AddFile("Quarby/Updater/version101/data/new.bin.101", "new");
    shell.ftp = &server;
    // Worth about 300 ticks, so any catching up would show clearly in the tick count below.
    shell.updateMs = 10000;
    settings.updateFolder = "\\Quarby\\Updater";
    Start();
    clock.Advance(600);
    // The picture left of the buttons, which the panel covers while it is open.
    auto picture = [&] {
        std::vector<uint32_t> out;
        for (int y = datakit::kStatusPanelTop; y <= datakit::kStatusPanelBottom; ++y)
            for (int x = datakit::kStatusPanelLeft; x < Button("Exit").left - 8; ++x) out.push_back(Pixel(x, y));
        return out;
    };
    Step();
    const std::vector<uint32_t> before = picture();
    ClickUpdate();
    const int ticks = app->TicksRun();
    Step();  // the click starts the update
    EXPECT_LE(app->TicksRun(), ticks + 2);
    CUpdateStatusPanel& panel = app->GetStatusPanel();
    ASSERT_TRUE(panel.IsOpen());
    ASSERT_TRUE(StepUntil([&] { return panel.OkEnabled(); })) << panel.Text();
    EXPECT_FALSE(app->Updating());
    // The server's "data" is the folder that holds the bank, whatever its case.
    EXPECT_EQ(temp.Get("Data/new.bin"), "new") << panel.Text();
    EXPECT_NE(panel.Text().find("Update Complete."), std::string::npos) << panel.Text();
    EXPECT_EQ(panel.VisibleLines().back(), "What is new");
    // The panel covers the buttons until OK closes it.
    EXPECT_FALSE(Near(Face(Button("Exit")), Button("Exit").rgb, 40));
    // The Exit button lies under the open panel, so this click must not reach it.
    Click(Button("Exit"));
    EXPECT_FALSE(app->QuitRequested());
    Click((datakit::kStatusOkLeft + datakit::kStatusOkRight) / 2, (datakit::kStatusOkTop + datakit::kStatusOkBottom) / 2);
    EXPECT_FALSE(panel.IsOpen());
    Step();
    EXPECT_TRUE(Near(Face(Button("Exit")), Button("Exit").rgb, 40));
    // Nothing of the panel stays on the picture once it has gone.
    EXPECT_TRUE(picture() == before);
}

// A server that goes quiet mid-transfer: the window goes on drawing and answering, and closing
// it stops the update at once, with nothing installed and nothing fetched left behind.
TEST_F(LauncherTest, AStalledUpdateLeavesTheWindowLiveAndClosingItStopsTheUpdate) {
    testsupport::FakeFtpServer server;
    server.AddFile("Quarby/Updater/version.101", "");
    server.AddFile("Quarby/Updater/version101/data/first.bin.101", "first");
    server.AddFile("Quarby/Updater/version101/data/stuck.bin.101", "stuck for good");
    server.stallDownloadOf = "stuck.bin.101";
    shell.ftp = &server;
    settings.updateFolder = "\\Quarby\\Updater";
    // An installed file with the name of the stalled one, to show that a partial download does not
    // touch it.
    temp.Put("Data/stuck.bin", "as installed");
    Start();
    clock.Advance(600);
    ClickUpdate();
    CUpdateStatusPanel& panel = app->GetStatusPanel();
    ASSERT_TRUE(StepUntil([&] { return bool(*server.stalling); })) << panel.Text();
    const int ticks = app->TicksRun(), presents = platform::GetNullDisplayState()->presentCount;
    // Each step must both tick and present a frame although the transfer is stuck.
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_GE(app->TicksRun(), ticks + 10);
    EXPECT_GE(platform::GetNullDisplayState()->presentCount, presents + 10);
    EXPECT_TRUE(app->Updating());
    EXPECT_NE(panel.Text().find("Downloading file: stuck.bin.101.\r\n"), std::string::npos) << panel.Text();
    EXPECT_FALSE(panel.OkEnabled());

    platform::InjectKeyDown(platform::VK_ESCAPE);
    EXPECT_FALSE(Dispatch());
    EXPECT_TRUE(app->QuitRequested());
    // Done here and not left to TearDown, so that the checks below run after the update has ended
    // and while the local server still exists.
    app.reset();  // stops the update and waits for its end
    EXPECT_FALSE(*server.stalling);
    EXPECT_EQ(temp.Get("Data/stuck.bin"), "as installed");
    EXPECT_FALSE(temp.Has("Data/first.bin"));
    EXPECT_FALSE(temp.Has("Data/first.bin.101"));
    EXPECT_FALSE(temp.Has("Data/.stuck.bin.101.part"));
    // The marker would record version 1.01 as installed, so it must be absent as well.
    EXPECT_FALSE(temp.Has("version.101"));
    EXPECT_FALSE(temp.Has(".update"));
}

TEST_F(LauncherTest, WithoutItsBankTheLauncherRunsWithNothingToClick) {
    temp.MakeFolder("empty");
    Start(temp / "empty");
    clock.Advance(600);
    // The positions come from the layout table and not from the bank, so the clicks land where the
    // buttons would have been.
    Click(Button("Exit"));
    Click(Button("Play"));
    EXPECT_FALSE(app->QuitRequested());
    EXPECT_TRUE(shell.started.empty());
}

TEST_F(LauncherTest, OnlyAFixerNoOneElseMayChangeRunsInsteadOfTheLauncher) {
    const std::string folder = temp.Path() + "/";
    EXPECT_FALSE(StartFixerInstead(folder, settings, shell));
    temp.Put("ZelqFixer", "#!/bin/sh\n");
    // 0775 differs from 0755 below only in the group's write permission, which alone is enough for
    // a refusal.
    ASSERT_EQ(chmod((temp / "ZelqFixer").c_str(), 0775), 0);
    EXPECT_FALSE(StartFixerInstead(folder, settings, shell));
    EXPECT_TRUE(shell.started.empty());
    ASSERT_EQ(chmod((temp / "ZelqFixer").c_str(), 0755), 0);
    EXPECT_TRUE(StartFixerInstead(folder, settings, shell));
    EXPECT_EQ(shell.started, std::vector<std::string>{temp / "ZelqFixer"});
}

TEST(LauncherBank, IsTheSameEveryTime) {
    testsupport::TempFolder a, b;
    ASSERT_TRUE(datakit::WriteLauncherBank(a.Path()));
    ASSERT_TRUE(datakit::WriteLauncherBank(b.Path()));
    // Compares whole contents, so a time stamp or stray memory in the bank would show up.
    EXPECT_EQ(a.Get("Main.bin"), b.Get("Main.bin"));
}

}  // namespace
