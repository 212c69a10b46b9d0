#include "game/park/GameLogic.h"

#include "engine/runtime/GameWorld.h"

void CGameLogic::Update(float dt) {
    if (CGameWorld* world = GetCurrentWorld()) world->UpdateObjects(dt);
}

void CGameLogic::Render(CRenderer* renderer, CSurfaceDesc*& lock) {
    if (CGameWorld* world = GetCurrentWorld()) world->RenderScene(renderer, lock);
}
