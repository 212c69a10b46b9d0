// The renderer front end: the one object through which 3D drawing reaches the current
// rasterizer. It holds the borrowed view, fog state and light list, turns world points into
// screen-space vertices, keeps the per-frame vertex pools and the depth-sorted translucent
// queue, and draws meshes with levels of detail through the device or its own software path.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Matrix44.h"
#include "engine/core/Vector3.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/SpriteBlend.h"

class CRasterizerInterface;
struct CCameraView;
class CFogState;
class CLightList;
class CMeshInstance;
class CTexture;
class ShadedMesh;
struct CMeshSection;
struct CXForm;

namespace RenderFlags {
constexpr uint32_t DeferTranslucent = 0x40;
constexpr uint32_t KeepOwnLod = 0x80;
}  // namespace RenderFlags

// One transformed source vertex: view-space position, its vertex in the current batch, its
// projection (rhw -FLT_MAX when not in front of the near plane) and its fog in specular alpha.
struct VertexRecord {
    float x = 0, y = 0, z = 0;
    int32_t tlIndex = -1;
    float sx = 0, sy = 0, sz = 0, rhw = 0;
    uint32_t specular = 0xFF000000u;
};

// A queued translucent primitive: kind 1 quad, 2 triangle, 3 mesh instance, 5 device face.
struct SortedEntry {
    uint32_t kind = 0;
    float key = 0.0f;  // view depth; larger is farther and drawn first
    uint32_t first = 0;  // quad: first vertex; triangle: the three vertices
    uint32_t second = 0, third = 0;
    CTexture* texture = nullptr;
    CTexture* lightMap = nullptr;
    CMeshInstance* instance = nullptr;
    void* deviceWords[2] = {nullptr, nullptr};
};

struct RendererStatistics {
    uint32_t trianglesSubmitted = 0;
    uint32_t spriteTrianglesSubmitted = 0;
    uint32_t verticesTransformed = 0;
    uint32_t tlVerticesEmitted = 0;
    uint32_t cornersLit = 0;
    uint32_t clipVerticesMade = 0;
};

// lo when v is not >= lo (also for NaN), v when v <= hi, else hi.
inline float ClampFloat(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v <= hi ? v : hi;
}

class CRenderer {
public:
    static constexpr float kOffScreenRhw = -FLT_MAX;
    static constexpr uint32_t kFirstFrame = 1000;

    CRenderer();
    ~CRenderer() = default;
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    // --- Frame and view ---
    bool AttachDevice(CRasterizerInterface* device, CCameraView* view, CFogState* fogState, CLightList* lightList,
                      uint32_t flags);
    // viewport: left, top, minimum depth, right, bottom, maximum depth, or null for the whole
    // back buffer. Returns the device's answer (true without one).
    bool SetView(CCameraView* view, const float* viewport);
    // target null for the default device. Without the device a viewport must be given.
    bool BeginScene(const float* viewport, CRasterizerInterface* target, bool useDevice);
    bool EndScene();
    void Clear(bool clearDepth, bool clearTarget, uint32_t color);
    void SetDepthTest(bool on);
    void SetDeferTranslucent(bool on) {
        attachFlags = on ? (attachFlags | RenderFlags::DeferTranslucent) : (attachFlags & ~RenderFlags::DeferTranslucent);
    }
    bool IsDeferringTranslucent() const { return (attachFlags & RenderFlags::DeferTranslucent) != 0; }
    // The world's clock in seconds; lighting throttles and light fading run on it.
    void SetTime(float seconds) { currentTime = seconds; }

    // --- Points, lines and triangles ---
    void ProjectPoint(VertexRecord& record) const;
    void DrawLine(const CVector3& a, const CVector3& b, uint32_t color);
    void DrawViewLine(const CVector3& a, const CVector3& b, uint32_t color);
    void DrawTriangle(const CVector3& a, const CVector3& b, const CVector3& c, uint32_t color, bool twoSided);
    float GetProjectedSize(const CVector3& point, float size) const;
    // Fog factor (1 = clear) of a view-space point whose world height is worldZ.
    float GetFogFactor(const CVector3& viewPoint, float worldZ) const;
    CVector3 WorldToView(const CVector3& p) const;

