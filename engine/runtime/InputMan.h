// The input manager: keyboard and mouse hooks and the joystick timer turn device changes into
// queued InputEvents (bound actions, typed keys, raw left-button events) that the world hands to
// its layers once per tick, and answer polling questions (how strongly an action is held, where
// the mouse is, how far it moved). Device codes become actions through the flat binding list the
// settings build.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/runtime/InputEvent.h"
#include "platform/Joystick.h"
#include "platform/Time.h"
#include "platform/Window.h"

struct InputBinding {
    uint32_t deviceKind = 0;  // 1 primary key, 2 alternate key, 3 mouse, 4/5 joystick 1/2
    uint32_t code = 0;
    uint32_t action = 0;
};

// Device kinds of a binding.
constexpr uint32_t kDevicePrimaryKey = 1;
constexpr uint32_t kDeviceAlternateKey = 2;
constexpr uint32_t kDeviceMouse = 3;
constexpr uint32_t kDeviceJoystick1 = 4;
constexpr uint32_t kDeviceJoystick2 = 5;

// Mouse codes: buttons 1-3, then the four motion directions.
constexpr uint32_t kMouseLeft = 1;
constexpr uint32_t kMouseRight = 2;
constexpr uint32_t kMouseMiddle = 3;
constexpr uint32_t kMouseMotionLeft = 6;
constexpr uint32_t kMouseMotionRight = 7;
constexpr uint32_t kMouseMotionUp = 8;
constexpr uint32_t kMouseMotionDown = 9;

// Joystick axis codes: two per axis (toward minimum, toward maximum) for X, Y, Z, R, U, V.
constexpr uint32_t kJoystickFirstAxisCode = 33;
constexpr uint32_t kJoystickLastAxisCode = 44;

class CInputMan {
public:
    CInputMan();
    ~CInputMan();
    CInputMan(const CInputMan&) = delete;
    CInputMan& operator=(const CInputMan&) = delete;

    // Installs the hooks, reads the joysticks and starts their timer when one answers; returns
    // the timer id (0 when no timer was started).
    uint32_t Init(void* instance, platform::WindowHandle window);
    void Shutdown();

    // Once per tick before the events are taken: motion codes, mouse refresh, joystick events.
    void Update();
    // Appends every queued event, in order, to out and empties the queue.
    void TakeEvents(std::vector<InputEvent>& out);
    void PostInput(uint32_t deviceKind, uint32_t code, bool released, float x, float y,
                   float value);
    // Appends the bound actions of one joystick change to the joystick events (timer thread).
    void PostJoystickAction(uint32_t deviceKind, uint32_t code, bool released, float value);

    float GetActionValue(uint32_t action);
    float EvaluateBinding(uint32_t deviceKind, uint32_t code);

    void GetMousePosition(int& x, int& y);
    void GetNormalizedMousePosition(float& x, float& y);
    void GetMouseDelta(float& x, float& y) const;
    void GetClientCenter(int& x, int& y) const;
    void SetMousePosition(int x, int y);
    void CenterMouse();
    void LockMouse() { mouseLocked = 1; }
    void SetButtonState(int index, bool released);
    // Once per tick: a release held back for a press no tick had seen takes effect now.
    void SettleButtons();

    // The settings' side: the lock that guards the bindings, the list and the mouse factors.
    std::recursive_mutex& JoystickLock() { return m_joystickLock; }
    std::vector<InputBinding>& Bindings() { return m_bindings; }
    const std::vector<InputBinding>& Bindings() const { return m_bindings; }
    void SetMouseFactors(float horizontal, float vertical) {
        m_horizontalFactor = horizontal;
        m_verticalFactor = vertical;
    }
    float HorizontalFactor() const { return m_horizontalFactor; }
    float VerticalFactor() const { return m_verticalFactor; }

    // Hook handlers (the hook procedures forward here).
    void OnKeyboardHook(uint32_t virtualKey, uint32_t keyData);
    void OnMouseHook(uint32_t message, int clientX, int clientY);

    // Notes which joysticks answer, with their first readings and capabilities.
    void ReadJoysticks();
    // The joystick timer's work for one period.
    void PollJoysticks();
    // Whether joystick 0 or 1 answered at Init.
    bool IsJoystickConnected(int index) const {
        return index >= 0 && index < 2 && joystickPresent[index] != 0;
    }
    size_t PendingJoystickEvents();
    bool TimerRunning() const { return m_timer.Running(); }
    size_t QueuedEvents() const { return m_queue.size(); }

    // While set, bound actions are not queued (typed keys and raw left-button events still are).
    // Read by the joystick timer without the lock.
    std::atomic<uint8_t> suspended{0};
    // While set, keys that produce text do not fire their bound actions.
    uint8_t typing = 0;
    // While set, the cursor is held in place and only its movement counts; cleared by Update.
    uint8_t mouseLocked = 0;
    uint8_t buttonDown[3] = {0, 0, 0};  // left, right, middle
    // A button pressed and let go between two ticks stays down for the next tick, so a layer
    // that polls buttonDown still sees the click of a slow frame.
    uint8_t pressUnseen[3] = {0, 0, 0};
    uint8_t releaseDue[3] = {0, 0, 0};

    int32_t mouseX = 0, mouseY = 0;
    int32_t motionX = 0, motionY = 0;
    float motionRatioX = 0.0f, motionRatioY = 0.0f;
    const int32_t joystickEventLimit = 100;

private:
    void RefreshMousePosition();
    void PostMotionCodes();
    void PollJoystick(uint32_t index);
    bool MayMoveCursor() const;

    void* m_instance = nullptr;
    platform::WindowHandle m_window = nullptr;
    int m_keyboardHook = 0;
    int m_mouseHook = 0;
    uint32_t m_timerId = 0;
    platform::PeriodicTimer m_timer;

    std::vector<InputBinding> m_bindings;
    std::vector<InputEvent> m_queue;
    float m_verticalFactor = 1.0f;
    float m_horizontalFactor = 1.0f;

    platform::JoystickReading joystickState[2];
    platform::JoystickCaps joystickCaps[2];
    uint8_t joystickPresent[2] = {0, 0};
    std::vector<InputEvent> m_joystickEvents;
    std::recursive_mutex m_joystickLock;
};

// The one input manager (the hooks and the joystick timer reach it here); null when none.
CInputMan* GetInputManager();

void KeyboardHookProc(int code, uint32_t virtualKey, uint32_t keyData);
void MouseHookProc(int code, uint32_t message, int clientX, int clientY);
// One period of the joystick timer.
void JoystickTimerProc();

char VirtualKeyToChar(uint32_t virtualKey);
bool IsTextKey(uint32_t virtualKey);
void ShowSystemCursor(bool show);

// Joystick kinds 4 and 5 are joysticks 0 and 1.
bool IsJoystickPresent(uint32_t deviceKind);
bool AnyJoystickPresent();
// Value 0..0.99 of one axis direction (codes 33-44) of a reading; 0 for other codes and for
// axes the capabilities do not have.
float GetJoystickAxisValue(uint32_t code, const platform::JoystickReading& reading,
                           const platform::JoystickCaps& caps);
float JoystickAxisTowardMin(float maximum, float minimum, float position);
float JoystickAxisTowardMax(float maximum, float minimum, float position);
