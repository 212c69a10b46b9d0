/*
 * Runs the launcher from start-up checks to exit. LauncherMain handles waiting messages first and
 * calls Tick when the queue is empty and the window is active. Tick advances input and buttons in
 * fixed steps, then draws one frame into the back buffer. The screen turns clicked button ids into
 * calls on the application, while an update runs as a separate job whose reports reach the panel
 * at the start of a Tick. The window procedure is a free function and finds the application
 * through g_app.
 */
#include "launcher/LauncherApp.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "engine/core/DebugPrintf.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "launcher/UpdateFiles.h"
#include "launcher/Updater.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/Time.h"

namespace {

// Owns the banks behind the raw pointers that CreateSpriteBank returns. Those pointers survive
// growth of the vector, since only the unique_ptrs move.
std::vector<std::unique_ptr<CSpriteBank>>& SpriteBanks() {
    static std::vector<std::unique_ptr<CSpriteBank>> banks;
    return banks;
}

// Set by WM_ACTIVATE and read by the message loop, which calls Tick only while it is true.
bool g_active = true;
// Set by the application's constructor and cleared by its destructor. The window is created
// earlier and may be destroyed later, so the window procedure must check it for null.
CLauncherApp* g_app = nullptr;

// The result the desktop's "start this file" gives for an error number: above 32 when the
// program runs, one of the failure codes otherwise.
int ShellResult(int error) {
    switch (error) {
        case 0: return 42;
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EACCES:
        case EPERM: return 5;
        case ENOMEM: return 8;
        case ENOEXEC: return 11;
        // An error not listed becomes 31, which lies in the 26 to 32 range that IsShellFailure
        // accepts, so it still counts as a failure.
        default: return 31;
    }
}

bool IsShellFailure(int code) {
    return code == 2 || code == 3 || code == 5 || code == 8 || code == 11 || (code >= 26 && code <= 32);
}

// A program of the launcher's folder: the name as given, or without ".exe" when only that
// exists (programs carry no extension here).
std::string ProgramPath(const std::string& folder, const std::string& name) {
    const std::string path = folder + name;
    const std::string_view stem = WithoutExeSuffix(name);
    // Equal sizes mean there was no suffix to drop. "ZelqFixer.exe" is tried first, then
    // "ZelqFixer"; when neither exists the name as given comes back, and the caller meets the
    // missing file.
    if (platform::FileExists(path) || stem.size() == name.size()) return path;
    const std::string bare = folder + std::string(stem);
    return platform::FileExists(bare) ? bare : path;
}

}  // namespace

int64_t LauncherWndProc(platform::WindowHandle window, const platform::Message& msg) {
    if (g_app) g_app->HandleMessage(window, msg);
    switch (msg.message) {
        case platform::WM_DESTROY:
            // Quit stops a running update; the quit message posted next is what ends the loop in
            // LauncherMain.
            if (g_app) g_app->Quit();
            platform::PostQuitMessage(0);
            return 0;
        case platform::WM_ACTIVATE:
            // The low word tells whether the window is being activated, and a nonzero high word
            // means it is minimized, which counts as inactive here.
            g_active = platform::LoWord(msg.wParam) != platform::WA_INACTIVE && platform::HiWord(msg.wParam) == 0;
            break;
        case platform::WM_KEYDOWN:
            if (msg.wParam == platform::VK_ESCAPE) platform::PostMessage({platform::WM_CLOSE, 0, 0, 0});
            break;
        default:
            break;
    }
    return platform::DefWindowProc(window, msg);
}

// ---- Shell ------------------------------------------------------------------------------------

int CLauncherShell::StartProgram(const std::string& path) { return platform::StartProgram(path); }

void CLauncherShell::OpenAddress(const std::string& address) { platform::OpenAddress(address); }

std::unique_ptr<platform::FtpClient> CLauncherShell::CreateFtpClient() { return platform::CreateCurlFtpClient(); }

// ---- Screen -----------------------------------------------------------------------------------

