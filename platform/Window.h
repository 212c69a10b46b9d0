// The game window and its messages. One window; device input arrives as InputRecords (from SDL,
// or injected by tests and the headless mode), becomes Windows-style messages in a queue, and is
// dispatched to the window procedure. The keyboard and mouse hooks see each input message as it
// is retrieved, before the window procedure does. Key codes are Windows virtual-key numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Messages (Windows numbering) -------------------------------------------------------------

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;

// WM_ACTIVATE: low word of wParam.
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;
constexpr uint32_t WA_CLICKACTIVE = 2;

// Button bits in the wParam of mouse messages.
constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

// Key-message lParam bits: repeat count in bits 0-15, scan code 16-23, then these.
constexpr uint32_t KF_EXTENDED = 1u << 24;
constexpr uint32_t KF_ALTDOWN = 1u << 29;
constexpr uint32_t KF_REPEAT = 1u << 30;  // the key was down before this message
constexpr uint32_t KF_UP = 1u << 31;      // key released

struct Message {
    uint32_t message = WM_NULL;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t time = 0;  // GetTimeMs() when the input arrived
};

inline uint16_t LoWord(uint64_t v) { return uint16_t(v & 0xFFFF); }
inline uint16_t HiWord(uint64_t v) { return uint16_t((v >> 16) & 0xFFFF); }
inline int64_t MakeLParam(int lo, int hi) {
    return int64_t((uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)));
}
// Signed client coordinates of a mouse message's lParam.
inline int GetXLParam(int64_t lp) { return int16_t(LoWord(uint64_t(lp))); }
inline int GetYLParam(int64_t lp) { return int16_t(HiWord(uint64_t(lp))); }
// Signed wheel delta of a WM_MOUSEWHEEL's wParam (multiples of WHEEL_DELTA).
inline int GetWheelDelta(uint64_t wp) { return int16_t(HiWord(wp)); }

// ---- Virtual keys ------------------------------------------------------------------------------

enum VirtualKey : uint32_t {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04,
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
    VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    // '0'..'9' are 0x30..0x39, 'A'..'Z' are 0x41..0x5A
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6,
    VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9,
    VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4, VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
};

// ---- Device input records ----------------------------------------------------------------------

// One device event as it comes from the backend (or a script). The pump turns it into key state
// and messages.
struct InputRecord {
    enum Kind : uint8_t {
        KeyDown,      // key: a side-specific or generic virtual key; repeats are KeyDown again
        KeyUp,
        Text,         // character: one typed character (WM_CHAR)
        MouseMove,    // x, y: client position
        ButtonDown,   // button 1 left, 2 right, 3 middle; x, y
        ButtonUp,
        Wheel,        // wheel: notches, positive away from the user; x, y
        Activate,     // the window gained focus
        Deactivate,   // the window lost focus
        Minimize,
        Restore,
        Close,        // the user asked to close the window
        KeyHeld,      // key: found down when the window opened or gained the focus, pressed
                      // before it could see the press; key state only, no message
    };
    Kind kind = KeyDown;
    uint32_t key = 0;
    uint32_t scanCode = 0;
    bool extended = false;
    uint32_t character = 0;
    int x = 0;
    int y = 0;
    int button = 0;
    int wheel = 0;
};

// Queues a device event as if the backend had delivered it; the next pump converts it.
void InjectInput(const InputRecord& record);
// Convenience forms for scripts.
void InjectKeyDown(uint32_t vk);
void InjectKeyUp(uint32_t vk);
void InjectChar(uint32_t character);
void InjectMouseMove(int x, int y);
void InjectButton(int button, bool down, int x, int y);

// ---- Display backend ---------------------------------------------------------------------------

enum class CursorState { Shown, Hidden };

// A full-screen mode a display offers; format is one of the graphics device's pixel formats
// (platform::gfx::Format), Unknown for one it has no name for.
struct ScreenMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    uint32_t format = 0;
};

