/*
 * Builds a live particle system from a compiled template, emits, ages and recycles its particles,
 * and hands them to the template's modules for behaviour and drawing. Setup sorts the modules into
 * init, update, render and generator lists; Emit runs the first on a new particle, Update ages the
 * particles and then runs the update and generator lists, and Render runs the render list.
 * Particles are records in one byte array, chained by index into an active and a free list. Until
 * Setup has run, directly or through a resource or name, these calls do nothing, and Release
 * returns the system to that state.
 */
#include "engine/effects/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "engine/core/DebugPrintf.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/ViewVolume.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kEmbeddedTemplateId = 64;
// Virtual-key codes of letters equal their uppercase ASCII codes.
constexpr uint32_t kVkD = 'D';
// Children naming children (a spawner's system that names the first again) stop here.
constexpr int kMaxChildNesting = 8;
constexpr uint32_t kAdditiveBlend = 0x100000;



std::set<std::string>& ReportedNames() {
    static std::set<std::string> names;
    return names;
}

// Counts the CreateParticleSystemByName calls now in progress, one inside another, since binding a
// module during Setup can set up a child system by name.
int& ChildNesting() {
    static int depth = 0;
    return depth;
}

CResourceManager* Registry() {
    CGameWorld* world = GetCurrentWorld();
    return world ? world->resources : nullptr;
}

bool IsTextureKind(uint32_t kind) {
    kind &= RESOURCE_KIND_MASK;
    return kind == RESOURCE_TEXTURE || kind == RESOURCE_TARGA;
}

}  // namespace

CParticleSystem::CParticleSystem() = default;

CParticleSystem::~CParticleSystem() { Release(); }

// The index is stored before anything can fail, so a system whose resource did not load can still
// be tried again by Reload.
void CParticleSystem::InitFromResource(int32_t index, CXFormNode* ownerNode, const CXForm& local, float rate) {
    resourceIndex = index;
    CResourceManager* registry = Registry();
    if (!registry || (registry->GetType(index) & RESOURCE_KIND_MASK) != RESOURCE_PARTICLES) return;
    const uint8_t* templateBlock = static_cast<const uint8_t*>(registry->Get(index));
    if (templateBlock) Setup(templateBlock, ownerNode, local, rate);
}

// With no owner the local transform is already in world space.
CVector3 CParticleSystem::ComputeEmitterWorldPosition() const {
    if (!owner) return localTransform.translation;
    return owner->GetWorldTransform().TransformPoint(localTransform.translation);
}

