/*
 * Turns keyboard, mouse and joystick input into queued action events by way of the bindings, and
 * keeps state that callers can poll instead. Key and button hooks post to the queue as they fire,
 * while mouse motion is summed between ticks and joystick events wait in a list of their own under
 * a lock. Update posts the motion and moves the joystick events over, so it has to run each tick
 * before TakeEvents empties the queue. Polling through GetActionValue takes its bindings from the
 * settings and reads current device state, not the queue.
 */
#include "engine/runtime/InputMan.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/Settings.h"

namespace {

// The manager constructed last. The free hook procedures reach it through this pointer, whereas
// hooks installed by Init hold on to their own manager.
std::atomic<CInputMan*> g_inputManager{nullptr};

// Bits of the key data that comes with a Windows key message: bit 30 is set if the key was already
// down, bit 31 if it is being released.
constexpr uint32_t kKeyWasDown = 1u << 30;
constexpr uint32_t kKeyReleased = 1u << 31;

// Motion value of one direction code from the signed ratios.
float MotionValue(uint32_t code, float ratioX, float ratioY) {
    // Opposite directions are never non-zero together: a ratioX of -0.5 gives 0.5 for left and 0
    // for right.
    switch (code) {
    case kMouseMotionLeft: return ratioX < 0.0f ? -ratioX : 0.0f;
    case kMouseMotionRight: return ratioX > 0.0f ? ratioX : 0.0f;
    case kMouseMotionUp: return ratioY < 0.0f ? -ratioY : 0.0f;
    case kMouseMotionDown: return ratioY > 0.0f ? ratioY : 0.0f;
    default: return 0.0f;
    }
}

// Pixels per tick that count as full movement. An inverted mouse negates the factor; its
// sensitivity stays the same, the callers that care about inversion flip the direction.
float FullScale(float factor) { return std::max(60.0f - 45.0f * std::fabs(factor), 1.0f); }

}  // namespace

CInputMan* GetInputManager() { return g_inputManager.load(); }

CInputMan::CInputMan() {
    m_joystickEvents.reserve(size_t(joystickEventLimit));
    g_inputManager.store(this);
}

CInputMan::~CInputMan() {
    Shutdown();
    CInputMan* self = this;
    // Clears the global pointer only if it still names this manager, so destroying an older one
    // leaves a newer one in place.
    g_inputManager.compare_exchange_strong(self, nullptr);
}

// May be called again: hooks already installed and a running timer are kept. The timer starts only
// if a joystick is present at this moment, so a result of 0 means no joystick polling, not that
// the hooks failed.
uint32_t CInputMan::Init(void* instance, platform::WindowHandle window) {
    m_instance = instance;
    m_window = window;
    // The hooks and the timer serve the manager that installed them, even while another one
    // made later holds the global pointer.
    if (!m_keyboardHook) {
        m_keyboardHook = platform::AddKeyboardHook([this](const platform::Message& m) {
            OnKeyboardHook(uint32_t(m.wParam), uint32_t(uint64_t(m.lParam)));
        });
    }
    if (!m_mouseHook) {
        m_mouseHook = platform::AddMouseHook([this](const platform::Message& m) {
            OnMouseHook(m.message, platform::GetXLParam(m.lParam), platform::GetYLParam(m.lParam));
        });
    }
    ReadJoysticks();
    if (AnyJoystickPresent() && !m_timer.Running()) {
        if (m_timer.Start(20, [this] { PollJoysticks(); })) m_timerId = 1;
    }
    return m_timerId;
}

// Hooks and timer stop before the lists are cleared, so that they cannot refill them. The handles
// are zeroed because the destructor calls this again after an explicit shutdown.
void CInputMan::Shutdown() {
    if (m_keyboardHook) platform::RemoveHook(m_keyboardHook);
    if (m_mouseHook) platform::RemoveHook(m_mouseHook);
    m_keyboardHook = m_mouseHook = 0;
    m_timer.Stop();
    m_timerId = 0;
    std::lock_guard<std::recursive_mutex> lock(m_joystickLock);
    m_joystickEvents.clear();
    m_queue.clear();
    m_bindings.clear();
}

// ---- Events ----------------------------------------------------------------------------------

