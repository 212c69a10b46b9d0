// Riding a visitor in the real game under a virtual X server: a skater called in at the entrance
// (game debugging's Alt+S), its popup's Ride, the ride dialog's Practice, the ride with the arrow
// keys and Space to end it. The ridden skater keeps to the park's squares, the ride camera keeps
// out of its head, the build camera comes back over the park and the skater finds its way on; at
// the 800 x 600 setting on a larger screen the build view still fills the frame after the ride.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Letterbox.h"
#include "tests/e2e/ParkUnderXvfb.h"
#include "tools/datakit/ProfileScreens.h"
#include "tools/datakit/RidingData.h"

namespace {

using namespace std::chrono_literals;

struct Case {
    int width, height;              // the Screen setting
    int screenWidth, screenHeight;  // the virtual screen's
    int parkRow;                    // the park's row on the park choice once the list is scrolled down
    bool software = false;          // drawn by the software rasterizer: no OpenGL device to be had
};

std::string Name(const Case& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "On" + std::to_string(c.screenWidth) + "x" +
           std::to_string(c.screenHeight);
}
void PrintTo(const Case& c, std::ostream* out) { *out << Name(c); }

// What the line that ends a ride says.
struct RideEnd {
    float skaterX = -1, skaterY = -1, pivotX = -1, pivotY = -1;
    int width = 0, height = 0;
    float farthestOut = -1, nearestEye = -1;
};

class RideLimitsUnderXvfb : public parktest::LevelUnderXvfb, public ::testing::WithParamInterface<Case> {
protected:
    RideLimitsUnderXvfb() {
        screenWidth = GetParam().screenWidth;
        screenHeight = GetParam().screenHeight;
    }

    // Positions are the game's own, in the frame it draws now, which full screen scales to fit.
    platform::Letterbox Box() const { return platform::Letterbox::Fit(frameWidth, frameHeight, screenWidth, screenHeight); }
    std::pair<int, int> Out(int x, int y) const {
        int sx = 0, sy = 0;
        Box().ToOutput(x, y, sx, sy);
        return {sx, sy};
    }
    void Press(int x, int y, int button = 1) {
        const auto [sx, sy] = Out(x, y);
        ClickAt(sx, sy, button);
    }
    void Hover(int x, int y) {
        const auto [sx, sy] = Out(x, y);
        MoveTo(sx, sy);
    }
    void Press(const datakit::ButtonPlace& b, int dx = 0, int dy = 0) { Press(dx + CentreX(b), dy + CentreY(b)); }
    bool Whole(const std::string& s) const { return s.size() == size_t(screenWidth) * size_t(screenHeight) * 3u; }
    uint32_t Pixel(const std::string& s, int x, int y) const {
        const auto [sx, sy] = Out(x, y);
        const size_t i = (size_t(sy) * size_t(screenWidth) + size_t(sx)) * 3;
        return uint32_t(uint8_t(s[i])) << 16 | uint32_t(uint8_t(s[i + 1])) << 8 | uint8_t(s[i + 2]);
    }
    // The button drawn in its normal colour at its left edge, moved by (dx, dy).
    bool Shows(const datakit::ButtonPlace& b, int dx = 0, int dy = 0, uint32_t rgb = datakit::kButtonNormalRgb) {
        const std::string s = Shot();
        return Whole(s) && Near(Pixel(s, dx + b.left + 5, dy + CentreY(b)), rgb);
    }
    bool ShowsWithin(bool expected, const datakit::ButtonPlace& b, int dx = 0, int dy = 0,
                     uint32_t rgb = datakit::kButtonNormalRgb) {
        return Within(10000ms, [&] { return Shows(b, dx, dy, rgb) == expected; });
    }
    bool HudShown() {
        const std::string s = Shot();
        return Whole(s) &&
               Near(Pixel(s, (frameWidth - 640) / 2 - 4 + 141, frameHeight - 484 + 470), datakit::kHudBarRgb);
    }

