#include "engine/scene/DebugDraw.h"

#include <cmath>

#include "engine/physics/Octree.h"
#include "engine/runtime/CameraView.h"
#include "engine/scene/Renderer.h"

void DrawWireBox(CRenderer* renderer, const CBoundingBox& box, uint32_t color) {
    if (!renderer) return;
    auto corner = [&](int bits) {
        return CVector3((bits & 1) ? box.maximum.x : box.minimum.x, (bits & 2) ? box.maximum.y : box.minimum.y,
                        (bits & 4) ? box.maximum.z : box.minimum.z);
    };
    for (int a = 0; a < 8; ++a)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(a & bit)) renderer->DrawLine(corner(a), corner(a | bit), color);
}

void DrawWireSphere(CRenderer* renderer, const CVector3& centre, float radius, uint32_t color) {
    if (!renderer) return;
    constexpr int kSegments = 16;
    for (int plane = 0; plane < 3; ++plane) {
        auto point = [&](int i) {
            const float angle = 6.2831853f * float(i) / float(kSegments);
            const float c = std::cos(angle) * radius, s = std::sin(angle) * radius;
            if (plane == 0) return centre + CVector3(c, s, 0.0f);
            if (plane == 1) return centre + CVector3(c, 0.0f, s);
            return centre + CVector3(0.0f, c, s);
        };
        for (int i = 0; i < kSegments; ++i) renderer->DrawLine(point(i), point(i + 1), color);
    }
}

void DrawWireArrow(CRenderer* renderer, const CVector3& start, const CVector3& end, float, uint32_t color) {
    if (renderer) renderer->DrawLine(start, end, color);
}

void DrawViewFrustum(CRenderer*, const CCameraView&, uint32_t) {}

void DrawSphereTree(CRenderer*, const CBoundingSphereNode*, const CXForm&, uint32_t) {}

namespace {
void DrawCell(CRenderer* renderer, const COctreeNode* cell, uint32_t mask, uint32_t color) {
    if ((cell->flags & mask) == mask) DrawWireBox(renderer, cell->box, color);
    for (const COctreeNode* child : cell->children)
        if (child) DrawCell(renderer, child, mask, color);
}
}  // namespace

void DrawOctreeCells(CRenderer* renderer, const COctree& octree, uint32_t mask, uint32_t color) {
    if (renderer && octree.root) DrawCell(renderer, octree.root.get(), mask, color);
}
