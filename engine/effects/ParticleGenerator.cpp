/*
 * Emits new particles at random points of a shape stretched over a box in the emitter's space.
 * ReadParameters packs a 40-byte head and a variable-length timing expression into the blob. Each
 * update turns rate, timing, particle budget and size on screen into a fractional amount that is
 * added to accumulator, and whole batches are emitted while more than one particle is due. Bind
 * clears that amount, the one piece of state kept between updates. SampleGeometry works in the
 * unit cube, so the box size is applied afterwards.
 */
#include "engine/effects/ParticleGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/effects/TimingFunctions.h"
#include "engine/runtime/GameWorld.h"
#include "engine/scene/NormalTable.h"
#include "engine/scene/Renderer.h"
#include "engine/core/StrPrefixNoCase.h"

using moduletext::Random01;

namespace {

// Indexed by the GeometryType constants, so the order must match them; the blob stores that index
// and not the name.
const char* const kGeometryNames[GeometryType::Count] = {
    "POINT", "BOX", "SPHERE", "PYRAMID", "CONE", "CYLINDER", "CYLINDER_SHELL", "SPHERICAL_SHELL", "SPHERE_CW"};

// The timing expression follows the rate at 0, batch size at 4, offset at 8, dimensions at 20,
// variance at 32 and shape at 36.
constexpr size_t kTimingOffset = 40;


// (a, b) in the unit square within 0.5 of its centre.
void DiscPoint(float& a, float& b) {
    // Draws again until the point falls in the disc, which spreads points evenly over it. The disc
    // fills about 79% of the square, so few draws are repeated.
    do {
        a = Random01();
        b = Random01();
    } while ((a - 0.5f) * (a - 0.5f) + (b - 0.5f) * (b - 0.5f) > 0.25f);
}

}  // namespace

const char* const kGeometryTypeChoices =
    "geometry type fitted to box. Choices are: (POINT, BOX, SPHERE, PYRAMID, CONE, CYLINDER, CYLINDER_SHELL, "
    "SPHERICAL_SHELL, SPHERE_CW).";

// Pyramid, cone and cylinder have their axis along x; the first two are widest at x = 0 and close
// to a point at x = 1.
CVector3 SampleGeometry(uint32_t type) {
    switch (type) {
    case GeometryType::Point: return {0.5f, 0.5f, 0.5f};
    case GeometryType::Box: {
        const float x = Random01(), y = Random01();
        return {x, y, Random01()};
    }
    case GeometryType::Sphere: {
        CVector3 u;
        // The same rejection as in DiscPoint, in three dimensions: the sphere fills about 52% of
        // the cube, so a point takes about two tries.
        do {
            u.x = Random01();
            u.y = Random01();
            u.z = Random01();
        } while ((u - CVector3(0.5f, 0.5f, 0.5f)).LengthSquared() > 0.25f);
        return u;
    }
    case GeometryType::Pyramid: {
        const float r = Random01();
        // Squaring r draws points toward the wide end at x = 0. With r = 0.5, x is 0.25 and the
        // cross-section is 0.75 wide, so y and z lie between 0.125 and 0.875.
        const float x = r * r;
        const float y = 0.5f + (Random01() - 0.5f) * (1.0f - x);
        return {x, y, 0.5f + (Random01() - 0.5f) * (1.0f - x)};
    }
    case GeometryType::Cone: {
        float a, b;
        DiscPoint(a, b);
        const float r = Random01();
        const float x = r * r;
        return {x, 0.5f + (a - 0.5f) * (1.0f - x), 0.5f + (b - 0.5f) * (1.0f - x)};
    }
    case GeometryType::Cylinder: {
        float a, b;
        DiscPoint(a, b);
        return {Random01(), a, b};
    }
    case GeometryType::CylinderShell: {
        // Points lie on the curved wall only, not on the end caps. Angle 0 gives y = 1 and z =
        // 0.5.
        const float angle = 6.2831853f * Random01();
        return {Random01(), (std::cos(angle) + 1.0f) * 0.5f, (std::sin(angle) + 1.0f) * 0.5f};
    }
    case GeometryType::SphericalShell: return CVector3(0.5f, 0.5f, 0.5f) + RandomUnitVector() * 0.5f;
    case GeometryType::SphereCW: {
        // The radius is uniform, so points crowd toward the centre: half of them fall within half
        // the radius, an eighth of the volume. The Sphere case is even throughout.
        const float r = Random01();
        return CVector3(0.5f, 0.5f, 0.5f) + RandomUnitVector() * (0.5f * r);
    }
    default: return {};
    }
}

