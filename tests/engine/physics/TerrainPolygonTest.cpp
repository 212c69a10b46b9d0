/*
 * Builds small floors into an octree and checks the collision primitives made from them.
 * BuildTerrainCollision walks an instance and its attached instances, makes one primitive per
 * usable face or patch tile, and fills in its flags and contact record from the texture and the
 * owner. The tests then meet those primitives with rays, sweeps and sphere groups, directly or
 * through the tree, and draw them into the partial render lists. ReleaseTerrainCollision undoes a
 * build. A static obstacle, which answers with a tree of spheres instead of a face, is tested
 * alongside.
 */
#include "engine/physics/TerrainPolygon.h"

#include <gtest/gtest.h>

#include "CollisionTestWorld.h"
#include "engine/physics/BeamInfo.h"
#include "engine/physics/StaticObstacle.h"
#include "engine/physics/SurfaceMaterial.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/MeshPatch.h"
#include "engine/scene/MeshSections.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/BoundingSphereNode.h"
#include "platform/DebugOutput.h"
#include "tests/engine/scene/TextureTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

namespace F = CollisionFlags;
namespace O = CollisionObjectFlags;

// Asks the tree for objects with the terrain flag whose boxes meet the given one; the 0 excludes
// nothing.
std::vector<CBoundedObject*> TerrainIn(COctree& tree, const CBoundingBox& box) {
    std::vector<CBoundedObject*> out;
    tree.QueryBox(box, &out, F::Terrain, 0);
    return out;
}

const CBoundingBox kEverything(CVector3(1, 1, 1), CVector3(639, 639, 639));

}  // namespace

// The mesh's vertex-buffer sections by their face starts alone, as the partial render reads them.
void SetSectionStarts(CMeshInstance& instance, std::vector<uint32_t> starts) {
    // The list has one entry more than there are sections: {0, 1, 2} makes two sections of one
    // face, and {0, 2} makes one section of two faces.
    instance.mesh->sections = std::make_unique<VertexBufferSectionTable>();
    instance.mesh->sections->faceStarts = std::move(starts);
}

TEST(TerrainPolygonTest, DegenerateFacesAreReportedAndLeftOut) {
    CollisionWorld world;
    std::vector<Tri> tris = Floor(100, 100, 110, 110, 50);
    // The first two corners coincide, so the triangle has no area. It goes between the floor's two
    // good triangles to show that the faces after it keep their numbers.
    tris.insert(tris.begin() + 1, Tri{{105, 105, 50}, {105, 105, 50}, {106, 105, 50}});
    platform::DebugCapture capture;
    CMeshInstance& instance = world.AddTerrain(tris);
    EXPECT_EQ(capture.Text(), "Degenerate Polygon at Face 1\n");
    // The array has a slot for each face, good or not, so that a face number can index it. The
    // degenerate slot stays out of the tree and has -1 as its face.
    ASSERT_EQ(instance.terrainPolygonCount, 3u);
    EXPECT_EQ(world.primitives.size(), 2u);
    EXPECT_EQ(instance.terrainPolygons[1].faceIndex, -1);
    EXPECT_FALSE(instance.terrainPolygons[1].flags & F::InOctree);
    EXPECT_EQ(TerrainIn(world.tree, kEverything).size(), 2u);
    EXPECT_EQ(instance.terrainPolygons[2].GetOccluderId(), 2);

    // The occluder geometry is the instance's face adjacency, built once on first request.
    const void* adjacency = instance.terrainPolygons[0].GetOccluderGeometry();
    ASSERT_NE(adjacency, nullptr);
    EXPECT_EQ(instance.terrainPolygons[2].GetOccluderGeometry(), adjacency);
    const auto* built = static_cast<const MeshConnectivity*>(adjacency);
    EXPECT_EQ(built->FaceCount(), 3u);
    // The adjacency counts the degenerate face too: 3 faces with 3 half-edges each.
    EXPECT_EQ(built->HalfEdgeCount(), 9u);
}

