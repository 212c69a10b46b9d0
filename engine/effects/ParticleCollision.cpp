/*
 * Sweeps a system's particles along their velocity for one time step and resolves the nearest
 * contact of each. ReadParameters packs the text block into a fixed blob that the other methods
 * read by byte offset. Bind uses it to choose the system that contacts emit into: the particle's
 * own, a global one, or a child that this module owns and must update, draw and delete.
 * UpdateParticles queries the octree once for the whole system, then moves each particle or
 * bounces it off its nearest hit. A null child turns off the emission and nothing else.
 */
#include "engine/effects/ParticleCollision.h"

#include <cmath>

#include "engine/effects/InitialValueModules.h"
#include "engine/effects/ModuleText.h"
#include "engine/effects/ParticleBytes.h"
#include "engine/effects/ParticleSpawner.h"
#include "engine/effects/ParticleSystem.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/CollisionObject.h"
#include "engine/physics/RigidCollisionBody.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/Renderer.h"
#include "engine/core/StrPrefixNoCase.h"

using moduletext::Line;

namespace {

// Blob layout: four floats at 0, 4, 8 and 12, flags at 16, material index at 20, spawn count at
// 24, then the name from 28 to 91, so 28 + 64 = 92 bytes.
constexpr size_t kNameOffset = 28, kNameSize = 64, kBlobSize = 92;
// Object flags used as query masks by RequiredFlags; kDynamicFlag is tested again on the object
// hit.
constexpr uint32_t kTerrainFlag = 0x100000, kDynamicFlag = 0x8000, kCollidableFlag = 0x4;


// An unknown or absent name gives 0, which is also the index of the first material, so the caller
// cannot tell the two apart.
uint32_t MaterialFromName(const char* name) {
    if (!name) return 0;
    for (uint32_t i = 0; i < GetSurfaceMaterialCount(); ++i)
        if (const char* m = GetSurfaceMaterialName(i); m && StrEqualNoCase(m, name)) return i;
    return 0;
}

// The system's bounds cut to the near part of the active camera's view, where a default
// particle still covers about four pixels.
CBoundingBox ClipToNearbyView(const CBoundingBox& bounds, float particleSize) {
    CGameWorld* world = GetCurrentWorld();
    CGenericCam* camera = world ? world->GetActiveCamera() : nullptr;
    CCameraView* view = camera ? camera->view : nullptr;
    // Without a perspective view and a renderer there is no pixel size to judge by, so the bounds
    // come back uncut.
    if (!view || view->orthographic || !world->renderer) return bounds;
    const float far = view->farDistance;
    // Borrows the view's far distance so that GetFarPlaneCorner gives the corners of a shorter
    // view. A particle of size s covers about projectionScale × s / distance pixels: with a scale
    // of 800 and a size of 0.1 the distance becomes 20, where 800 × 0.1 / 20 = 4.
    view->farDistance = world->renderer->projectionScale * particleSize * 0.25f;
    // Starts as a point at the eye, then grows over the four far corners in world space, so the
    // box encloses the whole shortened view.
    CBoundingBox near(view->translation, view->translation);
    for (int corner = 0; corner < 4; ++corner) {
        CVector3 c;
        view->GetFarPlaneCorner(c, corner);
        near.GrowToPoint(view->TransformPoint(c));
    }
    // The view is shared with the rest of the engine, so the real distance has to be back before
    // either return below.
    view->farDistance = far;
    CBoundingBox out;
    if (!bounds.Intersect(near, out)) return CBoundingBox();
    return out;
}

}  // namespace

CParticleCollision::~CParticleCollision() {
    // Only a child built by BindChildSystem is deleted; the system itself or a global one is
    // merely pointed to.
    if (ownsChild) delete child;
}

// An object must carry every bit of the mask, so asking for terrain and dynamics cannot be done by
// joining their two bits: only objects that are both would pass. The wider collidable bit is used
// instead.
uint32_t CParticleCollision::RequiredFlags(uint32_t flags) {
    const bool terrain = (flags & (CollisionModuleFlags::CollideWithAllTerrain | CollisionModuleFlags::CollideWithMarkedTerrain)) != 0;
    const bool dynamics = (flags & CollisionModuleFlags::CollideWithDynamics) != 0;
    if (terrain && dynamics) return kCollidableFlag;
    if (terrain) return kTerrainFlag;
    if (dynamics) return kDynamicFlag;
    return 0;
}

