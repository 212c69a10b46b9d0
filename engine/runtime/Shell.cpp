/*
 * Drives the game from process entry to exit. WinMain takes the single-instance lock, opens the
 * window, has InitApplication build the engine objects through the CShellServices hooks, then
 * alternates one queued message with one RunFrame pass until either ends the loop. RunFrame turns
 * elapsed milliseconds into fixed ticks and a render, while MainWindowProc writes input into the
 * current world. These share g_shell and the current world; a null world means the game is shut
 * down, and message handling can cause that, so the world is fetched again afterwards.
 * EnsureSoftwareRasterizer and CreateRasterizerFromSettings hand the display back and forth
 * through SoftwareRasterizerPending.
 */
#include "engine/runtime/Shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/CommandLine.h"
#include "engine/core/DebugPrintf.h"
#include "engine/core/Tokenizer.h"
#include "engine/runtime/DebugWords.h"
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Settings.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/ui/SpriteBank.h"
#include "platform/FileSystem.h"
#include "platform/ProcessExit.h"
#include "platform/Random.h"
#include "platform/SingleInstance.h"
#include "platform/Time.h"

// Defined here, where CameraView.h is included, because the unique_ptr to CCameraView needs the
// complete type to destroy it; Shell.h has just a forward declaration.
ShellState::ShellState() = default;
ShellState::~ShellState() = default;

namespace {

// An optional so that ResetShellState can destroy the state and build a new one in the same place;
// it is filled from the start, so code here dereferences it without a check.
std::optional<ShellState> g_shell{std::in_place};
CShellServices* g_services = nullptr;

// The tick's time step, computed in single precision.
const float kTickSeconds = float(TickLength) * 0.001f;

CSettings& Settings() { return *GetSettings(); }

// Clears the current pointer and the renderer's two pointers before the delete, so neither still
// refers to the rasterizer while it is destroyed. The renderer must still exist here or
// g_shell->renderer must be null.
void DeleteCurrentRasterizer() {
    CRasterizerInterface* old = GetCurrentRasterizer();
    SetCurrentRasterizer(nullptr);
    if (g_shell->renderer && (g_shell->renderer->rasterizer == old || g_shell->renderer->defaultRasterizer == old)) {
        g_shell->renderer->rasterizer = nullptr;
        g_shell->renderer->defaultRasterizer = nullptr;
    }
    if (old) ShellServices().DeleteRasterizer(old);
}

void UpdateDisplayBitDepth(CRasterizerInterface* rasterizer) {
    if (!rasterizer) return;
    const CSurfaceDesc* desc = rasterizer->GetBackBufferDesc();
    if (!desc) return;
    // A green mask of 0x3E0 has five bits, the 15-bit layout, which two bytes per pixel would
    // report as 16. With other masks the bytes decide: 2 give 16, 4 give 32.
    DisplayBitDepth = desc->greenMask == 0x3E0 ? 15 : int32_t(desc->bytesPerPixel * 8);
}

// The client area is the frame the rasterizer draws: screens centre themselves on it, and the
// mouse arrives in its pixels, whatever the window's size.
void SetClientArea(int width, int height) {
    // If the platform refuses the size, the world keeps its old one, so the two do not drift
    // apart.
    if (!platform::SetClientSize(width, height)) return;
    if (CGameWorld* world = GetGameWorld()) world->SetClientSize(width, height);
}

// Makes the rasterizer current, attaches it to the renderer with its scale back at 1, and
// refreshes DisplayBitDepth. A null rasterizer leaves the old bit depth standing; a null view is
// what the start-up software rasterizer passes.
void InstallRasterizer(CRasterizerInterface* rasterizer, CCameraView* view) {
    SetCurrentRasterizer(rasterizer);
    if (g_shell->renderer) {
        g_shell->renderer->scaleValue = 1.0f;
        ShellServices().AttachDevice(g_shell->renderer, rasterizer, view, GetGameWorld());
    }
    UpdateDisplayBitDepth(rasterizer);
}

// Words on the command line, compared as whole tokens without regard to case.
void ReadCommandLineWords(bool& windowedByPvs) {
    const std::string& line = GetArgumentsLine();
    const char* text = line.c_str();
    windowedByPvs = false;
    if (HasTextKey(text, "safemode")) g_shell->SafeMode = true;
    // Both words must be present for pvs to count, and a pvs value of -1 leaves the flag false.
    // InitApplication turns the flag into windowed mode.
    if (HasTextKey(text, "pvs") && HasTextKey(text, "rays")) {
        const int32_t pvs = WholeNumberAfterWord(line, "pvs");
        (void)NumberAfterWord(line, "rays");
        if (pvs != -1) windowedByPvs = true;
    }
    // "-r", "-n", "childa", "childb" and "-l0".."-l19" are accepted and change nothing.
}

// Empties the queue between ticks. When GetMessage returns false the whole application is shut
// down here, and a dispatched WM_DESTROY does the same, so the caller must not use a world pointer
// it held before the call.
void PumpWaitingMessages() {
    platform::Message msg;
    while (platform::PeekMessage(msg)) {
        if (!platform::GetMessage(msg)) {
            ShutdownApplication();
            return;
        }
        platform::TranslateMessage(msg);
        platform::DispatchMessage(msg);
    }
}

// Cheats: Pause freezes the game until it is pressed again; the frozen time is not caught up.
// A window close (or a quit) ends the pause too, and is left queued for the message loop.
void HandlePause() {
    if (!CheatsOn || !platform::WasKeyPressed(platform::VK_PAUSE)) return;
    const uint32_t start = platform::GetTimeMs();
    if (!platform::IsKeyDown(platform::VK_PAUSE)) {
        for (;;) {
            // The normal message loop is not running during the pause, so events are pumped here
            // for the key test and the close test to see anything new.
            platform::PumpEvents();
            if (platform::WasKeyPressed(platform::VK_PAUSE)) break;
            if (!platform::IsWindow(g_shell->MainWindow)) break;
            if (platform::IsMessageQueued(platform::WM_CLOSE) || platform::IsMessageQueued(platform::WM_QUIT)) break;
            platform::SleepMs(10);
        }
    }
    // Moving the base by the length of the pause leaves the elapsed time as it was: a pause from
    // 1000 to 6000 ms shifts it by 5000, and no ticks fall due for those five seconds.
    g_shell->FrameTimeBase += platform::GetTimeMs() - start;
}

}  // namespace

