/*
 * Moves an object made of spheres through the world and answers its contacts. For each step the
 * spheres become parallel beams in a shared query, and ApplyMove later shifts the transform to
 * where the first beam ends. Contact messages pass through a handler or the three contact slots to
 * ContactResponse, which changes only the velocity, so its effect shows in the next sweep.
 * Whenever the transform, mesh or spheres change, the world box is placed again before the object
 * is refiled in the octree.
 */
#include "engine/physics/SphereCollisionObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/DebugFlags.h"
#include "engine/core/Matrix44.h"
#include "engine/physics/BeamInfo.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "platform/Window.h"

namespace {

constexpr uint32_t kSphereMarkerId = 2;
constexpr uint32_t kDebugKeyC = 'C';
constexpr uint32_t kDebugSphereColor = 0xFFFF0000u;  // red
constexpr float kRepeatContactNudge = 0.01f;
constexpr float kWedgePush = 0.005f;
constexpr float kOverlapGrowth = 1.01f;

// The caller owns the returned instance.
CMeshInstance* NewInstance(ShadedMesh* mesh, bool fade, float fadeNear, float fadeFar, const CXForm& transform) {
    CMatrix44 m;
    transform.ToMatrix44(m);
    auto* instance = new CMeshInstance;
    instance->SetMesh(mesh, false, true, fade, fadeNear, fadeFar, &m, true, nullptr);
    return instance;
}

}  // namespace

float SphereMarkerRadius(const MeshAttachPoint& marker) {
    if (marker.data.size() < sizeof(float)) return 0.0f;
    float r;
    // Copied bytewise because the marker's raw data need not be aligned for a float.
    std::memcpy(&r, marker.data.data(), sizeof r);
    return r;
}

// One array serves all objects of the class, so a sweep is valid only until the next one is built.
BeamArrayInfo& CSphereCollisionObject::SweepQuery() {
    static BeamArrayInfo query;
    return query;
}

// Separate from the sweep array, so an overlap test in the middle of a move leaves the beams under
// way intact.
BeamArrayInfo& CSphereCollisionObject::OverlapQuery() {
    static BeamArrayInfo query;
    return query;
}

CSphereCollisionObject::CSphereCollisionObject() = default;

// A negative restitution e makes the object passive: it hands out no contact record and its
// velocity ignores contacts.
void CSphereCollisionObject::Create(const CXForm& t, const CVector3& v, float radius, ShadedMesh* mesh, float e,
                                    float damping, float slope, float objectSize) {
    transform = t;
    velocity = v;
    if (mesh) {
        delete GetMeshInstance();
        owner = NewInstance(mesh, true, 0.033f, 1.0f, transform);
    }
    if (objectSize > 0.0f) {
        size = objectSize;
    } else {
        size = 0.0f;
        // Without a given size the marker radii are added up: markers of 0.3 and 0.2 give 0.5.
        if (mesh)
            for (const MeshAttachPoint& p : mesh->attachPoints)
                if (p.id == kSphereMarkerId) size += SphereMarkerRadius(p);
    }
    // Must follow the creation of the mesh instance, whose markers and radius it reads. The null
    // octree means that nothing is filed here.
    SetCollisionSpheres(radius, nullptr);
    slopeLimit = slope;
    restitution = e;
    tangentialDamping = damping;
    contactRecord.owner = this;
    SetCollisionFlags(true, false, false, true, e >= 0.0f, true);
    SetRenderFlags(true, true, false, false, true);
    if (e < 0.0f) flags |= CollisionObjectFlags::OverlapTarget | CollisionFlags::CollidableTerrainPolygon;
}

// Renews an existing entry only; an object that is not in an octree is not added by moving it.
void CSphereCollisionObject::Refile(COctree* octree) {
    if (octree && (flags & CollisionFlags::InOctree)) octree->AddObject(this, 7, 3);
}

