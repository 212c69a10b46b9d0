// Riding a skater, the perspective look, the build camera's pivot after the selected skater, the
// Escape and Space chains that back out of them, and the skaters under the cursor.
#include <gtest/gtest.h>

#include <vector>

#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "game/play/ScreenSupport.h"
#include "game/play/SkaterPlayerInterface.h"
#include "game/screens/InGameOverlays.h"
#include "tests/game/screens/ScreenTestSupport.h"
#include "tests/game/skaters/SkaterTestPark.h"
#include "tests/support/GameLogicProbe.h"
#include "tests/support/SkaterProbe.h"

namespace {

// A layer that stands for the in-game panels above the logic.
class Panel : public CUIActionLayer {};

struct Follow : skatertest::SkaterPark {
    testsupport::TempFolder folder;
    CSkater* skater = nullptr;
    Panel* panel = new Panel;

    Follow() {
        folder.MakeCurrent();
        screentest::SaveSprites(folder, ScreenBanks::Hud, {{"Background", 3, 0, 0, 300, 34}});
        auto* perspective = new CObserverCam;
        park->cameras.push_back(perspective);
        park->cameras.push_back(new CSkateCam);
        auto* build = new CObserverCam;
        build->view->SetOrthographic().SetOrthographicWidth(40.0f);
        build->excludeFromCycling = 1;
        park->cameras.push_back(build);
        park->SetActiveCamera(2);
        park->gameLogic = &logic;
        // The world starts with layers of its own; these suites want only theirs.
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
        park->layers.push_back(&logic);
        park->layers.push_back(panel);
        logic.viewDirection = CVector3(-1, -1, -2).Normalized();
        skater = SpawnAt(4, 4);
    }
    ~Follow() {
        park->layers.erase(park->layers.begin());  // the logic is a member
        park->gameLogic = nullptr;
    }
    void Act(int32_t action) { logic.HandleInput(InputEvent{action, 0, 0, 1.0f}); }
    int32_t Id(const CSkater* s) const { return int32_t(s->CGameObject::id); }
    template <typename T>
    T* Top() const {
        return dynamic_cast<T*>(park->layers.back());
    }
};

TEST(CameraFollow, SpaceRidesTheSelectedSkaterAndGivesItBack) {
    Follow f;
    f.park->gameState.skateCameraFollow = 1;
    f.park->gameState.skateCameraDistance = 0.5f;
    f.logic.selectedSkaterId = f.Id(f.skater);
    f.Act(74);
    EXPECT_TRUE(f.logic.skaterControl);
    EXPECT_TRUE(f.skater->IsPlayerControlled());
    EXPECT_EQ(f.park->activeCamera, 1);
    EXPECT_TRUE(f.skater->CBoundedObject::flags & 0x200u);
    EXPECT_TRUE(f.logic.active);
    EXPECT_FALSE(f.panel->active);
    // The riding overlay comes up above the hint for leaving the view.
    EXPECT_NE(f.Top<CSkaterPlayerInterface>(), nullptr);
    ASSERT_GE(f.park->layers.size(), 2u);
    auto* hint = dynamic_cast<CExitPerspective*>(f.park->layers[f.park->layers.size() - 2]);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->variant, 0);

    // The ridden skater hears the events: the crouch key.
    SkaterProbe::airTime(*f.skater) = 0.0f;
    SkaterProbe::movementMode(*f.skater) = SkaterMovementMode::Skating;
    f.Act(67);
    EXPECT_TRUE(SkaterProbe::crouchFlag(*f.skater));
    // Whatever the ride did to the view, the player's own fog and distance come back.
    f.park->gameState.skateCameraFollow = 0;
    f.park->gameState.skateCameraDistance = 1.0f;

    f.Act(74);
    EXPECT_FALSE(f.logic.skaterControl);
    EXPECT_FALSE(SkaterProbe::crouchFlag(*f.skater));  // a key held through the ride is let go
    EXPECT_EQ(f.park->gameState.skateCameraFollow, 1);
    EXPECT_EQ(f.park->gameState.skateCameraDistance, 0.5f);
    EXPECT_EQ(f.park->activeCamera, 2);
    EXPECT_EQ(f.logic.selectedSkaterId, -1);
    EXPECT_TRUE(f.panel->active);
    // The hint goes once the build view is back.
    hint->Update(0.033f);
    EXPECT_TRUE(hint->IsDestroyPending());
}

