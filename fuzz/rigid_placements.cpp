// Rigid-body placements of any bytes: each record is a selector byte (point mass, sphere,
// parameters or convex piece), a little-endian u16 length and that many blob bytes. Building the
// description reads no blob beyond its length, and whatever it keeps is sound: every kept piece
// has faces whose boundary rings close.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/physics/PolyhedronTree.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/scene/ShadedMesh.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckTree(const PolyhedronTree& t) {
    if (const Polyhedron* p = t.GetPolyhedron())
        for (const Face& f : p->faces) {
            Check(f.boundary.size() == f.sideCount && f.sideCount >= 3);
            const BoundaryEntry* e = &f.boundary[0];
            for (uint32_t i = 0; i < f.sideCount; ++i) e = e->next;
            Check(e == &f.boundary[0]);
        }
    for (const PolyhedronTree* child : t.children) {
        Check(child->GetPolyhedron() && child->GetPolyhedron()->HasFaces());
        CheckTree(*child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t kIds[4] = {RigidPlacementIds::PointMass, RigidPlacementIds::Sphere,
                                     RigidPlacementIds::Parameters, RigidPlacementIds::ConvexPiece};
    auto* mesh = new ShadedMesh;
    mesh->CreateProcedural("fuzz", 1, 0, 0, 0, 0, 1);
    uint32_t spheres = 0;
    size_t at = 0;
    while (at + 3 <= size && mesh->attachPoints.size() < 16) {
        MeshAttachPoint p;
        p.id = kIds[data[at] & 3];
        p.xform.translation = CVector3(float(data[at] >> 2), 0.0f, 0.0f);
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        p.SetBlob(data + at, uint32_t(length));
        at += length;
        if (p.id == RigidPlacementIds::Sphere) ++spheres;
        mesh->AddAttachPoint(p);
    }
    CRigidBodyDescription d;
    d.Build(mesh);
    Check(d.rootSphere.childCount == spheres);
    if (d.polyhedra) CheckTree(*d.polyhedra);
    return 0;
}