TEST(TerrainPolygonTest, AttachedCheckerInstancesGetNoCollision) {
    CollisionWorld world;
    CMeshInstance& root = world.AddInstance(MakeMesh(Floor(100, 100, 110, 110, 50), "ground"));
    // The mixed case in the name shows that the checker test ignores case.
    CMeshInstance& checker = world.AddInstance(MakeMesh(Floor(200, 100, 210, 110, 50), "Grid_CheCKer_01"));
    CMeshInstance& underChecker = world.AddInstance(MakeMesh(Floor(300, 100, 310, 110, 50), "rock"));
    CMeshInstance& rock = world.AddInstance(MakeMesh(Floor(400, 100, 410, 110, 50), "rock"));
    root.attached = {{&checker, 0}, {&rock, 0}};
    checker.attached = {{&underChecker, 0}};
    BuildTerrainCollision(&world.tree, &root, &world.primitives, 6, nullptr, false, false);
    // Two faces from the root and two from the rock. The mesh below the checker is skipped with
    // it, although its own name would pass.
    EXPECT_EQ(world.primitives.size(), 4u);
    EXPECT_EQ(checker.terrainPolygons, nullptr);
    EXPECT_EQ(underChecker.terrainPolygons, nullptr);
    EXPECT_EQ(rock.terrainPolygonCount, 2u);
    EXPECT_EQ(TerrainIn(world.tree, kEverything).size(), 4u);
    // Releasing the root releases everything built for it.
    ReleaseTerrainCollision(&root, &world.tree);
    EXPECT_EQ(root.terrainPolygons, nullptr);
    EXPECT_EQ(rock.terrainPolygons, nullptr);
    EXPECT_EQ(rock.terrainPolygonCount, 0u);
    EXPECT_TRUE(TerrainIn(world.tree, kEverything).empty());
}

TEST(TerrainPolygonTest, SolidFacesAreOneSidedUnlessTheQueryAsksForBothSides) {
    CollisionWorld world;
    // The top byte of the texture word is the surface material, 10 being ice, and bit 0x4 makes
    // the texture an alpha one.
    auto alpha = MakeTexture(0x4 | (10u << 24));
    std::vector<Tri> tris = Floor(100, 100, 110, 110, 50);
    // The final 0 gives this floor the mesh's first texture, the alpha one. Its two faces follow
    // the plain floor's, so they are polygons 2 and 3.
    for (const Tri& t : Floor(200, 100, 210, 110, 50, 0)) tris.push_back(t);
    CMeshInstance& instance = world.AddInstance(MakeMesh(tris));
    instance.mesh->textures.push_back(alpha.get());
    BuildTerrainCollision(&world.tree, &instance, &world.primitives, 6, nullptr, false, false);
    CTerrainPolygon& solid = instance.terrainPolygons[0];
    CTerrainPolygon& seeThrough = instance.terrainPolygons[2];
    EXPECT_TRUE(solid.flags & O::Solid);
    EXPECT_FALSE(seeThrough.flags & (O::Solid | O::SolidFace));
    EXPECT_EQ(solid.record.material, &GetSurfaceMaterial(0));
    EXPECT_EQ(seeThrough.record.material, &GetSurfaceMaterial(SurfaceMaterialIndex::Ice));

    struct Case {
        const char* name;
        CTerrainPolygon* polygon;
        float x;
        bool fromBelow;
        uint32_t flags;
        bool hit;
    };
    // A solid face is met from its front side unless bit 0x80 joins the query flags, as in 0x81.
    // An alpha face is neither Solid nor SolidFace and is met from both sides with plain flags.
    const Case cases[] = {
        {"solid from above", &solid, 107, false, 1, true},
        {"solid from below", &solid, 107, true, 1, false},
        {"solid from below, both sides asked", &solid, 107, true, 0x81, true},
        {"alpha face from above", &seeThrough, 207, false, 1, true},
        {"alpha face from below", &seeThrough, 207, true, 1, true},
    };
    for (const Case& c : cases) {
        // The point (107, 102) lies off the floor's diagonal, within one triangle of the pair. The
        // ray runs between heights 40 and 60 and crosses the floor at 50, hence the fraction of
        // 0.5 in both directions.
        RayInfo ray(CVector3(c.x, 102, c.fromBelow ? 40.0f : 60.0f), CVector3(c.x, 102, c.fromBelow ? 60.0f : 40.0f));
        ray.flags = c.flags;
        EXPECT_EQ(c.polygon->Intersect(ray), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(ray.result.fraction, 0.5f, 1e-5f) << c.name;
        }
    }
    // Through the octree: the nearest terrain face along a ray.
    RayInfo down(CVector3(107, 102, 60), CVector3(107, 102, 40));
    CBoundedObject* hit = nullptr;
    EXPECT_TRUE(world.tree.CastRay(down, &hit, F::Terrain, true, 0));
    EXPECT_EQ(hit, &solid);
}

