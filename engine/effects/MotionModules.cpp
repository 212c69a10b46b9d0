/*
 * Moves particles and changes their velocities on each update. The accelerations and the drag
 * write only p.velocity, and CPositionUpdater is what turns velocity into a change of position.
 * The planar, point and pole accelerations share one blob layout and the Timing helper, which
 * works out how strongly each particle is affected. The size of the system's particle record
 * decides whether velocity and inverse mass take part.
 */
#include "engine/effects/MotionModules.h"

#include "engine/effects/InitialValueModules.h"
#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/TimingFunctions.h"

using moduletext::Line;

namespace {

// Two vectors of 12 bytes and a flag word of 4 come first; the timing expression, whose length
// varies, takes the rest.
constexpr size_t kTimingOffset = 28;

// The point of the unbounded line through a and b nearest to p (a when they coincide).
CVector3 ClosestOnLine(const CVector3& a, const CVector3& b, const CVector3& p) {
    const CVector3 ab = b - a;
    const float length = ab.LengthSquared();
    // Written as a negation so that a NaN length also returns a.
    if (!(length > 0.0f)) return a;
    // The fraction is not held to 0..1: for a = (0,0,0), b = (2,0,0) and p = (3,5,0) it is 6 / 4 =
    // 1.5, giving (3,0,0), beyond b.
    return a + ab * ((p - a).Dot(ab) / length);
}

// The strength of an acceleration during one update. It points into the blob without copying, so
// it must not outlive the call that made it. The order of the fields matters: members are
// initialised as declared, and ageValue reads overLife.
struct Timing {
    const uint8_t* expr;
    bool overLife;
    bool force;
    float ageValue;
    float dt;

    // Timing by system age has one value for all particles, so it is evaluated once here; timing
    // by life is left to K. The force flag counts only when the record has at least 48 bytes, as K
    // would otherwise read p.inverseMass from a record too small for it.
    Timing(CParticleSystem& system, const uint8_t* blob, float step)
        : expr(blob + kTimingOffset),
          overLife((pbytes::U32(blob, 24) & AccelerationFlags::FunctionTimingToLife) != 0),
          force((pbytes::U32(blob, 24) & AccelerationFlags::CalculateAsForce) && system.GetRecordSize() >= 48),
          ageValue(overLife ? 0.0f : EvaluateExpression(blob + kTimingOffset, system.age)),
          dt(step) {}

    // The time step is already included, so callers must not multiply by dt again. A timing value
    // of 2, a dt of 0.5 and an inverse mass of 0.25 give 0.25 as a force and 1 otherwise.
    float K(const ParticleRecord& p) const {
        float k = (overLife ? EvaluateExpression(expr, p.life) : ageValue) * dt;
        if (force) k *= p.inverseMass;
        return k;
    }
};

}  // namespace

// --- PositionUpdater ---

namespace {
// ZeroVelocity has no keyword here: ReadParameters derives it from the vector, so it is not
// written out as text.
constexpr moduletext::FlagKeyword kPositionUpdaterFlags[] = {
    {"RelativeEmitDirection", PositionUpdaterFlags::RelativeEmitDirection,
     "specify to have velocity be relative to the emitter direction."},
    {"RelativeEmitVelocity", PositionUpdaterFlags::RelativeEmitVelocity,
     "specify to have velocity be relative to emitter velocity."},
};
constexpr moduletext::FlagKeyword kAccelerationFlags[] = {
    {"RelativeToEmitter", AccelerationFlags::RelativeToEmitter,
     "specifiy to have force vectors be relative to the emitter."},
    {"FunctionTimingToLife", AccelerationFlags::FunctionTimingToLife,
     "specify to have timing function be across particle life."},
    {"CalculateAsForce", AccelerationFlags::CalculateAsForce, "calculate as a force (i.e. divide by particle's mass)."},
};
}  // namespace

void CPositionUpdater::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    const CVector3 g = ReadTextVector(block, "GlobalVelocity");
    pbytes::PutVector(out, g);
    // Noting a zero vector once at reading time spares UpdateParticles a walk over the particles.
    pbytes::PutU32(out, moduletext::ReadFlags(block, kPositionUpdaterFlags) |
                            (g.IsZero() ? PositionUpdaterFlags::ZeroVelocity : 0u));
}

void CPositionUpdater::WriteParameters(const uint8_t* blob, std::string& text) const {
    const CVector3 g = pbytes::Vector(blob, 0);
    const uint32_t f = pbytes::U32(blob, 12);
    Line(text, "  GlobalVelocity = %f, %f, %f // velocity to be added to every particle.", double(g.x), double(g.y),
         double(g.z));
    moduletext::WriteFlags(text, "  ", f, kPositionUpdaterFlags);
}

bool CPositionUpdater::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    return MeasureFixed(16, available, size);
}

void CPositionUpdater::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    const uint32_t f = pbytes::U32(blob, 12);
    if (!(f & PositionUpdaterFlags::ZeroVelocity)) {
        CVector3 g = pbytes::Vector(blob, 0);
        // Rotated before the emitter's velocity is added, so that only the global velocity is
        // turned.
        if (f & PositionUpdaterFlags::RelativeEmitDirection) g = system.GetWorldTransform().RotateVector(g);
        if (f & PositionUpdaterFlags::RelativeEmitVelocity) g += system.emitterVelocity;
        // The same for every particle, so it is worked out once outside the loop.
        const CVector3 step = g * dt;
        system.ForEachActive([&](ParticleRecord& p, int32_t) { p.position += step; });
    }
    // Smaller records are taken to have no velocity, so p.velocity must not be touched for them.
    if (system.GetRecordSize() >= 44)
        system.ForEachActive([&](ParticleRecord& p, int32_t) { p.position += p.velocity * dt; });
}