    // Splashes, the settings screen's size when it is not the first, the player's profile and the
    // park of the case, up to the build view once the intro flight is over.
    void StartTheParkOfTheCase() {
        std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
        if (GetParam().software) env.push_back("MESA_GL_VERSION_OVERRIDE=3.0");
        window = xvfb->StartWindowed({(folder / "Quarby_Core").string(), "HushMode"}, env,
                                     (folder / "game.log").string(), folder.string(), "RiverEvo", 30000ms, game);
        ASSERT_FALSE(window.empty()) << Log();
        ASSERT_TRUE(Within(40000ms, [&] {
            Press(600, 40);
            return Shows(datakit::kMainMenuButtons[5]);
        })) << Log();
        if (GetParam().width != 640) {
            Press(datakit::kMainMenuButtons[3]);
            ASSERT_TRUE(ShowsWithin(true, datakit::kSettingsOk)) << Log();
            Press(datakit::kSettingsButtons[5 + (GetParam().width == 1024 ? 2 : 1)]);
            Press(datakit::kSettingsOk);
            ASSERT_TRUE(ShowsWithin(true, datakit::kMainMenuButtons[5])) << Log();
        }
        Press(datakit::kMainMenuButtons[0]);
        ASSERT_TRUE(ShowsWithin(true, datakit::kProfileOk)) << Log();
        Press(datakit::kProfileOk);
        ASSERT_TRUE(ShowsWithin(true, datakit::kInstantActionStart)) << Log();
        for (int i = 0; i < 4; ++i) Press(30, 356);
        Press(110, GetParam().parkRow);
        Press(datakit::kInstantActionStart);
        frameWidth = GetParam().width;
        frameHeight = GetParam().height;
        ASSERT_TRUE(Within(60000ms, [&] {
            DismissNoDeviceBox();
            return Count("Grid Initialized:") > 0 && HudShown();
        })) << Log();
    }

