// The in-game layer: its start, the fixed order of its tick with the early exit of an inactive
// window, trick earnings and the music playlist.
#include "game/play/GameLogic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "engine/runtime/GameObject.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/MeshInstance.h"
#include "game/park/Grid.h"
#include "game/park/InputActions.h"
#include "game/park/SkatePark.h"
#include "platform/DebugOutput.h"
#include "platform/Random.h"
#include "tests/support/GameLogicProbe.h"

namespace {

class Mover : public CGameObject {
public:
    Mover() { SetFlags(false, false, false, false, false, true, false); }
    void Update(float dt) override { moved += dt; }
    float moved = 0.0f;
};

struct Level {
    Level() {
        SetCurrentWorld(&park);
        logic = new CGameLogic;
        platform::DebugCapture quiet;
        park.AddLayerAtBottom(logic);  // starts the layer, which builds a grid
        mover = new Mover;
        park.AddObject(mover);
        Shell().ApplicationActive = true;
        park.mode = WorldMode::Local;
    }
    ~Level() {
        Shell().ApplicationActive = false;
        SetCurrentWorld(nullptr);
    }
    CSkatePark park{nullptr, nullptr};
    CGameLogic* logic = nullptr;
    Mover* mover = nullptr;
};

}  // namespace

TEST(GameLogic, StartingALevelBuildsItsGridAndPlacesTheBuildCamera) {
    platform::DebugCapture capture;
    Level level;
    ASSERT_NE(GetParkGrid(), nullptr);
    EXPECT_EQ(GetParkGrid()->width, 100);  // no terrain: the stand-in grid
    EXPECT_TRUE(GameLogicProbe::notYetTicked(*level.logic));
    EXPECT_EQ(level.logic->heldObjectId, -1);
    EXPECT_EQ(level.logic->cameraPivot, CVector3(50, 50, 0));
    EXPECT_FLOAT_EQ(level.logic->viewDirection.Length(), 1.0f);
}

TEST(GameLogic, TickOrderAndTheInactiveWindow) {
    Level level;
    level.park.gameState.moneyFraction = -0.5;
    const double hour = level.park.clock.hour;

    // An inactive window: the clock and the money go on, nothing moves.
    Shell().ApplicationActive = false;
    level.logic->Tick(0.033f);
    EXPECT_GT(level.park.clock.hour, hour);
    EXPECT_EQ(level.park.gameState.moneyWhole, 9999);
    EXPECT_DOUBLE_EQ(level.park.gameState.moneyFraction, 0.5);
    EXPECT_EQ(level.mover->moved, 0.0f);
    EXPECT_TRUE(GameLogicProbe::notYetTicked(*level.logic));

    Shell().ApplicationActive = true;
    level.logic->exhibitionClock = 0.02f;
    level.logic->Tick(0.033f);
    EXPECT_FLOAT_EQ(level.mover->moved, 0.033f);
    EXPECT_EQ(level.logic->exhibitionClock, 0.0f);  // stops at 0
    EXPECT_FALSE(GameLogicProbe::notYetTicked(*level.logic));
}

// The level's intro flight holds nothing: the clock runs and the objects move under it, and the
// build camera takes over when the flight is skipped.
TEST(GameLogic, TheParkRunsDuringTheIntroFlight) {
    Level level;
    CMeshInstance root;  // no animation track: the flight ends only when skipped
    auto* flight = new CMeshAnimatedCam;
    flight->rootInstance = &root;
    auto* build = new CObserverCam;
    build->view->SetOrthographic();
    ASSERT_TRUE(level.park.cameras.empty());
    level.park.cameras = {new CObserverCam, new CObserverCam, build, flight};
    level.logic->Tick(0.033f);
    ASSERT_TRUE(GameLogicProbe::introRunning(*level.logic));
    ASSERT_EQ(level.park.activeCamera, 3);
    const double hour = level.park.clock.hour;
    for (int i = 0; i < 30; ++i) level.logic->Tick(0.033f);
    EXPECT_TRUE(GameLogicProbe::introRunning(*level.logic));
    EXPECT_NEAR(level.park.clock.hour - hour, 30 * 0.033 * 400.0 / 3600.0, 1e-4);
    EXPECT_NEAR(level.mover->moved, 31 * 0.033f, 1e-4f);
    flight->skipped = true;
    level.logic->Tick(0.033f);
    EXPECT_TRUE(GameLogicProbe::introDone(*level.logic));
    EXPECT_EQ(level.park.activeCamera, 2);
}

TEST(GameLogic, ConnectivityRunsInSlicesDuringTicks) {
    Level level;
    CGrid& grid = *GetParkGrid();
    for (CGridSquare& s : grid.squares) s.moveFlags = 0x1FE;
    grid.squares[101].moveFlags |= GridMoveFlags::Entrance;
    grid.CollectEntrancesAndExits();
    platform::DebugCapture capture;
    grid.ComputeStrongConnectivity();
    int ticks = 0;
    while (grid.IsComputingGroups() && ticks < 100) {
        level.logic->Tick(0.033f);
        ++ticks;
    }
    EXPECT_GT(ticks, 1);  // 10000 squares take several slices of 2000 visits
    EXPECT_NE(capture.Text().find("Strong Connectivity: End\n"), std::string::npos);
    EXPECT_TRUE(grid.IsConnectedToEntrance(&grid.squares[5050]));
}

