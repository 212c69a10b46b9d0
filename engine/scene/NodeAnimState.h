// The animation state of a node: the current frame and the marker ranges of its animation.
#pragma once

#include <cstdint>
#include <vector>

class CNodeAnimState {
public:
    struct Marker {
        uint32_t id = 0;
        float firstFrame = 0.0f;
        float lastFrame = 0.0f;
    };

    // 1.0 while the current frame lies in that marker's frame range, else 0.0.
    float IsInMarker(uint32_t markerId) const {
        for (const Marker& m : markers)
            if (m.id == markerId) return currentFrame >= m.firstFrame && currentFrame <= m.lastFrame ? 1.0f : 0.0f;
        return 0.0f;
    }

    float currentFrame = 0.0f;
    std::vector<Marker> markers;
};