bool CLauncherScreen::Init(CLauncherApp& app) {
    m_app = &app;
    m_bank = CLauncherApp::CreateSpriteBank();
    const std::string path = app.MakePath("Data\\Main.bin");
    if (!m_bank->Load(path.c_str())) {
        // Second try with the bare file name, relative to the working directory: "Data\Main.bin"
        // under the program folder becomes "Main.bin".
        const size_t cut = path.find_last_of("\\/");
        m_bank->Load(path.substr(cut == std::string::npos ? 0 : cut + 1).c_str());
    }
    m_backdrop = m_bank->CreateSprite("BackGround");
    m_folder = app.MakePath("");
    m_frame = 0;
    // The results are dropped on purpose: reading the state uses up a press made before the screen
    // was there, which would otherwise count in a later Tick.
    platform::GetAsyncKeyState(platform::VK_LBUTTON);
    platform::GetAsyncKeyState(platform::VK_RBUTTON);
    static const struct {
        int32_t id;
        const char* sprite;
    } kButtons[] = {{kLauncherPlay, "Play"},
                    {kLauncherPublisherSite, "Tervane"},
                    {kLauncherMakerSite, "Orvandel"},
                    {kLauncherUpdate, "Update"},
                    {kLauncherExit, "Exit"}};
    for (const auto& b : kButtons)
        app.GetUIManager().AddElement(new CUIButton(b.id, m_bank->CreateSprite(b.sprite), 0, 0, -1, 0, 0));
    return true;
}

void CLauncherScreen::Update(uint32_t elapsed) {
    m_time += elapsed;
    CUIManager& ui = m_app->GetUIManager();
    const int32_t clicked = ui.GetClickedId();
    if (clicked == -1) return;
    // Put back to normal before the action runs, because RunUpdater draws a frame at once and
    // would otherwise show the button still pressed.
    ui.SetStateIfId(clicked, kUINormal);
    switch (clicked) {
        case kLauncherPlay: m_app->LaunchGame(m_app->GetSettings().gameProgram); break;
        case kLauncherPublisherSite: m_app->OpenSite(m_app->GetSettings().publisherSite); break;
        case kLauncherMakerSite: m_app->OpenSite(m_app->GetSettings().makerSite); break;
        case kLauncherUpdate: m_app->RunUpdater(); break;
        case kLauncherExit: m_app->Quit(); break;
        default: break;
    }
}

void CLauncherScreen::DrawBackdrop(const CImageView& view) {
    if (m_backdrop) m_backdrop->DrawAtPosition(view);
}

// Lets go of the backdrop and the buttons before freeing the bank their sprites came from. m_app
// is null when Init never ran, and freeing a null bank matches nothing.
void CLauncherScreen::Shutdown() {
    m_folder.clear();
    m_backdrop = nullptr;
    if (m_app) m_app->GetUIManager().RemoveAll();
    CLauncherApp::FreeSpriteBank(m_bank);
    m_bank = nullptr;
}

// ---- Application ------------------------------------------------------------------------------

CSpriteBank* CLauncherApp::CreateSpriteBank() {
    SpriteBanks().push_back(std::make_unique<CSpriteBank>());
    return SpriteBanks().back().get();
}

// Erasing the owner destroys the bank, so sprites made from it must be out of use by then. A
// pointer that is not in the list is ignored.
void CLauncherApp::FreeSpriteBank(CSpriteBank* bank) {
    auto& banks = SpriteBanks();
    banks.erase(std::remove_if(banks.begin(), banks.end(), [&](const auto& b) { return b.get() == bank; }),
                banks.end());
}

CLauncherApp::CLauncherApp(const LauncherSettings& settings, CLauncherShell& shell, uint32_t startTime)
    : m_settings(settings), m_shell(shell), m_startTime(startTime) {
    m_backBuffer = CreateSectionDib({kBufferWidth, kBufferHeight}, 15);
    g_app = this;
}