// ---- Services ---------------------------------------------------------------------------------

ShellState& Shell() { return *g_shell; }

void SetShellServices(CShellServices* services) { g_services = services; }

// Looked up on every call, so a replacement takes effect at the next one. Functions that keep the
// reference, such as ShutdownApplication, finish with the services they began with.
CShellServices& ShellServices() {
    static CShellServices defaults;
    return g_services ? *g_services : defaults;
}

// This and the three getters below return null until InitApplication has made the object and again
// after ShutdownApplication.
CRenderer* GetShellRenderer() { return g_shell->renderer; }
CResourceManager* GetShellResourceManager() { return g_shell->registry; }
CInputMan* GetShellInputManager() { return g_shell->input; }
CSoundMan* GetShellSoundManager() { return g_shell->sound; }

// ---- Start-up ---------------------------------------------------------------------------------

bool SetWorkingDirectoryFromCommandLine() {
    return platform::SetCurrentDirectory(platform::GetProgramFolder());
}

bool RegisterMainWindowClass(void*) {
    // No class registry and no accessibility shortcuts to switch off here.
    return true;
}

bool CreateMainWindow(void*, int) {
    g_shell->MainWindow = platform::CreateMainWindow(MainWindowClassName, ClientWidth, ClientHeight,
                                            MainWindowProc);
    return g_shell->MainWindow != nullptr;
}

