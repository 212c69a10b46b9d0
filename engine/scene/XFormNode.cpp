#include "engine/scene/XFormNode.h"

#include <algorithm>
#include <cmath>

CXFormNode::~CXFormNode() {
    if (parent) parent->RemoveChild(this);
    for (CXFormNode* child : children) child->parent = nullptr;
}

void CXFormNode::MarkStale() {
    classification &= uint8_t(~1u);
    for (CXFormNode* child : children) child->MarkStale();
}

void CXFormNode::SetLocalTransform(const CXForm& transform, bool) {
    local = transform;
    MarkStale();
}

void CXFormNode::SetAnimTransform(const CXForm& transform, bool) {
    anim = transform;
    MarkStale();
}

void CXFormNode::UpdateWorldTransform() {
    if (classification & 1) return;
    CXForm own = local.Compose(anim);
    if (parent) {
        parent->UpdateWorldTransform();
        ComposeXForms(parent->world, own, world);
    } else {
        world = own;
    }
    classification |= 1;
}

float CXFormNode::GetWorldScale() {
    UpdateWorldTransform();
    const CVector3& r = world.row[0];
    return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
}

void CXFormNode::AddChild(CXFormNode* child) {
    if (!child || child == this) return;
    if (child->parent) child->parent->RemoveChild(child);
    child->parent = this;
    children.push_back(child);
    child->MarkStale();
}

void CXFormNode::RemoveChild(CXFormNode* child) {
    auto at = std::find(children.begin(), children.end(), child);
    if (at == children.end()) return;
    children.erase(at);
    child->parent = nullptr;
    child->MarkStale();
}
