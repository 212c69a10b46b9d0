// The drawing device every drawing path talks to. Four operations are pure; every other one has a
// harmless default (does nothing, answers false, null or 0), so a caller may call any operation on
// either rasterizer and get a safe answer where the implementation has nothing to do.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/SurfaceDesc.h"
#include "engine/ui/CursorSurface.h"

class CMeshInstance;
struct CMeshSection;
class CTexture;
class CFogState;
struct CCameraView;
struct CVector3;
class CSurface;
struct CacheInfo;
// The front end's depth-sorted queue as a rasterizer adds to it: one face of a section, drawn at
// the flush through DrawMeshSection.
struct TranslucentQueue {
    virtual ~TranslucentQueue() = default;
    virtual void AddDeviceFace(float depth, CMeshSection* section, uint32_t face) = 0;
};

// Transformed-and-lit vertex: screen x, y, z, rhw, diffuse and specular ARGB, two uv pairs.
struct TLVertex {
    float x = 0, y = 0, z = 0, rhw = 0;
    uint32_t diffuse = 0;
    uint32_t specular = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

using DeviceContext = void*;

class CRasterizerInterface : public CCursorSurface {
public:
    CRasterizerInterface() = default;
    virtual ~CRasterizerInterface() = default;
    CRasterizerInterface(const CRasterizerInterface&) = delete;
    CRasterizerInterface& operator=(const CRasterizerInterface&) = delete;

