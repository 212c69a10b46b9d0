// A scene-graph node: local, animation and world transforms and a parent. The world transform is
// stale while bit 0 of the classification byte is clear.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/runtime/XForm.h"

class CXFormNode {
public:
    CXFormNode() = default;
    virtual ~CXFormNode();
    CXFormNode(const CXFormNode&) = delete;
    CXFormNode& operator=(const CXFormNode&) = delete;

    // Copy the transform and mark the world transforms of this node and its descendants stale.
    void SetLocalTransform(const CXForm& transform, bool classify);
    void SetAnimTransform(const CXForm& transform, bool classify);
    void UpdateWorldTransform();
    // Brings the world transform up to date; 1.0 when unscaled.
    float GetWorldScale();
    const CXForm& GetWorldTransform() {
        UpdateWorldTransform();
        return world;
    }

    void AddChild(CXFormNode* child);
    void RemoveChild(CXFormNode* child);
    void MarkStale();

    CXForm local;
    CXForm anim;
    CXForm world;
    CXFormNode* parent = nullptr;
    std::vector<CXFormNode*> children;  // not owned
    uint8_t classification = 0;
};
