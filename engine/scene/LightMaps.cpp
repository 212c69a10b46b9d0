#include "engine/scene/LightMaps.h"

void GenerateLightMaps(CMeshInstance*, CRenderer*, float, const char*, bool) {}

CDynamicLightMapSpace* GetDynamicLightMapSpace() { return nullptr; }

void FreeDynamicLightMapSpace() {}
