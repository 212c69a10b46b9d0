// The in-game layer's debugging, authoring and cheat keys: which combinations act, that one press
// acts once, the overlay switches, the layout cooldown, placement cameras, coin recording, and the
// challenge questions of the tick.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/DebugFlags.h"
#include "engine/runtime/GameObject.h"
#include "engine/runtime/GenericCam.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/Renderer.h"
#include "engine/spatial/BoundedObject.h"
#include "engine/ui/SpriteBankWriter.h"
#include "game/park/Grid.h"
#include "game/park/ParkFile.h"
#include "game/park/SkatePark.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/screens/CareerScreen.h"
#include "game/screens/FinalVictory.h"
#include "game/screens/MainScreen.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"
#include "platform/Window.h"
#include "tests/game/play/TestChallenge.h"
#include "tests/game/screens/ScreenTestSupport.h"
#include "tests/support/EngineState.h"
#include "tests/support/GameLogicProbe.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

namespace {

using platform::VK_CONTROL;
using platform::VK_MENU;
using platform::VK_SHIFT;

// Reports itself as the coin placement camera, which is enough for the layer to treat it as an
// active placement camera: it blocks both the debug pause and the opening of another one.
class PlacementCam : public CObserverCam {
public:
    uint32_t GetCameraType() override { return CameraType::CoinPlacement; }
};

// Something selected that stands where its box is, as a skater does.
class Marker : public CGameObject, public CBoundedObject {
public:
    Marker() { SetFlags(true, false, false, false, false, true, false); }
};

// Each test gets a reset engine, a temporary folder as current directory, a window on the null
// display and a park whose only layer is the one under test. Most tests inject keys and call the
// key handler directly, so nothing else of the tick runs.
class DebugKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetEngineState();
        folder.MakeCurrent();
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        ASSERT_NE(platform::CreateMainWindow("RiverEvo", 640, 480, nullptr), nullptr);
        park = std::make_unique<CSkatePark>(nullptr, nullptr);
        // Layers the park already holds are deleted by hand and the list is then cleared of their
        // dangling pointers. That leaves the logic alone, so a test can find a newly pushed screen
        // at the back of the list.
        for (CGameActionLayer* layer : park->layers) delete layer;
        park->layers.clear();
        SetCurrentWorld(park.get());
        park->mode = WorldMode::Local;
        park->octree.Create(CBoundingBox(CVector3(0, 0, 0), CVector3(200, 200, 200)));
        // The trailing slash is needed because file names are appended to this folder by plain
        // concatenation.
        park->terrainFolder = folder.Path() + "/";
        // The park takes this layer over when it is added below; TearDown resets the park and
        // never deletes the pointer itself.
        logic = new CGameLogic;
        {
            platform::DebugCapture quiet;
            park->AddLayerAtBottom(logic);
        }
        park->gameLogic = logic;
        Shell().ApplicationActive = true;
    }
    // The factory goes first because a test may have installed a lambda that refers to its own
    // local variables. The park is destroyed while it is still the current world, and only then is
    // that pointer cleared.
    void TearDown() override {
        SetPlacementCameraFactory({});
        Shell().ApplicationActive = false;
        park.reset();
        SetCurrentWorld(nullptr);
        testsupport::ResetEngineState();
    }
    // The keys stay held until a matching Up. Injected events reach the key state through
    // PumpEvents, so each helper pumps before it returns.
    static void Down(const std::vector<uint32_t>& keys) {
        for (uint32_t k : keys) platform::InjectKeyDown(k);
        platform::PumpEvents();
    }
    static void Up(const std::vector<uint32_t>& keys) {
        for (uint32_t k : keys) platform::InjectKeyUp(k);
        platform::PumpEvents();
    }
    // Each key goes down and up again: pressed since the last poll, no longer held.
    static void Tap(const std::vector<uint32_t>& keys) {
        Down(keys);
        Up(keys);
    }
    // Counts occurrences anywhere in the text, not whole lines. The search resumes one character
    // after each hit, so overlapping matches count too: "aa" is found twice in "aaa".
    static int Count(const std::string& text, const std::string& line) {
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    void SaveBank(const char* sprite, const std::string& path) {
        screentest::SaveSprites(folder, path, {{sprite, 1, 0, 0, 600, 400}});
    }

    testsupport::TempFolder folder;
    std::unique_ptr<CSkatePark> park;
    CGameLogic* logic = nullptr;
};