namespace {
// Read by both ReadParameters and WriteParameters, so a keyword and its bit stay paired in the two
// directions.
constexpr moduletext::FlagKeyword kCollisionFlags[] = {
    {"SpawnIntoGlobalSystem", CollisionModuleFlags::SpawnIntoGlobalSystem,
     "specify to look for a globally instanced system rather than a local one."},
    {"UseMaterialCollisionEffect", CollisionModuleFlags::UseMaterialCollisionEffect,
     "specify to invoke standard material collision effects."},
    {"CollideWithAllTerrain", CollisionModuleFlags::CollideWithAllTerrain,
     "specify to do intersect tests against all terrain polygons."},
    {"CollideWithMarkedTerrain", CollisionModuleFlags::CollideWithMarkedTerrain,
     "specify to do intersect tests against only specifically flagged terrain polygons."},
    {"CollideWithDynamics", CollisionModuleFlags::CollideWithDynamics,
     "specify to do intersect tests against dynamics."},
    {"CollideOnlyNearbyVisible", CollisionModuleFlags::CollideOnlyNearbyVisible,
     "specify to limit intersect tests to nearby visible objects."},
};
}  // namespace

// The order of the Put calls is the blob layout. Moving or adding one shifts the offsets used in
// WriteParameters, Bind and UpdateParticles, and kBlobSize with them.
void CParticleCollision::ReadParameters(const char* block, std::vector<uint8_t>& out) const {
    pbytes::PutF32(out, ReadTextFloat(block, "LifeCostPerCollision"));
    pbytes::PutF32(out, ReadTextFloat(block, "BounceFactor"));
    pbytes::PutF32(out, ReadTextFloat(block, "FrictionFactor"));
    pbytes::PutF32(out, ReadTextFloat(block, "CollisionRadiusOverSize"));
    pbytes::PutU32(out, moduletext::ReadFlags(block, kCollisionFlags));
    pbytes::PutU32(out, MaterialFromName(ReadTextString(block, "Material")));
    pbytes::PutU32(out, moduletext::TruncCount(ReadTextFloat(block, "SpawnCount"), 1u << 30));
    // Fills all 64 bytes however short the name is, which is what keeps the blob at a fixed size.
    pbytes::PutName(out, ReadTextString(block, "SpawnSystemName"), kNameSize);
}

void CParticleCollision::WriteParameters(const uint8_t* blob, std::string& text) const {
    const uint32_t f = pbytes::U32(blob, 16);
    const char* material = GetSurfaceMaterialName(pbytes::U32(blob, 20));
    Line(text, "  LifeCostPerCollision = %f // Life (in percent) taken away from the particle each collision.",
         double(pbytes::F32(blob, 0)));
    Line(text, "  BounceFactor = %f // ranges from 0 to 1.", double(pbytes::F32(blob, 4)));
    Line(text, "  FrictionFactor = %f // ranges from 0 to 1.", double(pbytes::F32(blob, 8)));
    Line(text, "  SpawnCount = %d // number of particles to spawn on collision.", int(pbytes::U32(blob, 24)));
    Line(text, "  CollisionRadiusOverSize = %f // ratio of collision radius to particle size. (should be near 1)",
         double(pbytes::F32(blob, 12)));
    Line(text,
         "  SpawnSystemName = %s // name of particle system to spawn into (may be same one, a new one, or a global "
         "one).",
         pbytes::Name(blob, kNameOffset, kNameSize).c_str());
    Line(text, "  Material = %s // general material type (for material-based interactions.", material ? material : "");
    Line(text, "  // Flags - specify to enable, comment (//) to disable.");
    moduletext::WriteFlags(text, "  ", f, kCollisionFlags);
}

bool CParticleCollision::MeasureParameters(const uint8_t*, size_t available, size_t& size) const {
    return MeasureFixed(kBlobSize, available, size);
}

// Call this on a module that owns no child yet, since the pointer is reset without a delete.
void CParticleCollision::Bind(const uint8_t* blob, CParticleSystem& system) {
    ownsChild = 0;
    child = nullptr;
    if (pbytes::U32(blob, 24) == 0) return;
    const std::string name = pbytes::Name(blob, kNameOffset, kNameSize);
    // The system's own name is checked first, so it wins even when SpawnIntoGlobalSystem is set.
    if (StrEqualNoCase(name.c_str(), system.GetTemplate().name)) {
        child = &system;
    } else if (pbytes::U32(blob, 16) & CollisionModuleFlags::SpawnIntoGlobalSystem) {
        child = GetParticleSystemManager().FindGlobalSystem(name.c_str());
    } else {
        child = BindChildSystem(system, name.c_str(), ownsChild);
    }
}

