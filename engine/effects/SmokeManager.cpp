/*
 * Simulates and draws short-lived smoke puffs, held in one list per kind, and ages and draws a
 * separate list of timed quads. A constant table supplies the look of each kind; AddPuff makes
 * room under the budget and starts a life clock, Advance moves and ages the puffs, and Render
 * turns the life left into a size, colour and texture frame. A puff may be chained to an object
 * through its link record, so puffs leave their lists through Remove, which undoes the chain
 * first. The quads share the life fraction and blending helpers but have no such links.
 */
#include "engine/effects/SmokeManager.h"

#include <algorithm>
#include <string>

#include "engine/core/DebugPrintf.h"
#include "engine/effects/EffectsManager.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/Renderer.h"

namespace {

struct KindSetup {
    const char* pattern;
    const char* missing;
    float lifeFactor;
    // Entries 0 and 1 are the look at birth for blend weights 0 and 1; entries 2 and 3 are the
    // look at the end of life for the same two weights.
    uint8_t grey[4], alpha[4];
    float size[4];
    float drift;
};

// Rows are picked by the kind's number, so their order must match the SmokeKind values.
const KindSetup kKinds[SmokeKind::Count] = {
    {"data/textures/particles/fireball*.tga", "CSmokeManager: No fireball texture found\n", 0.8f,
     {255, 255, 255, 255}, {255, 255, 0, 0}, {0.2f, 0.4f, 0.8f, 1.0f}, 0.0f},
    {"data/textures/particles/smoke*.tga", "CSmokeManager: No smoke texture found\n", 0.5f,
     {100, 50, 20, 0}, {255, 255, 0, 0}, {0.8f, 0.5f, 0.8f, 1.0f}, 0.0f},
    {"data/textures/particles/dust.tga", "CSmokeManager: No steam texture found\n", 0.5f,
     {150, 200, 255, 255}, {255, 255, 0, 0}, {0.8f, 0.5f, 0.8f, 1.0f}, 0.1f},
    {"data/textures/particles/dust.tga", "CSmokeManager: No gunsmoke texture found\n", 0.5f,
     {150, 200, 255, 255}, {255, 255, 0, 0}, {0.2f, 0.3f, 0.8f, 1.0f}, 0.1f},
};

CColor Grey(uint8_t level, uint8_t alpha) { return CColor(level, level, level, alpha); }

CColor LerpColor(CColor a, const CColor& b, float t) { return a.Lerp(b, t); }
float LerpFloat(float a, float b, float t) { return a + (b - a) * t; }

// How fast a puff loses the speed it was released with, per second; smoke is carried off
// by the air rather than flying on.
constexpr float kPuffDrag = 1.5f;
// Steam and gunsmoke rise by their drift, in metres per second per unit of drift.
constexpr float kDriftRise = 10.0f;

// linkBack holds the address of whichever pointer leads to this record, so the head of a chain
// needs no special case. A record that was never chained, or was already unlinked, passes through
// unchanged as long as both pointers are null.
void Unlink(FrameStampRecord& link) {
    if (link.linkBack) *link.linkBack = link.next;
    if (link.next) link.next->linkBack = link.linkBack;
    link.next = nullptr;
    link.linkBack = nullptr;
}

}  // namespace

// Without a world or resource manager every kind reports its texture as missing, yet the colours,
// sizes and life factors are still filled in.
CSmokeManager::CSmokeManager(CEffectsManager* o) : owner(o) {
    SetDetail(1.0f);
    CGameWorld* world = GetCurrentWorld();
    CResourceManager* registry = world ? world->resources : nullptr;
    for (uint32_t k = 0; k < SmokeKind::Count; ++k) {
        const KindSetup& s = kKinds[k];
        SmokeKindParams& p = kinds[k];
        std::string pattern = s.pattern;
        const int32_t index = registry ? registry->Register(pattern) : -1;
        if (index < 0) {
            DebugPrintf("%s", s.missing);
        } else {
            p.variants = reinterpret_cast<CTexture* const*>(registry->GetVariants(index));
            // A negative count becomes 0 before the cast, which would otherwise turn it into a
            // huge unsigned number.
            p.variantCount = p.variants ? uint32_t(std::max(registry->GetVariantCount(index), 0)) : 0;
        }
        p.lifeFactor = s.lifeFactor;
        p.c0 = Grey(s.grey[0], s.alpha[0]);
        p.c1 = Grey(s.grey[1], s.alpha[1]);
        p.c2 = Grey(s.grey[2], s.alpha[2]);
        p.c3 = Grey(s.grey[3], s.alpha[3]);
        p.s0 = s.size[0], p.s1 = s.size[1], p.s2 = s.size[2], p.s3 = s.size[3];
        p.drift = s.drift;
    }
}

