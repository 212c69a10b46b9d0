// The active collision object made of spheres: skaters, pick-ups and creatures. It sweeps its
// spheres as one beam array and answers a contact with a bounce (restitution and tangential
// damping), or, wedged between two facing surfaces, keeps only the motion along their crease.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/XForm.h"
#include "engine/physics/ActiveCollisionObject.h"

class BeamArrayInfo;
class ShadedMesh;
struct MeshAttachPoint;

struct CollisionSphere {
    CVector3 centre;  // in the object's frame
    float radius = 0.0f;
};

class CSphereCollisionObject : public CActiveCollisionObject {
public:
    // Identity rotation, no spheres.
    CSphereCollisionObject();
    ~CSphereCollisionObject() override = default;

    // Sphere-by-sphere test; a mesh-level ray (0x20) meets the mesh's own triangles instead.
    bool Intersect(GenericIntersection& query) override;
    // Moves the mesh instance to the transform and draws it; with engine debugging on and the C
    // key held, also the spheres as red wire spheres.
    void Draw(CRenderer* renderer) override;
    // The kind-3 record while restitution >= 0, else none.
    CContactMessage* GetContactMessage(CCollisionObject* other) override;
    // Through the handler when there is one, else by kind (1, 2, 3; others answer false).
    bool HandleCollisionMessage(CContactMessage* message, const CIntersectionResult& result) override;
    // The object class's static beam array (never released by the move step), one beam per sphere.
    GenericIntersection* CreateSweepQuery(float dt) override;
    // That array with every sphere swept by the displacement.
    GenericIntersection* SweepSpheres(const CVector3& displacement);
    // Moves by beam 0's displacement and refiles.
    void ApplyMove(COctree* octree, GenericIntersection& query) override;
    virtual bool OnStaticContact(CContactMessage* message, const CIntersectionResult& result);
    virtual bool OnBodyContact(CContactMessage* message, const CIntersectionResult& result);
    virtual bool OnSphereContact(CContactMessage* message, const CIntersectionResult& result);
    // Local box of the spheres, grown by the mesh's radius about its origin.
    virtual void ComputeBounds();
    // The local box that encloses every sphere; empty without spheres.
    CBoundingBox SpheresBox() const;

    void Create(const CXForm& transform, const CVector3& velocity, float radius, ShadedMesh* mesh, float restitution,
                float tangentialDamping, float slopeLimit, float size);
    // radius > 0: one sphere at the origin; otherwise one per sphere marker (id 2) of the mesh.
    void SetCollisionSpheres(float radius, COctree* octree);
    bool HasCollisionSpheres() const { return !spheres.empty(); }
    void SetMesh(ShadedMesh* mesh, COctree* octree, bool fade);
    // Places the object and refiles it in the current octree.
    void SetTransform(const CXForm& transform);
    // Adds d m dt to the velocity; pressed into a slope gentler than the limit, only the part
    // along the contact normal.
    void Accelerate(const CVector3& direction, float magnitude, float dt);
    // Whether the spheres (1% larger) placed under the transform would overlap a blocking body.
    bool TestOverlap(const CXForm& transform, COctree* octree);

    // The base response of the three contact slots.
    bool OnContact(CContactMessage* message, const CIntersectionResult& result);
    void ContactResponse(const CIntersectionResult& result);

    // The class's two static beam arrays.
    static BeamArrayInfo& SweepQuery();
    static BeamArrayInfo& OverlapQuery();

    CSphereContactMessage contactRecord;
    CXForm transform;
    CVector3 velocity;
    float size = 0.0f;
    CBoundingBox localBox;
    std::vector<CollisionSphere> spheres;
    float restitution = 0.0f;  // negative: passive
    float tangentialDamping = 0.0f;
    float slopeLimit = 0.0f;

private:
    void PlaceBox() {
        box = localBox;
        box.Translate(transform.translation);
    }
    void Refile(COctree* octree);
};

// The radius of sphere marker data (its first float), 0 when the data is too short.
float SphereMarkerRadius(const MeshAttachPoint& marker);
