/*
 * Lets each particle of a system emit further particles into a child system, which may be the
 * system itself. counters holds a running spawn amount per particle index: InitParticles sets it
 * to zero, UpdateParticles raises it, and each whole number it passes releases a burst. Bind picks
 * the child, and an owned child is updated, drawn and deleted through this module. BindChildSystem
 * and EmitIntoChild also serve the collision module, under the same ownership rule.
 */
#include "engine/effects/ParticleSpawner.h"

#include <algorithm>

#include "engine/effects/InitialValueModules.h"
#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/TimingFunctions.h"
#include "engine/scene/MeshInstance.h"
#include "engine/core/StrPrefixNoCase.h"

using moduletext::Line;

namespace {

// Before the name at 12 come the rate at 0, the maximum at 4 and the burst size at 8; 12 + 64 = 76
// places the flags, and the expression runs from 80.
constexpr size_t kNameOffset = 12, kNameSize = 64, kFlagsOffset = 76, kTimingOffset = 80;
constexpr uint32_t kCountLimit = 1u << 30;


// Room is left while a freed slot can be reused or the pool has not yet been appended to its end.
bool IsFull(const CParticleSystem& s) { return s.freeHead < 0 && s.appendedCount >= s.capacity; }

}  // namespace

// The caller must delete the result exactly when owned comes back as 1. It is 0 for the system
// itself and on failure, where the result is null. Matching the system's own name first also
// avoids building a second copy of it as its own child.
CParticleSystem* BindChildSystem(CParticleSystem& system, const char* name, uint32_t& owned) {
    owned = 0;
    if (StrEqualNoCase(name, system.GetTemplate().name)) return &system;
    auto* child = new CParticleSystem;
    if (!CreateParticleSystemByName(*child, name, system.ownerMesh, system.localTransform, 1.0f)) {
        delete child;
        return nullptr;
    }
    owned = 1;
    return child;
}

// Returns the index of the last particle made, or a negative value if the last try was refused or
// none was made, as with a count of 0 or a full child. Callers can rely on the sign alone.
int32_t EmitIntoChild(CParticleSystem& child, uint32_t count, const CXForm& emit, const CVector3& velocity,
                      CBoundedObject* tagTarget) {
    // Every emission of one call has the same transform and scalar, so once one is refused the
    // rest would be too: a refusal ends the call.
    int32_t last = -1;
    for (uint32_t i = 0; i < count && !IsFull(child); ++i) {
        last = child.Emit(emit, velocity, 1.0f, tagTarget, CColor(255, 255, 255, 255));
        if (last < 0) break;
    }
    return last;
}

CParticleSpawner::~CParticleSpawner() {
    // A child equal to the parent system has ownsChild at 0 and must not be deleted from inside
    // it.
    if (ownsChild) delete child;
}

namespace {
constexpr moduletext::FlagKeyword kSpawnerFlags[] = {
    {"InheritSpawnCounter", SpawnerFlags::InheritSpawnCounter,
     "specify to have children start with the parent's spawn counter (only if we "
     "spawn into 'this' same system)"},
    {"TimingFunctionRelativeToLife", SpawnerFlags::TimingFunctionRelativeToLife,
     "specify to have the timing function work relative to particle lifespan (range "
     "of 0 to 1)"},
    {"SpawnRelativeToParticleVelocity", SpawnerFlags::SpawnRelativeToParticleVelocity,
     "specify to have spawned particles emit relative to particle's velocity."},
    {"SpawnRelativeTo3DOrientation", SpawnerFlags::SpawnRelativeTo3DOrientation,
     "specifiy to have spawned particle emit relative to particle's 3d orientation."},
};
}  // namespace

// The calls append in blob order, so they must agree with the k...Offset constants; the expression
// comes last because its length varies.
void CParticleSpawner::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    using moduletext::TruncCount;
    pbytes::PutF32(out, ReadTextFloat(block, "SpawnRate"));
    pbytes::PutU32(out, TruncCount(ReadTextFloat(block, "MaxSpawnCount"), kCountLimit));
    pbytes::PutU32(out, TruncCount(ReadTextFloat(block, "NumSpawnedAtOnce"), kCountLimit));
    pbytes::PutName(out, ReadTextString(block, "SpawnSystemName"), kNameSize);
    pbytes::PutU32(out, moduletext::ReadFlags(block, kSpawnerFlags));
    // Without a modifier block the rate stands as given (an empty block still gives 0).
    std::string timing;
    if (!ReadTextBlock(block, "SpawnRateModifier", timing)) timing.push_back('1');
    ParseExpression(timing, out);
}

void CParticleSpawner::WriteParameters(const uint8_t* blob, std::string& text) const {
    const uint32_t f = pbytes::U32(blob, kFlagsOffset);
    Line(text, "  SpawnRate = %f // number of particles to spawn per second.", double(pbytes::F32(blob, 0)));
    Line(text, "  MaxSpawnCount = %i // maximum number any single particle can spawn.", int(pbytes::U32(blob, 4)));
    Line(text, "  NumSpawnedAtOnce = %i // number to spawn at a time (for burst effects).", int(pbytes::U32(blob, 8)));
    Line(text, "  SpawnSystemName = %s // name of system to spawn into (filename, this system's name, or local name).",
         pbytes::Name(blob, kNameOffset, kNameSize).c_str());
    Line(text, "  // Flags (specify '//' to disable)");
    moduletext::WriteFlags(text, "  ", f, kSpawnerFlags);
    Line(text, "  // Timing function (modifies the spawn rate over global time or particle's lifespan.");
    text += "  SpawnRateModifier = { ";
    AppendFunctionUsage(text);
    text += " }\r\n";
}

