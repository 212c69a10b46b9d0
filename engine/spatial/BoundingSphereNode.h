// Bounding-sphere trees: the shape description that static obstacles, structure bodies and
// rigid bodies hand to the queries. Leaves are the real spheres; inner nodes enclose them.
#pragma once

#include <cstdint>

#include "engine/core/BoundingBox.h"
#include "engine/core/XForm.h"

class CBoundingSphereNode {
public:
    CBoundingSphereNode() = default;
    CBoundingSphereNode(const CBoundingSphereNode&) = delete;
    CBoundingSphereNode& operator=(const CBoundingSphereNode&) = delete;
    // Releases the subtree.
    ~CBoundingSphereNode() { FreeChildren(); }

    bool IsLeaf() const { return childCount == 0; }

    // n fresh children (centre 0, radius 0, no children, stamp 0). Children the node already
    // had are released first.
    void AllocateChildren(uint32_t n);
    // Centre = centre of the box around every child's sphere, radius = half its diagonal.
    // Without children: centre 0, radius 0.
    void EncloseChildren();
    // Deep copy with every centre mapped by the transform (unchanged without one). Into the
    // destination when given (its stamp is kept, its old children released), else into a new
    // node. Returns the copy's root.
    CBoundingSphereNode* CopyTransformed(const CXForm* transform, CBoundingSphereNode* destination) const;
    // Leaf: its sphere's box. Inner node: the union of the children's bounds.
    CBoundingBox GetBounds(CBoundingBox& out) const;
    CBoundingBox GetBounds() const {
        CBoundingBox b;
        return GetBounds(b);
    }
    // Releases everything below this node (the last child first), not the node itself.
    void FreeChildren();

    CVector3 centre;
    float radius = 0.0f;
    uint32_t childCount = 0;
    CBoundingSphereNode* children = nullptr;  // owned array of childCount nodes
    uint32_t stamp = 0;                       // pose stamp of a world-space cache copy
};
