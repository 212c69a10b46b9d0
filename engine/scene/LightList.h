// The world's lights, filed in the octree: gathering by box and mask with the priority rule,
// influences, colour sums in the world or an object's frame, and the per-instance light sets.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"
#include "engine/scene/LightSet.h"

class COctree;
class CRenderer;
class CLight;
class CMeshInstance;

class CLightList {
public:
    struct Entry {
        CLight* light = nullptr;
        CXForm transform;  // the light in the frame of the last TransformGatheredToLocal
    };

    // Also lets mesh instances make their lights through CreateLight.
    explicit CLightList(COctree* tree);
    ~CLightList() = default;
    CLightList(const CLightList&) = delete;
    CLightList& operator=(const CLightList&) = delete;

    void AddLight(CLight* light);
    // Empties the list and adds the default lights (ambient, first and second directional).
    void Reset();
    // Empties the list; the lights stay where they are.
    void Clear();
    void GatherLights(const CBoundingBox& box, uint32_t mask);
    void GatherAll();
    void ComputeInfluences(const CVector3& point, bool exactShadowTest, uint32_t occluderFlags);
    CVector3& SumLightColor(CVector3& out, const CVector3& normal, const CVector3& point);
    CVector3& SumLightColorLocal(CVector3& out, const CVector3& normal, const CVector3& point);
    void TransformGatheredToLocal(const CXForm& frame);
    void UpdateLightSet(CLightSet& set, const CVector3& point, float time, uint32_t occluderFlags);
    void GatherFromLightSet(const CLightSet& set);
    // Draws every light's debug view.
    void DrawLights(CRenderer* renderer);

    size_t GetCount() const { return entries.size(); }
    size_t GetGatheredCount() const { return gathered.size(); }
    CLight* GetGathered(size_t i) const { return entries[gathered[i]].light; }

    std::vector<Entry> entries;
    COctree* octree;  // where the lights are filed and shadow rays are marched
    CVector3 baseColour;
    std::vector<uint32_t> gathered;  // entry indices of the last gathering pass

private:
    void Take(uint32_t index);
    void GatherPass(const CBoundingBox* box, uint32_t mask);
};

// The highest priority taken by the running gathering pass, shared by every list.
float& RunningMaximumLightPriority();

// A light from a 120-byte light record, or null for a kind other than 1 to 4.
CLight* CreateLight(const uint8_t* record, uint32_t size);
// Lets mesh instances make their lights through CreateLight.
void InstallLightFactory();
// The level's lights: those of the terrain instances (and what is attached to them) that are
// not local to an instance; the default lights when there are none.
void AddLevelLights(CLightList& list, const std::vector<CMeshInstance*>& terrain);