// The block is not copied: block and the blobs point into the caller's memory, which has to stay
// in place until Release. Emitter state starts at neutral defaults here, so SetEmitter belongs
// after Setup.
void CParticleSystem::Setup(const uint8_t* templateBlock, CXFormNode* ownerNode, const CXForm& local, float rate) {
    // Set up again: the modules and particles of the old template go first.
    if (block) Release();
    block = templateBlock;
    header = CompiledParticleSystem::Decode(block);
    // The budget caps the decoded copy as well, because an embedded template did not necessarily
    // come from the text compiler, which applies the same cap.
    header.maxParticlesLowDetail = std::min(header.maxParticlesLowDetail, kMaxParticleBudget);
    header.maxParticlesHighDetail = std::min(header.maxParticlesHighDetail, kMaxParticleBudget);
    CParticleSystemManager& manager = GetParticleSystemManager();
    manager.AddSystem(this);
    localTransform = local;
    emitterVelocity = CVector3();
    ownerMesh = dynamic_cast<CMeshInstance*>(ownerNode);
    rateScale = rate;
    owner = ownerNode;
    emitScalar = 1.0f;
    tagTarget = nullptr;
    emitterColor = CColor(255, 255, 255, 255);
    emitterWorldPosition = ComputeEmitterWorldPosition();
    AllocateParticles(manager.GetDetailLevel());
    freeHead = activeHead = -1;
    activeCount = 0;
    age = 0.0f;

    for (uint32_t i = 0; i < header.moduleCount; ++i) {
        CParticleModule* prototype = manager.FindModule(GetModuleEntryName(block, i).c_str());
        if (!prototype) continue;
        const uint8_t* blob = block + GetModuleEntryOffset(block, i);
        CParticleModule* module = prototype;
        const uint32_t kind = prototype->GetKind();
        // PerSystem modules keep state between calls, so this system gets its own copy; the others
        // share the manager's prototype and receive their parameters through the blob on each
        // call.
        if (kind & ModuleKind::PerSystem) {
            module = prototype->CreateCopy();
            if (!module) continue;
        }
        // Taken from modules rather than from i, because skipped entries would otherwise leave the
        // lists pointing at the wrong module. One module may land in several lists.
        const uint32_t index = uint32_t(modules.size());
        modules.push_back(module);
        blobs.push_back(blob);
        ownedModules.push_back(module != prototype);
        if (kind & ModuleKind::Init) initList.push_back(index);
        if (kind & ModuleKind::Update) updateList.push_back(index);
        if (kind & ModuleKind::Render) renderList.push_back(index);
        if (kind & ModuleKind::Generator) generatorList.push_back(index);
        // Bound after it is listed, so a child set up by it sees a whole parent.
        if (module != prototype) module->Bind(blob, *this);
    }

    textures.clear();
    // Slot -1 means the textures come from the named art, one per variant; a slot of 0 or more
    // borrows the texture animation of that material slot on the owner's mesh.
    if (header.textureSlot == -1) {
        std::string art = header.sourceArt;
        CResourceManager* registry = Registry();
        const int32_t index = (registry && !art.empty()) ? registry->Register(art) : -1;
        if (index >= 0 && IsTextureKind(registry->GetType(index))) {
            const int32_t count = registry->GetVariantCount(index);
            void* const* variants = registry->GetVariants(index);
            for (int32_t v = 0; variants && v < count; ++v) textures.push_back(static_cast<CTexture*>(variants[v]));
        }
    } else if (ownerMesh && ownerMesh->mesh && header.textureSlot >= 0 &&
               size_t(header.textureSlot) < ownerMesh->mesh->GetTextures().size()) {
        ownerMesh->mesh->CollectTextureAnimation(uint32_t(header.textureSlot), textures);
    }
    for (CTexture* t : textures) {
        if (!t) continue;
        // The flags are changed on the textures themselves, not on copies. Additive replaces the
        // whole blend preset, so its old bits are cleared first.
        if (header.flags & ParticleFlags::AdditiveTextures) t->flags = (t->flags & ~TextureFlags::BlendPreset) | kAdditiveBlend;
        t->flags |= TextureFlags::NoDepthWrite;
    }
    if (header.flags & ParticleFlags::AnimateTextures) {
        // Appends the inner frames backwards, leaving out both ends so that neither shows twice in
        // a row: A B C D becomes A B C D C B. Two frames already alternate.
        if ((header.flags & ParticleFlags::AnimateTexturesPingPong) && textures.size() > 2)
            for (size_t i = textures.size() - 2; i >= 1; --i) textures.push_back(textures[i]);
        const uint32_t loops = std::min<uint32_t>(header.numTextureAnimationLoops, 64);
        if (textures.size() > 1 && loops > 1) {
            // Repeats the finished sequence, ping-pong included, so 6 frames with 3 loops give 18
            // entries that TextureFor spreads over one life. The copy is needed because textures
            // grows while it is being appended.
            const std::vector<CTexture*> once = textures;
            for (uint32_t l = 1; l < loops; ++l) textures.insert(textures.end(), once.begin(), once.end());
        }
    }
    // A lone null entry stands for untextured particles, so the list is not empty after Setup.
    if (textures.empty()) textures.push_back(nullptr);
}

void CParticleSystem::SetEmitter(CBoundedObject* target, CXFormNode* ownerNode, const CXForm& local,
                                 const CVector3& velocity, const CColor& color, float scalar, float rate) {
    tagTarget = target;
    owner = ownerNode;
    ownerMesh = dynamic_cast<CMeshInstance*>(ownerNode);
    localTransform = local;
    emitterVelocity = velocity;
    emitterColor = color;
    // Only the upper limit is applied here; a scalar below the minimum is left as it is, and Emit
    // refuses it.
    emitScalar = HasTemplate() && scalar > header.maxEmitScalar ? header.maxEmitScalar : scalar;
    rateScale = rate;
    emitterWorldPosition = ComputeEmitterWorldPosition();
}

CXForm CParticleSystem::GetWorldTransform() const {
    if (!owner) return localTransform;
    CXForm out;
    ComposeXForms(owner->GetWorldTransform(), localTransform, out);
    return out;
}

// The box starts at the emitter, so it is valid with no particles, and is padded by the largest
// size on all sides. An emitter at the origin and one particle at (10,0,0) of size 2 give
// (-2,-2,-2) to (12,2,2).
CBoundingBox CParticleSystem::GetBounds() const {
    CBoundingBox box(emitterWorldPosition, emitterWorldPosition);
    float largest = 0.0f;
    for (int32_t i = activeHead; i >= 0;) {
        const ParticleRecord& p = Particle(i);
        box.GrowToPoint(p.position);
        largest = std::max(largest, p.size);
        i = p.next;
    }
    box.minimum -= CVector3(largest, largest, largest);
    box.maximum += CVector3(largest, largest, largest);
    return box;
}