TEST_F(DebugKeysTest, EachFKeyFlipsItsOverlayFlagOncePerPressAndOnlyWithGameDebugging) {
    // Indexed by key, so F1 flips flag 6, F5 flips flag 0 and F8 flips flag 8.
    const uint32_t flagOfKey[8] = {6, 7, 3, 4, 0, 2, 5, 8};
    for (bool debugging : {true, false}) {
        DebugGameOn = debugging;
        for (uint32_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            uint8_t before[9];
            std::copy(park->debugOverlayFlags, park->debugOverlayFlags + 9, before);
            Tap({platform::VK_F1 + i});
            logic->HandleCheatAndOverlayKeys();
            // A second flip would restore the old value, so counting the press twice would show up
            // as a flag that never changed.
            logic->HandleCheatAndOverlayKeys();  // the same press does not count again
            // All nine flags are compared, so a key that also touched a neighbour's flag would
            // fail. With debugging off the condition is false throughout and every flag must keep
            // its earlier value.
            for (uint32_t f = 0; f < 9; ++f)
                EXPECT_EQ(park->debugOverlayFlags[f], f == flagOfKey[i] && debugging ? !before[f] : before[f]) << f;
        }
    }
    EXPECT_EQ(park->debugOverlayFlags[1], 0);  // no key has flag 1
}

TEST_F(DebugKeysTest, CtrlMGivesMoneyOncePerPressAndOnlyWithCheats) {
    struct Case {
        bool cheats, ctrl;
        int32_t money;
    };
    // One press adds 10000 to the starting 10000; if the second call counted it again, the first
    // case would end at 30000.
    for (const Case c : {Case{true, true, 20000}, Case{false, true, 10000}, Case{true, false, 10000}}) {
        park->gameState.moneyWhole = 10000;
        CheatsOn = c.cheats;
        // Ctrl has to be down during the call, while M has already been released and acts through
        // its press since the last poll.
        if (c.ctrl) Down({VK_CONTROL});
        Tap({'M'});
        logic->HandleCheatAndOverlayKeys();
        logic->HandleCheatAndOverlayKeys();
        EXPECT_EQ(park->gameState.moneyWhole, c.money) << c.cheats << c.ctrl;
        Up({VK_CONTROL});
    }
}

TEST_F(DebugKeysTest, NAndYEndTheGameWithTheFinalVictory) {
    // The bank is written first because the victory screen is created inside the handler call.
    SaveBank("Background", "data/ui/endofgame/endofgame.bin");
    CheatsOn = 1;
    Down({'N'});
    Tap({'Y'});
    logic->HandleCheatAndOverlayKeys();
    // The layer is only marked for destruction, so the pointer can still be read here.
    EXPECT_TRUE(logic->IsDestroyPending());
    ASSERT_FALSE(park->layers.empty());
    EXPECT_NE(dynamic_cast<CFinalVictory*>(park->layers.back()), nullptr);
}

// The header's part flags of a park file in the terrain folder; 0 when there is none.
uint32_t PartFlagsOf(const std::string& path) {
    // The flags are bytes 4 to 7, lowest byte first: 01 02 00 00 reads as 0x0201. A file shorter
    // than 8 bytes also gives 0.
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes) || bytes.size() < 8) return 0;
    return uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
}

TEST_F(DebugKeysTest, HeldLayoutCombinationsSaveTheSectionsOnceEveryThreeSeconds) {
    struct Case {
        uint32_t key;
        const char* file;
        const char* saved;
    };
    DebugGameOn = 1;
    for (const Case c : {Case{'K', "flagchallengesections.bin", "Flag sections saved.\n"},
                         Case{'Q', "obstaclechallengesections.bin", "Coin sections saved.\n"},
                         Case{'Z', "exhibitionchallengesections.bin", "Exhibition sections saved.\n"},
                         Case{'G', "gemhuntersections.bin", "Gem sections saved.\n"}}) {
        // Clears the cooldown left by the previous case. Its last save came at tick 183, so about
        // 2.4 s would still be running and would delay this case's first save.
        GameLogicProbe::debugAuthoring(*logic) = {};
        Down({VK_CONTROL, c.key, 'S'});
        platform::DebugCapture capture;
        // The first tick saves at once and starts a 3 s cooldown. At 0.033 s a tick that takes 91
        // ticks to run out, so saves fall on ticks 1, 92 and 183; the next would be tick 274.
        for (int tick = 0; tick < 200; ++tick) logic->HandleGameDebugKeys(0.033f);  // 6.6 s
        EXPECT_EQ(Count(capture.Text(), c.saved), 3) << char(c.key);
        // Equality, not a bit test: the file must hold the sections and no other part.
        EXPECT_EQ(PartFlagsOf(park->terrainFolder + c.file), ParkFilePart::Sections) << c.file;
        Up({VK_CONTROL, c.key, 'S'});
    }
}