// Acquires in order: command line, working directory, instance lock, window, engine objects. A
// second copy leaves with 0 before the stale files are removed, because the running copy could
// still be using them.
int WinMain(void* instance, void*, const char* commandLine, int showCommand) {
    g_shell->MainInstance = instance;
    // The argument is a fallback; a command line recorded earlier is kept.
    if (commandLine && GetProcessCommandLine().empty()) SetProcessCommandLine(commandLine);
    // The lock is named after the program's folder, so the working directory comes first.
    ShellServices().SetWorkingDirectory();
    if (g_shell->instanceLock.Acquire(MainWindowClassName) == platform::SingleInstance::Result::AlreadyRunning) {
        return 0;
    }
    // No other copy runs here now: what a replace cut short (settings.dat's temporary, the game's
    // profiles and saved parks) can go.
    platform::RemoveStaleTemporaryFiles("");
    if (StartupCleanup cleanup = GetStartupCleanup()) cleanup();
    platform::SetRaiseRequestPoller([] { return g_shell->instanceLock.PollRaiseRequest(); });

    // Its destructor runs on each return below, including a failed window creation. The poller
    // goes first because it reads the instance lock, which is released last.
    struct CloseWindowAtExit {
        ~CloseWindowAtExit() {
            platform::SetRaiseRequestPoller(nullptr);
            if (platform::IsWindow(g_shell->MainWindow)) platform::DestroyWindow(g_shell->MainWindow);
            g_shell->MainWindow = nullptr;
            g_shell->instanceLock.Release();
        }
    } closeAtExit;

    // A program that could not open its window failed, and says so in its exit code.
    if (!RegisterMainWindowClass(instance) || !CreateMainWindow(instance, showCommand)) return platform::kExitFailure;
    InitApplication(g_shell->MainWindow, instance);
    // One frame runs before any message is taken; a zero here means that start-up left no world or
    // no layers.
    if (!RunFrame()) return ProgramExitCode();
    platform::Message msg;
    // Takes at most one message per pass, so a busy queue cannot hold up the frames. RunFrame
    // sleeps while no tick is due, and drains the rest of the queue after each tick.
    for (;;) {
        if (platform::PeekMessage(msg)) {
            if (!platform::GetMessage(msg)) break;
            platform::TranslateMessage(msg);
            platform::DispatchMessage(msg);
        }
        if (!RunFrame()) return ProgramExitCode();
    }
    ShutdownApplication();
    return ProgramExitCode();
}

// Builds the game in dependency order: settings, renderer, world, software rasterizer, resources,
// input, sound, then the first screen. The world comes before the rasterizer so that SetClientArea
// can pass the size on to it.
void InitApplication(platform::WindowHandle window, void* instance) {
    InitBitmapDatabase();
    CShellServices& services = ShellServices();
    CSettings& settings = *GetSettings();
    settings.Load();
    settings.ResetKeyBindings();
    SetSettings(&settings);
    NoteScreenSize();

    bool windowedByPvs = false;
    ReadCommandLineWords(windowedByPvs);

    g_shell->renderer = services.CreateRenderer();
    // Any nonzero value means the software rasterizer is still owed; EnsureSoftwareRasterizer
    // below acts on it and sets it to 0.
    g_shell->SoftwareRasterizerPending = 0xFF;

    // Keys held while the program starts count from here on.
    platform::PumpEvents();
    CGameWorld* world = services.CreateWorld(window, instance);
    SetCurrentWorld(world);
    if (world) {
        world->SetClientSize(ClientWidth, ClientHeight);
        // G held down or tapped during start-up begins the level tour at index 0, provided
        // DebugGameOn is set.
        const bool gDown = platform::IsKeyDown('G');
        const bool gPressed = platform::WasKeyPressed('G');
        if (DebugGameOn && (gDown || gPressed)) {
            g_shell->LevelTourActive = true;
            g_shell->LevelTourIndex = 0;
        }
        world->renderer = g_shell->renderer;
    }

    platform::srand(0);
    // F12 flips the stored mode first and the pvs word then forces a window, so pvs wins: stored 0
    // with both becomes 1, then 0. The save below makes the result last beyond this run.
    if (platform::IsKeyDown(platform::VK_F12)) settings.fullScreen = settings.fullScreen ? 0 : 1;
    if (windowedByPvs) settings.fullScreen = 0;
    if (settings.fullScreen) platform::SetBorderless(true);
    settings.Save();

    EnsureSoftwareRasterizer();

    // Without its data folder the program has nothing to show: it says so instead of opening a
    // black window.
    const bool haveData = platform::DirectoryExists(kDataFolder);
    // Start-up carries on after the message box, but no first screen is added. With no layers in
    // the world, the first RunFrame shuts everything down and WinMain returns the failure code.
    if (!haveData) EndProgramForMissingData(kDataFolder);

    g_shell->registry = services.CreateResourceManager();
    // The folders are scanned before the sound manager receives the registry.
    services.ScanDataFolders(g_shell->registry);
    g_shell->input = services.CreateInputManager(instance, window);
    g_shell->sound = services.CreateSoundManager(g_shell->registry, window, settings);
    settings.ApplyToInputManager(g_shell->input);
    if (g_shell->renderer) g_shell->renderer->scaleFactor = settings.detail[5];
    if (world) services.ConnectWorld(world, g_shell->registry, g_shell->input, g_shell->sound, g_shell->renderer);

    // The clock base is set after the loading above, so the time spent there does not turn into
    // ticks.
    g_shell->FrameTimeBase = platform::GetTimeMs();
    platform::ShowCursor(false);

    if (world && haveData) {
        // Added last, so the screen's creator finds the world connected and the shell's getters
        // filled.
        if (CGameActionLayer* first = services.CreateFirstScreen()) world->AddLayerAtBottom(first);
    }
}

