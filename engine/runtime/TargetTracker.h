// Picks the game object under the mouse cursor along the camera's line of sight and follows it,
// taking on its box. A session may own one; nothing in the game makes one.
#pragma once

#include <cstdint>

#include "engine/spatial/BoundedObject.h"

class CGameWorld;
class CGameObject;
struct CCameraView;

class CTargetTracker : public CBoundedObject {
public:
    explicit CTargetTracker(CGameWorld* world) : world(world) {}

    void Update(float dt, const CCameraView& view);
    void Acquire(const CCameraView& view);
    // False once the target is gone, which drops it.
    bool Validate();

    CGameWorld* world = nullptr;
    uint32_t targetId = 0;
    uint32_t previousTargetId = 0;
    CBoundedObject* hitObject = nullptr;
    float searchTimer = 0.0f;
    float holdTimer = 0.0f;
    float damageFraction = 0.0f;
    uint8_t locked = 0;

private:
    void Drop();
};

// The game object a query hit stands for: the object itself, or a static primitive's owner.
CGameObject* GameObjectOfHit(CBoundedObject* hit);
