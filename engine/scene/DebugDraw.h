// Debug line shapes drawn through the renderer's world-space lines.
#pragma once

#include <cstdint>

#include "engine/runtime/BoundingBox.h"
#include "engine/runtime/Vector3.h"
#include "engine/runtime/XForm.h"

class CRenderer;
class COctree;
class CBoundingSphereNode;
struct CCameraView;

void DrawViewFrustum(CRenderer* renderer, const CCameraView& view, uint32_t color);
// The twelve edges of the box.
void DrawWireBox(CRenderer* renderer, const CBoundingBox& box, uint32_t color);
void DrawWireArrow(CRenderer* renderer, const CVector3& start, const CVector3& end, float headSize,
                   uint32_t color);
// Three orthogonal circles of 16 segments each.
void DrawWireSphere(CRenderer* renderer, const CVector3& centre, float radius, uint32_t color);
void DrawSphereTree(CRenderer* renderer, const CBoundingSphereNode* root, const CXForm& transform,
                    uint32_t color);
// The box of every octree cell whose flags contain every bit of the mask, root first, children
// in order.
void DrawOctreeCells(CRenderer* renderer, const COctree& octree, uint32_t mask, uint32_t color);
