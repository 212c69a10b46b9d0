// The volume generator: births particles at random points of a shape fitted into a box placed
// relative to the emitter, at a rate shaped by a timing expression, the particle budget and the
// system's size on screen. Also the shapes, which the initial velocity module shares.
#pragma once

#include "engine/effects/ParticleSystemManager.h"

namespace GeometryType {
constexpr uint32_t Point = 0, Box = 1, Sphere = 2, Pyramid = 3, Cone = 4, Cylinder = 5, CylinderShell = 6,
                   SphericalShell = 7, SphereCW = 8, Count = 9;
}

// A random point of the shape in the unit cube; (0, 0, 0) for a type outside the table.
CVector3 SampleGeometry(uint32_t type);
// The index of the name (any case); POINT for an unknown name or none.
uint32_t GeometryTypeFromName(const char* name);
// "POINT", ... ; "POINT" past the table.
const char* GetGeometryTypeName(uint32_t type);
extern const char* const kGeometryTypeChoices;

class CParticleGenerator : public CParticleModule {
public:
    const char* GetName() const override { return "VolumeGenerator"; }
    uint32_t GetKind() const override { return ModuleKind::Generator | ModuleKind::PerSystem; }
    CParticleModule* CreateCopy() const override { return new CParticleGenerator; }
    uint32_t GetRecordSize() const override { return 32; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void Bind(const uint8_t* blob, CParticleSystem& system) override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
    void DrawDebug(CRenderer* renderer, CParticleSystem& system, const uint8_t* blob) override;

    float accumulator = 0.0f;
};
