/*
 * Opens the data the build generated with the engine's own readers and checks what comes out:
 * sprite banks, sounds, meshes, the skinned figure and the pictures of the build menus. The tests
 * share one fixture, which skips them when the data was not generated, and reach the files through
 * Data. Expected names, counts and sizes are written out here, except for the main menu's button
 * places, which come from the data kit's own layout table. A change to what the kit writes
 * therefore usually needs a matching change in these tables.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "engine/audio/OggFile.h"
#include "engine/audio/WaveFile.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/KeyframeController.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/SkeletonData.h"
#include "engine/scene/SkeletonNodeInstance.h"
#include "engine/scene/Texture.h"
#include "engine/scene/VertexFetchInterface.h"
#include "engine/ui/DibFile.h"
#include "engine/ui/SpriteBank.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/Layout.h"

namespace {

// The data folder the build generated.
std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

// A skip in SetUp keeps the test body from running, so the tests below may take the data for
// granted. Only the stamp decides this: once it exists, a single missing file is a failure and not
// a skip.
class DatakitOutput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    }
};

// One bank and the sprites it must hold. The order of the names matters, because the frame minimum
// is applied to the first one alone: a sprite that needs a certain number of frames has to lead
// its list, as Thumbnail does with 11.
struct BankCase {
    const char* bank;
    std::vector<const char*> sprites;
    int minFrames;  // of the first sprite
};

TEST_F(DatakitOutput, BanksLoadWithEverySpriteTheScreensUse) {
    const BankCase cases[] = {
        {"ui/splash/splash.bin", {"BoxShot", "Orvandel", "NillButton"}, 2},
        {"ui/splash/open.bin", {"Opening", "NillButton"}, 2},
        {"ui/splash/orviksplash.bin", {"Opening", "NillButton"}, 2},
        {"ui/mainscreen/main.bin",
         {"Background", "ExitButton", "InstantActionButton", "CareerModeButton", "OptionsButton",
          "CreditsButton", "LoadButton"},
         1},
        {"ui/CreditsScreen/creditsscreen.bin", {"Background", "OkButton", "CreditsList"}, 1},
        {"ui/global/mousecursor.bin", {"mousecursor"}, 1},
        // The thumbnail shows the level of each list row, the tutorial's included.
        {"ui/InstantAction/InstantAction.bin",
         {"Thumbnail", "Locked", "Background", "CancelButton", "StartButton", "EasyButton", "MediumButton",
          "HardButton", "highlightbar", "ScrollUp", "ScrollDown", "vert_scrollbar", "vert_scrollnub"},
         11},
        // The bar, then the two hints of the followed and the perspective view.
        {"ui/Hud/Hud.bin", {"Background"}, 3},
        {"ui/EscapeMenuScreen/EscapeMenuScreen.bin", {"ResumeButton", "SaveButton", "AbortButton"}, 3},
        // The general question and the one about replacing a profile.
        {"ui/confirmation/confirmation.bin", {"Background", "Yes", "No"}, 2},
        {"ui/savedok/savedok.bin", {"Background"}, 1},
        {"ui/ChallengeIntro/ChallengeIntro.bin",
         {"flag_640_480", "obstacle_640_480", "Venice_exhibition_640_480", "NewYork_gemhunter_640_480",
          "Mayan_exhibition_640_480", "China_gemhunter_640_480", "nilbutton"},
         2},
        {"ui/maintoolbar/maintoolbar.bin",
         {"Background", "BuildOne", "BuildTwo", "Facilities", "Sponsors", "Stats", "Save", "Tutorial"},
         1},
        {"ui/navtoolbar/navtoolbar.bin",
         {"Background", "ZoomIn", "ZoomOut", "RotateLeft", "RotateRight", "PitchUp", "PitchDown"},
         1},
        {"ui/buildpiecesmenu/buildpiecesmenu.bin",
         {"VerticalTop", "VerticalMid", "VerticalBottom", "tab_ramps.tga", "tab_banks.tga", "tab_pools.tga",
          "tab_rails.tga", "tab_stairs.tga", "tab_street.tga"},
         1},
        {"ui/buildfacilitymenu/buildfacilitymenu.bin",
         {"VerticalTop", "VerticalMid", "VerticalBottom", "tab_food.tga", "tab_services.tga"},
         1},
        {"ui/buildpiecetypemenu/buildpiecetypemenu.bin",
         {"DefaultButton", "Horizontal_Start", "Horizontal_Mid", "Horizontal_End", "Horizontal_Start_One_Entry"},
         3},
        {"ui/buildpiecedialog/buildpieceDialog.bin",
         {"Background", "BuildButton", "buildbutton", "1foot", "2foot", "3foot", "4foot", "6foot", "7foot",
          "9foot", "10foot", "13foot"},
         6},
        {"ui/piecePopup/piecePopup.bin",
         {"Background", "structure", "Button_SkateCam", "Button_ShowLinks", "Button_Move", "Button_Sell",
          "Button_Clone", "Close", "RaisePrice", "LowerPrice"},
         1},
    };
    for (const BankCase& c : cases) {
        CSpriteBank bank;
        // Nothing further can be checked without the bank, so this ends the whole test; the banks
        // after a broken one are not reached in that run.
        ASSERT_NE(bank.Load(Data(c.bank).c_str()), 0) << c.bank;
        for (size_t i = 0; i < c.sprites.size(); ++i) {
            // Sprites are asked for by name in the spelling of the table. The piece dialog lists
            // both BuildButton and buildbutton, and each spelling has to yield a sprite.
            CSprite* sprite = bank.CreateSprite(c.sprites[i]);
            ASSERT_NE(sprite, nullptr) << c.bank << " " << c.sprites[i];
            if (i == 0) {
                EXPECT_GE(sprite->GetFrameCount(), c.minFrames) << c.bank;
            }
            for (int f = 0; f < sprite->GetFrameCount(); ++f) {
                // The duration and the hit rectangle are read without a frame argument, so the
                // frame has to be selected first; otherwise the loop would test one frame over and
                // over.
                sprite->SetFrame(f);
                EXPECT_GT(sprite->GetFrameDuration(), 0.0f) << c.sprites[i];
                DibRect hit;
                EXPECT_TRUE(sprite->GetHitRect(hit)) << c.sprites[i] << " frame " << f;
            }
        }
    }
}

// Compares the hit rectangle read back from the bank with the place in the layout table, edge by
// edge and without tolerance, so moving a button means changing the table and generating the data
// again.
TEST_F(DatakitOutput, MenuButtonsSitWhereTheirPlacesSay) {
    CSpriteBank bank;
    ASSERT_NE(bank.Load(Data("ui/mainscreen/main.bin").c_str()), 0);
    for (const datakit::ButtonPlace& place : datakit::kMainMenuButtons) {
        CSprite* sprite = bank.CreateSprite(place.sprite);
        ASSERT_NE(sprite, nullptr) << place.sprite;
        EXPECT_EQ(sprite->GetFrameCount(), 3) << place.sprite;
        DibRect hit;
        ASSERT_TRUE(sprite->GetHitRect(hit));
        EXPECT_EQ(hit.left, place.left) << place.sprite;
        EXPECT_EQ(hit.top, place.top) << place.sprite;
        EXPECT_EQ(hit.right, place.right) << place.sprite;
        EXPECT_EQ(hit.bottom, place.bottom) << place.sprite;
        // Both points share their height, so only the left edge tells them apart. For a button
        // with its left at 100 and its top at 50, (105, 55) must hit and (95, 55) must miss. This
        // needs buttons more than 5 pixels wide and high.
        EXPECT_TRUE(sprite->HitTest(float(place.left + 5), float(place.top + 5)));
        EXPECT_FALSE(sprite->HitTest(float(place.left - 5), float(place.top + 5)));
    }
}

TEST_F(DatakitOutput, SoundsLoadWithTheGamesReaders) {
    const char* waves[] = {"sounds/ui/downclick.wav", "sounds/ui/rollover.wav",
                           "sounds/ui/ingame_downclick.wav", "sounds/ui/ingame_rollover.wav",
                           "sounds/other/qel.wav", "sounds/other/orvikintro.wav",
                           "sounds/skating/buzz.wav", "sounds/ui/place_object.wav",
                           "sounds/skating/cash_for_trick.wav"};
    for (const char* path : waves) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(Data(path), bytes)) << path;
        CWaveFile wave;
        // The reader gets the file as a block of memory. The bytes are declared before the wave
        // and so outlive it, which holds even if the reader keeps pointing into them.
        ASSERT_TRUE(wave.Load(bytes.data(), uint32_t(bytes.size()))) << path;
        EXPECT_EQ(wave.Format().channels, 1) << path;
        EXPECT_EQ(wave.Format().bitsPerSample, 16) << path;
        EXPECT_GT(wave.DataLength(), 200u) << path;
    }
    // Twelve files in one loop: -1 stands for the menu music, 0 to 10 for track00.ogg to
    // track10.ogg. The name formatted for -1 is not used.
    for (int i = -1; i < 11; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "sounds/music/track%02d.ogg", i);
        const std::string path = Data(i < 0 ? "sounds/music/menu.ogg" : name);
        COggFile music;
        ASSERT_TRUE(music.Load(path.c_str())) << path;
        EXPECT_EQ(music.Format().channels, 1);
        EXPECT_EQ(music.Format().samplesPerSec, 22050u);
        EXPECT_GT(music.DataSize(), 1000u);
    }
}

TEST_F(DatakitOutput, SampleMeshesLoadCompleteWithoutAnUpgrade) {
    // What a mesh must contain after loading: its total of faces, its texture count, the name of
    // one attach point, its animation frames and the number of coarser child meshes. The convex
    // flag turns on the check of the face directions, which would not hold for a shape with
    // hollows.
    struct MeshCase {
        const char* folder;
        const char* stem;
        size_t faces;
        size_t textures;
        const char* point;
        bool convex;
        uint32_t frames;
        size_t levelsOfDetail;
    };
    const MeshCase cases[] = {{"objects/ramp", "ramp", 8, 2, "lip", true, 1, 0},
                              {"objects/rail", "rail", 36, 1, "grind_end", false, 1, 0},
                              {"objects/figure", "figure", 20, 1, "head", true, 1, 0},
                              {"objects/lamp", "lamp", 144, 2, "light", false, 1, 2},
                              {"objects/banner", "banner", 60, 2, "tip", false, 8, 0}};
    for (const MeshCase& c : cases) {
        // A copy, so that nothing the loader might write lands in the build's data.
        testsupport::TempFolder folder;
        // The mesh name has to come first, since the child paths are derived from names[0]. For
        // the lamp this makes four files: the mesh, its materials and two levels of detail, all
        // needed side by side in the copy.
        std::vector<std::string> names = {std::string(c.stem) + ".mesh", std::string(c.stem) + "_materials.mob"};
        for (size_t k = 0; k < c.levelsOfDetail; ++k) names.push_back(ShadedMesh::ChildPath(names[0], uint32_t(k)));
        for (const std::string& name : names) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(platform::ReadWholeFile(Data(std::string(c.folder) + "/" + name), bytes)) << name;
            folder.Put(name, bytes);
        }
        // The capture has to exist before Load runs, because the two checks after it search the
        // loader's messages for signs that it had to rework the file.
        platform::DebugCapture capture;
        ShadedMesh mesh;
        ASSERT_TRUE(mesh.Load((folder / (std::string(c.stem) + ".mesh")).c_str(), nullptr, 0, true, false));
        EXPECT_EQ(capture.Text().find("Updating Mesh"), std::string::npos) << capture.Text();
        EXPECT_EQ(capture.Text().find("Optimizing Mesh"), std::string::npos) << capture.Text();
        ASSERT_NE(mesh.sections, nullptr) << c.stem;
        // The last entry of faceStarts is where the final section ends, so it equals the face
        // count when the sections cover the whole mesh.
        EXPECT_EQ(mesh.sections->faceStarts.back(), c.faces) << c.stem;
        EXPECT_EQ(mesh.frameCount, c.frames) << c.stem;
        ASSERT_EQ(mesh.children.size(), c.levelsOfDetail) << c.stem;
        for (ShadedMesh* lod : mesh.children) {
            ASSERT_NE(lod, nullptr) << c.stem;
            EXPECT_TRUE(lod->flags & MeshFlags::LevelOfDetail) << c.stem;
            EXPECT_LT(lod->GetFaceCount(), mesh.GetFaceCount()) << c.stem;
            EXPECT_NE(lod->sections, nullptr) << c.stem;
        }
        EXPECT_EQ(mesh.GetFaceCount(), c.faces) << c.stem;
        EXPECT_EQ(mesh.faceNormals.size(), c.faces) << c.stem;
        ASSERT_EQ(mesh.textureObjects.size(), c.textures) << c.stem;
        for (size_t t = 0; t < c.textures; ++t) {
            ASSERT_NE(mesh.GetTexture(uint32_t(t)), nullptr) << c.stem << " " << t;
            EXPECT_TRUE(mesh.GetTexture(uint32_t(t))->HasPixels());
        }
        for (float cov : mesh.coverage) EXPECT_GT(cov, 0.0f) << c.stem;
        EXPECT_FALSE(mesh.lightNormals.empty()) << c.stem;
        // There is one normal index for each vertex in each frame: the banner with its 8 frames
        // needs eight times as many as it has vertices.
        EXPECT_EQ(mesh.vertexNormalIndices.size(), mesh.vertices.size() * c.frames) << c.stem;
        EXPECT_NE(mesh.FindNamedAttachPointOrNone(c.point), ShadedMesh::kNotFound) << c.stem;
        // Every face of a convex mesh faces away from its centre.
        for (size_t f = 0; c.convex && f < mesh.GetFaceCount(); ++f) {
            // One corner per face is enough, as all three lie in the face's plane and give the
            // same distance along its normal. Face 5, for example, takes its corner from
            // faceIndices[15]. The small negative limit leaves room for rounding.
            const CVector3 corner = mesh.vertices[mesh.faceIndices[3 * f]];
            EXPECT_GE(mesh.faceNormals[f].Dot(corner - mesh.centre), -1e-4f) << c.stem << " face " << f;
        }
        // The mesh is unloaded before the bitmap database is cleared, so that it is done with its
        // pictures by then, and the next case starts with an empty database.
        mesh.Unload();
        ClearBitmapDatabase();
    }
}

TEST_F(DatakitOutput, SkinnedFigurePosesOnItsTwoBones) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(Data("objects/figure/figure.mesh"), bytes));
    ShadedMesh mesh;
    // Parsing from memory passes no path, so the name is set by hand.
    mesh.fileName = "figure.mesh";
    ASSERT_TRUE(mesh.ParseFileImage(bytes.data(), bytes.size()));
    ASSERT_TRUE(mesh.skeleton && mesh.animation);
    const CSkeletonData& s = *mesh.skeleton;
    ASSERT_EQ(s.BoneCount(), 2u);
    EXPECT_EQ(mesh.boneBinding[mesh.FindNamedAttachPointOrNone("head")], s.FindBoneByName(s.bones[1].name));

    CXFormNode figure;
    // The bone nodes are created under the figure node, which is how animating the figure reaches
    // them. They belong to this test, which hands them back through DeleteNodes at the end.
    std::vector<CSkeletonNodeInstance*> nodes = CSkeletonNodeInstance::CreateNodes(s, mesh.animation.get(), figure);
    ASSERT_NE(nodes[1]->animState.controller, nullptr);  // the chest's sway
    std::vector<CVector3> posed;
    s.BlendVertexPositions(nodes, mesh.vertices, posed);
    ASSERT_EQ(posed.size(), mesh.vertices.size());
    // Before any animation has run, blending must give back the mesh's own vertices.
    for (size_t v = 0; v < posed.size(); ++v) EXPECT_LT((posed[v] - mesh.vertices[v]).Length(), 1e-5f) << v;

    // Half a second in, the chest has swayed 0.2 along x: the shoulders follow it wholly, the
    // waist by half, the soles not at all.
    figure.SetAnimation(nullptr, 0.5f, 0.0f, 1, nullptr, 1.0f);
    // Animate has to run between setting the time and blending, since the blend reads the pose
    // from the nodes.
    figure.Animate();
    s.BlendVertexPositions(nodes, mesh.vertices, posed);
    for (size_t v = 0; v < posed.size(); ++v) {
        // The height picks the expected shift: 0 at exactly zero, 0.1 below 1 and 0.2 from 1
        // upwards. A vertex at 0.5 thus moves by 0.1, one at 1.4 by 0.2. The exact comparison
        // relies on the soles lying at precisely zero.
        const float height = mesh.vertices[v].z;
        const CVector3 expected = mesh.vertices[v] + CVector3(height == 0.0f ? 0.0f : height < 1.0f ? 0.1f : 0.2f, 0, 0);
        EXPECT_LT((posed[v] - expected).Length(), 1e-5f) << v;
    }
    std::vector<CVector3> normals;
    s.BlendVertexNormals(nodes, mesh.vertexNormalIndices, normals);
    // The tolerance is wide because a weighted mix of unit vectors can come out shorter than one.
    for (const CVector3& n : normals) EXPECT_NEAR(n.Length(), 1.0f, 0.2f);
    CSkeletonNodeInstance::DeleteNodes(nodes);
}

// Checks the same pose as the test before, but lets the mesh instance create the bones and fetch
// each vertex by itself instead of blending the whole array.
TEST_F(DatakitOutput, AnInstanceOfTheFigureSkinsItsVerticesThroughItsOwnBones) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(Data("objects/figure/figure.mesh"), bytes));
    ShadedMesh mesh;
    mesh.fileName = "figure.mesh";
    ASSERT_TRUE(mesh.ParseFileImage(bytes.data(), bytes.size()));
    ASSERT_TRUE(mesh.skeleton && mesh.animation);
    {
        // The inner block ends the instance while the mesh it was given still exists.
        CMeshInstance figure;
        figure.SetMesh(&mesh, false, false, false, 0.0f, 0.0f, nullptr, false, nullptr);
        ASSERT_EQ(figure.boneNodes.size(), 2u);
        ASSERT_NE(dynamic_cast<CBlendedVertexFetchInterface*>(figure.vertexFetch), nullptr);

        // Half a second in, the chest has swayed 0.2 along x, and the fetched vertices with it.
        figure.SetAnimation(nullptr, 0.5f, 0.0f, 1, nullptr, 1.0f);
        figure.Animate();
        for (uint32_t v = 0; v < mesh.vertices.size(); ++v) {
            const float height = mesh.vertices[v].z;
            const CVector3 expected =
                mesh.vertices[v] + CVector3(height == 0.0f ? 0.0f : height < 1.0f ? 0.1f : 0.2f, 0, 0);
            CVector3 fetched;
            figure.vertexFetch->GetVertexPosition(v, fetched);
            EXPECT_LT((fetched - expected).Length(), 1e-5f) << v;
        }
    }
}

// What the build menus draw into their 28-pixel slots: the question mark and every picture.
TEST_F(DatakitOutput, BuildMenuPicturesLoadAtTheirSlotSize) {
    // The question mark has a size of its own, larger than the slot; the pictures below must fit
    // the slot exactly.
    CDibRef mark = LoadDibFromFile(Data("objects/questionmark_new.cd").c_str());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->Width(), 41);
    EXPECT_EQ(mark->Height(), 37);
    for (const char* icon : {"objects/tab_ramps.tga", "objects/half_pipe_0.tga", "objects/missing.tga"}) {
        CDibRef picture = LoadDibFromFile(Data(icon).c_str());
        ASSERT_TRUE(picture) << icon;
        EXPECT_EQ(picture->Width(), 28) << icon;
        EXPECT_EQ(picture->Height(), 28) << icon;
    }
}

}  // namespace
