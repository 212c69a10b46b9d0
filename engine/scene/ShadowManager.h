// Projected shadows.
#pragma once

class CRenderer;

class CShadowManager {
public:
    CShadowManager() = default;
    ~CShadowManager() = default;
    CShadowManager(const CShadowManager&) = delete;
    CShadowManager& operator=(const CShadowManager&) = delete;

    // Draws each shadow's projection frustum.
    void DrawDebug(CRenderer* renderer) { (void)renderer; }
};
