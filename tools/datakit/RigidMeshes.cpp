#include "tools/datakit/RigidMeshes.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/physics/HullTriangle.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

namespace datakit {
namespace {

constexpr float kPi = 3.14159265f;

// A body drawn as the hulls of its convex pieces, each piece also given as its placement, with
// the rest of the physical placements beside them.
class RigidBodyMesh {
public:
    // A convex piece: its hull triangles become faces (they run clockwise seen from outside, as
    // mesh faces do) and its points a convex-piece placement.
    void Piece(const std::vector<CVector3>& points, CColor colour) {
        std::vector<float> flat;
        for (const CVector3& p : points) flat.insert(flat.end(), {p.x, p.y, p.z});
        std::vector<HullTriangle> triangles;
        if (!BuildHullTriangles(flat.data(), uint32_t(points.size()), triangles)) return;
        const uint16_t base = uint16_t(vertices.size());
        vertices.insert(vertices.end(), points.begin(), points.end());
        for (const HullTriangle& t : triangles) {
            MeshFace face;
            for (MeshCorner& c : face.corners) c.colour = Shaded(colour, points, t);
            faces.push_back(face);
            for (uint16_t i : {t.a, t.b, t.c}) indices.push_back(uint16_t(base + i));
        }
        platform::ByteWriter blob;
        blob.U32(uint32_t(points.size()));
        blob.Zeros(12);
        for (const CVector3& p : points) {
            blob.F32(p.x);
            blob.F32(p.y);
            blob.F32(p.z);
        }
        Place(RigidPlacementIds::ConvexPiece, CVector3(), blob.Buffer());
    }

    void PointMass(const CVector3& at, float mass, float radius) {
        platform::ByteWriter blob;
        blob.F32(mass);
        blob.F32(radius);
        Place(RigidPlacementIds::PointMass, at, blob.Buffer());
    }

    void Sphere(const CVector3& at, float radius) {
        platform::ByteWriter blob;
        blob.F32(radius);
        Place(RigidPlacementIds::Sphere, at, blob.Buffer());
    }

    void Parameters(const RigidBodyParameters& parameters) {
        std::vector<uint8_t> bytes(RigidBodyParameters::kBytes);
        parameters.Write(bytes.data());
        Place(RigidPlacementIds::Parameters, CVector3(), bytes);
    }

    bool Save(const char* name, const std::string& path) {
        ShadedMesh mesh;
        mesh.CreateProcedural(name, uint32_t(vertices.size()), uint32_t(faces.size()), 0, 0, 0, 1);
        mesh.vertices = vertices;
        mesh.faceIndices = indices;
        mesh.faces = faces;
        for (const MeshAttachPoint& p : placements) mesh.AddAttachPoint(p);
        mesh.ComputeFaceNormals();
        mesh.ComputeLightNormals(kSmoothingAngle);
        mesh.ComputeVertexNormals();
        mesh.ComputeTextureCoverage();
        mesh.UpdateBounds();
        return mesh.Save(path.c_str(), nullptr);
    }

private:
    static constexpr float kSmoothingAngle = 0.5f;  // keeps the pieces' edges sharp

    void Place(uint32_t id, const CVector3& at, const std::vector<uint8_t>& blob) {
        MeshAttachPoint p;
        p.id = id;
        p.xform.translation = at;
        p.SetBlob(blob.data(), uint32_t(blob.size()));
        placements.push_back(p);
    }

    // Lit from above: faces turned away from the sky are darker, never below half.
    static CColor Shaded(CColor c, const std::vector<CVector3>& p, const HullTriangle& t) {
        CVector3 n = (p[t.c] - p[t.a]).Cross(p[t.b] - p[t.a]);
        n.Normalize();
        const float shade = 0.6f + 0.4f * n.z * (n.z > 0.0f ? 1.0f : 0.25f);
        return CColor(uint8_t(c.red * shade), uint8_t(c.green * shade), uint8_t(c.blue * shade), 255);
    }

