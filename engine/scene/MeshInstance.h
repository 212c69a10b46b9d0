// A drawable instance of a mesh: a transform node with the mesh's per-instance drawing,
// animation, collision and level-of-detail state.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Color.h"
#include "engine/core/Matrix44.h"
#include "engine/core/Vector3.h"
#include "engine/scene/DeviceData.h"
#include "engine/scene/LightMapFace.h"
#include "engine/scene/LightSet.h"
#include "engine/scene/MeshConnectivity.h"
#include "engine/scene/NodeAnimState.h"
#include "engine/scene/XFormNode.h"

class CSkeletonNodeInstance;
class CMeshInstance;
class ShadedMesh;
class CTexture;
class CMeshPatchInstance;
class CTerrainPolygon;
class CVertexFetchInterface;
class RayInfo;
class CLightList;
struct CFogRecord;

struct CMeshSection;

// The faces of one section drawn partially: the active count and their indices.
struct PartialRenderList {
    uint32_t activeCount = 0;
    std::vector<uint32_t> activeFaces;
};

// The fog inputs an instance reads: on, constant, a reference height and a height factor.
struct CFogRecord {
    bool on = false;
    bool constant = false;
    float referenceHeight = 0.0f;
    float heightFactor = 0.0f;
};

// What an instance takes from the settings: the mesh-detail setting (1.0 full detail) and the
// lighting switches (bit 0: light maps). The program installs the source; without one the
// detail is full and light maps are off.
struct MeshInstanceSettings {
    float meshDetail = 1.0f;
    uint32_t lighting = 0;
};
using MeshInstanceSettingsSource = MeshInstanceSettings (*)();
void SetMeshInstanceSettingsSource(MeshInstanceSettingsSource source);

// Builds a light node from a 120-byte light record placed by an attach point (rotation and
// position already written into it); null for a record it does not take. The lighting code
// installs it; without one no light is made.
using MeshLightFactory = CXFormNode* (*)(const uint8_t* record, uint32_t size);
void SetMeshLightFactory(MeshLightFactory factory);

// Texture animation of an id-50001 attach point: the blob holds a 64-byte name, the frame
// count, the material slot, flags (bit 0: set when a frame was chosen from outside) and one
// texture slot per frame.
struct MeshTextureAnimation {
    static constexpr uint32_t kHeaderBytes = 76;
    uint8_t* record = nullptr;  // the attach point's blob
    uint32_t recordSize = 0;
    uint32_t frame = 0;
    uint32_t touched = 0;

    uint32_t FrameCount() const;
    uint32_t Slot() const;
    uint32_t Flags() const;
    void SetFlags(uint32_t flags);
    // The texture slot listed for a frame, 0xFFFFFFFF past the list.
    uint32_t TextureSlot(uint32_t frame) const;
};

class CMeshInstance : public CXFormNode {
public:
    static constexpr uint32_t kLodTableUnbuilt = 0xFFFFFFFFu;
    static constexpr uint32_t kAnimationSetId = 63;
    static constexpr uint32_t kLightId = 10000;
    static constexpr uint32_t kTextureAnimationId = 50001;
    static constexpr float kPushDistance = 0.06f;

    CMeshInstance();
    ~CMeshInstance() override;

    // Binding and structure.
    void SetMesh(ShadedMesh* mesh, bool stripTracking, bool singleLightSample, bool fadeEnable, float fadeNear,
                 float fadeFar, const CMatrix44* transform, bool createChildren, CMeshInstance* lodParent);
    CMeshInstance* GetLodRoot();
    CMeshInstance* GetLodOwner();
    void CreateSkeletonNodes();
    void CreateChildInstances();
    void BuildLodTable();
    void SetStripTracking(bool on);

    // Materials and animation.
    CTexture* GetMaterialTexture(uint32_t slot);
    void SetMaterialTexture(uint32_t slot, CTexture* texture);
    void SetTextureFrame(uint32_t animation, uint32_t frame, bool recurse);
    void PlayAnimation(const char* name, bool restart);
    void Animate() override;
    void AdvanceTime(float dt) override;

    // Level of detail.
    CMeshInstance* PickLod(float detail);
    void SetShapeInstanceToFinestLod();
    void SetShapeInstanceToSelf() { shapeInstance = this; }
    uint32_t GetLodCount() const { return lodCount == kLodTableUnbuilt ? 0 : lodCount; }
    CMeshInstance* GetShapeInstance();
    float* GetLightingRecord();
    CMeshInstance* GetDrawnLod();
    void SetDrawnLod(CMeshInstance* instance);