CLauncherApp::~CLauncherApp() {
    // The job is told to stop before anything it may report to is taken down, and the wait is
    // bounded so that a slow server cannot hold up the exit for long.
    m_job.Stop();
    if (!m_job.Wait(CUpdateJob::kStopWaitMs)) DebugPrintf("Launcher: the update did not end in time\n");
    // The panel's sprites belong to the bank, so the panel lets go of them first.
    m_status.Init(nullptr);
    m_screen.Shutdown();
    // The view also refers to the back buffer through its image, so it is emptied before the
    // buffer is released.
    m_view = CImageView{};
    m_backBuffer.Release();
    if (g_app == this) g_app = nullptr;
}

bool CLauncherApp::Init(const std::string& programFolder) {
    m_folder = programFolder;
    // MakePath simply joins folder and name, so the folder must end in a slash. An empty folder
    // stays empty and gives relative paths.
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
    m_lastTick = platform::GetTimeMs();
    // The launcher draws into its own 15-bit buffer.
    SetSpriteDisplayDepth(15);
    if (!m_screen.Init(*this)) return false;
    // Must follow the screen's Init, which creates the bank that the panel draws from.
    m_status.Init(m_screen.m_bank);
    return true;
}

std::string CLauncherApp::MakePath(const std::string& name) const { return m_folder + name; }

void CLauncherApp::Tick() {
    // Once quitting, no more steps run; the close message takes the window down through the window
    // procedure.
    if (m_quit) {
        platform::PostMessage({platform::WM_CLOSE, 0, 0, 0});
        return;
    }
    // What the update reported meanwhile shows from this frame on.
    m_job.DeliverTo(m_status);
    uint32_t now = platform::GetTimeMs();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 gives 32, so Tick sleeps 1 ms and returns.
    int32_t elapsed = int32_t(now - m_lastTick);
    if (elapsed <= int32_t(kTickMs)) {
        platform::SleepMs(uint32_t(std::max<int32_t>(int32_t(kTickMs) - elapsed, 0)));
        return;
    }
    int steps = 0;
    // Each step uses up 33 ms. A delay of 100 ms runs three steps (100, 67, 34) and leaves 1 ms
    // for the next Tick, if the steps themselves take no time.
    while (elapsed > int32_t(kTickMs)) {
        // A button counts while it is down or when it went down since the last look, so a
        // click quicker than a tick still presses; in the first half second nothing counts.
        bool pressed = false;
        if (now - m_startTime > kStartGuardMs) {
            const bool left = platform::GetAsyncKeyState(platform::VK_LBUTTON) != 0;
            const bool right = platform::GetAsyncKeyState(platform::VK_RBUTTON) != 0;
            pressed = left || right;
        } else {
            platform::GetAsyncKeyState(platform::VK_LBUTTON);
            platform::GetAsyncKeyState(platform::VK_RBUTTON);
        }
        int x = 0, y = 0;
        platform::GetCursorPos(x, y);
        // While the panel is open it takes the mouse alone; the buttons behind it get no updates
        // and a pending key waits.
        if (m_status.IsOpen()) {
            m_status.Update(x, y, pressed, float(kTickMs));
        } else {
            m_screen.Update(uint32_t(elapsed));
            if (m_quit) break;
            if (m_resync) {
                // Starting the update or a message box blocked the loop: that time is not caught up.
                m_resync = false;
                m_lastTick = platform::GetTimeMs();
                ++m_ticksRun;
                break;
            }
            m_ui.Update(float(kTickMs));
            m_ui.OnMouse(x, y, pressed ? 1 : 0);
            if (m_keyPending) {
                m_ui.OnKey(m_keyCode, m_keyChar);
                m_keyPending = 0;
            }
        }
        m_lastTick += kTickMs;
        ++m_ticksRun;
        now = platform::GetTimeMs();
        elapsed = int32_t(now - m_lastTick);
        // After a stall of one second, six steps cover 198 ms and the remaining 802 ms or so are
        // skipped, so the launcher does not race to catch up.
        if (++steps >= kMaxCatchUpSteps && elapsed > int32_t(kTickMs)) {
            m_lastTick = now;  // the rest of the backlog is dropped
            break;
        }
    }
    Render();
}

