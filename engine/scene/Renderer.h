// The renderer front end: drives the current rasterizer for frames, views and mesh drawing.
#pragma once

#include <cstdint>

class CRasterizerInterface;
struct CCameraView;
class CFogState;
class CLightList;
class CMeshInstance;
struct CVector3;

class CRenderer {
public:
    CRenderer() = default;
    ~CRenderer() = default;
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    void AttachDevice(CRasterizerInterface* device, CCameraView* view, CFogState* fogState,
                      CLightList* lightList, uint32_t flags);
    void Clear(bool clearDepth, bool clearTarget, uint32_t color);
    // viewport: x0, y0, z0, x1, y1, z1, or null for the whole target; target null for the
    // default device.
    bool BeginScene(const float* viewport, CRasterizerInterface* target, bool useDevice);
    void EndScene();
    void SetView(CCameraView* view, const float* viewport);
    void DrawMesh(CMeshInstance* instance);
    void SetDeferTranslucent(bool on) { deferTranslucent = on; }
    void SetDepthTest(bool on);
    void FlushSortedPrimitives();
    void DrawLine(const CVector3& a, const CVector3& b, uint32_t color);

    CCameraView* view = nullptr;
    CRasterizerInterface* rasterizer = nullptr;
    CRasterizerInterface* defaultRasterizer = nullptr;
    CFogState* fog = nullptr;
    CLightList* lights = nullptr;
    uint32_t attachFlags = 0;
    float scaleValue = 1.0f;
    float scaleFactor = 1.0f;
    uint32_t frameCounter = 0;
    bool deferTranslucent = false;
    // x0, y0, z0, x1, y1, z1 (z is the depth range)
    float viewport[6] = {0, 0, 0, 640, 480, 1};
};