// ---- Frame ------------------------------------------------------------------------------------

int RunFrame() {
    // Runs the ticks that are due, at most MaxTicksPerFrame, then renders once. Returns 0 when the
    // world is gone or has no layers, and 1 in the other cases, including passes that do nothing.
    CGameWorld* world = GetGameWorld();
    if (!world) return 0;
    if (!world->HasLayers()) {
        ShutdownApplication();
        return 0;
    }
    const uint32_t now = platform::GetTimeMs();
    if (!g_shell->ApplicationActive) {
        // While inactive, the base follows the clock so that the elapsed time stays frozen: with
        // 20 ms elapsed and the clock at 5000 the base becomes 4980, and play resumes 20 ms into a
        // tick.
        g_shell->FrameTimeBase = now - g_shell->FrameElapsed;
        return 1;
    }
    // Signed, so that a base ahead of the clock gives a negative time instead of a huge one. An
    // elapsed 100 ms makes 3 ticks due; 300 ms makes 9, of which 6 run.
    const int32_t elapsed = int32_t(now - g_shell->FrameTimeBase);
    g_shell->FrameElapsed = uint32_t(elapsed);
    const int32_t ticksDue = elapsed / int32_t(TickLength);
    const int32_t ticksToRun = std::min(ticksDue, MaxTicksPerFrame);
    if (ticksDue < 1) {
        // Never more than one tick: a base set ahead of the clock must not stall the loop.
        platform::SleepMs(uint32_t(std::clamp<int32_t>(int32_t(TickLength) - elapsed, 0, int32_t(TickLength))));
        return 1;
    }

    CShellServices& services = ShellServices();
    const double tickStart = services.StopwatchSeconds();
    for (int32_t i = 0; i < ticksToRun; ++i) {
        // Cleared ahead of the tick, so a tooltip lasts only if the tick sets it again.
        world->SetTooltipText(nullptr);
        world->Tick(kTickSeconds);
        PumpWaitingMessages();
        // The messages just handled may have shut the application down and deleted the world.
        world = GetGameWorld();
        if (!world) return 0;
        int x = 0, y = 0;
        platform::GetCursorPos(x, y);
        world->cursorX = x;
        world->cursorY = y;
        world->leftClicked = false;
        world->rightClicked = false;
    }
    const double tickSeconds = services.StopwatchSeconds() - tickStart;

    // Checked again because a message handled between the ticks may have deactivated the window.
    if (ticksToRun > 0 && g_shell->ApplicationActive) {
        const double renderStart = services.StopwatchSeconds();
        world->Render(g_shell->renderer);
        const double renderSeconds = services.StopwatchSeconds() - renderStart;
        const double timePerTick = tickSeconds / ticksToRun;
        CRasterizerInterface* rasterizer = GetCurrentRasterizer();
        if (rasterizer && rasterizer->IsWindowed()) {
            // Counts the work of ticking and rendering, not the sleep between frames, so the title
            // can show a rate above the real one: 4 ms of ticks and 6 ms of rendering read as 100.
            const double frameSeconds = ticksToRun * timePerTick + renderSeconds;
            // An unmeasurably short frame reports 0 rather than an infinite rate.
            const int framerate = frameSeconds > 0.0 && 1.0 / frameSeconds < 2147483647.0
                                      ? int(1.0 / frameSeconds) : 0;
            char title[256];
            std::snprintf(title, sizeof title,
                          "Render Time = %fms, Ticks Per Frame = %d, Time Per Tick = %fms, Framerate = %d",
                          renderSeconds * 1000.0, int(ticksToRun), timePerTick * 1000.0, framerate);
            platform::SetWindowTitle(title);
        }
    }

    // After a capped frame the base is set one tick back, so a single tick is due at once.
    // Otherwise it advances by the ticks run and keeps the remainder: 100 ms runs 3 ticks, moves
    // the base by 99 and leaves 1 ms for the next pass.
    if (ticksDue > ticksToRun) {
        g_shell->FrameTimeBase = platform::GetTimeMs() - TickLength;  // drop the backlog
    } else {
        g_shell->FrameTimeBase += TickLength * uint32_t(ticksToRun);
    }
    HandlePause();
    return 1;
}

