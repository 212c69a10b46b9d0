// The real game under a virtual X server, from its start to the first park drawn from the build
// camera, with clicks, screenshots and the log: the fixture of the end-to-end park tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/PlayScreens.h"
#include "tools/datakit/ProfileScreens.h"

namespace parktest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LevelUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!testsupport::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
        folder = temp.Path();
        if (!testsupport::CopyGameInto(folder, false)) GTEST_SKIP() << "the game is not built";
        const fs::path data = fs::path(QUARBY_BINARY_DIR) / "bin/data";
        if (!fs::exists(data / "terrain/warehouse/terrain.mesh")) GTEST_SKIP() << "no generated level";
        // A copy: the level writes its caches beside its files.
        fs::copy(data, folder / "data", fs::copy_options::recursive);
        xvfb = std::make_unique<testsupport::VirtualDisplay>(screenWidth, screenHeight);
        ASSERT_TRUE(xvfb->Running());
    }
    void TearDown() override {
        testsupport::StopProcess(game);
        xvfb.reset();
    }
    // The pointer comes from two pixels left, so the game sees it move; then it rests a while.
    void MoveTo(int x, int y, std::chrono::milliseconds rest = 150ms) {
        xvfb->Xdotool("mousemove --window " + window + " " + std::to_string(x - 2) + " " + std::to_string(y));
        std::this_thread::sleep_for(50ms);
        xvfb->Xdotool("mousemove_relative -- 2 0");
        std::this_thread::sleep_for(rest);
    }
    // Button 1 is the left button, 3 the right.
    void ClickAt(int x, int y, int button = 1) {
        MoveTo(x, y);
        xvfb->Xdotool("mousedown " + std::to_string(button));
        std::this_thread::sleep_for(150ms);
        xvfb->Xdotool("mouseup " + std::to_string(button));
        std::this_thread::sleep_for(400ms);
    }
    uint32_t At(const std::string& shot, int x, int y) const {
        const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
        return uint32_t(uint8_t(shot[i])) << 16 | uint32_t(uint8_t(shot[i + 1])) << 8 | uint8_t(shot[i + 2]);
    }
    std::string Log() const { return testsupport::ReadTextFile(folder / "game.log"); }
    // How often the log says the text.
    size_t Count(const std::string& text) const {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    std::string Shot() { return xvfb->Screenshot(window, folder / "shot.rgb"); }
    // Whether what is asked of the screen comes true within the time: a loaded machine may take
    // a while to show the answer to a key or a click.
    template <typename Check>
    static bool Within(std::chrono::milliseconds time, Check check) {
        const auto end = std::chrono::steady_clock::now() + testsupport::Patient(time);
        for (;;) {
            if (check()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(100ms);
        }
    }
    // Clicks at the place until the game answers. A slow game may drop a click it was shown
    // while a screen was still coming up, so another is given, but only while the screen still
    // waits for one (ready) and never within the time a late answer could still come (5 s). The
    // pointer leaves a button after each left click, so the button shows its own face again; after
    // a right click it stays, for what opens where the pointer is.
    template <typename Ready, typename Done>
    bool ClickUntil(int x, int y, Ready ready, Done done, int button = 1) {
        return Within(30000ms, [&] {
            if (ready()) {
                ClickAt(x, y, button);
                if (button == 1) MoveTo(600, 40);
            }
            return Within(5000ms, done);
        });
    }
    // Clicks the splash pictures away until the main menu shows: a loaded machine may take a while
    // to bring each picture up.
    bool ReachMenu() {
        return Within(40000ms, [&] {
            ClickAt(600, 40);
            return OnMenu(Shot());
        });
    }
    // The heads-up display's bar at the bottom, once the level's intro and its letter box are over.
    bool HudWithin() {
        return Within(60000ms, [&] {
            const std::string shot = Shot();
            return shot.size() == 640u * 480u * 3u && Near(At(shot, 140, 470), datakit::kHudBarRgb);
        });
    }
    // Holds the modifiers (xdotool names, "ctrl+alt") and taps key until done says the game saw it:
    // the game looks at the modifiers in the tick that sees the key go down, which a loaded machine
    // may run long after the key.
    template <typename Done>
    bool ChordUntil(const std::string& modifiers, const std::string& key, Done done) {
        xvfb->Xdotool("windowfocus " + window);
        xvfb->Xdotool("keydown " + modifiers);
        std::this_thread::sleep_for(200ms);
        xvfb->Xdotool("key " + key);
        const bool seen = Within(15000ms, done);
        xvfb->Xdotool("keyup " + modifiers);
        return seen;
    }
    void PressEscape() {
        xvfb->Xdotool("windowfocus " + window);
        xvfb->Xdotool("key Escape");
        std::this_thread::sleep_for(300ms);
    }
    // The pause menu is up: its Quit Park button, where the pointer never rests, in its normal colour.
    bool Paused() { return OnButton(Shot(), datakit::kPauseAbort); }
    bool PausedWithin(bool expected) { return Within(8000ms, [&] { return Paused() == expected; }); }
    bool MenuWithin() { return Within(15000ms, [&] { return OnMenu(Shot()); }); }
    // A button of the question in the middle of the screen, where the screen shows it.
    static datakit::ButtonPlace QuestionButton(const datakit::ButtonPlace& b) {
        const int qx = 320 - datakit::kConfirmationWidth / 2, qy = 240 - datakit::kConfirmationHeight / 2;
        return {b.sprite, "", qx + b.left, qy + b.top, qx + b.right, qy + b.bottom};
    }
    static datakit::ButtonPlace QuestionYes() { return QuestionButton(datakit::kConfirmationYes); }
    static datakit::ButtonPlace QuestionNo() { return QuestionButton(datakit::kConfirmationNo); }
    // The question is up: its Yes button shows inside its white frame (a screen under it may have
    // a button where Yes stands).
    bool Asking() {
        const std::string shot = Shot();
        const int frameX = 320 - datakit::kConfirmationWidth / 2 + 2;
        return OnButton(shot, QuestionYes()) && Near(At(shot, frameX, 240), 0xF8F8F8);
    }
    // Yes, once the question shows it, until the question is gone.
    void AnswerYes() {
        const datakit::ButtonPlace yes = QuestionYes();
        ASSERT_TRUE(Within(10000ms, [&] { return Asking(); })) << Log();
        ASSERT_TRUE(ClickUntil(CentreX(yes), CentreY(yes), [&] { return Asking(); }, [&] { return !Asking(); }))
            << Log();
    }
    // Escape, Quit Park and Yes: the main menu comes back and the game goes on.
    void QuitThroughThePauseMenu() {
        PressEscape();
        ASSERT_TRUE(PausedWithin(true));
        ClickAt(CentreX(datakit::kPauseAbort), CentreY(datakit::kPauseAbort));
        ASSERT_NO_FATAL_FAILURE(AnswerYes());
        EXPECT_TRUE(MenuWithin()) << Log();
        EXPECT_EQ(testsupport::ExitStatus(game), -1) << "the game ended\n" << Log();
    }

    // The tool, then its first category and the item of that category's strip at itemX open the
    // buying dialog; its Build button buys into the hand. The purchase line of the log, or empty.
    std::string Buy(int toolX, int itemX, int buildX) {
        const size_t before = Count("Bought '");
        // A click the game takes late must not lead to a second purchase: each try waits for it.
        auto bought = [&] { return Count("Bought '") > before; };
        for (int attempt = 0; attempt < 3 && !bought(); ++attempt) {
            ClickAt(toolX, 20);
            MoveTo(toolX - 1, 70, 600ms);
            MoveTo(itemX - 14, 67, 200ms);
            MoveTo(itemX, 67, 800ms);
            ClickAt(buildX, 243);
            Within(5000ms, bought);
        }
        const std::string log = Log();
        const size_t at = log.rfind("Bought '");
        return Count("Bought '") > before ? log.substr(at, log.find('\n', at) - at) : std::string();
    }
    // The held piece goes down at the first of the places where it may; false when none took it.
    bool Place(std::initializer_list<std::pair<int, int>> places) {
        for (const auto& [x, y] : places) {
            const size_t before = Count("Placed Skatable Section ID");
            MoveTo(x, y, 800ms);
            ClickAt(x, y);
            // A click at the next place would pick up the piece put down late. A place that does
            // not take the piece says nothing: a loaded game answers a click well within this.
            if (Within(3000ms, [&] { return Count("Placed Skatable Section ID") > before; })) return true;
        }
        return false;
    }
    // Where the held piece went down: the first of the places that took it, or (-1, -1).
    std::pair<int, int> PlaceAtFirstOf(std::initializer_list<std::pair<int, int>> places) {
        for (const auto& at : places)
            if (Place({at})) return at;
        return {-1, -1};
    }

    static bool Near(uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 10) return false;
        return true;
    }
    static int CentreX(const datakit::ButtonPlace& p) { return (p.left + p.right) / 2; }
    static int CentreY(const datakit::ButtonPlace& p) { return (p.top + p.bottom) / 2; }
    // The button is drawn in its normal colour at its left edge.
    bool OnButton(const std::string& shot, const datakit::ButtonPlace& p) const {
        return shot.size() == 640u * 480u * 3u && Near(At(shot, p.left + 5, CentreY(p)), datakit::kButtonNormalRgb);
    }
    bool OnMenu(const std::string& shot) const {
        const datakit::ButtonPlace& exitButton = datakit::kMainMenuButtons[5];
        return shot.size() == 640u * 480u * 3u &&
               Near(At(shot, exitButton.left + 5, (exitButton.top + exitButton.bottom) / 2), datakit::kButtonNormalRgb);
    }
    int Coloured(const std::string& shot) const {
        int coloured = 0;
        for (int y = 60; y < 420; y += 20)
            for (int x = 60; x < 580; x += 20) coloured += At(shot, x, y) != 0;
        return coloured;
    }
    // Without a usable OpenGL device the level start says so in a box; OK goes on in software.
    // No window manager gives the focus back to the game: the test does.
    void DismissNoDeviceBox() {
        const std::string box = xvfb->FindWindow("Could not create D3D", 10ms);
        if (box.empty()) return;
        noDeviceBoxSeen = true;
        xvfb->Xdotool("windowfocus " + box);
        xvfb->Xdotool("key --window " + box + " Return");
        std::this_thread::sleep_for(200ms);
        xvfb->Xdotool("windowfocus " + window);
    }
    // A level is up once its grid has been built that many times and its scene fills the screen.
    bool LevelDrawn(size_t grids) {
        return Within(60000ms, [&] {
            DismissNoDeviceBox();
            const std::string shot = Shot();
            return Count("Grid Initialized:") >= grids && shot.size() == 640u * 480u * 3u && !OnMenu(shot) &&
                   Coloured(shot) > 200;
        });
    }
    // On the park choice: the parking lot is the list's ninth row, two steps down its scroll bar.
    void ChooseTheParkingLot() {
        ClickAt(30, 356);
        ClickAt(30, 356);
        ClickAt(150, 336);
    }
    // The game from its start to the first park drawn from the build camera.
    // choosePark, when given, picks the row on the park choice instead of the parking lot.
    void StartFirstPark(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv = {},
                        const std::function<void()>& choosePark = {}) {
        ASSERT_NO_FATAL_FAILURE(ClickStartOnThePark(arguments, extraEnv, choosePark));
        // The level loads behind its loading picture; then the park fills the screen.
        ASSERT_TRUE(LevelDrawn(1)) << Log();
    }
    // The game from its start to the Start button of Instant Action clicked on the chosen park.
    void ClickStartOnThePark(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv = {},
                             const std::function<void()>& choosePark = {}) {
        std::vector<std::string> args = {(folder / "Quarby_Core").string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        window = xvfb->StartWindowed(args, env, (folder / "game.log").string(), folder.string(), "RiverEvo",
                                     30000ms, game);
        ASSERT_FALSE(window.empty()) << Log();
        ASSERT_TRUE(ReachMenu()) << Log();

        const datakit::ButtonPlace& instant = datakit::kMainMenuButtons[0];
        ClickAt((instant.left + instant.right) / 2, (instant.top + instant.bottom) / 2 + 8);
        // The player's profile first: the first row, selected, plays.
        // A loaded machine may take a while to bring each screen up.
        ASSERT_TRUE(Within(10000ms, [&] { return OnButton(Shot(), datakit::kProfileOk); })) << Log();
        ClickAt(CentreX(datakit::kProfileOk), CentreY(datakit::kProfileOk));
        ASSERT_TRUE(Within(10000ms, [&] { return OnButton(Shot(), datakit::kInstantActionStart); })) << Log();
        if (choosePark) choosePark();
        else ChooseTheParkingLot();
        ClickAt(CentreX(datakit::kInstantActionStart), CentreY(datakit::kInstantActionStart));
    }

    // Screens, visitors and their popups.
    static bool Whole(const std::string& shot) { return shot.size() == 640u * 480u * 3u; }
    // Pixels of the rectangle that differ between two screenshots.
    int Changed(const std::string& a, const std::string& b, int x0, int y0, int x1, int y1) const {
        if (!Whole(a) || !Whole(b)) return 0;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += At(a, x, y) != At(b, x, y);
        return n;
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
    // The places where the park moved between two looks (the clock and the bars left out), the
    // most changed first: 16-pixel cells, their centres.
    std::vector<std::pair<int, int>> Moved(const std::string& a, const std::string& b) const {
        constexpr int kCell = 16;
        std::vector<std::pair<int, std::pair<int, int>>> cells;
        if (!Whole(a) || !Whole(b)) return {};
        for (int cy = 50 / kCell; cy < 420 / kCell; ++cy)
            for (int cx = 0; cx < 640 / kCell; ++cx) {
                int n = 0;
                for (int y = cy * kCell; y < (cy + 1) * kCell; ++y)
                    for (int x = cx * kCell; x < (cx + 1) * kCell; ++x) n += At(a, x, y) != At(b, x, y);
                if (n >= 3) cells.push_back({n, {cx * kCell + kCell / 2, cy * kCell + kCell / 2}});
            }
        std::sort(cells.begin(), cells.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
        std::vector<std::pair<int, int>> places;
        for (const auto& c : cells) places.push_back(c.second);
        return places;
    }
    // The park held still (Ctrl+Shift+P, held, with game debugging on): once two looks a moment
    // apart agree, that look.
    std::string Held() {
        std::string still;
        Within(10000ms, [&] {
            still = Shot();
            std::this_thread::sleep_for(300ms);
            return Moved(still, Shot()).empty();
        });
        return still;
    }
    // Right clicks where a visitor moved until its popup opens; anything else that opened is
    // closed again by the next right click. The park is held still from the look to the click,
    // and let go a moment between two looks to see what moves: on a loaded machine the
    // screenshots and the click take long, and a visitor walking on would be gone from where it
    // was seen.
    bool OpenASkaterPopup() {
        MoveTo(10, 300);
        xvfb->Xdotool("windowfocus " + window);
        xvfb->Xdotool("keydown ctrl+shift+p");
        bool open = false;
        for (int attempt = 0; attempt < 6 && !open; ++attempt) {
            const std::string first = Held();
            xvfb->Xdotool("keyup p");
            std::this_thread::sleep_for(400ms);
            xvfb->Xdotool("keydown p");
            const std::string second = Held();
            const std::vector<std::pair<int, int>> places = Moved(first, second);
            for (size_t i = 0; i < places.size() && i < 3 && !open; ++i) {
                const auto [x, y] = places[i];
                const std::string before = Shot();
                ClickAt(x, y, 3);
                // A loaded machine may show the popup a while after the click.
                open = Within(5000ms, [&] { return SkaterPopupOpen(); });
                if (!open && Changed(before, Shot(), 400, 60, 630, 400) > 5000) ClickAt(10, 300, 3);
                MoveTo(10, 300);
            }
        }
        xvfb->Xdotool("keyup p keyup shift keyup ctrl");
        return open;
    }

    testsupport::TempFolder temp;
    fs::path folder;
    int screenWidth = 640, screenHeight = 480;  // the virtual screen's
    std::unique_ptr<testsupport::VirtualDisplay> xvfb;
    std::string window;
    pid_t game = -1;
    bool noDeviceBoxSeen = false;
};

}  // namespace parktest
