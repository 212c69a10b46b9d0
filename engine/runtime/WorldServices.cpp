/*
 * Looks up the current world afresh on each call, so no pointer is cached here; without a world
 * the pointer results are null and the mode is 0.
 */
#include "engine/runtime/WorldServices.h"

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"

CGameWorld* GetGameWorld() { return GetCurrentWorld(); }

COctree* GetWorldOctree() {
    CGameWorld* world = GetCurrentWorld();
    return world ? &world->octree : nullptr;
}

uint32_t GetWorldMode() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->mode : 0;
}

void* GetResourceFromWorld(int32_t index) {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->resources) return nullptr;
    return world->resources->Get(index);
}
