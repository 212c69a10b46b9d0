// Integer ordering of float bit patterns for the octree's and the box tests' hot comparisons.
// The key orders every finite float like its value (negative values included), so the integer
// fast path stays exact even for objects that stray below the coordinate planes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/BoundingBox.h"

inline int32_t FloatOrderKey(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    // Negative floats order backwards as integers; flipping their magnitude bits fixes that.
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

// a <= b and a < b by the integer keys.
inline bool KeyLE(float a, float b) { return FloatOrderKey(a) <= FloatOrderKey(b); }
inline bool KeyLT(float a, float b) { return FloatOrderKey(a) < FloatOrderKey(b); }

// Boxes that overlap or touch: a.max >= b.min and a.min <= b.max on every axis.
inline bool KeyBoxesTouch(const CBoundingBox& a, const CBoundingBox& b) {
    return KeyLE(b.minimum.x, a.maximum.x) && KeyLE(a.minimum.x, b.maximum.x) &&
           KeyLE(b.minimum.y, a.maximum.y) && KeyLE(a.minimum.y, b.maximum.y) &&
           KeyLE(b.minimum.z, a.maximum.z) && KeyLE(a.minimum.z, b.maximum.z);
}

// outer.min <= inner.min and inner.max <= outer.max on every axis.
inline bool KeyBoxContains(const CBoundingBox& outer, const CBoundingBox& inner) {
    return KeyLE(outer.minimum.x, inner.minimum.x) && KeyLE(inner.maximum.x, outer.maximum.x) &&
           KeyLE(outer.minimum.y, inner.minimum.y) && KeyLE(inner.maximum.y, outer.maximum.y) &&
           KeyLE(outer.minimum.z, inner.minimum.z) && KeyLE(inner.maximum.z, outer.maximum.z);
}

// min <= p <= max on every axis.
inline bool KeyBoxContainsPoint(const CBoundingBox& box, const CVector3& p) {
    return KeyLE(box.minimum.x, p.x) && KeyLE(p.x, box.maximum.x) && KeyLE(box.minimum.y, p.y) &&
           KeyLE(p.y, box.maximum.y) && KeyLE(box.minimum.z, p.z) && KeyLE(p.z, box.maximum.z);
}

inline bool IsFiniteVector(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool IsFiniteBox(const CBoundingBox& b) { return IsFiniteVector(b.minimum) && IsFiniteVector(b.maximum); }
