// The launcher program: one small window with a picture and five buttons that start the game,
// open the publisher's and the maker's web sites, update the game's files and quit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/ui/ImageView.h"
#include "engine/ui/UIManager.h"
#include "launcher/LauncherSettings.h"
#include "launcher/UpdateJob.h"
#include "launcher/UpdateStatusPanel.h"
#include "platform/Ftp.h"
#include "platform/Window.h"

class CSprite;
class CSpriteBank;
class CLauncherApp;

// What the launcher asks of the desktop; tests put a fake in its place.
class CLauncherShell {
public:
    virtual ~CLauncherShell() = default;
    // Starts a program file with no arguments in the launcher's folder: 0 when it runs, else the
    // system's error number.
    virtual int StartProgram(const std::string& path);
    virtual void OpenAddress(const std::string& address);
    virtual std::unique_ptr<platform::FtpClient> CreateFtpClient();
};

// Button ids of the screen.
enum LauncherButton : int32_t {
    kLauncherPlay = 1,
    kLauncherPublisherSite = 2,
    kLauncherMakerSite = 3,
    kLauncherUpdate = 4,
    kLauncherExit = 10,
};

class CLauncherScreen {
public:
    bool Init(CLauncherApp& app);
    void Update(uint32_t elapsed);
    void DrawBackdrop(const CImageView& view);
    void Shutdown();

    uint32_t m_time = 0;
    CSprite* m_backdrop = nullptr;
    int32_t m_frame = 0;
    CSpriteBank* m_bank = nullptr;
    std::string m_folder;

private:
    CLauncherApp* m_app = nullptr;
};

class CLauncherApp {
public:
    static constexpr int kBufferWidth = 640;
    static constexpr int kBufferHeight = 480;
    static constexpr int kClientWidth = 400;
    static constexpr int kClientHeight = 300;
    static constexpr uint32_t kTickMs = 33;
    // Catch-up after a stall runs at most this many steps; the rest of the backlog is dropped.
    static constexpr int kMaxCatchUpSteps = 6;
    // Presses in the first half second after start-up count for nothing.
    static constexpr uint32_t kStartGuardMs = 500;

    CLauncherApp(const LauncherSettings& settings, CLauncherShell& shell, uint32_t startTime);
    ~CLauncherApp();
    CLauncherApp(const CLauncherApp&) = delete;
    CLauncherApp& operator=(const CLauncherApp&) = delete;

    // programFolder: the launcher's folder, which is also the working directory.
    bool Init(const std::string& programFolder);
    void Tick();
    void Render();
    int64_t HandleMessage(platform::WindowHandle window, const platform::Message& msg);
    std::string MakePath(const std::string& name) const;

    // The actions of the buttons.
    bool LaunchGame(const std::string& file);
    void OpenSite(const std::string& address);
    // Starts the update on its own thread; the status panel shows what it reports as it comes.
    void RunUpdater();
    // Also stops an update under way: the launcher ends without waiting for the server.
    void Quit();

    static CSpriteBank* CreateSpriteBank();
    static void FreeSpriteBank(CSpriteBank* bank);

    bool HasBackBuffer() const { return bool(m_backBuffer); }
    bool QuitRequested() const { return m_quit != 0; }
    CUIManager& GetUIManager() { return m_ui; }
    CUpdateStatusPanel& GetStatusPanel() { return m_status; }
    bool Updating() const { return m_job.Running(); }
    const CImageView& GetView() const { return m_view; }
    const LauncherSettings& GetSettings() const { return m_settings; }
    int TicksRun() const { return m_ticksRun; }

    platform::WindowHandle window = nullptr;

private:
    void Present();

    uint32_t m_lastTick = 0;
    CUIManager m_ui;
    CImageView m_view;
    uint8_t m_quit = 0;
    CDibRef m_backBuffer;
    std::string m_folder;
    int32_t m_keyCode = 0;
    uint8_t m_keyChar = 0;
    uint8_t m_keyPending = 0;
    CLauncherScreen m_screen;

    LauncherSettings m_settings;
    CLauncherShell& m_shell;
    uint32_t m_startTime = 0;
    CUpdateStatusPanel m_status;
    bool m_resync = false;
    int m_ticksRun = 0;
    // Last, so that it is stopped before anything else of the application goes.
    CUpdateJob m_job;
};

// The window procedure of the launcher's window.
int64_t LauncherWndProc(platform::WindowHandle window, const platform::Message& msg);
// Starts the fixer program of the folder (ending in '/') when there is one that only its owner
// may change; true when the launcher is to end for it.
bool StartFixerInstead(const std::string& folder, const LauncherSettings& settings, CLauncherShell& shell);

// The program: single instance, the fixer, the window and its message loop. Returns the quit
// message's value, 0 on early exits, -1 when the fixer was started instead.
int LauncherMain(CLauncherShell& shell);
