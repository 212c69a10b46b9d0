#include "engine/effects/ParticleSystemManager.h"

void CParticleSystemManager::HandleDebugKeys(float) {}

uint8_t* ReadParticleSystem(const char*) { return nullptr; }