    // The places where the park moved between two looks (the tool bar and the heads-up display
    // left out), the most changed first: 16-pixel cells of the frame, their centres.
    std::vector<std::pair<int, int>> Moved(const std::string& a, const std::string& b) const {
        constexpr int kCell = 16;
        std::vector<std::pair<int, std::pair<int, int>>> cells;
        if (!Whole(a) || !Whole(b)) return {};
        for (int cy = 50 / kCell; cy < (frameHeight - 60) / kCell; ++cy)
            for (int cx = 0; cx < frameWidth / kCell; ++cx) {
                int n = 0;
                for (int y = cy * kCell; y < (cy + 1) * kCell; y += 2)
                    for (int x = cx * kCell; x < (cx + 1) * kCell; x += 2) n += Pixel(a, x, y) != Pixel(b, x, y);
                if (n >= 2) cells.push_back({n, {cx * kCell + kCell / 2, cy * kCell + kCell / 2}});
            }
        std::sort(cells.begin(), cells.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
        std::vector<std::pair<int, int>> places;
        for (const auto& c : cells) places.push_back(c.second);
        return places;
    }
    // The park held still (Ctrl+Shift+P held): once two looks a moment apart agree, that look.
    std::string Held() {
        std::string still;
        Within(10000ms, [&] {
            still = Shot();
            std::this_thread::sleep_for(300ms);
            return Moved(still, Shot()).empty();
        });
        return still;
    }
    // The skater popup's panel in the bottom right corner, its size the data kit's.
    std::pair<int, int> PopupCorner() const { return {frameWidth - 262 - 10, frameHeight - 432 - 40}; }
    bool SkaterPopupOpen() {
        const auto [x0, y0] = PopupCorner();
        const std::string s = Shot();
        return Whole(s) && Near(Pixel(s, x0 + 13, y0 + 20), datakit::kButtonNormalRgb) &&
               Near(Pixel(s, x0 + 239, y0 + 20), datakit::kButtonNormalRgb);
    }
    // Right clicks where something moved while the park ran a moment, the park held still from
    // the look to the click, until a skater's popup opens; another popup that opened instead is
    // closed by the next right click.
    bool OpenASkaterPopup() {
        Hover(10, 300);
        xvfb->Xdotool("windowfocus " + window);
        xvfb->Xdotool("keydown ctrl+shift+p");
        bool open = false;
        for (int attempt = 0; attempt < 8 && !open; ++attempt) {
            const std::string first = Held();
            xvfb->Xdotool("keyup p");
            std::this_thread::sleep_for(400ms);
            xvfb->Xdotool("keydown p");
            const std::vector<std::pair<int, int>> places = Moved(first, Held());
            for (size_t i = 0; i < places.size() && i < 3 && !open; ++i) {
                Press(places[i].first, places[i].second, 3);
                open = Within(5000ms, [&] { return SkaterPopupOpen(); });
                if (!open) Press(10, 300, 3);
                Hover(10, 300);
            }
        }
        xvfb->Xdotool("keyup p keyup shift keyup ctrl");
        return open;
    }
    // A visitor called in at the entrance, its popup, Ride and the dialog's Practice: the ride is on.
    void RideAVisitor() {
        // The tick may look at S before it sees Alt go down: the chord is given again until it takes.
        const size_t spawned = Count(" spawned.");
        ASSERT_TRUE(Within(60000ms, [&] { return ChordUntil("alt", "s", [&] { return Count(" spawned.") > spawned; }); }))
            << Log();
        ASSERT_TRUE(OpenASkaterPopup()) << "no skater popup\n" << Log();
        const auto [x0, y0] = PopupCorner();
        Press(x0 + 38, y0 + 410);  // Ride
        const int dx = frameWidth / 2 - datakit::kExhibitionDialogWidth / 2;
        const int dy = frameHeight / 2 - datakit::kExhibitionDialogHeight / 2;
        ASSERT_TRUE(ShowsWithin(true, datakit::kExhibitionButtons[0], dx, dy, datakit::kExhibitionButtonRgb))
            << "no ride dialog\n" << Log();
        Press(datakit::kExhibitionButtons[0], dx, dy);
        ASSERT_TRUE(Within(10000ms, [&] { return Count("Riding skater ID") > 0; })) << Log();
        Hover(10, 300);
    }
    void Hold(const std::string& key, std::chrono::milliseconds time) {
        xvfb->Xdotool("windowfocus " + window);
        xvfb->Xdotool("keydown " + key);
        std::this_thread::sleep_for(time);
        xvfb->Xdotool("keyup " + key);
    }
    // Space ends the ride; what its line says.
    RideEnd EndTheRide() {
        RideEnd end;
        xvfb->Xdotool("windowfocus " + window);
        if (!Within(10000ms, [&] {
                xvfb->Xdotool("key space");
                return Within(2000ms, [&] { return Count("Ride ended:") > 0; });
            }))
            return end;
        const std::string log = Log();
        const size_t at = log.find("Ride ended:");
        std::sscanf(log.c_str() + at,
                    "Ride ended: skater at (%f, %f), build camera at (%f, %f), park %d by %d, farthest out %f m, eye "
                    "at least %f m",
                    &end.skaterX, &end.skaterY, &end.pivotX, &end.pivotY, &end.width, &end.height, &end.farthestOut,
                    &end.nearestEye);
        return end;
    }

    int frameWidth = 640, frameHeight = 480;
};

using RideOnTheBigSkatepark = RideLimitsUnderXvfb;

// Held on Up in one direction after another, the ridden skater keeps to the park's squares and
// the eye out of its head; Space puts the build camera back over the park, and the skater, let
// go, plans its way on from where it is.
TEST_P(RideOnTheBigSkatepark, TheRiderKeepsToTheParkAndFindsItsWayOnAfterwards) {
    ASSERT_NO_FATAL_FAILURE(StartTheParkOfTheCase());
    ASSERT_NO_FATAL_FAILURE(RideAVisitor());
    // A quarter turn or so, then a long push: across the park to its edge, in four ways.
    for (int leg = 0; leg < 4; ++leg) {
        Hold("Left", 700ms);
        Hold("Up", 6000ms);
    }
    const RideEnd end = EndTheRide();
    ASSERT_GT(end.width, 0) << Log();
    // At most its own breadth past the middle of the outermost squares, where it is stopped.
    EXPECT_LE(end.farthestOut, 0.5f) << "the rider left the park's squares\n" << Log();
    EXPECT_GE(end.skaterX, -0.5f);
    EXPECT_LE(end.skaterX, float(end.width) + 0.5f);
    EXPECT_GE(end.skaterY, -0.5f);
    EXPECT_LE(end.skaterY, float(end.height) + 0.5f);
    EXPECT_GE(end.pivotX, 0.0f);
    EXPECT_LE(end.pivotX, float(end.width));
    EXPECT_GE(end.pivotY, 0.0f);
    EXPECT_LE(end.pivotY, float(end.height));
    EXPECT_GE(end.nearestEye, 1.4f) << "the ride camera came into the skater's head";
    // The build view is back: the heads-up display shows again.
    EXPECT_TRUE(Within(10000ms, [&] { return HudShown(); })) << Log();
    // The skater let go plans again from where the ride left it: a search for a route, not a lost
    // start.
    const std::string log = Log();
    unsigned rider = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("Riding skater ID"), "Riding skater ID %u", &rider), 1);
    const std::string search = "Doing Path Search for skater " + std::to_string(rider) + ".";
    const size_t searches = Count(search);
    Within(60000ms, [&] { return Count("Skater Cannot Find start node!") > 0 || Count(search) > searches; });
    EXPECT_EQ(Count("Skater Cannot Find start node!"), 0u) << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

INSTANTIATE_TEST_SUITE_P(Settings, RideOnTheBigSkatepark, ::testing::Values(Case{640, 480, 640, 480, 332}),
                         [](const ::testing::TestParamInfo<Case>& info) { return Name(info.param); });

using RideAtASmallerSetting = RideLimitsUnderXvfb;

// At the 800 x 600 setting letterboxed on a larger screen, drawn in software: the ride the dialog
// starts ends at the park's edge toward the build camera, and the build view there still reaches
// down to the frame's last rows, beside the heads-up display's boxes.
TEST_P(RideAtASmallerSetting, TheBuildViewFillsTheFrameAfterTheRideDialog) {
    ASSERT_NO_FATAL_FAILURE(StartTheParkOfTheCase());
    // Closer in, as a player looks at the visitors: the navigation bar's zoom twice.
    for (int i = 0; i < 2; ++i) Press(frameWidth / 2 - 24, frameHeight - 46);
    ASSERT_NO_FATAL_FAILURE(RideAVisitor());
    Hold("Up", 4000ms);
    const RideEnd end = EndTheRide();
    ASSERT_GT(end.width, 0) << Log();
    ASSERT_TRUE(Within(10000ms, [&] { return HudShown(); })) << Log();
    // The frame's last thirty rows, left and right of the boxes.
    auto drawn = [&](const std::string& s, int& samples) {
        int n = 0;
        samples = 0;
        for (int y = frameHeight - 30; y < frameHeight - 1; y += 4)
            for (int x = 20; x < frameWidth - 20; x += 10) {
                if (x >= frameWidth / 2 - 200 && x < frameWidth / 2 + 200) continue;
                ++samples;
                n += Pixel(s, x, y) != 0;
            }
        return n;
    };
    int samples = 0, seen = 0;
    EXPECT_TRUE(Within(10000ms, [&] {
        const std::string s = Shot();
        if (!Whole(s)) return false;
        seen = drawn(s, samples);
        return seen >= samples * 9 / 10;
    })) << seen << " of " << samples << " drawn at the foot of the frame\n" << Log();
    EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
}

INSTANTIATE_TEST_SUITE_P(Settings, RideAtASmallerSetting, ::testing::Values(Case{800, 600, 1024, 768, 332, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return Name(info.param) + "InSoftware"; });

}  // namespace
