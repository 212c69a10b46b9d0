// A new player's first park in the real game under a virtual X server: instant action on the
// parking lot, the heads-up display, buying a half pipe and a hot dog stand from the build menus
// and putting them down, visitors walking in once the park has a few pieces, the pieces' popups
// and a visitor's, a higher fee, pausing and resuming, and quitting to the main menu; checked from
// screenshots and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <utility>
#include <string>
#include <thread>

#include "tests/e2e/ParkUnderXvfb.h"

namespace {

using namespace std::chrono_literals;

class PlayUnderXvfb : public parktest::LevelUnderXvfb {
protected:
    static bool Whole(const std::string& shot) { return shot.size() == 640u * 480u * 3u; }
    // Pixels of the rectangle that differ between two screenshots.
    int Changed(const std::string& a, const std::string& b, int x0, int y0, int x1, int y1) const {
        if (!Whole(a) || !Whole(b)) return 0;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += At(a, x, y) != At(b, x, y);
        return n;
    }
    // Where the held piece went down: the first of the places that took it, or (-1, -1).
    std::pair<int, int> PlaceAtFirstOf(std::initializer_list<std::pair<int, int>> places) {
        for (const auto& at : places)
            if (Place({at})) return at;
        return {-1, -1};
    }
    // A button of the data kit's look in its normal colour at (x, y).
    bool ButtonAt(int x, int y) {
        const std::string shot = Shot();
        return Whole(shot) && Near(At(shot, x, y), datakit::kButtonNormalRgb);
    }
    // The skater popup's Stats tab and close button stand in the top right corner.
    bool SkaterPopupOpen() {
        const std::string shot = Shot();
        return Whole(shot) && Near(At(shot, 381, 28), datakit::kButtonNormalRgb) &&
               Near(At(shot, 606, 28), datakit::kButtonNormalRgb);
    }
    // Where the park moved most between two looks a moment apart (the clock and the bars left
    // out): a visitor on its way, or (-1, -1).
    std::pair<int, int> Moving() {
        const std::string a = Shot();
        std::this_thread::sleep_for(250ms);
        const std::string b = Shot();
        if (!Whole(a) || !Whole(b)) return {-1, -1};
        constexpr int kCell = 16;
        int counts[480 / kCell][640 / kCell] = {};
        for (int y = 50; y < 420; ++y)
            for (int x = 0; x < 640; ++x) counts[y / kCell][x / kCell] += At(a, x, y) != At(b, x, y);
        int best = 0, bx = -1, by = -1;
        for (int y = 0; y < 480 / kCell; ++y)
            for (int x = 0; x < 640 / kCell; ++x)
                if (counts[y][x] > best) best = counts[y][x], bx = x * kCell + kCell / 2, by = y * kCell + kCell / 2;
        return best >= 3 ? std::pair{bx, by} : std::pair{-1, -1};
    }
    // Right clicks where a visitor moves, in slow motion, until its popup opens; anything else
    // that opened is closed again by the next right click.
    bool OpenASkaterPopup() {
        MoveTo(10, 300);
        for (int attempt = 0; attempt < 8; ++attempt) {
            const auto [x, y] = Moving();
            if (x < 0) {
                std::this_thread::sleep_for(300ms);
                continue;
            }
            const std::string before = Shot();
            xvfb->Xdotool("windowfocus " + window);
            xvfb->Xdotool("keydown grave keydown 1");
            ClickAt(x, y, 3);
            xvfb->Xdotool("keyup 1 keyup grave");
            // A loaded machine may show the popup a while after the click.
            if (Within(3000ms, [&] { return SkaterPopupOpen(); })) return true;
            if (Changed(before, Shot(), 400, 60, 630, 400) > 5000) ClickAt(10, 300, 3);
            MoveTo(10, 300);
        }
        return false;
    }
};

TEST_F(PlayUnderXvfb, ANewPlayerBuildsAParkWatchesVisitorsComeAndQuits) {
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}));
    // The heads-up display, once the intro is over.
    std::string empty;
    for (int i = 0; i < 300; ++i) {
        empty = Shot();
        if (Whole(empty) && Near(At(empty, 140, 470), datakit::kHudBarRgb)) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(Near(At(empty, 140, 470), datakit::kHudBarRgb)) << Log();

    // A half pipe from the first category of pieces: the money falls by its price.
    const std::string bought = Buy(25, 64, 207);
    ASSERT_FALSE(bought.empty()) << Log();
    char name[64] = {};
    int price = 0, left = 0;
    ASSERT_EQ(std::sscanf(bought.c_str(), "Bought '%63[^']' for $%d: $%d left.", name, &price, &left), 3) << bought;
    EXPECT_GT(price, 0);
    EXPECT_EQ(left, 10000 - price);
    // The money on the heads-up display reads differently.
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(Changed(empty, Shot(), 364, 444, 422, 461), 10);
    const auto [pipeX, pipeY] = PlaceAtFirstOf({{220, 230}, {220, 240}, {250, 200}, {240, 250}, {200, 260}});
    ASSERT_GE(pipeX, 0) << Log();
    // The piece stands where it was put: the floor around the place changed.
    std::this_thread::sleep_for(500ms);
    const std::string withPipe = Shot();
    EXPECT_GT(Changed(empty, withPipe, pipeX - 30, pipeY - 30, pipeX + 30, pipeY + 30), 100);

    // A hot dog stand from the stands, and its popup: a higher fee.
    ASSERT_FALSE(Buy(113, 150, 289).empty()) << Log();
    const auto [standX, standY] = PlaceAtFirstOf({{300, 270}, {330, 280}, {270, 290}, {360, 300}, {380, 260}});
    ASSERT_GE(standX, 0) << Log();
    std::this_thread::sleep_for(500ms);
    ClickAt(standX - 3, standY - 8, 3);
    ASSERT_TRUE(ButtonAt(560, 452)) << "no facility popup\n" << Log();  // its raise-fee button
    const std::string feeBefore = Shot();
    ClickAt(565, 452);
    ClickAt(10, 300);  // the pointer leaves the button, which shows its normal look again
    EXPECT_GT(Changed(feeBefore, Shot(), 500, 444, 540, 462), 5) << "the fee did not change";
    ClickAt(615, 143);  // close
    EXPECT_FALSE(ButtonAt(560, 452));

    // The half pipe's popup.
    ClickAt(pipeX - 2, pipeY - 4, 3);
    const std::string popup = Shot();
    EXPECT_GT(Changed(withPipe, popup, 400, 200, 630, 470), 10000) << "no piece popup\n" << Log();
    PressEscape();  // lets the piece go; the park is not paused
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(Paused());

    // A few more pieces of other kinds make a park visitors come to.
    for (const int category : {190, 230, 110}) {
        ClickAt(25, 20);
        MoveTo(24, category, 600ms);
        MoveTo(50, category - 3, 200ms);
        MoveTo(64, category - 3, 800ms);
        ClickAt(207, category + 173);
        Place({{250, 250}, {360, 200}, {280, 180}, {380, 250}, {330, 150}, {400, 170}});
    }
    bool arrived = false;
    for (int i = 0; i < 100 && !arrived; ++i) {
        std::this_thread::sleep_for(200ms);
        arrived = Count(" spawned.") > 0;
    }
    EXPECT_TRUE(arrived) << Log();

    // A visitor's popup, closed again.
    if (arrived) {
        EXPECT_TRUE(OpenASkaterPopup()) << "no skater popup\n" << Log();
        ClickAt(606, 28);
        EXPECT_FALSE(SkaterPopupOpen());
    }

    // Pause and resume, then quit the park through the question.
    PressEscape();
    ASSERT_TRUE(PausedWithin(true)) << Log();
    ClickAt(CentreX(datakit::kPauseResume), CentreY(datakit::kPauseResume));
    EXPECT_TRUE(PausedWithin(false));
    ASSERT_NO_FATAL_FAILURE(QuitThroughThePauseMenu());
}

}  // namespace
