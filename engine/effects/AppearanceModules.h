// The modules that shape how particles look over their lives: screen-plane and full 3D spin,
// alpha, colour blend, growth, size and stretch.
#pragma once

#include <utility>

#include "engine/effects/ParticleSystemManager.h"

namespace RotationFlags {
// Bit in the flags word at byte 12 of a rotation record. When it is set, the spin comes from the
// particle's velocity and the minimum and maximum are not used.
constexpr uint32_t LinkRotationSpeedToLinearSpeed = 0x1;
}

// Spins a particle by a single angle. InitParticles chooses the speed and a random starting angle,
// and UpdateParticles adds speed times dt. The per-particle results live in the particle record,
// so the module object holds no state.
class C2DParticleRotation : public CParticleModule {
public:
    const char* GetName() const override { return "2DRotation"; }
    // Both stages are needed because the update relies on the angular speed and angle set at
    // birth. C3DParticleRotation inherits this value and overrides the same two hooks.
    uint32_t GetKind() const override { return ModuleKind::Init | ModuleKind::Update; }
    uint32_t GetRecordSize() const override { return 60; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                       const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;

protected:
    // Min + (Max - Min) r in either direction.
    static float RandomSpeed(const uint8_t* blob);
};

// Shares the parameter block, its text form and RandomSpeed with the 2D module, but turns a full
// orientation matrix about a random axis instead of adding to one angle. Both hooks are replaced
// together, since the 3D update needs the axis and orientation that only the 3D init sets.
class C3DParticleRotation : public C2DParticleRotation {
public:
    const char* GetName() const override { return "3DRotation"; }
    uint32_t GetRecordSize() const override { return 108; }
    void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                       const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};

// The modules whose whole block is one timing expression over the particle's remaining life.
class CLifeFunctionModule : public CParticleModule {
public:
    // Update alone is enough, since the derived modules work out their value from the particle's
    // current life and need nothing captured at birth.
    uint32_t GetKind() const override { return ModuleKind::Update; }
    uint32_t GetRecordSize() const override { return 32; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    // Accepts a record only when a complete expression can be measured in it, and reports that
    // expression's length as the record's size.
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
};

// Drives only the alpha channel. Used together with ColorBlendFunction, which also writes alpha,
// the module that runs later decides the result.
class CParticleAlphaFunction : public CLifeFunctionModule {
public:
    const char* GetName() const override { return "AlphaFunction"; }
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};

// Treats the function value as a rate and multiplies the current size, so it needs a starting size
// other than 0 to have an effect.
class CParticleGrowth : public CLifeFunctionModule {
public:
    const char* GetName() const override { return "GrowthRate"; }
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};

// Treats the function value as the size itself, so unlike GrowthRate it does not depend on the
// size before the update.
class CParticleSize : public CLifeFunctionModule {
public:
    const char* GetName() const override { return "ParticleSize"; }
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};

// Writes the function value to the particle's stretch and leaves its size alone, so it can be
// combined with the size modules.
class CParticleSquashAndStretch : public CLifeFunctionModule {
public:
    const char* GetName() const override { return "StretchAmount"; }
    uint32_t GetRecordSize() const override { return 52; }
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
};

// Blends from the colour a particle had at birth to a destination drawn at random between two
// bounds. The factor comes from a timing expression, read either over particle life or over the
// system's age.
class CParticleBlendFunction : public CParticleModule {
public:
    const char* GetName() const override { return "ColorBlendFunction"; }
    uint32_t GetKind() const override { return ModuleKind::Init | ModuleKind::Update | ModuleKind::PerSystem; }
    // The copy starts with no pairs. Particle indices mean something only within one system, so
    // two systems sharing an object would overwrite each other's colours.
    CParticleModule* CreateCopy() const override { return new CParticleBlendFunction; }
    uint32_t GetRecordSize() const override { return 32; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                       const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;

    // (start colour, destination colour) per particle index.
    std::vector<std::pair<CColor, CColor>> pairs;
};
