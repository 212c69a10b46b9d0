/*
 * Maps pairs of surface materials to particle systems and makes those systems emit where objects
 * touch. The contact file fills a square table when the manager is built; a trigger call then
 * finds the two materials, and Emit places the matching shared system at the contact and runs its
 * generators for that step. Emission and ageing are separate: triggers only emit, while Render
 * first calls AdvanceTo, which ages smoke, quads and shared systems by the elapsed world time. The
 * table only points at the shared systems, which the manager owns and deletes.
 */
#include "engine/effects/EffectsManager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/core/Tokenizer.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/ParticleSystemManager.h"
#include "engine/physics/ActiveCollisionObject.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/MeshInstance.h"
#include "platform/FileSystem.h"

namespace {

// The position in the list is the type's value, so the order must match the ContactType constants.
int32_t ContactTypeOf(const char* word) {
    static const char* const kNames[] = {"static", "impact", "rolling", "sliding"};
    for (int32_t i = 0; i < 4; ++i)
        if (StrEqualNoCase(word, kNames[i])) return i;
    return -1;
}

int32_t MaterialOf(const char* word, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (const char* name = GetSurfaceMaterialName(i); name && StrEqualNoCase(name, word)) return int32_t(i);
    return -1;
}

// Entries returns a reference, so its empty answer needs an object that outlives the call.
const std::vector<ContactEffectEntry> kNoEntries;

}  // namespace

// The message's kind decides which cast is valid, so it has to be tested first. A missing object,
// message or material, or another kind of message, gives -1, which the trigger methods take as no
// effect.
int32_t ContactMaterialOf(CCollisionObject* object, CCollisionObject* other) {
    if (!object) return -1;
    CContactMessage* message = object->GetContactMessage(other);
    if (!message) return -1;
    const CSurfaceMaterial* material = nullptr;
    if (message->kind == ContactKind::StaticPrimitive)
        material = static_cast<CStaticContactMessage*>(message)->material;
    else if (message->kind == ContactKind::Body)
        material = static_cast<CBodyContactMessage*>(message)->material;
    return material ? int32_t(material->index) : -1;
}

CEffectsManager::CEffectsManager() : smoke(this) {
    quads.Init(this);
    LoadContactEffects();
}

CEffectsManager::~CEffectsManager() {
    // The entries point at the shared systems, so they go before the systems are deleted.
    contactTable.clear();
    for (CParticleSystem* system : sharedSystems) delete system;
    sharedSystems.clear();
    quads.Clear();
    smoke.Clear();
}

void CEffectsManager::LoadContactEffects() {
    materialCount = GetSurfaceMaterialCount();
    // One list for each ordered pair, stored row by row. Assigning drops earlier entries, and
    // since this comes before the file is read, a missing file still leaves a table of the right
    // size with no effects in it.
    contactTable.assign(size_t(materialCount) * materialCount, {});
    std::vector<uint8_t> text;
    if (!platform::ReadWholeFile(kContactFile, text)) {
        ReportMissingFile(kContactFile);
        return;
    }
    // The parser takes a NUL-terminated string, and the file's bytes don't bring a terminator.
    text.push_back(0);
    ParseContactEffects(reinterpret_cast<const char*>(text.data()));
}

// Keeps one system per particle resource, so statements that name the same resource share it. Its
// emitter is therefore whatever the last contact set, and Emit must set it anew before each tick.
CParticleSystem* CEffectsManager::SharedSystemFor(int32_t resourceIndex) {
    for (CParticleSystem* system : sharedSystems)
        if (system->resourceIndex == resourceIndex) return system;
    auto* system = new CParticleSystem;
    system->InitFromResource(resourceIndex, nullptr, CXForm(), 1.0f);
    sharedSystems.push_back(system);
    return system;
}

