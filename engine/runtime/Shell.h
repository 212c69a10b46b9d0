// The application shell: one running copy, the game window, start-up in a fixed order, the
// fixed-tick frame loop, the window procedure, rasterizer switching and the ordered shutdown.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/DisplayDescription.h"
#include "platform/SingleInstance.h"
#include "platform/Window.h"

class CGameWorld;
class CRenderer;
class CRasterizerInterface;
class CResourceManager;
class CInputMan;
class CSoundMan;
class CSettings;
class CGameActionLayer;
struct CCameraView;

constexpr uint32_t TickLength = 33;
constexpr int32_t MaxTicksPerFrame = 6;
constexpr int ClientWidth = 640;
constexpr int ClientHeight = 480;
constexpr const char* MainWindowClassName = "RiverEvo";
// The folder, under the working directory, that every data path starts with.
constexpr const char* kDataFolder = "data";

// The running shell: the window, the clock base of the frame loop, the last key, the command
// line's switches, the level tour, and what start-up made. One lives from the start of the
// program; a reset (tests) makes a new one.
struct ShellState {
    ShellState();
    ~ShellState();

    // Shared with the screens and the in-game logic.
    platform::WindowHandle MainWindow = nullptr;
    void* MainInstance = nullptr;
    bool ApplicationActive = false;
    uint32_t FrameTimeBase = 0;
    uint32_t FrameElapsed = 0;
    uint32_t LastKeyCode = 0;
    uint32_t LastKeyTime = 0;
    bool SafeMode = false;
    uint8_t SoftwareRasterizerPending = 0;
    bool LevelTourActive = false;
    uint32_t LevelTourIndex = 0;

    // The shell's own: what start-up made and shutdown deletes.
    CRenderer* renderer = nullptr;
    CResourceManager* registry = nullptr;
    CInputMan* input = nullptr;
    CSoundMan* sound = nullptr;
    std::unique_ptr<CCameraView> defaultView;
    platform::SingleInstance instanceLock;
    int exitCode = 0;
    bool minimised = false;  // the last activation change minimised the window
};
ShellState& Shell();

// What start-up creates and shutdown deletes. The default forms make what the engine has;
// the parts that do not exist yet are null (no rasterizer, no input manager) and everything
// else copes with that. Tests replace them.
class CShellServices {
public:
    virtual ~CShellServices() = default;

    virtual void SetWorkingDirectory();
    virtual CRenderer* CreateRenderer();
    virtual void DeleteRenderer(CRenderer* renderer);
    // The world the game registered (Extensions.h), else a plain engine world.
    virtual CGameWorld* CreateWorld(platform::WindowHandle window, void* instance);
    virtual void DeleteWorld(CGameWorld* world);
    // Creates and initialises a rasterizer for kind 0 (hardware) or 1 (software); the software
    // rasterizer stands in for both, as it is the only one the engine has.
    virtual CRasterizerInterface* CreateRasterizer(uint32_t kind, platform::WindowHandle window,
                                                   const DisplayDescription& display, bool safeMode);
    virtual void DeleteRasterizer(CRasterizerInterface* rasterizer);
    virtual void AttachDevice(CRenderer* renderer, CRasterizerInterface* rasterizer,
                              CCameraView* view, CGameWorld* world);
    virtual CResourceManager* CreateResourceManager();
    virtual void ScanDataFolders(CResourceManager* registry);
    virtual void DeleteResourceManager(CResourceManager* registry);
    // Created, initialised with the instance and window, and suspended.
    virtual CInputMan* CreateInputManager(void* instance, platform::WindowHandle window);
    virtual void DeleteInputManager(CInputMan* input);
    // A key-down or character message for the input manager's queue.
    virtual void PostKeyboardPress(CInputMan* input, uint32_t virtualKey, uint32_t character);
    virtual CSoundMan* CreateSoundManager(CResourceManager* registry, platform::WindowHandle window,
                                          CSettings& settings);
    virtual void UnloadSounds(CSoundMan* sound);
    virtual void DeleteSoundManager(CSoundMan* sound);
    // Hands the world its registry (which also creates its effects), input, sound and renderer.
    virtual void ConnectWorld(CGameWorld* world, CResourceManager* registry, CInputMan* input,
                              CSoundMan* sound, CRenderer* renderer);
    // The first screen the game registered; none without one.
    virtual CGameActionLayer* CreateFirstScreen();
    // Seconds on a high-resolution counter, for the title statistics.
    virtual double StopwatchSeconds();
};

// Null restores the default services. The shell does not own them.
void SetShellServices(CShellServices* services);
CShellServices& ShellServices();

int WinMain(void* instance, void* previousInstance, const char* commandLine, int showCommand);
// Makes the program's folder the working directory.
bool SetWorkingDirectoryFromCommandLine();
bool RegisterMainWindowClass(void* instance);
bool CreateMainWindow(void* instance, int showCommand);
void InitApplication(platform::WindowHandle window, void* instance);
// One pass of the frame loop; 0 ends the program.
int RunFrame();
// Does nothing when the world is already gone.
void ShutdownApplication();
int64_t MainWindowProc(platform::WindowHandle window, const platform::Message& msg);
void OnActivateMessage(platform::WindowHandle window, uint64_t wParam);
void OnMouseMessage(platform::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
void OnKeyMessage(uint32_t virtualKey, uint32_t character);
void EnsureSoftwareRasterizer();
void CreateRasterizerFromSettings();
// The settings note the size of the screen the window is on, which limits the size a level is
// drawn at (CSettings::DrawnSize).
void NoteScreenSize();

// Data the program cannot go on without (its data folder, a screen's sprite bank) is missing or
// damaged: a diagnostic and a message box name it, and the program ends in order at the next
// message pump, WinMain returning platform::kExitFailure.
void EndProgramForMissingData(const char* path);
// What WinMain returns: 0, or the failure code once the program had to end for missing data.
int ProgramExitCode();

CRenderer* GetShellRenderer();
CResourceManager* GetShellResourceManager();
CInputMan* GetShellInputManager();
CSoundMan* GetShellSoundManager();

// Forgets all shell state (tests).
void ResetShellState();