CSmokeManager::~CSmokeManager() { Clear(); }

// Level 0 gives the minimum and 1 the maximum; the level is not clamped. Lowering it removes
// nothing at once: the surplus goes at the next AddPuff.
void CSmokeManager::SetDetail(float level) { budget = budgetMinimum + (budgetMaximum - budgetMinimum) * level; }

size_t CSmokeManager::PuffCount() const {
    size_t n = 0;
    for (const auto& list : puffs) n += list.size();
    return n;
}

// The unlinking must come first, because erasing frees the node that the chain still points into.
void CSmokeManager::Remove(uint32_t kind, std::list<SmokePuff>::iterator puff) {
    Unlink(puff->link);
    puffs[kind].erase(puff);
}

void CSmokeManager::Clear() {
    for (uint32_t k = 0; k < SmokeKind::Count; ++k)
        while (!puffs[k].empty()) Remove(k, puffs[k].begin());
}

void CSmokeManager::AddPuff(uint32_t kind, const CVector3& position, const CVector3& velocity, int32_t explosiveness,
                            float duration, float size, float speed, CBoundedObject* link) {
    if (kind >= SmokeKind::Count) return;
    if (owner) owner->AcceptSmokePuff(position, float(explosiveness) * size + duration * speed, budget);
    // The budget caps what is alive at once: at the cap the oldest puff of the fullest kind
    // makes room, so a smoking object can never fill memory.
    const size_t cap = size_t(std::max(budget, 1.0f));
    // The cap is at least 1, so whenever this loop runs some list has a puff and the fullest one
    // cannot be empty. On a tie the lower kind gives way.
    while (PuffCount() >= cap) {
        uint32_t fullest = 0;
        for (uint32_t k = 1; k < SmokeKind::Count; ++k)
            if (puffs[k].size() > puffs[fullest].size()) fullest = k;
        // New puffs are appended, so the front is the oldest.
        Remove(fullest, puffs[fullest].begin());
    }
    const SmokeKindParams& p = kinds[kind];
    SmokePuff puff;
    puff.link.stamp = 0xFFFFFFFFu;
    puff.start = puff.position = position;
    puff.speed = speed;
    puff.duration = duration;
    puff.size = size;
    puff.velocity = velocity;
    // A duration of 4 with a factor of 0.5 lives 2 seconds, with an inverse of 0.5. A zero
    // duration gets inverse 0 instead of a division by zero, and the next Advance removes it.
    puff.remainingLife = duration * p.lifeFactor;
    puff.inverseLife = puff.remainingLife > 0.0f ? 1.0f / puff.remainingLife : 0.0f;
    puff.explosiveness = explosiveness;
    puff.drift = p.drift;
    puff.blendWeight = 0.0f;
    puff.lifeFactor = p.lifeFactor;
    puffs[kind].push_back(puff);
    // The record chained is the one inside the list node, not the local copy; list nodes stay put,
    // so its address holds until Remove.
    if (link) link->AttachFrameStampRecord(&puffs[kind].back().link);
}

void CSmokeManager::Advance(float dt) {
    // Written as a negation so that a NaN step is turned away too.
    if (!(dt > 0.0f)) return;
    // A step of 0.1 s keeps 0.85 of the speed; from about 0.67 s on, the clamp stops the puff dead
    // instead of reversing it.
    const float keep = std::max(0.0f, 1.0f - kPuffDrag * dt);
    for (uint32_t k = 0; k < SmokeKind::Count; ++k)
        for (auto it = puffs[k].begin(); it != puffs[k].end();) {
            SmokePuff& puff = *it;
            puff.remainingLife -= dt;
            if (puff.remainingLife <= 0.0f) {
                // Step past the puff before it is erased, since erasing invalidates its iterator.
                auto spent = it++;
                Remove(k, spent);
                continue;
            }
            puff.position += puff.velocity * dt;
            // The rise is separate from the velocity, so drag never slows it: a drift of 0.1
            // climbs 1 metre per second.
            puff.position.z += puff.drift * kDriftRise * dt;
            puff.velocity = puff.velocity * keep;
            ++it;
        }
}