TEST(TerrainPolygonTest, MeshLevelRaysOnlyMeetTheLevelDrawnLast) {
    CollisionWorld world;
    CMeshInstance& parent = world.AddInstance(MakeMesh({}, "far"));
    CMeshInstance& detail = world.AddTerrain(Floor(100, 100, 110, 110, 50));
    // A detail mesh finds out through its parent which level was drawn last, so the parent's
    // drawnLod decides the outcome and nothing on the detail itself changes.
    detail.lodParent = &parent;
    detail.mesh->flags |= MeshFlags::LevelOfDetail;
    RayInfo ray(CVector3(107, 102, 60), CVector3(107, 102, 40));
    // Bit 0x20 is what makes the ray respect the drawn level. Without it, as further down with
    // 0x1, the detail is hit even though the parent was drawn.
    ray.flags = 0x21;
    parent.drawnLod = &parent;
    EXPECT_FALSE(detail.terrainPolygons[0].Intersect(ray));
    parent.drawnLod = &detail;
    EXPECT_TRUE(detail.terrainPolygons[0].Intersect(ray));
    ray.flags = 0x1;
    parent.drawnLod = &parent;
    EXPECT_TRUE(detail.terrainPolygons[0].Intersect(ray));
}

TEST(TerrainPolygonTest, ContactRecordNamesPolygonMaterialAndOwner) {
    CollisionWorld world;
    RecordingOwner open, closed;
    // An owner that is not collidable gets no messages from its polygons, which is checked at the
    // end of the test.
    closed.flags &= ~F::Collidable;
    // Surface material 11 in the top byte, with no flag bits set.
    auto wood = MakeTexture(11u << 24);
    CMeshInstance& a = world.AddInstance(MakeMesh(Floor(100, 100, 110, 110, 50, 0)));
    a.mesh->textures.push_back(wood.get());
    BuildTerrainCollision(&world.tree, &a, nullptr, 6, &open, false, true);
    CMeshInstance& b = world.AddTerrain(Floor(200, 100, 210, 110, 50), &closed);

    BeamInfo sweep(CVector3(107, 102, 52), CVector3(107, 102, 49), 0.5f);
    CBoundedObject* hit = nullptr;
    ASSERT_TRUE(world.tree.Intersect(sweep, &hit, F::Terrain));
    auto* polygon = dynamic_cast<CTerrainPolygon*>(hit);
    ASSERT_NE(polygon, nullptr);
    // The record leads back to the polygon, its material and its owner, so whoever is hit can
    // learn them from this one pointer.
    auto* record = static_cast<CStaticContactMessage*>(polygon->GetContactMessage(nullptr));
    EXPECT_EQ(record->kind, ContactKind::StaticPrimitive);
    EXPECT_EQ(record->primitive, polygon);
    EXPECT_EQ(record->material, &GetSurfaceMaterial(11));
    EXPECT_EQ(record->owner, &open);
    EXPECT_TRUE(polygon->flags & F::OwnedTerrainPolygon);
    EXPECT_TRUE(polygon->flags & F::RenderOption400);  // marked
    EXPECT_TRUE(polygon->AcceptsContact(nullptr));

    CContactMessage note(77);
    // The polygon passes the message on to its owner and returns the owner's answer. Both an owner
    // that is not collidable and no owner at all give false.
    EXPECT_TRUE(polygon->HandleCollisionMessage(&note, sweep.result));
    EXPECT_EQ(open.kinds, std::vector<uint32_t>{77});
    EXPECT_FALSE(b.terrainPolygons[0].HandleCollisionMessage(&note, sweep.result));
    EXPECT_TRUE(closed.kinds.empty());
    CTerrainPolygon unowned;
    EXPECT_FALSE(unowned.HandleCollisionMessage(&note, sweep.result));
}

