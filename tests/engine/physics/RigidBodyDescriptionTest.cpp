/*
 * Builds small meshes whose placements carry masses, spheres, a parameter block or convex pieces,
 * turns them into rigid body descriptions and checks the numbers that come out. The helper encodes
 * each placement as raw bytes under a numeric id, and Give passes the finished mesh to Build, so
 * placements must be added before that. The cases cover mass and inertia, the shift to the centre
 * of mass, bounds, defaults and malformed pieces. The last case calls the point mass routine
 * directly, without a mesh.
 */
#include "engine/physics/RigidBodyDescription.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "engine/physics/PolyhedronTree.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/ByteStream.h"
#include "platform/DebugOutput.h"
#include "tests/engine/spatial/BoundedTestObjects.h"

namespace {

// A mesh of one vertex at the origin with the placements added one by one.
class PlacementMesh {
public:
    PlacementMesh() : mesh(new ShadedMesh) {
        mesh->CreateProcedural("body", 1, 0, 0, 0, 0, 1);
        mesh->UpdateBounds();
    }
    ~PlacementMesh() { delete mesh; }
    void Add(uint32_t id, const CVector3& at, const std::vector<uint8_t>& blob) {
        MeshAttachPoint p;
        p.id = id;
        p.xform.translation = at;
        p.SetBlob(blob.data(), uint32_t(blob.size()));
        mesh->AddAttachPoint(p);
    }
    // The blob holds mass before radius, the reverse of PointMassRecord, which takes the radius
    // first.
    void Mass(const CVector3& at, float m, float r) { Add(1, at, Floats({m, r})); }
    void Sphere(const CVector3& at, float r) { Add(2, at, Floats({r})); }
    // Writes a point count, 12 zero bytes and then 12 bytes per point, so the points start at byte
    // 16. A claimed of 0 means the true count; another value lets the header disagree with the
    // data.
    void Piece(const std::vector<CVector3>& points, uint32_t claimed = 0) {
        platform::ByteWriter w;
        w.U32(claimed ? claimed : uint32_t(points.size()));
        w.Zeros(12);
        for (const CVector3& p : points) w.F32(p.x), w.F32(p.y), w.F32(p.z);
        Add(80, {}, w.Buffer());
    }
    static std::vector<uint8_t> Floats(std::vector<float> f) {
        std::vector<uint8_t> b(f.size() * 4);
        std::memcpy(b.data(), f.data(), b.size());
        return b;
    }
    // Hands the mesh to a description.
    ShadedMesh* Give() {
        // Clearing the member leaves the destructor a null delete, so the mesh outlives this
        // helper. Add must not be called afterwards, since it writes through this pointer.
        ShadedMesh* m = mesh;
        mesh = nullptr;
        return m;
    }
    ShadedMesh* mesh;
};

// Three unit edges meeting at right angles enclose a volume of 1/6, the figure the piece checks
// use.
const std::vector<CVector3> kTetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(RigidBodyDescriptionTest, WithoutPointMassesTheBodyHasNoMassAndIdentityTensors) {
    PlacementMesh m;
    m.Add(50, {}, {});
    CRigidBodyDescription d;
    d.Build(m.Give());
    EXPECT_EQ(d.massProperties.mass, 0.0f);
    // A body without mass gets the largest finite float as its inverse rather than infinity.
    EXPECT_EQ(d.massProperties.inverseMass, FLT_MAX);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(d.massProperties.inertia(i, j), i == j ? 1.0f : 0.0f);
            EXPECT_EQ(d.massProperties.inverseInertia(i, j), i == j ? 1.0f : 0.0f);
        }
    EXPECT_EQ(d.polyhedra, nullptr);
}

TEST(RigidBodyDescriptionTest, OnePointMassSetsTheCentreAndTheSolidSphereInertia) {
    PlacementMesh m;
    m.Mass({0, 0, 1}, 10.0f, 0.5f);
    m.Sphere({0, 0, 1.5f}, 0.25f);
    CRigidBodyDescription d;
    d.Build(m.Give());
    EXPECT_FLOAT_EQ(d.massProperties.mass, 10.0f);
    EXPECT_FLOAT_EQ(d.massProperties.inverseMass, 0.1f);
    // A solid sphere has inertia 2/5 x m x r squared: 0.4 x 10 x 0.25 = 1 on the diagonal, so its
    // inverse is 1 as well.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(d.massProperties.inertia(i, j), i == j ? 1.0f : 0.0f, 1e-5f);
    EXPECT_NEAR(d.massProperties.inverseInertia(1, 1), 1.0f, 1e-4f);
    // The mesh moved so that the centre of mass is its origin.
    ExpectVec(d.mesh->vertices[0], {0, 0, -1});
    ExpectVec(d.mesh->attachPoints[0].xform.translation, {0, 0, 0});
    ASSERT_EQ(d.rootSphere.childCount, 1u);
    // The sphere placement shifts with the mesh: 1.5 - 1 = 0.5. Adding its radius of 0.25 gives
    // the 0.75 used below.
    ExpectVec(d.rootSphere.children[0].centre, {0, 0, 0.5f});
    EXPECT_FLOAT_EQ(d.rootSphere.children[0].radius, 0.25f);
    // A cube holding the root sphere (0.75) and the mesh's radius (its vertex, now 1 away) in
    // every orientation.
    EXPECT_NEAR(d.bounds.maximum.z, 1.0f, 1e-5f);
    EXPECT_NEAR(d.bounds.minimum.x, -1.0f, 1e-5f);
    EXPECT_NEAR(d.tightBounds.maximum.z, 0.75f, 1e-5f);
    EXPECT_NEAR(d.tightBounds.minimum.z, -1.0f, 1e-5f);  // the mesh's own box
}

