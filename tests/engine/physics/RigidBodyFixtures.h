// Rigid bodies for the state, contact and body suites: descriptions made in code and a body that
// records the impact reports it receives.
#pragma once

#include <memory>
#include <vector>

#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/RigidCollisionBody.h"

// A description of one point mass spread over a solid sphere, with that sphere as its one
// collision sphere (no mesh, no polyhedra).
inline std::unique_ptr<CRigidBodyDescription> SphereDescription(float mass, float radius,
                                                                uint32_t material = SurfaceMaterialIndex::Concrete) {
    auto d = std::make_unique<CRigidBodyDescription>();
    const PointMassRecord r{CVector3(), radius, mass};
    CVector3 centre;
    ComputePointMassProperties(d->massProperties, &r, 1, centre);
    d->rootSphere.AllocateChildren(1);
    d->rootSphere.children[0].radius = radius;
    d->rootSphere.EncloseChildren();
    d->bounds.SetFromCenterRadius(CVector3(), d->rootSphere.centre.Length() + d->rootSphere.radius);
    d->tightBounds = d->bounds;
    CopySurfaceMaterial(d->parameters.material, material);
    return d;
}

struct ImpactReport {
    float impulse;
    CVector3 normal;
    float normalSpeed;
};

class RecordingBody : public CRigidCollisionBody {
public:
    bool HandleCollisionMessage(CContactMessage* m, const CIntersectionResult& r) override {
        if (m && m->kind == ContactKind::Impact) {
            const auto* i = static_cast<CImpactMessage*>(m);
            impacts.push_back({i->impulse, i->normal, i->normalSpeed});
            return true;
        }
        return CRigidCollisionBody::HandleCollisionMessage(m, r);
    }
    std::vector<ImpactReport> impacts;
};

// The single-body step of a tick: forces unless at rest, then the move.
inline void StepBody(CRigidCollisionBody& body, COctree* octree, float dt) {
    if (!body.state.atRest) {
        body.ApplyGravityAndDrag(1.0f / dt);
        body.ApplyContactForces(dt);
        body.state.IntegrateVelocities(dt);
    }
    body.state.ClearForces();
    body.MoveAndCollide(octree, dt, false, 4, nullptr);
}
