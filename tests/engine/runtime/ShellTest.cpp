/*
 * Tests the program shell from start-up to shutdown: frame timing, window activation, rasterizer
 * changes, message routing, command line words, pausing and the exit codes of WinMain. The Shell
 * fixture installs a hand-driven clock, a null display and FakeServices, so that the shell runs
 * without a real window, sound device or game data. FakeServices writes object creation and
 * deletion to g_log, and the SpyLayer it supplies as first screen counts ticks and renders in
 * g_layer. These globals are shared by the tests, so SetUp must clear them before the shell
 * starts. A typical test calls Start, moves the clock or injects input, runs RunFrame or
 * DispatchAll, and then compares the recorded effects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio/SoundMan.h"
#include "engine/core/CommandLine.h"
#include "engine/runtime/DebugWords.h"
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Settings.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/TextureBitmap.h"
#include "engine/ui/SpriteBank.h"
#include "game/park/SkateSettings.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/ProcessExit.h"
#include "platform/SingleInstance.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "tests/support/EngineState.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::RecordingRasterizer;

// Tests compare the whole vector, so a new push_back in FakeServices changes the expected lists
// for start-up, rasterizer changes and shutdown.
std::vector<std::string> g_log;
// Stands still unless a test moves it, SpyLayer charges its costs to it or the shell sleeps. Being
// global, it outlives the fixture whose SetUp passes its address to platform::SetClock.
platform::ManualClock g_clock;

// Kept outside SpyLayer because the shell creates and destroys the layer itself. The counts can
// therefore still be read after the layer is gone.
struct LayerCounters {
    int ticks = 0;
    int renders = 0;
    uint32_t tickCost = 0;    // milliseconds each tick takes on the clock
    uint32_t renderCost = 0;  // milliseconds each render takes
    // Runs inside Update, after the tick has been counted and its cost charged. Left empty, it is
    // skipped.
    std::function<void()> onTick;
};
LayerCounters g_layer;

// The cost of a tick or render is simulated by advancing g_clock, so the timing figures the shell
// derives are exact and repeatable.
class SpyLayer : public CGameActionLayer {
public:
    void Update(float) override {
        ++g_layer.ticks;
        g_clock.Advance(g_layer.tickCost);
        if (g_layer.onTick) g_layer.onTick();
    }
    void Render(CRenderer*, CSurfaceDesc*&) override {
        ++g_layer.renders;
        g_clock.Advance(g_layer.renderCost);
    }
};

// World, registry and rasterizer deletions are logged and passed on to CShellServices. Input,
// sound and renderer objects are deleted right here.
class FakeServices : public CShellServices {
public:
    // Does nothing, so the temporary folder that SetUp made current stays the working directory
    // and settings.dat is written there.
    void SetWorkingDirectory() override {}
    // Passes straight through without a log entry, which is why world creation is missing from the
    // expected start-up list.
    CGameWorld* CreateWorld(platform::WindowHandle window, void* instance) override {
        return CShellServices::CreateWorld(window, instance);
    }
    void DeleteWorld(CGameWorld* world) override {
        g_log.push_back("delete world");
        CShellServices::DeleteWorld(world);
    }
    // Any kind other than zero is logged as software. The description and the safe flag go into
    // the recorder, where tests read them back as display and safeMode.
    CRasterizerInterface* CreateRasterizer(uint32_t kind, platform::WindowHandle, const DisplayDescription& d,
                                           bool safe) override {
        g_log.push_back(kind ? "create software" : "create hardware");
        return RecordingRasterizer::ForDisplay(kind, d, safe);
    }
    void DeleteRasterizer(CRasterizerInterface* r) override {
        // The entry must be written before the deletion, because IsSoftware reads the object that
        // is about to go.
        g_log.push_back(r->IsSoftware() ? "delete software" : "delete hardware");
        CShellServices::DeleteRasterizer(r);
    }
    // Logs instead of scanning, so an empty data folder is enough for start-up.
    void ScanDataFolders(CResourceManager*) override { g_log.push_back("scan"); }
    void DeleteResourceManager(CResourceManager* r) override {
        g_log.push_back("delete registry");
        CShellServices::DeleteResourceManager(r);
    }
    // Allocated with plain new to match the plain delete in DeleteInputManager; the two must
    // change together.
    CInputMan* CreateInputManager(void*, platform::WindowHandle) override { return new CInputMan; }
    void DeleteInputManager(CInputMan* input) override {
        g_log.push_back("delete input");
        delete input;
    }
    void PostKeyboardPress(CInputMan*, uint32_t vk, uint32_t ch) override {
        // A key message fills the first number and a character message the second, with zero for
        // the other: 'Q' gives "key 81 0" and 'q' gives "key 0 113".
        g_log.push_back("key " + std::to_string(vk) + " " + std::to_string(ch));
    }
    CSoundMan* CreateSoundManager(CResourceManager*, platform::WindowHandle, CSettings&) override {
        return new CSoundMan;  // no device opened
    }
    void UnloadSounds(CSoundMan*) override { g_log.push_back("unload sounds"); }
    void DeleteSoundManager(CSoundMan* sound) override {
        g_log.push_back("delete sound");
        delete sound;
    }
    void DeleteRenderer(CRenderer* renderer) override {
        g_log.push_back("delete renderer");
        delete renderer;
    }
    // The shell's world takes the layer, and a tick of that world deletes it once it is marked for
    // destruction.
    CGameActionLayer* CreateFirstScreen() override { return new SpyLayer; }
};

int g_pausePolls = 0;  // the polls of the paused frame's wait (PauseWithCheatsThen)

// The fixture has the same name as the engine's Shell() accessor. Inside the tests the plain name
// means this class, so the accessor has to be written ::Shell().
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first, so that the clock, display backend and services set below are not
        // undone by it.
        testsupport::ResetEngineState();
        m_folder.MakeCurrent();
        m_folder.MakeFolder("data");
        g_log.clear();
        g_layer = LayerCounters{};
        // Start-up takes this reading as FrameTimeBase, and the start-up test expects exactly
        // 100000.
        g_clock.Set(100000);
        platform::SetClock(&g_clock);
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        SetShellServices(&m_services);
        SetProcessCommandLine("/games/Quarby_Core");
    }
    // GoogleTest calls this before the fixture's members are destroyed, so m_services and m_folder
    // still exist during the reset.
    void TearDown() override { testsupport::ResetEngineState(); }

    // Start-up as the entry point does it, then the activation that showing the window brings.
    void Start() {
        // An ASSERT macro needs a void function and leaves only that function, so a failure here
        // returns to the test instead of ending it.
        ASSERT_TRUE(CreateMainWindow(nullptr, 1));
        InitApplication(::Shell().MainWindow, nullptr);
        // The activation is a queued message. Until it has been dispatched the window counts as
        // inactive, and frames would run no ticks.
        DispatchAll();
        ASSERT_TRUE(::Shell().ApplicationActive);
    }
    // With cheats on, Pause pressed; what comes at the given poll of the frame's wait arrives
    // while the game stands paused.
    static void PauseWithCheatsThen(int atPoll, std::function<void()> arrives) {
        g_pausePolls = 0;
        CheatsOn = 1;
        // The press is dispatched before the frame begins, so RunFrame finds the pause already
        // requested. Only something arriving during its wait can let that call return.
        platform::InjectKeyDown(platform::VK_PAUSE);
        platform::InjectKeyUp(platform::VK_PAUSE);
        DispatchAll();
        g_layer.onTick = [] {};
        // The poller runs after this helper has returned, so it captures its arguments by value.
        // It answers false each time, meaning that no other copy asked for the window to be
        // raised.
        platform::SetRaiseRequestPoller([atPoll, arrives] {
            // Comparing for equality delivers the event once, however many polls follow.
            if (++g_pausePolls == atPoll) arrives();
            return false;
        });
    }
    // Peeks first, so GetMessage is called only when something is queued. GetMessage returns false
    // for the quit message, which ends the loop with later messages undispatched.
    static void DispatchAll() {
        platform::Message m;
        while (platform::PeekMessage(m)) {
            if (!platform::GetMessage(m)) break;
            platform::DispatchMessage(m);
        }
    }
    // One frame with the given milliseconds since the time base.
    static int FrameAfter(uint32_t elapsed) {
        // The clock is set from the base and not advanced, so it can also move backwards. When a
        // dropped backlog leaves the base at now - 33, FrameAfter(0) takes the clock back by 33
        // ms.
        g_clock.Set(::Shell().FrameTimeBase + elapsed);
        return RunFrame();
    }
    // The cast holds because FakeServices creates nothing but RecordingRasterizer objects. A null
    // pointer stays null, so tests assert on it before using it.
    static RecordingRasterizer* Current() { return static_cast<RecordingRasterizer*>(GetCurrentRasterizer()); }

    testsupport::TempFolder m_folder;
    FakeServices m_services;
};

// A tick is 33 ms long. At 200 ms six ticks fit (198 ms) and the remaining 2 ms stay owed. At 240
// ms seven would fit, but only six run and the base jumps to 33 ms before now. Several ticks still
// share one render.
TEST_F(Shell, FrameRunsWholeTicksAndDropsABacklog) {
    Start();
    struct Case {
        uint32_t elapsed;
        int ticks;
        int renders;
        int32_t baseMove;  // how far FrameTimeBase moves; INT32_MIN: set to now - 33
        uint32_t slept;
    };
    const Case cases[] = {
        {32, 0, 0, 0, 1},
        {33, 1, 1, 33, 0},
        {200, 6, 1, 198, 0},
        {240, 6, 1, INT32_MIN, 0},
        {0, 0, 0, 0, 33},
    };
    // The cases run in order on the same shell, each measured from the base the previous one left
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        g_layer.ticks = g_layer.renders = 0;
        const uint32_t base = ::Shell().FrameTimeBase;
        const uint32_t now = base + c.elapsed;
        // RunFrame returns 1 while the program goes on and 0 once it has ended.
        EXPECT_EQ(FrameAfter(c.elapsed), 1);
        EXPECT_EQ(g_layer.ticks, c.ticks);
        EXPECT_EQ(g_layer.renders, c.renders);
        // Ticks and renders cost nothing here, so whatever the clock gained beyond now was spent
        // sleeping: 1 ms after 32, and a full 33 after 0.
        EXPECT_EQ(g_clock.Milliseconds() - now, c.slept);
        if (c.baseMove == INT32_MIN) {
            EXPECT_EQ(::Shell().FrameTimeBase, now - 33);
        } else {
            EXPECT_EQ(::Shell().FrameTimeBase, base + uint32_t(c.baseMove));
        }
    }
    // After the dropped backlog exactly one tick is due.
    g_clock.Set(::Shell().FrameTimeBase + 33);
    g_layer.ticks = 0;
    RunFrame();
    EXPECT_EQ(g_layer.ticks, 1);
}

TEST_F(Shell, InactiveWindowFreezesTheClock) {
    Start();
    EXPECT_EQ(FrameAfter(20), 1);  // sleeps the rest of the tick
    // FrameElapsed holds the time measured before the sleep. It reads 20 although the clock
    // already stands 33 ms past the base, and those 20 ms are what the inactive period must
    // preserve.
    const uint32_t elapsedBefore = ::Shell().FrameElapsed;
    EXPECT_EQ(elapsedBefore, 20u);

    platform::InputRecord r;
    r.kind = platform::InputRecord::Deactivate;
    platform::InjectInput(r);
    DispatchAll();
    EXPECT_FALSE(::Shell().ApplicationActive);
    g_layer.ticks = g_layer.renders = 0;
    // An inactive frame still returns 1, so the message loop keeps running and can receive the
    // activation.
    for (int i = 0; i < 100; ++i) {
        g_clock.Advance(100);  // ten seconds in all
        EXPECT_EQ(RunFrame(), 1);
    }
    EXPECT_EQ(g_layer.ticks, 0);
    EXPECT_EQ(g_layer.renders, 0);

    r.kind = platform::InputRecord::Activate;
    platform::InjectInput(r);
    DispatchAll();
    EXPECT_TRUE(::Shell().ApplicationActive);
    // As if no time had passed: 20 ms of the tick were already used before the pause.
    g_clock.Advance(13);
    RunFrame();
    EXPECT_EQ(g_layer.ticks, 1);
}

TEST_F(Shell, MinimisedWindowIsInactive) {
    Start();
    // The low half of the parameter carries the activation state and the high half the minimised
    // flag. A window that is active but minimised must still count as inactive.
    OnActivateMessage(::Shell().MainWindow, platform::WA_ACTIVE | (1u << 16));
    EXPECT_FALSE(::Shell().ApplicationActive);
    OnActivateMessage(::Shell().MainWindow, platform::WA_CLICKACTIVE);
    EXPECT_TRUE(::Shell().ApplicationActive);
}

TEST_F(Shell, ActivationFlushesTheTextureCache) {
    Start();
    ASSERT_NE(Current(), nullptr);
    // Flushes made during start-up are already in this count, so the test compares the difference.
    const int before = Current()->flushes;
    platform::DebugCapture capture;
    // Losing the focus flushes as well as gaining it, and both print the same line, hence two
    // flushes and two lines.
    OnActivateMessage(::Shell().MainWindow, platform::WA_INACTIVE);
    OnActivateMessage(::Shell().MainWindow, platform::WA_ACTIVE);
    EXPECT_EQ(Current()->flushes, before + 2);
    EXPECT_EQ(capture.Text(), "MainLoop: Flushing all textures on window activation!\n"
                              "MainLoop: Flushing all textures on window activation!\n");
}

// Only the way back from minimised restores the device; plain focus changes do not.
TEST_F(Shell, RestoringTheMinimisedWindowRestoresTheDevice) {
    Start();
    ASSERT_NE(Current(), nullptr);
    OnActivateMessage(::Shell().MainWindow, platform::WA_INACTIVE);
    OnActivateMessage(::Shell().MainWindow, platform::WA_ACTIVE);
    EXPECT_EQ(Current()->restores, 0);
    // Minimising alone restores nothing; the device comes back with the next activation that has
    // no minimised flag.
    OnActivateMessage(::Shell().MainWindow, platform::WA_INACTIVE | (1u << 16));
    OnActivateMessage(::Shell().MainWindow, platform::WA_ACTIVE);
    EXPECT_EQ(Current()->restores, 1);
    // The first return used up the remembered minimised state, so a further activation must leave
    // the count at 1.
    OnActivateMessage(::Shell().MainWindow, platform::WA_CLICKACTIVE);
    EXPECT_EQ(Current()->restores, 1);
}

TEST_F(Shell, TitleShowsFrameStatisticsInAWindow) {
    Start();
    // One tick of 5 ms and one render of 4 ms make a 9 ms frame, and 1000 / 9 gives the whole
    // number 111 in the title.
    g_layer.tickCost = 5;
    g_layer.renderCost = 4;
    FrameAfter(33);
    EXPECT_EQ(platform::GetWindowTitle(),
              "Render Time = 4.000000ms, Ticks Per Frame = 1, Time Per Tick = 5.000000ms, Framerate = 111");

    // An unmeasurably short frame does not divide by zero.
    g_layer.tickCost = g_layer.renderCost = 0;
    // 66 ms are two whole ticks, so the title must count 2 ticks for the single render.
    FrameAfter(66);
    EXPECT_EQ(platform::GetWindowTitle(),
              "Render Time = 0.000000ms, Ticks Per Frame = 2, Time Per Tick = 0.000000ms, Framerate = 0");

    // With the rasterizer no longer windowed the statistics are not written, so the title set by
    // hand must survive the frame.
    Current()->windowed = false;
    platform::SetWindowTitle("RiverEvo");
    FrameAfter(33);
    EXPECT_EQ(platform::GetWindowTitle(), "RiverEvo");
}

TEST_F(Shell, StartUpCreatesInOrderAndRunsTheFirstScreen) {
    platform::DebugCapture capture;
    Start();
    EXPECT_EQ(g_log, (std::vector<std::string>{"create software", "scan"}));
    ASSERT_NE(GetGameWorld(), nullptr);
    int spies = 0;
    // The world may hold layers of other types, so only those that really are a SpyLayer are
    // counted.
    for (CGameActionLayer* layer : GetGameWorld()->layers) spies += dynamic_cast<SpyLayer*>(layer) != nullptr;
    EXPECT_EQ(spies, 1);
    EXPECT_EQ(GetGameWorld()->renderer, GetShellRenderer());
    EXPECT_EQ(GetGameWorld()->input, GetShellInputManager());
    EXPECT_EQ(GetGameWorld()->sound, GetShellSoundManager());
    EXPECT_EQ(GetSettings(), &StaticSkateSettings());
    // The stored bindings are always replaced by the defaults and handed to the input manager.
    EXPECT_EQ(GetSettings()->keyBindings.size(), 76u);
    ASSERT_NE(GetShellInputManager(), nullptr);
    EXPECT_EQ(GetShellInputManager()->Bindings().size(), 43u);
    EXPECT_FLOAT_EQ(GetShellRenderer()->scaleFactor, GetSettings()->detail[5]);
    EXPECT_EQ(::Shell().FrameTimeBase, 100000u);
    // ShowCursor returns the display count after the change. A result of 0 means the count stood
    // at -1, and the next call puts it back there.
    EXPECT_EQ(platform::ShowCursor(true), 0);  // start-up hid the system cursor
    platform::ShowCursor(false);

    // The start-up rasterizer: 640 x 480, 16 bits, software, the settings' full-screen flag.
    RecordingRasterizer* r = Current();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->softwareFlag, 1u);
    EXPECT_EQ(r->display.width, 640u);
    EXPECT_EQ(r->display.height, 480u);
    EXPECT_EQ(r->display.bitsPerPixel, 16u);
    EXPECT_EQ(r->display.fullScreen, GetSettings()->fullScreen);
    EXPECT_FLOAT_EQ(r->display.detail[3], 1.0f);
    EXPECT_EQ(GetShellRenderer()->rasterizer, r);
    EXPECT_EQ(GetShellRenderer()->attachFlags, 31u);
    // The software rasterizer is asked for 16 bits per pixel, yet the depth recorded for it is 15.
    // The hardware one in the next test leaves 16.
    EXPECT_EQ(DisplayBitDepth, 15);
    EXPECT_EQ(::Shell().SoftwareRasterizerPending, 0);
    EXPECT_TRUE(platform::FileExists("settings.dat"));
}

// SoftwareRasterizerPending links the two calls: creating the level rasterizer sets it to 1, and
// EnsureSoftwareRasterizer replaces the current rasterizer only while it is set. The old
// rasterizer is deleted before the new one is created.
TEST_F(Shell, LevelsRunOnTheSettingsRasterizerAndMenusOnSoftware) {
    Start();
    GetSettings()->rasterizer = 0;
    GetSettings()->width = 1024;
    ::Shell().SafeMode = true;
    EnsureSoftwareRasterizer();  // nothing pending: keeps the current one
    // Still only the two start-up entries, so nothing was deleted or created.
    EXPECT_EQ(g_log.size(), 2u);

    CreateRasterizerFromSettings();
    RecordingRasterizer* level = Current();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->softwareFlag, 0u);
    EXPECT_EQ(level->display.width, 1024u);
    EXPECT_TRUE(level->safeMode);
    EXPECT_EQ(DisplayBitDepth, 16);
    EXPECT_EQ(::Shell().SoftwareRasterizerPending, 1);
    EXPECT_NE(GetShellRenderer()->view, nullptr);  // the default view

    CreateRasterizerFromSettings();  // a level rasterizer is already current
    // Equal pointers alone could come from a reused address. The complete log at the end shows
    // that there was no second deletion and creation.
    EXPECT_EQ(Current(), level);

    EnsureSoftwareRasterizer();
    EXPECT_EQ(Current()->softwareFlag, 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"create software", "scan", "delete software",
                                               "create hardware", "delete hardware", "create software"}));
}

// Screens centre themselves on the client area and the mouse arrives in its pixels: it is the
// size the level is drawn at, and the menus' 640 x 480 again after it.
TEST_F(Shell, TheClientAreaIsTheSizeTheRasterizerDraws) {
    Start();
    GetSettings()->fullScreen = 0;
    GetSettings()->width = 800;
    GetSettings()->height = 600;
    CreateRasterizerFromSettings();
    int w = 0, h = 0;
    ASSERT_TRUE(platform::GetClientSize(w, h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // The world's window size has to follow the rasterizer along with the client area, because
    // screens lay themselves out by it.
    EXPECT_EQ(GetGameWorld()->GetWindowWidth(), 800);
    EXPECT_EQ(GetGameWorld()->GetWindowHeight(), 600);

    EnsureSoftwareRasterizer();
    ASSERT_TRUE(platform::GetClientSize(w, h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(GetGameWorld()->GetWindowWidth(), 640);
    EXPECT_EQ(GetGameWorld()->GetWindowHeight(), 480);
}

// A level whose Screen setting the screen cannot show whole is drawn at the largest offered size
// that fits, in a window as on the full screen; the settings and their file keep the choice, so a
// larger screen brings it back.
TEST_F(Shell, ALevelLargerThanTheScreenIsDrawnAtTheLargestSizeThatFits) {
    struct Case {
        int screenWidth, screenHeight;  // 0 x 0: the screen's size is not known
        uint32_t width, height;         // the setting
        uint32_t drawnWidth, drawnHeight;
    };
    // Both dimensions must fit: 1024x768 on a 1024x600 screen falls to 800x600 because of the
    // height, and on 1000x740 because of both. A larger screen never enlarges the choice, an
    // unknown size sets no limit, and 320x240, where nothing fits, still gives 640x480.
    const Case cases[] = {
        {640, 480, 1024, 768, 640, 480},   {640, 480, 800, 600, 640, 480},   {640, 480, 640, 480, 640, 480},
        {800, 600, 1024, 768, 800, 600},   {1024, 600, 1024, 768, 800, 600}, {1000, 740, 1024, 768, 800, 600},
        {1024, 768, 1024, 768, 1024, 768}, {1920, 1080, 800, 600, 800, 600}, {0, 0, 1024, 768, 1024, 768},
        {320, 240, 800, 600, 640, 480},    {1024, 768, 1280, 1024, 1024, 768},
    };
    Start();
    for (const bool fullScreen : {true, false})
        for (const uint32_t kind : {RasterizerKindHardware, RasterizerKindSoftware})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " +
                             std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight) +
                             (fullScreen ? " full screen" : " windowed") + " kind " + std::to_string(kind));
                platform::GetNullDisplayState()->screenWidth = c.screenWidth;
                platform::GetNullDisplayState()->screenHeight = c.screenHeight;
                CSettings& settings = *GetSettings();
                settings.fullScreen = fullScreen ? 1 : 0;
                settings.rasterizer = kind;
                settings.width = c.width;
                settings.height = c.height;
                // Saved before the level starts, so the stored bytes hold the chosen size and can
                // be compared with the file afterwards.
                ASSERT_TRUE(settings.Save());
                std::vector<uint8_t> stored;
                ASSERT_TRUE(platform::ReadWholeFile(kSettingsFileName, stored));
                std::vector<std::string> said;
                // The sink refers to the local vector said, so it must be removed before said goes
                // out of scope. Removing it right after the call also keeps later output out of
                // the count.
                platform::SetDebugOutputSink([&](const char* text) { said.emplace_back(text); });

                CreateRasterizerFromSettings();
                platform::SetDebugOutputSink(nullptr);
                ASSERT_NE(Current(), nullptr);
                EXPECT_EQ(Current()->display.width, c.drawnWidth);
                EXPECT_EQ(Current()->display.height, c.drawnHeight);
                int w = 0, h = 0;
                ASSERT_TRUE(platform::GetClientSize(w, h));
                EXPECT_EQ(w, int(c.drawnWidth));
                EXPECT_EQ(h, int(c.drawnHeight));
                // DrawnSize reports the fitted size while width and height keep the player's
                // choice, so code that needs the real drawing size must ask DrawnSize.
                EXPECT_EQ(settings.DrawnSize(), (ScreenSize{c.drawnWidth, c.drawnHeight}));
                EXPECT_EQ(settings.width, c.width);
                EXPECT_EQ(settings.height, c.height);
                std::vector<uint8_t> after;
                ASSERT_TRUE(platform::ReadWholeFile(kSettingsFileName, after));
                EXPECT_EQ(after, stored);
                // Only the software rasterizer's full screen sets a mode and says when it cannot.
                const bool shrunk = c.drawnWidth != c.width || c.drawnHeight != c.height;
                // The message names the size that was asked for, not the smaller one drawn in the
                // end. It is expected once, for the single failed attempt.
                const std::string failed = "CSoftwareRasterizer: Cannot SetDisplayMode DDraw! w=" +
                                           std::to_string(c.width) + ", h=" + std::to_string(c.height) + ", bpp=" +
                                           std::to_string(settings.bitsPerPixel) + "\n";
                EXPECT_EQ(std::count(said.begin(), said.end(), failed),
                          shrunk && fullScreen && kind == RasterizerKindSoftware ? 1 : 0);
                // CreateRasterizerFromSettings keeps a level rasterizer that is already current.
                // Without this return to the menus' one, the next case would still see the size of
                // this case.
                EnsureSoftwareRasterizer();
            }
}

TEST_F(Shell, ShutdownDeletesInOrderOnceAndQuits) {
    Start();
    ASSERT_NE(GetGameWorld(), nullptr);
    // Two separate accessors lead to the same world. Shutdown must clear both, or one would keep
    // pointing at a deleted object.
    EXPECT_EQ(GetCurrentWorld(), GetGameWorld());
    g_log.clear();
    platform::DebugCapture capture;
    ShutdownApplication();
    // Comparing the complete list checks the order and also that each deletion happens once.
    // Sounds are unloaded while the world still exists, and the input manager goes last.
    EXPECT_EQ(g_log, (std::vector<std::string>{"unload sounds", "delete world", "delete registry",
                                               "delete software", "delete renderer", "delete sound",
                                               "delete input"}));
    EXPECT_EQ(GetGameWorld(), nullptr);
    EXPECT_EQ(GetCurrentWorld(), nullptr);
    EXPECT_EQ(GetCurrentRasterizer(), nullptr);
    EXPECT_NE(capture.Text().find("Program should quit normally now...\n"), std::string::npos);
    platform::Message m;
    // GetMessage returns false for the quit message but still fills m, so its type and its exit
    // code in wParam can be checked.
    ASSERT_TRUE(platform::PeekMessage(m));
    EXPECT_FALSE(platform::GetMessage(m));
    EXPECT_EQ(m.message, platform::WM_QUIT);
    EXPECT_EQ(m.wParam, 0u);

    // The window's destruction afterwards finds nothing left to do.
    g_log.clear();
    capture.Clear();
    platform::DestroyWindow(::Shell().MainWindow);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(capture.Text(), "");
    // A frame after shutdown has no world to run and must report the end again.
    EXPECT_EQ(RunFrame(), 0);
}

TEST_F(Shell, TheBitmapDatabaseStartsEmptyAndIsEmptiedAtShutdown) {
    CTextureBitmap left;
    left.key = 42;
    // Added before Start so that start-up has something to drop; with an empty database the size
    // check would prove nothing.
    ASSERT_TRUE(AddBitmapToDatabase(&left));
    Start();
    EXPECT_EQ(BitmapDatabaseSize(), 0u);
    ASSERT_TRUE(AddBitmapToDatabase(&left));
    ShutdownApplication();
    EXPECT_EQ(BitmapDatabaseSize(), 0u);
}

TEST_F(Shell, QuitInsideATickEndsTheFrame) {
    Start();
    // The quit is posted in the middle of a tick. With 100 ms elapsed three ticks are due, but
    // RunFrame must notice the quit after the first, shut down within the same call and return 0.
    g_layer.onTick = [] { platform::PostQuitMessage(0); };
    platform::DebugCapture capture;
    EXPECT_EQ(FrameAfter(100), 0);
    EXPECT_EQ(g_layer.ticks, 1);  // the other due ticks do not run
    EXPECT_EQ(GetGameWorld(), nullptr);
    EXPECT_NE(capture.Text().find("Program should quit normally now...\n"), std::string::npos);
}

TEST_F(Shell, ClosingTheLastLayerEndsTheProgramOnTheNextFrame) {
    Start();
    // Ending takes three frames: the first tick marks the layers, the second deletes them, and the
    // third frame finds the world without layers and returns 0.
    g_layer.onTick = [] {
        for (CGameActionLayer* layer : GetGameWorld()->layers) layer->MarkForDestroy();
    };
    EXPECT_EQ(FrameAfter(33), 1);
    g_layer.onTick = nullptr;
    EXPECT_EQ(FrameAfter(33), 1);  // this tick deletes the layer
    EXPECT_FALSE(GetGameWorld()->HasLayers());
    EXPECT_EQ(FrameAfter(33), 0);
    EXPECT_EQ(GetGameWorld(), nullptr);
}

TEST_F(Shell, WindowMessagesReachTheWorld) {
    Start();
    CGameWorld* world = GetGameWorld();
    g_clock.Set(123456);
    platform::InjectKeyDown('Q');
    platform::InjectChar('q');
    DispatchAll();
    EXPECT_EQ(::Shell().LastKeyCode, uint32_t('Q'));
    EXPECT_EQ(::Shell().LastKeyTime, 123456u);
    // The log still holds the start-up entries, so only its last two are checked, with the
    // character after the key.
    EXPECT_EQ(g_log.back(), "key 0 113");
    EXPECT_EQ(g_log[g_log.size() - 2], "key 81 0");
    // The clock is moved so that a character message which wrongly stamped LastKeyTime would show
    // up as 200000.
    g_clock.Set(200000);
    platform::InjectChar('x');  // a character message leaves the last key alone
    DispatchAll();
    EXPECT_EQ(::Shell().LastKeyTime, 123456u);

    platform::InjectButton(1, true, 10, 20);
    DispatchAll();
    EXPECT_TRUE(world->leftButtonDown);
    EXPECT_EQ(world->buttonX, 10);
    EXPECT_EQ(world->buttonY, 20);
    // These four events are dispatched together. Releasing a button sets its clicked flag, which
    // stays set until a tick, while the position is simply that of the last event.
    platform::InjectButton(1, false, 11, 21);
    platform::InjectButton(2, true, 30, 40);
    platform::InjectButton(2, false, 31, 41);
    platform::InjectButton(3, true, 50, 60);
    DispatchAll();
    EXPECT_FALSE(world->leftButtonDown);
    EXPECT_TRUE(world->leftClicked);
    EXPECT_TRUE(world->rightClicked);
    EXPECT_FALSE(world->rightButtonDown);
    EXPECT_EQ(world->buttonX, 50);  // the middle button only records the position
    EXPECT_EQ(world->buttonY, 60);

    platform::InputRecord wheel;
    wheel.kind = platform::InputRecord::Wheel;
    wheel.wheel = 1;
    platform::InjectInput(wheel);
    DispatchAll();
    EXPECT_TRUE(world->wheelUp);
    EXPECT_FALSE(world->wheelDown);
    // The sign chooses the flag and the distance is not kept: -2 sets wheelDown just as a single
    // step would.
    wheel.wheel = -2;
    platform::InjectInput(wheel);
    DispatchAll();
    EXPECT_TRUE(world->wheelDown);

    // A tick samples the cursor and clears the clicks.
    platform::InjectMouseMove(300, 200);
    DispatchAll();
    FrameAfter(33);
    EXPECT_EQ(world->cursorX, 300);
    EXPECT_EQ(world->cursorY, 200);
    EXPECT_FALSE(world->leftClicked);
    EXPECT_FALSE(world->rightClicked);

    // A result other than zero tells the window system that the background has been dealt with, so
    // it is not erased as well.
    EXPECT_EQ(MainWindowProc(::Shell().MainWindow, platform::Message{platform::WM_ERASEBKGND, 0, 0, 0}), 1);
}

TEST_F(Shell, CommandLineWordsAndHeldKeysChooseTheDisplayMode) {
    struct Case {
        const char* arguments;
        bool f12;
        uint8_t fullScreen;
        bool safeMode;
    };
    // Full screen is the default. It is switched off by pvs and rays together, unless the pvs
    // number truncates to -1, or by F12. One of the two words alone changes nothing, and SafeMode
    // affects only the safe mode flag.
    const Case cases[] = {
        {"", false, 1, false},
        {"pvs 5 rays 10", false, 0, false},
        {"pvs -1 rays 10", false, 1, false},
        {"pvs 5", false, 1, false},
        {"pvs -1.5 rays 10", false, 1, false},  // truncated to -1
        {"pvs 1e30 rays 10", false, 0, false},  // beyond any whole number
        {"SafeMode -r -n childa -l3", false, 1, true},
        {"", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + (c.f12 ? " with F12" : ""));
        SetProcessCommandLine(std::string("/games/Quarby_Core ") + c.arguments);
        ASSERT_TRUE(CreateMainWindow(nullptr, 1));
        // InitApplication reads the held keys, so F12 has to be down before it runs.
        if (c.f12) platform::InjectKeyDown(platform::VK_F12);
        InitApplication(::Shell().MainWindow, nullptr);
        EXPECT_EQ(GetSettings()->fullScreen, c.fullScreen);
        EXPECT_EQ(::Shell().SafeMode, c.safeMode);
        EXPECT_EQ(platform::GetNullDisplayState()->borderless, c.fullScreen == 1);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(platform::ReadWholeFile("settings.dat", saved));
        // The size is asserted first, so that reading byte 32 below cannot run past the end.
        ASSERT_EQ(saved.size(), 1912u);
        EXPECT_EQ(saved[32], c.fullScreen);  // the toggled value is saved
        ResetShellState();
        platform::ResetWindowSystem();
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        // Start-up would load this file again. After a case that saved 0, the next one would begin
        // windowed instead of with the default of 1.
        std::filesystem::remove("settings.dat");
        // The file was removed behind the platform layer's back, so the paths it remembers have to
        // be dropped too.
        platform::InvalidatePathCache();
    }
}

TEST_F(Shell, GameDebuggingWithGHeldStartsTheLevelTour) {
    SetProcessCommandLine("/games/Quarby_Core hushmode");
    ASSERT_TRUE(CreateMainWindow(nullptr, 1));
    platform::InjectKeyDown('G');
    // G is already up again when InitApplication runs, yet the tour must start: a press since the
    // window was created is enough.
    platform::InjectKeyUp('G');
    InitApplication(::Shell().MainWindow, nullptr);
    EXPECT_TRUE(DebugGameOn);
    EXPECT_TRUE(::Shell().LevelTourActive);
    EXPECT_EQ(::Shell().LevelTourIndex, 0u);
    ResetShellState();

    // G without the debugging word must not start the tour, so both conditions are needed.
    SetProcessCommandLine("/games/Quarby_Core");
    ASSERT_TRUE(CreateMainWindow(nullptr, 1));
    platform::InjectKeyDown('G');
    InitApplication(::Shell().MainWindow, nullptr);
    EXPECT_FALSE(::Shell().LevelTourActive);
}

TEST_F(Shell, PauseFreezesTheGameWithCheatsOn) {
    Start();
    // The second press arrives while the frame waits.
    PauseWithCheatsThen(50, [] {
        platform::InjectKeyDown(platform::VK_PAUSE);
        platform::InjectKeyUp(platform::VK_PAUSE);
    });
    const uint32_t base = ::Shell().FrameTimeBase;
    FrameAfter(33);
    // The wait may poll again after the second press has been injected, so 50 is a lower bound.
    EXPECT_GE(g_pausePolls, 50);
    // The time spent paused moves the base on, so nothing is caught up.
    EXPECT_EQ(::Shell().FrameTimeBase, base + 33 + (g_clock.Milliseconds() - (base + 33)));
    g_layer.ticks = 0;
    // 10 ms is less than a tick. A tick here would mean that time spent paused was still owed.
    g_clock.Advance(10);
    RunFrame();
    EXPECT_EQ(g_layer.ticks, 0);
    CheatsOn = 0;
}

// Closing the window while the game stands paused ends the pause; the close waits in the queue
// for the message loop, which ends the program.
TEST_F(Shell, AWindowCloseEndsThePause) {
    Start();
    PauseWithCheatsThen(20, [] {
        platform::InputRecord close;
        close.kind = platform::InputRecord::Close;
        platform::InjectInput(close);
    });
    FrameAfter(33);
    EXPECT_GE(g_pausePolls, 20);
    // The pause may only look at the close message. Had it taken the message out, the message loop
    // would never learn that the program should end.
    EXPECT_TRUE(platform::IsMessageQueued(platform::WM_CLOSE));
    platform::SetRaiseRequestPoller(nullptr);
    CheatsOn = 0;
}

TEST_F(Shell, EntryPointRunsUntilTheWindowCloses) {
    platform::InputRecord close;
    close.kind = platform::InputRecord::Close;
    // Queued before WinMain starts, because the call returns only when its message loop ends.
    // Start is not used, as WinMain does the start-up itself.
    platform::InjectInput(close);
    platform::DebugCapture capture;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
    EXPECT_NE(capture.Text().find("Program should quit normally now...\n"), std::string::npos);
    EXPECT_EQ(GetGameWorld(), nullptr);
    EXPECT_FALSE(platform::IsWindow(::Shell().MainWindow));
}

TEST_F(Shell, WithoutItsDataFolderTheProgramSaysSoAndEndsWithAFailure) {
    // SetUp created the folder and left it empty, so the plain remove, which deletes only empty
    // folders, is enough.
    std::filesystem::remove("data");
    platform::InvalidatePathCache();
    platform::DebugCapture capture;
    // No close is queued here: WinMain has to end by itself when the folder is missing.
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), platform::kExitFailure);
    EXPECT_EQ(g_layer.ticks, 0) << "no screen runs without data";
    EXPECT_NE(capture.Text().find("Error Loading File: 'data' - Check Path and File Exists!\n"), std::string::npos)
        << capture.Text();
    EXPECT_NE(capture.Text().find("Program should quit normally now...\n"), std::string::npos);
    // The slash binds tighter than the plus signs, so the full path of the folder is built first
    // and then placed inside the sentence.
    EXPECT_EQ(platform::GetNullDisplayState()->lastMessageBox,
              "Error: The game cannot go on: \"" + m_folder / "data" + "\" is missing.\n\nPlease reinstall the game.");
    EXPECT_FALSE(platform::IsWindow(::Shell().MainWindow));
}

TEST_F(Shell, WithoutADisplayTheProgramSaysWhyAndEndsWithAFailure) {
    // A video driver that does not exist stands for a display that cannot be reached.
    const char* before = std::getenv("SDL_VIDEODRIVER");
    // Copied because setenv may invalidate the pointer getenv returned. Afterwards before serves
    // only to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    platform::SetDisplayBackend(platform::CreateSdlDisplayBackend());
    // Without a display no message box can appear, so the reason is expected on standard error.
    testing::internal::CaptureStderr();
    const int code = WinMain(nullptr, nullptr, "", 1);
    const std::string said = testing::internal::GetCapturedStderr();
    // The environment belongs to the whole test process, so it is restored before any check can
    // fail.
    if (before) setenv("SDL_VIDEODRIVER", saved.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    EXPECT_EQ(code, platform::kExitFailure);
    EXPECT_NE(said.find("RiverEvo: no display: "), std::string::npos) << said;
    EXPECT_EQ(platform::GetMainWindowHandle(), nullptr);
}

TEST_F(Shell, SecondCopyLeavesAtOnce) {
    // Stands for the running copy and must stay in scope until WinMain has returned, since it
    // holds the name that the second copy finds taken.
    platform::SingleInstance first;
    ASSERT_EQ(first.Acquire("RiverEvo"), platform::SingleInstance::Result::First);
    // The running copy may be saving: nothing of its is cleared.
    static int cleanups;
    // A static is initialised only once per process, so the count is set back for repeated runs.
    // Being static also lets the lambda use it without a capture.
    cleanups = 0;
    SetStartupCleanup([] { ++cleanups; });
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
    EXPECT_EQ(cleanups, 0);
    EXPECT_EQ(platform::GetMainWindowHandle(), nullptr);  // no window was opened
    // Before leaving, the second copy asked the first to bring its window forward, and that
    // request is waiting here.
    EXPECT_TRUE(first.PollRaiseRequest());
}

TEST_F(Shell, StartClearsWhatAnInterruptedSaveLeft) {
    // No process has this pid: pids stay far below it.
    m_folder.Put(".settings.dat.2147483647.0.tmp", "half written");
    // Differs from the file above only in the missing leading dot. Start-up may remove only names
    // in the exact form of its own temporary files, so this one must survive.
    m_folder.Put("settings.dat.2147483647.0.tmp", "someone else's");
    platform::InputRecord close;
    close.kind = platform::InputRecord::Close;
    platform::InjectInput(close);
    // The game clears its own folders in the same step.
    static int cleanups;
    cleanups = 0;
    SetStartupCleanup([] { ++cleanups; });
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
    EXPECT_FALSE(m_folder.Has(".settings.dat.2147483647.0.tmp"));
    EXPECT_TRUE(m_folder.Has("settings.dat.2147483647.0.tmp"));
    // Exactly one call: the game's cleanup belongs to start-up and must not run again on the way
    // out.
    EXPECT_EQ(cleanups, 1);
}

}  // namespace