// --- Accelerations ---

void CPlanarAcceleration::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutVector(out, ReadTextVector(block, "location"));
    pbytes::PutVector(out, ReadTextVector(block, "direction"));
    pbytes::PutU32(out, moduletext::ReadFlags(block, kAccelerationFlags));
    std::string timing;
    ReadTextBlock(block, "TimingFunction", timing);
    // Appended last because its length varies; the fixed fields keep their offsets.
    ParseExpression(timing, out);
}

void CPlanarAcceleration::WriteParameters(const uint8_t* blob, std::string& text) const {
    const CVector3 l = pbytes::Vector(blob, 0), d = pbytes::Vector(blob, 12);
    const uint32_t f = pbytes::U32(blob, 24);
    Line(text, "  Direction = %f, %f, %f ", double(d.x), double(d.y), double(d.z));
    Line(text, "  Location = %f, %f, %f ", double(l.x), double(l.y), double(l.z));
    moduletext::WriteFlags(text, "  ", f, kAccelerationFlags);
    Line(text, "  // timing function - allows acceleration amount to vary over time.");
    text += "TimingFunction = {";
    AppendFunctionUsage(text);
    text += "}\r\n";
}

bool CPlanarAcceleration::MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const {
    // Tested first, as the subtraction below would wrap around for a shorter blob.
    if (available < kTimingOffset) return false;
    const size_t timing = MeasureExpression(blob + kTimingOffset, available - kTimingOffset);
    size = kTimingOffset + timing;
    // A measure of 0 means there is no usable expression. With 40 bytes available and an
    // expression of 12, size is 40.
    return timing != 0;
}

void CPlanarAcceleration::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    // Used at its given length, so a longer direction accelerates harder; the location at offset 0
    // plays no part here.
    CVector3 a = pbytes::Vector(blob, 12);
    if (pbytes::U32(blob, 24) & AccelerationFlags::RelativeToEmitter)
        a = system.GetWorldTransform().InverseRotateVector(a);
    const Timing timing(system, blob, dt);
    system.ForEachActive([&](ParticleRecord& p, int32_t) { p.velocity += a * timing.K(p); });
}

// Pulls toward a fixed point, or toward the nearest point of a line when lineEnd is given; that
// point is found anew for each particle.
void CPlanarAcceleration::PullToward(CParticleSystem& system, const uint8_t* blob, float dt, const CVector3* point,
                                     const CVector3* lineEnd) {
    const Timing timing(system, blob, dt);
    system.ForEachActive([&](ParticleRecord& p, int32_t) {
        const CVector3 target = lineEnd ? ClosestOnLine(*point, *lineEnd, p.position) : *point;
        const CVector3 d = target - p.position;
        const float distance = d.ApproxLength();
        // Particles closer than their own size are left alone, which also avoids dividing by zero
        // at the target. Dividing by distance makes the pull equally strong at any range: with d =
        // (4,0,0), a distance of 4 and K = 0.5, the velocity gains (0.5,0,0).
        if (p.size < distance) p.velocity += d * (timing.K(p) / distance);
    });
}

void CPointAcceleration::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    CVector3 c = pbytes::Vector(blob, 0);
    // A location needs the emitter's translation as well as its rotation, hence TransformPoint.
    if (pbytes::U32(blob, 24) & AccelerationFlags::RelativeToEmitter) c = system.GetWorldTransform().TransformPoint(c);
    PullToward(system, blob, dt, &c, nullptr);
}

void CPoleAcceleration::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    CVector3 a = pbytes::Vector(blob, 0);
    // The direction only supplies a second point on the line. Its length does not affect the pull,
    // and a zero direction makes the pole act as a point.
    CVector3 b = a + pbytes::Vector(blob, 12);
    if (pbytes::U32(blob, 24) & AccelerationFlags::RelativeToEmitter) {
        const CXForm world = system.GetWorldTransform();
        a = world.TransformPoint(a);
        // Both points go through the full transform, so the line turns and moves with the emitter.
        b = world.TransformPoint(b);
    }
    PullToward(system, blob, dt, &a, &b);
}

// --- LinearDrag ---

void CParticleLinearDrag::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutF32(out, ReadTextFloat(block, "DragConstant"));
}

void CParticleLinearDrag::WriteParameters(const uint8_t* blob, std::string& text) const {
    Line(text,
         "  DragConstant = %d // drag constant (less than 0 = slow down, greater than 0 = speed up. Weights "
         "acceleration by current speed and inverse of mass.",
         moduletext::TruncInt(pbytes::F32(blob, 0)));
}

bool CParticleLinearDrag::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    return MeasureFixed(4, available, size);
}

void CParticleLinearDrag::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    // The part that is the same for all particles; each one's inverse mass is applied in the loop.
    const float k = dt * pbytes::F32(blob, 0);
    system.ForEachActive([&](ParticleRecord& p, int32_t) {
        float f = 1.0f + k * p.inverseMass;
        // Without this a strong drag or a long step would reverse the motion: a constant of -20, a
        // dt of 0.1 and an inverse mass of 1 give 1 - 2 = -1, held to 0 so that the particle
        // stops. A constant of -2 gives 0.8.
        if (f < 0.0f) f = 0.0f;
        p.velocity *= f;
    });
}
