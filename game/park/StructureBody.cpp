/*
 * Runs a static structure from one mesh instance: places it, gives it collision, turns contact
 * messages into damage and draws it. Set-up goes from resource to mesh to mesh instance, then to
 * collision, which is either one obstacle over a sphere tree or the primitives of the mesh's shape
 * instance. AddToScene files these in the world octree, and removal has to come before the
 * collision is released. Messages other than plain contacts pass a duplicate check before they
 * act, and Update empties the list behind that check.
 */
#include "game/park/StructureBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/physics/StaticObstacle.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/BoundingSphereNode.h"
#include "engine/spatial/Octree.h"
#include "engine/spatial/RayInfo.h"

namespace {

// The structure's placement range: far enough that a placed piece never fades out.
constexpr float kPlacementRange = 160000.0f;

// Estimates a length without a square root, as the largest component plus a quarter of the other
// two. For (3, 4, 0) it gives 4 + 0.25 * 3 = 4.75, where the true length is 5.
float ApproximateLength(const CVector3& d) {
    const float x = std::fabs(d.x), y = std::fabs(d.y), z = std::fabs(d.z);
    if (x >= y && x >= z) return x + 0.25f * (y + z);
    return y >= z ? y + 0.25f * (x + z) : z + 0.25f * (x + y);
}

// The contact record the toucher handed in: its point first, its direction six words on.
CVector3 ContactDirection(const CIntersectionResult& contact) { return contact.normal; }

}  // namespace

CStructureBody::CStructureBody() = default;

// Leaving the octree comes first, because it was handed raw pointers to objects that the next step
// frees.
CStructureBody::~CStructureBody() {
    RemoveFromScene();
    ReleaseCollision();
    contactList.clear();
    ReleaseAttachObjects();
    // The collision part deletes the mesh instance.
}

// Without a world the step is zero, and so is any damage scaled by it.
float CStructureBody::WorldTimeStep() {
    const CGameWorld* world = GetGameWorld();
    return world ? world->dt : 0.0f;
}

double CStructureBody::WorldTime() {
    const CGameWorld* world = GetGameWorld();
    return world ? world->time : 0.0;
}

void CStructureBody::Init(bool) { AddToScene(0); }

ShadedMesh* CStructureBody::GetSourceMesh() const {
    const CMeshInstance* instance = GetMeshInstance();
    return instance ? instance->mesh : nullptr;
}

// A negative index stands for no resource: the mesh is null and the body keeps just its placement.
void CStructureBody::InitFromResource(const CXForm& transform, int32_t resourceIndex, bool buildCollisionNow,
                                      bool optionB, bool optionA, bool collideWithFinestLod) {
    meshResource = resourceIndex;
    auto* mesh = static_cast<ShadedMesh*>(resourceIndex >= 0 ? GetResourceFromWorld(resourceIndex) : nullptr);
    InitFromMesh(transform, mesh, buildCollisionNow, optionB, optionA, collideWithFinestLod);
}

// The order matters. The mesh instance has to exist before its shape instance is chosen, that
// choice has to precede BuildCollision, which may take its faces from it, and the attach objects
// have to be made before the test that can drop the body from updates. With buildCollisionNow
// false, BuildCollision or RebuildCollision has to be called later.
void CStructureBody::InitFromMesh(const CXForm& transform, ShadedMesh* mesh, bool buildCollisionNow, bool optionB,
                                  bool optionA, bool collideWithFinestLod) {
    SetCollisionFlags(false, false, false, false, false, false);
    SetRenderFlags(true, true, false, optionA, optionB);
    SetFlags(true, true, true, false, false, true, false);
    CCollisionObject::flags |= 0x200002;
    SetMesh(mesh, transform);
    CMeshInstance* instance = GetMeshInstance();
    if (instance) {
        if (collideWithFinestLod)
            instance->SetShapeInstanceToFinestLod();
        else
            instance->SetShapeInstanceToSelf();
    }
    if (!optionB && (staticObstacle || (instance && instance->GetLodCount() >= 2)))
        CCollisionObject::flags |= 0x10000400;
    if (buildCollisionNow) BuildCollision();
    // SetMesh set the box before this collision was built; the second pass takes in an obstacle
    // made just now.
    UpdateBounds();
    AttachObjectsFromMesh(instance);
    // A structure with nothing to animate stays out of the world's table and update list.
    if (attachObjects.empty() && (!instance || (!instance->HasAnimation() && instance->boneNodes.empty())))
        CGameObject::flags &= ~(ObjectFlags::Networked | ObjectFlags::UpdateWhenLocal);
    if (float* lighting = instance ? instance->GetLightingRecord() : nullptr) lighting[0] = 0.0f;
}