// Runs from 0 at birth to 1 at the end: 1.5 s left with inverse 0.5 gives 0.25. An inverse of 0
// gives 1, the final look.
static float LifeFraction(float remaining, float inverse) { return std::clamp(1.0f - remaining * inverse, 0.0f, 1.0f); }

// Blends by weight within the birth pair and the end pair, then by age between the two results.
CColor CSmokeManager::PuffColor(uint32_t kind, const SmokePuff& puff) const {
    const SmokeKindParams& p = kinds[kind];
    const float t = LifeFraction(puff.remainingLife, puff.inverseLife);
    return LerpColor(LerpColor(p.c0, p.c1, puff.blendWeight), LerpColor(p.c2, p.c3, puff.blendWeight), t);
}

float CSmokeManager::PuffSize(uint32_t kind, const SmokePuff& puff) const {
    const SmokeKindParams& p = kinds[kind];
    const float t = LifeFraction(puff.remainingLife, puff.inverseLife);
    const float w = puff.blendWeight;
    return LerpFloat(LerpFloat(p.s0, p.s1, w), LerpFloat(p.s2, p.s3, w), t) * puff.size;
}

CTexture* CSmokeManager::PuffTexture(uint32_t kind, const SmokePuff& puff) const {
    const SmokeKindParams& p = kinds[kind];
    if (!p.variants || p.variantCount == 0) return nullptr;
    const float t = LifeFraction(puff.remainingLife, puff.inverseLife);
    // With 8 variants, half a life picks frame 4; a fraction of 1 would give 8, so it is held to
    // 7.
    const uint32_t frame = std::min(uint32_t(float(p.variantCount) * t), p.variantCount - 1);
    return p.variants[frame];
}

void CSmokeManager::Render(CRenderer* renderer) {
    if (!renderer) return;
    for (uint32_t k = 0; k < SmokeKind::Count; ++k) {
        if (!kinds[k].variants || kinds[k].variantCount == 0) continue;
        for (const SmokePuff& puff : puffs[k])
            renderer->DrawSprite(puff.position, PuffSize(k, puff), PuffTexture(k, puff), PuffColor(k, puff).ToArgb());
    }
}

// ---- Timed sprite quads ----------------------------------------------------------------------

Vector2 Vector2Subtract(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Vector2Add(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Vector2Scale(Vector2 a, float s) { return {a.x * s, a.y * s}; }

void CSpriteEffectList::Init(CEffectsManager* o) {
    owner = o;
    budgetMinimum = 20.0f;
    budgetMaximum = 200.0f;
    // Must follow the two limits, from which it derives the budget: here 200.
    SetDetail(1.0f);
}

void CSpriteEffectList::SetDetail(float level) { budget = budgetMinimum + (budgetMaximum - budgetMinimum) * level; }

void CSpriteEffectList::Clear() { quads.clear(); }

void CSpriteEffectList::Advance(float dt) {
    if (!(dt > 0.0f)) return;
    for (auto it = quads.begin(); it != quads.end();) {
        it->remainingLife -= dt;
        if (it->remainingLife <= 0.0f) it = quads.erase(it);
        else ++it;
    }
}

void CSpriteEffectList::Render(CRenderer* renderer) {
    if (!renderer) return;
    for (const SpriteQuad& q : quads) {
        const float t = LifeFraction(q.remainingLife, q.inverseLife);
        const Vector2 birth{q.birthSize[0], q.birthSize[1]}, end{q.endSize[0], q.endSize[1]};
        // A birth size of 1 and end size of 3 give 1.5 at a quarter of the life.
        const Vector2 size = Vector2Add(birth, Vector2Scale(Vector2Subtract(end, birth), t));
        const uint32_t color = LerpColor(q.birthColor, q.endColor, t).ToArgb();
        // The first size component scales axisB and the second axisA.
        const CVector3 b = q.axisB * size.x, a = q.axisA * size.y;
        if (q.worldQuad)
            renderer->DrawWorldQuad(q.centre, b, a, q.texture, color);
        else
            renderer->DrawStretchedQuad(q.centre + a, b, a, q.texture, color, 0.0f, 0.0f, 1.0f, 1.0f);
    }
}