    uint32_t AllocTLVertex();
    void EmitTLVertex(uint32_t tlIndex, uint32_t recordIndex);
    void SetVertexRecord(uint32_t recordIndex, const CVector3& viewPoint, uint32_t specular);
    uint32_t AllocVertexRecord();

    // --- Meshes ---
    void DrawMesh(CMeshInstance* instance);
    void DrawMeshInstance(CMeshInstance* instance);
    // The shadow layers on the instance, over its faces' current corners, after it is drawn.
    void DrawMeshLayers(CMeshInstance* instance);
    CMeshInstance* SelectLod(CMeshInstance* instance);
    void DrawMeshOnDevice(CMeshInstance* lodInstance);
    bool PrepareInstanceTextures(CMeshInstance* lodInstance);
    // One octree section of a terrain on a device that draws meshes itself: its lights, its
    // texture, then the device draws it or queues its translucent faces.
    void DrawSection(CMeshSection* section);
    void PrepareSectionTexture(CMeshSection* section);

    // --- Software transform, lighting and clipping ---
    struct FaceList {
        uint32_t count = 0;
        const uint32_t* faces = nullptr;
    };
    void SetModelTransform(const CMatrix44& worldMatrix);
    void DrawFacesSoftware(CMeshInstance* instance, const std::vector<FaceList>& batch, bool immediate);
    uint32_t LightFaceCorner(CMeshInstance* instance, uint32_t face, uint32_t corner, bool withLightMap);
    bool ClipTriangleToNearPlane(const uint32_t records[3], int behindCount);
    // The triangle of three vertex records as it shows in front of the near plane: whole, cut, or none.
    void AppendClippedTriangle(const uint32_t records[3]);
    void MakeNearPlaneVertex(uint32_t tlIndex, uint32_t fromRecord, uint32_t toRecord, float t);

    // --- Quads and the sorted translucent queue ---
    void DrawSprite(const CVector3& point, float halfSize, CTexture* texture, uint32_t color);
    void DrawRotatedSprite(const CVector3& point, float dx, float dy, float size, CTexture* texture, uint32_t color);
    void DrawSpriteWithAxes(const CVector3& point, float ux, float uy, float vx, float vy, CTexture* texture,
                            uint32_t color);
    void DrawWorldQuad(const CVector3& centre, const CVector3& a, const CVector3& b, CTexture* texture,
                       uint32_t color);
    void QueueViewQuad(const CVector3& centre, const CVector3& a, const CVector3& b, CTexture* texture, float uEven,
                       float vLower, float uOdd, float vUpper, uint32_t color);
    void DrawStretchedQuad(const CVector3& centre, const CVector3& axisA, const CVector3& axisB, CTexture* texture,
                           uint32_t color, float uEven, float vLower, float uOdd, float vUpper);
    void DrawMotionBlurStreak(const CVector3& head, const CVector3& tail, float width, CTexture* texture,
                              uint32_t headColor, uint32_t tailColor);
    void QueueTranslucentTriangles(CTexture* texture, CTexture* lightMap);
    void FlushSortedPrimitives();
    // Particle blots drawn straight into the locked picture. Inside a scene they wait until the
    // rasterizer has drawn its queued triangles at the scene's end, or the scene would cover them.
    void BlendBlots(const std::vector<SpritePoint>& points);
    bool IsInScene() const { return inScene; }

    // --- State ---
    float lastProjectedSize = 0.0f;
    float sizeFadeStart = 200.0f;
    float sizeFadeEnd = 5.0f;
    float sizeFadeFactor = 1.0f / (5.0f - 200.0f);
    float primitiveOpacity = 1.0f;

    std::vector<VertexRecord> records;
    uint32_t recordCount = 0;
    std::vector<TLVertex> working;
    uint32_t workingCount = 0;
    std::vector<uint16_t> indices;
    uint32_t triangleCount = 0;

