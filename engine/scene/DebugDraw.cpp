/*
 * Breaks debug shapes into single line segments, which all pass through one helper that feeds the
 * optional sink and then the renderer. Boxes and sphere trees reduce to the box and sphere
 * routines, and a view frustum is drawn from the view's own corner points. Without a renderer
 * nothing is drawn and the sink hears nothing either. The sink pointer and the sphere's point
 * buffers are shared by all calls, so drawing has to stay on one thread at a time.
 */
#include "engine/scene/DebugDraw.h"

#include <cmath>
#include <vector>

#include "engine/scene/CameraView.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/BoundingSphereNode.h"
#include "engine/spatial/Octree.h"

namespace {

DebugLineSink g_sink = nullptr;

void Line(CRenderer* renderer, const CVector3& a, const CVector3& b, uint32_t color) {
    if (g_sink) g_sink(a, b, color);
    renderer->DrawLine(a, b, color);
}

// The twelve edges of a box from its corners (bit 0 x, bit 1 y, bit 2 z at the maximum): the
// minimum-z face, the maximum-z face, then the edges joining them.
void DrawBoxEdges(CRenderer* renderer, const CVector3 corner[8], uint32_t color) {
    // Neighbours in this order differ in one bit, so each step follows an edge; 0, 1, 2, 3 would
    // cut across the face. Adding 4 moves to the maximum-z face.
    static const int ring[4] = {0, 1, 3, 2};
    for (int face = 0; face < 2; ++face)
        for (int i = 0; i < 4; ++i)
            Line(renderer, corner[ring[i] + 4 * face], corner[ring[(i + 1) % 4] + 4 * face], color);
    for (int i = 0; i < 4; ++i) Line(renderer, corner[ring[i]], corner[ring[i] + 4], color);
}

// The unit points are computed once; the world points are scratch space that each sphere
// overwrites.
struct SpherePoints {
    CVector3 unit[48];
    CVector3 world[48];
    SpherePoints() {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) {
                // The step is a sixteenth of a full turn. Circle c lies in the plane of axes c and
                // c + 1, wrapping from z to x.
                const float a = float(i) * 0.3926991f;
                CVector3 p;
                p[c] = std::cos(a);
                p[(c + 1) % 3] = std::sin(a);
                unit[16 * c + i] = p;
            }
    }
};

SpherePoints& Sphere() {
    static SpherePoints points;
    return points;
}

}  // namespace

// There is one sink at a time: a new one replaces the last, and null stops the recording.
void SetDebugLineSink(DebugLineSink sink) { g_sink = sink; }

void DrawWireBox(CRenderer* renderer, const CBoundingBox& box, uint32_t color) {
    if (!renderer) return;
    CVector3 corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] = CVector3((i & 1) ? box.maximum.x : box.minimum.x, (i & 2) ? box.maximum.y : box.minimum.y,
                             (i & 4) ? box.maximum.z : box.minimum.z);
    DrawBoxEdges(renderer, corner, color);
}

void DrawWireOrientedBox(CRenderer* renderer, float minX, float minY, float minZ, float maxX, float maxY,
                         float maxZ, CXForm transform, uint32_t color) {
    if (!renderer) return;
    CMatrix44 m;
    transform.ToMatrix44(m);
    // Row-vector layout: elements 0-2, 4-6 and 8-10 are the axes and 12-14 the translation. Each
    // corner is transformed by itself, so the box turns with the transform.
    const float* v = m.Data();
    CVector3 corner[8];
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 1) ? maxX : minX, y = (i & 2) ? maxY : minY, z = (i & 4) ? maxZ : minZ;
        corner[i] = CVector3(x * v[0] + y * v[4] + z * v[8] + v[12], x * v[1] + y * v[5] + z * v[9] + v[13],
                             x * v[2] + y * v[6] + z * v[10] + v[14]);
    }
    DrawBoxEdges(renderer, corner, color);
}

void DrawOctreeCells(CRenderer* renderer, const COctree& octree, uint32_t mask, uint32_t color) {
    if (!renderer || !octree.root) return;
    std::vector<const COctreeNode*> stack{octree.root.get()};
    while (!stack.empty()) {
        const COctreeNode* cell = stack.back();
        stack.pop_back();
        // With mask 6, a cell with flags 2 is skipped together with its children; mask 0 lets
        // every cell through.
        if ((cell->flags & mask) != mask) continue;
        DrawWireBox(renderer, cell->box, color);
        for (const COctreeNode* child : cell->children)
            if (child) stack.push_back(child);
    }
}

