/*
 * Defines the process-wide debug and cheat switches, which start at 0.
 */
#include "engine/core/DebugFlags.h"

uint8_t DebugEngineOn = 0;
uint8_t DebugGameOn = 0;
uint8_t CheatsOn = 0;
