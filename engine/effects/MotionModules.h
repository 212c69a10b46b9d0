// The modules that move particles every update: position integration, accelerations along a
// direction, toward a point or toward a line, and linear drag. Stateless.
#pragma once

#include "engine/effects/ParticleSystemManager.h"

namespace PositionUpdaterFlags {
constexpr uint32_t RelativeEmitDirection = 0x1, RelativeEmitVelocity = 0x2, ZeroVelocity = 0x8;
}
namespace AccelerationFlags {
constexpr uint32_t RelativeToEmitter = 0x1, FunctionTimingToLife = 0x2, CalculateAsForce = 0x4;
}

// Keeps no fields, does not set ModuleKind::PerSystem and leaves CreateCopy alone, unlike the
// generator, spawner and collision modules. Anything that differs between systems must therefore
// come from the blob or the CParticleSystem passed in; a member added here would call for both of
// those as well.
class CPositionUpdater : public CParticleModule {
public:
    const char* GetName() const override { return "PositionUpdater"; }
    uint32_t GetKind() const override { return ModuleKind::Update; }
    // Below the 44 bytes from which CParticleSpawner reads a particle's velocity, so this size
    // alone does not promise that field.
    uint32_t GetRecordSize() const override { return 32; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};

// Also the base of the point and pole variants, which replace only GetName and UpdateParticles.
// The three share one blob layout, one text form and one measuring routine, so a change to the
// parameters here changes the stored data of all three.
class CPlanarAcceleration : public CParticleModule {
public:
    const char* GetName() const override { return "PlanarAcceleration"; }
    uint32_t GetKind() const override { return ModuleKind::Update; }
    // The same 44 bytes at which CParticleSpawner begins to read particle.velocity, the field that
    // PullToward changes.
    uint32_t GetRecordSize() const override { return 44; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;

protected:
    // velocity += d × k / D for particles smaller than D, D the fast length of d = target - position.
    static void PullToward(CParticleSystem& system, const uint8_t* blob, float dt, const CVector3* point,
                           const CVector3* lineEnd);
};

class CPointAcceleration : public CPlanarAcceleration {
public:
    const char* GetName() const override { return "PointAcceleration"; }
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};

// PullToward is static and takes everything it needs as arguments, so this class adds no state to
// the base either.
class CPoleAcceleration : public CPlanarAcceleration {
public:
    const char* GetName() const override { return "PoleAcceleration"; }
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};

class CParticleLinearDrag : public CParticleModule {
public:
    const char* GetName() const override { return "LinearDrag"; }
    uint32_t GetKind() const override { return ModuleKind::Update; }
    uint32_t GetRecordSize() const override { return 48; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};
