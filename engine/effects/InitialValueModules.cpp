/*
 * Gives each new particle its starting size, life rate, colour, mass and velocity through three
 * modules. Each one turns its text block into a packed parameter blob, turns the blob back into
 * text, states the blob's size and applies the blob to a particle. The methods agree only through
 * byte offsets, so a field added in one must be added in the others. The modules also meet in the
 * particle: mass may be taken from the size and velocity may be scaled by the inverse mass, so the
 * order in which they run changes the result.
 */
#include "engine/effects/InitialValueModules.h"

#include <algorithm>
#include <utility>

#include "engine/core/XForm.h"
#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleGenerator.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/scene/NormalTable.h"

using moduletext::Line;
using moduletext::Random01;

namespace {

// A variance can turn a particle's life rate to 0 or below, and such a particle would never
// die; it lives at most this many times the template's lifespan instead.
constexpr float kSmallestLifeFactor = 0.1f;


// The negated test sends a value that is not a number to the lower bound too.
float Clamp(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v <= hi ? v : hi;
}

}  // namespace

// --- InitialVariance ---

void CInitialVariance::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutF32(out, ReadTextFloat(block, "SizeVariance"));
    const float life = ReadTextFloat(block, "LifeVariance");
    // Stored as a negative reciprocal, which InitParticles multiplies by its draw and adds to 1. A
    // LifeVariance of 4 is kept as -0.25, and WriteParameters inverts it back to 4. Zero stays
    // zero in both directions, to avoid the division.
    pbytes::PutF32(out, life != 0.0f ? -1.0f / life : 0.0f);
    pbytes::PutColor(out, ReadTextColor(block, "Color1"));
    pbytes::PutColor(out, ReadTextColor(block, "Color2"));
}

void CInitialVariance::WriteParameters(const uint8_t* blob, std::string& text) const {
    const float stored = pbytes::F32(blob, 4);
    const CColor a = pbytes::Color(blob, 8), b = pbytes::Color(blob, 12);
    Line(text, "  SizeVariance = %f // maximum percent variance to the initial particle size.",
         double(pbytes::F32(blob, 0)));
    Line(text, "  LifeVariance = %f // maximum percent variance to the particle's life.",
         stored != 0.0f ? -1.0 / double(stored) : 0.0);
    Line(text, "  Color1 = %i, %i, %i, %i // color bound 1", a.red, a.green, a.blue, a.alpha);
    Line(text, "  Color2 = %i, %i, %i, %i // color bound 2 (actual color can be anwhere between color1 and color2)",
         b.red, b.green, b.blue, b.alpha);
}

// Two floats and two colours of four bytes each; has to follow what ReadParameters writes.
bool CInitialVariance::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    return MeasureFixed(16, available, size);
}

void CInitialVariance::InitParticles(CParticleSystem&, const uint8_t* blob, ParticleRecord& particle, uint32_t,
                                     const CXForm&, const CVector3&, CBoundedObject*) {
    // A stored -0.25 with a draw of 1 gives a factor of 0.75, so the life rate drops and the
    // particle lives longer. A stored -2 (LifeVariance 0.5) with the same draw gives -1, which the
    // next line raises to 0.1. Particles whose rate is already 0 or below are left out of that
    // floor.
    float factor = 1.0f + Random01() * pbytes::F32(blob, 4);
    if (particle.lifeRate > 0.0f && !(factor >= kSmallestLifeFactor)) factor = kSmallestLifeFactor;
    particle.lifeRate *= factor;
    // A variance of 0.5 with a draw of 0.5 makes the particle 1.25 times as large.
    particle.size *= 1.0f + Random01() * pbytes::F32(blob, 0);
    const CColor a = pbytes::Color(blob, 8), b = pbytes::Color(blob, 12);
    // Each channel has its own draw, so the result can lie anywhere in the box between the two
    // colours and not just on the line from one to the other.
    const float red = float(a.red) + (float(b.red) - float(a.red)) * Random01();
    const float green = float(a.green) + (float(b.green) - float(a.green)) * Random01();
    const float blue = float(a.blue) + (float(b.blue) - float(a.blue)) * Random01();
    const float alpha = float(a.alpha) + (float(b.alpha) - float(a.alpha)) * Random01();
    CColor& c = particle.color;
    // The drawn colour tints the one the particle already has. Because the divisor is 256, white
    // on white gives 255 * 255 / 256, about 254, so even a white tint darkens slightly.
    c.red = moduletext::ClampByte(float(c.red) * float(int(red)) / 256.0f);
    c.green = moduletext::ClampByte(float(c.green) * float(int(green)) / 256.0f);
    c.blue = moduletext::ClampByte(float(c.blue) * float(int(blue)) / 256.0f);
    c.alpha = moduletext::ClampByte(float(c.alpha) * float(int(alpha)) / 256.0f);
}