// ---- Rasterizer switching ---------------------------------------------------------------------

void EnsureSoftwareRasterizer() {
    // Does nothing unless a switch back is pending, so repeated calls are cheap. The old
    // rasterizer is deleted before the new one is made, and the display returns to 640 by 480
    // windowed or full screen as the settings say.
    if (!g_shell->SoftwareRasterizerPending) return;
    DeleteCurrentRasterizer();
    DisplayDescription display;
    for (float& d : display.detail) d = 1.0f;
    display.fullScreen = Settings().fullScreen;
    display.width = ClientWidth;
    display.height = ClientHeight;
    display.bitsPerPixel = 16;
    display.rasterizer = RasterizerKindSoftware;
    SetClientArea(ClientWidth, ClientHeight);
    CRasterizerInterface* rasterizer =
        ShellServices().CreateRasterizer(RasterizerKindSoftware, g_shell->MainWindow, display, false);
    InstallRasterizer(rasterizer, nullptr);
    g_shell->SoftwareRasterizerPending = 0;
}

// Replaces the start-up rasterizer with the one the settings ask for. The pending flag set at the
// end blocks a second call until EnsureSoftwareRasterizer has switched back; the default view is
// made even when the call returns early.
void CreateRasterizerFromSettings() {
    if (!g_shell->defaultView) g_shell->defaultView = std::make_unique<CCameraView>();
    if (!GetCurrentRasterizer() || g_shell->SoftwareRasterizerPending) return;
    DeleteCurrentRasterizer();
    // Must come before DrawnSize, which is limited by the screen size noted here.
    NoteScreenSize();
    DisplayDescription display = Settings().GetDisplayDescription();
    const uint32_t kind = display.rasterizer == RasterizerKindHardware ? RasterizerKindHardware
                                                                        : RasterizerKindSoftware;
    // A size the screen cannot show whole is not set: the level is drawn at the largest offered
    // size that fits, and the settings keep the choice.
    const ScreenSize drawn = Settings().DrawnSize();
    // Changes the local description alone, so the size chosen in the settings survives.
    if (drawn.width != display.width || drawn.height != display.height) {
        if (kind == RasterizerKindSoftware && display.fullScreen)
            DebugPrintf("CSoftwareRasterizer: Cannot SetDisplayMode DDraw! w=%d, h=%d, bpp=%d\n", int(display.width),
                        int(display.height), int(display.bitsPerPixel));
        display.width = drawn.width;
        display.height = drawn.height;
    }
    // The level is drawn at the size of the settings, in a window as on the full screen.
    SetClientArea(int(display.width), int(display.height));
    CRasterizerInterface* rasterizer = ShellServices().CreateRasterizer(kind, g_shell->MainWindow, display, g_shell->SafeMode);
    // The renderer's own view outlives the switch, since DeleteCurrentRasterizer clears its
    // rasterizer pointers and not the view.
    CCameraView* view = g_shell->renderer && g_shell->renderer->view ? g_shell->renderer->view : g_shell->defaultView.get();
    InstallRasterizer(rasterizer, view);
    // A full screen without that mode draws at the size of the mode it took.
    const CSurfaceDesc* desc = rasterizer && !rasterizer->IsWindowed() ? rasterizer->GetBackBufferDesc() : nullptr;
    if (desc) SetClientArea(int(desc->width), int(desc->height));
    g_shell->SoftwareRasterizerPending = 1;
}

