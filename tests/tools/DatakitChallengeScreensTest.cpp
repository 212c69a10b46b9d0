// The generated pictures of the challenge and in-game screens load with the sprites and frames
// those screens use, and the victory music plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/OggFile.h"
#include "engine/ui/SpriteBank.h"
#include "platform/FileSystem.h"
#include "tools/datakit/ChallengeScreens.h"
#include "tools/datakit/RidingData.h"

namespace {

std::string Data(const std::string& path) { return std::string(QUARBY_BINARY_DIR) + "/bin/data/" + path; }

class DatakitChallengeScreens : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::FileExists(Data(".stamp"))) GTEST_SKIP() << "the build did not generate the sample data";
    }
};

TEST_F(DatakitChallengeScreens, BanksHoldTheSpritesAndFramesTheScreensUse) {
    struct Case {
        const char* bank;
        const char* sprite;
        int frames;
        int width;  // of frame 0; a click area has no picture
    };
    const Case cases[] = {
        {"ui/challengevictory/challengevictory.bin", "victory", 2, 420},
        {"ui/endofgame/endofgame.bin", "Background", 1, 640},
        {"ui/tutorial/tutorial.bin", "Tutorial", datakit::kTutorialSlides + 1, 640},
        {"ui/tutorial/tutorial.bin", "NillButton", 3, 0},
        {"ui/helpfultidbits/helpfultidbits.bin", "Background", 1, datakit::kHintPanelWidth},
        {"ui/letterbox/letterbox.bin", "Background", 3, 640},
        // The verdict of an exhibition run whose skater left the park.
        {"ui/ExhibitionResults/ExhibitionResults.bin", "fail_left_park", 1, datakit::kResultsWidth - 80},
        // The flag challenge's pages: what it asks, what limits it, and the start.
        {"ui/ChallengeIntro/ChallengeIntro.bin", "flag_640_480", 3, 640},
    };
    for (const Case& c : cases) {
        CSpriteBank bank;
        ASSERT_NE(bank.Load(Data(c.bank).c_str()), 0) << c.bank;
        CSprite* sprite = bank.CreateSprite(c.sprite);
        ASSERT_NE(sprite, nullptr) << c.bank << " " << c.sprite;
        EXPECT_EQ(sprite->GetFrameCount(), c.frames) << c.sprite;
        EXPECT_EQ(sprite->GetWidth(), c.width) << c.sprite;
    }
}

// The letter box chooses its frame by the surface width.
TEST_F(DatakitChallengeScreens, LetterBoxFramesFitTheirSurfaces) {
    CSpriteBank bank;
    ASSERT_NE(bank.Load(Data("ui/letterbox/letterbox.bin").c_str()), 0);
    CSprite* box = bank.CreateSprite("Background");
    ASSERT_NE(box, nullptr);
    const int widths[] = {640, 800, 1024}, heights[] = {480, 600, 768};
    for (int f = 0; f < 3; ++f) {
        box->SetFrame(f);
        EXPECT_EQ(box->GetWidth(), widths[f]);
        EXPECT_EQ(box->GetHeight(), heights[f]);
    }
}

TEST_F(DatakitChallengeScreens, HintButtonsSitInsideThePanel) {
    CSpriteBank bank;
    ASSERT_NE(bank.Load(Data("ui/helpfultidbits/helpfultidbits.bin").c_str()), 0);
    for (const datakit::ButtonPlace& place : datakit::kHintButtons) {
        CSprite* button = bank.CreateSprite(place.sprite);
        ASSERT_NE(button, nullptr) << place.sprite;
        EXPECT_EQ(button->GetFrameCount(), 3);
        EXPECT_TRUE(button->HitTest(float(place.left + 5), float(place.top + 5))) << place.sprite;
        EXPECT_LT(place.bottom, datakit::kHintPanelHeight);
        EXPECT_LT(place.right, datakit::kHintPanelWidth);
    }
}

TEST_F(DatakitChallengeScreens, VictoryMusicIsVorbis) {
    COggFile music;
    ASSERT_TRUE(music.Load(Data("sounds/music/music_win.ogg").c_str()));
    EXPECT_EQ(music.Format().samplesPerSec, 22050u);
    EXPECT_EQ(music.Format().channels, 1);
    EXPECT_GT(music.DataSize(), 1000u);
}

}  // namespace
