// Particle systems: the template block, the particle record, the module protocol, the registry of
// module prototypes with the list of live systems, the reader and writer of ".PSYS" texts and
// the debug hot keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Vector3.h"

class CBoundedObject;
class CParticleSystem;
class CRenderer;
struct CXForm;

namespace ParticleFlags {
constexpr uint32_t TagRender = 0x1;
constexpr uint32_t VisCheckOnCreation = 0x2;
constexpr uint32_t LightOnCreation = 0x4;
constexpr uint32_t AnimateTextures = 0x8;
constexpr uint32_t Global = 0x10;
constexpr uint32_t AdditiveTextures = 0x20;
constexpr uint32_t AnimateTexturesPingPong = 0x40;
constexpr uint32_t ClipParticlesWithinRange = 0x80;
constexpr uint32_t WrapParticlesWithinRange = 0x100;
constexpr uint32_t ShadeWithEmitterColor = 0x200;
constexpr uint32_t TickGeneratorsSeparate = 0x400;
constexpr uint32_t ScaleInitialSizeByEmitter = 0x800;
}  // namespace ParticleFlags

namespace ModuleKind {
constexpr uint32_t Init = 1, Update = 2, Render = 4, Generator = 8, PerSystem = 16;
}

constexpr size_t kTemplateHeaderSize = 164;
constexpr size_t kModuleEntrySize = 36;
// What a template may ask for, from a text or a mesh file: a budget above this is cut to it, and
// a block with more modules is refused.
constexpr uint32_t kMaxParticleBudget = 16384;
constexpr uint32_t kMaxTemplateModules = 64;
constexpr uint32_t kMaxRecordSize = 256;

// The header of a template block as numbers (the block itself is bytes, little-endian).
struct CompiledParticleSystem {
    char name[32] = {};
    uint32_t flags = 0;
    int32_t textureSlot = -1;
    char sourceArt[64] = {};
    uint32_t numTextureAnimationLoops = 0;
    uint32_t maxParticlesLowDetail = 0;
    uint32_t maxParticlesHighDetail = 0;
    float minPixels = 0.0f;
    float maxPixels = 1.0f;
    float pixelRangeInverse = 1.0f;
    float defaultParticleSize = 0.0f;
    float lifeRate = 0.0f;
    float emitScalarReference = 1.0f;
    float emitScalarReferenceInverse = 1.0f;
    float minEmitScalar = 0.0f;
    float maxEmitScalar = 0.0f;
    uint32_t recordSize = 0;
    float range = 0.0f;
    uint32_t moduleCount = 0;

    // Reads the 164 header bytes (names cut to their fields).
    static CompiledParticleSystem Decode(const uint8_t* block);
    void Encode(std::vector<uint8_t>& out) const;
};

// The name and blob offset of the index-th module entry.
std::string GetModuleEntryName(const uint8_t* block, uint32_t index);
uint32_t GetModuleEntryOffset(const uint8_t* block, uint32_t index);

// One particle; only the fields within the template's record size exist.
struct ParticleRecord {
    int32_t next;
    float life;
    float lifeRate;
    CVector3 position;
    float size;
    CColor color;
    CVector3 velocity;     // from 44
    float inverseMass;     // from 48
    float stretch;         // from 52
    float angle;           // from 60
    float angularSpeed;
    float orientation[9];  // from 108, by rows
    CVector3 rotationAxis;
};
static_assert(offsetof(ParticleRecord, velocity) == 32 && offsetof(ParticleRecord, inverseMass) == 44 &&
                  offsetof(ParticleRecord, stretch) == 48 && offsetof(ParticleRecord, angle) == 52 &&
                  offsetof(ParticleRecord, orientation) == 60 && sizeof(ParticleRecord) == 108,
              "the record layout grows with the record size");

class CParticleModule {
public:
    CParticleModule() = default;
    virtual ~CParticleModule() = default;
    CParticleModule(const CParticleModule&) = delete;
    CParticleModule& operator=(const CParticleModule&) = delete;

    virtual const char* GetName() const = 0;
    virtual uint32_t GetKind() const = 0;
    virtual CParticleModule* CreateCopy() const { return nullptr; }
    virtual uint32_t GetRecordSize() const = 0;
    // block is the module block's body; the blob is appended to out.
    virtual void ReadParameters(const char* block, std::vector<uint8_t>& out) const = 0;
    virtual void WriteParameters(const uint8_t* blob, std::string& text) const = 0;
    virtual void Bind(const uint8_t* blob, CParticleSystem& system) { (void)blob, (void)system; }
    virtual void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                               const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) {
        (void)system, (void)blob, (void)particle, (void)index, (void)emit, (void)emitterVelocity, (void)tagTarget;
    }
    virtual void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
        (void)system, (void)blob, (void)dt;
    }
    virtual void Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) {
        (void)system, (void)blob, (void)renderer;
    }
    virtual void DrawDebug(CRenderer* renderer, CParticleSystem& system, const uint8_t* blob) {
        (void)renderer, (void)system, (void)blob;
    }
    // The bytes of a stored blob when the whole of it lies within available bytes and its values
    // can be used as they stand; false otherwise. Blocks from mesh files pass this first.
    virtual bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const = 0;
};

class CParticleSystemManager {
public:
    CParticleSystemManager();
    ~CParticleSystemManager();
    CParticleSystemManager(const CParticleSystemManager&) = delete;
    CParticleSystemManager& operator=(const CParticleSystemManager&) = delete;

    void Clear();
    uint32_t GetModuleCount() const { return uint32_t(prototypes.size()); }
    // Null past the count.
    CParticleModule* GetModule(uint32_t index) const { return index < prototypes.size() ? prototypes[index] : nullptr; }
    CParticleModule* FindModule(const char* name) const;

    void AddSystem(CParticleSystem* system);
    void RemoveSystem(CParticleSystem* system);
    float GetDetailLevel() const { return detailLevel; }
    CParticleSystem* FindGlobalSystem(const char* name) const;
    void RenderTagged(CRenderer* renderer);
    void ReloadAll();

    // The particle-system debug hot keys; active only with engine debugging. Once per tick.
    static void HandleDebugKeys(float dt);

    std::vector<CParticleModule*> prototypes;
    std::list<CParticleSystem*> liveSystems;
    float detailLevel = 0.0f;
};

CParticleSystemManager& GetParticleSystemManager();

// Compiles the zero-terminated text of a ".PSYS" file into one block that the caller owns and
// frees with delete[]. Any text gives a block, of at most kMaxTemplateModules modules.
uint8_t* ReadParticleSystem(const char* text);
// The same block in a vector.
std::vector<uint8_t> CompileParticleSystem(const char* text);
void WriteParticleSystemTemplate(const uint8_t* block, std::string& text);
// True when a block of length bytes from outside (a mesh's attach point) can be set up: the
// header and module table lie within it, every module is known and its blob fits, and the
// record size covers every module's. The reasons for a refusal go to the debug output.
bool ValidateParticleTemplate(const uint8_t* block, size_t length);
// The text of the debug key's template file: the zeroed header and every module with its keys.
std::string BuildTemplateFileText();
