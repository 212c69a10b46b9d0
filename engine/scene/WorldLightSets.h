// The world's static light sets; empty from construction.
#pragma once

class CWorldLightSets {
public:
    CWorldLightSets() = default;
    CWorldLightSets(const CWorldLightSets&) = delete;
    CWorldLightSets& operator=(const CWorldLightSets&) = delete;
};