void CSphereCollisionObject::SetCollisionSpheres(float radius, COctree* octree) {
    spheres.clear();
    if (radius > 0.0f) {
        spheres.push_back({CVector3(), radius});
    } else if (CMeshInstance* instance = GetMeshInstance(); instance && instance->mesh) {
        for (const MeshAttachPoint& p : instance->mesh->attachPoints)
            if (p.id == kSphereMarkerId) spheres.push_back({p.xform.translation, SphereMarkerRadius(p)});
    }
    // The order matters: the world box is a shifted copy of the local one, and the octree files
    // the object by that world box.
    ComputeBounds();
    PlaceBox();
    Refile(octree);
}

CBoundingBox CSphereCollisionObject::SpheresBox() const {
    CBoundingBox out;
    for (size_t i = 0; i < spheres.size(); ++i) {
        CBoundingBox b;
        b.SetFromCenterRadius(spheres[i].centre, spheres[i].radius);
        // The first box replaces the default one instead of growing it, so the default extents
        // cannot stretch the result.
        if (i == 0)
            out = b;
        else
            out.GrowToBox(b);
    }
    return out;
}

void CSphereCollisionObject::ComputeBounds() {
    // Without spheres (radius 0 and no markers) the box stays empty rather than reading a
    // sphere that is not there.
    localBox = SpheresBox();
    if (CMeshInstance* instance = GetMeshInstance(); instance && instance->mesh && !spheres.empty()) {
        const float half = instance->mesh->GetRadius() * instance->GetWorldScale();
        CBoundingBox cube;
        cube.SetFromCenterRadius(CVector3(), half);
        localBox.GrowToBox(cube);
    }
}

// The new instance inherits the fade range of the old one, or 0 to 1 if there was none. The
// collision spheres stay as they are, so markers of the new mesh count only after
// SetCollisionSpheres.
void CSphereCollisionObject::SetMesh(ShadedMesh* mesh, COctree* octree, bool fade) {
    float fadeNear = 0.0f, fadeFar = 1.0f;
    if (CMeshInstance* old = GetMeshInstance()) {
        fadeNear = old->fadeNear;
        fadeFar = old->fadeFar;
        delete old;
        // Cleared at once, since a null mesh leaves no replacement and the deleted instance would
        // still be reachable.
        owner = nullptr;
    }
    if (mesh) owner = NewInstance(mesh, fade, fadeNear, fadeFar, transform);
    ComputeBounds();
    PlaceBox();
    Refile(octree);
}

void CSphereCollisionObject::SetTransform(const CXForm& t) {
    transform = t;
    if (CMeshInstance* instance = GetMeshInstance()) instance->SetLocalTransform(transform, false);
    // The contact belonged to the old place; kept, it would make Accelerate treat the object as
    // still lying on that surface.
    hitObject = nullptr;
    PlaceBox();
    Refile(COctree::GetCurrent());
}

GenericIntersection* CSphereCollisionObject::CreateSweepQuery(float dt) {
    CVector3 displacement = velocity * dt;
    const size_t blocks = std::min(hitObjects.size(), contactNormals.size());
    // Meeting the same object again within one move suggests the spheres are caught on it, so each
    // repeat shifts the sweep 0.01 along its normal. Three contacts with one object add the second
    // and third normals, not the first.
    if (hitObjects.size() > 1 && contactNormals.size() > 1)
        for (size_t i = 1; i < blocks; ++i)
            if (hitObjects[i] == hitObjects[0]) displacement += contactNormals[i] * kRepeatContactNudge;
    return SweepSpheres(displacement);
}

GenericIntersection* CSphereCollisionObject::SweepSpheres(const CVector3& displacement) {
    BeamArrayInfo& query = SweepQuery();
    query.flags |= QueryFlags::StaticInstance;
    query.result.Reset();
    query.beams.clear();
    query.boxes.clear();
    // Beams and boxes are filled in sphere order; ApplyMove relies on beam 0 belonging to sphere
    // 0.
    for (const CollisionSphere& sphere : spheres) {
        const CVector3 start = transform.TransformPoint(sphere.centre);
        query.beams.emplace_back(start, start + displacement, sphere.radius);
        query.boxes.push_back(query.beams.back().GetBounds());
    }
    return &query;
}