TEST_F(DebugKeysTest, ALayoutThatCannotBeWrittenSaysSo) {
    DebugGameOn = 1;
    // Nothing creates this folder, so opening the file for writing fails.
    park->terrainFolder = folder.Path() + "/missing/";
    Down({VK_CONTROL, 'G', 'S'});
    platform::DebugCapture capture;
    logic->HandleGameDebugKeys(0.033f);
    EXPECT_EQ(Count(capture.Text(), "Could not save gem sections.\n"), 1);
}

// Loading reads the saved layout back into the park's grid, starts the cooldown and says nothing.
TEST_F(DebugKeysTest, ALoadedLayoutPutsTheSavedGridStateBack) {
    DebugGameOn = 1;
    CGrid& grid = *park->grid;
    ASSERT_GT(grid.squareCount, 1);
    grid.squares[1].covered = 1;
    Down({VK_CONTROL, 'K', 'S'});
    {
        platform::DebugCapture quiet;
        logic->HandleGameDebugKeys(0.033f);
    }
    Up({VK_CONTROL, 'K', 'S'});
    // The square is cleared in memory after the save, so the 1 expected below can only come from
    // the file.
    grid.squares[1].covered = 0;

    // The save has just started the cooldown that loading shares; without this reset the load
    // would have to wait it out.
    GameLogicProbe::debugAuthoring(*logic) = {};
    Down({VK_CONTROL, 'K', 'L'});
    platform::DebugCapture capture;
    logic->HandleGameDebugKeys(0.033f);
    EXPECT_EQ(grid.squares[1].covered, 1);
    // The cooldown is set to 3 s and the same call already takes its own 0.033 s off.
    EXPECT_FLOAT_EQ(GameLogicProbe::debugAuthoring(*logic).layoutCooldown, 3.0f - 0.033f);
    EXPECT_EQ(Count(capture.Text(), "sections"), 0);
}

TEST_F(DebugKeysTest, ASectionDumpIsWrittenOncePerPressOfD) {
    struct Case {
        const char* folder;
        const char* text;
    };
    DebugGameOn = 1;
    for (const Case c : {Case{"/", "Skatable sections saved to sectiondump.bin\n"},
                         Case{"/missing/", "Skatable sections could not be saved.\n"}}) {
        park->terrainFolder = folder.Path() + c.folder;
        Down({VK_CONTROL, VK_SHIFT});
        // D is tapped while Ctrl and Shift stay held, so the second call sees the same modifiers
        // but no new press and must not write again.
        Tap({'D'});
        platform::DebugCapture capture;
        logic->HandleGameDebugKeys(0.033f);
        logic->HandleGameDebugKeys(0.033f);
        Up({VK_CONTROL, VK_SHIFT});
        EXPECT_EQ(Count(capture.Text(), c.text), 1) << c.folder;
    }
    // This file comes from the first case; the second one, aimed at the missing folder, must leave
    // it as it was.
    EXPECT_EQ(PartFlagsOf(folder.Path() + "/sectiondump.bin"), ParkFilePart::Sections);
}

TEST_F(DebugKeysTest, TheDebugPauseHoldsTheParkUnlessAPlacementCameraIsActive) {
    struct Case {
        bool debugging, placement;
        std::vector<uint32_t> held;
        bool paused;
    };
    const Case cases[] = {
        {true, false, {VK_CONTROL, VK_SHIFT, 'P'}, true},
        {true, true, {VK_CONTROL, VK_SHIFT, 'P'}, false},
        {false, false, {VK_CONTROL, VK_SHIFT, 'P'}, false},
        {true, false, {VK_CONTROL, 'P'}, false},
    };
    park->AddCamera(new CObserverCam);
    park->AddCamera(new PlacementCam);
    for (const Case& c : cases) {
        DebugGameOn = c.debugging;
        // Cameras are indexed in the order they were added: 0 is the plain observer, 1 the
        // placement camera.
        park->SetActiveCamera(c.placement ? 1 : 0);
        Down(c.held);
        // A true result means the park is to be held this tick. The pointer difference prints the
        // index of the failing case.
        EXPECT_EQ(logic->HandleGameDebugKeys(0.033f), c.paused) << int(&c - cases);
        Up(c.held);
    }
}

