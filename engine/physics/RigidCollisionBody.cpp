/*
 * Gives a rigid body its collision shapes and carries it through a move. Setup binds the body to a
 * shared description; each step then calls CreateSweepQuery, which predicts a pose and describes
 * the path to it, and ApplyMove, which adopts that pose and brings the box, sphere trees and
 * visible mesh along. Two world sphere trees, one for the present pose and one for the predicted,
 * change places with each move and carry pose stamps. Convex polyhedra take precedence over
 * spheres wherever a body has both. The query objects are shared by all bodies.
 */
#include "engine/physics/RigidCollisionBody.h"

#include "engine/core/Matrix44.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/PolyhedronInfo.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/BoundingSphereNode.h"
#include "engine/spatial/Octree.h"

namespace {

constexpr uint32_t kEdgeColor = 0xFF00FF00u;     // green
constexpr uint32_t kClosestColor = 0xFFFFFF00u;  // yellow
constexpr uint32_t kSphereColor = 0xFFFF0000u;   // red
constexpr uint32_t kNormalColor = 0xFF00FFFFu;   // cyan
constexpr float kClosestRadius = 0.2f;
constexpr float kNormalArrow = 0.5f;
constexpr float kFadeNear = 0.033f;
constexpr float kFadeFar = 5.0f;

// Edges go from polyhedron space to body space and then through the pose. Child trees are drawn
// with the same pose, since each maps its own polyhedron into body space.
void DrawTreeEdges(CRenderer* renderer, const PolyhedronTree* tree, const CXForm& pose) {
    if (!tree) return;
    if (const Polyhedron* p = tree->GetPolyhedron())
        for (const Edge& e : p->edges)
            renderer->DrawLine(pose.TransformPoint(tree->polyhedronToBody.Map(e.tail->position)),
                               pose.TransformPoint(tree->polyhedronToBody.Map(e.head->position)), kEdgeColor);
    for (const PolyhedronTree* child : tree->children) DrawTreeEdges(renderer, child, pose);
}

}  // namespace

CRigidCollisionBody::CRigidCollisionBody() {
    SetCollisionFlags(true, true, true, true, true, false);
    SetRenderFlags(true, true, false, false, true);
    flags |= CollisionObjectFlags::OverlapTarget | 0x20000u;
}

CRigidCollisionBody::~CRigidCollisionBody() {
    delete currentSpheres;
    delete nextSpheres;
    delete polyhedra;
}

// One object serves every body, so a sweep's result has to be used before another CreateSweepQuery
// resets it.
CPolyhedronInfo& CRigidCollisionBody::PolyhedronQuery() {
    static CPolyhedronInfo query;
    return query;
}

BeamArrayInfo& CRigidCollisionBody::SphereQuery() {
    static BeamArrayInfo query;
    return query;
}

CImpactMessage& CRigidCollisionBody::ImpactRecord() {
    static CImpactMessage record;
    return record;
}

// Can be called again on a body already set up: the old sphere and polyhedron trees are deleted
// first. The state must be initialised before the box is placed, because the box is built around
// its position.
void CRigidCollisionBody::Setup(const CRigidBodyDescription* d, const CXForm& pose, const CVector3& velocity,
                                const CVector3& angularVelocity) {
    description = d;
    state.Init(pose, velocity, angularVelocity, d ? &d->massProperties : nullptr, d ? &d->parameters.material : nullptr,
               false);
    delete currentSpheres;
    delete nextSpheres;
    currentSpheres = nextSpheres = nullptr;
    if (d) {
        currentSpheres = d->rootSphere.CopyTransformed(nullptr, nullptr);
        nextSpheres = d->rootSphere.CopyTransformed(nullptr, nullptr);
        // Only the root is placed in the world here; its children are still copies in body space.
        // The next tree gets its centre and stamp from the next sweep or SetState.
        currentSpheres->centre = pose.TransformPoint(d->rootSphere.centre);
        currentSpheres->stamp = currentPoseStamp;
    }
    PlaceBox(nullptr);
    if (d && d->mesh) {
        delete GetMeshInstance();
        CMatrix44 m;
        pose.ToMatrix44(m);
        auto* instance = new CMeshInstance;
        instance->SetMesh(d->mesh, true, true, true, kFadeNear, kFadeFar, &m, true, nullptr);
        owner = instance;
    }
    state.SetWakeThreshold(d ? d->parameters.wakeThreshold : 0.0f);
    // A positive wake threshold starts the body at rest, and a body at rest is not marked as
    // movable.
    if (!state.atRest)
        flags |= CollisionObjectFlags::Movable;
    else
        flags &= ~CollisionObjectFlags::Movable;
    delete polyhedra;
    // The body owns this copy and deletes it, while the description keeps its own tree for other
    // bodies.
    polyhedra = d && d->polyhedra ? PolyhedronTree::Copy(*d->polyhedra) : nullptr;
    contactRecord.body = this;
    contactRecord.material = state.material;
}

