// Loading a level into the running program: the terrain at its working place, the cameras, fog,
// lights, static vertex lights and the objects its mesh places, and a level that is missing.
#include "game/park/LevelLoader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/runtime/GameWorld.h"
#include "engine/runtime/GenericCam.h"
#include "engine/scene/CameraView.h"
#include "engine/scene/FogState.h"
#include "engine/scene/LightList.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/park/Grid.h"
#include "game/park/SkatePark.h"
#include "game/play/GameLogic.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"
#include "tests/support/GameLogicProbe.h"
#include "tests/support/HeadlessGame.h"
#include "tests/support/RecordingRasterizer.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

MeshAttachPoint Placement(uint32_t id, const std::vector<uint32_t>& words, CVector3 at) {
    MeshAttachPoint p;
    p.id = id;
    p.xform.translation = at;
    p.SetBlob(words.data(), uint32_t(words.size() * 4));
    return p;
}

// A 40 x 30 m plaza at height -20 with its grid box, an overview camera placement and two
// camera paths; no lights.
void WriteLevel(const fs::path& folder) {
    fs::create_directories(folder);
    ShadedMesh m;
    m.CreateProcedural("plaza", 4, 2, 0, 0, 4, 1);
    m.vertices = {{0, 0, -20}, {40, 0, -20}, {40, 30, -20}, {0, 30, -20}};
    m.faceIndices = {0, 2, 1, 0, 3, 2};
    m.textureCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    for (MeshFace& f : m.faces)
        for (int k = 0; k < 3; ++k) f.corners[k].textureCoord = uint32_t(k);
    std::vector<uint8_t> grid(24 + 16, 0);
    const float box[6] = {2, 2, -21, 38, 28, -19};
    std::memcpy(grid.data(), box, 24);
    std::memcpy(grid.data() + 24, "box_string,grid", 15);
    MeshAttachPoint gridBox;
    gridBox.id = 50003;
    gridBox.SetBlob(grid.data(), uint32_t(grid.size()));
    m.AddAttachPoint(gridBox);
    m.AddAttachPoint(Placement(107, {1}, {5, 6, 10}));
    m.AddAttachPoint(Placement(107, {3, 1}, {1, 1, 1}));
    m.AddAttachPoint(Placement(107, {3, 1}, {2, 2, 2}));
    m.ComputeFaceNormals();
    m.ComputeLightNormals(1.0f);
    m.ComputeVertexNormals();
    m.ComputeTextureCoverage();
    m.UpdateBounds();
    ASSERT_TRUE(m.Save((folder / "terrain.mesh").c_str(), nullptr));
    std::FILE* ini = std::fopen((folder / "terrain.ini").c_str(), "w");
    ASSERT_NE(ini, nullptr);
    std::fputs("fog = {\n constantFog = 0\n fogStartElevation = 0\n fogEndElevation = 10\n"
               " zeroVisibilityDistance = 300\n insideFogColor = 200, 210, 220, 255\n"
               " outsideFogColor = 180, 190, 200, 255\n}\n",
               ini);
    std::fclose(ini);
}

class LevelLoading : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path generated = testsupport::GeneratedDataFolder();
        if (!fs::exists(generated / "ui/mainscreen/main.bin")) GTEST_SKIP() << "the data is not built";
        // The generated data, with a level of our own in the first park's folder.
        for (const auto& entry : fs::directory_iterator(generated))
            if (entry.path().filename() != "terrain")
                fs::create_directory_symlink(entry.path(), data.Path() + "/" + entry.path().filename().string());
        WriteLevel(fs::path(data.Path()) / "terrain/warehouse");
        game = std::make_unique<testsupport::HeadlessGame>("", data.Path());
        ASSERT_TRUE(game->Run(3));
        park = dynamic_cast<CSkatePark*>(game->World());
        ASSERT_NE(park, nullptr);
    }

    testsupport::TempFolder data;
    std::unique_ptr<testsupport::HeadlessGame> game;
    CSkatePark* park = nullptr;
};

