/*
 * Checks the lookup, counting and placing rules of meshes, patches and mesh instances on small
 * objects filled in by hand. Each test writes the public fields directly, calls one or a few
 * methods and compares the results with numbers that can be worked out on paper. The tests share
 * no state. Several of them put pointers to stack objects into a mesh or an instance, and take
 * them out again where the holder's destructor could meet them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Matrix44.h"
#include "engine/core/StrPrefixNoCase.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"

namespace {

TEST(StrPrefixNoCase, Table) {
    struct Case {
        const char* text;
        const char* prefix;
        int expected;
    };
    // An empty prefix counts as no match, even against an empty text, and so does a null one. A
    // text shorter than the prefix fails too: "id" is not "idle".
    const Case cases[] = {
        {"Idle_loop", "idle", 1}, {"IDLE", "idle", 1}, {"id", "idle", 0},   {"idle", "", 0},
        {"", "a", 0},             {"", "", 0},         {"walk", "idle", 0}, {"x", nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StrPrefixNoCase(c.text, c.prefix), c.expected) << c.text;
}

TEST(ShadedMesh, AttachPointsByIdInPlacementOrder) {
    ShadedMesh mesh;
    // The points land at indices 0 to 3 in this order, so id 51 sits at 0 and 2: the single lookup
    // gives the first, the collection both.
    for (uint32_t id : {51u, 52u, 51u, 59u}) {
        MeshAttachPoint p;
        p.id = id;
        p.data = {1, 2, 3};
        mesh.AddAttachPoint(p, 0, -1);
    }
    EXPECT_EQ(mesh.FindAttachPoint(51), 0);
    EXPECT_EQ(mesh.FindAttachPoint(59), 3);
    EXPECT_EQ(mesh.FindAttachPoint(7), -1);
    std::vector<uint32_t> found{99};
    mesh.CollectAttachPoints(51, found);  // what the vector held is dropped
    EXPECT_EQ(found, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(mesh.attachPoints[1].dataLength, 3u);
}

TEST(ShadedMesh, ApplyTransformMovesTheGivenPointToTheOrigin) {
    ShadedMesh mesh;
    mesh.vertices = {CVector3(5, 6, 7), CVector3(6, 6, 7)};
    mesh.faceNormals = {CVector3(0, 0, 1)};
    MeshAttachPoint p;
    p.xform = CXForm(CVector3(5, 6, 8));
    mesh.AddAttachPoint(p, 0, -1);
    // The points are taken into the frame of the given transform: (6, 6, 7) less (5, 6, 7) leaves
    // x = 1, and the attach point's z becomes 8 - 7 = 1. A pure shift leaves normals alone.
    mesh.ApplyTransform(CXForm(CVector3(5, 6, 7)));
    EXPECT_EQ(mesh.vertices[0].x, 0.0f);
    EXPECT_EQ(mesh.vertices[0].z, 0.0f);
    EXPECT_EQ(mesh.vertices[1].x, 1.0f);
    EXPECT_EQ(mesh.faceNormals[0].z, 1.0f);
    EXPECT_EQ(mesh.attachPoints[0].xform.translation.z, 1.0f);
}

TEST(ShadedMesh, LodIndexTexturesAndCompanionFiles) {
    auto* parent = new ShadedMesh;
    auto* a = new ShadedMesh;
    auto* b = new ShadedMesh;
    parent->children = {a, b};
    a->parent = parent;
    b->parent = parent;
    EXPECT_EQ(b->GetLodIndex(), 1);
    EXPECT_EQ(parent->GetLodIndex(), -1);

    CTexture texture;
    parent->textures = {&texture};
    parent->faces.resize(2);
    parent->faces[0].materialSlot = 0;
    // The child has no textures of its own, so its lookup goes through the owner; slot 1 lies past
    // the owner's single texture.
    a->materialOwner = parent;
    EXPECT_EQ(a->GetTexture(0), &texture);
    EXPECT_EQ(a->GetTexture(1), nullptr);
    EXPECT_EQ(parent->GetFaceTexture(0), &texture);
    EXPECT_EQ(parent->GetFaceTexture(1), nullptr);  // no material
    EXPECT_EQ(parent->GetFaceTexture(5), nullptr);
    // The texture lives on the stack, so its pointer is removed before the parent is deleted.
    parent->textures.clear();

    ShadedMesh loose;
    EXPECT_FALSE(loose.Load("data/objects/ramp-a.mesh", nullptr, 0, false, false));
    EXPECT_FALSE(loose.Load("data/objects/missing.mesh", nullptr, 0, false, false));
    delete parent;
}

TEST(ShadedMesh, GridCounts) {
    // The argument counts vertices per side: 4 x 4 = 16 vertices, 3 x 3 cells of two faces = 18,
    // times three indices = 54.
    ShadedMesh* grid = ShadedMesh::CreateGrid(4, nullptr, 0);
    EXPECT_EQ(grid->vertices.size(), 16u);
    EXPECT_EQ(grid->GetFaceCount(), 18u);
    EXPECT_EQ(grid->faceIndices.size(), 54u);
    EXPECT_FLOAT_EQ(grid->textureCoords[2 * 5], 1.0f / 3.0f);  // vertex (1, 1) of 0..3
    delete grid;
}

TEST(MeshPatch, CornersAreExactAndTheCentreIsTheBernsteinMean) {
    MeshPatch patch;
    patch.tiles.resize(2);
    patch.tiles[1].flags = 1;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            MeshPatchVertex v;
            v.position = CVector3(float(x), float(y), x == 1 && y == 1 ? 9.0f : 0.0f);
            patch.vertices.push_back(v);
        }
    CVector3 c = patch.EvaluateTile(0, 1.0f, 0.0f);
    EXPECT_EQ(c.x, 3.0f);
    EXPECT_EQ(c.y, 0.0f);
    CVector3 mid = patch.EvaluateTile(0, 0.5f, 0.5f);
    EXPECT_NEAR(mid.x, 1.5f, 1e-5);
    // At 0.5 the second cubic Bernstein weight is 3 x 0.5 x 0.25 = 0.375, applied once per
    // direction to the one raised control vertex.
    EXPECT_NEAR(mid.z, 9.0f * 0.375f * 0.375f, 1e-5);
    // Tile 1 has its flag set and tile 7 does not exist; both evaluate to zero.
    CVector3 off = patch.EvaluateTile(1, 0.5f, 0.5f);
    EXPECT_EQ(off.x, 0.0f);
    EXPECT_EQ(patch.GetControlVertex(0, 4, 0), nullptr);
    EXPECT_EQ(patch.EvaluateTile(7, 0.5f, 0.5f).x, 0.0f);
}

TEST(MeshInstance, SectionsByFaceRangeAndOpacity) {
    CMeshInstance instance;
    CMeshSection ranges[3];
    // The end of a range is exclusive: face 10 would belong to the second, 27 falls in the gap and
    // 40 is past the last.
    const uint32_t bounds[3][2] = {{0, 10}, {10, 25}, {30, 40}};
    for (int i = 0; i < 3; ++i) {
        ranges[i].faceStart = bounds[i][0], ranges[i].faceEnd = bounds[i][1];
        instance.patchSections.push_back(&ranges[i]);
    }
    EXPECT_EQ(instance.FindSectionForFace(0), &ranges[0]);
    EXPECT_EQ(instance.FindSectionForFace(24), &ranges[1]);
    EXPECT_EQ(instance.FindSectionForFace(27), nullptr);
    EXPECT_EQ(instance.FindSectionForFace(40), nullptr);
    instance.patchSections.clear();  // not the instance's own
    CMeshInstance child;
    instance.attached.push_back({&child, 0});
    // The value is clamped to 0..1, and the second argument decides whether attached instances
    // follow.
    instance.SetOpacity(1.7f, true);
    EXPECT_EQ(instance.opacity, 1.0f);
    EXPECT_EQ(child.opacity, 1.0f);
    instance.SetOpacity(-0.5f, false);
    EXPECT_EQ(instance.opacity, 0.0f);
    EXPECT_EQ(child.opacity, 1.0f);
    EXPECT_EQ(instance.GetDrawnLod(), &instance);
}

TEST(MeshInstance, BakedBoundsFollowTheWorldTransform) {
    ShadedMesh mesh;
    mesh.vertices = {CVector3(0, 0, 0), CVector3(1, 2, 3)};
    CMeshInstance instance;
    instance.SetMesh(&mesh, false, true, true, 0.033f, 1.0f, nullptr, true, nullptr);
    instance.SetLocalTransform(CXForm(CVector3(10, 0, 0)), false);
    EXPECT_FALSE(instance.IsWorldIdentity());
    CBoundingBox box;
    instance.GetWorldBounds(box);
    EXPECT_EQ(box.minimum.x, 10.0f);
    EXPECT_EQ(box.maximum.z, 3.0f);
    // Baking must come before the transform is reset: the box then keeps its maximum of 1 + 10 =
    // 11 instead of returning to 1.
    instance.BakeWorldVertices();
    instance.SetLocalTransform(CXForm(), false);  // the baked copies stay where they were
    instance.GetWorldBounds(box);
    EXPECT_EQ(box.maximum.x, 11.0f);
}

}  // namespace
