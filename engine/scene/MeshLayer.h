// Shadow receiver geometry: the parts of a receiving instance's faces that lie inside a
// projection and face its eye, as convex polygons whose vertices keep their place on the face
// as barycentric weights, so a moving receiver needs no rebuild to stay under its shadow.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Matrix44.h"
#include "engine/core/Vector3.h"
#include "engine/spatial/BoundedObject.h"

class CMeshInstance;
class CTexture;
class COctree;
class CRenderer;
struct CCameraView;

struct LayerPolygon {
    uint32_t face = 0;
    uint32_t first = 0;
    uint32_t end = 0;  // one past the last vertex
};

struct LayerVertex {
    float a = 0.0f, b = 0.0f;  // position = corner0 + a (corner1 - corner0) + b (corner2 - corner0)
    float u = 0.0f, v = 0.0f;
    float depth = 0.0f;        // 0 at the projection's near plane, 1 at its far plane
    uint32_t colour = 0;       // ARGB
};

// A plane in the receiver's local frame: a point x is inside when normal . x + d < 0.
struct LayerClipPlane {
    CVector3 normal;
    float d = 0.0f;
};

class CMeshLayer : public CBoundedObject {
public:
    static constexpr uint32_t kInitialFlags = 0x80200;

    CMeshLayer();
    ~CMeshLayer() override;

    // Stamps the layer with the renderer's frame when the octree walk reaches it.
    void Draw(CRenderer* renderer) override;
    // Takes the layer out of the octree and off its owner; it draws nothing afterwards.
    void Unregister(COctree* octree);
    CMeshInstance* GetOwner() const { return static_cast<CMeshInstance*>(owner); }

    uint32_t frameStamp = 0;
    CTexture* texture = nullptr;
    float projectionWidth = -1.0f;
    float blendFactor = 1.0f;
    std::vector<LayerPolygon> polygons;
    std::vector<LayerVertex> vertices;
};

// The owner's opacity as 0..255.
uint32_t ObjectFadeAlpha(const CMeshLayer& layer);
// True when the layer is not in the octree or was reached in the renderer's current frame.
bool IsStampedThisFrame(const CMeshLayer& layer, uint32_t frame);

// Fills the layer from faces of its owner's mesh: each face turned toward the view's eye is
// clipped to the view's volume, its vertices given projection coordinates and a colour moved
// toward farColour by depth. The view needs its view volume.
void BuildLayerFaces(CMeshLayer& layer, const CCameraView& view, uint32_t colour, uint32_t farColour,
                     const std::vector<uint32_t>& faces);
void ClipFaceIntoLayer(CMeshLayer& layer, uint32_t face, const LayerVertex corners[3],
                       const std::vector<LayerClipPlane>& planes, const CMatrix44& projection, uint32_t colour,
                       uint32_t farColour);
// Rebuilds a shadow's layers: one per receiving instance found in the view's volume, reusing the
// vector's layers, skipping the caster's family and deleting the layers left over.
void BuildShadowReceiverLayers(CCameraView& view, COctree* octree, uint32_t requiredFlags, CTexture* texture,
                               uint32_t colour, uint32_t farColour, float blendFactor,
                               std::vector<CMeshLayer*>& layers, CMeshInstance* skip);
