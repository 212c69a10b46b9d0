/*
 * Builds the bone nodes of a skinned mesh instance and keeps their bone transforms and inverse
 * bind transforms. CreateNodes links the nodes, attaches controllers and then binds from the roots
 * down. Later, setting a node's local or anim transform drops the cached results below it, and
 * GetBoneTransform recomputes them on demand up the parent chain. The cache relies on one rule: a
 * computed bone has computed ancestors, because computing it computes its whole chain.
 */
#include "engine/scene/SkeletonNodeInstance.h"

#include "engine/core/Matrix44.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/SkeletonData.h"

namespace {

// Determinants in this band count as singular; the bind matrix is then kept as it is.
constexpr float kSingularAbove = -5e-6f;
// The band is lopsided: a determinant of 3e-6 is inverted, while -3e-6 counts as singular.
constexpr float kSingularBelow = 5e-7f;

}  // namespace

CSkeletonNodeInstance* CSkeletonNodeInstance::ParentBone() const {
    return rootBone ? nullptr : dynamic_cast<CSkeletonNodeInstance*>(parent);
}

const CXForm& CSkeletonNodeInstance::GetBoneTransform() {
    if (boneTransformComputed) return boneTransform;
    boneTransformComputed = 1;
    const CXForm own = local.Compose(anim);
    CSkeletonNodeInstance* up = ParentBone();
    boneTransform = up ? up->GetBoneTransform().Compose(own) : own;
    return boneTransform;
}

void CSkeletonNodeInstance::ClearBoneCache() {
    for (CXFormNode* child : children) {
        auto* bone = dynamic_cast<CSkeletonNodeInstance*>(child);
        // A bone that is not computed has no computed bones below it, so the walk can stop there.
        if (!bone || !bone->boneTransformComputed) continue;
        bone->boneTransformComputed = 0;
        bone->ClearBoneCache();
    }
}

void CSkeletonNodeInstance::SetAnimTransform(const CXForm& transform, uint8_t classify) {
    if (boneTransformComputed) {
        boneTransformComputed = 0;
        ClearBoneCache();
    }
    CXFormNode::SetAnimTransform(transform, classify);
}

void CSkeletonNodeInstance::SetLocalTransform(const CXForm& transform, uint8_t classify) {
    if (boneTransformComputed) {
        boneTransformComputed = 0;
        ClearBoneCache();
    }
    CXFormNode::SetLocalTransform(transform, classify);
}

void CSkeletonNodeInstance::ComputeInverseBindTransforms() {
    CXForm above;
    // The parent's bind transform is recovered from its inverse, so the parent must be bound
    // before its children.
    if (CSkeletonNodeInstance* up = ParentBone()) above = up->inverseBindTransform.GetRelative(CXForm());
    CXForm pose;
    // The bind pose is the controller's pose at time 0 on top of the rest transform, not the rest
    // transform alone.
    if (animState.controller) animState.controller->EvaluateTransform(0.0f, pose);
    const CXForm bind = above.Compose(local.Compose(pose));
    CMatrix44 m;
    bind.ToMatrix44(m);
    const float det = m.Determinant();
    if (det > kSingularBelow || det < kSingularAbove) {
        CMatrix44 adjugate;
        m.Adjugate(adjugate);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m.m[r][c] = adjugate.m[r][c] / det;
    }
    inverseBindTransform.SetFromMatrix44Values(m);
    // Children come last because they read the inverse just stored here.
    for (CXFormNode* child : children)
        if (auto* bone = dynamic_cast<CSkeletonNodeInstance*>(child)) bone->ComputeInverseBindTransforms();
}

void CSkeletonNodeInstance::ComputeInverseBindTransforms(std::span<CSkeletonNodeInstance* const> nodes) {
    for (CSkeletonNodeInstance* node : nodes)
        if (node && node->rootBone) node->ComputeInverseBindTransforms();
}

std::vector<CSkeletonNodeInstance*> CSkeletonNodeInstance::CreateNodes(const CSkeletonData& skeleton,
                                                                       MeshAnimationData* animation,
                                                                       CXFormNode& owner) {
    std::vector<CSkeletonNodeInstance*> nodes(skeleton.BoneCount());
    // All nodes exist before any is linked, since a parent may come later in bone order than its
    // child.
    for (CSkeletonNodeInstance*& node : nodes) node = new CSkeletonNodeInstance;
    // The reader has made sure that every parent is a bone and that no chain loops.
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        const SkeletonBone& bone = skeleton.bones[i];
        CSkeletonNodeInstance* node = nodes[i];
        if (bone.parent == SkeletonBone::kNoParent || bone.parent >= nodes.size()) {
            node->rootBone = 1;
            owner.AddChild(node, &bone.rest);
        } else {
            nodes[bone.parent]->AddChild(node, &bone.rest);
        }
        if (!animation) continue;
        for (CKeyframeController& controller : animation->controllers)
            if (bone.NameMatches(controller.name)) {
                // The first match wins. The pointer refers into the animation's own list, so that
                // list must outlive the nodes and stay in place.
                node->animState.controller = &controller;
                break;
            }
    }
    // Binding needs the finished tree and the controllers, so it waits until the loop is done.
    ComputeInverseBindTransforms(nodes);
    return nodes;
}

void CSkeletonNodeInstance::DeleteNodes(std::vector<CSkeletonNodeInstance*>& nodes) {
    for (CSkeletonNodeInstance* node : nodes) delete node;
    nodes.clear();
}
