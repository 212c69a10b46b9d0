// Process-wide accessors for the world and its parts.
#pragma once

#include <cstdint>

class CGameWorld;
class COctree;

// The game world: the current world under the game's name, so the two can never disagree; null
// before start-up and after shutdown. The game's own world type is reached through its own
// accessor, which casts this one.
CGameWorld* GetGameWorld();
COctree* GetWorldOctree();
uint32_t GetWorldMode();
// The current world's registered object by index, loaded on first use; null without a world.
void* GetResourceFromWorld(int32_t index);
