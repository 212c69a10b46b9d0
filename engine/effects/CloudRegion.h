// Cloud regions: boxes of a level in which it rains, gusts, shimmers or blows dust. While the
// camera is inside, the region keeps a cloud of precipitation particles in a volume around the
// camera, as dense as the camera is deep inside the region.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Color.h"
#include "engine/runtime/GameObject.h"
#include "engine/spatial/BoundedObject.h"

class COctree;
class CTexture;

struct CloudRegionDesc {
    static constexpr uint32_t kBytes = 60;
    CBoundingBox box;
    uint32_t unused6 = 0;
    int32_t kind = 0;
    float windX = 0.0f, windY = 0.0f;
    uint32_t unused10 = 0;
    float edgeDensity = 0.0f;
    float centreDensity = 0.002f;
    uint32_t unused13 = 0;
    CColor color{255, 255, 255, 255};

    // False unless exactly kBytes are given.
    bool Read(const uint8_t* bytes, size_t length);
    void Write(uint8_t* bytes) const;
};

namespace PrecipitationKind {
constexpr int32_t Rain = 1;
constexpr int32_t RainGust = 2;
constexpr int32_t Distortion = 3;
constexpr int32_t DistortionDrift = 4;
constexpr int32_t Dust = 5;
constexpr int32_t DustDrift = 6;
}  // namespace PrecipitationKind

class CPrecipParticles : public CBoundedObject {
public:
    CPrecipParticles(const CBoundingBox& volume, uint32_t targetCount, const CVector3& velocity,
                     const CVector3& direction, CTexture* texture, float width, float length);
    ~CPrecipParticles() override = default;

    void Draw(CRenderer* renderer) override;
    // Copies the box; files the object in the octree when one is given (again when it was).
    void SetBox(const CBoundingBox& volume, COctree* octree);
    virtual void Update(float dt);

    std::vector<CVector3> particles;
    CVector3 velocity;
    uint32_t targetCount = 0;
    CVector3 direction;
    CTexture* texture = nullptr;
    float width = 0.0f, length = 0.0f;
};

class CCloudRegion : public CBoundedObject, public CGameObject {
public:
    CCloudRegion();
    ~CCloudRegion() override;

    void InitFromDescription(const CloudRegionDesc& desc);
    void Update(float dt) override;
    const char* GetName() override { return "<Cloud Region>"; }
    void Draw(CRenderer*) override {}

    // The gust wave at a world time: 1 falling to 0 over two seconds and back over two more.
    static float GustWave(double worldTime);
    // How deep a point lies in the region: 0 at the centre, 1 at the half diagonal and beyond.
    float DepthAt(const CVector3& p) const;

    CloudRegionDesc desc;
    CVector3 centre;
    float halfDiagonal = 0.0f;
    // The precipitation volume relative to the camera.
    CBoundingBox volume;
    CPrecipParticles* precipitation = nullptr;
};

// The half-size of the precipitation volume: 25 m, up to 50 m at full precipitation detail.
float PrecipitationRadius();