TEST(GameLogic, TrickEarnings) {
    Level level;
    level.logic->AddTrickEarnings(25.0f);
    level.logic->AddTrickEarnings(40.0f);
    EXPECT_EQ(level.logic->largestTrickBonus, 40.0f);
    EXPECT_EQ(level.logic->currentExhibitionEarnings, 65.0f);
    EXPECT_EQ(level.logic->totalTrickBonuses, 65.0f);
    EXPECT_EQ(level.park.gameState.moneyWhole, 10065);
}

TEST(GameLogic, MusicPlaysEveryTrackOnceBeforeAnyRepeats) {
    platform::srand(7);
    Level level;
    CGameLogic& logic = *level.logic;
    std::set<uint32_t> played;
    for (uint32_t i = 0; i < CGameLogic::kMusicTracks; ++i) {
        const uint32_t t = logic.PickMusicTrack();
        EXPECT_LT(t, CGameLogic::kMusicTracks);
        EXPECT_TRUE(played.insert(t).second) << "track " << t << " twice";
    }
    EXPECT_EQ(level.park.playedMusicTracks, 0x7FFu);
    logic.PickMusicTrack();  // the twelfth pick starts over
    EXPECT_EQ(__builtin_popcount(level.park.playedMusicTracks), 1);
}

// What one level left behind (hidden layers, debug authoring) does not carry into the next; a
// fresh park has played no track.
TEST(GameLogic, ASecondLevelStartsClean) {
    InputEvent hide;
    hide.action = InputAction::HideLayers;
    for (int round = 0; round < 2; ++round) {
        Level level;
        EXPECT_EQ(level.park.playedMusicTracks, 0u) << round;
        EXPECT_FALSE(GameLogicProbe::debugAuthoring(*level.logic).coinRecording) << round;
        auto* other = new CGameActionLayer;
        level.park.AddLayerAtBottom(other);
        level.logic->HandleBuildAction(hide);  // the first press hides every layer but this one
        EXPECT_FALSE(other->active) << round;
        EXPECT_TRUE(level.logic->active) << round;
        level.logic->PickMusicTrack();
        GameLogicProbe::debugAuthoring(*level.logic).coinRecording = true;
    }
}

// The played tracks belong to the run, not the level: the park's next level plays on where the
// last one left off.
TEST(GameLogic, ANewLevelInTheSameParkKeepsThePlayedTracks) {
    Level level;
    level.logic->PickMusicTrack();
    const uint32_t played = level.park.playedMusicTracks;
    EXPECT_EQ(__builtin_popcount(played), 1);
    auto* next = new CGameLogic;
    level.park.AddLayerAtBottom(next);
    next->PickMusicTrack();
    EXPECT_EQ(__builtin_popcount(level.park.playedMusicTracks), 2);
    EXPECT_NE(level.park.playedMusicTracks & played, 0u);
}

TEST(GameLogic, BuildCameraZoomTiltTurnAndPan) {
    Level level;
    auto* camera = new CObserverCam;
    level.park.AddCamera(camera);
    level.park.SetActiveCamera(int32_t(level.park.cameras.size() - 1));
    CCameraView& view = *camera->view;
    view.SetOrthographic();
    struct Zoom {
        float width;
        bool in;
        bool changed;
        float after;
    };
    const Zoom zooms[] = {{1.2f, true, false, 1.2f}, {1.3f, true, true, 1.04f}, {240.0f, false, false, 240.0f},
                          {239.0f, false, true, 298.75f}};
    for (const Zoom& z : zooms) {
        view.SetOrthographicWidth(z.width);
        EXPECT_EQ(z.in ? level.logic->ZoomIn() : level.logic->ZoomOut(), z.changed) << z.width;
        EXPECT_FLOAT_EQ(view.orthographicWidth, z.after) << z.width;
    }
    view.SetPerspective();
    view.SetFieldOfView(2.9f);
    EXPECT_TRUE(level.logic->ZoomOut());
    EXPECT_FLOAT_EQ(view.fieldOfView, 3.0f);

    // Tilts that would leave -1.4 .. -0.1 are refused.
    auto pitchOf = [&] {
        const CVector3 d = level.logic->viewDirection;
        return std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
    };
    for (auto [start, by, moves] : {std::tuple{-1.35f, -0.15707964f, false}, std::tuple{-0.2f, 0.15707964f, false},
                                    std::tuple{-0.8f, 0.15707964f, true}, std::tuple{-0.8f, -0.15707964f, true}}) {
        level.logic->viewDirection = CVector3(std::cos(start), 0.0f, std::sin(start));
        level.logic->TiltCamera(by);
        EXPECT_NEAR(pitchOf(), moves ? start + by : start, 1e-5f) << start << " " << by;
    }
    level.logic->viewDirection = CVector3(1, 0, -1);
    level.logic->TurnCamera(1.5707964f);
    EXPECT_NEAR(level.logic->viewDirection.x, 0.0f, 1e-6f);
    EXPECT_NEAR(level.logic->viewDirection.y, -1.0f, 1e-6f);

    // Panning keeps the pivot over the grid.
    level.logic->cameraPivot = GetParkGrid()->origin;
    for (int i = 0; i < 50; ++i) level.logic->PanCamera(180.0f);
    EXPECT_GE(level.logic->cameraPivot.x, GetParkGrid()->origin.x);
    EXPECT_GE(level.logic->cameraPivot.y, GetParkGrid()->origin.y);
}
