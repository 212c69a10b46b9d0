/*
 * Turns input records into Windows-style messages for a single window and keeps the key, mouse and
 * activation state that the polling calls read. Pump collects records from the termination
 * request, the backend and the injected list, in that order; Convert updates the state and queues
 * the messages. The caller's loop takes them with GetMessage, which also runs the hooks, and
 * passes them to the window's procedure through DispatchMessage. The shared state sits behind
 * Sys() and is used without a lock, so these calls belong on one thread.
 */
#include "platform/Window.h"

#include <cstdio>
#include <deque>
#include <vector>

#include "platform/ProcessExit.h"
#include "platform/Time.h"

namespace platform {

// The title and client size are kept as last set, so their getters answer without asking the
// backend.
class Window {
public:
    WindowProc proc;
    std::string title;
    int clientWidth = 0;
    int clientHeight = 0;
};

namespace {

struct Hook {
    int id;
    bool keyboard;
    HookProc fn;
};

struct WindowSystem {
    std::unique_ptr<IDisplayBackend> backend;
    std::unique_ptr<Window> window;
    // Set while WM_DESTROY is being handled, so a DestroyWindow call from the procedure returns at
    // once instead of recursing.
    bool destroying = false;
    // Scripted records wait here until the next pump; the queue below holds messages already
    // converted.
    std::deque<InputRecord> injected;
    std::deque<Message> queue;
    std::vector<Hook> hooks;
    int nextHookId = 1;
    bool down[256] = {};
    // Set when a key or button goes down and cleared by WasKeyPressed, so a tap that begins and
    // ends between two polls is still seen.
    bool pressed[256] = {};
    bool capsToggle = false;
    bool numToggle = false;
    bool scrollToggle = false;
    // Show calls minus hide calls; the cursor is visible while this is 0 or more.
    int cursorCount = 0;
    bool active = false;
    bool minimized = false;
    int mouseX = 0;
    int mouseY = 0;
    std::function<bool()> raisePoller;
};

// Never destroyed: closing a window from a static destructor at exit could wait for ever on a
// display that is gone. Shutdown closes it in order; the system reclaims the rest.
WindowSystem& Sys() {
    static WindowSystem* s = new WindowSystem;
    return *s;
}

// Folds the left and right modifiers into the generic code that key messages carry; other keys
// pass through unchanged.
uint32_t Generic(uint32_t vk) {
    switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
    }
}

// The side-specific key a generic one stands for when a script sends the generic code.
uint32_t Sided(uint32_t vk) {
    switch (vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    default: return vk;
    }
}

// A generic modifier is down while either side is: releasing left Shift with right Shift still
// held leaves VK_SHIFT down.
void UpdateGeneric(WindowSystem& s, uint32_t generic) {
    switch (generic) {
    case VK_SHIFT: s.down[VK_SHIFT] = s.down[VK_LSHIFT] || s.down[VK_RSHIFT]; break;
    case VK_CONTROL: s.down[VK_CONTROL] = s.down[VK_LCONTROL] || s.down[VK_RCONTROL]; break;
    case VK_MENU: s.down[VK_MENU] = s.down[VK_LMENU] || s.down[VK_RMENU]; break;
    default: break;
    }
}

// Reads the down table as it stands, so a button record must be applied to the table before this
// builds its message.
uint64_t MouseKeyBits(const WindowSystem& s) {
    uint64_t bits = 0;
    if (s.down[VK_LBUTTON]) bits |= MK_LBUTTON;
    if (s.down[VK_RBUTTON]) bits |= MK_RBUTTON;
    if (s.down[VK_MBUTTON]) bits |= MK_MBUTTON;
    if (s.down[VK_SHIFT]) bits |= MK_SHIFT;
    if (s.down[VK_CONTROL]) bits |= MK_CONTROL;
    return bits;
}

// The time stamp is the moment of conversion, not that of the device event.
void Queue(WindowSystem& s, uint32_t message, uint64_t wParam, int64_t lParam) {
    Message m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTimeMs();
    s.queue.push_back(m);
}

// Answers 0 for a button outside 1 to 3. Convert drops such a record, which also keeps its index
// into the message tables in range.
uint32_t ButtonKey(int button) {
    switch (button) {
    case 1: return VK_LBUTTON;
    case 2: return VK_RBUTTON;
    case 3: return VK_MBUTTON;
    default: return 0;
    }
}

// Applies one record to the state first and queues its message afterwards, so the flags in the
// message describe the state after the event.
void Convert(WindowSystem& s, const InputRecord& r) {
    switch (r.kind) {
    case InputRecord::KeyDown:
    case InputRecord::KeyUp: {
        // The mask keeps the code inside the 256-entry tables.
        uint32_t vk = r.key & 0xFF;
        if (vk == 0) return;
        const uint32_t generic = Generic(vk);
        const uint32_t sided = Sided(vk);
        // Must be read before the tables change, since it tells a repeat from a fresh press. It
        // looks at the generic key, so right Shift going down while left Shift is held counts as a
        // repeat.
        const bool wasDown = s.down[generic];
        const bool isDown = r.kind == InputRecord::KeyDown;
        s.down[sided] = isDown;
        // Final for a key without sides; for a modifier, UpdateGeneric works it out again from
        // both sides.
        s.down[generic] = isDown;
        UpdateGeneric(s, generic);
        if (isDown) {
            s.pressed[sided] = true;
            s.pressed[generic] = true;
            // Only a fresh press flips a lock; otherwise the repeats of a held Caps Lock would
            // keep switching it.
            if (!wasDown) {
                if (generic == VK_CAPITAL) s.capsToggle = !s.capsToggle;
                if (generic == VK_NUMLOCK) s.numToggle = !s.numToggle;
                if (generic == VK_SCROLL) s.scrollToggle = !s.scrollToggle;
            }
        }
        // Read after the update, so Alt's own press already counts as Alt down but its release
        // does not. That is why the release has a clause of its own below.
        const bool alt = s.down[VK_MENU];
        // Alt combinations and F10 arrive as system keys, as the menu bar would take them.
        const bool sys = (alt && !s.down[VK_CONTROL]) || generic == VK_F10 ||
                         (!isDown && generic == VK_MENU);
        // The low word is a repeat count of 1 and the scan code fills bits 16 to 23: scan code
        // 0x1E gives 0x001E0001 before the flags.
        int64_t lp = 1 | int64_t((r.scanCode & 0xFF) << 16);
        if (r.extended) lp |= KF_EXTENDED;
        if (alt) lp |= KF_ALTDOWN;
        if (isDown) {
            if (wasDown) lp |= KF_REPEAT;
            Queue(s, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, generic, lp);
        } else {
            // A release reports the key as previously down, whatever the table said before.
            lp |= KF_REPEAT | KF_UP;
            Queue(s, sys ? WM_SYSKEYUP : WM_KEYUP, generic, lp);
        }
        break;
    }
    case InputRecord::Text:
        if (r.character == 0) return;
        Queue(s, WM_CHAR, r.character, 1);
        break;
    case InputRecord::MouseMove:
        s.mouseX = r.x;
        s.mouseY = r.y;
        Queue(s, WM_MOUSEMOVE, MouseKeyBits(s), MakeLParam(r.x, r.y));
        break;
    case InputRecord::ButtonDown:
    case InputRecord::ButtonUp: {
        const uint32_t vk = ButtonKey(r.button);
        if (!vk) return;
        const bool isDown = r.kind == InputRecord::ButtonDown;
        // Set before MouseKeyBits runs below, so a press carries its own button bit and a release
        // does not.
        s.down[vk] = isDown;
        if (isDown) s.pressed[vk] = true;
        s.mouseX = r.x;
        s.mouseY = r.y;
        static const uint32_t downMsg[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static const uint32_t upMsg[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        Queue(s, isDown ? downMsg[r.button - 1] : upMsg[r.button - 1], MouseKeyBits(s),
              MakeLParam(r.x, r.y));
        break;
    }
    case InputRecord::Wheel: {
        if (r.wheel == 0) return;
        // The signed distance goes into the high word. With the usual delta of 120, one notch back
        // is -120, stored as 0xFF88, so a reader must take that word as signed. The cast through
        // 16 bits keeps the sign from spilling into higher bits.
        const uint64_t wp = MouseKeyBits(s) | (uint64_t(uint16_t(int16_t(r.wheel * WHEEL_DELTA))) << 16);
        Queue(s, WM_MOUSEWHEEL, wp, MakeLParam(r.x, r.y));
        break;
    }
    case InputRecord::Activate:
        s.active = true;
        s.minimized = false;
        Queue(s, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case InputRecord::Deactivate:
        s.active = false;
        // The high word tells the procedure whether the window is minimized, so a Deactivate that
        // follows a Minimize still carries the flag.
        Queue(s, WM_ACTIVATE, WA_INACTIVE | (s.minimized ? (1u << 16) : 0u), 0);
        break;
    case InputRecord::Minimize:
        s.active = false;
        s.minimized = true;
        Queue(s, WM_ACTIVATE, WA_INACTIVE | (1u << 16), 0);
        break;
    case InputRecord::Restore:
        s.minimized = false;
        s.active = true;
        Queue(s, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case InputRecord::Close:
        Queue(s, WM_CLOSE, 0, 0);
        break;
    // Marks a key as already held, with no message, no pressed mark and no lock change. The next
    // KeyDown for it therefore counts as a repeat.
    case InputRecord::KeyHeld: {
        const uint32_t vk = r.key & 0xFF;
        if (vk == 0) return;
        s.down[Sided(vk)] = true;
        s.down[Generic(vk)] = true;
        break;
    }
    }
}

void Pump(uint32_t waitMs) {
    WindowSystem& s = Sys();
    // A termination signal becomes an ordinary WM_CLOSE, so the window's procedure handles it just
    // like a close asked for by the user.
    if (TakeTerminationRequest()) {
        InputRecord close;
        close.kind = InputRecord::Close;
        Convert(s, close);
    }
    if (s.backend && s.window) {
        s.backend->Poll([&s](const InputRecord& r) { Convert(s, r); }, waitMs);
    }
    // Injected records follow the device's own, so within one pump a scripted key or position has
    // the last word. Each is taken off the list before it is converted.
    while (!s.injected.empty()) {
        InputRecord r = s.injected.front();
        s.injected.pop_front();
        Convert(s, r);
    }
    if (s.raisePoller && s.raisePoller()) RaiseWindow();
}

bool IsKeyMessage(uint32_t m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

// Relies on the mouse messages having consecutive codes from WM_MOUSEMOVE to WM_MOUSEWHEEL.
bool IsMouseMessage(uint32_t m) { return m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL; }

// Hooks only observe: the message goes on to the caller whatever they do. Because the loop walks a
// copy, a hook removed by an earlier one still sees the current message.
void RunHooks(const Message& m) {
    const bool key = IsKeyMessage(m.message);
    if (!key && !IsMouseMessage(m.message)) return;
    // Copy: a hook may add or remove hooks.
    std::vector<Hook> hooks = Sys().hooks;
    for (const Hook& h : hooks) {
        if (h.keyboard == key && h.fn) h.fn(m);
    }
}

// Ids start at 1 and are not restarted by ResetWindowSystem, so 0 can mean an empty hook was
// refused and an old id does not match a later hook.
int AddHook(HookProc hook, bool keyboard) {
    if (!hook) return 0;
    WindowSystem& s = Sys();
    const int id = s.nextHookId++;
    s.hooks.push_back({id, keyboard, std::move(hook)});
    return id;
}

}  // namespace

// The backend's pointer moves at once, while the key state and the messages follow at the next
// pump.
void InjectInput(const InputRecord& record) {
    WindowSystem& s = Sys();
    if ((record.kind == InputRecord::MouseMove || record.kind == InputRecord::ButtonDown ||
         record.kind == InputRecord::ButtonUp) && s.backend) {
        s.backend->SetCursorPos(record.x, record.y);
    }
    s.injected.push_back(record);
}

void InjectKeyDown(uint32_t vk) {
    InputRecord r;
    r.kind = InputRecord::KeyDown;
    r.key = vk;
    InjectInput(r);
}

void InjectKeyUp(uint32_t vk) {
    InputRecord r;
    r.kind = InputRecord::KeyUp;
    r.key = vk;
    InjectInput(r);
}

void InjectChar(uint32_t character) {
    InputRecord r;
    r.kind = InputRecord::Text;
    r.character = character;
    InjectInput(r);
}

void InjectMouseMove(int x, int y) {
    InputRecord r;
    r.kind = InputRecord::MouseMove;
    r.x = x;
    r.y = y;
    InjectInput(r);
}

void InjectButton(int button, bool down, int x, int y) {
    InputRecord r;
    r.kind = down ? InputRecord::ButtonDown : InputRecord::ButtonUp;
    r.button = button;
    r.x = x;
    r.y = y;
    InjectInput(r);
}

void SetDisplayBackend(std::unique_ptr<IDisplayBackend> backend) {
    WindowSystem& s = Sys();
    // The window goes first, while its backend still exists, because DestroyWindow calls that
    // backend's Close.
    if (s.window) DestroyWindow(s.window.get());
    s.backend = std::move(backend);
}

IDisplayBackend* GetDisplayBackend() { return Sys().backend.get(); }

std::vector<std::vector<ScreenMode>> ListScreenModes() {
    IDisplayBackend* backend = GetDisplayBackend();
    return backend ? backend->ListScreenModes() : std::vector<std::vector<ScreenMode>>();
}

bool GetScreenSize(int& width, int& height) {
    // Cleared first, so the sizes are 0 when there is no backend to fill them in.
    width = height = 0;
    IDisplayBackend* backend = GetDisplayBackend();
    return backend && backend->GetScreenSize(width, height) && width > 0 && height > 0;
}

// Null when a window already exists or the backend cannot open one. The handle stays owned by the
// window system and is valid until DestroyWindow.
WindowHandle CreateMainWindow(std::string_view title, int clientWidth, int clientHeight,
                              WindowProc proc) {
    WindowSystem& s = Sys();
    if (s.window) return nullptr;  // one window only
    // The SDL backend is only the default; one installed earlier through SetDisplayBackend is
    // kept.
    if (!s.backend) s.backend = CreateSdlDisplayBackend();
    if (!s.backend || !s.backend->Open(title, clientWidth, clientHeight)) return nullptr;
    s.window = std::make_unique<Window>();
    s.window->proc = std::move(proc);
    s.window->title = std::string(title);
    s.window->clientWidth = clientWidth;
    s.window->clientHeight = clientHeight;
    // The toggles start from the backend's lock state, since key presses can only flip them from
    // there.
    bool caps = false, num = false, scroll = false;
    s.backend->GetLockToggles(caps, num, scroll);
    s.capsToggle = caps;
    s.numToggle = num;
    s.scrollToggle = scroll;
    s.active = true;
    s.minimized = false;
    // ShowCursor calls made before the window existed changed only the count, so their result is
    // applied here.
    s.backend->SetCursorVisible(s.cursorCount >= 0);
    Message create;
    create.message = WM_CREATE;
    create.time = GetTimeMs();
    // Sent directly, so the procedure has handled WM_CREATE before this function returns. The
    // window must already be stored, or SendMessage would refuse the handle.
    SendMessage(s.window.get(), create);
    // Showing the window activates it.
    Queue(s, WM_ACTIVATE, WA_ACTIVE, 0);
    return s.window.get();
}

WindowHandle GetMainWindowHandle() { return Sys().window.get(); }

// Compares addresses without reading through the handle, so it can be asked about a window that is
// already destroyed.
bool IsWindow(WindowHandle window) { return window && window == Sys().window.get(); }

void DestroyWindow(WindowHandle window) {
    WindowSystem& s = Sys();
    if (!IsWindow(window) || s.destroying) return;
    s.destroying = true;
    Message destroy;
    destroy.message = WM_DESTROY;
    destroy.time = GetTimeMs();
    // Sent while the window and the backend still exist, so the procedure can release what depends
    // on them. No WM_QUIT is queued here; a procedure that wants the loop to end calls
    // PostQuitMessage.
    SendMessage(window, destroy);
    if (s.backend) s.backend->Close();
    s.window.reset();
    s.active = false;
    s.destroying = false;
}

int64_t DefWindowProc(WindowHandle window, const Message& msg) {
    if (msg.message == WM_CLOSE) DestroyWindow(window);
    // Alt+F4 closes the window, as the system menu would.
    if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4 && (msg.lParam & KF_ALTDOWN) &&
        IsWindow(window)) {
        // Posted rather than handled on the spot, so the window's own procedure gets the WM_CLOSE
        // and may decide against closing.
        Message close;
        close.message = WM_CLOSE;
        close.time = GetTimeMs();
        PostMessage(close);
    }
    return 0;
}

// Calls the procedure at once, past the queue and the hooks. A handle that is not the current
// window gives 0.
int64_t SendMessage(WindowHandle window, const Message& msg) {
    if (!IsWindow(window)) return 0;
    if (window->proc) return window->proc(window, msg);
    return DefWindowProc(window, msg);
}

void PumpEvents() { Pump(0); }

// Leaves the message in the queue for GetMessage and runs no hooks, so peeking repeatedly does not
// show them a message twice. On false, out is untouched.
bool PeekMessage(Message& out) {
    Pump(0);
    WindowSystem& s = Sys();
    if (s.queue.empty()) return false;
    out = s.queue.front();
    return true;
}

bool IsMessageQueued(uint32_t message) {
    Pump(0);
    for (const Message& m : Sys().queue)
        if (m.message == message) return true;
    return false;
}

// False only for WM_QUIT. If the queue stays empty through at most ten waits of 10 ms, it answers
// true with a blank, time-stamped message. Without a window it does not wait, as the backend is
// not polled then.
bool GetMessage(Message& out) {
    WindowSystem& s = Sys();
    if (s.queue.empty()) Pump(0);
    // Waits a bounded time, so a caller that did not peek first is never stuck for good.
    for (int i = 0; s.queue.empty() && i < 10 && s.window; ++i) Pump(10);
    if (s.queue.empty()) {
        out = Message{};
        out.time = GetTimeMs();
        return true;
    }
    out = s.queue.front();
    s.queue.pop_front();
    if (out.message == WM_QUIT) return false;
    // Runs once the message has left the queue, so a hook may post messages or pump without
    // meeting this one again.
    RunHooks(out);
    return true;
}

// Characters already arrive as WM_CHAR from Text records, so key messages have nothing to add
// here.
void TranslateMessage(const Message&) {}

// Messages still queued after the window was destroyed are dropped here.
int64_t DispatchMessage(const Message& msg) {
    WindowSystem& s = Sys();
    if (msg.message == WM_QUIT || msg.message == WM_NULL || !s.window) return 0;
    return SendMessage(s.window.get(), msg);
}

// Goes behind what is already queued, so earlier messages are delivered before GetMessage answers
// false. The exit code is sign-extended, so a negative one survives in wParam.
void PostQuitMessage(int exitCode) {
    Message m;
    m.message = WM_QUIT;
    m.wParam = uint64_t(int64_t(exitCode));
    m.time = GetTimeMs();
    Sys().queue.push_back(m);
}

// Keeps the time the caller put in the message, unlike Queue, which stamps it.
void PostMessage(const Message& msg) { Sys().queue.push_back(msg); }

int AddKeyboardHook(HookProc hook) { return AddHook(std::move(hook), true); }
int AddMouseHook(HookProc hook) { return AddHook(std::move(hook), false); }

void RemoveHook(int id) {
    auto& hooks = Sys().hooks;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (it->id == id) {
            hooks.erase(it);
            // Ids are unique, and the erase has made the iterator invalid, so the loop must end
            // here.
            return;
        }
    }
}

// Shows the state as of the last pump; it does not pump by itself.
bool IsKeyDown(uint32_t vk) { return vk < 256 && Sys().down[vk]; }

// Reading uses up the mark. A left Shift press marks both VK_SHIFT and VK_LSHIFT, and reading one
// leaves the other set.
bool WasKeyPressed(uint32_t vk) {
    if (vk >= 256) return false;
    WindowSystem& s = Sys();
    const bool p = s.pressed[vk];
    s.pressed[vk] = false;
    return p;
}

// Bit 15 means down now and bit 0 pressed since the last read: a key just pressed and still held
// gives 0x8001, and 0x8000 on the next call. It shares the pressed mark with WasKeyPressed, so
// each hides a press from the other.
int16_t GetAsyncKeyState(uint32_t vk) {
    if (vk >= 256) return 0;
    const bool down = IsKeyDown(vk);
    const bool pressed = WasKeyPressed(vk);
    return int16_t((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

bool IsKeyToggled(uint32_t vk) {
    const WindowSystem& s = Sys();
    switch (vk) {
    case VK_CAPITAL: return s.capsToggle;
    case VK_NUMLOCK: return s.numToggle;
    case VK_SCROLL: return s.scrollToggle;
    default: return false;
    }
}

// Queues no release messages. A key still held physically counts as freshly pressed at its next
// KeyDown.
void ResetKeyState() {
    WindowSystem& s = Sys();
    for (int i = 0; i < 256; ++i) s.down[i] = s.pressed[i] = false;
    s.capsToggle = s.numToggle = s.scrollToggle = false;
}

// Calls nest, so two hides need two shows. The backend is told only when the count crosses between
// 0 and -1: from 0, the first hide reaches it and a second, going to -2, does not.
int ShowCursor(bool show) {
    WindowSystem& s = Sys();
    const bool wasVisible = s.cursorCount >= 0;
    s.cursorCount += show ? 1 : -1;
    const bool visible = s.cursorCount >= 0;
    if (visible != wasVisible && s.backend && s.window) s.backend->SetCursorVisible(visible);
    return s.cursorCount;
}

// Without a window it still fills in the last recorded position but answers false.
bool GetCursorPos(int& x, int& y) {
    WindowSystem& s = Sys();
    if (!s.backend || !s.window) {
        x = s.mouseX;
        y = s.mouseY;
        return false;
    }
    s.backend->GetCursorPos(x, y);
    return true;
}

// Records the position without queuing a WM_MOUSEMOVE of its own.
bool SetCursorPos(int x, int y) {
    WindowSystem& s = Sys();
    if (!s.backend || !s.window) return false;
    s.backend->SetCursorPos(x, y);
    s.mouseX = x;
    s.mouseY = y;
    return true;
}

bool GetClientSize(int& width, int& height) {
    WindowSystem& s = Sys();
    if (!s.window) {
        width = height = 0;
        return false;
    }
    width = s.window->clientWidth;
    height = s.window->clientHeight;
    return true;
}

// Queues no size message; callers learn the new size from GetClientSize.
bool SetClientSize(int width, int height) {
    WindowSystem& s = Sys();
    if (!s.window || width <= 0 || height <= 0) return false;
    s.window->clientWidth = width;
    s.window->clientHeight = height;
    if (s.backend) s.backend->SetClientSize(width, height);
    return true;
}

bool SetWindowTitle(std::string_view title) {
    WindowSystem& s = Sys();
    if (!s.window) return false;
    s.window->title = std::string(title);
    if (s.backend) s.backend->SetTitle(title);
    return true;
}

std::string GetWindowTitle() {
    WindowSystem& s = Sys();
    return s.window ? s.window->title : std::string();
}

namespace {
bool g_fullScreen = false;
}

bool SetFullScreen(bool on) {
    WindowSystem& s = Sys();
    if (!s.backend || !s.window) return false;
    // The flag changes only after the backend has switched, so a refused change leaves
    // IsFullScreen as it was.
    if (!s.backend->SetFullScreen(on)) return false;
    g_fullScreen = on;
    return true;
}

bool IsFullScreen() { return Sys().window && g_fullScreen; }

void SetBorderless(bool on) {
    WindowSystem& s = Sys();
    if (s.backend && s.window) s.backend->SetBorderless(on);
}

bool IsForegroundWindow() {
    const WindowSystem& s = Sys();
    return s.window && s.active && !s.minimized;
}

void RaiseWindow() {
    WindowSystem& s = Sys();
    if (s.backend && s.window) s.backend->Raise();
}

bool PresentRgb555(const uint16_t* pixels, int width, int height, size_t pitchBytes) {
    WindowSystem& s = Sys();
    // At two bytes a pixel, a 640-pixel row needs a pitch of at least 1280; a larger pitch means
    // padding between rows.
    if (!s.backend || !s.window || !pixels || width <= 0 || height <= 0 ||
        pitchBytes < size_t(width) * 2) {
        return false;
    }
    return s.backend->PresentRgb555(pixels, width, height, pitchBytes);
}

bool PresentXrgb8888(const uint32_t* pixels, int width, int height, size_t pitchBytes) {
    WindowSystem& s = Sys();
    // Four bytes a pixel here, so 640 pixels need at least 2560.
    if (!s.backend || !s.window || !pixels || width <= 0 || height <= 0 || pitchBytes < size_t(width) * 4) {
        return false;
    }
    return s.backend->PresentXrgb8888(pixels, width, height, pitchBytes);
}

int MessageBox(std::string_view text, std::string_view caption, uint32_t type) {
    static const int okIds[] = {IDOK};
    static const char* const okLabels[] = {"OK"};
    static const int okCancelIds[] = {IDOK, IDCANCEL};
    static const char* const okCancelLabels[] = {"OK", "Cancel"};
    static const int yncIds[] = {IDYES, IDNO, IDCANCEL};
    static const char* const yncLabels[] = {"Yes", "No", "Cancel"};
    static const int ynIds[] = {IDYES, IDNO};
    static const char* const ynLabels[] = {"Yes", "No"};
    static const int rcIds[] = {IDRETRY, IDCANCEL};
    static const char* const rcLabels[] = {"Retry", "Cancel"};
    const int* ids = okIds;
    const char* const* labels = okLabels;
    int count = 1;
    // The low four bits choose the button set. The ids and labels are parallel arrays, so both
    // must keep the same order and match count; an unlisted type gets OK alone.
    switch (type & 0xF) {
    case MB_OKCANCEL: ids = okCancelIds; labels = okCancelLabels; count = 2; break;
    case MB_YESNOCANCEL: ids = yncIds; labels = yncLabels; count = 3; break;
    case MB_YESNO: ids = ynIds; labels = ynLabels; count = 2; break;
    case MB_RETRYCANCEL: ids = rcIds; labels = rcLabels; count = 2; break;
    default: break;
    }
    int def = 0;
    if ((type & 0xF00) == MB_DEFBUTTON2) def = 1;
    if ((type & 0xF00) == MB_DEFBUTTON3) def = 2;
    // A default beyond the set falls back to the first button: MB_DEFBUTTON3 with MB_YESNO gives
    // index 2 of 2 buttons, so Yes becomes the default.
    if (def >= count) def = 0;
    WindowSystem& s = Sys();
    int answer = -1;
    if (s.backend) answer = s.backend->ShowMessageBox(caption, text, ids, labels, count, def);
    // With no backend, or one that answers below zero, the text goes to stderr and the default
    // button counts as the answer, so the caller still gets a valid id.
    if (answer < 0) {
        // Copied because fprintf needs terminated strings and a string_view need not end in a
        // null.
        std::string c(caption), t(text);
        std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
        answer = ids[def];
    }
    return answer;
}

void ResetWindowSystem() {
    WindowSystem& s = Sys();
    // Comes first, while the procedure and the backend are still there for WM_DESTROY. The queue
    // is cleared only later, which also discards what the procedure posted in reply.
    if (s.window) DestroyWindow(s.window.get());
    s.backend.reset();
    s.injected.clear();
    s.queue.clear();
    s.hooks.clear();
    s.cursorCount = 0;
    s.active = false;
    s.minimized = false;
    s.mouseX = s.mouseY = 0;
    s.raisePoller = nullptr;
    g_fullScreen = false;
    ResetKeyState();
}

void SetRaiseRequestPoller(std::function<bool()> poller) { Sys().raisePoller = std::move(poller); }

}  // namespace platform
