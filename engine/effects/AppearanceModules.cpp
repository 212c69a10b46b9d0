/*
 * Gives particles their spin, alpha, size, stretch and colour blend. ReadParameters turns a text
 * block into a byte blob, MeasureParameters checks how much of a stored blob belongs to the
 * module, and the init and update hooks read that blob by fixed offsets, so a layout change has to
 * be made in all of them together. Most modules keep no state of their own and work on the
 * particle record alone. The colour blend is the exception: it stores a colour pair per particle
 * index when a particle is born and reads the pair back on later updates.
 */
#include "engine/effects/AppearanceModules.h"

#include <algorithm>

#include "engine/core/Matrix33.h"
#include "engine/core/XForm.h"
#include "engine/effects/InitialValueModules.h"
#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/TimingFunctions.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/NormalTable.h"

using moduletext::Line;
using moduletext::Random01;

namespace {

constexpr float kTwoPi = 6.2831853f;
// Two four-byte colours and the 32-bit life flag come first, 4 + 4 + 4 = 12, and the timing
// expression fills the rest of the blob. The writes in the blend's ReadParameters must keep this
// sum.
constexpr size_t kBlendTimingOffset = 12;

int Trunc(float v) { return moduletext::TruncInt(v); }

// A colour picked between two bounds, each channel with its own draw.
CColor PickBetween(const CColor& a, const CColor& b) {
    // With four separate draws the result can lie anywhere between the bounds channel by channel,
    // not just on a straight blend from a to b. The bounds may come in either order: from 200 to
    // 100, a draw of 0.25 gives 175.
    CColor c;
    c.red = moduletext::ClampByte(Trunc(float(a.red) + (float(b.red) - float(a.red)) * Random01()));
    c.green = moduletext::ClampByte(Trunc(float(a.green) + (float(b.green) - float(a.green)) * Random01()));
    c.blue = moduletext::ClampByte(Trunc(float(a.blue) + (float(b.blue) - float(a.blue)) * Random01()));
    c.alpha = moduletext::ClampByte(Trunc(float(a.alpha) + (float(b.alpha) - float(a.alpha)) * Random01()));
    return c;
}

// A factor of 1 gives the start value and 0 the destination. With start 200, destination 100 and f
// 0.25, the step is 25 and the result 125.
uint8_t BlendChannel(uint8_t start, uint8_t destination, float f) {
    // The step is bounded first: a factor far outside 0..1 must not overflow the sum.
    const int step = std::clamp(Trunc((float(start) - float(destination)) * f), -255, 255);
    return moduletext::ClampByte(int(destination) + step);
}

void LifeFunctionComment(std::string& text, const char* second) {
    Line(text, "  // Specify a function whose range is the particle life (0 to 1) and");
    // The caller's line is passed as an argument and not as the format, so a percent sign in it
    // would be printed as it is.
    Line(text, "%s", second);
}

void UsageLine(std::string& text) {
    // AppendFunctionUsage adds to the string directly, so the indent and the CR LF line end are
    // added by hand around it.
    text += "  ";
    AppendFunctionUsage(text);
    text += "\r\n";
}

}  // namespace

// --- Rotations ---

namespace {
constexpr moduletext::FlagKeyword kRotationFlags[] = {
    {"LinkRotationSpeedToLinearSpeed", RotationFlags::LinkRotationSpeedToLinearSpeed,
     "specify to scale rotational speed up with particle linear speed."},
};
}  // namespace

// Fixes the 16-byte layout that the other rotation methods rely on: minimum at 0, maximum at 4,
// velocity per speed at 8, flags at 12. C3DParticleRotation inherits it unchanged.
void C2DParticleRotation::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutF32(out, ReadTextFloat(block, "MinInitialRotationalVelocity"));
    pbytes::PutF32(out, ReadTextFloat(block, "MaxInitialRotationalVelocity"));
    pbytes::PutF32(out, ReadTextFloat(block, "RotationalVelocityPerSpeed"));
    pbytes::PutU32(out, moduletext::ReadFlags(block, kRotationFlags));
}

void C2DParticleRotation::WriteParameters(const uint8_t* blob, std::string& text) const {
    Line(text, "  MinInitialRotationalVelocity = %f // Radians per second (any direction)", double(pbytes::F32(blob, 0)));
    Line(text, "  MaxInitialRotationalVelocity = %f // Radians per second (any direction)", double(pbytes::F32(blob, 4)));
    Line(text, "  RotationalVelocityPerSpeed = %f // (optionally specify to link rotational velocity to speed)",
         double(pbytes::F32(blob, 8)));
    moduletext::WriteFlags(text, "  ", pbytes::U32(blob, 12), kRotationFlags);
}

bool C2DParticleRotation::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    return MeasureFixed(16, available, size);
}

