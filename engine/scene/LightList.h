// The world's lights, filed in the octree.
#pragma once

class COctree;
class CRenderer;

class CLightList {
public:
    explicit CLightList(COctree* octree) : m_octree(octree) {}
    ~CLightList() = default;
    CLightList(const CLightList&) = delete;
    CLightList& operator=(const CLightList&) = delete;

    void Clear() {}
    // Draws every light's debug view.
    void DrawLights(CRenderer* renderer) { (void)renderer; }

private:
    COctree* m_octree;
};
