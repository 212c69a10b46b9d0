#include "game/skaters/Creature.h"

void CCreature::Spawn(int32_t mesh, const CXForm& start) {
    meshResource = mesh;
    startTransform = start;
}
