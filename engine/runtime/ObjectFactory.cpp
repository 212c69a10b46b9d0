// The world's object factory: every object that can be made from a class code, locally or from
// a creation message.
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Team.h"
#include "game/skaters/Creature.h"
#include "game/skaters/PickupItem.h"

CGameObject* CGameWorld::CreateObject(uint32_t classCode) {
    switch (classCode) {
    case 1: return new CSessionManager;
    case 2: return new CPlayer;
    case 3: return new CTeam;
    // Code 4 makes a vehicle once vehicles are part of the build.
    case 5: return new CCreature;
    case 6: return new CPickupItem;
    default: return nullptr;
    }
}