TEST(RigidBodyDescriptionTest, TotalMassRescalesThePointMassesAndShortBlobsKeepDefaults) {
    PlacementMesh m;
    RigidBodyParameters p;
    p.totalMass = 100.0f;
    std::vector<uint8_t> block(RigidBodyParameters::kBytes);
    p.Write(block.data());
    m.Add(50, {}, block);
    // The placed masses 1 and 3 sum to 4, so a total of 100 scales both by 25, to 25 and 75.
    m.Mass({0, 0, 0}, 1.0f, 0.1f);
    m.Mass({4, 0, 0}, 3.0f, 0.1f);
    CRigidBodyDescription d;
    d.Build(m.Give());
    EXPECT_FLOAT_EQ(d.massProperties.mass, 100.0f);
    ExpectVec(d.mesh->vertices[0], {-3, 0, 0});  // centre (25 x 0 + 75 x 4) / 100

    PlacementMesh g;
    g.Add(50, {}, PlacementMesh::Floats({1.0f, 2.0f}));  // 8 bytes: gravity x and y only
    CRigidBodyDescription e;
    e.Build(g.Give());
    // Gravity z lies past the 8 bytes given, so it keeps its default, as do the fields checked
    // below.
    ExpectVec(e.parameters.gravity, {1, 2, -9.8f});
    ExpectVec(e.parameters.linearDrag, {0.1f, 0.1f, 0.1f});
    EXPECT_FLOAT_EQ(e.parameters.restSpeed, 0.5f);
    EXPECT_EQ(e.parameters.totalMass, -1.0f);
    EXPECT_EQ(e.parameters.material.index, 0u);
}

TEST(RigidBodyDescriptionTest, ConvexPiecesBecomePolyhedraAndBadOnesAreLeftOut) {
    PlacementMesh one;
    one.Piece(kTetra);
    CRigidBodyDescription d;
    d.Build(one.Give());
    ASSERT_NE(d.polyhedra, nullptr);
    // A lone piece is the root itself, with no parent node around it.
    EXPECT_TRUE(d.polyhedra->children.empty());
    const Polyhedron* tetra = d.polyhedra->GetPolyhedron();
    ASSERT_EQ(tetra->faces.size(), 4u);
    ASSERT_EQ(tetra->vertices.size(), 4u);
    for (const Face& f : tetra->faces) EXPECT_STREQ(f.name, "bar");
    for (const Vertex& v : tetra->vertices) EXPECT_STREQ(v.name, "foo");
    EXPECT_NEAR(d.polyhedra->volume, 1.0f / 6.0f, 1e-6f);

    PlacementMesh two;
    two.Piece(kTetra);
    std::vector<CVector3> moved;
    for (const CVector3& v : kTetra) moved.push_back(v + CVector3(3, 0, 0));
    two.Piece(moved);
    two.Piece({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});  // flat: skipped
    two.Piece(kTetra, 1000);                                  // claims more points than it holds
    CRigidBodyDescription e;
    e.Build(two.Give());
    ASSERT_NE(e.polyhedra, nullptr);
    ASSERT_EQ(e.polyhedra->children.size(), 2u);
    // The volume is the sum of the two pieces, not that of the hull around them, which would count
    // the gap as well.
    EXPECT_NEAR(e.polyhedra->volume, 2.0f / 6.0f, 1e-6f);
    // The hull of both pieces spans them.
    float maxX = 0.0f;
    for (const Vertex& v : e.polyhedra->GetPolyhedron()->vertices) maxX = std::max(maxX, v.position.x);
    EXPECT_FLOAT_EQ(maxX, 4.0f);
    EXPECT_EQ(e.polyhedra->GetPolyhedron()->vertices.front().name, std::string("v0"));
}

TEST(RigidBodyDescriptionTest, NearlySingularInertiaLeavesAZeroInverse) {
    CRigidMassProperties out;
    out.inverseInertia.ScaleInPlace(123.0f);
    const PointMassRecord point{{1, 2, 3}, 0.0f, 5.0f};  // no radius: no inertia at all
    CVector3 c;
    // 0.4 x 5 x 0 = 0 makes the inertia a zero matrix, which has no inverse. The centre is still
    // found: it is the position of the only point.
    ComputePointMassProperties(out, &point, 1, c);
    ExpectVec(c, {1, 2, 3});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(out.inverseInertia(i, j), 0.0f);
}

}  // namespace
