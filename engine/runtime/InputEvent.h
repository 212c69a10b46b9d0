// One queued input event: the action number (negative on release; 0 for a typed key, with the
// virtual key in x and the character in y), two coordinates and a value.
#pragma once

#include <cstdint>

struct InputEvent {
    int32_t action = 0;
    float x = 0.0f;
    float y = 0.0f;
    float value = 0.0f;
};

static_assert(sizeof(InputEvent) == 16, "InputEvent is a 16-byte record");

// Raw left-button events that UI layers read (press, release).
constexpr int32_t kInputLeftButtonPressed = static_cast<int32_t>(0xEFFFFFFFu);
constexpr int32_t kInputLeftButtonReleased = 0x10000001;