void CParticleCollision::UpdateParticles(CParticleSystem& system, const uint8_t* blob, float dt) {
    // An owned child is driven from here, before the world check, so it keeps running without a
    // world. It steps with the transform it was last given, then takes the parent's current one.
    if (ownsChild && child) {
        child->Update(dt);
        child->localTransform = system.localTransform;
    }
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    const uint32_t f = pbytes::U32(blob, 16);
    CBoundingBox bounds = system.GetBounds();
    if (f & CollisionModuleFlags::CollideOnlyNearbyVisible)
        bounds = ClipToNearbyView(bounds, system.GetTemplate().defaultParticleSize);
    const float lifeCost = pbytes::F32(blob, 0), bounce = pbytes::F32(blob, 4), friction = pbytes::F32(blob, 8);
    const float radiusOverSize = pbytes::F32(blob, 12);
    // The candidates must cover every sweep that is tested, not only the bounds: a particle at
    // the bounds' edge sweeps out past them (a falling drop reaches below the lowest drop).
    CBoundingBox reach = bounds;
    // This pass and the one below must build the same beam and apply the same overlap test;
    // otherwise a sweep could be tested against candidates that the query never covered.
    system.ForEachActive([&](ParticleRecord& particle, int32_t) {
        const BeamInfo beam(particle.position, particle.position + particle.velocity * dt, particle.size * radiusOverSize);
        const CBoundingBox sweep = beam.GetBounds();
        if (sweep.Overlaps(bounds) || bounds.Overlaps(sweep)) reach.GrowToBox(sweep);
    });
    world->octree.QueryBox(reach, nullptr, RequiredFlags(f), 0);
    // Copied because results belongs to the octree, where another query may replace it while
    // particles are still being tested.
    candidates.assign(world->octree.results.begin(), world->octree.results.end());

    const uint32_t spawnCount = pbytes::U32(blob, 24);
    system.ForEachActive([&](ParticleRecord& particle, int32_t index) {
        BeamInfo beam(particle.position, particle.position + particle.velocity * dt, particle.size * radiusOverSize);
        const CBoundingBox sweep = beam.GetBounds();
        CIntersectionResult best;
        CBoundedObject* hit = nullptr;
        if (sweep.Overlaps(bounds) || bounds.Overlaps(sweep)) {
            for (CBoundedObject* candidate : candidates) {
                if (!candidate->box.Overlaps(sweep) && !sweep.Overlaps(candidate->box)) continue;
                // One beam serves all candidates, so the result of the previous one must be
                // cleared before the fractions are compared.
                beam.result.Reset();
                // The smallest fraction is the earliest contact along the sweep; on a tie the
                // candidate found first stays.
                if (candidate->Intersect(beam) && beam.result.fraction < best.fraction) {
                    best = beam.result;
                    hit = candidate;
                }
            }
        }
        if (!hit) {
            // A free particle is moved here by its full step. After a contact it stays where the
            // sweep began, unless a moving body pushes it.
            particle.position = beam.end;
            return;
        }
        const CVector3 n = best.normal;
        CVector3 v = particle.velocity;
        const float vn = v.Dot(n);
        // Friction shrinks the part of v along the surface, then the bounce pushes along the
        // normal. With v = (3, 0, -4), n = (0, 0, 1), friction 0.5 and bounce 0.5, vn is -4;
        // friction gives (1.5, 0, -4) and the push of 4 × 1.5 = 6 gives (1.5, 0, 2). A bounce of 0
        // would leave no speed along n, and 1 would return all 4.
        v = v - (v - n * vn) * friction;
        v = v + n * (std::fabs(vn) * (1.0f + bounce));
        if (hit->flags & kDynamicFlag)
            if (auto* body = dynamic_cast<CRigidCollisionBody*>(hit)) {
                const CVector3 d = particle.position - body->state.position;
                float length = d.ApproxLength();
                // A particle exactly at the body's position would divide by zero; with length 1
                // the direction is zero, s is 0 and no push follows.
                if (length == 0.0f) length = 1.0f;
                const CVector3 bodyVelocity = body->state.linearVelocity;
                const float s = bodyVelocity.Dot(d / length);
                const float speed = bodyVelocity.ApproxLength();
                // Only a body moving toward the particle pushes it, by the share of its speed in
                // that direction. A body velocity of (10, 0, 0) with direction (0.6, 0.8, 0) gives
                // s = 6 and adds (6, 0, 0), taking the approximate lengths as exact.
                if (s > 0.0f && speed > 0.0f) {
                    v += bodyVelocity * (s / speed);
                    particle.position += v * dt;
                }
            }
        particle.velocity = v;
        particle.life -= lifeCost;
        // A contact alone never brings life down to zero; an exhausted particle keeps a sliver and
        // can still emit below.
        if (particle.life <= 0.0f) particle.life = 0.00001f;
        if (!child || spawnCount == 0) return;
        CXForm emit(best.point);
        // Emission starts at the contact point and faces away from the surface along its normal.
        emit.TurnToward(best.point + n, true);
        for (uint32_t i = 0; i < spawnCount; ++i) {
            // Emitting into this same system may move the records: look the particle up again.
            const CVector3 velocity = system.Particle(index).velocity;
            // Emits one at a time so the velocity can be fetched again before each; a negative
            // index means refusal and ends the burst.
            if (EmitIntoChild(*child, 1, emit, velocity, hit) < 0) break;
        }
    });
}

void CParticleCollision::Render(CParticleSystem&, const uint8_t*, CRenderer* renderer) {
    // A child that is this same system or a global one is not this module's to draw.
    if (ownsChild && child) child->Render(renderer);
}
