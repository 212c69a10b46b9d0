/*
 * Drives the start-up splash layers by hand through Update, on a stepped clock and on sprite banks
 * the tests write themselves. A splash ends when its picture reaches the last frame, when it sees
 * a key time later than its start, on a click, or at once when its bank is absent; it then marks
 * itself for destruction and the next screen goes in at the bottom of the world's layers. Tests
 * and screens meet in the clock, the shell's LastKeyTime and that layer list. Banks have to be
 * written before Start for a picture to be found.
 */
#include <gtest/gtest.h>

#include "ScreenTestSupport.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/screens/BoxShotLogic.h"
#include "game/screens/MainScreen.h"

namespace {

class SplashScreenTest : public screentest::ScreenTest {
protected:
    // splash.bin with a box shot of boxFrames frames and the band picture; open.bin likewise.
    void WriteBanks(int boxFrames) {
        CSpriteBankWriter splash;
        splash.AddSprite(screentest::Picture(splash, "BoxShot", boxFrames));
        splash.AddSprite(screentest::Picture(splash, "Orvandel", 3));
        // The area fills the 640 x 480 screen, so the click test may aim at any point on it.
        splash.AddSprite(screentest::Picture(splash, "NillButton", 3, 0, 0, 640, 480));
        Save(splash, "data/ui/splash/splash.bin");
        CSpriteBankWriter open;
        open.AddSprite(screentest::Picture(open, "Opening", 4));
        open.AddSprite(screentest::Picture(open, "NillButton", 3, 0, 0, 640, 480));
        Save(open, "data/ui/splash/open.bin");
    }
    CBoxShotLogic* Start() {
        auto* box = new CBoxShotLogic;
        world->AddLayerAtBottom(box);
        return box;
    }
};

TEST_F(SplashScreenTest, KeysPressedWhileLoadingDoNotEndTheBoxShot) {
    WriteBanks(5);
    // 1000 is also the start time, and a key must be later than the start to count; the one at
    // 1040 below is.
    Shell().LastKeyTime = 1000;  // a key at the moment loading ends
    CBoxShotLogic* box = Start();
    EXPECT_EQ(box->startTime, 1000u);
    EXPECT_EQ(Shell().LastKeyTime, 1000u);
    EXPECT_EQ(Shell().FrameTimeBase, 1000u);
    box->Update(0.01f);
    EXPECT_FALSE(box->IsDestroyPending());
    EXPECT_EQ(Find<CSplashScreenLogic>(), -1);

    clock.Advance(40);
    Shell().LastKeyTime = platform::GetTimeMs();  // a key after the start
    box->Update(0.01f);
    EXPECT_TRUE(box->IsDestroyPending());
    // The next splash goes under everything.
    EXPECT_EQ(Find<CSplashScreenLogic>(), 0);
}

TEST_F(SplashScreenTest, ASplashEndsAtItsPicturesLastFrame) {
    // Frames of 100 ms, ticks of 10 ms: the splash ends as the last frame comes up.
    const struct {
        int frames;
        // With four frames, 0 to 2 last 100 ms each and frame 3 comes up near 300 ms; the margin
        // above that takes up tick rounding. A single frame is already the last one, so it ends on
        // the first tick, at 10 ms.
        int minMs, maxMs;
    } cases[] = {{1, 10, 10}, {2, 100, 120}, {4, 300, 330}};
    for (const auto& c : cases) {
        WriteBanks(c.frames);
        CBoxShotLogic* box = Start();
        int ms = 0;
        // The 2000 ms bound turns a splash that never ends into a failed check instead of a hang.
        while (!box->IsDestroyPending() && ms < 2000) {
            if (c.frames > 1) {
                EXPECT_NE(box->picture->m_sprite->GetFrameIndex(), c.frames - 1) << ms;
            }
            box->Update(0.01f);
            ms += 10;
        }
        EXPECT_GE(ms, c.minMs) << c.frames << " frames";
        EXPECT_LE(ms, c.maxMs) << c.frames << " frames";
        EXPECT_EQ(box->picture->m_sprite->GetFrameIndex(), c.frames - 1);
        // The next case starts its own box shot, so the finished one and its successor go first;
        // box dangles from here on.
        for (CGameActionLayer* layer : world->layers) delete layer;
        world->layers.clear();
    }
}

TEST_F(SplashScreenTest, AClickOnTheClickAreaEndsItAndResetsTheArea) {
    WriteBanks(20);
    CBoxShotLogic* box = Start();
    ASSERT_NE(box->picture, nullptr);
    EXPECT_EQ(box->picture->m_sprite->m_animate, 1u);
    // Ticks of 1 ms come nowhere near the end of 20 frames, which leaves the click as the cause.
    Click(box, 300, 200, 0.001f);
    EXPECT_TRUE(box->IsDestroyPending());
    CUIElement* area = box->uiManager->FindElement(CSplashLayer::kClickAreaId);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->m_state, kUINormal);
}

TEST_F(SplashScreenTest, TheChainLeadsToTheMainMenu) {
    WriteBanks(20);
    CSplashLayer* layer = Start();
    const char* expected[] = {"publisher", "maker", "band", "menu"};
    for (const char* step : expected) {
        // The key is stamped 10 ms into the current splash and the tick comes 1 ms later. Starting
        // from 1000 that is a key at 1010 and a tick at 1011, so the splash made in that tick does
        // not take the old key for its own.
        clock.Advance(10);
        Shell().LastKeyTime = platform::GetTimeMs();
        clock.Advance(1);
        layer->Update(0.001f);
        ASSERT_TRUE(layer->IsDestroyPending()) << step;
        ASSERT_FALSE(world->layers.empty());
        CGameActionLayer* next = world->layers.front();
        if (std::string(step) == "menu") {
            EXPECT_NE(dynamic_cast<CMainScreen*>(next), nullptr);
            break;
        }
        layer = dynamic_cast<CSplashLayer*>(next);
        ASSERT_NE(layer, nullptr) << step;
        // Only the publisher's picture is drawn double size.
        EXPECT_EQ(layer->picture->m_doubleSize, std::string(step) == "publisher" ? 1 : 0) << step;
    }
}

TEST_F(SplashScreenTest, ASplashWithoutItsBankEndsOnItsFirstTick) {
    CBoxShotLogic* box = Start();  // no files at all
    EXPECT_EQ(box->picture->m_sprite, nullptr);
    // The picture element exists without a sprite, so there is no last frame to wait for.
    box->Update(0.033f);
    EXPECT_TRUE(box->IsDestroyPending());
    EXPECT_EQ(Find<CSplashScreenLogic>(), 0);
}

}  // namespace
