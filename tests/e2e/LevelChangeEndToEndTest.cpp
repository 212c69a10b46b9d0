// Parks left and entered again in one run of the real game under a virtual X server, with visitors
// about and their shadows on the pieces and the floor: a park built with five pieces, one of them
// sold, saved and left; the save loaded and left; then a career challenge started. Each level
// change lets go of the last level's meshes and shadows, and the game runs on through all of them
// (the sanitizer build stops it at the first freed mesh touched).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/ParkUnderXvfb.h"
#include "tools/datakit/CareerBanks.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/PlayScreens.h"
#include "tools/datakit/ProfileScreens.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tools of a placed piece's popup stand down its panel's left side: the fourth sells.
constexpr int kPiecePopupLeft = 640 - 236 - 10, kPiecePopupTop = 480 - 276 - 10;
constexpr int kSellX = kPiecePopupLeft + 4 + 20, kSellY = kPiecePopupTop - 68 + 76 + 26 * 3 + 12;

class LevelChangeUnderXvfb : public parktest::LevelUnderXvfb {
protected:
    void Click(const datakit::ButtonPlace& p) { ClickAt(CentreX(p), CentreY(p)); }
    bool Shows(const datakit::ButtonPlace& p) { return OnButton(Shot(), p); }
    bool WaitFor(const datakit::ButtonPlace& p) { return Within(15000ms, [&] { return Shows(p); }); }
    bool Alive() const { return testsupport::ExitStatus(game) == -1; }
    bool ColourAt(int x, int y, uint32_t rgb) {
        const std::string shot = Shot();
        return shot.size() == 640u * 480u * 3u && Near(At(shot, x, y), rgb);
    }
    // Escape until the pause menu shows: the first may only end a level's introduction.
    void Pause() {
        for (int i = 0; i < 3 && !Paused(); ++i) {
            PressEscape();
            if (PausedWithin(true)) return;
        }
    }
    // The profile screen, on the new player's row.
    void ChooseThePlayer() {
        ASSERT_TRUE(WaitFor(datakit::kProfileOk)) << Log();
        ClickAt(datakit::kProfileListLeft + 60, datakit::kProfileListTop + 12 + 24);
        Click(datakit::kProfileOk);
    }
    // From the open pause menu: Quit Park and yes; the main menu comes back.
    void QuitFromThePauseMenu() {
        ASSERT_TRUE(WaitFor(datakit::kPauseAbort)) << Log();
        Click(datakit::kPauseAbort);
        ASSERT_NO_FATAL_FAILURE(AnswerYes());
        ASSERT_TRUE(MenuWithin()) << Log();
    }
    // A few seconds of frames, so that the visitors' shadows fall on what is there.
    void LetThemSkate() {
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(Alive()) << "the game ended\n" << Log();
    }
};