void NoteScreenSize() {
    int w = 0, h = 0;
    platform::GetScreenSize(w, h);
    Settings().screenWidth = uint32_t(w);
    Settings().screenHeight = uint32_t(h);
}

// ---- Shutdown ---------------------------------------------------------------------------------

void EndProgramForMissingData(const char* path) {
    const std::string where = platform::GetCurrentDirectory() + "/" + path;
    // Anything found at the path, file or folder, is reported as damaged; otherwise it is missing.
    const bool present = platform::FileExists(path) || platform::DirectoryExists(path);
    if (present) {
        DebugPrintf("Damaged Data File: '%s' - Cannot Be Loaded!\n", path);
    } else {
        ReportMissingFile(path);
    }
    const std::string text = "The game cannot go on: \"" + where + "\" is " +
                             (present ? "damaged." : "missing.") +
                             "\n\nPlease reinstall the game.";
    platform::ShowCursor(true);
    platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
    // Kept in the shell because ShutdownApplication later posts a quit with 0; WinMain returns
    // this field, not the value in the message.
    g_shell->exitCode = platform::kExitFailure;
    platform::PostQuitMessage(g_shell->exitCode);
}

int ProgramExitCode() { return g_shell->exitCode; }

// Reached from the message loops, an empty world and WM_DESTROY. The first call that finds a world
// does the work, and the null world it leaves turns later calls into no-ops.
void ShutdownApplication() {
    CGameWorld* world = GetGameWorld();
    if (!world) return;
    CShellServices& services = ShellServices();
    // Layers close first, while the sound, registry and renderer they may use still exist.
    world->CloseAllLayers();
    world->ForgetGameLogic();
    // Sounds are unloaded before the registry is deleted; the manager itself goes later.
    if (g_shell->sound) services.UnloadSounds(g_shell->sound);
    // The world's own objects may still look at it while it is deleted.
    services.DeleteWorld(world);
    SetCurrentWorld(nullptr);
    if (g_shell->registry) services.DeleteResourceManager(g_shell->registry);
    g_shell->registry = nullptr;
    // Has to precede the renderer's deletion, as it writes to the renderer's pointers.
    DeleteCurrentRasterizer();
    if (g_shell->renderer) services.DeleteRenderer(g_shell->renderer);
    g_shell->renderer = nullptr;
    if (g_shell->sound) services.DeleteSoundManager(g_shell->sound);
    g_shell->sound = nullptr;
    if (g_shell->input) services.DeleteInputManager(g_shell->input);
    g_shell->input = nullptr;
    ClearBitmapDatabase();
    DebugPrintf("Program should quit normally now...\n");
    platform::ShowCursor(true);
    platform::PostQuitMessage(0);
}

// ---- Window procedure -------------------------------------------------------------------------

