// The per-level budgets of the projected shadows and of the device's texture cache.
#pragma once

#include <cstdint>
#include <vector>

class CMeshInstance;
struct CSurfaceDesc;
struct CBoundingBox;

struct LevelTextureBudget {
    uint32_t minimumSlots = 600, maximumSlots = 1500;
    std::vector<float> weights;       // by size class k (2^k texels a side)
    std::vector<uint32_t> shadows;    // shadow textures by size class
    std::vector<uint32_t> renderTextures;  // the shadows, then one per light-map page
};

// What the settings' detail levels and lighting choice give for a level whose first terrain
// instance is terrain (null for none).
LevelTextureBudget ComputeLevelTextureBudget(float detailA, float detailB, bool lightMaps, const CMeshInstance* terrain);
// The shadow pool of the world's shadow manager and the texture cache of a hardware device; the
// software rasterizer gets no shadows and keeps its cache.
void ConfigureTextureCacheAndShadows();
// This frame's projected shadows, on a hardware device at the top detail level only. The shadows
// draw into textures, so a locked back buffer is given up first.
void UpdateProjectedShadows(CSurfaceDesc*& lock);
// The static lighting under the shadows around a piece that was put down or taken up.
void RelightShadowsAround(const CBoundingBox& box);
