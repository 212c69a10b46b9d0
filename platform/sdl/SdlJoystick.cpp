// SDL joysticks read as the two multimedia joysticks. The reader owns the device updates: SDL's
// event pump leaves joysticks alone (their events are switched off), and every position query
// refreshes the devices under SDL's joystick lock, so queries work from the timer thread and
// whether or not the window has the focus.
#include <SDL.h>

#include <algorithm>

#include "platform/Joystick.h"

namespace platform {

namespace {

uint32_t ToRange(Sint16 v) { return uint32_t(int32_t(v) + 32768); }

class SdlJoystickBackend : public IJoystickBackend {
public:
    SdlJoystickBackend() {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        m_ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (m_ok) SDL_JoystickEventState(SDL_IGNORE);
    }

    ~SdlJoystickBackend() override {
        if (!m_ok) return;
        SDL_LockJoysticks();
        for (SDL_Joystick*& j : m_open) {
            if (j) SDL_JoystickClose(j);
            j = nullptr;
        }
        SDL_UnlockJoysticks();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    uint32_t NumDevices() override { return m_ok ? 16 : 0; }

    bool GetPosition(uint32_t id, JoystickReading& out) override {
        return WithJoystick(id, [&out](SDL_Joystick* j) {
            const int axes = SDL_JoystickNumAxes(j);
            uint32_t* fields[6] = {&out.x, &out.y, &out.z, &out.r, &out.u, &out.v};
            for (int a = 0; a < 6; ++a)
                *fields[a] = a < axes ? ToRange(SDL_JoystickGetAxis(j, a)) : 32768;
            out.buttons = 0;
            const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
            for (int b = 0; b < buttons; ++b)
                if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
        });
    }

    bool GetCaps(uint32_t id, JoystickCaps& out) override {
        return WithJoystick(id, [&out](SDL_Joystick* j) {
            out = JoystickCaps{};
            out.xMax = out.yMax = out.zMax = out.rMax = out.uMax = out.vMax = 65535;
            out.numButtons = uint32_t(std::clamp(SDL_JoystickNumButtons(j), 0, 32));
            const int axes = SDL_JoystickNumAxes(j);
            if (axes > 2) out.caps |= JOYCAPS_HASZ;
            if (axes > 3) out.caps |= JOYCAPS_HASR;
            if (axes > 4) out.caps |= JOYCAPS_HASU;
            if (axes > 5) out.caps |= JOYCAPS_HASV;
        });
    }

private:
    // Refreshes the devices and hands joystick id's device to read, all under SDL's lock.
    template <class Read>
    bool WithJoystick(uint32_t id, Read read) {
        if (!m_ok || id >= kMaxJoysticks) return false;
        std::lock_guard<std::mutex> guard(m_mutex);
        SDL_LockJoysticks();
        SDL_JoystickUpdate();
        SDL_Joystick* j = Open(id);
        if (j) read(j);
        SDL_UnlockJoysticks();
        return j != nullptr;
    }

    // A free slot takes the first device that the other slot does not hold; an unplugged
    // device is closed, so its slot takes the next device plugged in.
    SDL_Joystick* Open(uint32_t id) {
        SDL_Joystick*& j = m_open[id];
        if (j && !SDL_JoystickGetAttached(j)) {
            SDL_JoystickClose(j);
            j = nullptr;
        }
        if (j) return j;
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index) {
            const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
            bool held = false;
            for (uint32_t other = 0; other < kMaxJoysticks; ++other) {
                if (other != id && m_open[other] &&
                    SDL_JoystickInstanceID(m_open[other]) == instance)
                    held = true;
            }
            if (held) continue;
            j = SDL_JoystickOpen(index);
            if (j) break;
        }
        return j;
    }

    bool m_ok = false;
    std::mutex m_mutex;
    SDL_Joystick* m_open[kMaxJoysticks] = {};
};

}  // namespace

std::unique_ptr<IJoystickBackend> CreateSdlJoystickBackend() {
    return std::make_unique<SdlJoystickBackend>();
}

}  // namespace platform