    std::vector<CVector3> vertices;
    std::vector<uint16_t> indices;
    std::vector<MeshFace> faces;
    std::vector<MeshAttachPoint> placements;
};

// A convex piece's hull is made of triangles, and the closest-feature search refuses flat edges
// between coplanar ones: boxes get each side's centre pushed out a little.
std::vector<CVector3> PillowBox(const CVector3& lo, const CVector3& hi, float bulge) {
    std::vector<CVector3> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    const CVector3 mid = (lo + hi) * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        CVector3 a = mid, b = mid;
        a[axis] = lo[axis] - bulge;
        b[axis] = hi[axis] + bulge;
        c.push_back(a);
        c.push_back(b);
    }
    return c;
}

RigidBodyParameters Material(uint32_t index, float mass) {
    RigidBodyParameters p;
    p.totalMass = mass;
    CopySurfaceMaterial(p.material, index);
    return p;
}

bool WriteCrate(const std::string& folder) {
    // A wooden crate 0.8 on a side, its mass spread evenly, eight spheres filling it.
    RigidBodyMesh b;
    const float h = 0.4f;
    b.Piece(PillowBox({-h, -h, -h}, {h, h, h}, 0.02f), CColor(170, 120, 64));
    b.Parameters(Material(11, 25.0f));  // WOOD
    for (int i = 0; i < 8; ++i) {
        const CVector3 at(i & 1 ? h / 2 : -h / 2, i & 2 ? h / 2 : -h / 2, i & 4 ? h / 2 : -h / 2);
        b.PointMass(at, 1.0f, h / 2);
        b.Sphere(at, h / 2);
    }
    return b.Save("crate", folder + "/crate.mesh");
}

bool WriteBarrel(const std::string& folder) {
    // A steel drum 0.9 high, bulging to radius 0.3 at its waist: twelve-sided rims with the waist
    // ring turned half a step, and slightly domed ends, so that no two hull triangles share a plane.
    RigidBodyMesh b;
    const float r = 0.3f, rim = 0.27f, h = 0.45f;
    std::vector<CVector3> points;
    for (int i = 0; i < 12; ++i) {
        const float a = 2.0f * kPi * float(i) / 12.0f, w = a + kPi / 12.0f;
        points.push_back({rim * std::cos(a), rim * std::sin(a), -h});
        points.push_back({r * std::cos(w), r * std::sin(w), 0.0f});
        points.push_back({rim * std::cos(a), rim * std::sin(a), h});
    }
    points.push_back({0, 0, -h - 0.02f});
    points.push_back({0, 0, h + 0.02f});
    b.Piece(points, CColor(180, 60, 40));
    b.Parameters(Material(12, 40.0f));  // METAL_SOLID
    b.PointMass({0, 0, 0}, 40.0f, r);
    for (float z : {-0.25f, 0.0f, 0.25f}) b.Sphere({0, 0, z}, r);
    return b.Save("barrel", folder + "/barrel.mesh");
}

bool WriteSeesaw(const std::string& folder) {
    // A plank 3 long on a pyramid-shaped pivot; two pieces, so the body gets a hull of both. It
    // starts at rest and wakes only under a real knock.
    RigidBodyMesh b;
    b.Piece(PillowBox({-1.5f, -0.15f, 0.35f}, {1.5f, 0.15f, 0.4f}, 0.01f), CColor(200, 150, 60));
    // The pivot: a square pyramid with its base slightly domed.
    b.Piece({{-0.25f, -0.2f, 0.0f}, {0.25f, -0.2f, 0.0f}, {-0.25f, 0.2f, 0.0f}, {0.25f, 0.2f, 0.0f},
             {0.0f, 0.0f, -0.02f}, {0.0f, 0.0f, 0.35f}},
            CColor(90, 90, 90));
    RigidBodyParameters p = Material(11, 30.0f);
    p.wakeThreshold = 40.0f;
    b.Parameters(p);
    b.PointMass({-1.2f, 0, 0.375f}, 1.0f, 0.2f);
    b.PointMass({1.2f, 0, 0.375f}, 1.0f, 0.2f);
    b.PointMass({0, 0, 0.15f}, 2.0f, 0.2f);
    for (float x : {-1.2f, -0.6f, 0.0f, 0.6f, 1.2f}) b.Sphere({x, 0, 0.375f}, 0.15f);
    b.Sphere({0, 0, 0.15f}, 0.2f);
    return b.Save("seesaw", folder + "/seesaw.mesh");
}

}  // namespace

bool WriteRigidMeshes(const std::string& dataFolder) {
    bool ok = true;
    for (const char* sub : {"/objects", "/objects/crate", "/objects/barrel", "/objects/seesaw"})
        ok &= platform::CreateDirectory(dataFolder + sub);
    ok &= WriteCrate(dataFolder + "/objects/crate");
    ok &= WriteBarrel(dataFolder + "/objects/barrel");
    ok &= WriteSeesaw(dataFolder + "/objects/seesaw");
    return ok;
}

}  // namespace datakit