TEST(CameraFollow, TheSkateCameraChasesTheRiddenSkater) {
    Follow f;
    auto* chase = static_cast<CSkateCam*>(f.park->cameras[1]);
    const float eye[3] = {-3.0f, 0.0f, 1.5f}, look[3] = {2.0f, 0.0f, 0.5f};
    chase->SetPlacement(0, 0, 0, eye, look);
    f.logic.selectedSkaterId = f.Id(f.skater);
    f.logic.SetFollowObject(true, true);
    f.logic.UpdateCamera(0.033f);
    const CVector3 at = f.skater->GetPosition();
    EXPECT_LT((chase->view->translation - at).Length(), 4.0f);
    // Behind the skater, which faces +x.
    EXPECT_LT(chase->view->translation.x, at.x);
}

// The camera distance the exhibition dialog stores is how far the ridden view reaches, and whether
// fog closes it off; the build view that comes back keeps neither.
TEST(CameraFollow, TheRiddenViewReachesAsFarAsTheStoredCameraDistance) {
    struct Case {
        float distance;
        uint8_t follow;
        float far;
    };
    // Without a terrain mesh the whole level is taken as 1000 metres.
    const Case cases[] = {{0.1f, 1, 38.0f}, {0.4f, 1, 92.0f}, {0.5f, 1, 110.0f}, {1.0f, 0, 1000.0f}};
    for (const Case& c : cases) {
        Follow f;
        ASSERT_NE(f.park->fog, nullptr);
        f.park->gameState.skateCameraDistance = c.distance;
        f.park->gameState.skateCameraFollow = c.follow;
        f.logic.selectedSkaterId = f.Id(f.skater);
        f.logic.SetFollowObject(true, true);
        f.logic.UpdateCamera(0.033f);
        CCameraView& view = *f.park->cameras[1]->view;
        EXPECT_FLOAT_EQ(view.farDistance, c.far) << c.distance;
        EXPECT_EQ(f.park->fog->enabled, c.follow != 0) << c.distance;
        f.Act(74);
        f.logic.UpdateCamera(0.033f);
        EXPECT_FALSE(f.park->fog->enabled) << c.distance;
        EXPECT_FLOAT_EQ(f.park->gameState.skateCameraDistance, c.distance);
    }
}

TEST(CameraFollow, ARideThatMayNotBeLeftIgnoresSpace) {
    {
        Follow f;
        f.logic.selectedSkaterId = f.Id(f.skater);
        f.logic.SetFollowObject(true, false);
        EXPECT_EQ(f.Top<CExitPerspective>(), nullptr);
        f.Act(74);
        EXPECT_TRUE(f.logic.skaterControl);
    }
    // Without a selected skater nothing starts. (One park at a time: the skater list is shared.)
    Follow g;
    g.Act(74);
    EXPECT_FALSE(g.logic.skaterControl);
    EXPECT_EQ(g.park->activeCamera, 2);
}

TEST(CameraFollow, EscapeBacksOutOfTheRideThePerspectiveAndTheSelection) {
    Follow f;
    f.logic.selectedSkaterId = f.Id(f.skater);
    f.logic.SetFollowObject(true, true);
    const size_t layers = f.park->layers.size();
    f.Act(73);
    EXPECT_FALSE(f.logic.skaterControl);
    EXPECT_EQ(f.park->activeCamera, 2);
    EXPECT_EQ(f.park->layers.size(), layers);  // no pause menu

    const float view[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 103, 104, 55};
    f.logic.SetPerspectiveMode(true, view);
    EXPECT_TRUE(GameLogicProbe::perspectiveMode(f.logic));
    EXPECT_EQ(f.park->activeCamera, 0);
    const CCameraView& v = *f.park->cameras[0]->view;
    EXPECT_EQ(v.row[0], CVector3(0, 1, 0));
    EXPECT_EQ(v.translation, CVector3(103, 104, 55));
    auto* hint = f.Top<CExitPerspective>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->variant, 1);
    // A second look while one is open, or one without a view, changes nothing.
    const float other[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    f.logic.SetPerspectiveMode(true, other);
    EXPECT_EQ(v.translation, CVector3(103, 104, 55));
    f.Act(73);
    EXPECT_FALSE(GameLogicProbe::perspectiveMode(f.logic));
    EXPECT_EQ(f.park->activeCamera, 2);
    EXPECT_TRUE(f.panel->active);
    f.logic.SetPerspectiveMode(true, nullptr);
    EXPECT_EQ(f.park->activeCamera, 2);

    // A skater selected without riding: Escape lets it go and closes its popup.
    auto* popup = new Panel;
    f.park->layers.push_back(popup);
    f.logic.objectPopup = popup;
    f.logic.selectedSkaterId = f.Id(f.skater);
    f.Act(73);
    EXPECT_EQ(f.logic.selectedSkaterId, -1);
    EXPECT_TRUE(popup->IsDestroyPending());
    EXPECT_EQ(f.logic.objectPopup, nullptr);
}

