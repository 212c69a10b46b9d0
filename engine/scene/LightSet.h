// The lights that light one mesh instance, with weights smoothed over time so lights fade in
// and out instead of popping.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"

class CLight;

struct LightSetEntry {
    uint32_t index = 0;  // of the light's entry in the world light list
    CLight* light = nullptr;
    float weight = 0.0f;
    uint8_t fading = 0;
    uint8_t seen = 0;
};

struct CLightSet {
    float fadeRate = 1.0f;  // weight change per second; 0 or less jumps at once
    CVector3 lastPoint;
    float lastTime = 0.0f;
    std::vector<LightSetEntry> entries;

    // Copies each entry's weight into its light and appends the light; the entry count.
    uint32_t CollectLights(std::vector<CLight*>& out) const;
};
