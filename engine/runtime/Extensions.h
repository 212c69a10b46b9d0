// What the layers above the runtime hand it at start-up: the game's world and first screen, the
// object classes the world's factory makes beyond its own, the effects layer's systems, what the
// game frees when a level's environment goes and what it clears at start-up. Without them the shell makes a plain world and
// no first screen, the factory makes only sessions, players and teams, and the world has no
// effects, weather or items.
#pragma once

#include <cstdint>

class CEffectsManager;
class CGameActionLayer;
class CGameObject;
class CGameWorld;
class CRenderer;
class CWeatherManager;

// The effects layer's side of the world: it makes the world's effects manager and weather list and
// steps them with the world.
class CWorldEffects {
public:
    virtual ~CWorldEffects() = default;
    virtual CEffectsManager* CreateEffects() = 0;
    virtual void DeleteEffects(CEffectsManager* effects) = 0;
    virtual void RenderEffects(CEffectsManager* effects, CRenderer* renderer) = 0;
    virtual CWeatherManager* CreateWeather() = 0;
    virtual void DeleteWeather(CWeatherManager* weather) = 0;
    virtual void TickWeather(CWeatherManager* weather, float step) = 0;
    // Once per world tick, before input is read.
    virtual void HandleDebugKeys(float step) = 0;
    // Once per tick of a running session: the triggers the effects manager holds.
    virtual void UpdateTriggers(CEffectsManager* effects) = 0;
};

// The registered effects layer, or null. The runtime does not own it.
void SetWorldEffects(CWorldEffects* effects);
CWorldEffects* GetWorldEffects();

using ObjectCreator = CGameObject* (*)();
// Codes the world makes itself (1 session, 2 player, 3 team) cannot be taken; null forgets a code.
void RegisterObjectClass(uint32_t classCode, ObjectCreator create);
ObjectCreator GetObjectClass(uint32_t classCode);

using EnvironmentCleanup = void (*)();
// Called when the world's environment goes, after the rasterizer has let go of its textures and
// before the resources are released.
void SetEnvironmentCleanup(EnvironmentCleanup cleanup);
EnvironmentCleanup GetEnvironmentCleanup();

using StartupCleanup = void (*)();
// Called once at start-up, when no other copy runs in the program's folder: the game clears what
// interrupted saves left in the folders it writes to.
void SetStartupCleanup(StartupCleanup cleanup);
StartupCleanup GetStartupCleanup();

using WorldCreator = CGameWorld* (*)(void* window, void* instance);
using LayerCreator = CGameActionLayer* (*)();
void SetWorldCreator(WorldCreator create);
WorldCreator GetWorldCreator();
void SetFirstScreenCreator(LayerCreator create);
LayerCreator GetFirstScreenCreator();