// A group of swept spheres meets a face through any of its beams whose box reaches the face's,
// and one whose beams all stay clear finds nothing and leaves the group's result as it was.
TEST(TerrainPolygonTest, SweptSphereGroupsMeetAFaceThroughAnyBeam) {
    CollisionWorld world;
    CMeshInstance& instance = world.AddInstance(MakeMesh(Floor(100, 100, 110, 110, 50)));
    BuildTerrainCollision(&world.tree, &instance, nullptr, 6, nullptr, false, false);
    CTerrainPolygon& face = instance.terrainPolygons[0];
    // This sweep is 40 away from the floor in x and y, so its box cannot reach the face's.
    const BeamInfo clear(CVector3(150, 150, 52), CVector3(150, 150, 49), 0.5f);
    // A sphere of radius 0.5 touches the floor at 50 when its centre is at 50.5, which is 1.5
    // along a drop of 3, or 0.5.
    const BeamInfo falling(CVector3(107, 102, 52), CVector3(107, 102, 49), 0.5f);
    struct Case {
        const char* name;
        std::vector<BeamInfo> beams;
        bool hit;
    };
    const Case cases[] = {
        {"the first beam", {falling, clear}, true},
        {"a later beam", {clear, clear, falling}, true},
        {"no beam", {clear, clear}, false},
    };
    for (const Case& c : cases) {
        BeamArrayInfo group;
        group.beams = c.beams;
        // The boxes run parallel to the beams, one for each in the same order, and have to be
        // filled in before the group is tested.
        for (const BeamInfo& b : group.beams) group.boxes.push_back(b.GetBounds());
        // Lies beyond the expected hit at 0.5, so a hit must lower it, and a group that finds
        // nothing must leave it in place.
        group.result.fraction = 0.75f;
        EXPECT_EQ(face.Intersect(group), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(group.result.fraction, 0.5f, 1e-5f) << c.name;
        } else {
            EXPECT_EQ(group.result.fraction, 0.75f) << c.name;
        }
    }
}

TEST(TerrainPolygonTest, TextureAndOwnerBitsShapeTheFlagWord) {
    struct Case {
        const char* name;
        uint32_t textureFlags;
        uint32_t ownerFlags;  // 0: no owner
        uint32_t set, cleared;
    };
    const uint32_t always = F::Terrain | F::NoCellList | F::OwnedElsewhere;
    // A row names the bits that must be set and those that must be clear; bits in neither column
    // are not judged. The alpha row uses bit 0x8, which removes the solid flags like 0x4 in the
    // one-sidedness test. A two-sided texture removes Solid but keeps SolidFace.
    const Case cases[] = {
        {"plain", 0, 0, always | F::Collidable | F::CollidableTerrainPolygon | O::Solid | O::SolidFace | 0x40 | 0x10000000,
         F::RenderOption800 | F::OwnedTerrainPolygon},
        {"alpha", 0x8, 0, F::Collidable, O::Solid | O::SolidFace},
        {"not drawn", 0x400, 0, F::Collidable, F::Drawable},
        {"not drawn (faces)", 0x800000, 0, F::Collidable, F::Drawable},
        {"two-sided", 0x800, 0, O::SolidFace, O::Solid},
        {"not collidable", 0x1000, 0, F::Terrain, F::Collidable | F::CollidableTerrainPolygon},
        {"bit 0x4000", 0x4000, 0, O::Flag8000000, 0},
        {"owner drawn by itself", 0, 0x4 | 0x400 | 0x800, F::OwnedTerrainPolygon,
         F::RenderOption400 | F::RenderOption10000000},
        {"owner with 0x1000", 0, 0x4 | 0x1000, F::RenderOption1000 | F::OwnedTerrainPolygon, 0},
        {"owner without 0x1000", 0, 0x4, F::OwnedTerrainPolygon, F::RenderOption1000},
    };
    for (const Case& c : cases) {
        CollisionWorld world;
        RecordingOwner owner;
        owner.flags = c.ownerFlags;
        auto texture = MakeTexture(c.textureFlags);
        CMeshInstance& instance = world.AddInstance(MakeMesh(Floor(100, 100, 110, 110, 50, 0)));
        instance.mesh->textures.push_back(texture.get());
        // A section table with a render list per section lets the instance be drawn in parts; here
        // one section holds both faces.
        SetSectionStarts(instance, {0, 2});
        instance.partialLists.resize(1);
        BuildTerrainCollision(&world.tree, &instance, nullptr, 6, c.ownerFlags ? &owner : nullptr, false, false);
        const uint32_t flags = instance.terrainPolygons[0].flags;
        EXPECT_EQ(flags & c.set, c.set) << c.name;
        EXPECT_EQ(flags & c.cleared, 0u) << c.name;
    }
}

