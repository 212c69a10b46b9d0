/*
 * Runs a damageable rigid body from placement to removal. Each Update first checks whether the
 * body has fallen out of the world, then integrates forces, moves and collides, and adjusts the
 * opacity. Contacts and structure messages enter through HandleCollisionMessage, which turns them
 * into damage, impacts or pushes. The methods meet in damageTaken, which decides whether the body
 * counts as destroyed, and in fadeTime, which climbs while it lives and runs down afterwards.
 */
#include "game/skaters/Body.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/audio/SoundMan.h"
#include "engine/core/DebugPrintf.h"
#include "engine/effects/EffectsManager.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/VehicleDescription.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "platform/Random.h"

namespace {

constexpr uint32_t kSoundEntryBytes = 129;
constexpr uint32_t kSoundNameBytes = 64;
constexpr uint32_t kSoundFileBytes = 65;
constexpr uint32_t kBodyObjectFlag = 0x200000;
constexpr float kDistanceScale = 0.01f;
constexpr float kRecentHit = 0.1f;

// A zero-terminated text inside a fixed field; a field without its zero ends at the field.
std::string FieldText(const uint8_t* p, size_t n) {
    const void* end = std::memchr(p, 0, n);
    return std::string(reinterpret_cast<const char*>(p), end ? size_t(static_cast<const uint8_t*>(end) - p) : n);
}

const ShadedMesh* DescriptionMesh(const CRigidBodyDescription* d) { return d ? d->mesh : nullptr; }

}  // namespace

float BodyWorldStep() {
    const CGameWorld* w = GetCurrentWorld();
    return w ? w->dt : 0.0f;
}

double BodyWorldTime() {
    const CGameWorld* w = GetCurrentWorld();
    return w ? w->time : 0.0;
}

CBody::CBody() {
    SetFlags(true, false, true, false, false, true, false);
    CBoundedObject::flags |= kBodyObjectFlag;
}

CBody::~CBody() = default;

void CBody::Init(bool) {}

bool CBody::HandleMessage(uint32_t, const WorldMessage&) { return false; }

float CBody::GetDistanceTo(CPlayer* player) {
    if (!player) return 0.0f;
    const CVector3 d = state.position - player->viewPosition;
    // Sums the absolute axis offsets instead of taking a root: an offset of (30, -40, 0) gives 70
    // * 0.01 = 0.7.
    return (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z)) * kDistanceScale;
}

void CBody::Init(int32_t index, const CXForm& transform, const CVector3& velocity, const CVector3& angularVelocity,
                 float startFraction, const CRigidBodyDescription* d) {
    descriptionIndex = index;
    fadeTime = 0.0f;
    // Computed before Setup runs, so maximumDamage must already hold its value: a fraction of 0.25
    // with a maximum of 200 starts the body at 50.
    damageTaken = startFraction * maximumDamage;
    if (!d) d = static_cast<const CRigidBodyDescription*>(GetResourceFromWorld(index));
    CXForm pose = transform;
    const ShadedMesh* mesh = DescriptionMesh(d);
    if (mesh) {
        const int origin = mesh->FindAttachPoint(VehiclePlacementIds::Origin);
        // The Origin point's offset is taken off along the world axes, not turned by the pose; for
        // an unrotated pose that point then lies at the requested position.
        if (origin >= 0) pose.translation -= mesh->attachPoints[size_t(origin)].xform.translation;
    }
    Setup(d, pose, velocity, angularVelocity);
    if (mesh) {
        const int table = mesh->FindAttachPoint(VehiclePlacementIds::SoundTable);
        if (table >= 0) {
            CGameWorld* w = GetCurrentWorld();
            CResourceManager* registry = w ? w->resources : nullptr;
            const MeshAttachPoint* p = &mesh->attachPoints[size_t(table)];
            clunkSound = FindSoundInTable(p, "clunk", registry);
            smashSound = FindSoundInTable(p, "smash", registry);
            chinkSound = FindSoundInTable(p, "chink", registry);
            slideSound = FindSoundInTable(p, "slide", registry);
        }
    }
    if (CMeshInstance* instance = GetMeshInstance()) AttachObjectsFromMesh(instance);
}