void CInputMan::Update() {
    // Runs before this tick's events are handed out, so a button pressed since the last Update
    // still reads as down for pollers.
    SettleButtons();
    PostMotionCodes();
    // The sums restart only after they have been posted; the refresh below then adds the latest
    // cursor movement to the next tick's sum.
    motionX = motionY = 0;
    RefreshMousePosition();
    // A mouse lock lasts until the next Update, so whoever wants it must ask again every tick. It
    // is cleared after the refresh, which still needs it.
    mouseLocked = 0;
    std::lock_guard<std::recursive_mutex> lock(m_joystickLock);
    m_queue.insert(m_queue.end(), m_joystickEvents.begin(), m_joystickEvents.end());
    m_joystickEvents.clear();
}

void CInputMan::TakeEvents(std::vector<InputEvent>& out) {
    out.insert(out.end(), m_queue.begin(), m_queue.end());
    m_queue.clear();
}

void CInputMan::PostInput(uint32_t deviceKind, uint32_t code, bool released, float x, float y,
                          float value) {
    // Typed keys are queued ahead of the checks below, so text arrives even while actions are
    // suspended or typing is on. A key without a character still gets an event, with character 0.
    if (deviceKind == kDevicePrimaryKey && !released) {
        const uint8_t character = uint8_t(VirtualKeyToChar(code));
        m_queue.push_back({0, float(code), float(character), value});
    }
    // Suspension stops bound actions unless typing is on; typing in turn holds back only the text
    // keys, so a function key still triggers its action.
    if (!typing && suspended.load()) return;
    const bool skipText = typing && IsTextKey(code);
    if (skipText) return;
    // One code may be bound to several actions, and each gets its own event. Action 15 is queued
    // as 15 on press and -15 on release.
    for (const InputBinding& b : m_bindings) {
        if (b.deviceKind != deviceKind || b.code != code) continue;
        const int32_t action = int32_t(b.action);
        m_queue.push_back({released ? -action : action, x, y, value});
    }
}

void CInputMan::OnKeyboardHook(uint32_t virtualKey, uint32_t keyData) {
    const bool released = (keyData & kKeyReleased) != 0;
    if (!released && (keyData & kKeyWasDown)) return;  // auto-repeat
    // Posted once per keyboard device kind, since the same key can be primary for one action and
    // alternate for another. The typed event comes from the primary call alone, so it is not
    // doubled.
    PostInput(kDevicePrimaryKey, virtualKey, released, -1.0f, -1.0f, 1.0f);
    PostInput(kDeviceAlternateKey, virtualKey, released, -1.0f, -1.0f, 1.0f);
}

void CInputMan::OnMouseHook(uint32_t message, int clientX, int clientY) {
    using namespace platform;
    uint32_t button = 0;
    bool released = false;
    switch (message) {
    case WM_LBUTTONDOWN: button = kMouseLeft; break;
    case WM_LBUTTONUP: button = kMouseLeft; released = true; break;
    case WM_RBUTTONDOWN: button = kMouseRight; break;
    case WM_RBUTTONUP: button = kMouseRight; released = true; break;
    case WM_MBUTTONDOWN: button = kMouseMiddle; break;
    case WM_MBUTTONUP: button = kMouseMiddle; released = true; break;
    default: return;
    }
    // Button codes count from 1, the state arrays from 0.
    SetButtonState(int(button) - 1, released);
    const float x = float(clientX), y = float(clientY);
    PostInput(kDeviceMouse, button, released, x, y, 1.0f);
    // The raw left-button event goes straight to the queue, past the bindings and the suspension
    // check. Its sign is the reverse of a bound action's: the press is the negative number.
    if (button == kMouseLeft) {
        const int32_t raw = released ? kInputLeftButtonReleased : kInputLeftButtonPressed;
        m_queue.push_back({raw, x, y, 1.0f});
    }
}

// This and MouseHookProc act only on code 0 and do nothing while no manager exists.
void KeyboardHookProc(int code, uint32_t virtualKey, uint32_t keyData) {
    CInputMan* input = GetInputManager();
    if (code == 0 && input) input->OnKeyboardHook(virtualKey, keyData);
}

void MouseHookProc(int code, uint32_t message, int clientX, int clientY) {
    CInputMan* input = GetInputManager();
    if (code == 0 && input) input->OnMouseHook(message, clientX, clientY);
}

