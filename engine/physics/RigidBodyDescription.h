// The shared, read-only physical description of a rigid mesh, built from the placements an
// artist put into it: point masses (id 1), collision spheres (id 2), the physical parameters
// (id 50) and convex pieces (id 80). The resource registry builds one per such mesh and keeps it
// for every body made from it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/Matrix33.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/spatial/BoundingSphereNode.h"

class PolyhedronTree;
class ShadedMesh;

namespace RigidPlacementIds {
constexpr uint32_t PointMass = 1;
constexpr uint32_t Sphere = 2;
constexpr uint32_t Parameters = 50;
constexpr uint32_t ConvexPiece = 80;
}  // namespace RigidPlacementIds

struct CRigidMassProperties {
    float mass = 0.0f;
    float inverseMass = 0.0f;
    TMatrix inertia;         // body axes, about the centre of mass
    TMatrix inverseInertia;  // zero when the inertia cannot be inverted
};

// The id-50 block: 92 bytes, little-endian, in this order.
struct RigidBodyParameters {
    static constexpr uint32_t kBytes = 92;
    CVector3 gravity{0.0f, 0.0f, -9.8f};
    CVector3 linearDrag{0.1f, 0.1f, 0.1f};   // body axes
    CVector3 angularDrag{0.1f, 0.1f, 0.1f};  // body axes
    float restSpeed = 0.5f;
    CVector3 restAngularSpeeds{0.15f, 0.15f, 0.15f};
    float wakeThreshold = 0.0f;
    float totalMass = -1.0f;  // not positive: the point masses keep their own values
    CSurfaceMaterial material = GetSurfaceMaterial(SurfaceMaterialIndex::Concrete);

    // The block over the first length bytes of a blob (at most 92); the rest keeps its values.
    void ReadOver(const uint8_t* blob, uint32_t length);
    void Write(uint8_t out[kBytes]) const;
};

struct PointMassRecord {
    CVector3 position;
    float radius;
    float mass;
};

class CRigidBodyDescription {
public:
    CRigidBodyDescription() = default;
    CRigidBodyDescription(const CRigidBodyDescription&) = delete;
    CRigidBodyDescription& operator=(const CRigidBodyDescription&) = delete;
    // Deletes the mesh and the polyhedra.
    ~CRigidBodyDescription();

    // Fills the description from the mesh, which it then owns; the mesh is moved so that the
    // centre of mass becomes its origin.
    void Build(ShadedMesh* mesh);

    ShadedMesh* mesh = nullptr;
    CBoundingSphereNode rootSphere;
    CBoundingBox bounds;       // body space; holds the root sphere in every orientation
    CBoundingBox tightBounds;  // body space, around the spheres and the mesh's box
    PolyhedronTree* polyhedra = nullptr;
    CRigidMassProperties massProperties;
    RigidBodyParameters parameters;
};

// Mass, inverse mass and inertia of point masses, each spread over a solid sphere (six samples
// at +-r sqrt(0.6) along the axes); centre receives the centre of mass. No masses: mass 0,
// inverse mass FLT_MAX, identity tensors.
void ComputePointMassProperties(CRigidMassProperties& out, const PointMassRecord* records, uint32_t count,
                                CVector3& centre);
