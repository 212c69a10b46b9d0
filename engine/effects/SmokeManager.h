// The effects manager's smoke puffs (four kinds, each a camera-facing sprite whose texture,
// colour and size follow its life) and its list of timed sprite quads.
#pragma once

#include <cstdint>
#include <list>

#include "engine/core/Color.h"
#include "engine/core/Vector3.h"
#include "engine/spatial/BoundedObject.h"

class CEffectsManager;
class CRenderer;
class CTexture;

namespace SmokeKind {
constexpr uint32_t Fireball = 0;
constexpr uint32_t Smoke = 1;
constexpr uint32_t Steam = 2;
constexpr uint32_t Gunsmoke = 3;
constexpr uint32_t Count = 4;
}  // namespace SmokeKind

struct SmokeKindParams {
    CTexture* const* variants = nullptr;
    uint32_t variantCount = 0;
    float lifeFactor = 0.0f;
    CColor c0, c1, c2, c3;  // birth at weight 0 and 1, end of life at weight 0 and 1
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    float drift = 0.0f;
};

struct SmokePuff {
    FrameStampRecord link;  // in the emitter's back-reference list while it lives
    CVector3 start;
    float speed = 0.0f;
    float duration = 0.0f;
    float size = 0.0f;
    CVector3 position;
    CVector3 velocity;
    float remainingLife = 0.0f;
    float inverseLife = 0.0f;
    int32_t explosiveness = 0;
    float drift = 0.0f;
    float blendWeight = 0.0f;
    float lifeFactor = 0.0f;
};

class CSmokeManager {
public:
    explicit CSmokeManager(CEffectsManager* owner);
    ~CSmokeManager();
    CSmokeManager(const CSmokeManager&) = delete;
    CSmokeManager& operator=(const CSmokeManager&) = delete;

    void SetDetail(float level);
    // The kind must be below SmokeKind::Count.
    void AddPuff(uint32_t kind, const CVector3& position, const CVector3& velocity, int32_t explosiveness,
                 float duration, float size, float speed, CBoundedObject* link);
    // Moves and ages every puff by dt; spent puffs leave their lists.
    void Advance(float dt);
    void Render(CRenderer* renderer);
    void Clear();

    // The colour, half size and texture a puff is drawn with at its present age.
    CColor PuffColor(uint32_t kind, const SmokePuff& puff) const;
    float PuffSize(uint32_t kind, const SmokePuff& puff) const;
    CTexture* PuffTexture(uint32_t kind, const SmokePuff& puff) const;
    size_t PuffCount() const;

    CEffectsManager* owner;
    float budgetMinimum = 40.0f;
    float budgetMaximum = 400.0f;
    float budget = 400.0f;
    SmokeKindParams kinds[SmokeKind::Count];
    std::list<SmokePuff> puffs[SmokeKind::Count];

private:
    void Remove(uint32_t kind, std::list<SmokePuff>::iterator puff);
};

struct SpriteQuad {
    float inverseLife = 0.0f;
    float remainingLife = 0.0f;
    CTexture* texture = nullptr;
    CVector3 centre, axisA, axisB;
    float birthSize[2] = {1, 1};  // x scales axis b, y scales axis a
    float endSize[2] = {1, 1};
    CColor birthColor, endColor;
    uint8_t worldQuad = 0;
};

class CSpriteEffectList {
public:
    void Init(CEffectsManager* owner);
    void SetDetail(float level);
    void Clear();
    // Ages every quad by dt; spent quads leave the list.
    void Advance(float dt);
    void Render(CRenderer* renderer);

    CEffectsManager* owner = nullptr;
    std::list<SpriteQuad> quads;
    float budgetMinimum = 20.0f;
    float budgetMaximum = 200.0f;
    float budget = 200.0f;
};

// Component-wise helpers of the quad drawing (x, y pairs).
struct Vector2 {
    float x, y;
};
Vector2 Vector2Subtract(Vector2 a, Vector2 b);
Vector2 Vector2Add(Vector2 a, Vector2 b);
Vector2 Vector2Scale(Vector2 a, float s);
