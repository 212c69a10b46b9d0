/*
 * Checks how a world finds its terrain files and how the global accessors follow the world's
 * lifetime. The accessors share one process-wide pointer that a world sets when constructed and
 * clears when destroyed. Tests therefore keep their worlds in local scopes, and the checks for
 * null rely on no earlier world being alive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/WorldServices.h"
#include "platform/DebugOutput.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using testsupport::TempFolder;



TEST(WorldServices, TerrainFolderGetsItsSeparator) {
    TempFolder temp;
    fs::create_directories(temp.Path() + "/Rome");
    CGameWorld world(nullptr, nullptr);
    world.LocateTerrainFolder(temp.Path() + "/Rome");
    EXPECT_EQ(world.terrainFolder, temp.Path() + "/Rome/");
    // A trailing backslash also counts as a separator, so no slash is added after it.
    world.LocateTerrainFolder(temp.Path() + "/Rome\\");
    EXPECT_EQ(world.terrainFolder, temp.Path() + "/Rome\\");
}

TEST(WorldServices, VisibilityNodesThatCannotBeReadOrLoadedLeaveTheFlagClear) {
    TempFolder temp;
    fs::create_directories(temp.Path() + "/china");
    CGameWorld world(nullptr, nullptr);
    world.LocateTerrainFolder(temp.Path() + "/china");
    // Set beforehand, so the check proves that the failed load clears the flag and did not just
    // find it false.
    world.visibilityNodesLoaded = true;
    world.LoadVisibilityNodes(nullptr);  // no file
    EXPECT_FALSE(world.visibilityNodesLoaded);
    {
        std::FILE* f = std::fopen((temp.Path() + "/china/visnodes.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a tree", f);
        // Closed before the load, so the text is on disk when the world reads the file. This
        // covers a file that opens but does not parse.
        std::fclose(f);
    }
    platform::DebugCapture capture;
    world.LoadVisibilityNodes(nullptr);
    EXPECT_FALSE(world.visibilityNodesLoaded);
    // The loading message must not appear for a file that was rejected.
    EXPECT_EQ(capture.Text().find("Loading Visibility Nodes"), std::string::npos);
}



TEST(WorldServices, AccessorsFollowTheWorlds) {
    EXPECT_EQ(GetGameWorld(), nullptr);
    {
        CGameWorld world(nullptr, nullptr);
        SetCurrentWorld(&world);
        EXPECT_EQ(GetGameWorld(), &world);
        EXPECT_EQ(GetCurrentWorld(), &world);
        EXPECT_EQ(GetWorldOctree(), &world.octree);
        EXPECT_EQ(GetWorldMode(), WorldMode::Local);
        EXPECT_EQ(GetResourceFromWorld(0), nullptr);  // no registry
        SetCurrentWorld(nullptr);
    }
    EXPECT_EQ(GetCurrentWorld(), nullptr);
    EXPECT_EQ(GetWorldOctree(), nullptr);
    // Without a world the mode reads as 0 and the octree as null, so callers get a value and not a
    // crash.
    EXPECT_EQ(GetWorldMode(), 0u);
}

TEST(WorldServices, BothAccessorsReadTheOneWorldPointer) {
    {
        CGameWorld world(nullptr, nullptr);
        // Nothing has called SetCurrentWorld here: constructing the world was enough.
        EXPECT_EQ(GetGameWorld(), &world);
        EXPECT_EQ(GetCurrentWorld(), &world);
        SetCurrentWorld(nullptr);
        // The reset makes this world current again after the pointer was cleared by hand.
        world.ResetForLevel();
        EXPECT_EQ(GetGameWorld(), &world);
        EXPECT_EQ(GetCurrentWorld(), &world);
    }
    EXPECT_EQ(GetGameWorld(), nullptr);
    EXPECT_EQ(GetCurrentWorld(), nullptr);
}

}  // namespace
