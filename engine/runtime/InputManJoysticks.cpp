// The joystick side of the input manager: the timer's comparison of readings, the bounded
// joystick event list and the axis values.
#include <algorithm>

#include "engine/runtime/InputMan.h"

namespace {

// One axis's limits and position, held as floats so the value functions can work with fractions of
// the range.
struct AxisRange {
    float minimum = 0.0f, maximum = 0.0f, position = 0.0f;
};

// The axis of a code (33/34 X ... 43/44 V); false when the joystick does not have it.
bool AxisOf(uint32_t code, const platform::JoystickReading& r, const platform::JoystickCaps& c,
            AxisRange& out) {
    using namespace platform;
    // Codes 33 and 34 both give 0 and 43 and 44 give 5. A code below 33 wraps to a huge unsigned
    // number and ends in the default case. X and Y are taken as present; the other axes need their
    // capability bit.
    switch ((code - kJoystickFirstAxisCode) / 2) {
    case 0: out = {float(c.xMin), float(c.xMax), float(r.x)}; return true;
    case 1: out = {float(c.yMin), float(c.yMax), float(r.y)}; return true;
    case 2: out = {float(c.zMin), float(c.zMax), float(r.z)}; return (c.caps & JOYCAPS_HASZ) != 0;
    case 3: out = {float(c.rMin), float(c.rMax), float(r.r)}; return (c.caps & JOYCAPS_HASR) != 0;
    case 4: out = {float(c.uMin), float(c.uMax), float(r.u)}; return (c.caps & JOYCAPS_HASU) != 0;
    case 5: out = {float(c.vMin), float(c.vMax), float(r.v)}; return (c.caps & JOYCAPS_HASV) != 0;
    default: return false;
    }
}

}  // namespace

float JoystickAxisTowardMin(float maximum, float minimum, float position) {
    // A joystick that gave no capabilities has an empty range: it reads as centred.
    if (!(maximum > minimum)) return 0.0f;
    // With a range of 0 to 1000 the threshold is 496: position 248 gives 0.5, and position 0 gives
    // 1, cut to 0.99. Positions between 496 and 504 read 0 in both directions, so a stick slightly
    // off centre stays silent.
    const float threshold = minimum + 0.496f * (maximum - minimum);
    if (position > threshold) return 0.0f;
    return std::min((position - threshold) / (minimum - threshold), 0.99f);
}

float JoystickAxisTowardMax(float maximum, float minimum, float position) {
    if (!(maximum > minimum)) return 0.0f;
    const float threshold = minimum + 0.504f * (maximum - minimum);
    if (position < threshold) return 0.0f;
    return std::min((position - threshold) / (maximum - threshold), 0.99f);
}

float GetJoystickAxisValue(uint32_t code, const platform::JoystickReading& reading,
                           const platform::JoystickCaps& caps) {
    if (code < kJoystickFirstAxisCode || code > kJoystickLastAxisCode) return 0.0f;
    AxisRange a;
    if (!AxisOf(code, reading, caps, a)) return 0.0f;
    const bool towardMin = (code - kJoystickFirstAxisCode) % 2 == 0;
    return towardMin ? JoystickAxisTowardMin(a.maximum, a.minimum, a.position)
                     : JoystickAxisTowardMax(a.maximum, a.minimum, a.position);
}

bool IsJoystickPresent(uint32_t deviceKind) {
    if (deviceKind != kDeviceJoystick1 && deviceKind != kDeviceJoystick2) return false;
    platform::JoystickReading reading;
    // Asks the device afresh, so the answer can differ from the presence noted in joystickPresent.
    return platform::Joysticks().GetPosition(deviceKind - kDeviceJoystick1, reading);
}

bool AnyJoystickPresent() {
    return IsJoystickPresent(kDeviceJoystick1) || IsJoystickPresent(kDeviceJoystick2);
}

void JoystickTimerProc() {
    if (CInputMan* input = GetInputManager()) input->PollJoysticks();
}

