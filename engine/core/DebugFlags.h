// The debugging and cheat switches every layer may look at; the debug access words turn them on.
#pragma once

#include <cstdint>

extern uint8_t DebugEngineOn;
extern uint8_t DebugGameOn;
extern uint8_t CheatsOn;