// Reads statements such as ContactParticles = (sliding, METAL_SOLID, DEFAULT_WHEEL, name),
// ignoring case in the keyword, the type and the materials. A statement with an error is reported
// and dropped, and the scan goes on to the next keyword, so one bad line doesn't cost the rest.
// Needs the table that LoadContactEffects sizes, and a current world to register particle names
// with.
void CEffectsManager::ParseContactEffects(const char* text) {
    if (!text || contactTable.empty()) return;
    CGameWorld* world = GetCurrentWorld();
    CResourceManager* registry = world ? world->resources : nullptr;
    CTokenizer tokens(text, "=(),", "//", 256);
    for (;;) {
        const char* token = tokens.NextToken();
        // An empty token marks the end of the text. Inside a statement it also fails each
        // delimiter check, so a file that is cut short ends in an error message and not in a loop.
        if (!*token) break;
        if (!StrEqualNoCase(token, "contactparticles")) continue;
        // Each step takes the next token; a punctuation token must be the delimiter itself.
        auto expect = [&](char c) {
            const char* t = tokens.NextToken();
            return t[0] == c && t[1] == 0;
        };
        if (!expect('=') || !expect('(')) {
            DebugPrintf("ContactParticles Parse Error!\n");
            continue;
        }
        const int32_t type = ContactTypeOf(tokens.NextToken());
        if (type < 0) {
            DebugPrintf("ContactParticles Parse Error - Bad Contact Type!\n");
            continue;
        }
        int32_t materials[2] = {-1, -1};
        bool bad = false;
        for (int32_t& m : materials) {
            if (!expect(',')) {
                DebugPrintf("ContactParticles Parse Error!\n");
                bad = true;
                break;
            }
            const char* name = tokens.NextToken();
            m = MaterialOf(name, materialCount);
            if (m < 0) {
                DebugPrintf("ContactParticles Parse Error! Bad Material Type '%s'\n", name);
                bad = true;
                break;
            }
        }
        // The inner break leaves only the loop over the two materials; this drops the whole
        // statement.
        if (bad) continue;
        if (!expect(',')) {
            DebugPrintf("ContactParticles Parse Error!\n");
            continue;
        }
        std::string name = tokens.NextToken();
        const int32_t index = registry && !name.empty() ? registry->Register(name) : -1;
        if (index < 0) {
            DebugPrintf("ContactParticles Parse Error - Bad Particle Reference '%s'!\n", name.c_str());
            continue;
        }
        const ContactEffectEntry entry{type, SharedSystemFor(index)};
        // Filed under both orders, so a lookup needn't know which object was named first. With 30
        // materials the pair 12 and 19 goes to 12 * 30 + 19 = 379 and 19 * 30 + 12 = 582. Two
        // equal materials give the same cell, and the test below keeps the effect from being
        // entered, and so fired, twice.
        const size_t ab = size_t(materials[0]) * materialCount + size_t(materials[1]);
        const size_t ba = size_t(materials[1]) * materialCount + size_t(materials[0]);
        contactTable[ab].push_back(entry);
        if (ab != ba) contactTable[ba].push_back(entry);
    }
}

const std::vector<ContactEffectEntry>& CEffectsManager::Entries(uint32_t a, uint32_t b) const {
    // An index past the count would land in another pair's row or beyond the table, so it gets the
    // empty list.
    if (a >= materialCount || b >= materialCount || contactTable.empty()) return kNoEntries;
    return contactTable[size_t(a) * materialCount + b];
}

void CEffectsManager::TriggerContactEffect(int32_t type, CCollisionObject* object, const CVector3& direction,
                                           float strength, float dt) {
    // Only active objects carry the hit object and contact result used below; for others, and for
    // null, the cast gives null and nothing happens.
    auto* mover = dynamic_cast<CActiveCollisionObject*>(object);
    if (!mover) return;
    const int32_t a = ContactMaterialOf(mover, mover->hitObject);
    const int32_t b = ContactMaterialOf(mover->hitObject, mover);
    // Must come before the conversion to unsigned. It also covers a mover that has hit nothing, as
    // ContactMaterialOf gives -1 for a null object.
    if (a < 0 || b < 0) return;
    Emit(type, uint32_t(a), uint32_t(b), mover->hitObject, mover->contactResult, direction, strength, dt);
}

void CEffectsManager::TriggerSurfaceContact(int32_t type, uint32_t ownMaterial, CCollisionObject* hitObject,
                                            const CIntersectionResult& contact, const CVector3& direction,
                                            float strength, float dt) {
    const int32_t b = ContactMaterialOf(hitObject, nullptr);
    if (b < 0) return;
    Emit(type, ownMaterial, uint32_t(b), hitObject, contact, direction, strength, dt);
}

