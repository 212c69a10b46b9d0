/*
 * Turns the placements stored in a rigid mesh into the mass, inertia, collision shapes and
 * parameters that its bodies share. Build drives the work in a fixed order: the parameters come
 * first because they may rescale the point masses, then the centre of mass, which moves the mesh,
 * and only then the spheres and convex pieces, whose placements are read from the moved mesh. Blob
 * reads stop at the bytes a placement really holds. The finished description owns both the mesh
 * and the polyhedron tree.
 */
#include "engine/physics/RigidBodyDescription.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/core/DebugPrintf.h"
#include "engine/core/VectorBytes.h"
#include "engine/physics/HullTriangle.h"
#include "engine/physics/PolyhedronTree.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/GeometryHelpers.h"

namespace {

constexpr float kSampleOffset = 0.7745966f;  // sqrt(0.6): six samples with a solid sphere's moments
constexpr uint32_t kPieceHeaderBytes = 16;
constexpr uint32_t kPointBytes = 12;

// The bytes of a placement's blob that are really there.
platform::ByteReader BlobOf(const MeshAttachPoint& p) {
    return platform::ByteReader(p.data.data(), std::min<size_t>(p.dataLength, p.data.size()));
}

// A convex piece from its placement: the hull of its points, carried into mesh space; none when
// the blob is short, the points span no solid or the result is not sound.
Polyhedron* BuildPiece(const MeshAttachPoint& placement) {
    platform::ByteReader in = BlobOf(placement);
    const uint32_t n = in.U32();
    // Dividing the bytes left by the point size, instead of multiplying n, keeps a huge count from
    // overflowing the test. With 30 bytes after the header, 30 / 12 gives 2 points, so n = 3 is
    // refused.
    if (!in.Ok() || !in.Seek(kPieceHeaderBytes) || in.Remaining() / kPointBytes < n) return nullptr;
    std::vector<float> points(size_t(n) * 3);
    for (float& f : points) f = in.F32();
    std::vector<HullTriangle> triangles;
    // Four triangles are the fewest that can close a solid, as in a tetrahedron.
    if (!BuildHullTriangles(points.data(), n, triangles) || triangles.size() < 4) return nullptr;

    auto* piece = new Polyhedron;
    // This reference is the caller's: Build releases it once a tree holds the piece, and the
    // failed check below releases it at once.
    piece->AddRef();
    std::vector<Vertex*> vertexOf(n, nullptr);
    std::vector<Vertex*> ring(3);
    for (const HullTriangle& t : triangles) {
        const uint16_t corners[3] = {t.a, t.b, t.c};
        for (int k = 0; k < 3; ++k) {
            // Vertices are made on first use, so neighbouring triangles share them and a point
            // inside the hull never becomes one. The eight corners of a cube plus its middle give
            // eight vertices.
            Vertex*& v = vertexOf[corners[k]];
            if (!v) {
                const CVector3 p(points[3 * corners[k]], points[3 * corners[k] + 1], points[3 * corners[k] + 2]);
                v = &piece->AddVertex(placement.xform.TransformPoint(p), "foo");
            }
            ring[size_t(k)] = v;
        }
        piece->AddFace("bar", ring, true);
    }
    if (piece->Check() != 0) {
        DebugPrintf("RigidConst: Polyhedron Bounds Check Error!\n");
        piece->Release();
        return nullptr;
    }
    return piece;
}

}  // namespace

void RigidBodyParameters::ReadOver(const uint8_t* blob, uint32_t length) {
    uint8_t bytes[kBytes];
    // Writing the present values first means that bytes the blob does not cover read back
    // unchanged, so the reads below need no length checks. A 12-byte blob replaces gravity alone.
    Write(bytes);
    if (blob) std::memcpy(bytes, blob, std::min(length, kBytes));
    platform::ByteReader in(bytes, kBytes);
    gravity = ReadVector(in);
    linearDrag = ReadVector(in);
    angularDrag = ReadVector(in);
    restSpeed = in.F32();
    restAngularSpeeds = ReadVector(in);
    wakeThreshold = in.F32();
    totalMass = in.F32();
    material = ReadSurfaceMaterial(in);
}

// The order must match ReadOver, which takes this output as its base and reads the same bytes
// back.
void RigidBodyParameters::Write(uint8_t out[kBytes]) const {
    platform::ByteWriter w;
    WriteVector(w, gravity);
    WriteVector(w, linearDrag);
    WriteVector(w, angularDrag);
    w.F32(restSpeed);
    WriteVector(w, restAngularSpeeds);
    w.F32(wakeThreshold);
    w.F32(totalMass);
    WriteSurfaceMaterial(w, material);
    std::memcpy(out, w.Buffer().data(), kBytes);
}