int64_t MainWindowProc(platform::WindowHandle window, const platform::Message& msg) {
    using namespace platform;
    switch (msg.message) {
    case WM_CREATE:
    case WM_DISPLAYCHANGE:
    case WM_COMMAND:
    case WM_MOVE:
    case WM_SIZE:
    case WM_PAINT:
        return 0;
    case WM_DESTROY:
        ShutdownApplication();
        return 0;
    case WM_ACTIVATE:
        OnActivateMessage(window, msg.wParam);
        return 0;
    case WM_CLOSE:
    case WM_QUIT:
        // Closing just destroys the window; the teardown itself belongs to the WM_DESTROY case.
        DestroyWindow(window);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero tells the system that the background is dealt with, so it does not paint over
        // the frame.
        return 1;
    case WM_KEYDOWN:
        // Key and character messages share one handler, with the unused argument zero to tell them
        // apart.
        OnKeyMessage(uint32_t(msg.wParam), 0);
        return 0;
    case WM_CHAR:
        OnKeyMessage(0, uint32_t(msg.wParam));
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
        OnMouseMessage(window, msg.message, msg.wParam, msg.lParam);
        return 0;
    default:
        return DefWindowProc(window, msg);
    }
}

void OnActivateMessage(platform::WindowHandle, uint64_t wParam) {
    g_shell->ApplicationActive = platform::LoWord(wParam) != platform::WA_INACTIVE && platform::HiWord(wParam) == 0;
    // Needs the previous minimised flag, so it is worked out before the next line overwrites it.
    // Minimising (low word 0, high word 1) sets the flag; a later activation (1, 0) then counts as
    // restored.
    const bool restored = g_shell->minimised && g_shell->ApplicationActive;
    g_shell->minimised = platform::HiWord(wParam) != 0;
    CGameWorld* world = GetGameWorld();
    if (world && world->renderer) {
        DebugPrintf("MainLoop: Flushing all textures on window activation!\n");
        CRasterizerInterface* rasterizer = GetCurrentRasterizer();
        if (rasterizer) rasterizer->FlushTextureCache();
        // Coming back from minimised is where a hardware device is lost and comes back: reset it
        // if it can be, and show a cleared frame until the game draws again.
        if (rasterizer && restored) rasterizer->RestoreDevice();
    }
}

void OnMouseMessage(platform::WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam) {
    using namespace platform;
    CGameWorld* world = GetGameWorld();
    if (!world) return;
    const bool button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
                        message == WM_RBUTTONDOWN || message == WM_RBUTTONUP ||
                        message == WM_MBUTTONDOWN || message == WM_MBUTTONUP;
    // Button messages record where they happened. Plain movement stores nothing here, because
    // RunFrame samples the cursor after each tick.
    if (button) {
        world->buttonX = LoWord(uint64_t(lParam));
        world->buttonY = HiWord(uint64_t(lParam));
    }
    switch (message) {
    case WM_LBUTTONDOWN: world->leftButtonDown = true; break;
    // A click is registered on release, not on press.
    case WM_LBUTTONUP:
        world->leftButtonDown = false;
        world->leftClicked = true;
        break;
    case WM_RBUTTONDOWN: world->rightButtonDown = true; break;
    case WM_RBUTTONUP:
        world->rightButtonDown = false;
        world->rightClicked = true;
        break;
    case WM_MOUSEWHEEL: {
        const int delta = GetWheelDelta(wParam);
        if (delta > 0) world->wheelUp = true;
        if (delta < 0) world->wheelDown = true;
        break;
    }
    default: break;
    }
}

void OnKeyMessage(uint32_t virtualKey, uint32_t character) {
    if (!GetGameWorld()) return;
    ShellServices().PostKeyboardPress(g_shell->input, virtualKey, character);
    // Character messages pass zero here and so leave the last key and its time alone.
    if (virtualKey) {
        g_shell->LastKeyCode = virtualKey;
        g_shell->LastKeyTime = platform::GetTimeMs();
    }
}

void ResetShellState() {
    ShutdownApplication();
    // Needed when no world existed, because ShutdownApplication then returns without touching the
    // rasterizer.
    DeleteCurrentRasterizer();
    if (platform::IsWindow(g_shell->MainWindow)) platform::DestroyWindow(g_shell->MainWindow);
    DisplayBitDepth = 0;
    platform::SetRaiseRequestPoller(nullptr);
    // Comes last, since the steps above read the old state; it also destroys the default view and
    // the instance lock. Services set through SetShellServices stay in force.
    g_shell.emplace();
}