// What a backend (SDL, or the in-memory null display) does for the window.
class IDisplayBackend {
public:
    virtual ~IDisplayBackend() = default;
    virtual bool Open(std::string_view title, int clientWidth, int clientHeight) = 0;
    virtual void Close() = 0;
    // Appends pending device events; waitMs > 0 waits up to that long for the first one.
    virtual void Poll(std::function<void(const InputRecord&)> sink, uint32_t waitMs) = 0;
    virtual void SetTitle(std::string_view title) = 0;
    virtual std::string Title() const = 0;
    virtual bool SetFullScreen(bool on) = 0;
    virtual void SetBorderless(bool on) = 0;
    virtual void SetCursorVisible(bool visible) = 0;
    virtual bool CursorVisible() const = 0;
    virtual void GetCursorPos(int& x, int& y) = 0;  // client coordinates
    virtual void SetCursorPos(int x, int y) = 0;
    virtual void GetClientSize(int& w, int& h) = 0;
    // The client area's new size in the game's pixels (the frames it presents from now on).
    virtual void SetClientSize(int w, int h) = 0;
    virtual void Raise() = 0;  // restore from minimised and bring to the front
    // Returns the pressed button's id, or -1 when no box can be shown (no display).
    virtual int ShowMessageBox(std::string_view caption, std::string_view text, const int* ids,
                               const char* const* labels, int count, int defaultIndex) = 0;
    // Shows an RGB555 frame (bit 15 unused) scaled to the window, keeping its shape.
    virtual bool PresentRgb555(const uint16_t* pixels, int width, int height, size_t pitch) = 0;
    // The same for a frame of 32-bit X8R8G8B8 pixels (the hardware rasterizer's).
    virtual bool PresentXrgb8888(const uint32_t* pixels, int width, int height, size_t pitch) = 0;
    // The initial Caps Lock / Num Lock / Scroll Lock toggles.
    virtual void GetLockToggles(bool& caps, bool& num, bool& scroll) = 0;
    // Every display's modes, display by display; empty where the system lists none.
    virtual std::vector<std::vector<ScreenMode>> ListScreenModes() { return {}; }
    // The size of the screen the window is on (its desktop's mode); false where it is not known.
    virtual bool GetScreenSize(int& w, int& h) {
        w = h = 0;
        return false;
    }
};

std::unique_ptr<IDisplayBackend> CreateSdlDisplayBackend();
// Headless: records title, cursor, full screen and the last presented frame; input is injected.
std::unique_ptr<IDisplayBackend> CreateNullDisplayBackend();

// Installs the backend the next CreateMainWindow uses (null: SDL). The window layer owns it.
void SetDisplayBackend(std::unique_ptr<IDisplayBackend> backend);
IDisplayBackend* GetDisplayBackend();
// The current backend's ListScreenModes (none without a backend).
std::vector<std::vector<ScreenMode>> ListScreenModes();
// The current backend's GetScreenSize: the largest picture the screen shows whole, without
// scaling it down (false, 0 x 0, without a backend or where the size is not known).
bool GetScreenSize(int& width, int& height);

// The null backend's record of what was shown (null when the current backend is not null).
struct NullDisplayState {
    bool fullScreen = false;
    bool borderless = false;
    bool raised = false;
    int presentCount = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    std::vector<uint16_t> frame;  // last presented pixels, width x height (32-bit frames as RGB555)
    std::string lastMessageBox;
    std::vector<std::vector<ScreenMode>> screenModes;  // what ListScreenModes answers
    int screenWidth = 0, screenHeight = 0;              // what GetScreenSize answers (0: not known)
};
NullDisplayState* GetNullDisplayState();

// ---- The window -------------------------------------------------------------------------------

class Window;
using WindowHandle = Window*;

// Returns the window procedure's result; DefWindowProc for what it does not handle.
using WindowProc = std::function<int64_t(WindowHandle, const Message&)>;

