/*
 * Turns the settings' detail levels into a pool of shadow textures for the world's shadow manager
 * and a slot budget for the device's texture cache. ConfigureTextureCacheAndShadows has to run
 * once the terrain is loaded, because the budget counts the light-map pages of the first terrain
 * instance. UpdateProjectedShadows and RelightShadowsAround then work on that shadow manager.
 */
#include "game/park/LevelShadows.h"

#include "engine/core/DebugPrintf.h"
#include "engine/render/D3DRasterizer.h"
#include "engine/render/FixedTextureCache.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadowManager.h"
#include "engine/scene/Texture.h"
#include "engine/scene/TextureBitmap.h"
#include "game/park/SkateSettings.h"

namespace {

constexpr size_t kSizeClasses = 9;
constexpr uint32_t kShadowClass = 7;  // 128 texels a side
constexpr uint32_t kShadowsAtTopDetail = 3;
constexpr float kShadowCasterRange = 5000.0f;
constexpr uint32_t kLightMapLighting = 1;
// The shadow budget reads the first detail value, the texture budget the texture detail.
constexpr int kTextureDetail = 5;

// Gives the position of the highest set bit, so sizes between powers of two round down: 128 and
// 200 both give 7. Zero gives 0.
uint32_t HighestBit(uint32_t v) {
    uint32_t k = 0;
    while (v >>= 1) ++k;
    return k;
}

}  // namespace

LevelTextureBudget ComputeLevelTextureBudget(float detailA, float detailB, bool lightMaps, const CMeshInstance* terrain) {
    LevelTextureBudget b;
    if (detailB == 0.0f) b.minimumSlots = 300, b.maximumSlots = 2250;
    b.weights = {0, 80, 140, 150, 250, 250, 150, 80, 40};
    if (detailB <= 0.5f) b.weights[8] = 2.0f;
    b.shadows.assign(kSizeClasses, 0);
    if (detailA == 1.0f) b.shadows[kShadowClass] += kShadowsAtTopDetail;
    // Copied before the light-map pages are counted, so b.shadows holds shadows alone while the
    // cache makes room for both.
    b.renderTextures = b.shadows;
    if (lightMaps && terrain)
        for (const CTexture* page : terrain->lightMapPages) {
            if (!page || !page->bitmap) continue;
            const uint32_t k = HighestBit(page->bitmap->width);
            // Class 8 is the last, so a page 512 texels wide or more is not counted.
            if (k < kSizeClasses) ++b.renderTextures[k];
        }
    return b;
}

void ConfigureTextureCacheAndShadows() {
    CGameWorld* world = GetCurrentWorld();
    if (!world || !world->shadows) return;
    CRasterizerInterface* rasterizer = GetCurrentRasterizer();
    if (!rasterizer || rasterizer->IsSoftware()) {
        world->shadows->Init(world->renderer, &world->octree, {}, kShadowCasterRange);
        return;
    }
    // Missing settings count as detail 0.0, which gives no shadow textures.
    const CSkateSettings* s = GetSkateSettings();
    const LevelTextureBudget b =
        ComputeLevelTextureBudget(s ? s->detail[0] : 0.0f, s ? s->detail[kTextureDetail] : 0.0f,
                                  s && (s->renderBits & kLightMapLighting),
                                  world->terrainMeshes.empty() ? nullptr : world->terrainMeshes.front());
    world->shadows->Init(world->renderer, &world->octree, b.shadows, kShadowCasterRange);
    DebugPrintf("Init: %u Projected Shadows.\n", unsigned(world->shadows->shadows.size()));
    if (auto* device = dynamic_cast<CD3DRasterizer*>(rasterizer))
        device->Cache().Reconfigure(b.minimumSlots, b.maximumSlots, b.weights, b.renderTextures, {});
}

void UpdateProjectedShadows(CSurfaceDesc*& lock) {
    CGameWorld* world = GetCurrentWorld();
    CRasterizerInterface* rasterizer = world && world->renderer ? world->renderer->rasterizer : nullptr;
    const CSkateSettings* s = GetSkateSettings();
    if (!rasterizer || rasterizer->IsSoftware() || !s || s->detail[0] != 1.0f || !world->shadows) return;
    if (world->shadows->shadows.empty()) return;
    // A surface without bits is not unlocked, but the caller's pointer is cleared either way, so
    // the caller must lock again before drawing to it. The early returns above leave the lock
    // untouched.
    if (lock && lock->bits) rasterizer->UnlockBackBuffer();
    lock = nullptr;
    world->shadows->Update(float(world->time));
}

void RelightShadowsAround(const CBoundingBox& box) {
    CGameWorld* world = GetCurrentWorld();
    if (world && world->shadows) world->shadows->RelightAround({box});
}