float C2DParticleRotation::RandomSpeed(const uint8_t* blob) {
    const float lo = pbytes::F32(blob, 0), hi = pbytes::F32(blob, 4);
    float speed = lo + (hi - lo) * Random01();
    if (Random01() < 0.5f) speed = -speed;
    return speed;
}

void C2DParticleRotation::InitParticles(CParticleSystem&, const uint8_t* blob, ParticleRecord& particle, uint32_t,
                                        const CXForm&, const CVector3&, CBoundedObject*) {
    // The linked spin is worked out from the velocity the particle has now, so whatever sets the
    // velocity must have run before this module.
    if (pbytes::U32(blob, 12) & RotationFlags::LinkRotationSpeedToLinearSpeed) {
        // Stands in for the camera's row 1 when there is no world, active camera or view.
        CVector3 left(0.0f, 1.0f, 0.0f);
        if (CGameWorld* world = GetCurrentWorld())
            if (CGenericCam* camera = world->GetActiveCamera(); camera && camera->view) left = camera->view->row[1];
        // The dot product keeps its sign, so particles moving to opposite sides of the view spin
        // in opposite directions. The value is taken once, at birth, and later camera turns don't
        // change it.
        particle.angularSpeed = particle.velocity.Dot(left) * pbytes::F32(blob, 8);
    } else {
        particle.angularSpeed = RandomSpeed(blob);
    }
    particle.angle = kTwoPi * Random01();
}

void C2DParticleRotation::UpdateParticles(CParticleSystem& system, const uint8_t*, float dt) {
    // The angle is summed without being wrapped, so readers of it must accept values beyond one
    // full turn.
    system.ForEachActive([&](ParticleRecord& p, int32_t) { p.angle += dt * p.angularSpeed; });
}

// Replaces the 2D version without calling it. The linked speed uses the length of the velocity
// rather than its part along a view axis, so its sign is that of the per-speed factor. The
// orientation starts as the emitter's rotation, stored row by row in nine floats.
void C3DParticleRotation::InitParticles(CParticleSystem&, const uint8_t* blob, ParticleRecord& particle, uint32_t,
                                        const CXForm& emit, const CVector3&, CBoundedObject*) {
    if (pbytes::U32(blob, 12) & RotationFlags::LinkRotationSpeedToLinearSpeed)
        particle.angularSpeed = particle.velocity.ApproxLength() * pbytes::F32(blob, 8);
    else
        particle.angularSpeed = RandomSpeed(blob);
    particle.angle = 0.0f;
    particle.rotationAxis = RandomUnitVector();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) particle.orientation[r * 3 + c] = emit.row[r][c];
}

// Advances the orientation by a first-order step: the cross-product matrix of axis times speed,
// multiplied by the current rotation and scaled by dt, is added to that rotation.
void C3DParticleRotation::UpdateParticles(CParticleSystem& system, const uint8_t*, float dt) {
    system.ForEachActive([&](ParticleRecord& p, int32_t) {
        const CVector3 w = p.rotationAxis * p.angularSpeed;
        const TMatrix cross({0.0f, -w.z, w.y}, {w.z, 0.0f, -w.x}, {-w.y, w.x, 0.0f});
        TMatrix o({p.orientation[0], p.orientation[1], p.orientation[2]},
                  {p.orientation[3], p.orientation[4], p.orientation[5]},
                  {p.orientation[6], p.orientation[7], p.orientation[8]});
        TMatrix step = cross.Multiply(o);
        step.ScaleInPlace(dt);
        o.AddInPlace(step);
        // The added step lengthens the rows, and the error would build up from update to update. A
        // turn of 0.3 radians in one step can already stretch a row to about 1.044.
        o.Orthonormalize();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) p.orientation[r * 3 + c] = o.row[r][c];
    });
}

// --- Functions of life ---

void CLifeFunctionModule::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    // A null block is parsed as empty text. The expression is the whole blob, so it starts at byte
    // 0.
    ParseExpression(block ? block : "", out);
}

bool CLifeFunctionModule::MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const {
    // A measured size of 0 means that no usable expression fits in the available bytes, and the
    // record is refused.
    size = MeasureExpression(blob, available);
    return size != 0;
}

void CParticleAlphaFunction::WriteParameters(const uint8_t*, std::string& text) const {
    LifeFunctionComment(text, "  // whose value is the alpha channel of the color (0 to 255)");
    UsageLine(text);
}

// Replaces the alpha channel on each update and leaves red, green and blue alone. The value is
// truncated before it is clamped, so 127.9 becomes 127.
void CParticleAlphaFunction::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float) {
    // Values past the byte's range hold at its ends rather than wrapping round (256 stays opaque).
    system.ForEachActive(
        [&](ParticleRecord& p, int32_t) { p.color.alpha = moduletext::ClampByte(Trunc(EvaluateExpression(blob, p.life))); });
}