TEST_F(DebugKeysTest, APlacementCameraOpensOverTheGridOriginOnlyWhileNoneIsActive) {
    struct Case {
        uint32_t first, second;
        PlacementCameraKind kind;
    };
    std::vector<PlacementCameraKind> made;
    SetPlacementCameraFactory([&](PlacementCameraKind kind) {
        made.push_back(kind);
        return new PlacementCam;
    });
    DebugGameOn = 1;
    park->AddCamera(new CObserverCam);
    // Neighbouring combinations share a key, such as Y in T+Y and Y+U, so the exact match on the
    // kinds made also shows that one pair does not trigger the next.
    for (const Case c : {Case{'T', 'Y', PlacementCameraKind::Flag}, Case{'Y', 'U', PlacementCameraKind::Coin},
                         Case{'U', 'I', PlacementCameraKind::Exhibition}, Case{'I', 'O', PlacementCameraKind::Gem}}) {
        made.clear();
        // The previous case left its placement camera active, which would stop this one from
        // opening.
        park->SetActiveCamera(0);
        const size_t cameras = park->cameras.size();
        Down({VK_CONTROL, c.first, c.second});
        logic->HandleGameDebugKeys(0.033f);
        logic->HandleGameDebugKeys(0.033f);  // still held, but now one is active
        Up({VK_CONTROL, c.first, c.second});
        ASSERT_EQ(made, std::vector<PlacementCameraKind>{c.kind});
        ASSERT_EQ(park->cameras.size(), cameras + 1);
        // The new camera is appended, so its index equals the number of cameras before the call.
        EXPECT_EQ(park->activeCamera, int32_t(cameras));
        const CCameraView& view = *park->cameras.back()->view;
        EXPECT_EQ(view.translation, GetParkGrid()->origin);
        // Normalized, this is about (0.447, 0.894, 0), which the first row of the view must match
        // in x and y.
        const CVector3 toward = CVector3(1, 2, 0).Normalized();
        EXPECT_NEAR(view.row[0].x, toward.x, 1e-5f);
        EXPECT_NEAR(view.row[0].y, toward.y, 1e-5f);
        // 80 degrees in radians.
        EXPECT_NEAR(view.fieldOfView, 1.3962634f, 1e-6f);
    }
}

TEST_F(DebugKeysTest, CoinRecordingWritesTheSelectedSkatersPlaceEveryTwelfthTickAfterTheLastCoin) {
    DebugGameOn = 1;
    folder.Put("coinlocations.ini", "[CoinLocations]\nnum_coins=2\ncoin0=1,1,1\ncoin1=2,2,2\n");
    // This combination only arms recording and reads the two existing coins, so the next index
    // becomes 2. Recording itself starts with the Z press below.
    Down({VK_MENU, 'Y', 'D'});
    logic->HandleGameDebugKeys(0.033f);
    Up({VK_MENU, 'Y', 'D'});
    EXPECT_TRUE(GameLogicProbe::coinRecordingArmed(*logic));
    EXPECT_FALSE(GameLogicProbe::debugAuthoring(*logic).coinRecording);
    Tap({'Z'});
    platform::DebugCapture capture;
    const std::string file = folder / "coinlocations.ini";

    // Nobody selected: the ticks count, nothing is written.
    for (int tick = 0; tick < 12; ++tick) logic->HandleGameDebugKeys(0.033f);
    EXPECT_EQ(Count(capture.Text(), "Dumping Coin Locatins.\n"), 12);
    // Tick 12 was due to write but had no skater, so the count moves on while the coin index stays
    // at 2.
    EXPECT_EQ(GameLogicProbe::debugAuthoring(*logic).recordingTicks, 12);
    EXPECT_EQ(GameLogicProbe::debugAuthoring(*logic).nextCoinIndex, 2);
    EXPECT_EQ(platform::GetProfileString("CoinLocations", "coin2", "xx", file), "xx");

    auto* skater = new Marker;
    skater->box = CBoundingBox(CVector3(10, 20, 30), CVector3(12, 22, 32));
    park->AddObject(skater);
    logic->selectedSkaterId = int32_t(skater->CGameObject::id);
    // These bring the count to 23. The write comes on the next tick, 24, the second multiple of
    // twelve.
    for (int tick = 0; tick < 11; ++tick) logic->HandleGameDebugKeys(0.033f);
    EXPECT_EQ(platform::GetProfileString("CoinLocations", "coin2", "xx", file), "xx");
    logic->HandleGameDebugKeys(0.033f);
    // The centre of the skater's box: (10 + 12) / 2 = 11, and likewise 21 and 31. The count in the
    // file rises from 2 to 3 with it.
    EXPECT_EQ(platform::GetProfileString("CoinLocations", "coin2", "xx", file), "11.000000,21.000000,31.000000");
    EXPECT_EQ(platform::GetProfileInt("CoinLocations", "num_coins", 0, file), 3);

    // Z again switches it off.
    Tap({'Z'});
    logic->HandleGameDebugKeys(0.033f);
    EXPECT_FALSE(GameLogicProbe::debugAuthoring(*logic).coinRecording);
}