// Fills in the view afresh and draws back to front: backdrop, buttons, then the status panel on
// top. WM_PAINT calls it too, outside Tick.
void CLauncherApp::Render() {
    if (!m_backBuffer) return;
    CDib* dib = m_backBuffer.Get();
    m_view.bits = dib->Pixels();
    m_view.width = kBufferWidth;
    m_view.height = kBufferHeight;
    m_view.pitch = dib->Stride();
    m_view.bitsPerPixel = 15;
    m_view.image = m_backBuffer;
    m_screen.DrawBackdrop(m_view);
    m_ui.Draw(m_view, 0, 0);
    m_status.Draw(m_view);
    Present();
}

// The pitch passed is that of the 640-pixel buffer, so rows line up although only 400 by 300
// pixels are shown.
void CLauncherApp::Present() {
    // Only the part of the buffer that fits the window shows.
    platform::PresentRgb555(reinterpret_cast<const uint16_t*>(m_view.bits), kClientWidth, kClientHeight,
                            size_t(m_view.pitch));
}

int64_t CLauncherApp::HandleMessage(platform::WindowHandle, const platform::Message& msg) {
    switch (msg.message) {
        case platform::WM_PAINT: Render(); break;
        case platform::WM_KEYDOWN:
            // There is one slot for keys: a later key or character replaces the one waiting, and
            // Tick hands over what is there at its next step with the panel closed.
            m_keyCode = int32_t(msg.wParam);
            m_keyChar = 0;
            m_keyPending = 1;
            break;
        case platform::WM_CHAR:
            m_keyCode = 0;
            m_keyChar = uint8_t(msg.wParam);
            m_keyPending = 1;
            break;
        default: break;
    }
    return 1;
}

// A start error of 0 maps to 42 and sets m_quit, so the launcher closes behind the game. ENOENT
// maps to 2, which shows the box and keeps the launcher open.
bool CLauncherApp::LaunchGame(const std::string& file) {
    const int result = ShellResult(m_shell.StartProgram(ProgramPath(m_folder, file)));
    if (IsShellFailure(result)) {
        platform::MessageBox("Game not found.", "ERROR", platform::MB_ICONERROR);
        m_resync = true;
        return false;
    }
    m_quit = 1;
    return true;
}

void CLauncherApp::OpenSite(const std::string& address) { m_shell.OpenAddress(address); }

void CLauncherApp::RunUpdater() {
    if (m_job.Running()) return;
    m_status.Open();
    // Drawn right away so that the opened panel is visible before the job is started.
    Render();
    UpdateRequest request;
    request.login.host = m_settings.updateHost;
    request.login.port = m_settings.updatePort;
    request.login.user = m_settings.updateUser;
    request.login.password = m_settings.updatePassword;
    request.updateFolder = m_settings.updateFolder;
    std::string local = m_folder;
    // The job gets the folder without its final slash: "/games/" becomes "/games", while the root
    // "/" is kept. An empty folder means the working directory.
    if (local.size() > 1 && local.back() == '/') local.pop_back();
    request.localFolder = local.empty() ? platform::GetCurrentDirectory() : local;
    request.protectedNames = {m_settings.gameProgram, m_settings.fixerProgram, m_settings.launcherProgram,
                              kLauncherSettingsFile};
    if (!m_job.Start(m_shell.CreateFtpClient(), std::move(request))) {
        // Without a thread there is no update: the panel says so as for a missing network.
        CUpdater none(nullptr, &m_status, {});
        none.Connect({});
        none.Disconnect();
    }
    m_resync = true;
}

// Reached from the Exit button and from WM_DESTROY, so it may run twice. It only asks the job to
// stop; the destructor does the waiting.
void CLauncherApp::Quit() {
    m_quit = 1;
    m_job.Stop();
}

