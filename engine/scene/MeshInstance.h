// A drawable instance of a mesh: a transform node with the mesh's per-instance drawing,
// animation, collision and level-of-detail state.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"
#include "engine/scene/XFormNode.h"

class ShadedMesh;
class CTextureSet;
class CMeshPatchInstance;
class CTerrainPolygon;
class RayInfo;
struct CMatrix44;

// A vertex-buffer section of an instance: the faces [faceStart, faceEnd) it draws.
struct CMeshSection {
    uint32_t faceStart = 0;
    uint32_t faceEnd = 0;
};

// The faces of one section drawn partially: the active count and their indices.
struct PartialRenderList {
    uint32_t activeCount = 0;
    std::vector<uint32_t> activeFaces;
};

class CMeshInstance : public CXFormNode {
public:
    CMeshInstance() = default;
    ~CMeshInstance() override;

    void SetMesh(ShadedMesh* mesh, CTextureSet* textures, uint8_t flag, bool fadeEnable,
                 float fadeNear, float fadeFar, const CMatrix44* transform, bool lod,
                 CMeshInstance* lodParent);
    void PlayAnimation(const char* name, bool restart);
    void AdvanceTime(float dt) override;
    // Brings the world transform up to date first.
    bool IsWorldIdentity();
    // World-space copies of the current vertex positions and face normals.
    void BakeWorldVertices();
    CBoundingBox GetWorldBounds(CBoundingBox& out);
    CMeshInstance* GetDrawnLod();
    void* GetRangeObject(uint32_t index);
    CMeshSection* FindSectionForFace(uint32_t face);
    void BuildFaceAdjacency();
    // Colour (bytes blue, green, red, alpha) at the barycentric point (u, v) of the face.
    const uint32_t* SampleSurfaceColor(uint32_t* out, uint32_t face, float u, float v, bool sampleTexture,
                                       bool* valid);
    bool IntersectRay(RayInfo& ray, CMeshInstance** hitInstance, uint32_t* hitFace);
    void SetOpacity(float opacity, bool recursive);
    void SetOpacitySteps(uint32_t steps, bool recursive);
    bool HasSections() const { return !sections.empty(); }

    ShadedMesh* mesh = nullptr;
    bool baked = false;
    std::vector<CVector3> bakedVertices;
    std::vector<CVector3> bakedNormals;
    std::vector<CMeshSection> sections;
    std::vector<PartialRenderList> partialLists;  // one per section; empty when not drawn partially
    std::vector<uint32_t> faceAdjacency;
    CTerrainPolygon* terrainPolygons = nullptr;
    uint32_t terrainPolygonCount = 0;
    struct Attached {
        CMeshInstance* instance = nullptr;
        uint8_t hidden = 0;
    };
    std::vector<Attached> attached;
    CMeshPatchInstance* patch = nullptr;  // owned
    float fadeNear = 0.0f;
    float fadeFar = 0.0f;
    float opacity = 1.0f;
    uint32_t opacitySteps = 0;
    CMeshInstance* lodParent = nullptr;
    CMeshInstance* drawnLod = nullptr;
    double animationTime = 0.0;
    std::vector<uint32_t> stripMarks;  // one word per strip set, cleared every frame
};

// The instances that carry triangle-strip sets.
std::vector<CMeshInstance*>& GetStripInstanceList();
