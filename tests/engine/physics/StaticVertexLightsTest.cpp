// Static vertex lights: computed once for the static meshes of a level, written to a file, and
// found again by box and mesh identity.
#include "engine/physics/StaticVertexLights.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/TerrainPolygon.h"
#include "engine/physics/TerrainTriangleTree.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/spatial/Octree.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

// Two faces of ground, the second with a texture that is never lit, under the default lights.
struct Ground {
    Ground() {
        tree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(64, 64, 64)));
        mesh.CreateProcedural("ground", 4, 2, 2, 2, 4, 1);
        mesh.vertices = {{10, 10, 5}, {30, 10, 5}, {30, 30, 5}, {10, 30, 5}};
        mesh.faceIndices = {0, 2, 1, 0, 3, 2};
        for (int f = 0; f < 2; ++f) {
            // Face 0 takes the lit texture and face 1 the unlit one, so corners 0 to 2 can change
            // with the light while corners 3 to 5 must not.
            mesh.faces[f].materialSlot = uint32_t(f);
            for (int k = 0; k < 3; ++k) mesh.faces[f].corners[k].colour = CColor(200, 100, 50);
        }
        lit.flags = 0;
        // This texture flag is what keeps a face out of the lighting.
        unlit.flags = 0x200;
        mesh.textures = {&lit, &unlit};
        mesh.textureObjects = {nullptr, nullptr};
        MeshAttachPoint id;
        // The attach point with this id carries the mesh identity, sixteen bytes that are written
        // to the file and compared again on loading.
        id.id = 50002;
        const uint32_t key[4] = {11, 22, 33, 44};
        id.SetBlob(key, 16);
        mesh.AddAttachPoint(id);
        mesh.ComputeFaceNormals();
        mesh.ComputeLightNormals(1.0f);
        mesh.ComputeVertexNormals();
        mesh.UpdateBounds();
        instance.SetMesh(&mesh, false, false, true, 1e6f, 1e6f, nullptr, true, nullptr);
        // Saving and loading are given the tree and not the instance, so the faces must be in the
        // octree for the instance to be found.
        BuildTerrainCollision(&tree, &instance, nullptr, 6, nullptr, false, true);
        lights.Reset();
    }
    ~Ground() {
        ReleaseTerrainCollision(&instance, &tree);
        // The textures are members of this struct, so the mesh lets go of its pointers to them
        // before its own destructor runs.
        mesh.textures.clear();
    }
    std::string Path() const { return folder / "vlights.bin"; }

    testsupport::TempFolder folder;
    COctree tree;
    CTexture lit, unlit;
    ShadedMesh mesh;
    CMeshInstance instance;
    // Takes the address of tree, which is declared earlier and therefore built before the lights
    // and destroyed after them.
    CLightList lights{&tree};
};

}  // namespace

TEST(StaticVertexLights, WrittenOncePerInstanceAndReadBack) {
    Ground g;
    platform::DebugCapture capture;
    ASSERT_TRUE(SaveStaticVertexLights(&g.tree, &g.lights, g.Path().c_str()));
    // Both faces are octree objects of one instance: one record.
    EXPECT_NE(capture.Text().find("Saving Static lights on Meshes! - 1 static meshes.\n"), std::string::npos);
    std::vector<uint8_t> file;
    ASSERT_TRUE(platform::ReadWholeFile(g.Path(), file));
    // The file is an 8-byte head, holding the version 3 and the record count, followed by one
    // record: 24 bytes of box, 16 of mesh identity, then the instance's lighting.
    ASSERT_EQ(file.size(), 8u + 40u + g.instance.GetStaticLightingSize(true));
    uint32_t head[2], key[4];
    std::memcpy(head, file.data(), 8);
    std::memcpy(key, file.data() + 8 + 24, 16);
    EXPECT_EQ(head[0], 3u);
    EXPECT_EQ(head[1], 1u);
    EXPECT_EQ(key[3], 44u);

    // A colour that neither the record nor the light gives, so values seen after loading must come
    // from the file. Two faces of three corners make six.
    g.instance.cornerColours.assign(6, CColor(1, 2, 3));
    ASSERT_TRUE(LoadStaticVertexLights(&g.tree, g.Path().c_str(), 5.0));
    EXPECT_TRUE(g.instance.staticallyLit);
    // The lit face took its light; the never-lit face keeps its record's colour.
    EXPECT_NE(g.instance.cornerColours[0], CColor(200, 100, 50));
    EXPECT_NE(g.instance.cornerColours[0], CColor(1, 2, 3));
    for (int k = 3; k < 6; ++k) EXPECT_EQ(g.instance.cornerColours[size_t(k)], CColor(200, 100, 50));
    // The stamps come out one past the time of 5.0 passed to the load.
    for (float stamp : g.instance.lightStamps) EXPECT_EQ(stamp, 6.0f);
}

TEST(StaticVertexLights, FilesThatDoNotFitTheLevelAreRefused) {
    Ground g;
    platform::DebugCapture quiet;
    ASSERT_TRUE(SaveStaticVertexLights(&g.tree, &g.lights, g.Path().c_str()));
    std::vector<uint8_t> good;
    ASSERT_TRUE(platform::ReadWholeFile(g.Path(), good));
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // Each case changes one byte of a good file: the low byte of the version, the first byte of
    // the box, and the first byte of the identity, 11 in the fixture. Flipping a bit of the box
    // byte makes it differ whatever it held.
    const Case cases[] = {{"version 2", 0, 2}, {"a box moved by one bit", 8, uint8_t(good[8] ^ 1)},
                          {"another mesh identity", 8 + 24, 12}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.at] = c.value;
        ASSERT_TRUE(platform::WriteWholeFile(g.Path(), bytes));
        EXPECT_FALSE(LoadStaticVertexLights(&g.tree, g.Path().c_str(), 0.0)) << c.name;
    }
    // Losing five bytes leaves the head and the start of the record intact, so the load has to
    // notice that the lighting runs out.
    std::vector<uint8_t> cut(good.begin(), good.end() - 5);
    ASSERT_TRUE(platform::WriteWholeFile(g.Path(), cut));
    EXPECT_FALSE(LoadStaticVertexLights(&g.tree, g.Path().c_str(), 0.0));
    EXPECT_FALSE(LoadStaticVertexLights(&g.tree, (g.folder / "none.bin").c_str(), 0.0));
}

TEST(StaticVertexLights, FacesOnALightMapPageKeepTheirOwnColours) {
    Ground g;
    platform::DebugCapture quiet;
    ASSERT_TRUE(SaveStaticVertexLights(&g.tree, &g.lights, g.Path().c_str()));
    // The file was saved before these mappings were set, so it is the load that must leave face 0
    // alone. In the first test the same face took the light.
    g.instance.lightMapFaces = std::make_unique<LightMapFaceMapping[]>(2);
    g.instance.lightMapFaces[0].page = 0;  // face 0 on page 0, face 1 on none
    ASSERT_TRUE(LoadStaticVertexLights(&g.tree, g.Path().c_str(), 0.0));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.instance.cornerColours[size_t(k)], CColor(200, 100, 50));
    g.instance.lightMapFaces = nullptr;
}