void CEffectsManager::Emit(int32_t type, uint32_t a, uint32_t b, CCollisionObject* hitObject,
                           const CIntersectionResult& contact, const CVector3& direction, float strength, float dt) {
    for (const ContactEffectEntry& entry : Entries(a, b)) {
        // The template test has to come before GetTemplate is used below.
        if (entry.type != type || !entry.system || !entry.system->HasTemplate()) continue;
        CXForm emitter(TMatrix(), contact.point);
        // Without a direction the emitter would be told to face its own position, so the surface
        // normal stands in.
        const bool still = direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f;
        emitter.TurnToward(contact.point + (still ? contact.normal : direction), true);

        // White unless the template asks for the surface's colour and the contact is with a mesh
        // face; patches and polygons without a face index keep white.
        CColor color(255, 255, 255, 255);
        const CompiledParticleSystem& t = entry.system->GetTemplate();
        if ((t.flags & ParticleFlags::ShadeWithEmitterColor) && hitObject)
            if (auto* polygon = dynamic_cast<CTerrainPolygon*>(hitObject))
                if (CMeshInstance* instance = polygon->GetMeshInstance();
                    instance && !(polygon->flags & CollisionObjectFlags::PatchPrimitive) && polygon->faceIndex >= 0) {
                    bool valid = true;
                    instance->SampleSurfaceColor(color, uint32_t(polygon->faceIndex), contact.u, contact.v, true,
                                                 &valid);
                }

        // A terrain primitive is tagged by the object that owns it, when there is one, so contacts
        // across its pieces share one tag.
        CBoundedObject* tag = hitObject;
        if (hitObject && (hitObject->flags & CollisionFlags::Terrain))
            if (auto* primitive = dynamic_cast<CStaticCollisionPrimative*>(hitObject); primitive && primitive->record.owner)
                tag = primitive->record.owner;

        // Strength is scaled by the template's reference: with an inverse of 0.1, a strength of 5
        // emits at 0.5.
        entry.system->SetEmitter(tag, nullptr, emitter, direction, color, strength * t.emitScalarReferenceInverse,
                                 1.0f);
        entry.system->TickGenerators(dt);
    }
}

void CEffectsManager::TriggerImpactContact(CCollisionObject* object, const CVector3& direction, float strength,
                                           float dt) {
    TriggerContactEffect(ContactType::Impact, object, direction, strength, dt);
}

void CEffectsManager::TriggerRollingContact(CCollisionObject* object, const CVector3& velocity, float factor,
                                            float dt) {
    // Strength comes from speed: a velocity of length 4 with a factor of 0.5 gives about 2 here,
    // while sliding ignores the factor and gives about 4.
    TriggerContactEffect(ContactType::Rolling, object, velocity, velocity.ApproxLength() * factor, dt);
}

void CEffectsManager::TriggerSlidingContact(CCollisionObject* object, const CVector3& velocity, float,
                                            float dt) {
    TriggerContactEffect(ContactType::Sliding, object, velocity, velocity.ApproxLength(), dt);
}

bool CEffectsManager::AcceptSmokePuff(const CVector3&, float, float) { return true; }

void CEffectsManager::AdvanceTo(double worldTime) {
    // The first call has no earlier time to measure from, so it only records one. A second call at
    // the same world time ages nothing, so drawing twice doesn't speed the effects up.
    if (lastAdvanceTime >= 0.0 && worldTime > lastAdvanceTime) {
        // A long stall (a level load, a dragged window) is taken as one short step.
        const float dt = std::min(float(worldTime - lastAdvanceTime), kLongestStep);
        smoke.Advance(dt);
        quads.Advance(dt);
        // The shared contact systems are ours to age and move; their generators run only at
        // a contact.
        for (CParticleSystem* system : sharedSystems) system->Update(dt);
    }
    // Recorded even when nothing was aged, so after the world clock jumps back the next step
    // counts from the new time. What the cap cuts off isn't made up later: a gap of 3 seconds ages
    // the effects by 0.25.
    lastAdvanceTime = worldTime;
}

void CEffectsManager::Render(CRenderer* renderer) {
    // Without a world there is no clock, and the effects are drawn as they stand.
    if (CGameWorld* world = GetCurrentWorld()) AdvanceTo(world->time);
    smoke.Render(renderer);
    quads.Render(renderer);
    GetParticleSystemManager().RenderTagged(renderer);
    // A shared system that is not tagged has no other owner to draw it.
    for (CParticleSystem* system : sharedSystems)
        if (system->HasTemplate() && !(system->GetTemplate().flags & ParticleFlags::TagRender))
            system->Render(renderer);
}