uint32_t GeometryTypeFromName(const char* name) {
    if (!name) return GeometryType::Point;
    for (uint32_t i = 0; i < GeometryType::Count; ++i)
        if (StrEqualNoCase(name, kGeometryNames[i])) return i;
    return GeometryType::Point;
}

const char* GetGeometryTypeName(uint32_t type) {
    return type < GeometryType::Count ? kGeometryNames[type] : kGeometryNames[0];
}

void CParticleGenerator::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutF32(out, ReadTextFloat(block, "ParticlesPerSecond"));
    pbytes::PutI32(out, moduletext::TruncInt(ReadTextFloat(block, "EmitCount")));
    pbytes::PutVector(out, ReadTextVector(block, "EmitOffset"));
    pbytes::PutVector(out, ReadTextVector(block, "EmitDimensions"));
    pbytes::PutF32(out, ReadTextFloat(block, "BoundaryVariance"));
    pbytes::PutU32(out, GeometryTypeFromName(ReadTextString(block, "GeometryType")));
    std::string timing;
    ReadTextBlock(block, "Timing", timing);
    ParseExpression(timing, out);
}

void CParticleGenerator::WriteParameters(const uint8_t* blob, std::string& text) const {
    using moduletext::Line;
    const CVector3 offset = pbytes::Vector(blob, 8), dims = pbytes::Vector(blob, 20);
    Line(text, "  ParticlesPerSecond = %f // generation rate", double(pbytes::F32(blob, 0)));
    Line(text, "  EmitCount = %d // number to emit each time", pbytes::I32(blob, 4));
    Line(text, "  EmitOffset = %f, %f, %f // lower left coordinate of emit region", double(offset.x),
         double(offset.y), double(offset.z));
    Line(text, "  EmitDimensions = %f, %f, %f // size of emit region", double(dims.x), double(dims.y),
         double(dims.z));
    Line(text, "  BoundaryVariance = %f // random offset in meters to the boundary", double(pbytes::F32(blob, 32)));
    Line(text, "  GeometryType = %s // %s", GetGeometryTypeName(pbytes::U32(blob, 36)), kGeometryTypeChoices);
    text += "Timing = { ";
    AppendFunctionUsage(text);
    text += " }\r\n";
}

// Checks for the whole fixed head before the expression is measured, so nothing past the block is
// read. A measured length of 0 means the expression is not valid. size may be written even then,
// so use it only when the result is true.
bool CParticleGenerator::MeasureParameters(const uint8_t* blob, size_t available, size_t& size) const {
    if (available < kTimingOffset) return false;
    const size_t timing = MeasureExpression(blob + kTimingOffset, available - kTimingOffset);
    size = kTimingOffset + timing;
    return timing != 0;
}

void CParticleGenerator::Bind(const uint8_t*, CParticleSystem&) { accumulator = 0.0f; }

