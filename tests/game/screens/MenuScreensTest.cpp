/*
 * Drives the main menu and the credits screen against small sprite banks written for the test,
 * without a real display. The fixture saves both banks and opens a window on the null display
 * backend. Each test then puts a screen into the world's layer list, clicks or updates it, and
 * checks the layers, the scroll position or the queued messages. A screen that closes is only
 * marked for destruction, so tests that go on past that point remove it by hand. The last test
 * breaks each bank in turn and checks how the program ends.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ScreenTestSupport.h"
#include "engine/core/DebugPrintf.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "game/screens/CreditsScreen.h"
#include "game/screens/MainScreen.h"
#include "platform/DebugOutput.h"
#include "platform/ProcessExit.h"

namespace {

class MenuScreensTest : public screentest::ScreenTest {
protected:
    void SetUp() override {
        screentest::ScreenTest::SetUp();
        CSpriteBankWriter main;
        main.AddSprite(screentest::Picture(main, "Background", 1, 0, 0, 640, 480));
        // The order fixes each button's place: number i covers x 100 to 300 and y 50 * i to 50 * i
        // + 40. ButtonY relies on it, so inserting a name shifts the buttons the tests click.
        const char* buttons[] = {"ExitButton", "InstantActionButton", "CareerModeButton",
                                 "OptionsButton", "CreditsButton", "LoadButton"};
        for (int i = 0; i < 6; ++i)
            main.AddSprite(screentest::Picture(main, buttons[i], 3, 100, 50 * i, 200, 40));
        Save(main, "data/ui/mainscreen/main.bin");
        CSpriteBankWriter credits;
        credits.AddSprite(screentest::Picture(credits, "Background", 1, 0, 0, 640, 480));
        credits.AddSprite(screentest::Picture(credits, "OkButton", 3, 520, 410, 100, 40));
        credits.AddSprite(screentest::Picture(credits, "CreditsList", 1, 0, 0, 300, 500));
        Save(credits, "data/ui/CreditsScreen/creditsscreen.bin");
        // Set before the window is created, so that the window and later message boxes go to the
        // null backend, whose state the tests read.
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        platform::CreateMainWindow("RiverEvo", 640, 480, [](platform::WindowHandle w,
                                                           const platform::Message& m) {
            return platform::DefWindowProc(w, m);
        });
    }
    // The y of the n-th button of the test bank (Exit first).
    static int ButtonY(int n) { return 50 * n + 20; }
};

TEST_F(MenuScreensTest, ExitMarksTheMenuAndQuitsWithCodeOne) {
    auto* menu = new CMainScreen;
    world->AddLayerAtBottom(menu);
    Click(menu, 150, ButtonY(0));
    EXPECT_TRUE(menu->IsDestroyPending());
    EXPECT_EQ(world->layers.size(), 1u);
    platform::Message msg;
    // The loop also ends on an empty queue, so a missing quit message fails the check below
    // instead of blocking.
    bool quit = false;
    while (!quit && platform::PeekMessage(msg)) quit = !platform::GetMessage(msg);
    ASSERT_TRUE(quit);
    EXPECT_EQ(msg.wParam, 1u);
}

TEST_F(MenuScreensTest, CreditsReplaceTheMenuAndComeBackToIt) {
    auto* menu = new CMainScreen;
    world->AddLayerAtBottom(menu);
    Click(menu, 150, ButtonY(4));
    EXPECT_TRUE(menu->IsDestroyPending());
    EXPECT_EQ(menu->uiManager->FindElement(MainScreenId::Credits)->m_state, kUIHover);
    ASSERT_EQ(Find<CCreditsScreen>(), 0);
    // The credits went in at index 0, below the menu, which is therefore the last layer and the
    // one popped here.
    auto* credits = static_cast<CCreditsScreen*>(world->layers[0]);
    delete menu;
    world->layers.pop_back();

    // Centred in the 456-pixel window, 100 pixels below its top.
    EXPECT_FLOAT_EQ(credits->x, float((456 - 300) / 2 + 43));
    EXPECT_FLOAT_EQ(credits->scrollOffset, 100.0f);
    EXPECT_EQ(credits->credits->GetClipRect().top, 172);
    EXPECT_EQ(credits->credits->GetClipRect().right, 499);

    // Points the cursor at the credits, now the only layer, after the list was changed by hand.
    world->tickCursor = 0;
    Click(credits, 560, 430);
    EXPECT_TRUE(credits->IsDestroyPending());
    EXPECT_EQ(Find<CMainScreen>(), 1);  // directly above the credits
}

TEST_F(MenuScreensTest, CreditsScrollSlowlyOrFastWithTheButtonHeldAndComeBackFromBelow) {
    auto* credits = new CCreditsScreen;
    world->AddLayerAtBottom(credits);
    // One second moves the list from 100 to 75, so it scrolls 25 pixels a second.
    credits->Update(1.0f);
    EXPECT_FLOAT_EQ(credits->scrollOffset, 75.0f);
    EXPECT_FLOAT_EQ(credits->credits->GetY(), 172.0f + 75.0f);
    EXPECT_TRUE(world->mouseClaimed);

    platform::InjectButton(1, true, 10, 10);  // held outside the button
    platform::PumpEvents();
    // With the button held the speed is 300 pixels a second: half a second takes off 150.
    credits->Update(0.5f);
    EXPECT_FLOAT_EQ(credits->scrollOffset, 75.0f - 150.0f);
    platform::InjectButton(1, false, 10, 10);
    platform::PumpEvents();

    // The list picture is 500 pixels high, so it has left the window once the offset drops below
    // -500.
    credits->scrollOffset = -499.0f;
    credits->Update(0.02f);  // -499.5: still showing its last row
    EXPECT_FLOAT_EQ(credits->scrollOffset, -499.5f);
    credits->Update(0.04f);  // -500.5: gone at the top
    EXPECT_FLOAT_EQ(credits->scrollOffset, 278.0f);
    EXPECT_FLOAT_EQ(credits->credits->GetY(), 172.0f + 278.0f);
}

TEST_F(MenuScreensTest, TheTourStopsAtItsEnd) {
    Shell().LevelTourActive = true;
    Shell().LevelTourIndex = 10;
    auto* menu = new CMainScreen;
    world->AddLayerAtBottom(menu);
    menu->Update(0.033f);
    EXPECT_FALSE(Shell().LevelTourActive);
    EXPECT_FALSE(menu->IsDestroyPending());
}

// Screens that cannot be shown without their banks end the program, saying which file is at fault.
TEST_F(MenuScreensTest, AScreenWhoseBankIsMissingOrDamagedEndsTheProgramNamingTheFile) {
    struct Case {
        const char* bank;
        const char* damage;  // null: the file is removed
    };
    const Case cases[] = {
        {"data/ui/mainscreen/main.bin", nullptr},
        {"data/ui/mainscreen/main.bin", "CDSB"},
        {"data/ui/CreditsScreen/creditsscreen.bin", nullptr},
        {"data/ui/CreditsScreen/creditsscreen.bin", "\x01\x02\x03\x04 not a sprite bank at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bank) + (c.damage ? " damaged" : " missing"));
        // Kept to be written back after the case, because two cases in a row use the same bank.
        const std::string kept = folder.Get(c.bank);
        if (c.damage) {
            folder.Put(c.bank, std::string(c.damage));
        } else {
            std::filesystem::remove(folder / c.bank);
            // The file was deleted directly on disk, so paths looked up earlier must be forgotten.
            platform::InvalidatePathCache();
        }
        // Must exist before the screen is constructed, since loading the bank writes the
        // diagnostic.
        platform::DebugCapture capture;
        const bool menu = std::string(c.bank).find("main.bin") != std::string::npos;
        world->AddLayerAtBottom(menu ? static_cast<CGameActionLayer*>(new CMainScreen) : new CCreditsScreen);

        // The message box names the full path, while the diagnostic below keeps the relative one.
        const std::string where = platform::GetCurrentDirectory() + "/" + c.bank;
        const std::string box = platform::GetNullDisplayState()->lastMessageBox;
        EXPECT_NE(box.find("Error: "), std::string::npos) << box;
        EXPECT_NE(box.find("\"" + where + "\" is " + (c.damage ? "damaged." : "missing.")), std::string::npos) << box;
        const std::string diagnostic = c.damage ? std::string("Damaged Data File: '") + c.bank + "' - Cannot Be Loaded!\n"
                                                : std::string("Error Loading File: '") + c.bank + "' - Check Path and File Exists!\n";
        EXPECT_NE(capture.Text().find(diagnostic), std::string::npos) << capture.Text();
        EXPECT_EQ(ProgramExitCode(), platform::kExitFailure);
        platform::Message msg;
        bool quit = false;
        while (!quit && platform::PeekMessage(msg)) quit = !platform::GetMessage(msg);
        EXPECT_TRUE(quit);

        for (CGameActionLayer* layer : world->layers) delete layer;
        world->layers.clear();
        folder.Put(c.bank, kept);
        // The fixture owns the park: the shell's reset would delete the current world.
        SetCurrentWorld(nullptr);
        ResetShellState();
        SetCurrentWorld(world.get());
        // Emptied so that the next case cannot pass on this one's text.
        platform::GetNullDisplayState()->lastMessageBox.clear();
    }
}

}  // namespace