void CSphereCollisionObject::ApplyMove(COctree* octree, GenericIntersection& query) {
    if (query.kind != QueryKind::BeamArray || spheres.empty()) return;
    auto& beams = static_cast<BeamArrayInfo&>(query).beams;
    if (beams.empty()) return;
    const CVector3 w = transform.TransformPoint(spheres[0].centre);
    // Only the translation changes. If sphere 0 is now at (5, 1, 0) and its beam ends at (7, 1,
    // 0), the whole object moves by 2 along x.
    transform.translation += beams[0].end - w;
    if (CMeshInstance* instance = GetMeshInstance()) instance->SetLocalTransform(transform, false);
    PlaceBox();
    Refile(octree);
}

bool CSphereCollisionObject::Intersect(GenericIntersection& query) {
    if (CMeshInstance* instance = GetMeshInstance();
        instance && query.kind == QueryKind::Ray && (query.flags & QueryFlags::MeshLevelRay))
        return instance->IntersectRay(static_cast<RayInfo&>(query), nullptr, nullptr);
    // Copied and then reset, so that any hit beats it. The nearest sphere wins, and at equal
    // fractions the earlier one stays.
    CIntersectionResult best = query.result;
    best.Reset();
    for (const CollisionSphere& sphere : spheres)
        if (query.IntersectSphere(transform.TransformPoint(sphere.centre), sphere.radius) &&
            query.result.fraction < best.fraction)
            best = query.result;
    if (!(best.fraction < kNoHitFraction)) return false;
    query.result = best;
    return true;
}

void CSphereCollisionObject::Draw(CRenderer* renderer) {
    if (CMeshInstance* instance = GetMeshInstance()) instance->SetLocalTransform(transform, false);
    CCollisionObject::Draw(renderer);
    if (DebugEngineOn && platform::IsKeyDown(kDebugKeyC))
        for (const CollisionSphere& sphere : spheres)
            DrawWireSphere(renderer, transform.TransformPoint(sphere.centre), sphere.radius, kDebugSphereColor);
}

CContactMessage* CSphereCollisionObject::GetContactMessage(CCollisionObject*) {
    // A passive object offers the other side nothing to respond to.
    return restitution >= 0.0f ? &contactRecord : nullptr;
}

bool CSphereCollisionObject::HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) {
    // A handler replaces the built-in response completely and is asked before the null check, so
    // it must cope with a null message itself.
    if (contactRecord.handler) return contactRecord.handler->HandleCollisionMessage(message, result);
    if (!message) return false;
    switch (message->kind) {
        case ContactKind::StaticPrimitive:
            OnStaticContact(message, result);
            return true;
        case ContactKind::Body:
            OnBodyContact(message, result);
            return true;
        case ContactKind::Sphere:
            OnSphereContact(message, result);
            return true;
        default:
            return false;
    }
}

bool CSphereCollisionObject::OnStaticContact(CContactMessage* m, const CIntersectionResult& r) { return OnContact(m, r); }
bool CSphereCollisionObject::OnBodyContact(CContactMessage* m, const CIntersectionResult& r) { return OnContact(m, r); }
bool CSphereCollisionObject::OnSphereContact(CContactMessage* m, const CIntersectionResult& r) { return OnContact(m, r); }

// Reports the contact as handled even for a passive object whose velocity stays unchanged.
bool CSphereCollisionObject::OnContact(CContactMessage*, const CIntersectionResult& result) {
    if (restitution >= 0.0f) ContactResponse(result);
    return true;
}

