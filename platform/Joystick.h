// The two joysticks as the multimedia joystick functions present them: a position reading with
// six axes in their capability ranges (0..65535 for real devices) and a button bit mask, and a
// capability record with the ranges, the button count and which of Z, R, U, V exist. Readings may
// be taken from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

constexpr uint32_t JOYCAPS_HASZ = 0x1;
constexpr uint32_t JOYCAPS_HASR = 0x2;
constexpr uint32_t JOYCAPS_HASU = 0x4;
constexpr uint32_t JOYCAPS_HASV = 0x8;

// Most joysticks a backend reports; the game reads joysticks 0 and 1.
constexpr uint32_t kMaxJoysticks = 2;

struct JoystickReading {
    uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;
    uint32_t buttons = 0;  // bit n: button n + 1 held
};

struct JoystickCaps {
    uint32_t xMin = 0, xMax = 0;
    uint32_t yMin = 0, yMax = 0;
    uint32_t zMin = 0, zMax = 0;
    uint32_t rMin = 0, rMax = 0;
    uint32_t uMin = 0, uMax = 0;
    uint32_t vMin = 0, vMax = 0;
    uint32_t numButtons = 0;  // at most 32
    uint32_t caps = 0;        // JOYCAPS_HAS* bits
};

class IJoystickBackend {
public:
    virtual ~IJoystickBackend() = default;
    // How many joysticks the system supports (0: no joystick support at all).
    virtual uint32_t NumDevices() = 0;
    // False when joystick id does not answer (absent, unplugged).
    virtual bool GetPosition(uint32_t id, JoystickReading& out) = 0;
    virtual bool GetCaps(uint32_t id, JoystickCaps& out) = 0;
};

// SDL joysticks: device 0 and 1 in SDL's order, axes -32768..32767 shifted to 0..65535.
std::unique_ptr<IJoystickBackend> CreateSdlJoystickBackend();
// No joystick support.
std::unique_ptr<IJoystickBackend> CreateNullJoystickBackend();

// Installs the backend the joystick functions use (null: SDL on first use).
void SetJoystickBackend(std::unique_ptr<IJoystickBackend> backend);
IJoystickBackend& Joysticks();

// Scripted joysticks for tests: each slot is present or not and holds the reading and
// capabilities it answers with. Thread-safe.
class FakeJoystickBackend : public IJoystickBackend {
public:
    uint32_t NumDevices() override;
    bool GetPosition(uint32_t id, JoystickReading& out) override;
    bool GetCaps(uint32_t id, JoystickCaps& out) override;

    void SetSupported(bool supported);
    // Present with the given capabilities, centred, no buttons held.
    void Connect(uint32_t id, const JoystickCaps& caps);
    void Disconnect(uint32_t id);
    void SetReading(uint32_t id, const JoystickReading& reading);
    void SetAxis(uint32_t id, char axis, uint32_t position);  // axis 'x','y','z','r','u','v'
    void SetButton(uint32_t id, uint32_t button, bool held);  // button 1-based
    int PositionQueries() const;

    // A pad with X and Y (0..65535) and the given extra axes and button count.
    static JoystickCaps StandardCaps(uint32_t numButtons, uint32_t extraAxes);

private:
    struct Slot {
        bool present = false;
        JoystickCaps caps;
        JoystickReading reading;
    };
    mutable std::mutex m_mutex;
    bool m_supported = true;
    Slot m_slots[kMaxJoysticks];
    int m_positionQueries = 0;
};

}  // namespace platform
