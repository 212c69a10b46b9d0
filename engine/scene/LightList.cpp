/*
 * Keeps the scene's lights in one ordered list and turns them into light for a point or an object.
 * A gathering pass fills the list of entry indices, and the influence, colour and transform
 * methods then work on just those indices, so a gather has to come first. Influences are written
 * into the weight field of the lights themselves, which other lists and light sets may also write,
 * so weights belong to the latest writer. Light sets hold faded weights per instance between
 * frames and can replace a gather. The rest builds lights from binary records and fills the list
 * for a level.
 */
#include "engine/scene/LightList.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>

#include "engine/core/DebugPrintf.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshInstance.h"
#include "engine/spatial/Octree.h"

namespace {
// Squared distance, so a point has to shift by about 0.063 units before its light set counts as
// moved.
constexpr float kMovedDistanceSquared = 0.004f;

// Copied byte by byte because a pointer into a record need not be aligned for a float.
float ReadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
uint32_t ReadU(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
CVector3 ReadV(const uint8_t* p) { return {ReadF(p), ReadF(p + 4), ReadF(p + 8)}; }
}  // namespace

// Each gathering pass resets this to the lowest float first, so between passes it holds what the
// latest pass left behind.
float& RunningMaximumLightPriority() {
    static float value = -FLT_MAX;
    return value;
}

// Appends to out without clearing it, and overwrites the weight in each light, so the colours must
// be summed before another set or gather touches the same lights.
uint32_t CLightSet::CollectLights(std::vector<CLight*>& out) const {
    for (const LightSetEntry& e : entries) {
        e.light->weight = e.weight;
        out.push_back(e.light);
    }
    return uint32_t(entries.size());
}

CLightList::CLightList(COctree* tree) : octree(tree) { InstallLightFactory(); }

void CLightList::AddLight(CLight* light) {
    if (!light) return;
    Entry e;
    e.light = light;
    // Filed for queries only: lights belong to their mesh instances (or are static), so the
    // octree's teardown must leave them alone.
    light->flags |= CollisionFlags::OwnedElsewhere;
    // The flag test keeps a light from being filed twice, for example when Reset adds the same
    // static default lights again.
    if (octree && !(light->flags & CollisionFlags::InOctree)) octree->Insert(light, 7, 3);
    if (light->lightFlags & LightFlags::Priority) {
        // Priority lights go in front of the first entry with a lower priority, so they stay in
        // descending order and equal ones keep their order of arrival: adding 4 to 5, 4, 3 gives
        // 5, 4, 4, 3 with the new one third. Inserting shifts later entries, so indices gathered
        // earlier no longer fit; UpdateLightSet repairs those held by light sets.
        auto at = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& other) { return other.light->priority < light->priority; });
        entries.insert(at, e);
        return;
    }
    entries.push_back(e);
}

void CLightList::Reset() {
    Clear();
    AddLight(&GetDefaultAmbientLight());
    AddLight(&GetDefaultDirectionalLight(0));
    AddLight(&GetDefaultDirectionalLight(1));
}

void CLightList::Clear() {
    entries.clear();
    gathered.clear();
}

// The weight of 1 stands until ComputeInfluences or a light set replaces it.
void CLightList::Take(uint32_t index) {
    entries[index].light->weight = 1.0f;
    gathered.push_back(index);
}

// With a null box neither the box nor the mask is tested, and just the priority rule can leave a
// light out.
void CLightList::GatherPass(const CBoundingBox* box, uint32_t mask) {
    float& running = RunningMaximumLightPriority();
    running = -FLT_MAX;
    gathered.clear();
    for (uint32_t i = 0; i < entries.size(); ++i) {
        CLight* light = entries[i].light;
        // A light needs all bits of the mask, not just one of them.
        if (box && (!box->Overlaps(light->box) || (light->lightFlags & mask) != mask)) continue;
        if (light->lightFlags & LightFlags::Priority) {
            // Since AddLight stores priority lights in descending order, the first one that passes
            // sets the bar and only its equals follow: 5, 5, 3 takes both fives and drops the
            // three. Lights without the Priority flag ignore the bar.
            if (light->priority < running) continue;
            running = light->priority;
        }
        Take(i);
    }
}

void CLightList::GatherLights(const CBoundingBox& box, uint32_t mask) { GatherPass(&box, mask); }
void CLightList::GatherAll() { GatherPass(nullptr, 0); }