// ---- Program ----------------------------------------------------------------------------------

bool StartFixerInstead(const std::string& folder, const LauncherSettings& settings, CLauncherShell& shell) {
    const std::string fixer = ProgramPath(folder, settings.fixerProgram);
    if (!platform::FileExists(fixer)) return false;
    // Only a fixer no one else could have put there runs in the launcher's place.
    if (!platform::IsProtectedRegularFile(fixer)) {
        DebugPrintf("Launcher: %s may be changed by other users and is not started\n", fixer.c_str());
        return false;
    }
    if (shell.StartProgram(fixer) != 0) DebugPrintf("Launcher: %s did not start\n", fixer.c_str());
    return true;
}

int LauncherMain(CLauncherShell& shell) {
    std::string folder = platform::GetProgramFolder();
    platform::SetCurrentDirectory(folder);
    if (folder.empty() || folder.back() != '/') folder += '/';
    const LauncherSettings settings = LoadLauncherSettings(folder + kLauncherSettingsFile);

    // One launcher per folder, and none beside a running game: the one already there comes to
    // the front instead.
    platform::SingleInstance self;
    if (self.Acquire(settings.windowClass) == platform::SingleInstance::Result::AlreadyRunning) return 0;
    {
        // Held only for this check. The inner scope gives the game's name up again, so that a game
        // started from here can take it.
        platform::SingleInstance game;
        if (game.Acquire(settings.gameWindowClass) == platform::SingleInstance::Result::AlreadyRunning) return 0;
    }

    const uint32_t start = platform::GetTimeMs();
    platform::GetAsyncKeyState(platform::VK_LBUTTON);
    platform::GetAsyncKeyState(platform::VK_RBUTTON);

    if (StartFixerInstead(folder, settings, shell)) return -1;
    // An update cut short (a crash, a kill, a power cut) goes in whole or not at all before the
    // player can start the game.
    if (!CUpdater::RecoverInterrupted(folder.substr(0, folder.size() - 1)))
        DebugPrintf("Launcher: an interrupted update could not be finished or undone\n");

    // Set before the window is created, so that an activation message arriving during creation is
    // not overwritten.
    g_active = true;
    platform::WindowHandle window = platform::CreateMainWindow(settings.windowTitle, CLauncherApp::kClientWidth,
                                                               CLauncherApp::kClientHeight, LauncherWndProc);
    if (!window) {
        DebugPrintf("Launcher: the window could not be created\n");
        return 0;
    }
    platform::SetRaiseRequestPoller([&self] { return self.PollRaiseRequest(); });
    // Declared after self and before the application, so on every return the application goes
    // first, then the poller that refers to self, then the window if it still exists, and self
    // last.
    struct CloseAtExit {
        platform::WindowHandle window;
        ~CloseAtExit() {
            platform::SetRaiseRequestPoller(nullptr);
            if (platform::IsWindow(window)) platform::DestroyWindow(window);
        }
    } closeAtExit{window};

    auto app = std::make_unique<CLauncherApp>(settings, shell, start);
    app->window = window;
    if (!app->HasBackBuffer() || !app->Init(folder)) return 0;

    int code = 0;
    platform::Message msg;
    for (;;) {
        if (platform::PeekMessage(msg)) {
            if (!platform::GetMessage(msg)) {
                code = int(msg.wParam);
                break;
            }
            platform::TranslateMessage(msg);
            platform::DispatchMessage(msg);
        } else if (g_active) {
            app->Tick();
            platform::ReapStartedPrograms();
        } else {
            // An inactive launcher sleeps between looks at the queue instead of spinning. Update
            // reports wait too, since only Tick delivers them.
            platform::SleepMs(10);
        }
    }
    // Destroyed here while the window still exists; g_app is null afterwards, so the window's last
    // messages no longer reach the application.
    app.reset();
    return code;
}
