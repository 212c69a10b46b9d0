/*
 * Builds, copies and measures trees of spheres in which every node owns its array of children.
 * Enclosing spheres are computed from the direct children only, so a tree must be filled from the
 * leaves upward.
 */
#include "engine/spatial/BoundingSphereNode.h"

#include <cmath>

void CBoundingSphereNode::AllocateChildren(uint32_t n) {
    FreeChildren();
    childCount = n;
    children = n ? new CBoundingSphereNode[n] : nullptr;
}

void CBoundingSphereNode::EncloseChildren() {
    if (childCount == 0) {
        centre = CVector3();
        radius = 0.0f;
        return;
    }
    CBoundingBox b;
    b.SetFromCenterRadius(children[0].centre, children[0].radius);
    for (uint32_t i = 1; i < childCount; ++i) {
        CBoundingBox c;
        c.SetFromCenterRadius(children[i].centre, children[i].radius);
        b.GrowToBox(c);
    }
    // Unit spheres at x = 0 and x = 4 give a box 6 by 2 by 2, so the centre is x = 2 and the
    // radius about 3.32.
    centre = b.minimum + (b.maximum - b.minimum) * 0.5f;
    radius = (b.maximum - b.minimum).Length() * 0.5f;
}

CBoundingSphereNode* CBoundingSphereNode::CopyTransformed(const CXForm* transform,
                                                          CBoundingSphereNode* destination) const {
    if (destination == this) {
        // A copy onto itself maps the centres in place.
        if (transform) destination->centre = transform->TransformPoint(centre);
        // Allocating here would free the very children being read, so the existing ones are
        // updated instead.
        for (uint32_t i = 0; i < childCount; ++i) children[i].CopyTransformed(transform, &destination->children[i]);
        return destination;
    }
    CBoundingSphereNode* copy = destination ? destination : new CBoundingSphereNode();
    copy->centre = transform ? transform->TransformPoint(centre) : centre;
    copy->radius = radius;
    copy->AllocateChildren(childCount);
    for (uint32_t i = 0; i < childCount; ++i) children[i].CopyTransformed(transform, &copy->children[i]);
    return copy;
}

CBoundingBox CBoundingSphereNode::GetBounds(CBoundingBox& out) const {
    if (childCount == 0) {
        out.SetFromCenterRadius(centre, radius);
        return out;
    }
    // The first child overwrites out, so its earlier contents do not matter; an inner node's own
    // sphere is ignored.
    children[0].GetBounds(out);
    for (uint32_t i = 1; i < childCount; ++i) out.GrowToBox(children[i].GetBounds());
    return out;
}

void CBoundingSphereNode::FreeChildren() {
    delete[] children;  // destroys the last child first, each subtree before its node
    children = nullptr;
    childCount = 0;
}
