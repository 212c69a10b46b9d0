// The particle renderers that draw one quad per particle: camera-facing sprites (with a blot
// path straight into a locked software surface), quads along fixed directions, and streaks
// along the direction of motion.
#pragma once

#include "engine/effects/ParticleSystemManager.h"

namespace OrientType {
constexpr uint32_t World = 0, Camera = 1, Object = 2;
}

// Shared by every renderer: what a module without parameters reads and writes.
class CParticleRendererBase : public CParticleModule {
public:
    uint32_t GetKind() const override { return ModuleKind::Render; }
    uint32_t GetRecordSize() const override { return 32; }
    void ReadParameters(const char*, std::vector<uint8_t>&) const override {}
    void WriteParameters(const uint8_t*, std::string&) const override {}
    bool MeasureParameters(const uint8_t*, size_t, size_t& size) const override {
        size = 0;
        return true;
    }
};

class CStandardSpriteRenderer : public CParticleRendererBase {
public:
    const char* GetName() const override { return "StandardRenderer"; }
    void Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) override;
    // The blot path: true when it drew (the rasterizer is outside a frame and holds a locked
    // surface).
    static bool RenderBlots(CParticleSystem& system, CRenderer* renderer);
};

class CFixedDirectionRenderer : public CParticleRendererBase {
public:
    const char* GetName() const override { return "FixedDirectionRenderer"; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) override;
};

class CDirectedSpriteRenderer : public CParticleRendererBase {
public:
    const char* GetName() const override { return "DirectedRenderer"; }
    uint32_t GetRecordSize() const override { return 44; }
    void Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) override;
};

// Releases the blot path's two vectors (at program exit; for tests).
void FreeSpritePoints();
