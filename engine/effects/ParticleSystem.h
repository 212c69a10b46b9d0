// A live particle system: one instance of a template placed relative to an owner node, its pool
// of particle records and the template's modules.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Color.h"
#include "engine/core/XForm.h"
#include "engine/effects/ParticleSystemManager.h"
#include "engine/spatial/BoundedObject.h"

class CMeshInstance;
class CTexture;
class CXFormNode;

class CParticleSystem {
public:
    CParticleSystem();
    ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    void InitFromResource(int32_t index, CXFormNode* owner, const CXForm& local, float rateScale);
    // The block must be the reader's output or have passed ValidateParticleTemplate.
    void Setup(const uint8_t* block, CXFormNode* owner, const CXForm& local, float rateScale);
    void SetEmitter(CBoundedObject* tagTarget, CXFormNode* owner, const CXForm& local, const CVector3& velocity,
                    const CColor& color, float emitScalar, float rateScale);
    void Update(float dt);
    void TickGenerators(float dt);
    void Render(CRenderer* renderer);
    void DrawDebug(CRenderer* renderer);
    int32_t Emit(const CXForm& emit, const CVector3& emitterVelocity, float emitScalar, CBoundedObject* tagTarget,
                 const CColor& color);
    void KillParticle(ParticleRecord& particle);
    CXForm GetWorldTransform() const;
    CBoundingBox GetBounds() const;
    void ClearParticles();
    void AllocateParticles(float detailLevel);
    void Release();
    void Reload();

    bool HasTemplate() const { return block != nullptr; }
    const CompiledParticleSystem& GetTemplate() const { return header; }
    const uint8_t* GetTemplateBlock() const { return block; }
    uint32_t GetRecordSize() const { return header.recordSize; }
    ParticleRecord& Particle(int32_t index) {
        return *reinterpret_cast<ParticleRecord*>(storage.data() + size_t(index) * header.recordSize);
    }
    const ParticleRecord& Particle(int32_t index) const {
        return *reinterpret_cast<const ParticleRecord*>(storage.data() + size_t(index) * header.recordSize);
    }
    // fn(record, index) for every active particle in list order.
    template <class F>
    void ForEachActive(F&& fn) {
        for (int32_t i = activeHead; i >= 0;) {
            ParticleRecord& p = Particle(i);
            const int32_t next = p.next;
            fn(p, i);
            i = next;
        }
    }
    // The texture a particle shows: by life with AnimateTextures, else by its index.
    CTexture* TextureFor(const ParticleRecord& particle, int32_t index) const;
    // With tag slots: whether the particle's object was drawn in the renderer's frame.
    bool PassesTagTest(int32_t index, uint32_t frame) const {
        return tagSlots.empty() || tagSlots[size_t(index)].stamp == frame;
    }

    const uint8_t* block = nullptr;
    CompiledParticleSystem header;
    int32_t resourceIndex = -1;
    std::vector<CTexture*> textures;
    std::list<CParticleSystem*>::iterator livePosition;
    bool inLiveList = false;
    CXForm localTransform;
    CVector3 emitterVelocity;
    CVector3 emitterWorldPosition;
    CMeshInstance* ownerMesh = nullptr;
    CXFormNode* owner = nullptr;
    float rateScale = 1.0f;
    float emitScalar = 1.0f;
    CColor emitterColor{255, 255, 255, 255};
    CBoundedObject* tagTarget = nullptr;
    std::vector<uint8_t> storage;
    std::vector<FrameStampRecord> tagSlots;
    int32_t freeHead = -1;
    int32_t activeHead = -1;
    uint32_t activeCount = 0;
    uint32_t capacity = 0;
    uint32_t appendedCount = 0;  // records in storage
    float age = 0.0f;
    std::vector<CParticleModule*> modules;
    std::vector<const uint8_t*> blobs;  // one per module
    std::vector<uint32_t> initList, updateList, renderList, generatorList;
    std::vector<bool> ownedModules;

private:
    void UnlinkTagSlot(int32_t index);
    CVector3 ComputeEmitterWorldPosition() const;
};

// Sets the system up from the registered ".PSYS" file of that name, else from the owner mesh's
// embedded template of that name; false (with one line in the debug output per name) when
// neither exists.
bool CreateParticleSystemByName(CParticleSystem& system, const char* name, CXFormNode* owner, const CXForm& local,
                                float rateScale);
// Forgets which missing names were reported; for tests.
void ResetParticleSystemReports();