    // Queries.
    CXFormNode* GetAttachPointNode(uint32_t attachPoint);
    void GetAttachPointTransform(uint32_t attachPoint, CXForm& out);
    void GetAttachPointPosition(uint32_t attachPoint, CVector3& out);
    void* GetRangeObject(uint32_t vertex);
    // The patch section whose face range holds the face, or null.
    CMeshSection* FindSectionForFace(uint32_t face);
    CTexture* GetFaceLightmapTexture(uint32_t face);
    CTexture* GetStripLightmapTexture(uint32_t strip);
    void GetLightmapMatrix(uint32_t page, CMatrix44& out);
    // A light from an id-10000 attach point whose record's kind (bit 7 of its second word)
    // matches the dynamic flag; null for any other record.
    CXFormNode* CreateLightFromAttachPoint(uint32_t attachPoint, bool dynamic);
    // The static lights of the instance (and its children on request): child nodes of their
    // instance, kept by the family root until the world list can hold lights of its own.
    void CreateMeshLights(CLightList* lights, bool recurse);
    void BuildFaceAdjacency();
    void RemoveLayer(void* layer);

    // Appearance.
    void SetOpacity(float opacity, bool recurse);
    void SetOpacitySteps(uint32_t steps, bool recurse);
    void SetLodDistances(bool enabled, float fadeNear, float fadeFar, bool resetColours, bool recurse);
    void SetFadeDistance(float distance, bool recurse);
    void SetRenderSwitch(uint8_t value, bool recurse);
    void ResetLighting(bool recurse);
    void InvalidateFaceLighting(uint32_t face);
    void RefreshSlotColours(uint32_t slot, bool white);
    void UpdateFog(const CFogRecord& fog);
    // The lit (and with sampleTexture, textured) colour at the barycentric point (u weighs
    // corner 1, v corner 2) of a face; white and valid false for a face that does not exist.
    CColor& SampleSurfaceColor(CColor& out, uint32_t face, float u, float v, bool sampleTexture, bool* valid);

    // World copies, bounds and ray test.
    void BakeWorldVertices();
    void FreeWorldVertices();
    // Brings the world transform up to date first.
    bool IsWorldIdentity();
    CBoundingBox GetWorldBounds(CBoundingBox& out);
    void GetPushedVertexPosition(CVector3& out, uint32_t vertex);
    bool IntersectRay(RayInfo& ray, CMeshInstance** hitInstance, uint32_t* hitFace);

    bool HasSections() const { return !tableSections.empty() || !patchSections.empty(); }

    // Static lighting of the instance and its children, depth first: per light normal a colour
    // (three floats), per face corner a colour. GetStaticLightingSize gives the bytes.
    void ComputeStaticLighting(std::vector<uint8_t>& out, CLightList* lights);
    // Takes a block over; false when it runs short. at advances past this family's part.
    bool ApplyStaticLighting(const uint8_t* block, size_t size, size_t& at, double time);
    size_t GetStaticLightingSize(bool recurse) const;

    // Source.
    ShadedMesh* mesh = nullptr;
    std::unique_ptr<CInstanceDeviceData> deviceData;  // the current rasterizer's, or none
    uint32_t currentFrame = 0;

    // Materials.
    std::vector<CTexture*> materialOverrides;  // empty until the first override
    std::vector<MeshTextureAnimation> textureAnimations;

    uint32_t opacitySteps = 0;
    CMeshPatchInstance* patch = nullptr;  // owned

    // Skeleton: one node per bone (shared with the LOD parent when bonesShared), the animation set.
    std::vector<CSkeletonNodeInstance*> boneNodes;
    bool bonesShared = false;
    AnimTrackTable animationSet;
    bool hasAnimationSet = false;
    CVertexFetchInterface* vertexFetch = nullptr;  // owned

    // World copies: the mesh's own arrays until baked.
    bool baked = false;
    std::vector<CVector3> bakedVertices;
    std::vector<CVector3> bakedNormals;

    // Switches.
    uint8_t switch0 = 0;
    bool fadeEnabled = false;
    bool staticallyLit = false;
    uint8_t renderSwitch = 0;
    bool singleLightSample = false;
    bool perVertexFogWanted = false;
    bool perVertexFogActive = false;
    uint8_t switch7 = 1;
    uint8_t switch8 = 1;
    // Drawing: animated by the renderer before it draws, and a forced level of detail (-1 picks
    // by projected size).
    uint8_t animate = 0;
    int32_t forcedLod = -1;
    uint32_t texturePrepFrame = 0;  // the renderer's frame of the last texture preparation
    // The lights that light this instance, faded over time (used on the level-of-detail owner).
    CLightSet lightSet;

