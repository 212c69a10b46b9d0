#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/WorldServices.h"
#include "platform/DebugOutput.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() /
                 ("e2-world-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                  std::to_string(::getpid()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    std::string Path() const { return m_path.string(); }

private:
    fs::path m_path;
};



TEST(WorldServices, TerrainFolderGetsItsSeparator) {
    TempFolder temp;
    fs::create_directories(temp.Path() + "/Rome");
    CGameWorld world(nullptr, nullptr);
    world.LocateTerrainFolder(temp.Path() + "/Rome");
    EXPECT_EQ(world.terrainFolder, temp.Path() + "/Rome/");
    world.LocateTerrainFolder(temp.Path() + "/Rome\\");
    EXPECT_EQ(world.terrainFolder, temp.Path() + "/Rome\\");
}

TEST(WorldServices, VisibilityNodesThatCannotBeReadOrLoadedLeaveTheFlagClear) {
    TempFolder temp;
    fs::create_directories(temp.Path() + "/china");
    CGameWorld world(nullptr, nullptr);
    world.LocateTerrainFolder(temp.Path() + "/china");
    world.visibilityNodesLoaded = true;
    world.LoadVisibilityNodes(nullptr);  // no file
    EXPECT_FALSE(world.visibilityNodesLoaded);
    {
        std::FILE* f = std::fopen((temp.Path() + "/china/visnodes.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a tree", f);
        std::fclose(f);
    }
    platform::DebugCapture capture;
    world.LoadVisibilityNodes(nullptr);
    EXPECT_FALSE(world.visibilityNodesLoaded);
    EXPECT_EQ(capture.Text().find("Loading Visibility Nodes"), std::string::npos);
}



TEST(WorldServices, AccessorsFollowTheWorlds) {
    EXPECT_EQ(GetGameWorld(), nullptr);
    {
        CGameWorld world(nullptr, nullptr);
        SetGameWorld(&world);
        EXPECT_EQ(GetGameWorld(), &world);
        EXPECT_EQ(GetCurrentWorld(), &world);
        EXPECT_EQ(GetWorldOctree(), &world.octree);
        EXPECT_EQ(GetWorldMode(), WorldMode::Local);
        EXPECT_EQ(GetResourceFromWorld(0), nullptr);  // no registry
        SetGameWorld(nullptr);
    }
    EXPECT_EQ(GetCurrentWorld(), nullptr);
    EXPECT_EQ(GetWorldOctree(), nullptr);
    EXPECT_EQ(GetWorldMode(), 0u);
}

}  // namespace