TEST(CameraFollow, StoppingAfterTheSkaterLeftRecentresAPivotOffTheGrid) {
    struct Case {
        CVector3 pivot;
        CVector3 after;
    } cases[] = {{{99.0f, 103.0f, 50.0f}, {106.0f, 104.0f, 50.0f}},
                 {{103.0f, 109.0f, 50.0f}, {106.0f, 104.0f, 50.0f}},
                 {{103.0f, 105.0f, 50.0f}, {103.0f, 105.0f, 50.0f}}};
    for (const Case& c : cases) {
        Follow f;
        f.logic.selectedSkaterId = f.Id(f.skater);
        f.logic.SetFollowObject(true, true);
        f.park->RemoveObjectById(f.skater->CGameObject::id);
        f.logic.cameraPivot = c.pivot;
        f.logic.FollowSelectedSkater(0.033f);
        EXPECT_FALSE(f.logic.skaterControl);
        EXPECT_EQ(f.logic.selectedSkaterId, -1);
        EXPECT_EQ(f.park->activeCamera, 2);
        EXPECT_EQ(f.logic.cameraPivot, c.after) << c.pivot.x << " " << c.pivot.y;
    }
}

// A ride that ends with the pivot beyond the park's edge (it followed the skater there) brings
// the build view back to the edge; a pivot over the park stays.
TEST(CameraFollow, EndingARideBringsAPivotOffTheGridBackToItsEdge) {
    const struct {
        CVector3 pivot, after;
    } cases[] = {{{95.0f, 103.0f, 50.0f}, {100.0f, 103.0f, 50.0f}},
                 {{103.0f, 112.0f, 51.0f}, {103.0f, 108.0f, 51.0f}},
                 {{103.0f, 105.0f, 50.0f}, {103.0f, 105.0f, 50.0f}}};
    for (const auto& c : cases) {
        Follow f;
        f.logic.selectedSkaterId = f.Id(f.skater);
        f.logic.SetFollowObject(true, true);
        f.logic.cameraPivot = c.pivot;
        f.logic.SetFollowObject(false, true);
        EXPECT_EQ(f.logic.cameraPivot, c.after) << c.pivot.x << " " << c.pivot.y;
    }
}

// Ridden at the park's edge toward open land, the skater is held over the outermost squares; let
// go, it rolls on as before.
TEST(CameraFollow, TheRiddenSkaterIsHeldOverTheParksSquares) {
    Follow f;
    f.logic.selectedSkaterId = f.Id(f.skater);
    f.logic.SetFollowObject(true, true);
    const CVector3 origin = f.Grid().origin;
    f.skater->SetTransform(CXForm(origin + CVector3(1.0f, 3.0f, 0.45f)));
    for (int i = 0; i < 60; ++i) {
        f.skater->velocity = CVector3(-8.0f, 0.0f, 0.0f);
        f.skater->StepPhysics(0.033f);
    }
    EXPECT_GE(f.skater->GetPosition().x, origin.x - 0.01f);
    EXPECT_NEAR(f.skater->GetPosition().y, origin.y + 3.0f, 0.05f);
    f.logic.SetFollowObject(false, true);
    f.skater->velocity = CVector3(-8.0f, 0.0f, 0.0f);
    f.skater->StepPhysics(0.033f);
    EXPECT_LT(f.skater->GetPosition().x, origin.x - 0.2f);
}

// The build camera over a pivot at the level's side toward it still stands well back from every
// corner of the level: its near plane cuts nothing of the land away.
TEST(CameraFollow, TheBuildCameraKeepsItsNearPlaneBeforeTheLevel) {
    Follow f;
    const CBoundingBox box = f.park->octree.root->box;
    for (const CVector3& pivot : {box.minimum, (box.minimum + box.maximum) * 0.5f, box.maximum}) {
        f.logic.cameraPivot = pivot;
        f.logic.viewDirection = (pivot == box.maximum ? CVector3(-1, -1, -2) : CVector3(1, 1, -2)).Normalized();
        f.logic.UpdateCamera(0.033f);
        const CCameraView& view = *f.park->GetActiveCamera()->view;
        ASSERT_TRUE(view.orthographic);
        CBoundingBox inflated = box;
        inflated.Inflate(CVector3(1.1f, 1.1f, 1.1f));
        for (int k = 0; k < 8; ++k) {
            const float depth = (inflated.GetCornerXYZ(k & 1, k & 2, k & 4) - view.translation).Dot(view.row[0]);
            EXPECT_GE(depth, view.nearDistance) << k;
            EXPECT_LE(depth, view.farDistance) << k;
        }
    }
}

