// A drawable instance of a mesh, with its animation state, world transform and the per-instance
// data of collision and drawing.
#pragma once

#include <cstdint>
#include <vector>

class ShadedMesh;
struct CMatrix44;
class CTextureSet;

class CMeshInstance {
public:
    CMeshInstance() = default;
    virtual ~CMeshInstance() = default;
    CMeshInstance(const CMeshInstance&) = delete;
    CMeshInstance& operator=(const CMeshInstance&) = delete;

    void SetMesh(ShadedMesh* mesh, CTextureSet* textures, uint8_t flag, bool fadeEnable,
                 float fadeNear, float fadeFar, const CMatrix44* transform, bool lod,
                 CMeshInstance* lodParent);
    void PlayAnimation(const char* name, bool restart);
    virtual void AdvanceTime(float dt);
    void BakeWorldVertices() { baked = true; }
    bool HasSections() const { return sectionCount != 0; }

    ShadedMesh* mesh = nullptr;
    bool baked = false;
    uint32_t sectionCount = 0;
    float fadeNear = 0.0f;
    float fadeFar = 0.0f;
    double animationTime = 0.0;
    std::vector<CMeshInstance*> attached;
};
