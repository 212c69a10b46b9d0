/*
 * Forwards the world's calls for effects, weather, debug keys and triggers to the classes that do
 * the work, and supplies the functions that load and release particle-system resources.
 * RegisterEffectsWithWorld connects all of this.
 */
#include "engine/effects/WorldEffectsLayer.h"

#include "engine/effects/EffectsManager.h"
#include "engine/effects/MeshSpriteSet.h"
#include "engine/effects/ParticleSystemManager.h"
#include "engine/effects/WeatherManager.h"
#include "engine/runtime/ResourceManager.h"

CEffectsManager* CWorldEffectsLayer::CreateEffects() { return new CEffectsManager; }
// The effects go with the level's environment, its triggers with them.
void CWorldEffectsLayer::DeleteEffects(CEffectsManager* effects) { delete effects; }
void CWorldEffectsLayer::RenderEffects(CEffectsManager* effects, CRenderer* renderer) {
    if (effects) effects->Render(renderer);
}

CWeatherManager* CWorldEffectsLayer::CreateWeather() { return new CWeatherManager; }
void CWorldEffectsLayer::DeleteWeather(CWeatherManager* weather) { delete weather; }
void CWorldEffectsLayer::TickWeather(CWeatherManager* weather, float step) {
    if (weather) weather->Tick(step);
}

void CWorldEffectsLayer::HandleDebugKeys(float step) { CParticleSystemManager::HandleDebugKeys(step); }
void CWorldEffectsLayer::UpdateTriggers(CEffectsManager* effects) {
    if (effects) effects->triggers.Update();
}

namespace {
void* CreateParticleSystemResource(const char* path, uint32_t&) {
    uint8_t* bytes = ReadWholeFile(path);
    if (!bytes) return nullptr;
    uint8_t* block = ReadParticleSystem(reinterpret_cast<const char*>(bytes));
    // The file's bytes go as soon as they are parsed, so the returned block must not point into
    // them. An unreadable file has already returned null.
    FreeFileBuffer(bytes);
    return block;
}

// The array delete on bytes has to match how ReadParticleSystem allocates its block.
void ReleaseParticleSystemResource(void* object) { delete[] static_cast<uint8_t*>(object); }
}  // namespace

void RegisterEffectsWithWorld() {
    // Static, so the address handed to the world stays valid after this function returns.
    static CWorldEffectsLayer layer;
    SetWorldEffects(&layer);
    SetResourceHandlers(RESOURCE_PARTICLES, CreateParticleSystemResource, ReleaseParticleSystemResource);
    InstallMeshSpriteSetLoader();
}