TEST(CameraFollow, ThePivotEasesTowardTheSkaterInsideTheWorld) {
    Follow f;
    f.logic.selectedSkaterId = f.Id(f.skater);
    const CVector3 target = f.skater->GetPosition() + CVector3(0, 0, 0.5f);
    const CVector3 start = target + CVector3(10, -4, 2);
    f.logic.cameraPivot = start;
    f.logic.FollowSelectedSkater(0.05f);
    const CVector3 half = start + (target - start) * 0.5f;
    EXPECT_NEAR((f.logic.cameraPivot - half).Length(), 0.0f, 1e-4f);
    f.logic.FollowSelectedSkater(2.0f);
    EXPECT_EQ(f.logic.cameraPivot, target);
    // Outside the world's box the pivot stays.
    CXForm away = f.skater->transform;
    away.translation = CVector3(700, 100, 50);
    f.skater->SetTransform(away);
    f.logic.cameraPivot = start;
    f.logic.FollowSelectedSkater(2.0f);
    EXPECT_EQ(f.logic.cameraPivot, start);
    EXPECT_EQ(f.logic.selectedSkaterId, f.Id(f.skater));
}

// The sound ranks from a camera 50 m up looking straight down: in the build view by the distance
// from the line of sight, in a perspective view by the distance from the eye; a tie keeps the
// skaters' list order.
TEST(CameraFollow, SkatersAreRankedByTheirDistanceFromTheCamera) {
    Follow f;
    std::vector<CSkater*> skaters = {f.skater, f.SpawnAt(6, 2), f.SpawnAt(8, 4), f.SpawnAt(10, 6)};
    const CVector3 eye(100, 100, 50);
    const CVector3 places[] = {{105, 100, 0}, {100, 100, -20}, {103, 104, 40}, {101, 100, 49}};
    for (size_t i = 0; i < skaters.size(); ++i) {
        ASSERT_NE(skaters[i], nullptr);
        skaters[i]->transform.translation = places[i];
    }
    const struct {
        int32_t camera;
        std::vector<uint32_t> ranks;
    } cases[] = {{2, {2, 0, 3, 1}}, {0, {2, 3, 1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        CCameraView& view = *f.park->cameras[size_t(c.camera)]->view;
        view.translation = eye;
        view.row[0] = CVector3(0, 0, -1);
        f.park->SetActiveCamera(c.camera);
        f.logic.RankSkatersByCameraDistance();
        std::vector<uint32_t> ranks;
        for (const CSkater* s : skaters) ranks.push_back(s->soundRank);
        EXPECT_EQ(ranks, c.ranks);
    }
}

// The build camera straight above (104.5, 104.5): the cursor's ray runs down through it.
TEST(CameraFollow, PickingSkatersUnderTheCursor) {
    Follow f;
    CCameraView& v = *f.park->cameras[2]->view;
    v.row[0] = CVector3(0, 0, -1);
    v.row[1] = CVector3(0, 1, 0);
    v.row[2] = CVector3(1, 0, 0);
    v.translation = f.skater->GetPosition() + CVector3(0, 0, 20);
    EXPECT_EQ(PickSkaterUnderCursor(), f.Id(f.skater));
    // A skater 2 beside the ray is missed by the exact pick and caught by the loose one.
    v.translation += CVector3(2.0f, 0, 0);
    EXPECT_EQ(PickSkaterUnderCursor(), -1);
    EXPECT_EQ(PickSkaterUnderCursorLoose(), f.Id(f.skater));
    // Not in a perspective view.
    f.park->SetActiveCamera(0);
    f.park->cameras[0]->view->row[0] = CVector3(0, 0, -1);
    f.park->cameras[0]->view->translation = f.skater->GetPosition() + CVector3(0, 0, 20);
    EXPECT_EQ(PickSkaterUnderCursorLoose(), -1);
}

}  // namespace