const CBoundingSphereNode* CRigidCollisionBody::GetBoundingSphere() const {
    return description ? &description->rootSphere : nullptr;
}

// The description's bounds hold in every orientation, so moving them to the position is enough and
// a turn does not change the box. Without a description the box is a single point.
void CRigidCollisionBody::PlaceBox(COctree* octree) {
    box = CBoundingBox(state.position, state.position);
    if (description) box = CBoundingBox(state.position + description->bounds.minimum, state.position + description->bounds.maximum);
    // Only a body that is already in the octree is entered again; this never makes the first
    // insertion.
    if (octree && (flags & CollisionFlags::InOctree)) octree->AddObject(this, 7, 3);
}

void CRigidCollisionBody::FollowWithMesh() {
    if (CMeshInstance* instance = GetMeshInstance()) instance->SetLocalTransform(state.GetPose(), false);
}

// Predicts the pose and returns a query for the path there, leaving the present pose as it is. The
// query points into shared storage and is not the caller's to delete.
GenericIntersection* CRigidCollisionBody::CreateSweepQuery(float dt) {
    state.PredictPose(dt);
    // A new number for each predicted pose; the next tree is stamped with it, and ApplyMove makes
    // it the current stamp.
    ++poseCounter;
    const CXForm present = state.GetPose(), predicted = state.GetPredictedPose();
    if (nextSpheres && description) {
        nextSpheres->centre = predicted.TransformPoint(description->rootSphere.centre);
        nextSpheres->stamp = poseCounter;
    }
    if (polyhedra) {
        CPolyhedronInfo& q = PolyhedronQuery();
        q.flags = QueryFlags::ContactData | QueryFlags::StaticInstance;
        // The query is reused, so a result left from an earlier sweep has to be cleared.
        q.result = CIntersectionResult();
        q.tree = polyhedra;
        q.startPose = present;
        q.endPose = predicted;
        return &q;
    }
    BeamArrayInfo& q = SphereQuery();
    q.flags = QueryFlags::ContactData | QueryFlags::StaticInstance;
    q.result = CIntersectionResult();
    q.beams.clear();
    q.boxes.clear();
    if (description) {
        const CBoundingSphereNode& root = description->rootSphere;
        // A description without sphere children sweeps its root sphere alone; otherwise the
        // children are swept and the root, which only encloses them, is left out.
        if (root.childCount == 0) {
            q.beams.emplace_back(present.TransformPoint(root.centre), predicted.TransformPoint(root.centre), root.radius);
        } else {
            for (uint32_t i = 0; i < root.childCount; ++i) {
                const CBoundingSphereNode& s = root.children[i];
                q.beams.emplace_back(present.TransformPoint(s.centre), predicted.TransformPoint(s.centre), s.radius);
            }
        }
    }
    // One box for each beam, in the same order.
    for (BeamInfo& beam : q.beams) q.boxes.push_back(beam.GetBounds());
    return &q;
}

// Relies on the prediction made by CreateSweepQuery, so nothing may predict again for this body in
// between.
void CRigidCollisionBody::ApplyMove(COctree* octree, GenericIntersection&) {
    if (hitObject) {
        const CXForm present = state.GetPose(), predicted = state.GetPredictedPose();
        // Carries the contact along with the body by way of body space, which needs both poses and
        // so must happen before the commit. If the body moves 1 along x without turning, a contact
        // at (0, 0, -1) ends at (1, 0, -1).
        contactResult.point = predicted.TransformPoint(present.InverseTransformPoint(contactResult.point));
        contactResult.normal = predicted.RotateVector(present.InverseRotateVector(contactResult.normal));
    }
    state.CommitPose();
    // The tree stamped for the predicted pose becomes the current one, and the stamp below must
    // follow it so that the two match.
    std::swap(currentSpheres, nextSpheres);
    currentPoseStamp = poseCounter;
    PlaceBox(octree);
    FollowWithMesh();
}