// Adds up the line counts passed to the device instead of looking at the geometry.
class LineCounter : public testsupport::RecordingRasterizer {
public:
    LineCounter() : RecordingRasterizer(640, 480) {}
    void DrawLines(const TLVertex*, uint32_t, const uint16_t*, uint32_t count) override { lines += count; }
    uint32_t lines = 0;
};

TEST_F(DebugKeysTest, RecordedCoinsAreDrawnUpToTheFirstMissingKey) {
    LineCounter device;
    CCameraView view;
    CFogState fog;
    CLightList lights{nullptr};
    CRenderer renderer;
    renderer.AttachDevice(&device, &view, &fog, &lights, 0x1F);
    auto linesFor = [&](const char* ini) {
        folder.Put("coinlocations.ini", ini);
        device.lines = 0;
        logic->DrawRecordedCoins(&renderer);
        return device.lines;
    };
    // The cost of one coin is measured rather than written down, so the test holds however many
    // lines a coin is drawn with.
    const uint32_t one = linesFor("[CoinLocations]\ncoin0=10,0,0\n");
    EXPECT_GT(one, 0u);
    // coin2 is missing, so drawing stops after coin0 and coin1 and never reaches coin3. None of
    // these files has num_coins, so the keys alone decide.
    EXPECT_EQ(linesFor("[CoinLocations]\ncoin0=10,0,0\ncoin1=10,1,0\ncoin3=10,2,0\n"), 2 * one);
    EXPECT_EQ(linesFor("[CoinLocations]\ncoin1=10,1,0\n"), 0u);
}

TEST_F(DebugKeysTest, QHeldStopsArrivalsForTheRestOfTheLevel) {
    DebugGameOn = 1;
    Down({'Q'});
    logic->HandleGameDebugKeys(0.033f);
    // Q is released before the second call, which shows that the stop is remembered and does not
    // depend on the key staying down.
    Up({'Q'});
    logic->HandleGameDebugKeys(0.033f);
    EXPECT_TRUE(GameLogicProbe::arrivalsStopped(*logic));
}

TEST_F(DebugKeysTest, TheTickStandsStillForAnIntroductionAndLeavesForTheCareerOnAnUncountedGoal) {
    screentest::TestChallenge rules;
    // A goal that does not count leads back to the career screen once it is reached.
    rules.counts = false;
    auto* intro = new CUIActionLayer;
    park->PushLayer(intro);
    rules.introLayer = intro;
    logic->currentChallenge = &rules;
    const double hour = park->clock.hour;
    logic->Tick(0.033f);
    EXPECT_EQ(park->clock.hour, hour);

    // Marking the introduction for destruction is enough to let the next tick run the clock. The
    // goal is not reached yet, so the layer must stay.
    intro->MarkForDestroy();
    logic->Tick(0.033f);
    EXPECT_GT(park->clock.hour, hour);
    EXPECT_FALSE(logic->IsDestroyPending());

    SaveBank("Background", "data/ui/CareerMode/CareerMode.bin");
    rules.goal = true;
    {
        platform::DebugCapture quiet;
        logic->Tick(0.033f);
    }
    EXPECT_TRUE(logic->IsDestroyPending());
    ASSERT_FALSE(park->layers.empty());
    EXPECT_NE(dynamic_cast<CCareerModeScreen*>(park->layers.back()), nullptr);
    // The challenge is a local of this test, while the layer lives until TearDown, so the pointer
    // is dropped before the local goes away.
    logic->currentChallenge = nullptr;
}

}  // namespace
