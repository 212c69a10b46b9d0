#include "engine/scene/MeshInstance.h"

#include <algorithm>

#include "engine/core/Matrix44.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/ShadedMesh.h"

std::vector<CMeshInstance*>& GetStripInstanceList() {
    static std::vector<CMeshInstance*> list;
    return list;
}

CMeshInstance::~CMeshInstance() { delete patch; }

void CMeshInstance::SetMesh(ShadedMesh* m, CTextureSet*, uint8_t, bool, float nearFade, float farFade,
                            const CMatrix44* transform, bool, CMeshInstance* parentLod) {
    mesh = m;
    fadeNear = nearFade;
    fadeFar = farFade;
    lodParent = parentLod;
    if (transform) {
        CXForm x;
        x.SetFromMatrix44Values(*transform);
        SetLocalTransform(x, false);
    }
    delete patch;
    patch = (m && m->patch) ? new CMeshPatchInstance(m->patch, this) : nullptr;
}

void CMeshInstance::PlayAnimation(const char*, bool restart) {
    if (restart) animationTime = 0.0;
}

void CMeshInstance::AdvanceTime(float dt) { animationTime += dt; }

bool CMeshInstance::IsWorldIdentity() {
    UpdateWorldTransform();
    return world.IsIdentity();
}

void CMeshInstance::BakeWorldVertices() {
    UpdateWorldTransform();
    bakedVertices.clear();
    bakedNormals.clear();
    if (mesh) {
        for (const CVector3& v : mesh->vertices) bakedVertices.push_back(world.TransformPoint(v));
        for (const CVector3& n : mesh->faceNormals) bakedNormals.push_back(world.RotateVector(n));
    }
    baked = true;
}

CBoundingBox CMeshInstance::GetWorldBounds(CBoundingBox& out) {
    out = CBoundingBox();
    UpdateWorldTransform();
    bool first = true;
    auto add = [&](const CVector3& p) {
        if (first) {
            out = CBoundingBox(p, p);
            first = false;
            return;
        }
        out.minimum = CVector3(std::min(out.minimum.x, p.x), std::min(out.minimum.y, p.y), std::min(out.minimum.z, p.z));
        out.maximum = CVector3(std::max(out.maximum.x, p.x), std::max(out.maximum.y, p.y), std::max(out.maximum.z, p.z));
    };
    if (baked && !bakedVertices.empty()) {
        for (const CVector3& v : bakedVertices) add(v);
    } else if (mesh) {
        for (const CVector3& v : mesh->vertices) add(world.TransformPoint(v));
    }
    return out;
}

CMeshInstance* CMeshInstance::GetDrawnLod() {
    CMeshInstance* recorded = lodParent ? lodParent->drawnLod : drawnLod;
    return recorded ? recorded : this;
}

void* CMeshInstance::GetRangeObject(uint32_t) { return nullptr; }

CMeshSection* CMeshInstance::FindSectionForFace(uint32_t face) {
    auto at = std::upper_bound(sections.begin(), sections.end(), face,
                               [](uint32_t f, const CMeshSection& s) { return f < s.faceStart; });
    if (at == sections.begin()) return nullptr;
    --at;
    return face < at->faceEnd ? &*at : nullptr;
}

void CMeshInstance::BuildFaceAdjacency() {}

const uint32_t* CMeshInstance::SampleSurfaceColor(uint32_t* out, uint32_t, float, float, bool, bool* valid) {
    if (valid) *valid = false;
    return out;
}

bool CMeshInstance::IntersectRay(RayInfo&, CMeshInstance**, uint32_t*) { return false; }

void CMeshInstance::SetOpacity(float value, bool recursive) {
    opacity = std::clamp(value, 0.0f, 1.0f);
    if (!recursive) return;
    for (Attached& a : attached)
        if (a.instance) a.instance->SetOpacity(opacity, true);
}

void CMeshInstance::SetOpacitySteps(uint32_t steps, bool recursive) {
    opacitySteps = steps;
    if (!recursive) return;
    for (Attached& a : attached)
        if (a.instance) a.instance->SetOpacitySteps(steps, true);
}