    // Colour.
    uint32_t colourWord0 = 0;
    float colourScale = 1.5f;
    uint32_t colourWord1 = 0;
    float colourFactors[3] = {1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;

    // Fog cache: last factor and inputs (constant flag, reference height, height factor, on).
    float fogFactor = -1.0f;
    float fogInputs[3] = {-1.0f, -1.0f, -1.0f};
    uint32_t fogInputWord = 0;

    // Light maps.
    std::vector<CTexture*> lightMapPages;
    std::vector<CMatrix44> lightMapMatrices;
    std::unique_ptr<LightMapFaceMapping[]> lightMapFaces;  // one per face of the mesh, or none

    // Texture transforms: one per material slot; the slots whose texture has a controller.
    std::vector<CXForm> textureTransforms;
    std::vector<uint32_t> animatedTextureSlots;

    // Caches.
    std::vector<float> vertexCache;       // three per vertex; the first is the fog factor
    std::vector<CColor> cornerColours;    // three per face
    std::vector<float> lightStamps;       // one per light normal, -FLT_MAX when stale

    // Fade.
    float fadeNear = 0.0f;
    float fadeFar = 0.0f;
    float fadeRange = 0.0f;
    float fadeDistance = 0.0f;

    // Strip tracking: one flag word and one array per strip, only while tracking.
    bool stripTracking = false;
    std::vector<uint32_t> stripMarks;
    std::vector<std::vector<uint32_t>> stripArrays;

    // The face adjacency of the mesh's current frame, built on request.
    std::unique_ptr<MeshConnectivity> faceAdjacency;

    // Children: sub-mesh and level-of-detail instances (null for an internal child mesh).
    struct Attached {
        CMeshInstance* instance = nullptr;
        uint32_t attachPoint = 0;
        uint8_t hidden = 0;
        bool owned = false;  // made by CreateChildInstances, deleted with this instance
    };
    std::vector<Attached> attached;
    CMeshInstance* lodParent = nullptr;

    // LOD table, sorted by falling threshold.
    struct LodEntry {
        CMeshInstance* instance = nullptr;
        float threshold = 0.0f;
    };
    uint32_t lodCount = kLodTableUnbuilt;
    uint32_t lodBias = 0;
    uint32_t lodWord = 0xFFFFFFFFu;
    std::vector<LodEntry> lodTable;

    CMeshInstance* pickedLod = nullptr;
    CMeshInstance* shapeInstance = nullptr;
    uint32_t minimumProjectedSize = 4;
    CMeshInstance* drawnLod = nullptr;

    std::vector<CColor> cornerColourOverrides;  // three per face, or empty
    std::vector<CXFormNode*> lights;            // owned; on the family root
    std::vector<void*> layers;
    // Projected shadows: drawn as a white silhouette while set (and its attached instances with
    // it); an own shadow texture in place of a drawn one; the projection's depth in radii.
    bool silhouette = false;
    CTexture* shadowTexture = nullptr;
    float shadowDepthFactor = 1.5f;
    uint8_t shadowedLighting = 0;  // lights reach it only past occluders with flag 0x400

    // Per-section device objects, the octree sections (owned; one per vertex-buffer section and
    // one per patch section record), the lighting record.
    std::vector<void*> rangeObjects;
    std::vector<CMeshSection*> tableSections;
    std::vector<CMeshSection*> patchSections;
    float lightingRecord[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool hasLightingRecord = false;

    // Terrain collision.
    std::vector<PartialRenderList> partialLists;  // one per section; empty when not drawn partially
    CTerrainPolygon* terrainPolygons = nullptr;
    uint32_t terrainPolygonCount = 0;

    double animationTime = 0.0;

private:
    // Frees children, lights, patch, bone nodes and the vertex fetch interface.
    void ReleaseFamily();
    void ApplyFrame(uint32_t frame);
    void ResetCornerColours();
    CVector3 LocalCorner(uint32_t vertex);
    bool IntersectOwnFaces(RayInfo& ray, uint32_t* hitFace);
    // Light maps of the family are read from the level's light-map files by the lighting code;
    // the instance keeps their pages, matrices and face mapping.
    void LoadLightMaps();
    // The bone node named like the attach point's blob, or null.
    CXFormNode* FindBoneNodeForBlob(const std::vector<uint8_t>& blob);
};

// The instances that carry triangle-strip sets.
std::vector<CMeshInstance*>& GetStripInstanceList();
