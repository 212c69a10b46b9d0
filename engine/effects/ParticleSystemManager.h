// Particle systems: the reader of ".PSYS" texts and the debug hot keys.
#pragma once

#include <cstdint>

class CParticleSystemManager {
public:
    // The particle-system debug hot keys; active only with engine debugging. Once per tick.
    static void HandleDebugKeys(float dt);
};

// Compiles the zero-terminated text of a ".PSYS" file into one block that the caller owns and
// frees with delete[]; null when nothing could be compiled.
uint8_t* ReadParticleSystem(const char* text);
