// Light-map baking and the global dynamic light-map space.
#pragma once

class CMeshInstance;
class CRenderer;
class CDynamicLightMapSpace;

// Bakes light maps for a subtree of instances at a resolution in metres.
void GenerateLightMaps(CMeshInstance* root, CRenderer* renderer, float resolution,
                       const char* baseName, bool level);
CDynamicLightMapSpace* GetDynamicLightMapSpace();
void FreeDynamicLightMapSpace();
