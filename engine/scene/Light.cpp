/*
 * Computes how strongly ambient, directional, point and spot lights reach a point and what colour
 * they add there. Setup stores ranges with their reciprocals and an enclosing box.
 * ComputeInfluence tests reach, shadow and falloff and leaves its result in weight, which the
 * GetColorAt methods multiply into the colour. Since weight is shared state of the light,
 * ComputeInfluence has to run for the same point and transform just before GetColorAt, and one
 * light cannot serve two threads at once.
 */
#include "engine/scene/Light.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/core/Color.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"

namespace {
constexpr float kDefaultRange = 8000.0f;
constexpr float kShadowRayStep = 0.5f;
constexpr float kTwoPi = 6.2831853f;

// The half size is half an edge, so the cube just encloses a sphere of that radius.
CBoundingBox CubeAbout(const CVector3& c, float half) {
    return CBoundingBox({c.x - half, c.y - half, c.z - half}, {c.x + half, c.y + half, c.z + half});
}
}  // namespace

void CLight::CommonSetup(const CVector3& c, int32_t k) {
    colour = c;
    kind = k;
    // Until the first ComputeInfluence the light counts as full strength.
    weight = 1.0f;
    flags = kLightObjectFlags;
}

bool CLight::ShadowRayBlocked(COctree* octree, const CVector3& start, const CVector3& end, bool exact,
                              uint32_t occluderFlags) {
    // Without an octree there is nothing to march through, so the light counts as unblocked.
    if (!octree) return false;
    RayInfo ray(start, end);
    ray.flags = exact ? 0xA1u : 0x1u;
    CBoundedObject* hit = nullptr;
    return octree->MarchRay(ray, &hit, occluderFlags, false, kShadowRayStep, 0);
}

uint32_t CLight::DebugColour() const {
    CColor c;
    c.SetFromFloats(colour.x, colour.y, colour.z);
    return c.ToArgb();
}

// --- Ambient ---

void CAmbientLight::Setup(const CVector3& c, const CBoundingBox& b, uint32_t flagWord, float prio) {
    CommonSetup(c, LightKind::Ambient);
    box = b;
    lightFlags = flagWord;
    priority = prio;
}

float CAmbientLight::ComputeInfluence(float x, float y, float z, COctree*, const CXForm&, bool, uint32_t) {
    // The bounds are sorted per axis and inclusive, so a box with swapped corners still works and
    // a point on a face is inside.
    auto between = [](float v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); };
    const bool inside = between(x, box.minimum.x, box.maximum.x) && between(y, box.minimum.y, box.maximum.y) &&
                        between(z, box.minimum.z, box.maximum.z);
    return weight = inside ? 1.0f : 0.0f;
}

CVector3& CAmbientLight::GetColorAt(CVector3& out, const CVector3&, const CVector3&, const CXForm&) {
    // ComputeInfluence does not look at the Enabled flag. A disabled light can therefore report a
    // weight, and it is this test that turns it black.
    if (!(lightFlags & LightFlags::Enabled) || weight == 0.0f) return out = CVector3();
    return out = colour * weight;
}

void CAmbientLight::DrawDebug(CRenderer* r) { DrawWireBox(r, box, DebugColour()); }

// --- Directional ---

void CDirectionalLight::Setup(const CVector3& c, const CVector3& position, const CVector3& direction,
                              uint32_t flagWord, float oLength, float iLength, float oRadius, float iRadius) {
    CommonSetup(c, LightKind::Directional);
    lightFlags = flagWord;
    if (flagWord & LightFlags::ExplicitRanges) {
        // Capping inner by outer keeps the differences below from going negative.
        iLength = std::min(iLength, oLength);
        iRadius = std::min(iRadius, oRadius);
    } else {
        // Equal inner and outer values leave no falloff band: full strength up to 8000, nothing
        // beyond.
        oLength = iLength = oRadius = iRadius = kDefaultRange;
    }
    outerLength = oLength, innerLength = iLength, outerRadius = oRadius, innerRadius = iRadius;
    CXForm t(position);
    // TurnToward is given a point to face, so the direction is added to the position.
    t.TurnToward(position + direction, false);
    // The world transform read below for the box depends on this, so it has to be set first.
    SetLocalTransform(t, 0);
    outerRadiusSquared = outerRadius * outerRadius;
    innerRadiusSquared = innerRadius * innerRadius;
    radiusDifference = outerRadius - innerRadius;
    lengthDifference = outerLength - innerLength;
    // A band without width gets 0 instead of a division by zero; ComputeInfluence then skips that
    // falloff.
    inverseRadiusDifference = radiusDifference > 0.0f ? 1.0f / radiusDifference : 0.0f;
    inverseLengthDifference = lengthDifference > 0.0f ? 1.0f / lengthDifference : 0.0f;
    const CXForm& w = GetWorldTransform();
    // Cubes about both ends of the axis enclose the lit cylinder. Radius 10 and length 100 along x
    // from the origin give x from -10 to 110 and y and z from -10 to 10.
    box = CubeAbout(w.translation, outerRadius);
    box.GrowToBox(CubeAbout(w.translation + w.row[0] * outerLength, outerRadius));
}

