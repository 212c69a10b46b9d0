// The input manager as the settings see it: the flattened key bindings, the two mouse factors
// and the lock that guards the bindings against the joystick thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct InputBinding {
    uint32_t deviceKind = 0;  // 1 primary key, 2 alternate key, 3 mouse, 4/5 joystick 1/2
    uint32_t code = 0;
    uint32_t action = 0;
};

class CInputMan {
public:
    std::recursive_mutex& JoystickLock() { return m_joystickLock; }
    std::vector<InputBinding>& Bindings() { return m_bindings; }
    const std::vector<InputBinding>& Bindings() const { return m_bindings; }
    void SetMouseFactors(float horizontal, float vertical) {
        m_horizontalFactor = horizontal;
        m_verticalFactor = vertical;
    }
    float HorizontalFactor() const { return m_horizontalFactor; }
    float VerticalFactor() const { return m_verticalFactor; }

private:
    std::vector<InputBinding> m_bindings;
    float m_verticalFactor = 1.0f;
    float m_horizontalFactor = 1.0f;
    std::recursive_mutex m_joystickLock;
};