// Places the body directly, without a sweep. The sphere trees and stamps go through the same
// exchange as in ApplyMove, so later queries see the new pose.
void CRigidCollisionBody::SetState(const CXForm& pose, COctree* octree) {
    state.orientation = pose.GetRotation();
    state.position = pose.translation;
    ++poseCounter;
    if (nextSpheres && description) {
        nextSpheres->centre = pose.TransformPoint(description->rootSphere.centre);
        nextSpheres->stamp = poseCounter;
    }
    std::swap(currentSpheres, nextSpheres);
    currentPoseStamp = poseCounter;
    PlaceBox(octree);
    FollowWithMesh();
    // A contact found at the old pose means nothing at the new one.
    hitObject = nullptr;
}

bool CRigidCollisionBody::Intersect(GenericIntersection& query) {
    // Rays that ask for mesh detail are tested against the visible mesh when there is one; the
    // instance and face it reports are dropped, and only the hit or miss is returned.
    if (query.kind == QueryKind::Ray && (query.flags & QueryFlags::MeshLevelRay))
        if (CMeshInstance* instance = GetMeshInstance()) {
            CMeshInstance* hitInstance = nullptr;
            uint32_t hitFace = 0;
            return instance->IntersectRay(static_cast<RayInfo&>(query), &hitInstance, &hitFace);
        }
    const CXForm pose = state.GetPose();
    if (!polyhedra) {
        if (!description || !currentSpheres) return false;
        // The query gets the body-space tree with its pose and also the world tree with its stamp.
        return query.IntersectSphereTree(
            {const_cast<CBoundingSphereNode*>(&description->rootSphere), &pose, currentPoseStamp, currentSpheres});
    }
    return query.IntersectPolyhedron(polyhedra, &pose);
}

void CRigidCollisionBody::Draw(CRenderer* renderer) {
    if (!renderer) return;
    const CXForm pose = state.GetPose();
    DrawTreeEdges(renderer, polyhedra, pose);
    // These are the points of the last polyhedron sweep by any body, not necessarily this one.
    const CPolyhedronInfo& q = PolyhedronQuery();
    DrawWireSphere(renderer, q.closestOnSelf, kClosestRadius, kClosestColor);
    DrawWireSphere(renderer, q.closestOnOther, kClosestRadius, kClosestColor);
    if (GetMeshInstance())
        CCollisionObject::Draw(renderer);
    else if (description)
        DrawSphereTree(renderer, &description->rootSphere, pose, kSphereColor, kSphereColor, false);
    if (hitObject) DrawWireArrow(renderer, contactResult.point, contactResult.normal, kNormalArrow, kNormalColor);
}

// The record belongs to this body and is the same one each time; Setup fills in its body and
// material.
CContactMessage* CRigidCollisionBody::GetContactMessage(CCollisionObject*) { return &contactRecord; }

// Returns true only for the kinds it handles, so the caller can tell when a contact was left
// untouched.
bool CRigidCollisionBody::HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) {
    if (!message) return false;
    switch (message->kind) {
        case ContactKind::StaticPrimitive:
            CollideWithStatic(message, result);
            return true;
        case ContactKind::Body:
            CollideWithBody(message, result);
            return true;
        default:
            return false;
    }
}

// Adds to the force and torque sums only, so it has to run after they are cleared and before the
// velocities are integrated. A body without point masses has mass 0 and gets nothing from it.
void CRigidCollisionBody::ApplyGravityAndDrag(float k) {
    if (!description || !state.massProperties) return;
    const RigidBodyParameters& p = description->parameters;
    const float m = state.massProperties->mass;
    state.AddForce(p.gravity * m);

    const CVector3& v = state.linearVelocity;
    const float speed = v.ApproxLength();
    if (speed > 0.0f) {
        // Drag is set per body axis, so the velocity is turned into body axes to find its
        // strength; the force itself still acts straight against the velocity.
        CVector3 b = state.orientation.TransformVector(v);
        b = CVector3(b.x * p.linearDrag.x, b.y * p.linearDrag.y, b.z * p.linearDrag.z);
        const float d = b.ApproxLength();
        // With mass 2, speed 10 and drag 0.1 on each axis, d is about 1 and the force about 2. The
        // deceleration is held to speed times k, so over a step of 1/k drag alone can stop the
        // body but not reverse it.
        state.AddForce(d <= speed * k ? v * -(d * m / speed) : v * -(m * k));
    }
    const CVector3& L = state.angularMomentum;
    const float s = L.ApproxLength();
    if (s > 0.0f) {
        CVector3 b = state.orientation.TransformVector(L);
        b = CVector3(b.x * p.angularDrag.x, b.y * p.angularDrag.y, b.z * p.angularDrag.z);
        const float e = b.ApproxLength() * m;
        // The same limit for turning: in a step of 1/k the torque can at most cancel the momentum.
        const float cap = s * k;
        state.AddTorque(L * -((e < cap ? e : cap) / s));
    }
}
