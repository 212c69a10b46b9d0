// The level's effects: smoke, contact effects between surface materials, particle systems.
#pragma once

class CRenderer;
class CCollisionObject;
struct CVector3;

class CEffectsManager {
public:
    CEffectsManager() = default;
    virtual ~CEffectsManager() = default;
    CEffectsManager(const CEffectsManager&) = delete;
    CEffectsManager& operator=(const CEffectsManager&) = delete;

    // Draws smoke, effects and particle systems during the scene pass.
    virtual void Render(CRenderer* renderer);

    // Contact effects of the object's surface material against what it touches.
    void TriggerImpactContact(CCollisionObject* object, const CVector3& velocity, float strength,
                              float dt);
    void TriggerSlidingContact(CCollisionObject* object, const CVector3& velocity, float factor,
                               float dt);
    void TriggerRollingContact(CCollisionObject* object, const CVector3& velocity, float factor,
                               float dt);
};
