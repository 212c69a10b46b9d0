// Cloud layers: sheets of cloud over a level, built at load time from a fractal heightfield
// over a box, shaded and faded by height and drooping toward their edges. The world's weather
// list owns them and ticks them; each files a drawable sheet in the octree so the scene pass
// draws it.
#pragma once

#include <cstdint>

#include "engine/core/BoundingBox.h"
#include "engine/core/Color.h"
#include "engine/runtime/GameObject.h"
#include "engine/spatial/BoundedObject.h"

class CMeshInstance;
class ShadedMesh;

struct CloudLayerDesc {
    static constexpr uint32_t kBytes = 72;
    CBoundingBox box{CVector3(0, -3000, -3000), CVector3(1000, 3000, 3000)};
    float relief = 0.0f;
    uint32_t gridLevel = 4;
    float roughness = 0.0f;
    uint8_t droop = 1;
    uint8_t instanceFlag = 0;
    CColor color{255, 255, 255, 255};
    float shadeDepth = 0.0f;
    float fadeDepth = 0.0f;
    int32_t textureIndex = 0;
    float extents[2] = {500.0f, 500.0f};
    float scrollSpeed[2] = {0.0f, 0.0f};

    // False unless exactly kBytes are given.
    bool Read(const uint8_t* bytes, size_t length);
    void Write(uint8_t* bytes) const;
};

class CCloudLayer;

// What the scene pass finds of a layer in the octree.
class CCloudSheet : public CBoundedObject {
public:
    explicit CCloudSheet(CCloudLayer* layer);
    void Draw(CRenderer* renderer) override;
    CCloudLayer* layer;
};

class CCloudLayer : public CGameObject {
public:
    CCloudLayer();
    ~CCloudLayer() override;

    void BuildMesh(const CloudLayerDesc& desc, ShadedMesh* terrain);
    void Update(float dt) override;
    // The corner colour at height z of the surface.
    CColor ShadeAt(float z) const;
    // How far a surface point at distance d from the centre sinks (radius r).
    float DroopAt(float distance, float radius) const;
    // Files the sheet in the octree (when the layer has a mesh).
    void FileSheet(class COctree* octree);

    CloudLayerDesc desc;
    float droopHeight = 0.0f;
    ShadedMesh* mesh = nullptr;
    CMeshInstance* instance = nullptr;
    float scrollOffset[2] = {0.0f, 0.0f};
    float scrollSpeed[2] = {0.0f, 0.0f};
    float extents[2] = {500.0f, 500.0f};
    CCloudSheet sheet{this};

private:
    void Release();
};
