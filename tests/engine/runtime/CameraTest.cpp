// The cameras: the observer's speeds, modes and zoom, the path camera's finish rules and the
// skate camera's heading, wall sweep and rise over what stands behind the skater.
#include "engine/runtime/GenericCam.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Matrix44.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/InputMan.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/spatial/Octree.h"
#include "platform/Window.h"
#include "tests/engine/physics/CollisionTestWorld.h"
#include "tests/support/EngineState.h"

namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        ASSERT_NE(platform::CreateMainWindow("RiverEvo", 640, 480, nullptr), nullptr);
    }
    void TearDown() override { testsupport::ResetEngineState(); }
    static void Hold(std::initializer_list<uint32_t> keys) {
        for (uint32_t k : keys) platform::InjectKeyDown(k);
        platform::PumpEvents();
    }
    static void Place(CObserverCam& cam, uint32_t mode) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, at[3] = {0, 0, 0};
        cam.SetPlacement(identity, at, mode, 1.0f, false);
    }
};

TEST_F(CameraTest, ObserverSpeedsShiftWinsOverCtrl) {
    struct Case {
        std::initializer_list<uint32_t> keys;
        float speed;
    };
    const Case cases[] = {{{'F'}, 30.0f}, {{'F', platform::VK_CONTROL}, 3.0f},
                          {{'F', platform::VK_SHIFT, platform::VK_CONTROL}, 100.0f}};
    for (const Case& c : cases) {
        SetUp();
        CObserverCam cam;
        Place(cam, 0);
        CInputMan input;
        Hold(c.keys);
        cam.UpdateView(CXForm(), 0.5f, &input, nullptr, nullptr, nullptr);
        // One step: velocity speed x dt along forward, moved by velocity x dt.
        EXPECT_NEAR(cam.view->translation.x, c.speed * 0.25f, 1e-3f);
        for (uint32_t k : c.keys) platform::InjectKeyUp(k);
        platform::PumpEvents();
    }
}