void ComputePointMassProperties(CRigidMassProperties& out, const PointMassRecord* records, uint32_t count,
                                CVector3& centre) {
    float mass = 0.0f;
    CVector3 weighted;
    for (uint32_t i = 0; i < count; ++i) {
        mass += records[i].mass;
        weighted += records[i].position * records[i].mass;
    }
    // Masses that add up to nothing have no centre: treated as no masses at all.
    if (count == 0 || mass == 0.0f) {
        out.mass = 0.0f;
        out.inverseMass = FLT_MAX;
        out.inertia = TMatrix();
        out.inverseInertia = TMatrix();
        centre = CVector3();
        return;
    }
    out.mass = mass;
    out.inverseMass = 1.0f / mass;
    centre = weighted / mass;

    TMatrix inertia{CVector3{}, CVector3{}, CVector3{}};
    for (uint32_t i = 0; i < count; ++i) {
        // A sphere of mass 6 and radius 1 becomes six samples of mass 1 at distance 0.7746. The
        // four that lie off the x axis each add 0.6 to the x moment, 2.4 in all, which equals 2/5
        // of mass times radius squared.
        const float a = records[i].radius * kSampleOffset;
        const float ms = records[i].mass / 6.0f;
        for (int axis = 0; axis < 3; ++axis)
            for (float sign : {1.0f, -1.0f}) {
                CVector3 offset;
                offset[axis] = sign * a;
                // Measured from the common centre of mass, so a sphere's distance from that centre
                // counts as well as its own size.
                const CVector3 d = records[i].position + offset - centre;
                const float dd = d.LengthSquared();
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) inertia(r, c) += ms * ((r == c ? dd : 0.0f) - d[r] * d[c]);
            }
    }
    out.inertia = inertia;
    const float det = Matrix33Determinant(inertia);
    if (det > 5e-7f || det < -5e-6f) {
        // The adjugate divided by the determinant is the inverse.
        Matrix33Adjugate(inertia, out.inverseInertia);
        out.inverseInertia.ScaleInPlace(1.0f / det);
    } else {
        // Too close to singular to invert: such a body does not turn under impulses.
        out.inverseInertia = TMatrix{CVector3{}, CVector3{}, CVector3{}};
    }
}

CRigidBodyDescription::~CRigidBodyDescription() {
    delete polyhedra;
    delete mesh;
}

void CRigidBodyDescription::Build(ShadedMesh* source) {
    mesh = source;
    // Without a mesh the defaults stay: no shapes, and the parameters as declared.
    if (!mesh) return;
    const int at = mesh->FindAttachPoint(RigidPlacementIds::Parameters);
    if (at >= 0) {
        const MeshAttachPoint& p = mesh->attachPoints[size_t(at)];
        parameters.ReadOver(p.data.data(), uint32_t(std::min<size_t>(p.dataLength, p.data.size())));
    }

    std::vector<uint32_t> indices;
    mesh->CollectAttachPoints(RigidPlacementIds::PointMass, indices);
    std::vector<PointMassRecord> masses;
    float sum = 0.0f;
    for (uint32_t i : indices) {
        platform::ByteReader in = BlobOf(mesh->attachPoints[i]);
        PointMassRecord r;
        r.position = mesh->attachPoints[i].xform.translation;
        r.mass = in.F32();
        r.radius = in.F32();
        sum += r.mass;
        masses.push_back(r);
    }
    // Only the ratios between the point masses survive when a total is given: masses 2 and 6 with
    // a total of 4 become 1 and 3. The test on the sum avoids a division by zero.
    if (parameters.totalMass > 0.0f && sum != 0.0f)
        for (PointMassRecord& r : masses) r.mass *= parameters.totalMass / sum;
    CVector3 centre;
    ComputePointMassProperties(massProperties, masses.data(), uint32_t(masses.size()), centre);
    // Must come before the spheres and pieces are read, because their placements have to be
    // relative to the centre of mass.
    mesh->ApplyTransform(CXForm(centre));

    mesh->CollectAttachPoints(RigidPlacementIds::Sphere, indices);
    tightBounds = CBoundingBox();
    rootSphere.AllocateChildren(uint32_t(indices.size()));
    for (size_t k = 0; k < indices.size(); ++k) {
        const MeshAttachPoint& p = mesh->attachPoints[indices[k]];
        platform::ByteReader in = BlobOf(p);
        CBoundingSphereNode& child = rootSphere.children[k];
        child.centre = p.xform.translation;
        child.radius = in.F32();
        CBoundingBox b;
        b.SetFromCenterRadius(child.centre, child.radius);
        tightBounds.GrowToBox(b);
    }
    // Needs every child's centre and radius in place, and must precede the bounds, which are taken
    // from the root sphere.
    rootSphere.EncloseChildren();
    // The cube reaches as far as the sphere can swing about the origin: a centre at (3, 4, 0) with
    // radius 2 gives 5 + 2 = 7 on each axis.
    bounds.SetFromCenterRadius(CVector3(), rootSphere.centre.Length() + rootSphere.radius);

    mesh->CollectAttachPoints(RigidPlacementIds::ConvexPiece, indices);
    std::vector<Polyhedron*> pieces;
    for (uint32_t i : indices)
        if (Polyhedron* piece = BuildPiece(mesh->attachPoints[i])) pieces.push_back(piece);
    // A single piece sits directly in the root; several become children under a root that gets a
    // hull built from them.
    if (pieces.size() == 1) {
        polyhedra = new PolyhedronTree;
        polyhedra->SetPolyhedron(pieces[0]);
    } else if (pieces.size() > 1) {
        polyhedra = new PolyhedronTree;
        for (Polyhedron* piece : pieces) {
            auto* child = new PolyhedronTree;
            child->SetPolyhedron(piece);
            child->ComputeMassProperties();
            polyhedra->children.push_back(child);
        }
        polyhedra->BuildHullOfChildren();
    }
    for (Polyhedron* piece : pieces) piece->Release();  // the trees hold them now
    if (polyhedra) polyhedra->ComputeMassProperties();

    CBoundingBox cube;
    // The mesh can reach past its spheres, so both boxes grow to take it in; the radius keeps this
    // one independent of orientation.
    cube.SetFromCenterRadius(CVector3(), mesh->GetRadius());
    bounds.GrowToBox(cube);
    tightBounds.GrowToBox(mesh->bounds);
}
