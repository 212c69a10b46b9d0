#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/OggFile.h"
#include "engine/runtime/WaveFile.h"
#include "engine/scene/BitmapDatabase.h"
#include "engine/scene/ShadedMesh.h"
#include "engine/scene/Texture.h"
#include "engine/ui/SpriteBank.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/Layout.h"

namespace {

// The data folder the build generated.
std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

class DatakitOutput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    }
};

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
    };
    for (const BankCase& c : cases) {
        CSpriteBank bank;
        ASSERT_NE(bank.Load(Data(c.bank).c_str()), 0) << c.bank;
        for (size_t i = 0; i < c.sprites.size(); ++i) {
            CSprite* sprite = bank.CreateSprite(c.sprites[i]);
            ASSERT_NE(sprite, nullptr) << c.bank << " " << c.sprites[i];
            if (i == 0) {
                EXPECT_GE(sprite->GetFrameCount(), c.minFrames) << c.bank;
            }
            for (int f = 0; f < sprite->GetFrameCount(); ++f) {
                sprite->SetFrame(f);
                EXPECT_GT(sprite->GetFrameDuration(), 0.0f) << c.sprites[i];
                DibRect hit;
                EXPECT_TRUE(sprite->GetHitRect(hit)) << c.sprites[i] << " frame " << f;
            }
        }
    }
}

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
        EXPECT_TRUE(sprite->HitTest(float(place.left + 5), float(place.top + 5)));
        EXPECT_FALSE(sprite->HitTest(float(place.left - 5), float(place.top + 5)));
    }
}

TEST_F(DatakitOutput, SoundsLoadWithTheGamesReaders) {
    const char* waves[] = {"sounds/ui/downclick.wav", "sounds/ui/rollover.wav",
                           "sounds/ui/ingame_downclick.wav", "sounds/ui/ingame_rollover.wav",
                           "sounds/other/qel.wav", "sounds/other/orvikintro.wav"};
    for (const char* path : waves) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(Data(path), bytes)) << path;
        CWaveFile wave;
        ASSERT_TRUE(wave.Load(bytes.data(), uint32_t(bytes.size()))) << path;
        EXPECT_EQ(wave.Format().channels, 1) << path;
        EXPECT_EQ(wave.Format().bitsPerSample, 16) << path;
        EXPECT_GT(wave.DataLength(), 200u) << path;
    }
    COggFile music;
    ASSERT_TRUE(music.Load(Data("sounds/music/menu.ogg").c_str()));
    EXPECT_EQ(music.Format().channels, 1);
    EXPECT_EQ(music.Format().samplesPerSec, 22050u);
    EXPECT_GT(music.DataSize(), 1000u);
}

TEST_F(DatakitOutput, SampleMeshesLoadCompleteWithoutAnUpgrade) {
    struct MeshCase {
        const char* folder;
        const char* stem;
        size_t faces;
        size_t textures;
        const char* point;
        bool convex;
    };
    const MeshCase cases[] = {{"objects/ramp", "ramp", 8, 2, "lip", true},
                              {"objects/rail", "rail", 36, 1, "grind_end", false}};
    for (const MeshCase& c : cases) {
        // A copy, so that nothing the loader might write lands in the build's data.
        testsupport::TempFolder folder;
        for (const std::string& name : {std::string(c.stem) + ".mesh", std::string(c.stem) + "_materials.mob"}) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(platform::ReadWholeFile(Data(std::string(c.folder) + "/" + name), bytes)) << name;
            folder.Put(name, bytes);
        }
        platform::DebugCapture capture;
        ShadedMesh mesh;
        ASSERT_TRUE(mesh.Load((folder / (std::string(c.stem) + ".mesh")).c_str(), nullptr, 0, true, false));
        EXPECT_EQ(capture.Text().find("Updating Mesh"), std::string::npos) << capture.Text();
        EXPECT_EQ(mesh.GetFaceCount(), c.faces) << c.stem;
        EXPECT_EQ(mesh.faceNormals.size(), c.faces) << c.stem;
        ASSERT_EQ(mesh.textureObjects.size(), c.textures) << c.stem;
        for (size_t t = 0; t < c.textures; ++t) {
            ASSERT_NE(mesh.GetTexture(uint32_t(t)), nullptr) << c.stem << " " << t;
            EXPECT_TRUE(mesh.GetTexture(uint32_t(t))->HasPixels());
        }
        for (float cov : mesh.coverage) EXPECT_GT(cov, 0.0f) << c.stem;
        EXPECT_FALSE(mesh.lightNormals.empty()) << c.stem;
        EXPECT_EQ(mesh.vertexNormalIndices.size(), mesh.vertices.size()) << c.stem;
        EXPECT_NE(mesh.FindNamedAttachPointOrNone(c.point), ShadedMesh::kNotFound) << c.stem;
        // Every face of a convex mesh faces away from its centre.
        for (size_t f = 0; c.convex && f < mesh.GetFaceCount(); ++f) {
            const CVector3 corner = mesh.vertices[mesh.faceIndices[3 * f]];
            EXPECT_GE(mesh.faceNormals[f].Dot(corner - mesh.centre), -1e-4f) << c.stem << " face " << f;
        }
        mesh.Unload();
        ClearBitmapDatabase();
    }
}

}  // namespace
