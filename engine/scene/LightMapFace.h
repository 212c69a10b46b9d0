// Where a face's corners lie in its light-map page, per face of a light-mapped instance.
#pragma once

#include <cstdint>

struct LightMapFaceMapping {
    // u and v of corners 0, 1 and 2 as fractions of the page's width and height.
    float corners[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    int32_t page = -1;  // into the LOD root's page list; -1 for no light map
};

inline void ResetLightMapFace(LightMapFaceMapping& mapping) { mapping = LightMapFaceMapping(); }
