// The renderer that leaves a trail: a ring of each particle's recent positions, drawn as one
// streak from the oldest to the particle or as sprites spaced along the recorded path.
#pragma once

#include "engine/effects/ParticleSystemManager.h"

namespace MotionBlurFlags {
constexpr uint32_t UseHeadColor = 0x1, UseTailColor = 0x2, LockTailPosition = 0x4, EnableCameraBlur = 0x8,
                   RenderAsSingleStreak = 0x10, UniformFadeOnSegments = 0x20;
}

// Trails longer than this many updates, and more segments than this, are cut.
constexpr uint32_t kMaxBlurHistory = 256;
constexpr uint32_t kMaxBlurSegments = 256;

class CMotionBlurRenderer : public CParticleModule {
public:
    const char* GetName() const override { return "MotionBlurRenderer"; }
    uint32_t GetKind() const override {
        return ModuleKind::Init | ModuleKind::Update | ModuleKind::Render | ModuleKind::PerSystem;
    }
    CParticleModule* CreateCopy() const override { return new CMotionBlurRenderer; }
    uint32_t GetRecordSize() const override { return 32; }
    void ReadParameters(const char* block, std::vector<uint8_t>& out) const override;
    void WriteParameters(const uint8_t* blob, std::string& text) const override;
    bool MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const override;
    void Bind(const uint8_t* blob, CParticleSystem& system) override;
    void InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t index,
                       const CXForm& emit, const CVector3& emitterVelocity, CBoundedObject* tagTarget) override;
    void UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) override;
    void Render(CParticleSystem& system, const uint8_t* blob, CRenderer* renderer) override;

    std::vector<std::vector<CVector3>> history;  // per particle index, historyLength positions
    uint32_t historyLength = 0;
    uint32_t cursor = 0;
    uint32_t maxSegments = 1;
    std::vector<CVector3> segments;  // MaxSegments points, only for segmented drawing

private:
    CVector3 Recorded(const CVector3& position, uint32_t flags) const;
};
