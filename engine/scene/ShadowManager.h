// Projected shadows: a small pool of shadows, each a caster's white silhouette drawn from a
// light into a square render texture and laid over the receivers inside the light's projection.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/XForm.h"
#include "engine/scene/CameraView.h"

class CRenderer;
class COctree;
class CTexture;
class CLight;
class CMeshInstance;
class CMeshLayer;
class CBoundedObject;
struct AnimTrack;

class CShadowManager;

// Turns view into the light's orthographic projection onto a sphere of radius r about the
// target; false (view unchanged) for a light without a direction, such as an ambient one.
bool SetupShadowProjection(CCameraView& view, CLight& light, const CXForm& target, float r, float depthFactor);

class CProjectedShadow {
public:
    CProjectedShadow(CShadowManager* manager, uint32_t side, float strength);
    ~CProjectedShadow();
    CProjectedShadow(const CProjectedShadow&) = delete;
    CProjectedShadow& operator=(const CProjectedShadow&) = delete;

    void Update(CMeshInstance* caster, CLight* light);
    uint32_t ComputeColour(CMeshInstance* caster, CLight* light) const;
    // Draws the caster's silhouette into the texture; false, drawing nothing, when the device
    // refuses the texture as its target.
    bool RenderCasterTexture(CMeshInstance* caster);
    // No caster or light, nothing drawn.
    void Reset();
    uint32_t Side() const { return side; }

    CShadowManager* manager = nullptr;
    float strength = 1.0f;
    CTexture* texture = nullptr;
    uint32_t side = 0;
    uint32_t colour = 0xFFFFFFFFu;
    std::vector<CMeshLayer*> layers;
    const AnimTrack* snapshotTrack = nullptr;
    float snapshotTime = 0.0f;
    CXForm casterTransform;
    CMeshInstance* caster = nullptr;
    CCameraView projection;
    CXForm projectionOffset;
    CLight* light = nullptr;
    // True once the texture holds a silhouette drawn for the current caster.
    bool textureDrawn = false;
    // The device's texture flush count when the silhouette was drawn: a flush since lost it.
    uint32_t drawnAtFlush = 0;
};

class CShadowManager {
public:
    CShadowManager() = default;
    ~CShadowManager();
    CShadowManager(const CShadowManager&) = delete;
    CShadowManager& operator=(const CShadowManager&) = delete;

    // counts[k] shadows of side 2^k, the larger first; an empty vector makes no shadows.
    void Init(CRenderer* renderer, COctree* octree, const std::vector<uint32_t>& counts, float casterRange);
    // Deletes every shadow with its layers and texture.
    void Clear();
    // Hands the pool to the most important casters and their shadow-casting lights.
    void Update(float time);
    // Each shadow's projection frustum in red.
    void DrawDebug(CRenderer* renderer);
    void CollectCasters(std::vector<CBoundedObject*>& out);
    // After sections were placed or taken up: relights the static faces that the shadows of the
    // lights reaching each box fall on, and resets the lighting of their levels of detail.
    void RelightAround(const std::vector<CBoundingBox>& boxes);
    // The projections of the shadow-casting lights that reach the box, one per light that has one.
    void BuildLightVolumes(const CBoundingBox& box, std::vector<CCameraView>& out);
    void AssignShadow(size_t index, CMeshInstance* caster, CLight* light);

    CRenderer* renderer = nullptr;
    COctree* octree = nullptr;
    std::vector<CProjectedShadow*> shadows;
    float casterRange = 5000.0f;
    CVector3 viewPosition;
};
