// Terrains of the generated levels with one or more of their floats turned into NaN, as the fuzz
// runs found them: the level is refused as a damaged mesh file with nothing of it left, rather
// than coming up with a box of no numbers that the octree cannot file it by (and then freeing its
// structures twice when the park is left).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/park/LevelLoader.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"
#include "tests/support/GeneratedLevel.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(DamagedTerrain, ATerrainWithNaNFloatsIsRefusedAsDamagedAndTheGameGoesOn) {
    struct Case {
        const char* finding;  // in the mesh reader's fuzz seeds
        const char* level;
        int32_t index;
    };
    const Case cases[] = {
        {"terrain-one-nan-float-crash-on-quit", "warehouse", 0},
        {"terrain-nan-floats-crash-on-quit", "warehouse", 0},
        {"terrain-bigskatepark-one-nan-crash-on-quit", "the_roman_empire_at_the_height_of_its_power", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        if (!fs::exists(fs::path(testsupport::GeneratedDataFolder()) / "terrain" / c.level / "terrain.mesh"))
            GTEST_SKIP() << "the data is not built";
        testsupport::TempFolder data;
        testsupport::CopyGeneratedData(data.Path(), {c.level});
        const fs::path terrain = fs::path(data.Path()) / "terrain" / c.level / "terrain.mesh";
        fs::remove(terrain);
        fs::copy_file(fs::path(QUARBY_SOURCE_DIR) / "fuzz/corpus/mesh_file" / c.finding, terrain);
        testsupport::HeadlessGame game("", data.Path());
        ASSERT_TRUE(game.Run(3));
        auto* park = dynamic_cast<CSkatePark*>(game.World());
        ASSERT_NE(park, nullptr);
        park->CloseAllLayers();
        ASSERT_TRUE(game.Run(1));
        park->LocateTerrainFolder(GetTerrainFolder(c.index));
        platform::GetNullDisplayState()->lastMessageBox.clear();
        EXPECT_FALSE(StartLevel(c.index));
        EXPECT_NE(platform::GetNullDisplayState()->lastMessageBox.find(std::string("\"data/terrain/") + c.level +
                                                                        "/terrain.mesh\" is a damaged mesh file."),
                  std::string::npos)
            << platform::GetNullDisplayState()->lastMessageBox;
        EXPECT_TRUE(park->terrainMeshes.empty());
        // Leaving what came up, as Quit Park does, and going on.
        park->ResetForLevel();
        EXPECT_TRUE(game.Run(2));
    }
}

}  // namespace