// The placement is stored even for a null mesh, since GetWorldTransform falls back on it. Clearing
// the owner after the delete keeps a null mesh from leaving a pointer to the old instance.
void CStructureBody::SetMesh(ShadedMesh* mesh, const CXForm& transform) {
    placement = transform;
    delete GetMeshInstance();
    owner = nullptr;
    if (mesh) {
        CMatrix44 m;
        transform.ToMatrix44(m);
        auto* instance = new CMeshInstance;
        instance->SetMesh(mesh, false, false, false, kPlacementRange, kPlacementRange, &m, true, nullptr);
        owner = instance;
    }
    UpdateBounds();
}

const CXForm& CStructureBody::GetWorldTransform() {
    CMeshInstance* instance = GetMeshInstance();
    return instance ? instance->GetWorldTransform() : placement;
}

// The obstacle is added because its spheres may reach past the mesh. Without an instance the box
// stays as it was.
void CStructureBody::UpdateBounds() {
    CMeshInstance* instance = GetMeshInstance();
    if (!instance) return;
    instance->GetWorldBounds(box);
    if (staticObstacle) box.GrowToBox(staticObstacle->box);
}

// --- collision ---

void CStructureBody::BuildCollisionSpheres(const ShadedMesh* source) {
    // Dropping the old tree first means that a null mesh, or one without usable spheres, ends with
    // no tree, which makes BuildCollision choose the mesh faces.
    sphereTree.reset();
    if (!source) return;
    std::vector<uint32_t> at;
    source->CollectAttachPoints(kCollisionSphereId, at);
    std::vector<std::pair<CVector3, float>> spheres;
    for (uint32_t i : at) {
        const MeshAttachPoint& p = source->attachPoints[i];
        float radius = 0.0f;
        // The radius is the first four bytes of the point's data, copied because they need not be
        // aligned for a float. Shorter data leaves a radius of 0 and the sphere is kept; a
        // negative, infinite or NaN radius drops it.
        if (p.data.size() >= sizeof radius) std::memcpy(&radius, p.data.data(), sizeof radius);
        if (!std::isfinite(radius) || radius < 0.0f) continue;
        spheres.emplace_back(p.xform.translation, radius);
    }
    if (spheres.empty()) return;
    sphereTree = std::make_unique<CBoundingSphereNode>();
    // A single sphere becomes the root itself. With more, each becomes a child and the root is
    // fitted around them, so three usable points give a root with three children.
    if (spheres.size() == 1) {
        sphereTree->centre = spheres[0].first;
        sphereTree->radius = spheres[0].second;
        return;
    }
    sphereTree->AllocateChildren(uint32_t(spheres.size()));
    for (size_t i = 0; i < spheres.size(); ++i) {
        sphereTree->children[i].centre = spheres[i].first;
        sphereTree->children[i].radius = spheres[i].second;
    }
    sphereTree->EncloseChildren();
}

void CStructureBody::CreateStaticObstacle() {
    staticObstacle = std::make_unique<CStaticObstacle>();
    staticObstacle->Create(sphereTree.get(), GetWorldTransform(), GetMeshInstance(), this);
    staticObstacle->SetRenderFlags(false, true, true, (CCollisionObject::flags & CollisionFlags::RenderOption1000) != 0,
                                   false);
    if (CCollisionObject::flags & CollisionFlags::RenderOption800)
        staticObstacle->flags &= ~CollisionFlags::RenderOption10000000;
}

// Remembers which shape instance the faces were built on, so that ReleaseMeshCollision undoes that
// same one even if another level is chosen in between.
void CStructureBody::BuildMeshCollision() {
    CMeshInstance* instance = GetMeshInstance();
    meshCollisionOwner = instance ? instance->GetShapeInstance() : nullptr;
    if (meshCollisionOwner) BuildTerrainCollision(nullptr, meshCollisionOwner, nullptr, 6, this, false, false);
}

void CStructureBody::BuildCollision() {
    BuildCollisionSpheres(GetSourceMesh());
    if (sphereTree)
        CreateStaticObstacle();
    else
        BuildMeshCollision();
}

void CStructureBody::ReleaseMeshCollision() {
    if (!meshCollisionOwner) return;
    ReleaseTerrainCollision(meshCollisionOwner, GetWorldOctree());
    meshCollisionOwner = nullptr;
}

void CStructureBody::ReleaseCollision() {
    // The octree must forget the obstacle before it is destroyed, or it would keep a dangling
    // pointer. The tree goes after the obstacle, which was given a raw pointer to it.
    if (staticObstacle && (staticObstacle->flags & CollisionFlags::InOctree))
        if (COctree* octree = GetWorldOctree()) octree->RemoveObject(staticObstacle.get());
    staticObstacle.reset();
    sphereTree.reset();
    ReleaseMeshCollision();
}