    std::vector<SortedEntry> sortedEntries;
    std::vector<uint32_t> sortIndices;
    std::vector<TLVertex> persistent;

    CMatrix44 viewMatrix;
    float viewport[6] = {0, 0, 0, 640, 480, 1};
    float halfLargerSide = 320, originX = 0, originY = 0, width = 640, height = 480, centreX = 320, centreY = 240;
    float farDistance = 10000, nearDistance = 0.3f, inverseFar = 0, inverseNear = 0, inverseDepthRange = 0,
          farTimesNear = 0, inverseTanHalfFov = 1, projectionScale = 1, inverseProjectionScale = 1,
          orthographicScale = 1, nearPlaneDepth = 0, nearPlaneScale = 1, doubledScale = 2;
    float scaleFactor = 1.0f;  // level-of-detail size factor
    float scaleValue = 1.0f;
    bool patchLod = true;

    CMatrix44 modelToView;
    CVector3 eyeInModel;
    CVector3 forwardInModel;
    bool lightsInModelSpace = false;
    CVector3 lastLodPosition;

    uint32_t stampCounter = 0;
    uint32_t instanceStampBase = 0;
    uint32_t frameStamp = 0;

    CFogState* fog = nullptr;
    CLightList* lights = nullptr;
    CCameraView* view = nullptr;
    CRasterizerInterface* defaultRasterizer = nullptr;
    CRasterizerInterface* rasterizer = nullptr;  // the current device
    uint32_t attachFlags = 0;                    // render flags
    uint32_t frameCounter = kFirstFrame;
    RendererStatistics statistics;
    float currentTime = 0.0f;

private:
    // Where the device puts the translucent faces of a section: entries of the sorted queue.
    struct SectionQueue : TranslucentQueue {
        CRenderer* renderer = nullptr;
        void AddDeviceFace(float depth, CMeshSection* section, uint32_t face) override;
    };
    SectionQueue sectionQueue;
    // The inverse distance of a box for texture size hints: 1 / (eye distance - half extent).
    float BoxInverseDistance(const CBoundingBox& box) const;
    bool inScene = false;
    std::vector<SpritePoint> pendingBlots;
    std::vector<SpritePoint*> blotPointers;
    void BlendPendingBlots();
    float sizeHintScale = 1.0f;  // a rotated sprite's size, for its texture's size hint
    // Scratch of one mesh's drawing, kept for their capacity: the strips of one batch, the face
    // order of a mesh without groups, one layer polygon's fan.
    std::vector<FaceList> meshBatch;
    std::vector<uint32_t> faceOrder;
    void AppendTriangle(uint32_t a, uint32_t b, uint32_t c);
    void EmptyWorking() {
        workingCount = 0;
        triangleCount = 0;
    }
    void Submit(CTexture* texture, CTexture* lightMap);
    void LoadTextureOnDevice(CTexture* texture);
    // Tells the device's copy of the texture its size on screen in pixels.
    static void NoteTextureSize(CTexture* texture, float pixels);
    // The texel scale of a material slot of the mesh (1 without coverage data).
    static float TexelScale(const ShadedMesh* mesh, uint32_t slot);
    // Fog specular (alpha only) of a view-space point at a world height.
    uint32_t FogSpecular(const CVector3& viewPoint, float worldZ) const;
    // The shared end of the quad operations: four corners, their uvs and the entry.
    void QueueQuadVertices(const TLVertex corners[4], float key, CTexture* texture);
    bool ScreenQuadCentre(const CVector3& point, VertexRecord& centre, float& pixelScale, uint32_t& specular);
    // Puts the instance's texture overrides into its mesh's shared table and returns what was
    // there, so the table can be given back once the instance is drawn.
    std::vector<CTexture*> CopyOverrides(CMeshInstance* instance);
    void RestoreTextures(CMeshInstance* instance, std::vector<CTexture*>& saved);
    void GatherInstanceLights(CMeshInstance* instance, CMeshInstance* lod);
};