void CSphereCollisionObject::ContactResponse(const CIntersectionResult& result) {
    CVector3& v = velocity;
    if (contactNormals.size() >= 2) {
        const CVector3 p = contactNormals.front();
        const CVector3 q = contactNormals.back();
        // Only the first and last normals tell whether the surfaces face each other; those between
        // can merely stop the motion along the crease.
        if (p.Dot(q) < 0.0f) {
            // Wedged between two facing surfaces: keep the motion along the crease.
            CVector3 crease = p.Cross(q);
            crease.Normalize();
            v = crease * crease.Dot(v);
            for (size_t i = 1; i + 1 < contactNormals.size(); ++i)
                if (contactNormals[i].Dot(v) < 0.0f) {
                    v = CVector3();
                    break;
                }
            const CVector3 s = p + q;
            float a = s.ApproxLength();
            if (a == 0.0f) a = 1.0f;
            // Adds a speed of about 0.005 away from both surfaces. Normals (1, 0, 0) and (-0.6,
            // 0.8, 0) sum to (0.4, 0.8, 0), giving roughly (0.0022, 0.0045, 0).
            v += s * (kWedgePush / a);
            return;
        }
    }
    const CVector3& n = result.normal;
    float vn = n.Dot(v);
    if (vn > 0.0f) vn = -vn;
    // Damps the tangential part, then the next line reverses the normal one. With v = (4, -2, 0),
    // n = (0, 1, 0), damping 0.25 and restitution 0.5, v becomes (3, -2, 0) and then (3, 1, 0).
    v -= (v - n * vn) * tangentialDamping;
    v += n * ((restitution + 1.0f) * std::fabs(vn));
}

void CSphereCollisionObject::Accelerate(const CVector3& d, float m, float dt) {
    if (hitObject) {
        const CVector3& n = contactResult.normal;
        const float c = -n.Dot(d);
        // For a unit d, c is the cosine of the slope angle and the quotient its tangent, so
        // slopeLimit is a tangent too. Excluding c = 1 avoids normalizing the zero cross product
        // that a head-on push gives.
        if (c > 0.0f && c < 1.0f && std::sqrt(1.0f - c * c) / c < slopeLimit) {
            const CVector3 along = n.Cross(d).Cross(n).Normalized();
            const CVector3 t = along * along.Dot(d);
            // Drops the pull down the slope. For d = (0, -1, 0) and n = (0.6, 0.8, 0) the tangent
            // is 0.75; under a limit of 1, t is (0.48, -0.36, 0) and only (-0.48, -0.64, 0),
            // straight into the surface, remains.
            velocity += (d - t) * (m * dt);
            return;
        }
    }
    velocity += d * (m * dt);
}

bool CSphereCollisionObject::TestOverlap(const CXForm& placement, COctree* octree) {
    BeamArrayInfo& query = OverlapQuery();
    query.flags |= QueryFlags::StaticInstance | QueryFlags::InitialOverlap;
    query.result.Reset();
    query.beams.clear();
    query.boxes.clear();
    for (const CollisionSphere& sphere : spheres) {
        const CVector3 centre = placement.TransformPoint(sphere.centre);
        // Start and end coincide, so the beam is a standing sphere, and the InitialOverlap flag
        // asks for contacts present from the outset.
        query.beams.emplace_back(centre, centre, sphere.radius * kOverlapGrowth);
        query.beams.back().flags |= QueryFlags::InitialOverlap;
        query.boxes.push_back(query.beams.back().GetBounds());
    }
    // Without an octree the answer is no overlap.
    if (!octree) return false;
    const uint32_t blocking = flags & CollisionObjectFlags::Blocking;
    // The query looks for blocking bodies, and this object may be filed in the same octree, so its
    // own blocking bit is lifted meanwhile. Only a bit that was set before is put back.
    flags &= ~CollisionObjectFlags::Blocking;
    const bool hit = octree->Intersect(query, nullptr,
                                       CollisionFlags::Collidable | CollisionObjectFlags::Blocking |
                                           CollisionObjectFlags::OverlapTarget);
    flags |= blocking;
    return hit;
}
