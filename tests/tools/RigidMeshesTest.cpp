/*
 * Loads three sample meshes through the resource manager and checks that they arrive as rigid body
 * descriptions with the expected mass, spheres, pieces and material. Each description then sets up
 * a collision body, which must take over its mesh, polyhedra and resting state and follow a move.
 * The files are copied to a temporary folder that becomes the current one before any path is
 * registered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/PolyhedronTree.h"
#include "engine/physics/RigidBodyDescription.h"
#include "engine/physics/RigidCollisionBody.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/scene/ShadedMesh.h"
#include "platform/FileSystem.h"
#include "tests/support/EngineState.h"
#include "tests/support/TempFolder.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

TEST(RigidMeshes, SampleBodiesLoadThroughTheRegistryAsRigidBodyDescriptions) {
    if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    testsupport::ResetEngineState();
    struct Case {
        const char* path;
        float mass;
        uint32_t spheres;
        size_t pieces;  // children of the polyhedron tree (0: a single piece)
        bool atRest;
        uint16_t material;
    };
    const Case cases[] = {{"data/objects/crate/crate.mesh", 25.0f, 8, 0, false, 11},
                          {"data/objects/barrel/barrel.mesh", 40.0f, 3, 0, false, 12},
                          {"data/objects/seesaw/seesaw.mesh", 30.0f, 6, 2, true, 11}};
    // A copy, so that nothing the loader might write lands in the build's data.
    testsupport::TempFolder folder;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        // The table's paths begin with "data/", which Data already supplies, so five characters
        // are cut off. The copy keeps the full path, because the manager looks it up relative to
        // the current folder.
        ASSERT_TRUE(platform::ReadWholeFile(Data(std::string(c.path).substr(5)), bytes)) << c.path;
        folder.Put(c.path, bytes);
    }
    folder.MakeCurrent();
    CResourceManager rm;
    for (const Case& c : cases) {
        std::string path = c.path;
        const int32_t i = rm.Register(path);
        ASSERT_GE(i, 0) << c.path;
        // The type is read before Get on purpose: the entry starts as a plain mesh and becomes a
        // rigid body only once Get has loaded it.
        EXPECT_EQ(rm.GetType(i), RESOURCE_MESH);
        // A static_cast checks nothing, so the type has to be confirmed before the fields are
        // read.
        auto* d = static_cast<CRigidBodyDescription*>(rm.Get(i));
        ASSERT_NE(d, nullptr) << c.path;
        ASSERT_EQ(rm.GetType(i), RESOURCE_RIGID_BODY) << c.path;
        EXPECT_NEAR(d->massProperties.mass, c.mass, 1e-3f) << c.path;
        EXPECT_GT(d->massProperties.inverseInertia(0, 0), 0.0f) << c.path;
        EXPECT_EQ(d->rootSphere.childCount, c.spheres) << c.path;
        EXPECT_EQ(d->parameters.material.index, c.material) << c.path;
        EXPECT_EQ(d->parameters.wakeThreshold > 0.0f, c.atRest) << c.path;
        ASSERT_NE(d->polyhedra, nullptr) << c.path;
        EXPECT_EQ(d->polyhedra->children.size(), c.pieces) << c.path;
        EXPECT_TRUE(d->polyhedra->GetPolyhedron()->HasFaces()) << c.path;
        EXPECT_GT(d->polyhedra->volume, 0.0f) << c.path;
        ASSERT_NE(d->mesh, nullptr);
        EXPECT_GT(d->mesh->GetFaceCount(), 0u) << c.path;
        // The centre of mass is the body's origin.
        EXPECT_LT(d->rootSphere.centre.Length(), d->rootSphere.radius) << c.path;

        // A body made from it draws its mesh and collides with its own copy of the pieces.
        CRigidCollisionBody body;
        body.Setup(d, CXForm(CVector3(20, 20, 20)), CVector3(), CVector3());
        EXPECT_NE(body.GetMeshInstance(), nullptr) << c.path;
        ASSERT_NE(body.polyhedra, nullptr) << c.path;
        // The trees may differ, but both must lead to the very same polyhedron object.
        EXPECT_EQ(body.polyhedra->GetPolyhedron(), d->polyhedra->GetPolyhedron()) << c.path;
        EXPECT_EQ(body.state.atRest, c.atRest) << c.path;
        // Moves the body from x 20 to 30; its box must follow and enclose the new position.
        body.SetState(CXForm(CVector3(30, 20, 20)), nullptr);
        EXPECT_TRUE(body.box.ContainsBox(CBoundingBox(CVector3(29.9f, 19.9f, 19.9f), CVector3(30.1f, 20.1f, 20.1f))));
    }
    // Every body has gone out of scope by now, so none still uses a description when the manager
    // releases them.
    rm.ReleaseAll();
}

}  // namespace
