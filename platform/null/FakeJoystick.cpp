// Joysticks without hardware: none at all, or scripted slots for tests.
#include "platform/Joystick.h"

namespace platform {

namespace {

// Answers with no devices and fails both queries, leaving the caller's structure as it was.
class NullJoystickBackend : public IJoystickBackend {
public:
    uint32_t NumDevices() override { return 0; }
    bool GetPosition(uint32_t, JoystickReading&) override { return false; }
    bool GetCaps(uint32_t, JoystickCaps&) override { return false; }
};

}  // namespace

std::unique_ptr<IJoystickBackend> CreateNullJoystickBackend() {
    return std::make_unique<NullJoystickBackend>();
}

uint32_t FakeJoystickBackend::NumDevices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts slots, not connected sticks: 16 comes back even with nothing connected, and
    // GetPosition or GetCaps tells which slots are in use.
    return m_supported ? 16 : 0;
}

bool FakeJoystickBackend::GetPosition(uint32_t id, JoystickReading& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted ahead of the checks, so a query for an absent stick or a bad id counts too.
    ++m_positionQueries;
    if (!m_supported || id >= kMaxJoysticks || !m_slots[id].present) return false;
    out = m_slots[id].reading;
    return true;
}

bool FakeJoystickBackend::GetCaps(uint32_t id, JoystickCaps& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_supported || id >= kMaxJoysticks || !m_slots[id].present) return false;
    out = m_slots[id].caps;
    return true;
}

void FakeJoystickBackend::SetSupported(bool supported) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_supported = supported;
}

void FakeJoystickBackend::Connect(uint32_t id, const JoystickCaps& caps) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id >= kMaxJoysticks) return;
    Slot& s = m_slots[id];
    s.present = true;
    s.caps = caps;
    // A fresh reading, so that nothing held or moved during an earlier connection of this slot
    // carries over.
    s.reading = JoystickReading{};
    // Each axis rests in the middle of its own range: 0 to 65535 gives 0 + 65535 / 2 = 32767.
    s.reading.x = caps.xMin + (caps.xMax - caps.xMin) / 2;
    s.reading.y = caps.yMin + (caps.yMax - caps.yMin) / 2;
    s.reading.z = caps.zMin + (caps.zMax - caps.zMin) / 2;
    s.reading.r = caps.rMin + (caps.rMax - caps.rMin) / 2;
    s.reading.u = caps.uMin + (caps.uMax - caps.uMin) / 2;
    s.reading.v = caps.vMin + (caps.vMax - caps.vMin) / 2;
}

void FakeJoystickBackend::Disconnect(uint32_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the presence flag drops; caps and reading stay in the slot, out of reach of the
    // queries, until Connect overwrites them.
    if (id < kMaxJoysticks) m_slots[id].present = false;
}

void FakeJoystickBackend::SetReading(uint32_t id, const JoystickReading& reading) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored whether or not the slot is present, but Connect replaces the reading, so a scripted
    // one has to be set after it.
    if (id < kMaxJoysticks) m_slots[id].reading = reading;
}

void FakeJoystickBackend::SetAxis(uint32_t id, char axis, uint32_t position) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id >= kMaxJoysticks) return;
    JoystickReading& r = m_slots[id].reading;
    // The position is stored as given, not held to the range in the caps; an unknown letter
    // changes nothing.
    switch (axis) {
    case 'x': r.x = position; break;
    case 'y': r.y = position; break;
    case 'z': r.z = position; break;
    case 'r': r.r = position; break;
    case 'u': r.u = position; break;
    case 'v': r.v = position; break;
    default: break;
    }
}

void FakeJoystickBackend::SetButton(uint32_t id, uint32_t button, bool held) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Buttons count from 1, so button 3 is 1 << 2 = 4. Button 0 or 33 would shift by more than a
    // 32-bit word allows, which is undefined.
    if (id >= kMaxJoysticks || button < 1 || button > 32) return;
    const uint32_t bit = 1u << (button - 1);
    uint32_t& b = m_slots[id].reading.buttons;
    b = held ? (b | bit) : (b & ~bit);
}

int FakeJoystickBackend::PositionQueries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_positionQueries;
}

JoystickCaps FakeJoystickBackend::StandardCaps(uint32_t numButtons, uint32_t extraAxes) {
    JoystickCaps c;
    c.xMax = c.yMax = c.zMax = c.rMax = c.uMax = c.vMax = 65535;
    c.numButtons = numButtons;
    c.caps = extraAxes;
    return c;
}

}  // namespace platform