// Takes the slot out of the intrusive list it was attached to. linkBack holds the address of the
// pointer that leads to this slot, so the head of a list needs no special case. Both links are
// nulled, which makes a second call harmless, and the stamp goes back to the value that marks a
// slot as not drawn.
void CParticleSystem::UnlinkTagSlot(int32_t index) {
    if (tagSlots.empty()) return;
    FrameStampRecord& slot = tagSlots[size_t(index)];
    if (slot.linkBack) *slot.linkBack = slot.next;
    if (slot.next) slot.next->linkBack = slot.linkBack;
    slot.next = nullptr;
    slot.linkBack = nullptr;
    slot.stamp = 0xFFFFFFFFu;
}

void CParticleSystem::ClearParticles() {
    // The slots leave their lists before the caller can free them; otherwise other records would
    // keep pointers into tagSlots.
    for (size_t i = 0; i < tagSlots.size(); ++i) UnlinkTagSlot(int32_t(i));
    storage.clear();
    appendedCount = 0;
    freeHead = activeHead = -1;
    activeCount = 0;
}

// Capacity runs linearly from the low to the high limit: 100 and 300 at detail 0.5 give 200. The
// span is worked out in floats, so a high limit below the low one does not wrap. Existing
// particles are dropped.
void CParticleSystem::AllocateParticles(float detailLevel) {
    ClearParticles();
    const float span = float(header.maxParticlesHighDetail) - float(header.maxParticlesLowDetail);
    const float wanted = float(header.maxParticlesLowDetail) + span * detailLevel;
    capacity = wanted > 0.0f ? std::min(uint32_t(wanted), kMaxParticleBudget) : 0;
    tagSlots.clear();
    // Sized once for the full capacity, since lists elsewhere point at the slots and growing the
    // vector later would move them.
    if (header.flags & ParticleFlags::TagRender) tagSlots.assign(capacity, FrameStampRecord{nullptr, nullptr, 0xFFFFFFFFu});
    tagSlots.shrink_to_fit();
}

// Returns the new particle's index, or -1 when the scalar is too small, the visibility check fails
// or the pool is full. The init modules run last, so they can override the defaults set here.
int32_t CParticleSystem::Emit(const CXForm& emit, const CVector3& velocity, float scalar, CBoundedObject* target,
                              const CColor& color) {
    // The fields set below fill 32 bytes. A template without modules has record size 0 and emits
    // nothing.
    if (!block || header.recordSize < 32) return -1;
    if (scalar < header.minEmitScalar) return -1;
    if (scalar > header.maxEmitScalar) scalar = header.maxEmitScalar;
    float size = header.defaultParticleSize;
    if (header.flags & ParticleFlags::ScaleInitialSizeByEmitter) size *= scalar;
    const CVector3 p = emit.translation;
    CGameWorld* world = GetCurrentWorld();
    CCameraView* view = nullptr;
    if (world && (header.flags & (ParticleFlags::VisCheckOnCreation | ParticleFlags::LightOnCreation)))
        if (CGenericCam* camera = world->GetActiveCamera()) view = camera->view;
    if ((header.flags & ParticleFlags::VisCheckOnCreation) && view) {
        if (view->viewVolume && view->viewVolume->ClassifySphere(p, size) < 0) return -1;
        const CRenderer* renderer = world->renderer;
        if (view->orthographic) {
            // Too small on screen to be worth a particle: under 1.5 units after scaling.
            if (renderer && size * renderer->orthographicScale < 1.5f) return -1;
        } else if (renderer) {
            // The perspective form of the same test, without a division: size 1 at projection
            // scale 500 is refused beyond depth 330, where it would cover about 1.5 units.
            const float depth = view->row[0].Dot(p - view->translation);
            if (depth > size * renderer->projectionScale * 0.66f) return -1;
        }
    }
    int32_t index;
    // Dead records are reused before storage grows, so storage holds no more records than
    // capacity.
    if (freeHead >= 0) {
        index = freeHead;
        freeHead = Particle(index).next;
    } else if (activeCount < capacity && appendedCount < capacity) {
        index = int32_t(appendedCount++);
        // Growing can move all the records, so references to particles taken before this call no
        // longer hold.
        storage.resize(size_t(appendedCount) * header.recordSize, 0);
        ParticleRecord& fresh = Particle(index);
        // Records are only as long as the template's modules need, so these fields exist only from
        // 48 and 52 bytes on.
        if (header.recordSize >= 48) fresh.inverseMass = 1.0f;
        if (header.recordSize >= 52) fresh.stretch = 1.0f;
    } else {
        return -1;
    }
    ParticleRecord& particle = Particle(index);
    particle.life = 1.0f;
    particle.lifeRate = header.lifeRate;
    particle.position = p;
    particle.size = size;
    particle.color = color;
    if ((header.flags & ParticleFlags::LightOnCreation) && world && world->lights) {
        world->lights->GatherLights(CBoundingBox(p, p), 0);
        world->lights->ComputeInfluences(p, false, 0x400);
        // Lit as if facing the camera, or along +z without a view. The light multiplies the colour
        // once, at birth, so 100 under light 1.5 becomes 150.
        const CVector3 normal = view ? -view->row[0] : CVector3(0.0f, 0.0f, 1.0f);
        CVector3 light;
        world->lights->SumLightColor(light, normal, p);
        particle.color.red = moduletext::ClampByte(float(particle.color.red) * light.x);
        particle.color.green = moduletext::ClampByte(float(particle.color.green) * light.y);
        particle.color.blue = moduletext::ClampByte(float(particle.color.blue) * light.z);
    }
    particle.next = activeHead;
    activeHead = index;
    ++activeCount;
    if (!tagSlots.empty() && target) {
        UnlinkTagSlot(index);
        target->AttachFrameStampRecord(&tagSlots[size_t(index)]);
    }
    // The record is looked up again for each module, because a module that emits into this same
    // system can make storage move.
    for (uint32_t m : initList)
        modules[m]->InitParticles(*this, blobs[m], Particle(index), uint32_t(index), emit, velocity, target);
    return index;
}

