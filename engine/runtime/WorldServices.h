// Process-wide accessors for the world and its parts.
#pragma once

#include <cstdint>

class CGameWorld;
class COctree;

// The game world: null before start-up and after shutdown. The game's own world type is reached
// through its own accessor, which casts this one.
CGameWorld* GetGameWorld();
void SetGameWorld(CGameWorld* world);
COctree* GetWorldOctree();
uint32_t GetWorldMode();
// The current world's registered object by index, loaded on first use; null without a world.
void* GetResourceFromWorld(int32_t index);