// Walks whole 129-byte entries, a 64-byte name followed by a 65-byte file text. The declared
// length is capped by the bytes really present, and a partial entry at the end is ignored: 300
// bytes hold two entries and 42 spare bytes.
int32_t CBody::FindSoundInTable(const MeshAttachPoint* placement, const char* name, CResourceManager* registry) {
    if (!placement || !name) return -1;
    const size_t length = std::min<size_t>(placement->dataLength, placement->data.size());
    const size_t entries = length / kSoundEntryBytes;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* entry = placement->data.data() + i * kSoundEntryBytes;
        if (FieldText(entry, kSoundNameBytes) != name) continue;
        if (!registry) return -1;
        std::string path = "data/sounds/" + FieldText(entry + kSoundNameBytes, kSoundFileBytes);
        return registry->Register(path);
    }
    return -1;
}

int32_t CBody::PlaySoundAt(int32_t soundId, const CVector3& point) {
    CGameWorld* w = GetCurrentWorld();
    if (!w || !w->sound || soundId < 0) return -1;
    ActiveSoundDesc desc;
    desc.Reset();
    desc.range = 50;
    desc.volumeScale = 1.0f;
    desc.position = point;
    return w->sound->PlaySoundDesc(soundId, desc, -1);
}

bool CBody::HasLeftWorld() const {
    const COctree* tree = GetWorldOctree();
    // Leaving sideways or upward does not count, and without an octree the body is taken to be
    // inside.
    return tree && tree->root && box.maximum.z < tree->root->box.minimum.z;
}

void CBody::Update(float dt) {
    contactEffectTime += dt;
    if (!IsDestroyed() && HasLeftWorld()) {
        DebugPrintf("%s has exited environment (%f %f %f) destroyed!\n", GetName(), double(state.position.x),
                    double(state.position.y), double(state.position.z));
        OnMaximumDamage();
    }
    PhysicsStep(dt);
    if (!CanSleep()) MoveAndCollide(GetWorldOctree(), dt, false, 4, nullptr);
    UpdateFade(dt);
    TickAttachObjects(dt);
}

void CBody::PhysicsStep(float dt) {
    // The step must be positive because its inverse is passed on. Forces are cleared even for a
    // resting body or a zero step, or they would pile up and act all at once later.
    if (!state.atRest && dt > 0.0f) {
        ApplyGravityAndDrag(1.0f / dt);
        ApplyContactForces(dt);
        state.IntegrateVelocities(dt);
    }
    state.ClearForces();
}

void CBody::SetOpacity(float opacity) {
    if (CMeshInstance* instance = GetMeshInstance()) instance->SetOpacity(opacity, true);
}

// The factor 0.5 is one over kFadeInSeconds, so the two must change together: one second after
// placement the opacity is 0.5. A destroyed body runs the same ramp backwards and is marked for
// deletion at zero.
void CBody::UpdateFade(float dt) {
    if (!IsDestroyed()) {
        if (fadeTime < kFadeInSeconds) {
            fadeTime += dt;
            SetOpacity(fadeTime * 0.5f);
        }
        return;
    }
    fadeTime -= dt;
    if (fadeTime <= 0.0f)
        MarkForDestroy();
    else
        SetOpacity(fadeTime * 0.5f);
}

void CBody::OnImpact(const CVector3& point, float v) {
    // The excess is treated as a rate and scaled by the world step: value 30, threshold 10, step
    // 0.02 and multiplier 5 give 20 * 0.02 * 5 = 2 damage. OnContact leaves the step out because
    // an impulse is a single event.
    if (v > impactThreshold) TakeDamage(point, (v - impactThreshold) * BodyWorldStep() * impactMultiplier);
}

void CBody::TakeDamage(const CVector3&, float amount) {
    // A client does not work out damage itself. Refusing hits on a destroyed body also keeps
    // OnMaximumDamage from running again for later hits.
    if (GetWorldMode() == WorldMode::Client || IsDestroyed()) return;
    damageTaken += amount;
    damageTime = BodyWorldTime();
    lastHitFraction = amount * inverseMaximum;
    if (IsDestroyed()) OnMaximumDamage();
}

void CBody::OnContact(const CVector3& point, const CImpactMessage& m) {
    const float impulse = m.impulse;
    const bool hard = impulse > contactThreshold;
    // Damage is applied before the gap check, so kContactEffectGap limits effects and sounds but
    // not harm.
    if (hard) TakeDamage(point, (impulse - contactThreshold) * contactMultiplier);
    if (contactEffectTime <= kContactEffectGap) return;
    CGameWorld* w = GetCurrentWorld();
    const float dt = BodyWorldStep();
    CEffectsManager* effects = w ? w->effects : nullptr;
    const float mass = state.massProperties ? state.massProperties->mass : 0.0f;
    if (hitObject && effects) {
        if (hard) effects->TriggerImpactContact(this, m.relativeVelocity, impulse, dt);
        effects->TriggerSlidingContact(this, m.tangentialVelocity, mass, dt);
    }
    if (w && w->sound) {
        // A hard contact picks clunk or smash by coin toss. A soft one sounds with a chance of 2 *
        // dt, about 4 percent at a step of 0.02, and the larger of normal and tangential speed
        // chooses chink or slide.
        if (hard) {
            PlaySoundAt(platform::rand() % 2 == 0 ? clunkSound : smashSound, point);
        } else if (float(platform::rand()) / 32767.0f < 2.0f * dt) {
            PlaySoundAt(m.normalSpeed > m.tangentialVelocity.ApproxLength() ? chinkSound : slideSound, point);
        }
    }
    contactEffectTime = 0.0f;
}

