// A scene-graph node: a placement and an animation transform, a lazily recomputed world
// transform (world = parent world x local x animation), its children and the animation state
// that plays tracks through a controller.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/scene/NodeAnimState.h"

// Classification bits of a transform; world flag 0x1 means the world transform is up to date.
namespace XFormClass {
constexpr uint16_t Valid = 0x1;
constexpr uint16_t NotIdentity = 0x2;
constexpr uint16_t Scaled = 0x4;
constexpr uint16_t NonUniform = 0x8;
constexpr uint16_t Mirrored = 0x10;
}  // namespace XFormClass

// The classification word of a transform (always with 0x1).
uint16_t ClassifyXForm(const CXForm& t);

class CXFormNode {
public:
    CXFormNode() = default;
    // Detaches the node from its parent and its children from it; deletes neither.
    virtual ~CXFormNode();
    CXFormNode(const CXFormNode&) = delete;
    CXFormNode& operator=(const CXFormNode&) = delete;

    virtual void SetAnimTransform(const CXForm& transform, uint8_t classify);
    virtual void SetLocalTransform(const CXForm& transform, uint8_t classify);
    virtual void Animate();
    virtual void CopyAnimTime(const CXFormNode* source);
    virtual void AdvanceTime(float dt);
    virtual void SetAnimation(const AnimTrack* track, float startTime, float blendTime, uint8_t recurse,
                              const CXFormNode* skip, float speed);

    void UpdateWorldTransform();
    void InvalidateWorld();
    float GetWorldScale();
    const CXForm& GetWorldTransform() {
        UpdateWorldTransform();
        return world;
    }
    bool HasAnimation() const;

    // Sets the child's parent, its local transform (t, or its own when null, classified) and
    // appends it.
    void AddChild(CXFormNode* child, const CXForm* t = nullptr);
    void RemoveChild(CXFormNode* child);

    uint16_t localFlags = 1;
    uint16_t worldFlags = 1;
    uint16_t animFlags = 1;
    CXForm local;
    CXForm anim;
    CXFormNode* parent = nullptr;
    std::vector<CXFormNode*> children;  // not owned
    CXForm world;
    float worldScale = 1.0f;
    CXForm previousWorld;
    CNodeAnimState animState;

private:
    // The controller's pose for a track at a time; false when the track has no controller track.
    bool EvaluateTrackPose(const AnimTrack* track, float t, CXForm& pose) const;
};