// ---- Mouse -----------------------------------------------------------------------------------

void CInputMan::PostMotionCodes() {
    // A factor of 0 needs 60 pixels for full movement, a factor of 1 only 15, so 30 pixels give a
    // ratio of 0.5 or 1. The floor of 1 in FullScale keeps the division valid for large factors.
    const float fullX = FullScale(m_horizontalFactor);
    const float fullY = FullScale(m_verticalFactor);
    const float ratioX = std::clamp(float(motionX), -fullX, fullX) / fullX;
    const float ratioY = std::clamp(float(motionY), -fullY, fullY) / fullY;
    // A direction whose value changed is released with its old value and pressed with the new one:
    // left going from 0.2 to 0.5 posts a release of 0.2, then a press of 0.5. Steady motion posts
    // nothing. The loop relies on the four motion codes being consecutive.
    for (uint32_t code = kMouseMotionLeft; code <= kMouseMotionDown; ++code) {
        const float before = MotionValue(code, motionRatioX, motionRatioY);
        const float now = MotionValue(code, ratioX, ratioY);
        if (before == now) continue;
        if (before > 0.0f) PostInput(kDeviceMouse, code, true, 0.0f, 0.0f, before);
        if (now > 0.0f) PostInput(kDeviceMouse, code, false, 0.0f, 0.0f, now);
    }
    motionRatioX = ratioX;
    motionRatioY = ratioY;
}

bool CInputMan::MayMoveCursor() const {
    return !suspended.load() && platform::IsForegroundWindow();
}

// Adds the cursor's movement since the stored position to the tick's sums. With the mouse locked,
// the cursor is put back and the stored position stays: stored at 400 and found at 410, it adds 10
// and returns to 400. Otherwise the stored position follows the cursor.
void CInputMan::RefreshMousePosition() {
    int x = mouseX, y = mouseY;
    if (!platform::GetCursorPos(x, y)) return;
    motionX += x - mouseX;
    motionY += y - mouseY;
    if (mouseLocked && MayMoveCursor()) {
        platform::SetCursorPos(mouseX, mouseY);
    } else {
        mouseX = x;
        mouseY = y;
    }
}

void CInputMan::GetMousePosition(int& x, int& y) {
    RefreshMousePosition();
    x = mouseX;
    y = mouseY;
}

// Puts the origin at the client area's centre and scales both axes by the longer side, which keeps
// proportions. In an 800 by 600 window the bottom right corner is (1, 0.75). An empty client area
// gives (0, 0).
void CInputMan::GetNormalizedMousePosition(float& x, float& y) {
    RefreshMousePosition();
    int w = 0, h = 0;
    platform::GetClientSize(w, h);
    const int extent = std::max(w, h);
    if (extent <= 0) {
        x = y = 0.0f;
        return;
    }
    x = float(2 * mouseX - w) / float(extent);
    y = float(2 * mouseY - h) / float(extent);
}

// Gives the ratios fixed by the last Update, from -1 to 1, not pixels; calling it repeatedly
// within a tick gives the same values.
void CInputMan::GetMouseDelta(float& x, float& y) const {
    x = motionRatioX;
    y = motionRatioY;
}

void CInputMan::GetClientCenter(int& x, int& y) const {
    int w = 0, h = 0;
    if (!platform::GetClientSize(w, h)) w = h = 0;
    x = w / 2;
    y = h / 2;
}

void CInputMan::SetMousePosition(int x, int y) {
    if (!MayMoveCursor()) return;
    platform::SetCursorPos(x, y);
    int cx = x, cy = y;
    // Reads back where the cursor really landed and stores that, so the jump is not counted as
    // mouse motion by the next refresh.
    if (platform::GetCursorPos(cx, cy)) {
        mouseX = cx;
        mouseY = cy;
    }
}

void CInputMan::CenterMouse() {
    int x = 0, y = 0;
    GetClientCenter(x, y);
    SetMousePosition(x, y);
}

// Works with SettleButtons so that a click shorter than a tick is still seen by pollers. A release
// that comes before the press has lasted through an Update is only noted as due, and a new press
// cancels it.
void CInputMan::SetButtonState(int index, bool released) {
    if (index < 0 || index >= 3) return;
    if (!released) {
        buttonDown[index] = 1;
        pressUnseen[index] = 1;
        releaseDue[index] = 0;
    } else if (pressUnseen[index]) {
        releaseDue[index] = 1;
    } else {
        buttonDown[index] = 0;
    }
}