namespace {

// Visits the patches, then the polygons whose record has a primitive, then does the same for each
// attached instance. The flag tells the callback whether it got a patch. A null instance is simply
// skipped, so callers need no check.
template <class Fn>
void ForEachMeshPrimitive(CMeshInstance* instance, Fn fn) {
    if (!instance) return;
    if (instance->patch)
        for (CCollisionObject* p : instance->patch->terrainPatches) fn(p, true);
    for (uint32_t i = 0; i < instance->terrainPolygonCount; ++i)
        if (instance->terrainPolygons[i].record.primitive) fn(&instance->terrainPolygons[i], false);
    for (CMeshInstance::Attached& a : instance->attached) ForEachMeshPrimitive(a.instance, fn);
}

}  // namespace

// An obstacle is filed alone, and extraFlags then has no effect.
void CStructureBody::AddToScene(uint32_t extraFlags) {
    COctree* octree = GetWorldOctree();
    if (!octree) return;
    if (staticObstacle) {
        octree->Insert(staticObstacle.get(), 7, 3);
        return;
    }
    CMeshInstance* instance = GetMeshInstance();
    ForEachMeshPrimitive(instance ? instance->GetShapeInstance() : nullptr, [&](CCollisionObject* p, bool isPatch) {
        // The flags are set before the octree test, so primitives already filed receive them too
        // without being inserted twice.
        p->flags |= extraFlags;
        if (p->flags & CollisionFlags::InOctree) return;
        if (isPatch)
            octree->InsertFine(p, 6);
        else
            octree->Insert(p, 7, 3);
    });
}

// Takes out the obstacle or the patches; polygon primitives are passed over and stay filed after
// this call.
void CStructureBody::RemoveFromScene() {
    COctree* octree = GetWorldOctree();
    if (!octree) return;
    if (staticObstacle) {
        if (staticObstacle->flags & CollisionFlags::InOctree) octree->RemoveObject(staticObstacle.get());
        return;
    }
    CMeshInstance* instance = GetMeshInstance();
    ForEachMeshPrimitive(instance ? instance->GetShapeInstance() : nullptr, [&](CCollisionObject* p, bool isPatch) {
        if (isPatch && (p->flags & CollisionFlags::InOctree)) octree->RemoveObject(p);
    });
}

// Removal needs the old obstacle and primitives to exist still, and filing needs the new ones. The
// bounds follow because they grow to a new obstacle.
void CStructureBody::RebuildCollision(uint32_t extraFlags) {
    RemoveFromScene();
    ReleaseCollision();
    BuildCollision();
    AddToScene(extraFlags);
    UpdateBounds();
    CMeshInstance* instance = GetMeshInstance();
    if (instance && !instance->GetLightingRecord()) instance->ResetLighting(true);
    if (CCollisionObject::flags & CollisionFlags::InOctree)
        if (COctree* octree = GetWorldOctree()) octree->AddObject(this, 7, 3);
}

// --- damage ---

void CStructureBody::OnImpact(CCollisionObject* source, float strength) {
    // Just the excess over the threshold counts, and it is scaled by the time step. Strength 12,
    // threshold 10, multiplier 5 and a step of 0.02 give 2 * 0.02 * 5 = 0.2.
    if (strength > impactThreshold) ApplyDamage(source, (strength - impactThreshold) * WorldTimeStep() * impactMultiplier);
}

// No time step enters here: a value of 12 over a threshold of 10 with multiplier 5 gives 10.
void CStructureBody::OnContactDamage(CCollisionObject* source, const StructureContactMessage& message) {
    if (message.value > contactThreshold) ApplyDamage(source, (message.value - contactThreshold) * contactMultiplier);
}

// Damage past the maximum is ignored, so OnMaximumDamage does not run again while damageTaken
// stays there. World mode 4 switches damage off.
void CStructureBody::ApplyDamage(CCollisionObject*, float amount) {
    if (GetWorldMode() == 4 || damageTaken >= maximumDamage) return;
    damageTaken += amount;
    if (damageTaken >= maximumDamage) OnMaximumDamage();
}

// Cuts off the overshoot: 95 taken plus 10 against a maximum of 100 makes 105, which becomes 100
// here.
float CStructureBody::OnMaximumDamage() {
    damageTaken = maximumDamage;
    return damageTaken;
}

void CStructureBody::ApplyForce(const CVector3&, const CVector3&) {}

// Compares addresses, not contents, so one message arriving several times acts once until Update
// clears the list.
bool CStructureBody::RecordContact(const CContactMessage* message) {
    if (std::find(contactList.begin(), contactList.end(), message) != contactList.end()) return true;
    contactList.push_back(message);
    return false;
}

