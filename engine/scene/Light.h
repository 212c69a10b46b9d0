// Lights: scene-graph nodes that also live in the octree. Each answers how strongly it reaches a
// point (its influence, with range and cone fall-offs and an optional shadow ray) and what colour
// it adds at a surface point with a normal.
#pragma once

#include <cstdint>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/scene/XFormNode.h"
#include "engine/spatial/BoundedObject.h"

class COctree;
class CRenderer;

namespace LightFlags {
constexpr uint32_t Enabled = 0x1;
constexpr uint32_t LightMapVertexLighting = 0x2;
constexpr uint32_t CastsShadows = 0x4;
constexpr uint32_t Priority = 0x20;
constexpr uint32_t ExplicitRanges = 0x40;
constexpr uint32_t Local = 0x80;
}  // namespace LightFlags

namespace LightKind {
constexpr int32_t None = 0, Ambient = 1, Directional = 2, Point = 3, Spot = 4;
}

// Bounded-object flag word of every light.
constexpr uint32_t kLightObjectFlags = 0x4000;

class CLight : public CXFormNode, public CBoundedObject {
public:
    CLight() = default;
    ~CLight() override = default;

    // The weight at (x, y, z), also stored in weight. Without an octree there is no shadow test.
    virtual float ComputeInfluence(float x, float y, float z, COctree* octree, const CXForm& lightTransform,
                                   bool exactShadowTest, uint32_t occluderFlags) = 0;
    // What the light adds at a point with a normal, both in the frame of lightTransform.
    virtual CVector3& GetColorAt(CVector3& out, const CVector3& normal, const CVector3& point,
                                 const CXForm& lightTransform) = 0;
    virtual void DrawDebug(CRenderer*) {}

    int32_t kind = LightKind::None;
    uint32_t lightFlags = 0;
    CVector3 colour;
    float weight = 0.0f;
    float priority = 0.0f;

protected:
    void CommonSetup(const CVector3& c, int32_t k);
    // A shadow ray from start to end: true when something carrying the occluder flags blocks it.
    static bool ShadowRayBlocked(COctree* octree, const CVector3& start, const CVector3& end, bool exact,
                                 uint32_t occluderFlags);
    uint32_t DebugColour() const;
};

class CAmbientLight : public CLight {
public:
    void Setup(const CVector3& colour, const CBoundingBox& box, uint32_t flagWord, float priority);
    float ComputeInfluence(float x, float y, float z, COctree*, const CXForm&, bool, uint32_t) override;
    CVector3& GetColorAt(CVector3& out, const CVector3&, const CVector3&, const CXForm&) override;
    void DrawDebug(CRenderer* renderer) override;
};

class CDirectionalLight : public CLight {
public:
    void Setup(const CVector3& colour, const CVector3& position, const CVector3& direction, uint32_t flagWord,
               float outerLength, float innerLength, float outerRadius, float innerRadius);
    float ComputeInfluence(float x, float y, float z, COctree* octree, const CXForm& t, bool exact,
                           uint32_t occluderFlags) override;
    CVector3& GetColorAt(CVector3& out, const CVector3& normal, const CVector3&, const CXForm& t) override;
    void DrawDebug(CRenderer* renderer) override;

    float outerLength = 0, innerLength = 0, outerRadius = 0, innerRadius = 0;
    float outerRadiusSquared = 0, innerRadiusSquared = 0;
    float radiusDifference = 0, lengthDifference = 0;
    float inverseRadiusDifference = 0, inverseLengthDifference = 0;
};

class CPointLight : public CLight {
public:
    void Setup(const CVector3& colour, const CVector3& position, uint32_t flagWord, float outerRange, float innerRange,
               uint32_t falloff);
    float ComputeInfluence(float x, float y, float z, COctree* octree, const CXForm& t, bool exact,
                           uint32_t occluderFlags) override;
    CVector3& GetColorAt(CVector3& out, const CVector3& normal, const CVector3& point, const CXForm& t) override;
    void DrawDebug(CRenderer* renderer) override;

    float innerRange = 0, outerRange = 0;
    uint32_t falloff = 0;
    float innerRangeSquared = 0, outerRangeSquared = 0;
    float squaredDifference = 0, inverseSquaredDifference = 0;
    float inverseRangeDifference = 0;

protected:
    void CacheRanges();
    // Shadow ray from just off the point toward the light's position.
    bool PointShadowed(COctree* octree, const CVector3& p, const CVector3& l, bool exact, uint32_t occluderFlags) const;
};

class CSpotLight : public CPointLight {
public:
    void Setup(const CVector3& colour, const CXForm& transform, float outerRange, float innerRange, float outerAngle,
               float innerAngle, uint32_t falloff, uint32_t flagWord);
    float ComputeInfluence(float x, float y, float z, COctree* octree, const CXForm& t, bool exact,
                           uint32_t occluderFlags) override;
    void DrawDebug(CRenderer* renderer) override;

    float outerHalfAngle = 0, innerHalfAngle = 0, angleDifference = 0, inverseAngleDifference = 0;
};

// The three static default lights: ambient, the first (enabled) and second (disabled)
// directional lights.
CAmbientLight& GetDefaultAmbientLight();
CDirectionalLight& GetDefaultDirectionalLight(int which);