float CDirectionalLight::ComputeInfluence(float x, float y, float z, COctree* octree, const CXForm& t, bool exact,
                                          uint32_t occluderFlags) {
    const CVector3 p(x, y, z);
    // In the light's own frame x runs along the beam, and y and z give the distance from its axis.
    const CVector3 q = t.InverseTransformPoint(p);
    const float r2 = q.y * q.y + q.z * q.z;
    if (q.x < 0.0f || q.x > outerLength || r2 > outerRadiusSquared) return weight = 0.0f;
    weight = 1.0f;
    if ((lightFlags & LightFlags::CastsShadows) && octree) {
        const CVector3& a = t.row[0];
        // The ray runs parallel to the beam back to the plane through the light's origin. It
        // starts 0.005 off the point, so that the lit surface does not block itself.
        if (ShadowRayBlocked(octree, p - a * 0.005f, p - a * q.x, exact, occluderFlags)) weight = 0.0f;
    }
    if (weight > 0.0f) {
        // The two falloffs are linear and multiply. With radii 10 and 20 and lengths 100 and 200,
        // a point 15 off the axis and 150 along it gets 0.5 * 0.5 = 0.25.
        if (r2 > innerRadiusSquared && radiusDifference > 0.0f)
            weight *= 1.0f - (std::sqrt(r2) - innerRadius) * inverseRadiusDifference;
        if (q.x > innerLength && lengthDifference > 0.0f)
            weight *= 1.0f - (q.x - innerLength) * inverseLengthDifference;
    }
    return weight;
}

CVector3& CDirectionalLight::GetColorAt(CVector3& out, const CVector3& normal, const CVector3&, const CXForm& t) {
    if (!(lightFlags & LightFlags::Enabled) || weight == 0.0f) return out = CVector3();
    // The axis points away from the light, so a surface facing it has a negative dot product.
    // Surfaces turned away get black.
    const float c = normal.Dot(t.row[0]);
    return out = c < 0.0f ? colour * (weight * -c) : CVector3();
}

void CDirectionalLight::DrawDebug(CRenderer* r) {
    if (!r) return;
    const uint32_t colourWord = DebugColour();
    DrawWireBox(r, box, colourWord);
    const CXForm& w = GetWorldTransform();
    for (float length : {outerLength, innerLength}) {
        const CVector3 end = w.translation + w.row[0] * length;
        for (const CVector3& centre : {w.translation, end})
            DrawWireArc(r, centre, w.row[1], w.row[2].x, w.row[2].y, w.row[2].z, innerRadius, 0.0f, kTwoPi,
                        colourWord);
        for (const CVector3& side : {w.row[1], -w.row[1], w.row[2], -w.row[2]})
            r->DrawLine(w.translation + side * innerRadius, end + side * innerRadius, colourWord);
    }
}

// --- Point ---

void CPointLight::CacheRanges() {
    innerRangeSquared = innerRange * innerRange;
    outerRangeSquared = outerRange * outerRange;
    // Point lights fade over the squared distance, which saves a square root; spot lights use the
    // linear difference below. Both reciprocals are 0 when the ranges are equal.
    squaredDifference = outerRangeSquared - innerRangeSquared;
    inverseSquaredDifference = squaredDifference > 0.0f ? 1.0f / squaredDifference : 0.0f;
    inverseRangeDifference = outerRange != innerRange ? 1.0f / (outerRange - innerRange) : 0.0f;
}

void CPointLight::Setup(const CVector3& c, const CVector3& position, uint32_t flagWord, float oRange, float iRange,
                        uint32_t falloffKind) {
    CommonSetup(c, LightKind::Point);
    lightFlags = flagWord;
    SetLocalTransform(CXForm(position), 0);
    falloff = falloffKind;
    const bool explicitRanges = (flagWord & LightFlags::ExplicitRanges) != 0;
    // Without an explicit positive range the reach is ten times the brightest channel: colour
    // (0.5, 0.8, 0.3) reaches 8.
    outerRange = explicitRanges && oRange > 0.0f ? oRange : 10.0f * std::max({c.x, c.y, c.z});
    innerRange = explicitRanges ? iRange : 100000.0f;
    // Without explicit ranges this brings 100000 down to the outer range, so the light has no
    // fade. CacheRanges must come after it.
    innerRange = std::min(innerRange, outerRange);
    CacheRanges();
    box = CubeAbout(GetWorldTransform().translation, outerRange);
}

