// A creature: made by the object factory (class code 5); avatars of kind 5 are creatures.
#pragma once

#include <cstdint>

#include "engine/core/XForm.h"
#include "engine/runtime/GameObject.h"

class CCreature : public CGameObject, public CSpawnableObject {
public:
    CCreature() = default;

    // Places a new creature with that mesh at a start position.
    void Spawn(int32_t meshResource, const CXForm& start) override;

    int32_t meshResource = -1;
    CXForm startTransform;
};