// Leaves the particle in the active list so that a walk in progress stays intact. The next Update
// whose dt is at least 0.0001 takes it out and recycles it.
void CParticleSystem::KillParticle(ParticleRecord& particle) {
    particle.life = 0.0001f;
    particle.lifeRate = 1.0f;
}

void CParticleSystem::Update(float dt) {
    if (!block) return;
    age += dt;
    // Points at the index that leads to the current particle, either the list head or the previous
    // record's next, so unlinking is one write.
    int32_t* link = &activeHead;
    while (*link >= 0) {
        const int32_t index = *link;
        ParticleRecord& p = Particle(index);
        // Life falls from 1 to 0 whatever the lifespan: at rate 0.5, for 2 seconds, a step of 0.1
        // takes off 0.05.
        p.life -= dt * p.lifeRate;
        if (p.life > 0.0f) {
            link = &p.next;
            continue;
        }
        *link = p.next;
        --activeCount;
        UnlinkTagSlot(index);
        p.next = freeHead;
        freeHead = index;
    }
    const CVector3 previous = emitterWorldPosition;
    emitterWorldPosition = ComputeEmitterWorldPosition();
    const CGameWorld* world = GetCurrentWorld();
    // Replaces the velocity given to SetEmitter with the one measured since the last recorded
    // position.
    emitterVelocity = (emitterWorldPosition - previous) * (world ? world->invDt : 0.0f);
    for (uint32_t m : updateList) modules[m]->UpdateParticles(*this, blobs[m], dt);
    if (!(header.flags & ParticleFlags::TickGeneratorsSeparate))
        for (uint32_t m : generatorList) modules[m]->UpdateParticles(*this, blobs[m], dt);
    const float range = header.range;
    const CVector3 lo = emitterWorldPosition - CVector3(range, range, range);
    const CVector3 hi = emitterWorldPosition + CVector3(range, range, range);
    // Runs after the modules, so it sees this step's positions. Clip wins when both flags are set.
    if (header.flags & ParticleFlags::ClipParticlesWithinRange) {
        ForEachActive([&](ParticleRecord& p, int32_t) {
            for (int axis = 0; axis < 3; ++axis)
                if (p.position[axis] < lo[axis] || p.position[axis] > hi[axis]) {
                    KillParticle(p);
                    break;
                }
        });
    } else if (header.flags & ParticleFlags::WrapParticlesWithinRange) {
        ForEachActive([&](ParticleRecord& p, int32_t) {
            for (int axis = 0; axis < 3; ++axis) {
                // Lands on the opposite face and drops the overshoot: with range 10 around the
                // origin, 10.5 becomes -10, not -9.5.
                if (p.position[axis] > hi[axis]) p.position[axis] = lo[axis];
                else if (p.position[axis] < lo[axis]) p.position[axis] = hi[axis];
            }
        });
    }
}

