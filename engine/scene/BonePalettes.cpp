// The bone sets of a skinned mesh's faces, from which its sections are kept within the bone
// palette of a skinning shader.
#include <algorithm>
#include <cfloat>
#include <iterator>
#include <vector>

#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"

void ShadedMesh::CollectFaceBones(uint32_t face, std::set<uint32_t>& bones) const {
    if (!skeleton || size_t(face) * 3 + 2 >= faceIndices.size()) return;
    for (int corner = 0; corner < 3; ++corner) {
        const uint32_t vertex = faceIndices[size_t(face) * 3 + corner];
        for (uint32_t i = 0, n = skeleton->GetInfluenceCount(vertex); i < n; ++i)
            bones.insert(skeleton->GetInfluence(vertex, i).bone);
    }
}

double ShadedMesh::ComputeBoneAddCost(uint32_t face, const std::set<uint32_t>& bones, uint32_t limit) const {
    std::set<uint32_t> own;
    CollectFaceBones(face, own);
    std::vector<uint32_t> added;
    std::set_difference(own.begin(), own.end(), bones.begin(), bones.end(), std::back_inserter(added));
    if (added.empty()) return 0.0;
    if (bones.size() + added.size() > limit) return FLT_MAX;
    // Among faces with as many new bones, the one whose highest new bone is lower costs less.
    float r = float(added.back()) / float(skeleton->BoneCount());
    if (!(r >= 0.0f)) r = 0.0f;
    if (r > 0.9999f) r = 0.9999f;
    return double(added.size()) + double(r);
}