    virtual void Reserved1(uint32_t, uint32_t) {}
    virtual bool IsInFrame() { return false; }
    virtual void RegisterMesh(CMeshInstance*) {}
    virtual CSurfaceDesc* GetBackBufferDesc() = 0;
    virtual CSurfaceDesc* LockBackBuffer() = 0;
    virtual void UnlockBackBuffer() {}
    virtual CSurfaceDesc* LockFrontBuffer() = 0;
    virtual void UnlockFrontBuffer() {}
    virtual CSurfaceDesc* LockZBuffer() { return nullptr; }
    virtual void UnlockZBuffer() {}
    virtual void SaveScreenshot(const char*) {}
    virtual void GetBackBufferDC(DeviceContext*) {}
    virtual void ReleaseBackBufferDC(DeviceContext) {}
    virtual void GetWindowDC(DeviceContext*) {}
    virtual void ReleaseWindowDC(DeviceContext) {}
    virtual bool SaveDepthCopy() { return false; }
    virtual bool RestoreDepthCopy() { return false; }
    virtual bool SaveColorCopy() { return false; }
    virtual bool RestoreColorCopy() { return false; }
    virtual void SetCubeTargetSizes(const std::vector<uint32_t>&) {}
    virtual int GetTextureCacheState(int) { return 2; }
    virtual void SetFogRecord(CFogState*) {}
    virtual void ClearCacheDepthA() {}
    virtual uint16_t* GetCacheDepthA() { return nullptr; }
    virtual uint16_t* GetCacheDepthB() { return nullptr; }
    virtual CSurface* GetCacheSurfaceA() { return nullptr; }
    virtual void ClearCacheA(bool, bool, uint8_t) {}
    virtual CSurface* GetCacheSurfaceB() { return nullptr; }
    virtual void ClearCacheB() {}
    virtual bool InitDirectDraw(bool) { return false; }
    virtual bool Reserved31() { return false; }
    virtual bool RestoreFromCacheA() { return false; }
    virtual bool CopyCacheAToB() { return false; }
    virtual bool SaveToCacheA() { return false; }
    virtual bool SaveToCacheB() { return false; }
    virtual bool CopyCacheBToA(int, int, int) { return false; }
    virtual bool RestoreFromCacheB(int, int, int) { return false; }
    virtual CSurfaceDesc* LockCacheSurfaceA() { return nullptr; }
    virtual void UnlockCacheSurfaceA() {}
    virtual const CacheInfo* GetCacheInfo() { return nullptr; }
    virtual bool IsCacheValid() { return false; }
    virtual void SetCacheValid(bool) {}
    virtual bool SetRenderTarget(CTexture*, int, int, bool) { return false; }
    virtual bool BeginFrame() { return true; }
    // viewport: x0, y0, z0, x1, y1, z1, or null for the whole render target
    virtual void SetTransforms(CCameraView*, const float*) {}
    virtual void DrawPrimitives(const TLVertex* vertices, uint32_t vertexCount,
                                const uint16_t* indices, uint32_t triangleCount, CTexture* texture,
                                CTexture* secondTexture, uint32_t unused) = 0;
    virtual void DrawLines(const TLVertex*, uint32_t, const uint16_t*, uint32_t) {}
    virtual bool HasHardwareTnL() { return false; }
    virtual bool SupportsVertexShader11() { return false; }
    virtual bool PrepareMeshDeviceData(CMeshInstance*) { return true; }
    virtual bool DrawMesh(CMeshInstance*, uint32_t) { return false; }
    virtual void DrawMeshBatch(CMeshSection*, TranslucentQueue*) {}
    virtual void DrawMeshSection(CMeshSection*, uint32_t) {}
    // The front end's frame number, which the visible sections of this scene carry.
    virtual void SetSectionFrame(uint32_t) {}
    virtual void AddLine(const CVector3&, const CVector3&, uint32_t, uint32_t) {}
    virtual void Reserved55(uint32_t) {}
    virtual void Clear(bool clearDepth, bool clearTarget, uint32_t color) {
        (void)clearDepth, (void)clearTarget, (void)color;
    }
    virtual void Present() {}
    virtual void EndFrame() {}
    virtual void SetFog(bool) {}
    virtual void SetFogColor(uint32_t) {}
    virtual void Reserved61(uint8_t) {}
    virtual void SetupTextureStages(bool) {}
    virtual void SetCulling(bool) {}
    virtual bool GetCulling() { return true; }
    virtual void SetZWrite(bool) {}
    virtual void SetZEnable(bool, uint32_t) {}
    virtual void SetDrawingEnabled(bool) {}
    virtual void SetMipmapping(bool) {}
    virtual void SetShowStats(bool) {}
    virtual void SetFeatureFlag(bool) {}
    virtual void SetWireframe(bool) {}
    virtual void SetAlphaTest(bool, uint32_t) {}
    virtual void SetAlphaBlend(bool) {}
    virtual void ForceSoftwareTnL(bool) {}
    virtual void RestoreDevice() {}
    virtual void ReleaseTextures() {}
    virtual void FlushTextureCache() {}
    // Counts the times the device copies of textures were dropped: what was drawn into one is gone.
    virtual uint32_t TextureFlushCount() const { return 0; }
    virtual bool IsWindowed() { return true; }
    virtual uint32_t IsSoftware() { return softwareFlag; }
    virtual void Reserved80(uint32_t, uint32_t) {}
    virtual bool LoadLookupTables(uint32_t, uint32_t) { return false; }
    virtual bool LoadTexture(CTexture*) { return false; }
    virtual void ReleaseTexture(CTexture*, bool) {}
    virtual bool LockTexture(CTexture*, CSurfaceDesc*) { return false; }
    virtual void UnlockTexture(CTexture*) {}
    virtual void SaveTextureAsTarga(CTexture*, const char*) {}
    virtual void ReadBackTexture(CTexture*, CTexture*) {}
    virtual void Reserved88(uint32_t) {}

    // 0 for the hardware rasterizer, 1 for the software one; set by the implementation.
    uint32_t softwareFlag = 0;
    // The descriptor the last lock filled; unlocking clears its bits but keeps the pointer.
    CSurfaceDesc* currentLockedDesc = nullptr;
};

// The one current rasterizer (null before start-up has made one and after shutdown).
CRasterizerInterface* GetCurrentRasterizer();
void SetCurrentRasterizer(CRasterizerInterface* rasterizer);