TEST(TerrainPolygonTest, DrawFillsThePartialRenderList) {
    CollisionWorld world;
    CMeshInstance& instance = world.AddInstance(MakeMesh(Floor(100, 100, 110, 110, 50)));
    // One face per section, so face 1 belongs to section 1 and must turn up in the second list and
    // not in the first.
    SetSectionStarts(instance, {0, 1, 2});
    instance.partialLists.resize(2);
    BuildTerrainCollision(&world.tree, &instance, nullptr, 6, nullptr, false, false);
    CRenderer renderer;
    renderer.frameCounter = 17;
    FrameStampRecord record;
    // Drawing the polygon writes the renderer's frame counter into the record attached here.
    instance.terrainPolygons[1].AttachFrameStampRecord(&record);
    platform::DebugCapture capture;
    instance.terrainPolygons[1].Draw(&renderer);
    EXPECT_EQ(instance.partialLists[1].activeCount, 1u);
    EXPECT_EQ(instance.partialLists[1].activeFaces, std::vector<uint32_t>{1});
    EXPECT_EQ(record.stamp, 17u);
    renderer.frameCounter = 18;
    // Nothing has emptied the list since the first draw, so face 1 is still in it. The second draw
    // reports that and leaves the count at 1, but it still stamps the record with 18.
    instance.terrainPolygons[1].Draw(&renderer);
    EXPECT_EQ(capture.Text(), "Error - Adding active face twice in partial render!\n");
    EXPECT_EQ(instance.partialLists[1].activeCount, 1u);
    EXPECT_EQ(record.stamp, 18u);
    EXPECT_EQ(instance.partialLists[0].activeCount, 0u);
    // The record is a local that dies before the world does, so the polygon must not keep pointing
    // at it.
    instance.terrainPolygons[1].frameStampRecords = nullptr;

    // This instance was given no sections and no lists, so drawing one of its faces can do no more
    // than report the error.
    CMeshInstance& whole = world.AddTerrain(Floor(200, 100, 210, 110, 50));
    capture.Clear();
    whole.terrainPolygons[0].Draw(&renderer);
    EXPECT_EQ(capture.Text(), "Error! Trying to partial render a non-partial render mesh!\n");
}

TEST(TerrainPolygonTest, GrowsTheOctreeAndBakesMovedInstances) {
    COctree tree;
    auto built = MakeMesh(Floor(0, 0, 100, 100, 10));
    CMeshInstance instance;
    instance.mesh = built.get();
    // The floor spans 0 to 100 in x and y at height 10, so in the world it spans 250 to 350 and 50
    // to 150 at height 30.
    instance.SetLocalTransform(CXForm(CVector3(250, 50, 20)), false);
    // No root yet: created over the instance's world box.
    BuildTerrainCollision(&tree, &instance, nullptr, 6, nullptr, true, false);
    ASSERT_TRUE(tree.root);
    EXPECT_EQ(tree.root->box.minimum, CVector3(250, 50, 30));
    EXPECT_TRUE(instance.baked);
    EXPECT_EQ(instance.terrainPolygons[0].box.maximum.x, 350.0f);
    RayInfo ray(CVector3(340, 60, 40), CVector3(340, 60, 20));
    EXPECT_TRUE(instance.terrainPolygons[0].Intersect(ray));
    // The hit is at the moved height, 10 + 20, so the polygon works in world coordinates.
    EXPECT_NEAR(ray.result.point.z, 30.0f, 1e-4f);

    // A tree that does not hold the box is widened to the union.
    COctree small;
    small.Create(CBoundingBox(CVector3(2, 2, 2), CVector3(102, 102, 102)));
    CMeshInstance second;
    // Both instances share one mesh. The second box again ends at x = 350, so baking the first
    // instance did not move the mesh's own vertices.
    second.mesh = built.get();
    second.SetLocalTransform(CXForm(CVector3(250, 50, 20)), false);
    BuildTerrainCollision(&small, &second, nullptr, 6, nullptr, true, false);
    EXPECT_EQ(small.root->box.minimum, CVector3(2, 2, 2));
    // In x and y the new floor reaches further, to 350 and 150; in z the old box does, with 102
    // against 30.
    EXPECT_EQ(small.root->box.maximum, CVector3(350, 150, 102));
    EXPECT_EQ(TerrainIn(small, small.root->box).size(), 2u);
    // No CollisionWorld looks after these instances, so the test releases them itself while their
    // trees still exist.
    ReleaseTerrainCollision(&instance, &tree);
    ReleaseTerrainCollision(&second, &small);
}