// For systems flagged TickGeneratorsSeparate, whose generators Update leaves alone; without that
// flag a call here would tick them a second time.
void CParticleSystem::TickGenerators(float dt) {
    if (!block) return;
    for (uint32_t m : generatorList) modules[m]->UpdateParticles(*this, blobs[m], dt);
}

void CParticleSystem::Render(CRenderer* renderer) {
    if (!block) return;
    for (uint32_t m : renderList) modules[m]->Render(*this, blobs[m], renderer);
    if (platform::IsKeyDown(kVkD)) DrawDebug(renderer);
}

void CParticleSystem::DrawDebug(CRenderer* renderer) {
    for (uint32_t m : generatorList) modules[m]->DrawDebug(renderer, *this, blobs[m]);
}

CTexture* CParticleSystem::TextureFor(const ParticleRecord& particle, int32_t index) const {
    const size_t n = textures.size();
    if (n <= 1) return n ? textures[0] : nullptr;
    if (header.flags & ParticleFlags::AnimateTextures) {
        // Life counts down, so frame 0 comes at birth: with 4 textures, life 0.3 gives 2.8 and
        // picks entry 2. The bounds cover life above 1 and life at 0.
        const float f = (1.0f - particle.life) * float(n);
        size_t i = f > 0.0f ? size_t(f) : 0;
        return textures[i < n ? i : n - 1];
    }
    return textures[size_t(index) % n];
}

// Can be called repeatedly and without a template. Prototypes belong to the manager, so only the
// copies are deleted.
void CParticleSystem::Release() {
    ClearParticles();
    tagSlots.clear();
    for (size_t i = 0; i < modules.size(); ++i)
        if (ownedModules[i]) delete modules[i];
    modules.clear();
    blobs.clear();
    ownedModules.clear();
    initList.clear();
    updateList.clear();
    renderList.clear();
    generatorList.clear();
    if (block) {
        GetParticleSystemManager().RemoveSystem(this);
        block = nullptr;
    }
}

// Embedded templates have no resource index and stay as they are. Emitter colour, scalar and tag
// target fall back to Setup's defaults until the next SetEmitter.
void CParticleSystem::Reload() {
    if (resourceIndex == -1) return;
    const int32_t index = resourceIndex;
    CXFormNode* ownerNode = owner;
    const CXForm local = localTransform;
    const float rate = rateScale;
    Release();
    InitFromResource(index, ownerNode, local, rate);
}

bool CreateParticleSystemByName(CParticleSystem& system, const char* name, CXFormNode* owner, const CXForm& local,
                                float rateScale) {
    if (!name) name = "";
    int& nesting = ChildNesting();
    if (nesting >= kMaxChildNesting) {
        DebugPrintf("ParticleSystem: Child Systems Nested Too Deeply At '%s'\n", name);
        return false;
    }
    ++nesting;
    // Lowers the depth on whichever return is taken.
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{nesting};

    if (CResourceManager* registry = Registry()) {
        std::string path = name;
        const int32_t index = path.empty() ? -1 : registry->Register(path);
        if (index >= 0) {
            system.InitFromResource(index, owner, local, rateScale);
            if (system.HasTemplate()) return true;
            // The system may still be set up from the owner's mesh below, and Reload must not take
            // it for one that came from a resource.
            system.resourceIndex = -1;
        }
    }
    if (CMeshInstance* instance = dynamic_cast<CMeshInstance*>(owner); instance && instance->mesh) {
        std::vector<uint32_t> points;
        instance->mesh->CollectAttachPoints(kEmbeddedTemplateId, points);
        for (uint32_t i : points) {
            if (i >= instance->mesh->attachPoints.size()) continue;
            const std::vector<uint8_t>& data = instance->mesh->attachPoints[i].data;
            // The length is checked before the 32-byte name is read. Mesh data did not come
            // straight from the compiler, so it has to pass validation before Setup may use it.
            if (data.size() < 32 || !StrEqualNoCase(pbytes::Name(data.data(), 0, 32).c_str(), name)) continue;
            if (!ValidateParticleTemplate(data.data(), data.size())) continue;
            system.Setup(data.data(), owner, local, rateScale);
            return true;
        }
    }
    std::set<std::string>& reported = ReportedNames();
    // insert reports whether the name is new, which gives one message per name; the size limit
    // keeps the set from growing without end.
    if (reported.size() < 4096 && reported.insert(name).second) {
        DebugPrintf("%s\n", platform::GetCurrentDirectory().c_str());
        DebugPrintf("Particle System Not Found: %s\n", name);
    }
    return false;
}

void ResetParticleSystemReports() {
    ReportedNames().clear();
    ChildNesting() = 0;
}