void CBody::AddForceAtPoint(const CVector3& force, const CVector3& point) { state.AddForceAtPoint(force, point); }

bool CBody::HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) {
    touched = 1;
    if (!message) return false;
    const CVector3& p = result.point;
    switch (message->kind) {
    case ContactKind::Impact:
        OnContact(p, *static_cast<CImpactMessage*>(message));
        return true;
    case StructureMessageKind::Damage:
        TakeDamage(p, static_cast<StructureValueMessage*>(message)->value);
        return true;
    case StructureMessageKind::Impact:
        OnImpact(p, static_cast<StructureValueMessage*>(message)->value);
        return true;
    case StructureMessageKind::Force: {
        const auto* push = static_cast<StructureValueMessage*>(message);
        AddForceAtPoint(push->force, push->atPoint ? p : state.position);
        return true;
    }
    case StructureMessageKind::RadialDamage:
    case StructureMessageKind::RadialImpact:
    case StructureMessageKind::RadialForce: {
        const auto* area = static_cast<StructureRadialMessage*>(message);
        if (!area->centre || !(area->radius > 0.0f)) return true;
        // Distance as a share of the radius: damage 100, falloff 0.5, radius 10 and distance 4
        // give d = 0.4 and strength 100 * (1 - 0.2) = 80. Radial damage is scaled by the step
        // here, while OnImpact applies that scale itself, so scaling its strength here would count
        // the step twice.
        const float d = (p - *area->centre).ApproxLength() / area->radius;
        if (d > 1.0f) return true;
        const float strength = area->damage * (1.0f - area->falloff * d);
        if (message->kind == StructureMessageKind::RadialDamage) TakeDamage(p, strength * BodyWorldStep());
        if (message->kind == StructureMessageKind::RadialImpact) OnImpact(p, strength);
        if (message->kind == StructureMessageKind::RadialForce) AddForceAtPoint(result.normal * -strength, state.position);
        return true;
    }
    default:
        return CRigidCollisionBody::HandleCollisionMessage(message, result);
    }
}

// Attach effects draw themselves through the effects manager.
void CBody::Draw(CRenderer* renderer) { CRigidCollisionBody::Draw(renderer); }

float CBody::OnMaximumDamage() {
    fadeTime = kFadeInSeconds;
    MarkForDestroy();
    return damageTaken;
}

float CBody::GetTriggerValue(uint32_t event) {
    const float x = Fraction();
    // damageTime starts far in the past, so a body that has not been hit does not pass as recently
    // hit.
    const bool recent = BodyWorldTime() - damageTime <= kRecentHit;
    auto on = [](bool b) { return b ? 1.0f : 0.0f; };
    // Damage bands: at most a quarter step for 1..4, at least one for 5..8.
    static constexpr float kBands[] = {0.0f, 0.25f, 0.5f, 0.75f};
    // The bands overlap: x = 0.3 switches on events 3 and 4 from the first group and event 8,
    // whose limit is 0.25, from the second.
    if (event >= 1 && event <= 4) return on(x <= kBands[event - 1]);
    if (event >= 5 && event <= 8) return on(x >= 1.0f - kBands[event - 5]);
    switch (event) {
    case 0: return 1.0f;
    case 9: return on(recent && lastHitFraction > 0.0f);
    case 10: return on(recent && lastHitFraction > 0.8f);
    case 11: return on(recent && lastHitFraction > 0.16f);
    case 20: return on(contactEffectTime <= 0.1f);
    case 21: return on(contactEffectTime > 0.1f);
    case 30: return on(state.atRest);
    case 31: return on(!state.atRest);
    case 32: return on(hitObject != nullptr);
    case 33: return on(hitObject == nullptr);
    default: {
        const CMeshInstance* instance = GetMeshInstance();
        return instance ? instance->animState.IsInMarker(event) : 0.0f;
    }
    }
}
