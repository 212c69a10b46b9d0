// Starts the real game under a virtual X server, clicks through the splashes to the main menu and
// through Instant Action to the first park: the level loads and is drawn from the build camera
// under its heads-up display, on the OpenGL device or in software without one; Escape pauses it,
// and the pause menu resumes or quits the park.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ParkUnderXvfb.h"

namespace {

using parktest::LevelUnderXvfb;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(LevelUnderXvfb, InstantActionLoadsTheFirstParkAndShowsItsTerrain) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}));
    EXPECT_NE(Log().find("Init: Loading Terrain Mesh...\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "data/terrain/warehouse/grid_data.bin"));
    EXPECT_TRUE(fs::exists(folder / "data/terrain/warehouse/vlights.bin"));
    // The heads-up display's bar at the bottom, left of the middle, once the level's intro and its
    // letter box are over.
    EXPECT_TRUE(HudWithin()) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

// A terrain with a NaN among its floats (as a fuzz run found it): the park is refused with a box
// naming the damaged file, and once the player has read it the park choice is back, the game
// running, rather than a park that comes up with no bounds and crashes when it is left.
TEST_F(LevelUnderXvfb, ADamagedTerrainIsRefusedWithABoxAndThePlayerChoosesAgain) {
    const fs::path terrain = folder / "data/terrain/warehouse/terrain.mesh";
    fs::remove(terrain);
    fs::copy_file(fs::path(QUARBY_SOURCE_DIR) / "fuzz/corpus/mesh_file/terrain-one-nan-float-crash-on-quit", terrain);
    ASSERT_NO_FATAL_FAILURE(ClickStartOnThePark({}));
    ASSERT_TRUE(Within(30000ms, [&] {
        return Log().find("\"data/terrain/warehouse/terrain.mesh\" - Damaged Mesh File (a position is not a number)!") !=
               std::string::npos;
    })) << Log();
    // The box stands in the middle of the window, its OK button below the text.
    EXPECT_TRUE(ClickUntil(318, 208, [] { return true; },
                           [&] { return OnButton(Shot(), datakit::kInstantActionStart); }))
        << Log();
    EXPECT_EQ(Log().find("Grid Initialized:"), std::string::npos) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

TEST_F(LevelUnderXvfb, EscapePausesTheParkAndThePauseMenuResumesOrQuitsIt) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}));
    PressEscape();
    ASSERT_TRUE(PausedWithin(true)) << Log();
    EXPECT_TRUE(OnButton(Shot(), datakit::kPauseSave));
    // The pointer may rest on Resume, which then shows its hover colour.
    ClickAt(CentreX(datakit::kPauseResume), CentreY(datakit::kPauseResume));
    EXPECT_TRUE(PausedWithin(false));
    // Escape opens it again and closes it again.
    PressEscape();
    ASSERT_TRUE(PausedWithin(true));
    PressEscape();
    EXPECT_TRUE(PausedWithin(false));

    ASSERT_NO_FATAL_FAILURE(QuitThroughThePauseMenu());
}

// With game debugging on, Ctrl+Alt+L buys every catalogue piece, puts it down in the park, takes
// it up again and sells it.
TEST_F(LevelUnderXvfb, TheCatalogueTestPlacesPicksUpAndSellsEveryPiece) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}));
    // Held as a person holds them: the tick looks at Ctrl and Alt while it sees L go down.
    ASSERT_TRUE(ChordUntil("ctrl+alt", "l", [&] { return Count("Picked Up Skatable Section ID") >= 10; })) << Log();
    // The grid's groups are worked out over the frames after the last piece goes.
    EXPECT_TRUE(Within(20000ms, [&] { return Count("Strong Connectivity: End") > 0; })) << Log();
    EXPECT_EQ(Count("Placed Skatable Section ID"), Count("Picked Up Skatable Section ID"));
    // The park goes on, drawn as before.
    EXPECT_TRUE(Within(10000ms, [&] { return Coloured(Shot()) > 200; })) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

// The mansion's lawn mounds are curved tiles and the lawn is cut away under them: from the build
// camera they fill their place in the lawn, on the OpenGL device and in software, and their
// levels follow the camera.
TEST_F(LevelUnderXvfb, TheMansionsCurvedLawnIsDrawnOnBothRasterizers) {
    // The mansion is the list's eleventh row: four steps down the scroll bar, then its row.
    auto chooseMansion = [this] {
        for (int i = 0; i < 4; ++i) ClickAt(30, 356);
        ClickAt(110, 307);
    };
    for (const bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "OpenGL");
        const std::vector<std::string> env = software ? std::vector<std::string>{"MESA_GL_VERSION_OVERRIDE=3.0"}
                                                      : std::vector<std::string>{};
        ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}, env, chooseMansion));
        // Once the intro flight is over, the build camera's view: the mounds' ground is grass.
        ASSERT_TRUE(HudWithin()) << Log();
        const std::string shot = Shot();
        ASSERT_EQ(shot.size(), 640u * 480u * 3u);
        int grass = 0, samples = 0;
        for (int y = 262; y <= 298; y += 6)
            for (int x = 320; x <= 400; x += 8, ++samples) {
                const uint32_t c = At(shot, x, y);
                const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
                grass += g > 60 && g > r + 20 && g > b + 20;
            }
        EXPECT_EQ(grass, samples) << "the mounds leave a hole in the lawn";
        EXPECT_NE(Log().find("Patch Updating Face-Level LOD"), std::string::npos) << Log();
        EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
        testsupport::StopProcess(game);
    }
}

// The settings' default rasterizer is the hardware one: the park is drawn on the OpenGL device
// where it can be made, and in software after the box that says it cannot.
TEST_F(LevelUnderXvfb, TheParkIsDrawnOnTheOpenGlDeviceOrInSoftwareWhenThereIsNone) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}));
    if (noDeviceBoxSeen) GTEST_SKIP() << "no OpenGL 3.3 device here";
    EXPECT_NE(Log().find("Using the hardware rasterizer.\n"), std::string::npos) << Log();
    testsupport::StopProcess(game);

    // Mesa held to OpenGL 3.0: no core context of 3.3.
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({}, {"MESA_GL_VERSION_OVERRIDE=3.0"}));
    if (Log().find("Using the hardware rasterizer.\n") != std::string::npos)
        GTEST_SKIP() << "the driver is not held to 3.0 by Mesa's override";
    EXPECT_TRUE(noDeviceBoxSeen);
    EXPECT_NE(Log().find("Using the software rasterizer instead.\n"), std::string::npos) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

}  // namespace