void CLightList::ComputeInfluences(const CVector3& p, bool exact, uint32_t occluderFlags) {
    for (uint32_t i : gathered) {
        CLight* light = entries[i].light;
        light->ComputeInfluence(p.x, p.y, p.z, octree, light->GetWorldTransform(), exact, occluderFlags);
    }
}

CVector3& CLightList::SumLightColor(CVector3& out, const CVector3& normal, const CVector3& point) {
    out = baseColour;
    CVector3 c;
    for (uint32_t i : gathered) {
        CLight* light = entries[i].light;
        out += light->GetColorAt(c, normal, point, light->GetWorldTransform());
    }
    return out;
}

// Reads the transforms stored by TransformGatheredToLocal, so that must run after the gather, and
// point and normal must be in the same frame.
CVector3& CLightList::SumLightColorLocal(CVector3& out, const CVector3& normal, const CVector3& point) {
    out = baseColour;
    CVector3 c;
    for (uint32_t i : gathered) out += entries[i].light->GetColorAt(c, normal, point, entries[i].transform);
    return out;
}

// Updates gathered entries only; the others keep the transform of whichever frame they were last
// converted to.
void CLightList::TransformGatheredToLocal(const CXForm& frame) {
    for (uint32_t i : gathered) {
        const CXForm& w = entries[i].light->GetWorldTransform();
        CXForm& t = entries[i].transform;
        t.translation = frame.InverseTransformPoint(w.translation);
        for (int r = 0; r < 3; ++r) t.row[r] = frame.InverseRotateVector(w.row[r]);
    }
}

void CLightList::UpdateLightSet(CLightSet& set, const CVector3& point, float time, uint32_t occluderFlags) {
    // A set is updated once per time value, so several calls within one frame do the work once.
    if (time == set.lastTime) return;
    const bool fading = std::any_of(set.entries.begin(), set.entries.end(),
                                    [](const LightSetEntry& e) { return e.fading != 0; });
    const bool moved = (point - set.lastPoint).LengthSquared() >= kMovedDistanceSquared;
    // The largest weight change for this update: 0.1 seconds at a rate of 2 gives 0.2. Without a
    // positive rate the step is 1, which carries a weight between 0 and 1 to its target at once.
    const float step = set.fadeRate > 0.0f ? (time - set.lastTime) * set.fadeRate : 1.0f;
    // Stored before the early return, so a long still period does not build up into one large step
    // later.
    set.lastTime = time;
    if (!fading && !moved) return;
    set.lastPoint = point;
    GatherLights(CBoundingBox(point, point), LightFlags::Enabled);

    for (uint32_t i : gathered) {
        CLight* light = entries[i].light;
        const bool known = std::any_of(set.entries.begin(), set.entries.end(),
                                       [&](const LightSetEntry& e) { return e.light == light; });
        // A newly reached light starts at weight 0 and marked as fading, so it is blended in and
        // keeps the set updating while the point rests.
        if (!known) set.entries.push_back({i, light, 0.0f, 1, 1});
    }

    const uint32_t count = uint32_t(entries.size());
    // The index moves on only when nothing was erased, because erasing brings the next entry into
    // place k.
    for (size_t k = 0; k < set.entries.size();) {
        LightSetEntry& e = set.entries[k];
        e.seen = 0;
        if (e.index != 0 && (e.index >= count || entries[e.index].light != e.light)) {
            // A light that moved in the list is looked for among the five places ending at its
            // old index (or the last entry).
            const int64_t top = std::min<int64_t>(e.index, int64_t(count) - 1);
            bool found = false;
            for (int64_t j = top; j >= 0 && j >= top - 4; --j)
                if (entries[size_t(j)].light == e.light) {
                    e.index = uint32_t(j);
                    found = true;
                    break;
                }
            if (!found) {
                set.entries.erase(set.entries.begin() + ptrdiff_t(k));
                continue;
            }
        }
        ++k;
    }

    for (uint32_t i : gathered) {
        CLight* light = entries[i].light;
        auto at = std::find_if(set.entries.begin(), set.entries.end(),
                               [&](const LightSetEntry& e) { return e.light == light; });
        // The pass above may have dropped this light's entry.
        if (at == set.entries.end()) continue;
        at->seen = 1;
        if (!moved && !at->fading && !(light->flags & 0x2)) continue;
        const float w = light->ComputeInfluence(point.x, point.y, point.z, octree, light->GetWorldTransform(), false,
                                                occluderFlags);
        // Moves toward w by at most one step and stops exactly on it, which lets the next line
        // compare floats for equality: from 0.2 to 0.9 with step 0.25 the weights are 0.45, 0.7
        // and 0.9.
        at->weight = at->weight < w ? std::min(at->weight + step, w) : std::max(at->weight - step, w);
        at->fading = at->weight != w ? 1 : 0;
    }

    for (size_t k = 0; k < set.entries.size();) {
        LightSetEntry& e = set.entries[k];
        if (!e.seen) {
            // Lights that were not gathered lose one step in each pass that gets this far: 0.3
            // with step 0.25 stays as 0.05, and the next such pass removes it.
            e.weight -= step;
            if (e.weight <= 0.0f) {
                set.entries.erase(set.entries.begin() + ptrdiff_t(k));
                continue;
            }
        }
        ++k;
    }
}

