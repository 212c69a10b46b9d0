// An active collision object that moves as a rigid body: its motion comes from a rigid-body
// state and its shape from a shared description, either convex polyhedra or a tree of bounding
// spheres. It predicts its pose for each step, offers the sweep from the present pose to the
// predicted one, takes the move when nothing blocks and answers contacts with impulses.
#pragma once

#include <cstdint>

#include "engine/physics/ActiveCollisionObject.h"
#include "engine/physics/RigidBodyState.h"

class BeamArrayInfo;
class CPolyhedronInfo;
class CRigidBodyDescription;
class PolyhedronTree;

// The impact report: one shared record, filled anew for every impact.
struct CImpactMessage : CContactMessage {
    CImpactMessage() : CContactMessage(ContactKind::Impact) {}
    float impulse = 0.0f;
    CVector3 relativeVelocity;  // before the impulse
    CVector3 normal;
    float normalSpeed = 0.0f;
    CVector3 tangentialVelocity;

    void Fill(float j, const CVector3& relative, const CVector3& n);
};

class CRigidCollisionBody : public CActiveCollisionObject {
public:
    // Collidable, hands out messages, movable, backs off and blocking; drawable.
    CRigidCollisionBody();
    ~CRigidCollisionBody() override;

    void Setup(const CRigidBodyDescription* description, const CXForm& pose, const CVector3& velocity,
               const CVector3& angularVelocity);
    const CBoundingSphereNode* GetBoundingSphere() const;

    // Virtual operations in slot order.
    bool Intersect(GenericIntersection& query) override;
    void Draw(CRenderer* renderer) override;
    CContactMessage* GetContactMessage(CCollisionObject* other) override;
    bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) override;
    GenericIntersection* CreateSweepQuery(float dt) override;
    void ApplyMove(COctree* octree, GenericIntersection& query) override;
    // Places the body directly; velocities and sums stay.
    virtual void SetState(const CXForm& pose, COctree* octree);

    // Contacts.
    void CollideWithStatic(CContactMessage* record, const CIntersectionResult& result);
    void CollideWithBody(CContactMessage* record, const CIntersectionResult& result);
    // Resting-contact and friction forces of the present step.
    void ApplyContactForces(float dt);
    bool IsAtRest() const;
    bool CanSleep() const;
    // Gravity and drag, k being 1 / dt.
    void ApplyGravityAndDrag(float k);

    // The shared sweep queries, for tests of what a body offers.
    static CPolyhedronInfo& PolyhedronQuery();
    static BeamArrayInfo& SphereQuery();
    // The impact record every impact overwrites.
    static CImpactMessage& ImpactRecord();

    CRigidBodyState state;
    const CRigidBodyDescription* description = nullptr;
    uint32_t currentPoseStamp = 1;
    CBoundingSphereNode* currentSpheres = nullptr;  // world space for the present pose; owned
    uint32_t poseCounter = 2;
    CBoundingSphereNode* nextSpheres = nullptr;  // for the predicted pose; owned
    PolyhedronTree* polyhedra = nullptr;         // the body's own copy; owned
    bool inContact = false;
    bool stuck = false;
    float normalForce = 0.0f;
    CRigidCollisionBody* otherBody = nullptr;
    const CSurfaceMaterial* contactMaterial = nullptr;
    CBodyContactMessage contactRecord;  // kind 2: this body and its material

private:
    void PlaceBox(COctree* octree);
    void FollowWithMesh();
};

// Impulse computations (world points and normals).
float ComputeSingleImpulse(const CRigidBodyState& state, const CVector3& point, const CVector3& normal, float restitution);
float ComputePairImpulse(const CRigidBodyState& a, const CRigidBodyState& b, const CVector3& point,
                         const CVector3& normal);
float ResolveStaticImpact(CRigidBodyState& state, const CVector3& point, const CVector3& normal,
                          const CSurfaceMaterial* other);
float ResolvePairImpact(CRigidBodyState& a, CRigidBodyState& b, const CVector3& point, const CVector3& normal);
float ResolveMultiContactImpact(CRigidBodyState& state, const CVector3* normals, uint32_t count,
                                const CSurfaceMaterial* other);
