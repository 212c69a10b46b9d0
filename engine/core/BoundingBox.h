// Axis-aligned box: minimum x, y, z then maximum x, y, z.
#pragma once

#include "engine/core/Vector3.h"

struct CBoundingBox {
    CVector3 minimum;
    CVector3 maximum;

    constexpr CBoundingBox() = default;
    constexpr CBoundingBox(const CVector3& lo, const CVector3& hi) : minimum(lo), maximum(hi) {}

    // Bit 0 picks maximum x, bit 1 maximum y, bit 2 maximum z; a clear bit takes the minimum.
    CVector3 GetCorner(unsigned bits) const {
        return {(bits & 1) ? maximum.x : minimum.x, (bits & 2) ? maximum.y : minimum.y,
                (bits & 4) ? maximum.z : minimum.z};
    }
    CVector3 GetCornerXYZ(bool xMax, bool yMax, bool zMax) const {
        return {xMax ? maximum.x : minimum.x, yMax ? maximum.y : minimum.y, zMax ? maximum.z : minimum.z};
    }
    CVector3 GetBoxSize() const { return maximum - minimum; }
    float GetVolume() const {
        const CVector3 e = GetBoxSize();
        return e.x * e.y * e.z;
    }

    CBoundingBox& Clear() { return *this = CBoundingBox(); }
    CBoundingBox& SetFromTwoPoints(const CVector3& a, const CVector3& b);
    CBoundingBox& SetFromThreePoints(const CVector3& a, const CVector3& b, const CVector3& c);
    CBoundingBox& SetFromCenterRadius(const CVector3& centre, float radius);

    CBoundingBox GetUnion(const CBoundingBox& other) const;
    CBoundingBox& GrowToBox(const CBoundingBox& other) { return *this = GetUnion(other); }
    CBoundingBox& GrowToPoint(const CVector3& p);
    // Volume of the union minus this box's own volume.
    float UnionVolumeGrowth(const CBoundingBox& other) const { return GetUnion(other).GetVolume() - GetVolume(); }

    // Writes the overlap to out; true only when all three of its extents are positive.
    bool Intersect(const CBoundingBox& other, CBoundingBox& out) const;
    // Strict at this box's maximum, inclusive at its minimum.
    bool Overlaps(const CBoundingBox& other) const {
        return other.minimum.x < maximum.x && other.maximum.x >= minimum.x &&
               other.minimum.y < maximum.y && other.maximum.y >= minimum.y &&
               other.minimum.z < maximum.z && other.maximum.z >= minimum.z;
    }
    bool ContainsBox(const CBoundingBox& other) const {
        return minimum.x <= other.minimum.x && other.maximum.x <= maximum.x &&
               minimum.y <= other.minimum.y && other.maximum.y <= maximum.y &&
               minimum.z <= other.minimum.z && other.maximum.z <= maximum.z;
    }

    CBoundingBox& Translate(const CVector3& v) {
        minimum += v;
        maximum += v;
        return *this;
    }
    CBoundingBox& Inflate(const CVector3& v) {
        minimum -= v;
        maximum += v;
        return *this;
    }

    // Each coordinate shifted by whole multiples of the extent into [minimum, maximum];
    // a coordinate exactly at the maximum stays there.
    CVector3 WrapPoint(const CVector3& p) const;
    // minimum + r * extent per axis (x, y, z in that order), r = platform::rand() / 32767.
    CVector3 RandomPoint() const;
};

static_assert(sizeof(CBoundingBox) == 24, "six packed floats");

inline CVector3 GetBoxSize(const CBoundingBox& box) { return box.GetBoxSize(); }
