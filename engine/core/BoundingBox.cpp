/*
 * Builds, merges, intersects and samples axis-aligned boxes, one axis at a time. The point setters
 * sort their inputs, so corners may come in any order; growing, wrapping and sampling start from
 * the bounds already there. The setters and GrowToPoint return *this so that calls can be chained.
 */
#include "engine/core/BoundingBox.h"

#include <algorithm>
#include <cmath>

#include "platform/Random.h"

CBoundingBox& CBoundingBox::SetFromTwoPoints(const CVector3& a, const CVector3& b) {
    minimum.Set(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    maximum.Set(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    return *this;
}

CBoundingBox& CBoundingBox::SetFromThreePoints(const CVector3& a, const CVector3& b, const CVector3& c) {
    minimum.Set(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}));
    maximum.Set(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}));
    return *this;
}

// The radius is a half extent: centre 5 and radius 2 give 3 to 7. A negative radius would put
// minimum above maximum.
CBoundingBox& CBoundingBox::SetFromCenterRadius(const CVector3& centre, float radius) {
    const CVector3 r(radius, radius, radius);
    minimum = centre - r;
    maximum = centre + r;
    return *this;
}

CBoundingBox CBoundingBox::GetUnion(const CBoundingBox& other) const {
    return {{std::min(minimum.x, other.minimum.x), std::min(minimum.y, other.minimum.y),
             std::min(minimum.z, other.minimum.z)},
            {std::max(maximum.x, other.maximum.x), std::max(maximum.y, other.maximum.y),
             std::max(maximum.z, other.maximum.z)}};
}

CBoundingBox& CBoundingBox::GrowToPoint(const CVector3& p) {
    for (int i = 0; i < 3; ++i) {
        if (minimum[i] > p[i]) minimum[i] = p[i];
        if (maximum[i] < p[i]) maximum[i] = p[i];
    }
    return *this;
}

// out is written even when the result is false, and may then have minimum above maximum. Boxes
// that merely touch have an extent of 0 there and give false.
bool CBoundingBox::Intersect(const CBoundingBox& other, CBoundingBox& out) const {
    out.minimum.Set(std::max(minimum.x, other.minimum.x), std::max(minimum.y, other.minimum.y),
                    std::max(minimum.z, other.minimum.z));
    out.maximum.Set(std::min(maximum.x, other.maximum.x), std::min(maximum.y, other.maximum.y),
                    std::min(maximum.z, other.maximum.z));
    const CVector3 e = out.GetBoxSize();
    return e.x > 0.0f && e.y > 0.0f && e.z > 0.0f;
}

CVector3 CBoundingBox::WrapPoint(const CVector3& p) const {
    CVector3 out = p;
    for (int i = 0; i < 3; ++i) {
        // The extent e is a divisor below, so it must be positive. With bounds 0 and 10, -3 moves
        // up by ceil(0.3) = 1 extent to 7, and 25 moves down by ceil(1.5) = 2 extents to 5.
        const float lo = minimum[i], hi = maximum[i], e = hi - lo;
        float& v = out[i];
        if (v < lo)
            v += std::ceil((lo - v) / e) * e;
        else if (v >= hi)
            v -= std::ceil((v - hi) / e) * e;
    }
    return out;
}

CVector3 CBoundingBox::RandomPoint() const {
    const CVector3 e = GetBoxSize();
    CVector3 out;
    for (int i = 0; i < 3; ++i) out[i] = minimum[i] + float(platform::rand()) / 32767.0f * e[i];
    return out;
}
