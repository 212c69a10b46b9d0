#include "engine/scene/Renderer.h"

#include "engine/core/DebugPrintf.h"
#include "engine/render/RasterizerInterface.h"

void CRenderer::AttachDevice(CRasterizerInterface* device, CCameraView* v, CFogState* fogState,
                             CLightList* lightList, uint32_t flags) {
    rasterizer = device;
    defaultRasterizer = device;
    view = v;
    fog = fogState;
    lights = lightList;
    attachFlags = flags;
}

void CRenderer::Clear(bool clearDepth, bool clearTarget, uint32_t color) {
    if (rasterizer) rasterizer->Clear(clearDepth, clearTarget, color);
}

bool CRenderer::BeginScene(const float* vp, CRasterizerInterface* target, bool useDevice) {
    rasterizer = target ? target : defaultRasterizer;
    if (!rasterizer) return false;
    SetView(view, vp);
    if (!useDevice) return true;
    return rasterizer->BeginFrame();
}

void CRenderer::EndScene() {
    ++frameCounter;
    if (rasterizer) rasterizer->EndFrame();
    rasterizer = defaultRasterizer;
}

void CRenderer::SetView(CCameraView* v, const float* vp) {
    view = v;
    if (vp) {
        for (int i = 0; i < 6; ++i) viewport[i] = vp[i];
    } else if (rasterizer) {
        if (CSurfaceDesc* d = rasterizer->GetBackBufferDesc()) {
            viewport[0] = 0;
            viewport[1] = 0;
            viewport[3] = float(d->width);
            viewport[4] = float(d->height);
        }
    }
}

void CRenderer::DrawMesh(CMeshInstance* instance) {
    if (!instance || !fog || !view || !lights) {
        DebugPrintf("Invalid Parameters passed to DrawMesh.\n");
        return;
    }
}

void CRenderer::SetDepthTest(bool on) {
    if (rasterizer) rasterizer->SetZEnable(on, 0);
}

void CRenderer::FlushSortedPrimitives() {}

void CRenderer::DrawLine(const CVector3&, const CVector3&, uint32_t) {}
