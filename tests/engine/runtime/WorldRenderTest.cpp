/*
 * Renders a world through a recording rasterizer and checks which calls arrive, how often and in
 * what order. Layers, drawn objects and the rasterizer write to one shared log, which the tests
 * clear just before the step they examine. Attach must run before anything is rendered, and its
 * argument picks the hardware (0) or software (1) path. Other tests follow objects and terrain
 * into the octree and out again, mostly through ResetForLevel, which has to run before a terrain
 * mesh on the stack is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WorldTestSupport.h"
#include "engine/runtime/GameActionLayer.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/SessionManager.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/BoundedObject.h"
#include "platform/DebugOutput.h"
#include "tests/support/RecordingRasterizer.h"

namespace {

using testsupport::RecordingRasterizer;

// Logs whether the back buffer was already locked when its turn came, and locks it if not. The
// lock is passed by reference, so the layer rendered next receives it.
class LockingLayer : public CGameActionLayer {
public:
    LockingLayer(std::vector<std::string>* log, std::string name, CRasterizerInterface* r)
        : m_log(log), m_name(std::move(name)), m_rasterizer(r) {}
    void Render(CRenderer*, CSurfaceDesc*& lock) override {
        m_log->push_back("render " + m_name + (lock ? " locked" : " unlocked"));
        if (!lock) lock = m_rasterizer->LockBackBuffer();
    }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
    CRasterizerInterface* m_rasterizer;
};

// Runs the scene pass from inside the layer stack, so that a whole world Render, with its unlock
// and present, can be tested around it.
class SceneLayer : public CGameActionLayer {
public:
    explicit SceneLayer(CGameWorld* world) : m_world(world) {}
    void Render(CRenderer* r, CSurfaceDesc*& lock) override { m_world->RenderScene(r, lock); }

private:
    CGameWorld* m_world;
};

class DrawnObject : public CBoundedObject {
public:
    explicit DrawnObject(std::vector<std::string>* log) : m_log(log) {
        box = CBoundingBox(CVector3(0.2f, 0.2f, 0.2f), CVector3(0.4f, 0.4f, 0.4f));
        // Replaces the flags outright. Without Drawable the scene pass skips the object, as the
        // hidden one in a later test shows.
        flags = CollisionFlags::Drawable;
    }
    void Draw(CRenderer*) override { m_log->push_back("draw"); }

private:
    std::vector<std::string>* m_log;
};

class WorldRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = std::make_unique<CGameWorld>(nullptr, nullptr);
        RemoveMessagePanel(*world);
    }
    // Needs the world, whose fog and lights go to the renderer. Calling it again installs a fresh
    // rasterizer, which lets one test loop over both paths.
    void Attach(uint32_t software) {
        rasterizer = std::make_unique<RecordingRasterizer>();
        rasterizer->softwareFlag = software;
        rasterizer->log = &log;
        renderer.AttachDevice(rasterizer.get(), nullptr, world->fog, world->lights, 31);
        world->renderer = &renderer;
    }
    size_t Count(const std::string& entry) const { return size_t(std::count(log.begin(), log.end(), entry)); }

    // Members are destroyed in reverse order: the world first, then the renderer and rasterizer it
    // draws with, and last the log that the others write to.
    std::vector<std::string> log;
    std::unique_ptr<RecordingRasterizer> rasterizer;
    CRenderer renderer;
    std::unique_ptr<CGameWorld> world;
};

TEST_F(WorldRenderTest, LayersShareOneLockAndTheFrameIsUnlockedBeforePresent) {
    Attach(1);
    world->PushLayer(new LockingLayer(&log, "bottom", rasterizer.get()));
    world->PushLayer(new LockingLayer(&log, "top", rasterizer.get()));
    auto* closed = new LockingLayer(&log, "closed", rasterizer.get());
    world->PushLayer(closed);
    // A layer marked for destruction is still on the stack but must not be rendered, so "closed"
    // never appears in the log.
    closed->MarkForDestroy();
    log.clear();
    world->Render(&renderer);
    // The bottom layer renders first and takes the only lock. The top one finds it held, and the
    // world unlocks once before presenting.
    EXPECT_EQ(log, (std::vector<std::string>{"render bottom unlocked", "lock", "render top locked", "unlock",
                                             "present"}));
}

TEST_F(WorldRenderTest, HardwareScenePassUnlocksTheBackBufferFirstSoftwareKeepsIt) {
    for (uint32_t software : {0u, 1u}) {
        Attach(software);
        CSurfaceDesc* lock = rasterizer->LockBackBuffer();
        log.clear();
        world->RenderScene(&renderer, lock);
        // On hardware the pass gives up the lock and sets the caller's pointer to null, so later
        // layers know they must lock again. In software the same lock stays valid throughout.
        EXPECT_EQ(lock == nullptr, software == 0) << software;
        EXPECT_EQ(Count("unlock"), software == 0 ? 1u : 0u) << software;
        EXPECT_EQ(Count("begin"), 1u);
        EXPECT_EQ(Count("end"), 1u);
    }
}

TEST_F(WorldRenderTest, ScenePassDrawsTheDrawableObjectsOfTheOctreeOnBothPaths) {
    world->visibilityMode = 0;  // everything
    auto* drawn = new DrawnObject(&log);
    auto* hidden = new DrawnObject(&log);
    // Cleared before Insert, because the octree's own InOctree bit is kept in the same field.
    hidden->flags = 0;
    world->octree.Insert(drawn, 7, 3);
    world->octree.Insert(hidden, 7, 3);
    for (uint32_t software : {0u, 1u}) {
        Attach(software);
        world->PushLayer(new SceneLayer(world.get()));
        log.clear();
        world->Render(&renderer);
        EXPECT_EQ(Count("draw"), 1u) << software;
        EXPECT_EQ(Count("clear depth"), 1u) << software;
        EXPECT_EQ(log.back(), "present");
        // Gets rid of this pass's SceneLayer; the Tick removes marked layers. Otherwise the second
        // pass would render the scene twice and count two draws.
        for (CGameActionLayer* layer : world->layers) layer->MarkForDestroy();
        world->Tick(0.033f);
    }
    world->ResetForLevel();  // deletes what is left in the octree
    BoundedObjectList left;
    world->octree.CollectAll(&left, 0);
    EXPECT_TRUE(left.empty());
}

TEST_F(WorldRenderTest, FailedBeginDrawsNothing) {
    Attach(0);
    world->visibilityMode = 0;
    world->octree.Insert(new DrawnObject(&log), 7, 3);
    // Makes the rasterizer refuse to begin the scene. The pass must then skip the matching end as
    // well as the drawing.
    rasterizer->beginSucceeds = false;
    CSurfaceDesc* lock = nullptr;
    log.clear();
    world->RenderScene(&renderer, lock);
    EXPECT_EQ(Count("draw"), 0u);
    EXPECT_EQ(Count("end"), 0u);
}

// A game object that the octree also holds.
class BoundedGameObject : public CGameObject, public CBoundedObject {
public:
    BoundedGameObject() {
        // Both bases have a member called flags, so the name has to be qualified here and in the
        // test below.
        CGameObject::flags = ObjectFlags::UpdateWhenLocal;
        box = CBoundingBox(CVector3(0.1f, 0.1f, 0.1f), CVector3(0.2f, 0.2f, 0.2f));
    }
};

TEST_F(WorldRenderTest, BoundedObjectsEnterAndLeaveTheOctreeWithTheWorld) {
    auto* object = new BoundedGameObject;
    // Adding the object to the world also files it in the octree, with no separate Insert.
    world->AddObject(object);
    EXPECT_TRUE(object->CBoundedObject::flags & CollisionFlags::InOctree);
    object->MarkForDestroy();
    // The marked object leaves the world and the octree during this update. The pointer must not
    // be used afterwards.
    world->UpdateObjects(0.033f);
    BoundedObjectList left;
    world->octree.CollectAll(&left, 0);
    EXPECT_TRUE(left.empty());
}

TEST_F(WorldRenderTest, EnvironmentTeardownSparesObjectsOwnedElsewhere) {
    DrawnObject kept(&log);
    // Added with |= so that Drawable stays set. This object is on the stack, so the reset must
    // take it out of the octree without deleting it, while the one from new below is deleted.
    kept.flags |= CollisionFlags::OwnedElsewhere;
    world->octree.Insert(&kept, 7, 3);
    world->octree.Insert(new DrawnObject(&log), 7, 3);
    platform::DebugCapture capture;
    world->ResetForLevel();
    EXPECT_FALSE(kept.flags & CollisionFlags::InOctree);
    EXPECT_EQ(capture.Text().find("Error in Environment Nuke!"), std::string::npos);
}

TEST_F(WorldRenderTest, TerrainMeshFilesItsPolygonsAndTheResetTakesThemAway) {
    ShadedMesh mesh;
    mesh.name = "ground";
    // A flat square of 4 by 4 units, split into two triangles. Their normals are given directly,
    // not worked out from the vertex order.
    mesh.vertices = {CVector3(2, 2, 0), CVector3(6, 2, 0), CVector3(2, 6, 0), CVector3(6, 6, 0)};
    mesh.faceIndices = {0, 1, 2, 1, 3, 2};
    mesh.faces.resize(2);
    mesh.faceNormals = {CVector3(0, 0, 1), CVector3(0, 0, 1)};
    world->AddTerrainMesh(&mesh, nullptr, true, true);
    ASSERT_EQ(world->terrainMeshes.size(), 1u);
    EXPECT_EQ(world->terrainMeshes[0]->mesh, &mesh);
    BoundedObjectList filed;
    world->octree.CollectAll(&filed, 0);
    // One octree entry per triangle, not one for the whole mesh.
    EXPECT_EQ(filed.size(), 2u);
    world->AdvanceSceneAnimation(0.5f);
    EXPECT_DOUBLE_EQ(world->terrainMeshes[0]->animationTime, 0.5);
    platform::DebugCapture capture;
    world->ResetForLevel();
    EXPECT_TRUE(world->terrainMeshes.empty());
    EXPECT_EQ(capture.Text().find("Error in Environment Nuke!"), std::string::npos);
}

TEST_F(WorldRenderTest, TerrainReachesTheSoftwareRasterizerLitByTheDefaultLights) {
    ShadedMesh mesh;
    mesh.CreateProcedural("ground", 4, 2, 0, 0, 0, 1);
    mesh.vertices = {CVector3(2, 2, 0), CVector3(6, 2, 0), CVector3(2, 6, 0), CVector3(6, 6, 0)};
    // Seen from +z these corners run clockwise, and the normals are computed from that order just
    // below.
    mesh.faceIndices = {0, 2, 1, 1, 2, 3};  // facing up
    // The normals and bounds are derived from the vertices and indices, so these calls come after
    // both are filled in.
    mesh.ComputeFaceNormals();
    mesh.ComputeLightNormals(1.0f);
    mesh.ComputeLightNormalIndices();
    mesh.UpdateBounds();
    world->lights->Reset();
    world->AddTerrainMesh(&mesh, nullptr, true, true);
    Attach(1);
    auto* camera = new CObserverCam;
    // The scene is drawn from the active camera, placed at height 6 on the -y side and aimed at
    // the far part of the ground.
    world->SetActiveCamera(world->AddCamera(camera));
    camera->view->translation = {4, -6, 6};
    camera->view->LookAt({4, 4, 0}, {0, 0, 1});
    world->time = 2.0;
    CSurfaceDesc* lock = nullptr;
    world->RenderScene(&renderer, lock);
    ASSERT_EQ(rasterizer->primitives.size(), 1u);
    // Two triangles of three indices, sent together as one primitive.
    EXPECT_EQ(rasterizer->primitives[0].indices.size(), 6u);
    // Ambient 0.1 and the sun from above and behind: lit, but not white.
    const uint32_t diffuse = rasterizer->primitives[0].vertices[0].diffuse;
    // Ambient light alone would give about 0.1 * 255 = 26, below 0x20 (32), so passing this check
    // needs light from the sun too.
    EXPECT_GT(diffuse & 0xFF, 0x20u);
    EXPECT_LT(diffuse & 0xFF, 0xFFu);
    EXPECT_EQ(renderer.frameCounter, 1001u);
    world->ResetForLevel();  // the instance goes before its mesh
}

}  // namespace
