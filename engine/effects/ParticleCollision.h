// Particle collision: sweeps every particle along its velocity against the world's octree,
// bounces and slows it on contact, takes life from it, lets moving rigid bodies push it along,
// and can emit particles into a child system at the contact.
#pragma once

#include "engine/effects/ParticleSystemManager.h"
#include "engine/spatial/Octree.h"

namespace CollisionModuleFlags {
constexpr uint32_t SpawnIntoGlobalSystem = 0x1, UseMaterialCollisionEffect = 0x2, CollideWithAllTerrain = 0x10,
                   CollideWithMarkedTerrain = 0x20, CollideWithDynamics = 0x40, CollideOnlyNearbyVisible = 0x80;
}

class CParticleCollision : public CParticleModule {
public:
    ~CParticleCollision() override;
    const char* GetName() const override { return "ParticleCollision"; }
    uint32_t GetKind() const override { return ModuleKind::Update | ModuleKind::Render | ModuleKind::PerSystem; }
    CParticleModule* CreateCopy() const override { return new CParticleCollision; }
    uint32_t GetRecordSize() const override { return 44; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void Bind(const uint8_t* blob, CParticleSystem& system) override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
    void Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) override;

    // The octree flags every candidate must carry for the block's flags.
    static uint32_t RequiredFlags(uint32_t flags);

    uint32_t ownsChild = 0;
    CParticleSystem* child = nullptr;
    BoundedObjectList candidates;  // reused by every update
};