// --- InitialMass ---

void CInitialMass::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    float mass = ReadTextFloat(block, "DefaultMass");
    // The negated tests also catch a value that is not a number. With all three masses above zero,
    // the reciprocals stored below never divide by zero.
    if (!(mass > 0.0f)) mass = 1.0f;
    float lo = ReadTextFloat(block, "MinMass"), hi = ReadTextFloat(block, "MaxMass");
    if (!(lo > 0.0f)) lo = 1.0f;
    if (!(hi > 0.0f)) hi = 1.0f;
    // Bounds may come in either order once the defaults are in: a MinMass of 5 with a MaxMass of 0
    // turns into 5 and 1, and is stored as 1 to 5.
    if (hi < lo) std::swap(lo, hi);
    pbytes::PutF32(out, mass);
    // The key's presence sets the flag; no value is read for it.
    pbytes::PutU32(out, HasTextKey(block, "LinkMassToSize") ? 1u : 0u);
    pbytes::PutF32(out, lo);
    pbytes::PutF32(out, hi);
    // Reciprocals are kept beside the masses so that no particle has to divide for its bounds. The
    // plain masses at bytes 8 and 12 serve only to write the text again.
    pbytes::PutF32(out, 1.0f / lo);
    pbytes::PutF32(out, 1.0f / hi);
}

void CInitialMass::WriteParameters(const uint8_t* blob, std::string& text) const {
    Line(text,
         "  DefaultMass = %f // default mass (used when linking mass to size to compare agains the default size)",
         double(pbytes::F32(blob, 0)));
    Line(text,
         "  %sLinkMassToSize // specify to link mass to the square of the particle size, else random between min "
         "and max.",
         blob[4] ? "" : "//");
    Line(text, "  MinMass = %f", double(pbytes::F32(blob, 8)));
    Line(text, "  MaxMass = %f", double(pbytes::F32(blob, 12)));
}

bool CInitialMass::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    return MeasureFixed(24, available, size);
}

void CInitialMass::InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle, uint32_t,
                                 const CXForm&, const CVector3&, CBoundedObject*) {
    const float inverseMin = pbytes::F32(blob, 16), inverseMax = pbytes::F32(blob, 20);
    if (!blob[4]) {
        // Uniform in inverse mass and not in mass: between masses 1 and 4 the middle draw gives
        // 0.625, a mass of 1.6, so lighter particles are favoured.
        particle.inverseMass = inverseMax + (inverseMin - inverseMax) * Random01();
        return;
    }
    const float d = system.GetTemplate().defaultParticleSize;
    const float s = particle.size;
    // The mass grows with the square of size over default size. With a default mass of 1, a
    // particle twice the default size has mass 4 and so an inverse of 0.25. The bounds swap roles,
    // since the largest mass gives the smallest inverse. The size is the particle's current one,
    // so a size variance counts only if it was applied earlier.
    particle.inverseMass = Clamp(d * d / (pbytes::F32(blob, 0) * s * s), inverseMax, inverseMin);
}

// --- InitialVelocity ---