void CParticleGrowth::WriteParameters(const uint8_t*, std::string& text) const {
    LifeFunctionComment(text,
                        "  // whose value is the growth rate (in percent of current size per second. i.e. 1.0 is to "
                        "double every second) ");
    UsageLine(text);
}

// Growth compounds, because each update scales the size left by the one before. At rate 0.5 and dt
// 0.1 a size of 2 becomes 2.1, and the next update starts from 2.1.
void CParticleGrowth::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    system.ForEachActive(
        [&](ParticleRecord& p, int32_t) { p.size *= 1.0f + EvaluateExpression(blob, p.life) * dt; });
}

void CParticleSize::WriteParameters(const uint8_t*, std::string& text) const {
    LifeFunctionComment(text, "  // whose value is the size of the particles in meters");
    Line(text, "  // NOTE: this overrides any initial size or ParticleGrowth functions");
    UsageLine(text);
}

// Sets the size outright, so a change made earlier in the same update is lost.
void CParticleSize::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float) {
    system.ForEachActive([&](ParticleRecord& p, int32_t) { p.size = EvaluateExpression(blob, p.life); });
}

void CParticleSquashAndStretch::WriteParameters(const uint8_t*, std::string& text) const {
    LifeFunctionComment(text, "  // whose value is the stretch amount (height over width)");
    UsageLine(text);
}

void CParticleSquashAndStretch::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float) {
    system.ForEachActive([&](ParticleRecord& p, int32_t) { p.stretch = EvaluateExpression(blob, p.life); });
}

// --- ColorBlendFunction ---

void CParticleBlendFunction::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutColor(out, ReadTextColor(block, "DestColor1"));
    pbytes::PutColor(out, ReadTextColor(block, "DestColor2"));
    // The presence of the key is what counts; a value written after it is not looked at.
    // WriteParameters therefore puts comment slashes before the key when the flag is clear.
    pbytes::PutU32(out, HasTextKey(block, "BlendOverParticleLife") ? 1u : 0u);
    std::string timing;
    ReadTextBlock(block, "Timing", timing);
    ParseExpression(timing, out);
}

void CParticleBlendFunction::WriteParameters(const uint8_t* blob, std::string& text) const {
    const CColor a = pbytes::Color(blob, 0), b = pbytes::Color(blob, 4);
    Line(text, "  %sBlendOverParticleLife // specify to blend over particle life, else blend over global game time.",
         blob[8] ? "" : "//");
    Line(text, "  DestColor1 = %i, %i, %i, %i // destination color range 1", a.red, a.green, a.blue, a.alpha);
    Line(text, "  DestColor2 = %i, %i, %i, %i // destination color range 1", b.red, b.green, b.blue, b.alpha);
    Line(text, "  // Timing Function specified below.");
    Line(text, "  Timing = { ");
    UsageLine(text);
    Line(text, "  }");
}

bool CParticleBlendFunction::MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const {
    // Must come before the subtraction below, which is unsigned and would wrap to a huge length
    // for a record shorter than 12 bytes.
    if (available < kBlendTimingOffset) return false;
    const size_t timing = MeasureExpression(blob + kBlendTimingOffset, available - kBlendTimingOffset);
    size = kBlendTimingOffset + timing;
    return timing != 0;
}

// Captures the particle's colour as the start of the blend, so modules that set the initial colour
// must run first. A reused index overwrites the pair of the particle that had it before.
void CParticleBlendFunction::InitParticles(CParticleSystem&, const uint8_t* blob, ParticleRecord& particle,
                                           uint32_t index, const CXForm&, const CVector3&, CBoundedObject*) {
    if (index >= pairs.size()) pairs.resize(size_t(index) + 1);
    pairs[index] = {particle.color, PickBetween(pbytes::Color(blob, 0), pbytes::Color(blob, 4))};
}

void CParticleBlendFunction::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float) {
    const uint8_t* timing = blob + kBlendTimingOffset;
    const bool overLife = blob[8] != 0;
    // Blending over system age gives the same factor for all particles, so it is evaluated once,
    // outside the loop.
    const float ageValue = overLife ? 0.0f : EvaluateExpression(timing, system.age);
    system.ForEachActive([&](ParticleRecord& p, int32_t index) {
        // A particle whose index was never passed to InitParticles may have no pair, and its
        // colour is left as it is.
        if (size_t(index) >= pairs.size()) return;
        const float f = overLife ? EvaluateExpression(timing, p.life) : ageValue;
        const CColor& s = pairs[size_t(index)].first;
        const CColor& d = pairs[size_t(index)].second;
        // Each update blends from the stored start colour, not from the current one, so the blend
        // does not compound. Alpha is written too, replacing what an earlier module set.
        p.color.red = BlendChannel(s.red, d.red, f);
        p.color.green = BlendChannel(s.green, d.green, f);
        p.color.blue = BlendChannel(s.blue, d.blue, f);
        p.color.alpha = BlendChannel(s.alpha, d.alpha, f);
    });
}