TEST_F(CameraTest, ObserverModesAndZoom) {
    CObserverCam cam;
    Place(cam, 0);
    cam.HandleInput({18, 0, 0, 0});
    cam.HandleInput({18, 0, 0, 0});
    EXPECT_EQ(cam.mode, 2u);
    // Mode 2 without a followed instance flies freely but looks at the pivot.
    cam.view->translation = {0, 0, 0};
    CXForm pivot(CVector3(0, 10, 0));
    cam.UpdateView(pivot, 0.1f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(cam.view->row[0].y, 1.0f, 1e-4f);

    cam.HandleInput({15, 0, 0, 0});
    EXPECT_FLOAT_EQ(cam.zoomRate, 0.98f);
    cam.HandleInput({-15, 0, 0, 0});
    EXPECT_FLOAT_EQ(cam.zoomRate, 1.0f);

    // Mode 3 zooms to fit the followed instance, within the field-of-view limits.
    ShadedMesh mesh;
    mesh.CreateProcedural("box", 2, 0, 0, 0, 0, 1);
    mesh.vertices = {{-3, -3, -3}, {3, 3, 3}};
    mesh.UpdateBounds();
    CMeshInstance followed;
    CMatrix44 m;
    CXForm(CVector3(20, 0, 0)).ToMatrix44(m);
    followed.SetMesh(&mesh, false, true, false, 0, 0, &m, false, nullptr);
    cam.mode = 3;
    cam.UpdateView(followed.GetWorldTransform(), 0.1f, nullptr, nullptr, &followed, nullptr);
    EXPECT_NEAR(cam.view->tanHalfFov, mesh.GetRadius() / 20.0f, 1e-3f);
    cam.view->translation = {19.9f, 0, 0};
    cam.UpdateView(followed.GetWorldTransform(), 0.1f, nullptr, nullptr, &followed, nullptr);
    EXPECT_FLOAT_EQ(cam.view->fieldOfView, cam.maxFieldOfView);
}

TEST_F(CameraTest, PathCameraFinishesBySkipOnlyWithoutATrack) {
    ShadedMesh rootMesh, pathMesh;
    rootMesh.CreateProcedural("level", 0, 0, 0, 0, 0, 1);
    pathMesh.CreateProcedural("Intro_CameraPath", 0, 0, 0, 0, 0, 1);
    rootMesh.children.push_back(&pathMesh);
    rootMesh.childAttachPoints.push_back(0);
    CMeshInstance root;
    root.SetMesh(&rootMesh, false, true, false, 0, 0, nullptr, true, nullptr);
    CMeshAnimatedCam cam;
    cam.SetPath(&root, "camerapath", 1.0f);
    ASSERT_NE(cam.cameraNode, nullptr);
    EXPECT_EQ(cam.GetCameraType(), 3u);
    cam.Update(0.2f);
    cam.HandleInput({1, 0, 0, 0});
    EXPECT_FALSE(cam.IsFinished());  // no track: never by time; too early to skip
    cam.Update(0.1f);
    cam.HandleInput({1, 0, 0, 0});
    EXPECT_TRUE(cam.IsFinished());
    for (int i = 0; i < 200; ++i) cam.Update(0.1f);
    EXPECT_FLOAT_EQ(cam.elapsed, 10.0f);
    rootMesh.children.clear();
    CMeshAnimatedCam none;
    EXPECT_TRUE(none.IsFinished());
}

struct Skater : CGameObject, CSkateCamSubject {
    bool trick = false;
    CVector3 velocity;
    CXForm body;
    bool IsPerformingTrick() override { return trick; }
    CVector3 GetCamVelocity() override { return velocity; }
    CXForm GetCamTransform() override { return body; }
    float GetCamRadius() override { return 0.45f; }
};

TEST_F(CameraTest, SkateCameraTurnsTowardTheSkaterAndFollows) {
    CSkateCam cam;
    const float eye[3] = {-3, 0, 1.5f}, look[3] = {1, 0, 1};
    cam.SetPlacement(0, 0, 0, eye, look);
    Skater skater;
    skater.body = CXForm(CVector3(10, 10, 0));
    cam.UpdateView(CXForm(), 1.0f / 1.5f, nullptr, nullptr, nullptr, &skater);  // t = 1: all the way
    EXPECT_NEAR(cam.view->translation.x, 7.0f, 1e-4f);
    EXPECT_NEAR(cam.view->translation.z, 1.5f, 1e-4f);
    // Spinning in place in the air: heading (1, 0) plus the body's third row.
    skater.trick = true;
    cam.UpdateView(CXForm(), 1.0f / 1.5f, nullptr, nullptr, nullptr, &skater);
    EXPECT_GT(cam.view->translation.z, 2.0f);  // lifted above the skater
    CGameObject other;
    const CVector3 before = cam.view->translation;
    // Pitched up a transition, steeply up and down a wall, rolled on a bank: the eye stays
    // behind the skater along its way over the ground and above it, never down in the ramp.
    skater.trick = false;
    const float quarter = 1.5707964f;
    const struct {
        float pitch, roll;
        float behindX;  // the eye's x from the skater: behind its heading of +x
    } poses[] = {{-0.8f, 0.0f, -3.0f}, {-quarter + 0.05f, 0.0f, -3.0f}, {quarter - 0.05f, 0.0f, -3.0f}, {0.0f, 0.6f, -3.0f}};
    for (const auto& pose : poses) {
        CSkateCam ride;
        ride.SetPlacement(0, 0, 0, eye, look);
        skater.body = CXForm(CVector3(10, 10, 0));
        skater.body.RotateLocalY(pose.pitch);  // negative: nose up
        skater.body.RotateLocalX(pose.roll);
        ride.UpdateView(CXForm(), 1.0f / 1.5f, nullptr, nullptr, nullptr, &skater);
        EXPECT_NEAR(ride.view->translation.z, 1.5f, 1e-3f) << pose.pitch << " " << pose.roll;
        EXPECT_NEAR(ride.view->translation.x - 10.0f, pose.behindX, 1e-3f) << pose.pitch << " " << pose.roll;
    }
    cam.UpdateView(CXForm(), 1.0f, nullptr, nullptr, nullptr, &other);
    EXPECT_EQ(cam.view->translation.x, before.x);
}

// A skater at (10, 10) heading -x with a wall 1.5 m behind it: a low wall the eye rises over,
// one too tall to clear, and none. The eye keeps out of the skater's head and out of the wall.
TEST_F(CameraTest, SkateCameraRisesOverAWallBehindTheSkater) {
    const float eye[3] = {-3, 0, 1.5f}, look[3] = {1, 0, 1};
    const CVector3 head(10, 10, 1.45f);
    const struct {
        float wallTop;  // 0: no wall
        bool over;      // the eye ends above the wall's top, beyond it
    } cases[] = {{0.0f, false}, {3.0f, true}, {40.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wallTop);
        CollisionWorld world;
        if (c.wallTop > 0.0f) world.AddTerrain(WallFacingMinusX(11.5f, 0.0f, 20.0f, 0.0f, c.wallTop));
        CSkateCam cam;
        cam.SetPlacement(0, 0, 0, eye, look);
        Skater skater;
        skater.body = CXForm(CVector3(10, 10, 0.45f));
        skater.body.RotateLocalZ(3.14159265f);
        cam.orientation.SetFromMatrix(skater.body.GetRotation());
        cam.UpdateView(CXForm(), 0.033f, nullptr, &world.tree, nullptr, &skater);
        const CVector3 at = cam.view->translation;
        EXPECT_GE((at - head).Length(), CSkateCam::kLeastEyeReach - 1e-3f);
        if (c.wallTop == 0.0f) {
            EXPECT_NEAR(at.x, 13.0f, 1e-3f);
            EXPECT_NEAR(at.z, 1.95f, 1e-3f);
        } else if (c.over) {
            EXPECT_GT(at.x, 11.5f);
            EXPECT_GT(at.z, c.wallTop + 0.4f);
        } else {
            EXPECT_LT(at.x, 11.5f - 0.25f);  // on the skater's side, short of the wall by the sweep's radius
            EXPECT_GT(at.z, head.z);        // risen over the skater
        }
    }
}

}  // namespace