bool CPointLight::PointShadowed(COctree* octree, const CVector3& p, const CVector3& l, bool exact,
                                uint32_t occluderFlags) const {
    const float n = (p - l).ApproxLength();
    // The start moves about 0.005 toward the light so that the surface does not shadow itself. A
    // point at the light stays put, which avoids a division by zero.
    const CVector3 start = n != 0.0f ? p + (l - p) * (0.005f / n) : p;
    return ShadowRayBlocked(octree, start, l, exact, occluderFlags);
}

float CPointLight::ComputeInfluence(float x, float y, float z, COctree* octree, const CXForm& t, bool exact,
                                    uint32_t occluderFlags) {
    const CVector3 p(x, y, z), l = t.translation;
    const float d2 = (p - l).LengthSquared();
    if (d2 > outerRangeSquared) return weight = 0.0f;
    weight = 1.0f;
    if ((lightFlags & LightFlags::CastsShadows) && octree && PointShadowed(octree, p, l, exact, occluderFlags))
        weight = 0.0f;
    // With ranges 10 and 20, a point at distance 15 gets 1 - (225 - 100) / 300 = 0.58.
    if (weight > 0.0f && d2 > innerRangeSquared) weight *= 1.0f - (d2 - innerRangeSquared) * inverseSquaredDifference;
    return weight;
}

CVector3& CPointLight::GetColorAt(CVector3& out, const CVector3& normal, const CVector3& point, const CXForm& t) {
    if (!(lightFlags & LightFlags::Enabled) || weight == 0.0f) return out = CVector3();
    const CVector3 d = point - t.translation;
    // The vector is not normalised, so c is the cosine times the distance, and positive when the
    // surface faces away.
    const float c = normal.Dot(d);
    if (c > 0.0f) return out = CVector3();
    float f;
    // Dividing by the distance once leaves the bare cosine, and each further division adds one
    // power of falloff. Facing the light at distance 4, c is -4 and the kinds give about 1, 0.25
    // and 0.0625. Other kinds ignore both angle and distance.
    switch (falloff) {
    case 0:
    case 1: f = -c / d.ApproxLength(); break;
    case 2: f = -c / d.LengthSquared(); break;
    case 3: {
        const float n = d.ApproxLength();
        f = -c / (n * n * n);
        break;
    }
    default: f = 1.0f; break;
    }
    // A point exactly at the light has no direction: it gets nothing.
    if (!std::isfinite(f)) return out = CVector3();
    return out = colour * (weight * f);
}

void CPointLight::DrawDebug(CRenderer* r) {
    const uint32_t colourWord = DebugColour();
    const CXForm& w = GetWorldTransform();
    DrawWireCross(r, w.translation, 1.0f, colourWord);
    DrawWireBox(r, box, colourWord);
    DrawWireSphere(r, w, innerRange, colourWord);
    DrawWireSphere(r, w, outerRange, colourWord);
}

// --- Spot ---

void CSpotLight::Setup(const CVector3& c, const CXForm& transform, float oRange, float iRange, float outerAngle,
                       float innerAngle, uint32_t falloffKind, uint32_t flagWord) {
    CommonSetup(c, LightKind::Spot);
    SetLocalTransform(transform, 1);
    // The outer range is settled first because it is the upper limit for the inner one.
    outerRange = std::clamp(oRange, 0.0f, FLT_MAX);
    innerRange = std::clamp(iRange, 0.0f, outerRange);
    CacheRanges();
    outerAngle = std::clamp(outerAngle, 1.0f, 179.0f);
    innerAngle = std::min(std::max(innerAngle, 0.0f), outerAngle);
    // The angles come in as full cone angles in degrees; the factor is pi / 360, so 90 becomes a
    // half angle of 0.785 radians.
    outerHalfAngle = outerAngle * 0.008726646f;
    innerHalfAngle = innerAngle * 0.008726646f;
    angleDifference = outerHalfAngle - innerHalfAngle;
    inverseAngleDifference = angleDifference > 0.0f ? 1.0f / angleDifference : 0.0f;
    falloff = falloffKind;
    lightFlags = flagWord;
    const CVector3 top = transform.translation;
    box = CBoundingBox(top, top);
    // Starting from the apex, the box grows over rings of directions at full range, from the
    // cone's edge inward in steps of 0.2 radians. A half angle of 0.785 gives rings at 0.785,
    // 0.585, 0.385 and 0.185, and the edge ring is sampled even for the narrowest cone.
    for (float b = outerHalfAngle;; b -= 0.2f) {
        for (float a = 0.0f; a < kTwoPi; a += 0.2f) {
            const CVector3 dir = transform.row[0] * std::cos(b) +
                                 (transform.row[1] * std::cos(a) + transform.row[2] * std::sin(a)) * std::sin(b);
            box.GrowToPoint(top + dir * outerRange);
        }
        if (!(b - 0.2f > 0.0f)) break;
    }
}