TEST_F(LevelChangeUnderXvfb, ParksWithShadowsAreLeftSoldFromLoadedAndFollowedByAChallenge) {
    window = xvfb->StartWindowed({(folder / "Quarby_Core").string(), "HushMode"},
                                 {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}, (folder / "game.log").string(),
                                 folder.string(), "RiverEvo", 30000ms, game);
    ASSERT_FALSE(window.empty()) << Log();
    ASSERT_TRUE(ReachMenu()) << Log();

    // A new player, instant action on the parking lot.
    Click(datakit::kMainMenuButtons[0]);
    ASSERT_TRUE(WaitFor(datakit::kProfileNew)) << Log();
    Click(datakit::kProfileNew);
    ASSERT_TRUE(WaitFor(datakit::kNamingOk)) << Log();
    for (int i = 0; i < 16; ++i) xvfb->Xdotool("key BackSpace");
    xvfb->Xdotool("type --delay 80 shade");
    xvfb->Xdotool("key Return");
    ASSERT_NO_FATAL_FAILURE(ChooseThePlayer());
    ASSERT_TRUE(WaitFor(datakit::kInstantActionStart)) << Log();
    ChooseTheParkingLot();
    Click(datakit::kInstantActionStart);
    ASSERT_TRUE(LevelDrawn(1)) << Log();
    if (noDeviceBoxSeen) GTEST_SKIP() << "no OpenGL device: the software rasterizer draws no shadows";
    ASSERT_NE(Log().find("Init: 3 Projected Shadows."), std::string::npos) << Log();
    ASSERT_TRUE(Within(30000ms, [&] { return ColourAt(140, 470, datakit::kHudBarRgb); })) << Log();

    // Five pieces within the money: a half pipe, a hot dog stand and three kickers. The items of
    // a menu strip stand 44 pixels apart, their dialog's Build button with them.
    struct Piece {
        int tool, item;
        std::initializer_list<std::pair<int, int>> places;
    };
    const Piece pieces[] = {{25, 64, {{220, 240}, {220, 230}, {240, 250}}},
                            {113, 150, {{300, 270}, {330, 280}, {270, 290}}},
                            {25, 108, {{360, 200}, {380, 250}, {330, 150}}},
                            {25, 108, {{280, 160}, {400, 170}, {250, 150}}},
                            {25, 108, {{340, 310}, {250, 290}, {400, 220}}}};
    std::pair<int, int> pipe;
    for (const Piece& p : pieces) {
        ASSERT_FALSE(Buy(p.tool, p.item, p.item + 143).empty()) << Log();
        const std::pair<int, int> at = PlaceAtFirstOf(p.places);
        ASSERT_NE(at.first, -1) << Log();
        if (&p == pieces) pipe = at;
    }
    ASSERT_TRUE(Within(30000ms, [&] { return Count(" spawned.") > 0; })) << Log();
    ASSERT_NO_FATAL_FAILURE(LetThemSkate());

    // The half pipe is sold from its popup: the popup goes with it.
    auto popup = [&] { return ColourAt(kSellX - 15, kSellY, datakit::kButtonNormalRgb); };
    ASSERT_TRUE(ClickUntil(pipe.first - 2, pipe.second - 4, [&] { return !popup(); }, popup, 3))
        << "no piece popup\n" << Log();
    ClickAt(kSellX, kSellY);
    ClickAt(10, 300);
    EXPECT_TRUE(Within(5000ms, [&] { return !ColourAt(kSellX - 15, kSellY, datakit::kButtonNormalRgb); }))
        << "the half pipe was not sold\n" << Log();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(Alive()) << "the game ended after the sale\n" << Log();

    // Saved from the tool bar's menu, then left.
    ClickAt(245, 20);
    ASSERT_TRUE(WaitFor(datakit::kPauseSave)) << Log();
    Click(datakit::kPauseSave);
    ASSERT_TRUE(WaitFor(datakit::kSaveSave)) << Log();
    ClickAt(datakit::kSaveNameLeft + 60, datakit::kSaveNameTop + 10);
    xvfb->Xdotool("type --delay 80 shaded");
    Click(datakit::kSaveSave);
    const fs::path saved = folder / "profiles/shade/saved_games/shaded.sav";
    ASSERT_TRUE(Within(10000ms, [&] { return fs::exists(saved); })) << Log();
    ASSERT_NO_FATAL_FAILURE(QuitFromThePauseMenu());

    // The save is loaded after the park was played: the same park again, with its visitors.
    Click(datakit::kMainMenuButtons[2]);
    ASSERT_NO_FATAL_FAILURE(ChooseThePlayer());
    ASSERT_TRUE(WaitFor(datakit::kLoadLoad)) << Log();
    ClickAt(400, datakit::kLoadListTop + 12);
    Click(datakit::kLoadLoad);
    ASSERT_TRUE(LevelDrawn(2)) << "the save did not load\n" << Log();
    ASSERT_NO_FATAL_FAILURE(LetThemSkate());
    Pause();
    ASSERT_NO_FATAL_FAILURE(QuitFromThePauseMenu());

    // The career's first challenge, at another location.
    Click(datakit::kMainMenuButtons[1]);
    ASSERT_NO_FATAL_FAILURE(ChooseThePlayer());
    ASSERT_TRUE(WaitFor(datakit::kCareerStart)) << Log();
    ClickAt(datakit::kCareerListLeft + 60, datakit::kCareerListTop + 10);
    Click(datakit::kCareerStart);
    ASSERT_TRUE(LevelDrawn(3)) << "the challenge did not start\n" << Log();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(Alive()) << "the game ended in the challenge\n" << Log();
    EXPECT_EQ(Log().find("AddressSanitizer"), std::string::npos) << Log();
}

}  // namespace
