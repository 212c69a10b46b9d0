// A new player's paid exhibition on the parking lot in the real game under a virtual X server: a
// visitor's popup, its Ride button, the dialog's paid exhibition, then the keys through the window
// as a person presses them: a push, a tapped ollie and a trick typed in the air. The landed trick's
// big score and the run's total bonus come up on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "tests/e2e/ParkUnderXvfb.h"
#include "tools/datakit/RidingData.h"

namespace {

using namespace std::chrono_literals;

class RideUnderXvfb : public parktest::LevelUnderXvfb {
protected:
    // The dialog stands in the middle of the screen.
    static constexpr int kDialogX = 320 - datakit::kExhibitionDialogWidth / 2;
    static constexpr int kDialogY = 240 - datakit::kExhibitionDialogHeight / 2;
    static const datakit::ButtonPlace& ExhibitionButton() { return datakit::kExhibitionButtons[1]; }
    bool DialogOpen() {
        const std::string shot = Shot();
        const datakit::ButtonPlace& b = ExhibitionButton();
        return Whole(shot) && Near(At(shot, kDialogX + b.left + 5, kDialogY + CentreY(b)), 0x993300);
    }
    // Pixels of a colour in a rectangle of the screen.
    int CountNear(const std::string& shot, uint32_t rgb, int x0, int y0, int x1, int y1) const {
        if (!Whole(shot)) return 0;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += Near(At(shot, x, y), rgb);
        return n;
    }
    // The big gold score along the bottom, shown a moment after a landed combo: the band above the
    // line that says how to stop following.
    int BigScore(const std::string& shot) const { return CountNear(shot, 0xFFCC00, 120, 412, 520, 444); }
    // The orange figures after "Total Bonus: ", shown while a paid run has tricks to count.
    int TotalBonusFigures(const std::string& shot) const { return CountNear(shot, 0xFF7F00, 100, 38, 200, 62); }
    void Keys(const std::string& keys) { xvfb->Xdotool("key --delay 0 " + keys); }
    void Hold(const std::string& key, std::chrono::milliseconds time) {
        xvfb->Xdotool("keydown " + key);
        std::this_thread::sleep_for(time);
        xvfb->Xdotool("keyup " + key);
    }
};

TEST_F(RideUnderXvfb, ANewPlayersPaidExhibitionOnTheParkingLotPaysForATrick) {
    // The camera tilted down over the hall's near wall and brought closer; then game debugging's
    // spawn key brings a visitor in at the door (an empty park draws none of its own), and it is
    // where the look changed.
    ASSERT_NO_FATAL_FAILURE(StartFirstPark({"HushMode"}));
    ASSERT_TRUE(HudWithin()) << Log();
    xvfb->Xdotool("windowfocus " + window);
    for (int i = 0; i < 4; ++i) Keys("Prior"), std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 2; ++i) Keys("KP_Add"), std::this_thread::sleep_for(100ms);
    MoveTo(10, 300);
    const std::string empty = Held();
    ASSERT_TRUE(ChordUntil("alt", "s", [&] { return Count(" spawned.") > 0; })) << Log();
    bool open = false;
    for (int attempt = 0; attempt < 6 && !open; ++attempt) {
        std::this_thread::sleep_for(1s);
        xvfb->Xdotool("keydown ctrl+shift+p");
        const std::string look = Held();
        const std::vector<std::pair<int, int>> places = Moved(empty, look);
        for (size_t i = 0; i < places.size() && i < 3 && !open; ++i) {
            ClickAt(places[i].first, places[i].second + 4, 3);
            open = Within(3000ms, [&] { return SkaterPopupOpen(); });
            MoveTo(10, 300);
        }
        xvfb->Xdotool("keyup p keyup shift keyup ctrl");
    }
    ASSERT_TRUE(open) << "no skater popup\n" << Log();

    // Ride, then the paid exhibition.
    ASSERT_TRUE(ClickUntil(411, 418, [&] { return SkaterPopupOpen(); }, [&] { return DialogOpen(); })) << Log();
    const datakit::ButtonPlace& paid = ExhibitionButton();
    ASSERT_TRUE(ClickUntil(kDialogX + CentreX(paid), kDialogY + CentreY(paid), [&] { return DialogOpen(); },
                           [&] { return !DialogOpen(); }))
        << Log();

    // Pushes, taps the ollie and types a shuvit at a person's pace, until one lands: the first
    // tries may meet a wall of the hall.
    xvfb->Xdotool("windowfocus " + window);
    bool landed = false;
    std::string shot;
    for (int attempt = 0; attempt < 8 && !landed; ++attempt) {
        Hold("Up", 500ms);
        Hold("ctrl", 30ms);
        std::this_thread::sleep_for(200ms);
        for (const char* key : {"Left", "Right", "ctrl"}) {
            Keys(key);
            std::this_thread::sleep_for(120ms);
        }
        landed = Within(4000ms, [&] {
            shot = Shot();
            return BigScore(shot) > 80;
        });
        if (!landed) {
            Hold("Left", 400ms);  // another way across the floor
            std::this_thread::sleep_for(1500ms);  // up again after a crash
        }
    }
    EXPECT_TRUE(landed) << "no trick landed\n" << Log();
    EXPECT_GT(TotalBonusFigures(shot), 20) << "not a paid run\n" << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

}  // namespace