bool CParticleSpawner::MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const {
    // The expression can be measured only once the 80 fixed bytes are known to be there; a length
    // of 0 from MeasureExpression fails the whole block.
    if (available < kTimingOffset) return false;
    const size_t timing = MeasureExpression(blob + kTimingOffset, available - kTimingOffset);
    size = kTimingOffset + timing;
    return timing != 0;
}

void CParticleSpawner::Bind(const uint8_t* blob, CParticleSystem& system) {
    const std::string name = pbytes::Name(blob, kNameOffset, kNameSize);
    child = BindChildSystem(system, name.c_str(), ownsChild);
}

void CParticleSpawner::InitParticles(CParticleSystem&, const uint8_t*, ParticleRecord&, uint32_t index,
                                     const CXForm&, const CVector3&, CBoundedObject*) {
    // Grows on demand to the highest index seen. Slots are reused, so without the reset a new
    // particle would start with its predecessor's count and might already be at the maximum.
    if (index >= counters.size()) counters.resize(size_t(index) + 1, 0.0f);
    counters[index] = 0.0f;
}

void CParticleSpawner::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    if (ownsChild && child) child->Update(dt);
    const uint32_t f = pbytes::U32(blob, kFlagsOffset);
    const uint8_t* timing = blob + kTimingOffset;
    const bool overLife = (f & SpawnerFlags::TimingFunctionRelativeToLife) != 0;
    float base = system.rateScale * pbytes::F32(blob, 0) * dt;
    // A modifier based on system age is the same for all particles, so it is applied once here;
    // one based on life has to be evaluated per particle in the loop.
    if (!overLife) base *= EvaluateExpression(timing, system.age);
    const uint32_t maxSpawn = pbytes::U32(blob, 4), atOnce = pbytes::U32(blob, 8);
    const uint32_t recordSize = system.GetRecordSize();
    system.ForEachActive([&](ParticleRecord& particle, int32_t index) {
        // A particle whose index never went through InitParticles has no counter and is passed
        // over.
        if (size_t(index) >= counters.size()) return;
        // Copied because emitting into this same system may move the records; particle must not be
        // used once the first Emit has run.
        const CVector3 position = particle.position;
        const float life = particle.life;
        // Bursts come from whole numbers crossed. Going from 1.8 to 2.3 gives before = 1 and now =
        // 2, so one burst of atOnce particles.
        const uint32_t before = moduletext::TruncCount(counters[size_t(index)], kCountLimit);
        counters[size_t(index)] += overLife ? base * EvaluateExpression(timing, life) : base;
        const uint32_t now = moduletext::TruncCount(counters[size_t(index)], kCountLimit);
        // The maximum limits bursts, not particles: with maxSpawn 2 and atOnce 5 a particle can
        // ask for 10 in total. Once before reaches 2, cap stays at 2 and nothing more is emitted.
        const uint32_t cap = std::min(maxSpawn, now);
        if (cap <= before || !child) return;
        // Both factors can be large, so the product is taken in 64 bits.
        const uint64_t wanted = uint64_t(cap - before) * atOnce;
        CXForm emit = system.GetWorldTransform();
        emit.translation = position;
        CVector3 velocity;
        // Smaller records do not hold the orientation, so the size is checked before it is read.
        if ((f & SpawnerFlags::SpawnRelativeTo3DOrientation) && recordSize >= 108) {
            velocity = particle.velocity;
            const float* o = particle.orientation;
            // The rows are taken from the columns of o in reverse order, the last one negated. An
            // identity orientation gives (0, 0, 1), (0, 1, 0) and (-1, 0, 0); the minus sign keeps
            // the frame a rotation and not a mirror image.
            emit.row[0] = CVector3(o[2], o[5], o[8]);
            emit.row[1] = CVector3(o[1], o[4], o[7]);
            emit.row[2] = CVector3(-o[0], -o[3], -o[6]);
        }
        if ((f & SpawnerFlags::SpawnRelativeToParticleVelocity) && recordSize >= 44) {
            velocity = particle.velocity;
            // Runs after the orientation step, so with both flags set the velocity decides the
            // final facing. A zero velocity has no direction to turn to and leaves the frame as it
            // was.
            if (!velocity.IsZero()) emit.TurnToward(position + velocity, true);
        }
        // Counters are indexed by this system's particles, so an index returned by any other child
        // would mean nothing here.
        const bool inherit = child == &system && (f & SpawnerFlags::InheritSpawnCounter);
        // The records may move while the system emits into itself; only indices are kept. A
        // refused emission ends the step (the rest would be refused alike).
        for (uint64_t n = 0; n < wanted && !IsFull(*child); ++n) {
            const int32_t made = child->Emit(emit, velocity, 1.0f, nullptr, CColor(255, 255, 255, 255));
            if (made < 0) break;
            // Written after Emit because InitParticles zeroes a new particle's counter. The child
            // then continues its parent's count: with a maximum of 3 and a parent at 1, it has two
            // bursts left. Indexing afresh each time matters, as counters may have been
            // reallocated by a resize.
            if (inherit && size_t(made) < counters.size()) counters[size_t(made)] = counters[size_t(index)];
        }
    });
}

void CParticleSpawner::Render(CParticleSystem&, const uint8_t*, CRenderer* renderer) {
    // Drawing is limited to an owned child; a system that spawns into itself is not drawn again
    // from its own module.
    if (ownsChild && child) child->Render(renderer);
}
