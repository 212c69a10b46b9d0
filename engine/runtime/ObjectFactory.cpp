// The world's object factory: every object that can be made from a class code, locally or from
// a creation message.
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/SessionManager.h"
#include "engine/runtime/Team.h"

CGameObject* CGameWorld::CreateObject(uint32_t classCode) {
    switch (classCode) {
    case ObjectClass::SessionManager: return new CSessionManager;
    case ObjectClass::Player: return new CPlayer;
    case ObjectClass::Team: return new CTeam;
    default: {
        // The game registers its classes (vehicles, creatures, pick-ups).
        const ObjectCreator create = GetObjectClass(classCode);
        return create ? create() : nullptr;
    }
    }
}