TEST(TerrainPolygonTest, StaticObstacleAnswersWithItsWorldTree) {
    CBoundingSphereNode tree;
    tree.AllocateChildren(2);
    tree.children[0].centre = CVector3(0, 0, 0);
    tree.children[0].radius = 1.0f;
    tree.children[1].centre = CVector3(3, 0, 0);
    tree.children[1].radius = 1.0f;
    // Has to follow the placing of the children, because the parent sphere is worked out from
    // them.
    tree.EncloseChildren();
    auto metal = MakeTexture(12u << 24);
    RecordingOwner structure;
    CStaticObstacle obstacle;
    {
        CollisionWorld world;
        // The drawn mesh lies inside the spheres, so the box stays theirs.
        CMeshInstance& instance = world.AddInstance(MakeMesh(Floor(100, 99.5f, 102, 100.5f, 100), "rail"));
        instance.mesh->textures.push_back(metal.get());
        obstacle.Create(&tree, CXForm(CVector3(100, 100, 100)), &instance, &structure);
        EXPECT_EQ(obstacle.box.minimum, CVector3(99, 99, 99));
        // Unit spheres at x = 0 and 3 span -1 to 4 along x and -1 to 1 across, here moved by 100.
        EXPECT_EQ(obstacle.box.maximum, CVector3(104, 101, 101));
        EXPECT_EQ(obstacle.flags & 0x120044u, 0x120044u);
        // Terrain polygons carry both of these flags and an obstacle neither.
        EXPECT_FALSE(obstacle.flags & (F::NoCellList | F::OwnedElsewhere));
        EXPECT_EQ(obstacle.record.material, &GetSurfaceMaterial(12));
        EXPECT_EQ(obstacle.record.owner, &structure);
        world.File(&obstacle);
        BeamInfo sweep(CVector3(103, 100, 105), CVector3(103, 100, 100), 0.5f);
        CBoundedObject* hit = nullptr;
        EXPECT_TRUE(world.tree.Intersect(sweep, &hit, F::Collidable));
        EXPECT_EQ(hit, &obstacle);
        // The radii add up to 1.5, so the sweep touches when its centre reaches 101.5, which is
        // 3.5 along a drop of 5.
        EXPECT_NEAR(sweep.result.fraction, 3.5f / 5.0f, 1e-4f);
        obstacle.owner = nullptr;  // the instance dies with the world
    }
}

// An instance of a mesh with a patch of 4 x 4 vertices at height 50 and the given number of tiles.
CMeshInstance& AddPatchInstance(CollisionWorld& world, size_t tiles) {
    auto mesh = MakeMesh({});
    mesh->patch = new MeshPatch;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) mesh->patch->vertices.push_back({CVector3(100.0f + x, 100.0f + y, 50), 0, 0});
    mesh->patch->tiles.resize(tiles);
    CMeshInstance& instance = world.AddInstance(std::move(mesh));
    instance.SetMesh(instance.mesh, false, true, false, 0, 1, nullptr, false, nullptr);
    return instance;
}

TEST(TerrainPolygonTest, PatchTilesGetOnePrimitiveEach) {
    CollisionWorld world;
    CMeshInstance& instance = AddPatchInstance(world, 2);
    BuildTerrainCollision(&world.tree, &instance, &world.primitives, 6, nullptr, false, false);
    ASSERT_EQ(world.primitives.size(), 2u);
    ASSERT_EQ(instance.patch->terrainPatches.size(), 2u);
    auto* patch = dynamic_cast<CTerrainPatch*>(instance.patch->terrainPatches[0]);
    ASSERT_NE(patch, nullptr);
    // For a patch primitive this field holds the tile's number and not that of a mesh face.
    EXPECT_EQ(patch->faceIndex, 0);
    EXPECT_EQ(patch->flags & (O::PatchPrimitive | F::Terrain | F::CollidableTerrainPolygon | O::Solid),
              O::PatchPrimitive | F::Terrain | F::CollidableTerrainPolygon | O::Solid);
    EXPECT_EQ(patch->box.minimum, CVector3(100, 100, 50));
    // The box reaches from the first vertex to the last and has no depth, as the patch is flat.
    EXPECT_EQ(patch->box.maximum, CVector3(103, 103, 50));
    EXPECT_FALSE(patch->flags & F::OwnedTerrainPolygon);
    EXPECT_EQ(patch->GetContactMessage(nullptr)->kind, ContactKind::StaticPrimitive);
}

