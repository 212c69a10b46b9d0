// Mesh sections: the terrain cut into octree objects, one per vertex-buffer section and one per
// patch section record of an instance, each with its own world box. The world's view query finds
// the visible ones; each stamps itself with the renderer's frame, and the hardware mesh drawing
// then draws only the stamped sections of the instance.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/spatial/BoundedObject.h"

class CMeshInstance;
class CLight;
class CLightList;
class COctree;
class CRenderer;
class CTexture;

namespace SectionFlags {
constexpr uint32_t Section = 0x2000000;
constexpr uint32_t Patch = 0x20000000;
}  // namespace SectionFlags

struct CMeshSection : public CBoundedObject {
    static constexpr int kOctreeDepth = 5;

    CMeshSection() = default;
    ~CMeshSection() override = default;

    // Takes the section's flags, index and world box. A section whose first face shows nothing
    // (every alpha 0, or a BMP-sourced texture) stays out of the view query.
    void Init(CMeshInstance* instance, bool patchSection, uint32_t sectionIndex);
    // Found visible: a translucent section is drawn (queued) at once, any other is stamped for the
    // batched pass of the instance.
    void Draw(CRenderer* renderer) override;
    // The enabled lights that reach the box; for a light-mapped or statically lit owner only
    // those that also light such instances per vertex.
    void GatherLights(CLightList* list);

    bool IsPatch() const { return (flags & SectionFlags::Patch) != 0; }
    bool IsStamped(uint32_t frame) const { return frameStamp == frame; }
    // The texture of the section's first face, or none.
    CTexture* FirstFaceTexture() const;

    // The instance whose mesh holds the section (the base's owner); not owned.
    CMeshInstance* GetOwner() const { return static_cast<CMeshInstance*>(owner); }

    std::vector<CLight*> lights;
    uint32_t index = 0;       // vertex-buffer section, or patch section record
    uint32_t frameStamp = 0;  // the renderer's frame in which it was last found visible
    COctree* octree = nullptr;  // the tree it was filed in
    // The faces [faceStart, faceEnd) of the mesh the section covers.
    uint32_t faceStart = 0;
    uint32_t faceEnd = 0;
};

// Files the sections of a terrain instance and of its attached instances (level-of-detail
// children excepted) in the octree. The light list and the three trailing values are the
// world's; the sections take their lights per frame from the renderer instead.
void CreateMeshSections(CMeshInstance* instance, CLightList* lights, COctree* octree, uint32_t sectionKind,
                        float valueA, float valueB);
// Takes the instance's sections out of the octree and deletes them.
void DestroyMeshSections(CMeshInstance* instance);
// True when any section of the instance carries the frame stamp.
bool AnySectionStamped(const CMeshInstance* instance, uint32_t frame);