void CInputMan::SettleButtons() {
    for (int i = 0; i < 3; ++i) {
        // For a press and release within one tick, the first Update only clears the unseen mark
        // and the second lifts the button.
        if (releaseDue[i] && !pressUnseen[i]) {
            buttonDown[i] = 0;
            releaseDue[i] = 0;
        }
        pressUnseen[i] = 0;
    }
}

void ShowSystemCursor(bool show) { platform::ShowCursor(show); }

// ---- Polling ---------------------------------------------------------------------------------

float CInputMan::GetActionValue(uint32_t action) {
    const CSettings* settings = GetSettings();
    if (!settings) return 0.0f;
    float best = 0.0f;
    // Walks the device kinds, which must be consecutive, and keeps the strongest value, so an
    // action answers to whichever device is pushed furthest. Code 0 means unbound.
    for (uint32_t kind = kDevicePrimaryKey; kind <= kDeviceJoystick2; ++kind) {
        const uint32_t code = settings->GetKeyBinding(kind, action);
        if (code) best = std::max(best, EvaluateBinding(kind, code));
    }
    return best;
}

float CInputMan::EvaluateBinding(uint32_t deviceKind, uint32_t code) {
    switch (deviceKind) {
    case kDevicePrimaryKey:
    case kDeviceAlternateKey: return platform::IsKeyDown(code) ? 1.0f : 0.0f;
    case kDeviceMouse:
        if (code >= kMouseLeft && code <= kMouseMiddle) return buttonDown[code - 1] ? 1.0f : 0.0f;
        return MotionValue(code, motionRatioX, motionRatioY);
    case kDeviceJoystick1:
    case kDeviceJoystick2: {
        const uint32_t index = deviceKind - kDeviceJoystick1;
        if (!joystickPresent[index]) return 0.0f;
        // Held while the stored state is read, because the joysticks are polled from a timer
        // callback.
        std::lock_guard<std::recursive_mutex> lock(m_joystickLock);
        if (code >= kJoystickFirstAxisCode)
            return GetJoystickAxisValue(code, joystickState[index], joystickCaps[index]);
        if (code == 0) return 0.0f;
        // Button codes start at 1, so code 3 tests bit 2.
        return (joystickState[index].buttons >> (code - 1)) & 1u ? 1.0f : 0.0f;
    }
    default: return 0.0f;
    }
}

// ---- Characters ------------------------------------------------------------------------------

char VirtualKeyToChar(uint32_t virtualKey) {
    const bool shift = platform::IsKeyDown(platform::VK_SHIFT);
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        // Shift and Caps Lock do not cancel out: both together still give a capital. Caps Lock has
        // no effect on digits.
        const bool capital = shift || platform::IsKeyToggled(platform::VK_CAPITAL);
        return char(capital ? virtualKey : virtualKey - 'A' + 'a');
    }
    if (virtualKey >= '0' && virtualKey <= '9') {
        // Indexed by digit, following the US layout: Shift with 2 gives '@'.
        static const char shifted[] = ")!@#$%^&*(";
        return shift ? shifted[virtualKey - '0'] : char(virtualKey);
    }
    if (virtualKey == platform::VK_SPACE) return ' ';
    // Dialogs answer Return and Escape through button hotkeys, which see only characters.
    if (virtualKey == platform::VK_RETURN) return '\r';
    if (virtualKey == platform::VK_ESCAPE) return 27;
    return 0;
}

bool IsTextKey(uint32_t virtualKey) {
    using namespace platform;
    // Wider than what VirtualKeyToChar can translate: the punctuation, Backspace and Delete keys
    // give no character there, yet must not trigger actions while typing.
    switch (virtualKey) {
    case VK_SPACE:
    case VK_RETURN:
    case VK_BACK:
    case VK_ESCAPE:
    case VK_DELETE:
    case VK_OEM_COMMA:
    case VK_OEM_MINUS:
    case VK_OEM_PERIOD:
    case VK_OEM_2:
    case VK_OEM_7: return true;
    default: break;
    }
    return (virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z');
}