// A tile of an instance without a structure belongs to the instance's section that draws it: its
// contacts name that section, and a message to the tile stops there, a section taking none.
TEST(TerrainPolygonTest, APatchTileWithoutAStructureTakesItsSection) {
    CollisionWorld world;
    CMeshInstance& instance = AddPatchInstance(world, 3);
    auto* first = new CMeshSection;  // the instance deletes its sections
    // The end is exclusive, so the section holds tiles 0 and 1, and tile 2 falls outside it.
    first->faceStart = 0, first->faceEnd = 2;
    instance.patchSections = {first};
    BuildTerrainCollision(&world.tree, &instance, &world.primitives, 6, nullptr, false, false);
    ASSERT_EQ(instance.patch->terrainPatches.size(), 3u);
    auto tile = [&](size_t i) { return static_cast<CTerrainPatch*>(instance.patch->terrainPatches[i]); };
    EXPECT_EQ(tile(0)->record.owner, first);
    EXPECT_EQ(tile(1)->record.owner, first);
    EXPECT_EQ(tile(2)->record.owner, nullptr);  // no section holds it
    CContactMessage message(ContactKind::StaticPrimitive);
    CIntersectionResult result;
    EXPECT_FALSE(tile(0)->HandleCollisionMessage(&message, result));
}

// The opacity test samples the face's texture, reading its pixels first when they were let go.
TEST(TerrainPolygonTest, TheOpacityTestReadsMissingPixels) {
    scene_test::DatabaseGuard guard;
    testsupport::TempFolder folder;
    const std::string path = folder / "glass.tex";
    {
        // The function passed in gives alpha 0 for the pixels, so the whole texture is clear.
        auto made = scene_test::MakeTexture(scene_test::RampPixels(2, 2, [](uint32_t, uint32_t) { return uint8_t(0); }),
                                            2, 2, 0x113, "glass");
        ASSERT_TRUE(made->SaveToFile(path, false));
    }
    ClearBitmapDatabase();
    CTexture glass;
    const CFileLoader file(path, CFileLoader::kWholeFile);
    ASSERT_TRUE(glass.Load(&file, false));
    ASSERT_TRUE(glass.HasAlpha());

    CollisionWorld world;
    CMeshInstance& instance = world.AddInstance(MakeMesh(Floor(100, 100, 110, 110, 50, 0)));
    instance.mesh->textures.push_back(&glass);
    // The corners of both faces share this one coordinate, so the same spot of the texture is
    // sampled wherever the ray crosses.
    instance.mesh->textureCoords = {0.25f, 0.25f};
    for (MeshFace& f : instance.mesh->faces)
        for (MeshCorner& c : f.corners) c.textureCoord = 0;
    instance.SetMesh(instance.mesh, false, true, false, 0, 1, nullptr, false, nullptr);
    BuildTerrainCollision(&world.tree, &instance, &world.primitives, 6, nullptr, false, false);
    glass.FreePixels();  // let go since, as the cache does with textures not drawn for a while
    ASSERT_FALSE(glass.HasPixels());
    RayInfo up(CVector3(107, 102, 40), CVector3(107, 102, 60));
    up.flags = QueryFlags::ContactData | QueryFlags::TwoSidedAlphaTest;
    // The ray does cross the triangle at height 50, so what turns the hit down is the sampled
    // alpha.
    EXPECT_FALSE(instance.terrainPolygons[0].Intersect(up));  // alpha 0 everywhere
    // Shows that the pixels were read back during the test, and that the answer did not come from
    // the geometry alone.
    EXPECT_TRUE(glass.HasPixels());
    instance.mesh->textures.clear();
}
