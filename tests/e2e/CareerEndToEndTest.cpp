// The career under a virtual X server: a new player opens the career from the main menu, starts
// the first location's cash challenge, wins it with the money cheat, sees the victory banner and
// comes back to the map, where the win is marked but the location, which asks for most of its
// challenges, is not yet complete and the next stays locked; the profile on disk says the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/e2e/ParkUnderXvfb.h"
#include "tools/datakit/CareerBanks.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/ProfileScreens.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

uint32_t Word(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class CareerUnderXvfb : public parktest::LevelUnderXvfb {
protected:
    void Click(const datakit::ButtonPlace& p) { ClickAt(CentreX(p), CentreY(p)); }
    // The colour at a point, within the time.
    bool WaitForColour(int x, int y, uint32_t rgb, std::chrono::milliseconds time = 15000ms) {
        return Within(time, [&] {
            const std::string shot = Shot();
            return shot.size() == 640u * 480u * 3u && Near(At(shot, x, y), rgb);
        });
    }
    bool WaitForButton(const datakit::ButtonPlace& p) {
        return WaitForColour(p.left + 5, CentreY(p), datakit::kButtonNormalRgb);
    }
    // A location marker's own colour, at its lower right corner.
    bool MarkerShows(int location, uint32_t rgb) {
        const datakit::ButtonPlace& p = datakit::kCareerLocations[location];
        return WaitForColour(p.right - 5, p.bottom - 5, rgb, 5000ms);
    }
    // whileLoading runs as soon as Start is clicked, while the level loads.
    void StartVeniceChallenge(const char* player, int row, const std::function<void()>& whileLoading = {});
    // The flag challenge's introduction pages go by with keys until the try button shows at the
    // right edge.
    static constexpr int tryX = 640 - 48 + 5, tryY = 300;
    bool PastTheIntroduction() {
        return Within(40000ms, [&] {
            xvfb->Xdotool("windowfocus " + window);
            xvfb->Xdotool("key space");
            return WaitForColour(tryX, tryY, datakit::kButtonNormalRgb, 3000ms);
        });
    }
    // The last screenshot, kept for a person to look at when QUARBY_KEEP_SHOTS names a folder.
    void Keep(const std::string& name) {
        const char* keep = std::getenv("QUARBY_KEEP_SHOTS");
        if (keep && *keep) fs::copy_file(folder / "shot.rgb", fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }

    // Orange text of a challenge's counter in its field at the top left.
    bool CounterShows(const std::string& shot) const {
        if (shot.size() != 640u * 480u * 3u) return false;
        int orange = 0;
        for (int y = 10; y < 40; ++y)
            for (int x = 10; x < 200; ++x) orange += Near(At(shot, x, y), 0xFF7F00);
        return orange > 10;
    }

    fs::path profile;
};

constexpr int kCareerRowPitch = 24;

// The career map for a new player made on the profile screen, and the challenge of that row of
// Venice Beach started, up to the level drawn.
void CareerUnderXvfb::StartVeniceChallenge(const char* player, int row, const std::function<void()>& whileLoading) {
    window = xvfb->StartWindowed({(folder / "Quarby_Core").string(), "HushMode"},
                                 {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}, (folder / "game.log").string(),
                                 folder.string(), "RiverEvo", 30000ms, game);
    ASSERT_FALSE(window.empty()) << Log();
    ASSERT_TRUE(ReachMenu()) << Log();

    // Career, through the profile screen with a new player.
    Click(datakit::kMainMenuButtons[1]);
    ASSERT_TRUE(WaitForButton(datakit::kProfileNew)) << Log();
    Click(datakit::kProfileNew);
    ASSERT_TRUE(WaitForButton(datakit::kNamingOk)) << Log();
    for (int i = 0; i < 16; ++i) xvfb->Xdotool("key BackSpace");
    xvfb->Xdotool(std::string("type --delay 80 ") + player);
    xvfb->Xdotool("key Return");
    profile = folder / "profiles" / player / (std::string(player) + ".prf");
    ASSERT_TRUE(Within(15000ms, [&] { return fs::exists(profile); })) << Log();
    ASSERT_TRUE(WaitForButton(datakit::kProfileOk)) << Log();
    ClickAt(datakit::kProfileListLeft + 60, datakit::kProfileListTop + 12 + 24);
    Click(datakit::kProfileOk);

    // The map: Venice Beach open, Paris locked.
    ASSERT_TRUE(WaitForButton(datakit::kCareerStart)) << Log();
    EXPECT_TRUE(MarkerShows(0, datakit::kCareerOpenRgb));
    EXPECT_TRUE(MarkerShows(1, datakit::kCareerLockedRgb));
    ClickAt(datakit::kCareerListLeft + 60, datakit::kCareerListTop + 10 + kCareerRowPitch * row);
    Click(datakit::kCareerStart);
    if (whileLoading) whileLoading();

    // The level.
    ASSERT_TRUE(LevelDrawn(1)) << Log();
}

TEST_F(CareerUnderXvfb, TheFirstCashChallengeIsWonWithTheMoneyCheatAndTheNextLocationStaysLocked) {
    // The cash challenge is the first row; the level comes with its heads-up display.
    ASSERT_NO_FATAL_FAILURE(StartVeniceChallenge("racer", 0));
    std::this_thread::sleep_for(1s);

    // The money cheat: 10000 and 10000 more is above the 15000 asked; the banner follows.
    // Held as a person holds them: the tick looks at Ctrl while it sees M go down.
    const bool banner = ChordUntil("ctrl", "m", [&] {
        const std::string shot = Shot();
        return shot.size() == 640u * 480u * 3u && Near(At(shot, 130, 200), 0x663300) && Near(At(shot, 5, 5), 0);
    });
    ASSERT_TRUE(banner) << "no victory banner\n" << Log();
    // The completion is in the profile by now: Venice Beach's first challenge, and no more; Paris
    // waits for more of Venice Beach's wins.
    const std::string prf = testsupport::ReadTextFile(profile);
    EXPECT_EQ(Word(prf, 24 + 4 * 3) & 1u, 1u);
    EXPECT_EQ(Word(prf, 4) & (1u << 7), 0u);
    EXPECT_EQ(Word(prf, 20), 0u);  // the career location is still the first

    // A key after a second goes back to the career map: Venice Beach open, not complete. The
    // second is the game's: a key it takes earlier is pressed again.
    std::this_thread::sleep_for(1200ms);
    MoveTo(620, 10);
    ASSERT_TRUE(Within(30000ms, [&] {
        xvfb->Xdotool("key space");
        return WaitForColour(datakit::kCareerStart.left + 5, CentreY(datakit::kCareerStart), datakit::kButtonNormalRgb,
                             3000ms);
    })) << Log();
    EXPECT_TRUE(MarkerShows(0, datakit::kCareerOpenRgb));
    EXPECT_TRUE(MarkerShows(1, datakit::kCareerLockedRgb));
}

// The flag challenge, second row at Venice Beach: past its introduction the try button stands at
// the right edge; it starts a run on a skater, who, pushed straight ahead, takes the first flag.
TEST_F(CareerUnderXvfb, TheFlagChallengeIsTriedAndTheRiderTakesAFlag) {
    ASSERT_NO_FATAL_FAILURE(StartVeniceChallenge("flagger", 1));
    ASSERT_TRUE(PastTheIntroduction()) << "no try button\n" << Log();
    ASSERT_EQ(Count("Powerup: Handling Pickup Effect"), 0u);

    ClickAt(620, 239);
    ASSERT_TRUE(Within(10000ms, [&] { return Log().find("Skater #") != std::string::npos; })) << Log();
    // Riding: the view follows the skater, so the button is gone from the edge.
    ASSERT_TRUE(Within(10000ms, [&] {
        const std::string shot = Shot();
        return shot.size() == 640u * 480u * 3u && !Near(At(shot, tryX, tryY), datakit::kButtonNormalRgb);
    })) << Log();
    xvfb->Xdotool("windowfocus " + window);
    xvfb->Xdotool("keydown Up");
    const bool taken = Within(20000ms, [&] { return Count("Powerup: Handling Pickup Effect") > 0; });
    xvfb->Xdotool("keyup Up");
    EXPECT_TRUE(taken) << "no flag taken\n" << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

// The obstacle course, fourth row at Venice Beach. Keys pressed while the park loads turn no page
// of its introduction; past it the run is the rider's: Space (which ends other rides) keeps it
// going, and Escape pauses it, to go on after a second Escape.
TEST_F(CareerUnderXvfb, TheObstacleCourseKeepsItsIntroductionItsRunAndPausesOnEscape) {
    // The top of the introduction's first page, in the colour of its sky.
    auto introShows = [&] {
        const std::string shot = Shot();
        return shot.size() == 640u * 480u * 3u && Near(At(shot, 5, 5), 0x333300);
    };
    // Keys from the moment the level is built while the loading picture still shows, as a player
    // presses them waiting. The game's own line says when the first page is drawn: a screenshot
    // is too old by the time it is read to tell that a key would come late.
    int pressed = 0;
    ASSERT_NO_FATAL_FAILURE(StartVeniceChallenge("coiner", 3, [&] {
        ASSERT_TRUE(Within(60000ms, [&] { return Count("Grid Initialized:") > 0; })) << Log();
        xvfb->Xdotool("windowfocus " + window);
        while (Count("Challenge introduction: shown") == 0 && pressed < 60) {
            xvfb->Xdotool("key space");
            ++pressed;
            std::this_thread::sleep_for(100ms);
        }
    }));
    EXPECT_GT(pressed, 0);
    // The first page is up and stays up.
    ASSERT_TRUE(Within(30000ms, introShows)) << Log();
    std::this_thread::sleep_for(1500ms);
    Keep("obstacle-intro.rgb");
    EXPECT_TRUE(introShows());
    EXPECT_EQ(Count("Challenge introduction: page"), 0u) << Log();
    EXPECT_EQ(Count("Challenge introduction: closed"), 0u) << Log();

    // Through the pages with the keys, as a player does.
    ASSERT_TRUE(Within(30000ms, [&] {
        xvfb->Xdotool("windowfocus " + window);
        xvfb->Xdotool("key space");
        return Within(1500ms, [&] { return Count("Challenge introduction: closed") > 0; });
    })) << Log();
    ASSERT_TRUE(Within(10000ms, [&] { return CounterShows(Shot()); })) << "no run\n" << Log();
    Keep("obstacle-run.rgb");

    // Space rides on.
    xvfb->Xdotool("windowfocus " + window);
    for (int i = 0; i < 3; ++i) {
        xvfb->Xdotool("key space");
        std::this_thread::sleep_for(300ms);
    }
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(CounterShows(Shot())) << "the run ended on Space\n" << Log();

    // Escape pauses; a second Escape goes on with the run.
    PressEscape();
    ASSERT_TRUE(PausedWithin(true)) << Log();
    Keep("obstacle-paused.rgb");
    PressEscape();
    ASSERT_TRUE(PausedWithin(false)) << Log();
    EXPECT_TRUE(Within(5000ms, [&] { return CounterShows(Shot()); })) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

// The flag challenge won with the cheat during a run: the banner shows on a cleared screen, and
// the flag counter that the run showed in the top left corner is gone with the rest of the park.
TEST_F(CareerUnderXvfb, TheFlagChallengeWonDuringARunLeavesNoCounterBesideTheBanner) {
    ASSERT_NO_FATAL_FAILURE(StartVeniceChallenge("winner", 1));
    ASSERT_TRUE(PastTheIntroduction()) << "no try button\n" << Log();
    auto counterShows = [&](const std::string& shot) { return CounterShows(shot); };
    ClickAt(620, 239);
    ASSERT_TRUE(Within(10000ms, [&] { return counterShows(Shot()); })) << "no run\n" << Log();
    Keep("flag-run.rgb");
    std::string shot;
    const bool banner = ChordUntil("ctrl", "v", [&] {
        shot = Shot();
        return shot.size() == 640u * 480u * 3u && Near(At(shot, 130, 200), 0x663300);
    });
    ASSERT_TRUE(banner) << "no victory banner\n" << Log();
    // A few frames more: what stays, stays.
    std::this_thread::sleep_for(500ms);
    shot = Shot();
    Keep("flag-banner.rgb");
    EXPECT_FALSE(counterShows(shot));
    EXPECT_TRUE(Near(At(shot, 5, 5), 0));
}

}  // namespace
