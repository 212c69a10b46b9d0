// The spawner: every particle of its system emits particles into a child system (the system
// itself or one loaded by name) at a rate, each particle up to a number of spawn steps.
#pragma once

#include "engine/effects/ParticleSystemManager.h"

namespace SpawnerFlags {
constexpr uint32_t InheritSpawnCounter = 0x1, TimingFunctionRelativeToLife = 0x2,
                   SpawnRelativeToParticleVelocity = 0x4, SpawnRelativeTo3DOrientation = 0x8;
}

class CParticleSpawner : public CParticleModule {
public:
    ~CParticleSpawner() override;
    const char* GetName() const override { return "ParticleSpawner"; }
    uint32_t GetKind() const override {
        return ModuleKind::Init | ModuleKind::Update | ModuleKind::Render | ModuleKind::PerSystem;
    }
    CParticleModule* CreateCopy() const override { return new CParticleSpawner; }
    uint32_t GetRecordSize() const override { return 32; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void Bind(const uint8_t* blob, CParticleSystem& system) override;
    void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                       const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
    void Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) override;

    uint32_t ownsChild = 0;
    CParticleSystem* child = nullptr;
    std::vector<float> counters;
};

// The child a spawner or collision module names: the system itself when the name is its own,
// else a new system set up by name (owned), else none.
CParticleSystem* BindChildSystem(CParticleSystem& system, const char* name, uint32_t& owned);
// Emits up to count particles into the child; stops early once its pool is full. The index of
// the last particle made, or -1.
int32_t EmitIntoChild(CParticleSystem& child, uint32_t count, const CXForm& emit, const CVector3& velocity,
                      CBoundedObject* tagTarget);
