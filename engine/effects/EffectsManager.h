// The level's effects that belong to no single object: contact effects between surface
// materials, smoke puffs and timed sprite quads, drawn once per frame with the tagged particle
// systems.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/effects/SmokeManager.h"
#include "engine/effects/Triggers.h"

class CActiveCollisionObject;
class CCollisionObject;
class CParticleSystem;
class CRenderer;
struct CIntersectionResult;
struct CVector3;

namespace ContactType {
constexpr int32_t Static = 0;
constexpr int32_t Impact = 1;
constexpr int32_t Rolling = 2;
constexpr int32_t Sliding = 3;
}  // namespace ContactType

// What a skater touches with: its trucks on a grind ("METAL_SOLID"), its wheels otherwise
// ("DEFAULT_WHEEL").
constexpr uint32_t kSkaterTruckMaterial = 12;
constexpr uint32_t kSkaterWheelMaterial = 19;

struct ContactEffectEntry {
    int32_t type = ContactType::Static;
    CParticleSystem* system = nullptr;  // one of the shared systems
};

class CEffectsManager {
public:
    static constexpr const char* kContactFile = "data\\particles\\contacteffects\\contacteffects.ini";

    CEffectsManager();
    virtual ~CEffectsManager();
    CEffectsManager(const CEffectsManager&) = delete;
    CEffectsManager& operator=(const CEffectsManager&) = delete;

    // Builds the empty table and reads the contact file into it.
    void LoadContactEffects();
    // Reads contact statements from a NUL-terminated text into the table.
    void ParseContactEffects(const char* text);

    void TriggerContactEffect(int32_t type, CCollisionObject* object, const CVector3& direction, float strength,
                              float dt);
    void TriggerImpactContact(CCollisionObject* object, const CVector3& direction, float strength, float dt);
    void TriggerRollingContact(CCollisionObject* object, const CVector3& velocity, float factor, float dt);
    void TriggerSlidingContact(CCollisionObject* object, const CVector3& velocity, float factor, float dt);
    // For movers whose own record names no surface (skaters are spheres): the caller gives its
    // own material, the surface it touched and the contact it had with it.
    void TriggerSurfaceContact(int32_t type, uint32_t ownMaterial, CCollisionObject* hitObject,
                               const CIntersectionResult& contact, const CVector3& direction, float strength, float dt);

    // Smoke, sprite quads, then the tagged particle systems.
    virtual void Render(CRenderer* renderer);
    // Ages the smoke and the quads by the world time that passed since the last call.
    void AdvanceTo(double worldTime);
    bool AcceptSmokePuff(const CVector3& position, float extent, float budget);

    const std::vector<ContactEffectEntry>& Entries(uint32_t materialA, uint32_t materialB) const;

    std::vector<CParticleSystem*> sharedSystems;
    std::vector<std::vector<ContactEffectEntry>> contactTable;
    uint32_t materialCount = 0;
    CSmokeManager smoke;
    CSpriteEffectList quads;
    // The level's triggers: each points at a mesh instance of the level, so they go with it.
    CTriggerRegistry triggers;
    double lastAdvanceTime = -1.0;
    static constexpr float kLongestStep = 0.25f;

private:
    void Emit(int32_t type, uint32_t a, uint32_t b, CCollisionObject* hitObject, const CIntersectionResult& contact,
              const CVector3& direction, float strength, float dt);
    CParticleSystem* SharedSystemFor(int32_t resourceIndex);
};

// The surface material a collision object's own contact record names (kinds 1 and 2), or -1.
int32_t ContactMaterialOf(CCollisionObject* object, CCollisionObject* other);