void CParticleGenerator::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    // Leaving before anything is added means a full system builds up no backlog to release at once
    // when room appears.
    if (system.activeCount >= system.capacity) return;
    const int32_t emitCount = pbytes::I32(blob, 4);
    // The batch size divides below and is cast to unsigned in the loop test, so zero and negative
    // counts must stop here.
    if (emitCount <= 0) return;
    const CompiledParticleSystem& h = system.GetTemplate();
    float rate = EvaluateExpression(blob + kTimingOffset, system.age) * pbytes::F32(blob, 0) * system.rateScale;
    // Holds the rate to what the pool can sustain: a capacity of 200, a lifeRate of 0.5 and
    // batches of 4 give 200 × 0.5 / 4 = 25.
    const float cap = float(system.capacity) * h.lifeRate / float(emitCount);
    rate = std::min(rate, cap);
    float pixelFactor = 1.0f;
    const CGameWorld* world = GetCurrentWorld();
    if (world && world->renderer) {
        const float projected = world->renderer->GetProjectedSize(system.emitterWorldPosition, h.defaultParticleSize);
        // Fades emission out for systems that look small. With minPixels 2 and pixelRangeInverse
        // 0.25, a projected size of 4 gives 0.5, 6 or more gives 1, and 2 or less gives 0.
        pixelFactor = ClampFloat((projected - h.minPixels) * h.pixelRangeInverse, 0.0f, 1.0f);
    }
    // Fractions carry over between updates. At 30 per second and a dt of 0.016 each update adds
    // 0.48; the third reaches 1.44, emits one particle and leaves 0.44.
    accumulator += pixelFactor * rate * dt;
    // Written as a negation so that a NaN also returns here.
    if (!(accumulator > 1.0f)) return;
    const CXForm world_ = system.GetWorldTransform();
    const CVector3 offset = pbytes::Vector(blob, 8), dims = pbytes::Vector(blob, 20);
    const float variance = pbytes::F32(blob, 32);
    const uint32_t geometry = pbytes::U32(blob, 36);
    // No update makes more than a pool of particles; a rate from data that asks for more while
    // every emission is refused would otherwise keep this loop going without end.
    uint64_t attempts = 2 * (uint64_t(system.capacity) + uint64_t(emitCount));
    // A batch starts only when all of it fits. With a capacity of 100 and batches of 10, attempts
    // starts at 220 and allows at most 22 batches.
    while (accumulator > 1.0f && system.capacity - system.activeCount >= uint32_t(emitCount) && attempts > 0) {
        // Taking the smaller value keeps the unsigned counter from wrapping below zero.
        attempts -= std::min<uint64_t>(attempts, uint64_t(emitCount));
        // A started batch is finished even if accumulator goes negative. With 1.2 due and batches
        // of 5 it ends at -3.8, and that debt delays the next batch so the average rate holds.
        for (int32_t n = 0; n < emitCount; ++n) {
            const CVector3 u = SampleGeometry(geometry);
            CVector3 p(offset.x + u.x * dims.x, offset.y + u.y * dims.y, offset.z + u.z * dims.z);
            if (variance != 0.0f) {
                const CVector3 v = RandomUnitVector();
                p += v * (Random01() * variance);
            }
            // Keeps the emitter's rotation and replaces only the position, which is p carried into
            // world space.
            CXForm emit = world_;
            emit.translation = world_.TransformPoint(p);
            system.Emit(emit, system.emitterVelocity, system.emitScalar, system.tagTarget, system.emitterColor);
            accumulator -= 1.0f;
        }
    }
}

void CParticleGenerator::DrawDebug(CRenderer* renderer, CParticleSystem& system, const uint8_t* blob) {
    if (!renderer) return;
    const CVector3 lo = system.GetWorldTransform().translation + pbytes::Vector(blob, 8);
    const CVector3 hi = lo + pbytes::Vector(blob, 20);
    const CBoundingBox box(lo, hi);
    // Corner numbers use one bit per axis. Drawing only from corners whose bit is clear gives each
    // of the 12 edges once.
    for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t bit = 1; bit < 8; bit <<= 1)
            if (!(a & bit)) renderer->DrawLine(box.GetCorner(a), box.GetCorner(a | bit), 0xFFFFFFFFu);
}