void DrawWireSphere(CRenderer* renderer, const CXForm& transform, float radius, uint32_t color) {
    if (!renderer) return;
    SpherePoints& s = Sphere();
    for (int i = 0; i < 48; ++i) s.world[i] = transform.TransformPoint(s.unit[i] * radius);
    // The modulo joins the last of the 16 points back to the first.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) Line(renderer, s.world[16 * c + i], s.world[16 * c + (i + 1) % 16], color);
}

void DrawWireSphere(CRenderer* renderer, const CVector3& centre, float radius, uint32_t color) {
    DrawWireSphere(renderer, CXForm(centre), radius, color);
}

void DrawSphereTree(CRenderer* renderer, const CBoundingSphereNode* node, const CXForm& transform,
                    uint32_t innerColor, uint32_t leafColor, bool drawRoot) {
    if (!renderer || !node) return;
    // Keeps the rotation of the transform and replaces only the position, by the node's centre
    // carried through it.
    CXForm at = transform;
    at.translation = transform.TransformPoint(node->centre);
    // A root without children counts as a leaf, so it is drawn in the leaf colour whatever
    // drawRoot says.
    if (node->childCount == 0 || !node->children) {
        DrawWireSphere(renderer, at, node->radius, leafColor);
        return;
    }
    if (drawRoot) DrawWireSphere(renderer, at, node->radius, innerColor);
    // The children get the original transform, not the moved one, because their centres are in the
    // tree's space and not relative to the parent. Passing false leaves inner nodes below the root
    // undrawn.
    for (uint32_t i = 0; i < node->childCount; ++i)
        DrawSphereTree(renderer, &node->children[i], transform, innerColor, leafColor, false);
}

void DrawWireCross(CRenderer* renderer, const CVector3& centre, float halfSize, uint32_t color) {
    if (!renderer) return;
    for (int axis = 0; axis < 3; ++axis) {
        CVector3 d;
        d[axis] = halfSize;
        Line(renderer, centre - d, centre + d, color);
    }
}

void DrawWireArrow(CRenderer* renderer, const CVector3& start, const CVector3& direction, float length,
                   uint32_t color) {
    if (!renderer) return;
    // The direction is not normalized, so it stretches the shaft; the head is sized from length
    // alone.
    const CVector3 tip = start + direction * length;
    Line(renderer, start, tip, color);
    CXForm frame(tip);
    frame.TurnToward(start, false);
    // Row 0 faces back along the shaft. For length 12 each stroke of the head runs 2 back and 1 to
    // the side.
    const CVector3 back = frame.row[0] * (length / 6.0f), side = frame.row[1] * (length / 12.0f);
    Line(renderer, tip, tip + back + side, color);
    Line(renderer, tip, tip + back - side, color);
}

void DrawWireArc(CRenderer* renderer, const CVector3& centre, const CVector3& u, float vx, float vy, float vz,
                 float radius, float startAngle, float endAngle, uint32_t color) {
    // The negated comparison also rejects NaN angles, along with empty and reversed spans.
    if (!renderer || !(startAngle < endAngle)) return;
    const float span = endAngle - startAngle;
    // Five segments per radian: a full circle gives 31.4, cut to 31, while a span of 0.5 gives 2.5
    // and falls to the minimum of 2.
    const float scaled = span * 5.0f;
    // A span too large to count segments for is drawn as coarsely as the smallest arc.
    int n = scaled < 1.0e6f ? int(scaled) : 2;
    if (n < 3) n = 2;
    const CVector3 v(vx, vy, vz);
    CVector3 previous;
    for (int i = 0; i <= n; ++i) {
        // Working from the index instead of adding steps keeps rounding errors from piling up.
        // Angle 0 lies along u and a quarter turn along v, so a round arc needs them perpendicular
        // and of unit length.
        const float t = startAngle + (float(i) / float(n)) * span;
        const CVector3 p = centre + (v * std::sin(t) + u * std::cos(t)) * radius;
        if (i > 0) Line(renderer, previous, p, color);
        previous = p;
    }
}

void DrawViewFrustum(CRenderer* renderer, const CCameraView& view, uint32_t color) {
    if (!renderer) return;
    CVector3 nearCorner[4], farCorner[4];
    for (int i = 0; i < 4; ++i) {
        CVector3 p;
        nearCorner[i] = view.TransformPoint(view.GetNearPlaneCorner(p, i));
        farCorner[i] = view.TransformPoint(view.GetFarPlaneCorner(p, i));
    }
    // Corners 2 and 3 are bottom left and bottom right, so they are swapped here to go round the
    // rectangle.
    static const int ring[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) Line(renderer, nearCorner[ring[i]], nearCorner[ring[(i + 1) % 4]], color);
    for (int i = 0; i < 4; ++i) Line(renderer, farCorner[ring[i]], farCorner[ring[(i + 1) % 4]], color);
    for (int i = 0; i < 4; ++i) Line(renderer, nearCorner[i], farCorner[i], color);
}