namespace {
constexpr moduletext::FlagKeyword kInitialVelocityFlags[] = {
    {"RelativeEmitDirection", InitialVelocityFlags::RelativeEmitDirection,
     "specify to have velocity be relative to the emitter direction."},
    {"RelativeEmitVelocity", InitialVelocityFlags::RelativeEmitVelocity,
     "specify to have velocity be relative to emitter velocity."},
    {"CalculateAsImpulse", InitialVelocityFlags::CalculateAsImpulse,
     "calculate as an impules. (INITIAL MASS MUST COME FIRST IF THIS IS USED!!!)"},
};
}  // namespace

// Writes flags at byte 0, offset at 4, dimensions at 16, variance at 28 and geometry type at 32,
// 36 bytes in all; the methods below read by these positions.
void CInitialVelocity::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutU32(out, moduletext::ReadFlags(block, kInitialVelocityFlags));
    pbytes::PutVector(out, ReadTextVector(block, "BoundaryOffset"));
    pbytes::PutVector(out, ReadTextVector(block, "BoundaryDimensions"));
    pbytes::PutF32(out, ReadTextFloat(block, "BoundaryVariance"));
    pbytes::PutU32(out, GeometryTypeFromName(ReadTextString(block, "GeometryType")));
}

void CInitialVelocity::WriteParameters(const uint8_t* blob, std::string& text) const {
    const uint32_t f = pbytes::U32(blob, 0);
    const CVector3 o = pbytes::Vector(blob, 4), d = pbytes::Vector(blob, 16);
    Line(text, "  BoundaryOffset = %f, %f, %f // lower left coordinate of emit region", double(o.x), double(o.y),
         double(o.z));
    Line(text, "  BoundaryDimensions = %f, %f, %f // size of emit region", double(d.x), double(d.y), double(d.z));
    Line(text, "  BoundaryVariance = %f // random offset in meters to the boundary", double(pbytes::F32(blob, 28)));
    Line(text, "  GeometryType = %s // %s", GetGeometryTypeName(pbytes::U32(blob, 32)), kGeometryTypeChoices);
    Line(text, "  // Flags (specify without '//' to enable).");
    moduletext::WriteFlags(text, "  ", f, kInitialVelocityFlags);
}

bool CInitialVelocity::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    return MeasureFixed(36, available, size);
}

void CInitialVelocity::InitParticles(CParticleSystem& system, const uint8_t* blob, ParticleRecord& particle,
                                     uint32_t, const CXForm& emit, const CVector3& emitterVelocity,
                                     CBoundedObject*) {
    const uint32_t f = pbytes::U32(blob, 0);
    const CVector3 o = pbytes::Vector(blob, 4), d = pbytes::Vector(blob, 16);
    const CVector3 u = SampleGeometry(pbytes::U32(blob, 32));
    // The shape's sample is stretched by the dimensions and then shifted by the offset, each axis
    // on its own. An offset of (-1, 0, 2), dimensions of (2, 0, 3) and a sample of (0.5, 0, 1)
    // give (0, 0, 5).
    CVector3 v(o.x + u.x * d.x, o.y + u.y * d.y, o.z + u.z * d.z);
    const float variance = pbytes::F32(blob, 28);
    if (variance != 0.0f) {
        const CVector3 w = RandomUnitVector();
        // Pushes the velocity in a random direction by the drawn part of the variance; at zero the
        // step is skipped and no random numbers are used up.
        v += w * (Random01() * variance);
    }
    // Records shorter than 48 bytes skip the scaling, and the value is then used as a plain
    // velocity. With an inverse mass of 0.25, an impulse of 8 becomes a speed of 2.
    if ((f & InitialVelocityFlags::CalculateAsImpulse) && system.GetRecordSize() >= 48) v *= particle.inverseMass;
    if (f & InitialVelocityFlags::RelativeEmitDirection) v = emit.RotateVector(v);
    // Added after the mass scaling and the rotation, so the emitter's own motion is neither
    // divided by the mass nor turned.
    if (f & InitialVelocityFlags::RelativeEmitVelocity) v += emitterVelocity;
    // The emit scalar scales everything, the emitter's share included, so a scalar of 0 leaves the
    // particle at rest.
    particle.velocity = v * system.emitScalar;
}