// True means the kind was recognised, even if no damage followed. The kind alone decides which
// struct the message is cast to, so a sender has to pair them as the header does.
bool CStructureBody::HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& contact) {
    if (!message) return false;
    const uint32_t kind = message->kind;
    if (kind < StructureMessageKind::Contact || kind > StructureMessageKind::RadialForce) return false;
    // Handled ahead of RecordContact, so repeated contacts each renew the contact time and each
    // count.
    if (kind == StructureMessageKind::Contact) {
        lastContactTime = float(WorldTime());
        OnContactDamage(this, *static_cast<const StructureContactMessage*>(message));
        return true;
    }
    if (RecordContact(message)) return true;
    if (kind <= StructureMessageKind::Force) {
        const auto& m = *static_cast<const StructureValueMessage*>(message);
        if (kind == StructureMessageKind::Damage) ApplyDamage(this, m.value);
        if (kind == StructureMessageKind::Impact) OnImpact(this, m.value);
        if (kind == StructureMessageKind::Force) ApplyForce(m.force, contact.point);
        return true;
    }
    const auto& m = *static_cast<const StructureRadialMessage*>(message);
    // The negated comparison turns away a NaN radius along with zero and negative ones, before the
    // division.
    if (!m.centre || !(m.radius > 0.0f)) return true;
    // Damage 100, radius 8, falloff 0.5 and a distance of 4 give t = 0.5 and a strength of 100 *
    // (1 - 0.25) = 75.
    const float t = ApproximateLength(contact.point - *m.centre) / m.radius;
    if (t > 1.0f) return true;
    const float strength = m.damage * (1.0f - m.falloff * t);
    // Scaled here because ApplyDamage takes the amount as it is, while OnImpact does its own
    // scaling.
    if (kind == StructureMessageKind::RadialDamage) ApplyDamage(this, strength * WorldTimeStep());
    if (kind == StructureMessageKind::RadialImpact) OnImpact(this, strength);
    if (kind == StructureMessageKind::RadialForce) ApplyForce(ContactDirection(contact) * strength, contact.point);
    return true;
}

// Events 1 to 4 are upper limits on the fraction and 5 to 8 lower limits, so several can hold at
// once: at 0.5, events 3, 4, 7 and 8 give 1. Numbers without a case are looked up as animation
// markers.
float CStructureBody::GetTriggerValue(uint32_t event) {
    const float fraction = Fraction();
    const double now = WorldTime();
    auto on = [](bool b) { return b ? 1.0f : 0.0f; };
    switch (event) {
        case 0: return 1.0f;
        case 1: return on(fraction <= 0.0f);
        case 2: return on(fraction <= 0.25f);
        case 3: return on(fraction <= 0.5f);
        case 4: return on(fraction <= 0.75f);
        case 5: return on(fraction >= 1.0f);
        case 6: return on(fraction >= 0.75f);
        case 7: return on(fraction >= 0.5f);
        case 8: return on(fraction >= 0.25f);
        case 9: return on(now - lastHitTime <= 0.1 && lastHitStrength > 0.0f);
        case 10: return on(now - lastHitTime <= 0.1 && lastHitStrength > 0.8f);
        case 11: return on(now - lastHitTime <= 0.1 && lastHitStrength > 0.16f);
        case 20: return on(now - lastContactTime <= 1.0);
        case 21: return on(now - lastContactTime > 1.0);
        default: {
            const CMeshInstance* instance = GetMeshInstance();
            return instance ? instance->animState.IsInMarker(event) : 0.0f;
        }
    }
}

void CStructureBody::Update(float dt) {
    contactList.clear();
    TickAttachObjects(dt);
    if (CMeshInstance* instance = GetMeshInstance()) instance->AdvanceTime(dt);
}

void CStructureBody::Draw(CRenderer* renderer) {
    if (!renderer) return;
    StampFrameRecords(renderer->frameCounter);
    if (CMeshInstance* instance = GetMeshInstance()) renderer->DrawMesh(instance);
    RenderAttachObjects(renderer);
}

// Tests the drawn level of detail, and just when it differs from the shape instance, whose faces
// are the ones BuildMeshCollision uses.
bool CStructureBody::Intersect(GenericIntersection& query) {
    if (query.kind != QueryKind::Ray || !(query.flags & QueryFlags::MeshLevelRay)) return false;
    CMeshInstance* instance = GetMeshInstance();
    if (!instance || !instance->HasSections()) return false;
    CMeshInstance* drawn = instance->GetDrawnLod();
    if (!drawn || drawn == instance->GetShapeInstance()) return false;
    return drawn->IntersectRay(static_cast<RayInfo&>(query), nullptr, nullptr);
}