float CSpotLight::ComputeInfluence(float x, float y, float z, COctree* octree, const CXForm& t, bool exact,
                                   uint32_t occluderFlags) {
    const CVector3 p(x, y, z), l = t.translation;
    const float n = (p - l).ApproxLength();
    if (n > outerRange) return weight = 0.0f;
    CVector3 d = p - l;
    const float length = d.Length();
    // A point at the apex keeps a zero vector, whose angle comes out as 90 degrees. That lies
    // outside the widest half angle of 89.5, so its weight is 0.
    if (length != 0.0f) d /= length;
    // Rounding can push the dot product just past 1, for which acos would return NaN.
    const float angle = std::acos(std::clamp(t.row[0].Dot(d), -1.0f, 1.0f));
    // Between half angles 0.4 and 0.8 an angle of 0.6 gives 0.5. When both are equal the blend is
    // never reached.
    if (angle >= outerHalfAngle)
        weight = 0.0f;
    else if (angle <= innerHalfAngle)
        weight = 1.0f;
    else
        weight = 1.0f - (angle - innerHalfAngle) * inverseAngleDifference;
    // The shadow ray comes after the cone test, so points outside the cone cost no march.
    if (weight > 0.0f && (lightFlags & LightFlags::CastsShadows) && octree &&
        PointShadowed(octree, p, l, exact, occluderFlags))
        weight = 0.0f;
    // This fade is linear in distance, unlike the point light's: ranges 10 and 20 give 0.5 at 15.
    if (weight > 0.0f && n > innerRange) weight *= 1.0f - (n - innerRange) * inverseRangeDifference;
    return weight;
}

void CSpotLight::DrawDebug(CRenderer* r) {
    if (!r) return;
    const uint32_t colourWord = DebugColour();
    DrawWireBox(r, box, colourWord);
    const CXForm& w = GetWorldTransform();
    const float reach = innerRange;
    for (float t : {innerHalfAngle, outerHalfAngle}) {
        // Each circle joins the points at the given reach and angle. At 30 degrees and reach 10 it
        // lies 8.66 along the axis with radius 5.
        const CVector3 cap = w.translation + w.row[0] * (std::cos(t) * reach);
        const float radius = std::sin(t) * reach;
        DrawWireArc(r, cap, w.row[1], w.row[2].x, w.row[2].y, w.row[2].z, radius, 0.0f, kTwoPi, colourWord);
        DrawWireArc(r, w.translation, w.row[0], w.row[1].x, w.row[1].y, w.row[1].z, reach, -t, t, colourWord);
        DrawWireArc(r, w.translation, w.row[0], w.row[2].x, w.row[2].y, w.row[2].z, reach, -t, t, colourWord);
        for (const CVector3& side : {w.row[1], -w.row[1], w.row[2], -w.row[2]})
            r->DrawLine(w.translation, cap + side * radius, colourWord);
    }
}

// --- Default lights ---

CAmbientLight& GetDefaultAmbientLight() {
    // One shared object is built on the first call and returned by reference, so a caller's change
    // stays for later callers.
    static CAmbientLight light;
    static bool set = false;
    if (!set) {
        set = true;
        light.Setup({0.1f, 0.1f, 0.1f}, CubeAbout(CVector3(), 100000.0f), LightFlags::Enabled, 0.0f);
    }
    return light;
}

CDirectionalLight& GetDefaultDirectionalLight(int which) {
    static CDirectionalLight lights[2];
    static bool set = false;
    if (!set) {
        set = true;
        // With the standard reach of 8000 these suns, 100000 away, would light nothing a level
        // holds; they reach across the whole world instead, as the ambient light does.
        constexpr float kReach = 400000.0f;
        lights[0].Setup({0.99f, 0.98f, 0.73f}, {0.0f, 100000.0f, 100000.0f}, {0.0f, -1.0f, -1.0f},
                        LightFlags::Enabled | LightFlags::ExplicitRanges, kReach, kReach, kReach, kReach);
        // ExplicitRanges was needed only to make Setup accept kReach instead of 8000, so it is
        // dropped again here.
        lights[0].lightFlags = LightFlags::Enabled;
        lights[1].Setup({0.3f, 0.3f, 0.2f}, {0.0f, 0.0f, 100000.0f}, {0.0f, 0.0f, -1.0f}, LightFlags::ExplicitRanges,
                        kReach, kReach, kReach, kReach);
        // Without Enabled the second light yields black from GetColorAt until a caller sets the
        // flag.
        lights[1].lightFlags = 0;
    }
    // Any index other than 0 selects the second light.
    return lights[which ? 1 : 0];
}
