// The real program from start-up on, headless, on the generated data: the splash chain, scripted
// keys and clicks, and repeatable frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "game/screens/BoxShotLogic.h"
#include "game/screens/MainScreen.h"
#include "tests/support/HeadlessGame.h"

namespace {

using testsupport::HeadlessGame;

// Tells the screen by its run-time type, so a failed comparison prints a readable name. A missing
// layer gives "none" and any type not tested for gives "other".
std::string ScreenName(const CGameActionLayer* layer) {
    if (!layer) return "none";
    if (dynamic_cast<const CBoxShotLogic*>(layer)) return "box shot";
    if (dynamic_cast<const CSplashScreenLogic*>(layer)) return "publisher";
    if (dynamic_cast<const COrvikSplashScreenLogic*>(layer)) return "maker";
    if (dynamic_cast<const CQuillonSplashScreenLogic*>(layer)) return "band";
    if (dynamic_cast<const CMainScreen*>(layer)) return "menu";
    return "other";
}

std::string TopScreen(const HeadlessGame& game) { return ScreenName(game.TopLayer()); }

// Sum of the magnitudes of the samples mixed from the given sample on.
long long Loudness(const std::vector<int16_t>& audio, size_t from) {
    long long sum = 0;
    // Widened to int before taking the magnitude, because that of -32768 does not fit in 16 bits.
    // An index at or past the end gives 0.
    for (size_t i = from; i < audio.size(); ++i) sum += std::abs(int(audio[i]));
    return sum;
}

TEST(StartUp, TheSplashesRunIntoTheMainMenuOnTheirOwnWithTheirSounds) {
    HeadlessGame game;
    ASSERT_TRUE(game.Running());
    EXPECT_EQ(TopScreen(game), "box shot");
    ASSERT_NE(game.Rasterizer(), nullptr);
    EXPECT_EQ(game.Rasterizer()->softwareFlag, 1u);

    struct Shown {
        std::string screen;
        long long loudness = 0;
    };
    std::vector<Shown> shown;
    size_t heard = 0;
    // The 500 ticks bound a chain that gets stuck. The test for an empty list comes first, since
    // back() needs an element.
    for (int tick = 0; tick < 500 && (shown.empty() || shown.back().screen != "menu"); ++tick) {
        ASSERT_TRUE(game.Tick()) << tick;
        const std::string screen = TopScreen(game);
        // Adds an entry when the top screen changes, so a screen's ticks share one. Sound mixed
        // during a tick goes to the screen on top after it, and the first tick also takes in
        // whatever was mixed at start-up, as heard begins at 0.
        if (shown.empty() || shown.back().screen != screen) shown.push_back({screen});
        shown.back().loudness += Loudness(game.Audio(), heard);
        heard = game.Audio().size();
    }
    std::vector<std::string> order;
    for (const Shown& s : shown) order.push_back(s.screen);
    ASSERT_EQ(order, (std::vector<std::string>{"box shot", "publisher", "maker", "band", "menu"}));
    // Only the publisher's and the maker's splashes have sounds, and each stops with its splash.
    EXPECT_EQ(shown[0].loudness, 0);
    EXPECT_GT(shown[1].loudness, 0);
    EXPECT_GT(shown[2].loudness, 0);
    EXPECT_EQ(shown[3].loudness, 0);

    // Every tick drew and showed a frame, and the pictures were really drawn.
    EXPECT_EQ(game.Rasterizer()->presentedFrames.size(), size_t(game.TicksRun()));
    EXPECT_GT(std::set<uint32_t>(game.Rasterizer()->presentedFrames.begin(),
                                 game.Rasterizer()->presentedFrames.end()).size(), 5u);
    // A rasterizer nobody has drawn on serves as the blank picture to differ from.
    EXPECT_NE(game.Rasterizer()->Checksum(), testsupport::RecordingRasterizer().Checksum());
}

TEST(StartUp, AKeyOrAClickEndsTheSplashOnScreenButAMoveDoesNot) {
    HeadlessGame game;
    game.Run(5);
    ASSERT_EQ(TopScreen(game), "box shot");
    game.PressKey(platform::VK_ESCAPE);
    game.Tick();
    EXPECT_EQ(TopScreen(game), "publisher");

    game.Run(5);
    // Moved to the very place clicked later, with ticks in between, so that the end can be put
    // down to the button and not to the movement.
    game.MoveMouse(320, 240);
    game.Run(3);
    EXPECT_EQ(TopScreen(game), "publisher");
    game.Click(320, 240);
    game.Run(2);
    EXPECT_EQ(TopScreen(game), "maker");
}

// All that a run puts out, held by value because the game it came from is gone when two runs are
// compared.
struct Recording {
    std::vector<uint32_t> frames;
    std::vector<std::string> calls;
    std::vector<int16_t> audio;
};

Recording PlayScript() {
    // Local to the call, so a second call starts the program afresh. The result is copied out
    // before the game is destroyed.
    HeadlessGame game;
    game.Run(10);
    game.PressKey(platform::VK_ESCAPE);
    game.Run(30);
    game.Click(320, 240);
    game.Run(30);
    return {game.Rasterizer()->presentedFrames, game.Rasterizer()->calls, game.Audio()};
}

TEST(StartUp, TheSameScriptGivesTheSameFramesAndSound) {
    const Recording first = PlayScript();
    const Recording second = PlayScript();
    // One frame a tick: 10 + 30 + 30.
    ASSERT_EQ(first.frames.size(), 70u);
    // Two blank, silent runs would also be equal, so the first must show at least four different
    // frames and, below, some sound.
    EXPECT_GT(std::set<uint32_t>(first.frames.begin(), first.frames.end()).size(), 3u);
    EXPECT_EQ(first.frames, second.frames);
    EXPECT_EQ(first.calls, second.calls);
    EXPECT_GT(Loudness(first.audio, 0), 0);
    EXPECT_EQ(first.audio, second.audio);
}

}  // namespace
