// The effects layer's part of the world: its effects manager, weather list, particle-system
// debug keys, triggers and the reader of particle-system resources.
#pragma once

#include "engine/runtime/Extensions.h"

class CWorldEffectsLayer : public CWorldEffects {
public:
    CEffectsManager* CreateEffects() override;
    void DeleteEffects(CEffectsManager* effects) override;
    void RenderEffects(CEffectsManager* effects, CRenderer* renderer) override;
    CWeatherManager* CreateWeather() override;
    void DeleteWeather(CWeatherManager* weather) override;
    void TickWeather(CWeatherManager* weather, float step) override;
    void HandleDebugKeys(float step) override;
    void UpdateTriggers(CEffectsManager* effects) override;
};

// Hands the world the effects layer and the resource registry the particle-system reader.
void RegisterEffectsWithWorld();