void CLightList::GatherFromLightSet(const CLightSet& set) {
    gathered.clear();
    for (const LightSetEntry& e : set.entries) {
        // The set may be older than the list, so an index past the end is skipped.
        if (e.index >= entries.size()) continue;
        gathered.push_back(e.index);
        entries[e.index].light->weight = e.weight;
    }
}

void CLightList::DrawLights(CRenderer* renderer) {
    for (Entry& e : entries) e.light->DrawDebug(renderer);
}

CLight* CreateLight(const uint8_t* r, uint32_t size) {
    // The furthest field read is the float at offset 116, which ends at byte 120.
    if (!r || size < 120) return nullptr;
    const uint32_t kind = ReadU(r);
    const uint32_t flagWord = ReadU(r + 4);
    const CVector3 colour = ReadV(r + 8);
    switch (kind) {
    case LightKind::Ambient: {
        auto* light = new (std::nothrow) CAmbientLight;
        if (light) light->Setup(colour, CBoundingBox(ReadV(r + 76), ReadV(r + 88)), flagWord, ReadF(r + 116));
        return light;
    }
    // The same offsets change meaning with the kind: 108 and 112 are lengths here but cone angles
    // for a spot light, and 72 and 104 are radii here but ranges for point and spot lights.
    case LightKind::Directional: {
        auto* light = new (std::nothrow) CDirectionalLight;
        if (light)
            light->Setup(colour, ReadV(r + 56), ReadV(r + 20), flagWord, ReadF(r + 108), ReadF(r + 112), ReadF(r + 72),
                         ReadF(r + 104));
        return light;
    }
    case LightKind::Point: {
        auto* light = new (std::nothrow) CPointLight;
        if (light) light->Setup(colour, ReadV(r + 56), flagWord, ReadF(r + 72), ReadF(r + 104), ReadU(r + 100));
        return light;
    }
    case LightKind::Spot: {
        auto* light = new (std::nothrow) CSpotLight;
        if (light) {
            CXForm t;
            t.row[0] = ReadV(r + 20), t.row[1] = ReadV(r + 32), t.row[2] = ReadV(r + 44);
            t.translation = ReadV(r + 56);
            light->Setup(colour, t, ReadF(r + 72), ReadF(r + 104), ReadF(r + 108), ReadF(r + 112), ReadU(r + 100),
                         flagWord);
        }
        return light;
    }
    default: return nullptr;
    }
}

void InstallLightFactory() {
    SetMeshLightFactory([](const uint8_t* record, uint32_t size) -> CXFormNode* {
        CLight* light = CreateLight(record, size);
        if (!light) return nullptr;
        // Lights made from a mesh never reach below zero in their box's minimum.
        light->box.minimum.x = std::max(light->box.minimum.x, 0.0f);
        light->box.minimum.y = std::max(light->box.minimum.y, 0.0f);
        light->box.minimum.z = std::max(light->box.minimum.z, 0.0f);
        return light;
    });
}

void AddLevelLights(CLightList& list, const std::vector<CMeshInstance*>& terrain) {
    DebugPrintf("Init: Adding Lights...\n");
    for (CMeshInstance* instance : terrain)
        if (instance) instance->CreateMeshLights(&list, true);
    // Looks at the whole list, so lights added before this call also keep the defaults out.
    if (list.GetCount() == 0) {
        DebugPrintf("Init: Adding Default Lights...\n");
        list.Reset();
    }
}
