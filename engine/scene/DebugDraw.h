// Debug line shapes, one renderer line per segment.
#pragma once

#include <cstdint>

#include "engine/core/BoundingBox.h"
#include "engine/core/Vector3.h"
#include "engine/core/XForm.h"

class CRenderer;
class COctree;
class CBoundingSphereNode;
struct CCameraView;

void DrawWireBox(CRenderer* renderer, const CBoundingBox& box, uint32_t color);
// The boxes of the cells whose flags hold every bit of the mask; a cell that does not match
// hides its subtree.
void DrawOctreeCells(CRenderer* renderer, const COctree& octree, uint32_t mask, uint32_t color);
// Three great circles of 16 segments in the planes of the transform's axes.
void DrawWireSphere(CRenderer* renderer, const CXForm& transform, float radius, uint32_t color);
// The same about a centre, in the world's axes.
void DrawWireSphere(CRenderer* renderer, const CVector3& centre, float radius, uint32_t color);
// The leaves of the tree in the leaf colour, and the root in the inner colour on request.
void DrawSphereTree(CRenderer* renderer, const CBoundingSphereNode* root, const CXForm& transform,
                    uint32_t innerColor, uint32_t leafColor, bool drawRoot);
void DrawWireOrientedBox(CRenderer* renderer, float minX, float minY, float minZ, float maxX, float maxY,
                         float maxZ, CXForm transform, uint32_t color);
void DrawWireCross(CRenderer* renderer, const CVector3& centre, float halfSize, uint32_t color);
// A shaft from start along the direction and a two-stroke head at its tip.
void DrawWireArrow(CRenderer* renderer, const CVector3& start, const CVector3& direction, float length,
                   uint32_t color);
// An arc in the plane of u and v from the start to the end angle (radians).
void DrawWireArc(CRenderer* renderer, const CVector3& centre, const CVector3& u, float vx, float vy, float vz,
                 float radius, float startAngle, float endAngle, uint32_t color);
void DrawViewFrustum(CRenderer* renderer, const CCameraView& view, uint32_t color);

// Every segment also goes to the sink when one is installed (debug views that record lines).
using DebugLineSink = void (*)(const CVector3& a, const CVector3& b, uint32_t color);
void SetDebugLineSink(DebugLineSink sink);
