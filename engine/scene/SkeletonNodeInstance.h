// One bone of a skinned mesh instance: a transform node under its parent bone's node (a root bone
// under the instance), animated by the keyframe controller named like the bone. It caches its
// bone transform (relative to the instance, not the world) and holds the inverse bind transform
// that the hardware skinning path puts before it.
//
// Use from an instance: CreateNodes builds the nodes of a skeleton under the instance's node;
// the instance's Animate poses them like any other children; CSkeletonData::BlendVertexPosition
// and BlendVertexNormal (or the array forms) read the posed bones. A level-of-detail instance
// that shares another's nodes calls ComputeInverseBindTransforms(nodes) again and never deletes
// them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/scene/XFormNode.h"

class CSkeletonData;
class MeshAnimationData;

class CSkeletonNodeInstance : public CXFormNode {
public:
    CSkeletonNodeInstance() = default;

    // Computed on first use after a change, then cached.
    const CXForm& GetBoneTransform();
    // Clears this bone's cache and those of the bones below it, then sets the transform.
    void SetAnimTransform(const CXForm& transform, uint8_t classify) override;
    // A new rest transform moves the bones below just as a new pose does.
    void SetLocalTransform(const CXForm& transform, uint8_t classify) override;
    // This bone and every bone below it.
    void ComputeInverseBindTransforms();

    // One node per bone in bone order, each hung under its parent bone's node with the bone's
    // rest transform (a root bone under owner, with the root flag), each bound to the animation's
    // controller named like its bone; then the inverse bind transforms. The caller owns the nodes
    // (DeleteNodes).
    static std::vector<CSkeletonNodeInstance*> CreateNodes(const CSkeletonData& skeleton,
                                                           MeshAnimationData* animation, CXFormNode& owner);
    static void DeleteNodes(std::vector<CSkeletonNodeInstance*>& nodes);
    // From every root bone in bone order, so a skeleton with several roots is bound whole.
    static void ComputeInverseBindTransforms(std::span<CSkeletonNodeInstance* const> nodes);

    CXForm boneTransform;
    uint8_t boneTransformComputed = 0;
    uint8_t rootBone = 0;
    CXForm inverseBindTransform;

private:
    void ClearBoneCache();
    CSkeletonNodeInstance* ParentBone() const;
};