void CInputMan::ReadJoysticks() {
    platform::IJoystickBackend& joysticks = platform::Joysticks();
    for (uint32_t i = 0; i < 2; ++i) {
        platform::JoystickReading reading;
        platform::JoystickCaps caps;
        const bool present = joysticks.GetPosition(i, reading);
        if (!joysticks.GetCaps(i, caps)) caps = platform::JoystickCaps{};
        // Taken after the device calls, so the lock is held only while the shared state is
        // written.
        std::lock_guard<std::recursive_mutex> lock(m_joystickLock);
        joystickCaps[i] = caps;
        joystickPresent[i] = present ? 1 : 0;
        // The first reading is the baseline, so a stick at rest posts nothing on the first period.
        if (present) joystickState[i] = reading;
    }
}

void CInputMan::PollJoysticks() {
    if (platform::Joysticks().NumDevices() == 0) return;
    PollJoystick(0);
    PollJoystick(1);
}

void CInputMan::PollJoystick(uint32_t index) {
    platform::JoystickReading now;
    // A failed read keeps the stored reading, so the next good one is compared with the last that
    // succeeded.
    if (!platform::Joysticks().GetPosition(index, now)) return;
    const uint32_t kind = kDeviceJoystick1 + index;
    // PostJoystickAction takes this lock again, which works because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(m_joystickLock);
    const platform::JoystickReading& before = joystickState[index];
    const platform::JoystickCaps& caps = joystickCaps[index];
    // Capped so that the shifts below stay within bits 0 to 31.
    const uint32_t buttons = std::min(caps.numButtons, 32u);
    for (uint32_t bit = 0; bit < buttons; ++bit) {
        const bool wasHeld = (before.buttons >> bit) & 1u;
        const bool isHeld = (now.buttons >> bit) & 1u;
        // The old state doubles as the released flag: a button that was held and has changed must
        // have been let go. Bit 0 is code 1, so buttons end at code 32, just below the axis codes.
        if (wasHeld != isHeld) PostJoystickAction(kind, bit + 1, wasHeld, 1.0f);
    }
    for (uint32_t code = kJoystickFirstAxisCode; code <= kJoystickLastAxisCode; ++code) {
        // An axis direction acts as a button that is down from half its value, which is position
        // 248 or 752 in a range of 0 to 1000. Only crossing that point posts an event, not each
        // movement.
        const bool wasOn = GetJoystickAxisValue(code, before, caps) >= 0.5f;
        const bool isOn = GetJoystickAxisValue(code, now, caps) >= 0.5f;
        if (wasOn == isOn) continue;
        if (wasOn) PostJoystickAction(kind, code, true, 1.0f);
        if (isOn) PostJoystickAction(kind, code, false, 1.0f);
    }
    // Stored last because before refers to this same element. It is stored even while input is
    // suspended, so changes made then are not posted later.
    joystickState[index] = now;
}

void CInputMan::PostJoystickAction(uint32_t deviceKind, uint32_t code, bool released, float value) {
    if (suspended.load()) return;
    std::lock_guard<std::recursive_mutex> lock(m_joystickLock);
    // A code bound to several actions queues one event for each, in binding order.
    for (const InputBinding& b : m_bindings) {
        if (b.deviceKind != deviceKind || b.code != code) continue;
        // With 100 events waiting, further presses and releases are dropped, which bounds the
        // list.
        if (m_joystickEvents.size() >= size_t(joystickEventLimit)) return;
        const int32_t action = int32_t(b.action);
        // The sign carries the direction: action 7 is queued as 7 when pressed and as -7 when
        // released.
        m_joystickEvents.push_back({released ? -action : action, 0.0f, 0.0f, value});
    }
}

size_t CInputMan::PendingJoystickEvents() {
    std::lock_guard<std::recursive_mutex> lock(m_joystickLock);
    return m_joystickEvents.size();
}