TEST_F(LevelLoading, ALevelLoadsWithItsCamerasFogLightsAndGrid) {
    platform::DebugCapture capture;
    ASSERT_TRUE(StartLevel(0));
    ASSERT_EQ(park->terrainMeshes.size(), 1u);
    const ShadedMesh* terrain = park->terrainMeshes[0]->mesh;
    EXPECT_EQ(LevelOffset, CVector3(-1000, -1000, -1020));
    EXPECT_EQ(terrain->bounds.minimum, CVector3(1000, 1000, 1000));
    EXPECT_EQ(park->octree.root->box.minimum, CVector3(1000, 1000, 1000));

    // Four cameras and one per path; the build camera is active and stands at the placement.
    ASSERT_EQ(park->cameras.size(), 6u);
    EXPECT_NE(dynamic_cast<CObserverCam*>(park->cameras[0]), nullptr);
    EXPECT_NE(dynamic_cast<CSkateCam*>(park->cameras[1]), nullptr);
    EXPECT_TRUE(park->cameras[2]->view->orthographic);
    EXPECT_NE(dynamic_cast<CSkateCam*>(park->cameras[3]), nullptr);
    EXPECT_NE(dynamic_cast<CMeshAnimatedCam*>(park->cameras[4]), nullptr);
    EXPECT_EQ(park->cameras[2]->view->translation, CVector3(1005, 1006, 1030));
    EXPECT_EQ(park->GetActiveCamera(), park->cameras[2]);

    // The fog band moved up with the level; no lights in the mesh gives the default ones.
    EXPECT_FLOAT_EQ(park->fog->settings.fogStartElevation, 1020.0f);
    EXPECT_FLOAT_EQ(park->fog->settings.fogEndElevation, 1030.0f);
    EXPECT_NE(capture.Text().find("Init: Adding Default Lights...\n"), std::string::npos);
    EXPECT_EQ(park->lights->GetCount(), 3u);

    // The static lighting was computed and cached; the in-game layer built the grid at the box.
    EXPECT_NE(capture.Text().find("Saving Static lights on Meshes! - 1 static meshes.\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(data.Path()) / "terrain/warehouse/vlights.bin"));
    EXPECT_TRUE(park->terrainMeshes[0]->staticallyLit);
    ASSERT_NE(park->gameLogic, nullptr);
    ASSERT_NE(GetParkGrid(), nullptr);
    EXPECT_EQ(GetParkGrid()->width, 36);
    EXPECT_EQ(GetParkGrid()->origin, CVector3(1002, 1002, 999));

    // The level runs and draws.
    ASSERT_TRUE(game->Run(5));
    EXPECT_FALSE(GameLogicProbe::notYetTicked(*park->gameLogic));

    // A second start reads what the first one cached.
    capture.Clear();
    ASSERT_TRUE(StartLevel(0));
    EXPECT_EQ(capture.Text().find("Saving Static lights"), std::string::npos);
    EXPECT_NE(capture.Text().find("Grid initialized from grid_data.bin"), std::string::npos);
    EXPECT_TRUE(park->terrainMeshes[0]->staticallyLit);
}

TEST_F(LevelLoading, AMissingLevelSaysSoAndLeavesNoHalfLevel) {
    ASSERT_FALSE(StartLevel(1));
    EXPECT_NE(platform::GetNullDisplayState()->lastMessageBox.find("Environment not found in data subfolder."),
              std::string::npos);
    EXPECT_TRUE(park->terrainMeshes.empty());
    EXPECT_FALSE(StartLevel(99));  // no such park
    // A folder without its terrain.
    fs::create_directories(fs::path(data.Path()) / "terrain/new_house");
    platform::GetNullDisplayState()->lastMessageBox.clear();
    ASSERT_FALSE(StartLevel(1));
    EXPECT_NE(platform::GetNullDisplayState()->lastMessageBox.find("Environment not found in data subfolder."),
              std::string::npos);
    EXPECT_TRUE(park->terrainMeshes.empty());
    EXPECT_TRUE(park->cameras.empty());

    // A terrain that is there but damaged is named as such, not as missing, and stays as it was.
    const fs::path damaged = fs::path(data.Path()) / "terrain/new_house/terrain.mesh";
    { std::ofstream(damaged, std::ios::binary) << "not a mesh at all"; }
    platform::InvalidatePathCache();
    platform::GetNullDisplayState()->lastMessageBox.clear();
    ASSERT_FALSE(StartLevel(1));
    const std::string& box = platform::GetNullDisplayState()->lastMessageBox;
    EXPECT_NE(box.find("Environment damaged in data subfolder:\n\"data/terrain/new_house/terrain.mesh\" is a damaged mesh file."),
              std::string::npos)
        << box;
    EXPECT_EQ(box.find("not found"), std::string::npos) << box;
    EXPECT_TRUE(park->terrainMeshes.empty());
    std::ifstream back(damaged, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "not a mesh at all");
}

}  // namespace

// The level's own surface, larger than the menus' 640 x 480, has the loading picture in its
// middle: the renderer still holds the menus' rasterizer while the picture is drawn.
TEST_F(LevelLoading, TheLoadingPictureStandsInTheMiddleOfTheLevelsSurface) {
    testsupport::RecordingRasterizer level(1024, 768, 16);
    CRasterizerInterface* menus = GetCurrentRasterizer();
    SetCurrentRasterizer(&level);
    CLevelLoader loader;
    loader.ShowLoadingArt();
    SetCurrentRasterizer(menus);
    ASSERT_NE(loader.uiManager->GetCount(), 0);
    const CSprite* picture = static_cast<CUISprite*>(loader.uiManager->GetElement(0))->m_sprite;
    ASSERT_NE(picture, nullptr);
    EXPECT_FLOAT_EQ(picture->GetX(), float((1024 - (picture->GetWidth() - 1)) / 2));
    EXPECT_FLOAT_EQ(picture->GetY(), float((768 - (picture->GetHeight() - 1)) / 2));
}
