// The world's lights, filed in the octree.
#pragma once

class COctree;
class CRenderer;

class CLightList {
public:
    explicit CLightList(COctree* tree) : octree(tree) {}
    ~CLightList() = default;
    CLightList(const CLightList&) = delete;
    CLightList& operator=(const CLightList&) = delete;

    void Clear() {}
    // Draws every light's debug view.
    void DrawLights(CRenderer* renderer) { (void)renderer; }

    COctree* octree;  // where the lights are filed
};
