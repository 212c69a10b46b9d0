// Helpers for tests that look at a world's layer stack.
#pragma once

#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/SessionManager.h"

// The session's message panel sits on the stack from the start; takes it off so a test sees
// only its own layers.
inline void RemoveMessagePanel(CGameWorld& world) {
    if (CSessionManager* session = world.GetSessionManager()) session->messagePanel = nullptr;
    for (CGameActionLayer* layer : world.layers) delete layer;
    world.layers.clear();
}