// Opens the one window (client area clientWidth x clientHeight) and sends it WM_CREATE.
// Null when the backend cannot open it.
WindowHandle CreateMainWindow(std::string_view title, int clientWidth, int clientHeight,
                              WindowProc proc);
WindowHandle GetMainWindowHandle();
// Sends WM_DESTROY to the procedure, then closes the window. Safe to call twice.
void DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
// WM_CLOSE destroys the window and Alt+F4 posts WM_CLOSE; everything gives 0.
int64_t DefWindowProc(WindowHandle window, const Message& msg);
int64_t SendMessage(WindowHandle window, const Message& msg);

// Turns waiting device events into key state and queued messages, without dispatching.
// Loops that wait on a key call it.
void PumpEvents();
// Peeks at the next message without removing it (pumps first).
bool PeekMessage(Message& out);
// Whether a message of that kind waits anywhere in the queue (pumps first); nothing is removed.
bool IsMessageQueued(uint32_t message);
// Takes the next message, waiting for device input when none is queued. Input messages pass the
// hooks here. False for WM_QUIT, whose wParam is the exit code.
bool GetMessage(Message& out);
// Characters are delivered by the backend, so this does nothing; kept for the loop's shape.
void TranslateMessage(const Message& msg);
int64_t DispatchMessage(const Message& msg);
void PostQuitMessage(int exitCode);
void PostMessage(const Message& msg);

// Hooks: called with every key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) or
// mouse message (moves, buttons, wheel) when it is retrieved, before the window procedure.
// Mouse messages carry client coordinates. Returns an id for RemoveHook (0 on failure).
using HookProc = std::function<void(const Message&)>;
int AddKeyboardHook(HookProc hook);
int AddMouseHook(HookProc hook);
void RemoveHook(int id);

// ---- Keyboard state ----------------------------------------------------------------------------

bool IsKeyDown(uint32_t vk);
// Read-and-clear: true when the key went down since the last query of this key by anyone.
bool WasKeyPressed(uint32_t vk);
// Windows form: bit 15 down now, bit 0 pressed since the last query (and clears that mark).
int16_t GetAsyncKeyState(uint32_t vk);
// Caps Lock, Num Lock, Scroll Lock toggles.
bool IsKeyToggled(uint32_t vk);
// Forgets all key state (tests; a new window).
void ResetKeyState();

// ---- Cursor, title, display --------------------------------------------------------------------

// Display counting: the cursor shows while the count is >= 0; returns the new count.
int ShowCursor(bool show);
bool GetCursorPos(int& x, int& y);  // client coordinates
bool SetCursorPos(int x, int y);
bool GetClientSize(int& width, int& height);
// The client area is the game's frame: its size is the size of the frames the game presents, and
// mouse positions arrive in it whatever the window's real size (the picture and the pointer are
// scaled between the two alike). The game sets it when its drawing surface changes size.
bool SetClientSize(int width, int height);
bool SetWindowTitle(std::string_view title);
std::string GetWindowTitle();
bool SetFullScreen(bool on);
bool IsFullScreen();
void SetBorderless(bool on);
// The window has the focus and is not minimised.
bool IsForegroundWindow();
// Restores the window from minimised and brings it to the front.
void RaiseWindow();
bool PresentRgb555(const uint16_t* pixels, int width, int height, size_t pitchBytes);
bool PresentXrgb8888(const uint32_t* pixels, int width, int height, size_t pitchBytes);

// ---- Message boxes -----------------------------------------------------------------------------

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Modal box; without a display the caption and text go to stderr and the default button's id is
// returned.
int MessageBox(std::string_view text, std::string_view caption, uint32_t type);

// Closes the window (if open), drops the backend, hooks, queue and key state.
void ResetWindowSystem();

// Called on every pump; true when another instance asked this one to come to the front.
void SetRaiseRequestPoller(std::function<bool()> poller);

}  // namespace platform
