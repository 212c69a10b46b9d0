// The in-game layer: its start, the fixed order of its tick with the early exit of an inactive
// window, trick earnings and the music playlist.
#include "game/park/GameLogic.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/runtime/GameObject.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/WorldServices.h"
#include "game/park/Grid.h"
#include "game/park/SkatePark.h"
#include "platform/DebugOutput.h"
#include "platform/Random.h"

namespace {

// Runs CGameLogic inside a bare park with no terrain and checks what a started layer and its ticks
// do to the clock, the money, the objects and the grid's connectivity search. Level sets up the
// globals and the park that the tests share, and Mover adds up the time it is given, so a test can
// tell whether a tick reached the objects. The music test uses only static functions and needs no
// Level.
class Mover : public CGameObject {
public:
    Mover() { SetFlags(false, false, false, false, false, true, false); }
    void Update(float dt) override { moved += dt; }
    float moved = 0.0f;
};

struct Level {
    Level() {
        // The world must be set before the layer is added, because adding it starts it at once.
        // The layer and the mover are handed to the park and not deleted here.
        SetGameWorld(&park);
        logic = new CGameLogic;
        platform::DebugCapture quiet;
        park.AddLayerAtBottom(logic);  // starts the layer, which builds a grid
        mover = new Mover;
        park.AddObject(mover);
        ApplicationActive = true;
        park.mode = WorldMode::Local;
    }
    ~Level() {
        // Both globals outlive the fixture, so they are put back before the park member is
        // destroyed and the next test begins.
        ApplicationActive = false;
        SetGameWorld(nullptr);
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
    EXPECT_TRUE(level.logic->notYetTicked);
    EXPECT_EQ(level.logic->heldObjectId, -1);
    EXPECT_EQ(level.logic->cameraPivot, CVector3(50, 50, 0));
    EXPECT_FLOAT_EQ(level.logic->viewDirection.Length(), 1.0f);
}

TEST(GameLogic, TickOrderAndTheInactiveWindow) {
    Level level;
    // The park starts with 10000, so a fraction of -0.5 has to borrow one whole unit, leaving 9999
    // and 0.5.
    level.park.gameState.moneyFraction = -0.5;
    const double hour = level.park.clock.hour;

    // An inactive window: the clock and the money go on, nothing moves.
    ApplicationActive = false;
    level.logic->Tick(0.033f);
    EXPECT_GT(level.park.clock.hour, hour);
    EXPECT_EQ(level.park.gameState.moneyWhole, 9999);
    EXPECT_DOUBLE_EQ(level.park.gameState.moneyFraction, 0.5);
    EXPECT_EQ(level.mover->moved, 0.0f);
    // The early exit comes before the flag is cleared, so the first active tick still counts as
    // the first.
    EXPECT_TRUE(level.logic->notYetTicked);

    ApplicationActive = true;
    level.logic->exhibitionClock = 0.02f;
    level.logic->Tick(0.033f);
    EXPECT_FLOAT_EQ(level.mover->moved, 0.033f);
    EXPECT_EQ(level.logic->exhibitionClock, 0.0f);  // stops at 0
    EXPECT_FALSE(level.logic->notYetTicked);
}

TEST(GameLogic, ConnectivityRunsInSlicesDuringTicks) {
    Level level;
    CGrid& grid = *GetParkGrid();
    for (CGridSquare& s : grid.squares) s.moveFlags = 0x1FE;
    grid.squares[101].moveFlags |= GridMoveFlags::Entrance;
    // The entrance list is gathered from the move flags, so this has to follow the lines that set
    // them and precede the search.
    grid.CollectEntrancesAndExits();
    platform::DebugCapture capture;
    grid.ComputeStrongConnectivity();
    int ticks = 0;
    // Only ticks advance the search. The limit of 100 turns a search that never ends into a failed
    // check below instead of a hang.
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
    // The largest bonus keeps a single trick, while the two totals add up to 25 + 40 = 65, which
    // is also paid into the park's money.
    EXPECT_EQ(level.logic->largestTrickBonus, 40.0f);
    EXPECT_EQ(level.logic->currentExhibitionEarnings, 65.0f);
    EXPECT_EQ(level.logic->totalTrickBonuses, 65.0f);
    EXPECT_EQ(level.park.gameState.moneyWhole, 10065);
}

TEST(GameLogic, MusicPlaysEveryTrackOnceBeforeAnyRepeats) {
    platform::srand(7);
    // The mask is static and outlasts a test, so it is cleared here and again at the end.
    CGameLogic::PlayedTracksMask() = 0;
    std::set<uint32_t> played;
    for (uint32_t i = 0; i < CGameLogic::kMusicTracks; ++i) {
        const uint32_t t = CGameLogic::PickMusicTrack();
        EXPECT_LT(t, CGameLogic::kMusicTracks);
        EXPECT_TRUE(played.insert(t).second) << "track " << t << " twice";
    }
    // One bit is set for each track picked, and 0x7FF is eleven bits, all the tracks there are.
    EXPECT_EQ(CGameLogic::PlayedTracksMask(), 0x7FFu);
    CGameLogic::PickMusicTrack();  // the twelfth pick starts over
    EXPECT_EQ(__builtin_popcount(CGameLogic::PlayedTracksMask()), 1);
    CGameLogic::PlayedTracksMask() = 0;
}
