// The modules that give a new particle its starting values: size, life and colour; inverse mass;
// velocity. Stateless: one prototype serves every system.
#pragma once

#include "engine/effects/ParticleSystemManager.h"

// ReadParameters appends the blob for a text block, and that blob comes back as an argument to the
// other methods. As one prototype is shared, a field added here would be seen by every system;
// anything that differs per system belongs in the blob or the particle.
class CInitialVariance : public CParticleModule {
public:
    const char* GetName() const override { return "InitialVariance"; }
    uint32_t GetKind() const override { return ModuleKind::Init; }
    // 32 is below the 44 that CPositionUpdater tests for before it adds p.velocity.
    uint32_t GetRecordSize() const override { return 32; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                       const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) override;
};

// Its record size of 48 is the one the accelerations test for before they multiply by
// p.inverseMass under CalculateAsForce.
class CInitialMass : public CParticleModule {
public:
    const char* GetName() const override { return "InitialMass"; }
    uint32_t GetKind() const override { return ModuleKind::Init; }
    uint32_t GetRecordSize() const override { return 48; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                       const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) override;
};

namespace InitialVelocityFlags {
// Single bits, so they combine in one word: RelativeEmitDirection with CalculateAsImpulse is 0x5.
constexpr uint32_t RelativeEmitDirection = 0x1, RelativeEmitVelocity = 0x2, CalculateAsImpulse = 0x4;
}

class CInitialVelocity : public CParticleModule {
public:
    const char* GetName() const override { return "InitialVelocity"; }
    uint32_t GetKind() const override { return ModuleKind::Init; }
    // 44 is enough for CPositionUpdater to apply p.velocity, but short of the 48 that
    // CalculateAsForce needs.
    uint32_t GetRecordSize() const override { return 44; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                       const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) override;
};

// Reads a fixed-size blob: true with size when it fits.
inline bool MeasureFixed(size_t fixed, size_t available, size_t& size) {
    // The size is set before the test, so a caller gets it on failure too: a fixed size of 16 with
    // 12 bytes available gives size 16 and false.
    size = fixed;
    return available >= fixed;
}
