// A new player under a virtual X server: makes a profile, starts instant action, buys a piece,
// saves the park from the pause menu, quits to the menu, loads the park again and finds it as it
// was; then changes a setting and, after a restart, finds the setting again and loads the park as
// it was once more. The profile made is the one selected, and the default row stays listed beside
// it. The saved file, the profile and "settings.dat" are checked on disk as well as the screens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/ParkUnderXvfb.h"
#include "tools/datakit/Layout.h"
#include "tools/datakit/PlayScreens.h"
#include "tools/datakit/ProfileScreens.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kShotBytes = 640 * 480 * 3;

uint32_t Word(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

float Float(const std::string& bytes, size_t at) {
    float v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class ProfileUnderXvfb : public parktest::LevelUnderXvfb {
protected:
    void Start() {
        window = xvfb->StartWindowed({(folder / "Quarby_Core").string()}, {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
                                     (folder / "game.log").string(), folder.string(), "RiverEvo", 30000ms, game);
        ASSERT_FALSE(window.empty()) << Log();
        ASSERT_TRUE(ReachMenu()) << Log();
    }
    void Click(const datakit::ButtonPlace& p) { ClickAt((p.left + p.right) / 2, (p.top + p.bottom) / 2); }
    void Type(const std::string& text) {
        xvfb->Xdotool("type --delay 80 " + text);
        std::this_thread::sleep_for(300ms);
    }
    void Key(const std::string& key) {
        xvfb->Xdotool("key " + key);
        std::this_thread::sleep_for(300ms);
    }
    // The button stands in its normal colour at its left edge.
    bool Shows(const datakit::ButtonPlace& p, uint32_t rgb = datakit::kButtonNormalRgb) {
        const std::string shot = Shot();
        return shot.size() == size_t(kShotBytes) && Near(At(shot, p.left + 5, (p.top + p.bottom) / 2), rgb);
    }
    // Clicks the button until the game answers, each time only while it still stands there.
    template <typename Done>
    bool Press(const datakit::ButtonPlace& p, Done done) {
        return ClickUntil((p.left + p.right) / 2, (p.top + p.bottom) / 2, [&] { return Shows(p); }, done);
    }
    bool WaitFor(const datakit::ButtonPlace& p) { return Within(15000ms, [&] { return Shows(p); }); }
    bool WaitForFile(const fs::path& path) { return Within(15000ms, [&] { return fs::exists(path); }); }
    // The park fills the screen once its grid is built.
    bool WaitForPark(size_t grids) {
        return Within(60000ms, [&] { return Count("Grid Initialized:") >= grids && Shows({"", "", 4, 3, 45, 36}); });
    }
    // The heads-up display's money, as drawn.
    std::string MoneyBox() {
        std::this_thread::sleep_for(500ms);
        const std::string shot = Shot();
        std::string box;
        if (shot.size() != size_t(kShotBytes)) return box;
        for (int y = 444; y < 461; ++y) box.append(shot, (size_t(y) * 640 + 356) * 3, 60 * 3);
        return box;
    }
    // The heads-up display's park rating, as drawn.
    std::string RatingBox() {
        const std::string shot = Shot();
        std::string box;
        if (shot.size() != size_t(kShotBytes)) return box;
        for (int y = 444; y < 458; ++y) box.append(shot, (size_t(y) * 640 + 420) * 3, 80 * 3);
        return box;
    }
    // From the open pause menu: Quit Park, yes, and the main menu is back.
    void QuitToMenu() {
        ASSERT_TRUE(WaitFor(datakit::kPauseAbort)) << Log();
        ASSERT_TRUE(Press(datakit::kPauseAbort, [&] { return Asking(); })) << Log();
        ASSERT_NO_FATAL_FAILURE(AnswerYes());
        ASSERT_TRUE(WaitFor(datakit::kMainMenuButtons[5])) << Log();
    }
    // The list's highlight lies behind the row.
    bool RowSelected(int row) {
        const std::string shot = Shot();
        return shot.size() == size_t(kShotBytes) &&
               Near(At(shot, datakit::kProfileListLeft + 200, datakit::kProfileListTop + 12 + 24 * row), 0x3366CC);
    }
    // The row's name is drawn: yellow letters inside the row.
    bool RowHasText(int row) {
        const std::string shot = Shot();
        if (shot.size() != size_t(kShotBytes)) return false;
        int letters = 0;
        for (int y = datakit::kProfileListTop + 6 + 24 * row; y < datakit::kProfileListTop + 20 + 24 * row; ++y)
            for (int x = datakit::kProfileListLeft + 6; x < datakit::kProfileListLeft + 120; ++x)
                letters += (At(shot, x, y) >> 16) > 150 && (At(shot, x, y) & 0xFF) < 100;
        return letters > 20;
    }
    // Through the profile screen to the selected profile's row and on.
    void ChooseProfile(int row) {
        ASSERT_TRUE(WaitFor(datakit::kProfileOk)) << Log();
        ClickAt(datakit::kProfileListLeft + 60, datakit::kProfileListTop + 12 + 24 * row);
        Click(datakit::kProfileOk);
    }
    // From the main menu: Load Park, the profile, the saved game's row and Load; the park comes
    // back as it was saved: every section of the file, the funbox drawn where the empty park
    // showed floor, the same rating.
    void ExpectTheSavedPark(size_t grids, const std::string& file, const std::string& freshPark,
                            const std::string& rating) {
        Click(datakit::kMainMenuButtons[2]);
        // The default row is still offered beside the new profile, and is a profile of its own now.
        ASSERT_TRUE(WaitFor(datakit::kProfileOk)) << Log();
        EXPECT_TRUE(RowHasText(0) && RowHasText(1));
        EXPECT_FALSE(RowHasText(2));
        EXPECT_TRUE(fs::exists(folder / "profiles/DefaultSkater/DefaultSkater.prf"));
        ASSERT_NO_FATAL_FAILURE(ChooseProfile(1));
        ASSERT_TRUE(WaitFor(datakit::kLoadLoad)) << Log();
        ClickAt(400, datakit::kLoadListTop + 12);
        Click(datakit::kLoadLoad);
        ASSERT_TRUE(WaitForPark(grids)) << Log();
        EXPECT_EQ(Count("refused"), 0u) << Log();
        // The sections are relit after the grid comes up: a loaded machine may log it a moment later.
        EXPECT_TRUE(Within(10000ms, [&] { return Log().find("Done Updating Lights On Sections") != std::string::npos; }))
            << Log();
        EXPECT_NE(Log().find("Updating Lights On " + std::to_string(Word(file, 16)) + " Sections"), std::string::npos)
            << Log();
        const std::string loaded = Shot();
        int changed = 0;
        for (int y = 150; y < 330; y += 4)
            for (int x = 200; x < 440; x += 4) changed += !Near(At(loaded, x, y), At(freshPark, x, y));
        // A funbox covers a score of the points looked at.
        EXPECT_GT(changed, 10) << "no piece drawn in the loaded park";
        EXPECT_TRUE(Within(20000ms, [&] { return RatingBox() == rating; })) << "the loaded park shows another rating";
    }

};

TEST_F(ProfileUnderXvfb, ANewPlayerSavesAParkLoadsItAgainAndAfterARestartKeepsASettingAndThePark) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // A new profile through the naming dialog; Return accepts the typed name.
    Click(datakit::kMainMenuButtons[0]);
    ASSERT_TRUE(WaitFor(datakit::kProfileNew)) << Log();
    Click(datakit::kProfileNew);
    ASSERT_TRUE(WaitFor(datakit::kNamingOk)) << Log();
    for (int i = 0; i < 16; ++i) xvfb->Xdotool("key BackSpace");
    Type("tester");
    Key("Return");
    const fs::path profile = folder / "profiles/tester/tester.prf";
    ASSERT_TRUE(WaitForFile(profile)) << Log();
    const std::string prf = testsupport::ReadTextFile(profile);
    ASSERT_EQ(prf.size(), 24u + 4 * 10);
    EXPECT_EQ(Word(prf, 0), 1u);
    EXPECT_EQ(Word(prf, 4), 15u);
    EXPECT_EQ(Word(prf, 16), 10u);
    EXPECT_TRUE(fs::is_directory(folder / "profiles/tester/saved_games"));
    // The list shows the default row, then the new profile, which is selected: Play goes on with it.
    EXPECT_TRUE(Within(5000ms, [&] { return RowSelected(1) && !RowSelected(0); })) << Log();
    Click(datakit::kProfileOk);

    // Instant action in the parking lot, as every park is started.
    ASSERT_TRUE(WaitFor(datakit::kInstantActionStart)) << Log();
    ClickAt(30, 356);
    ClickAt(30, 356);
    ClickAt(150, 336);
    Click(datakit::kInstantActionStart);
    ASSERT_TRUE(WaitForPark(1)) << Log();
    const std::string fresh = MoneyBox();
    const std::string freshPark = Shot();
    // A funbox from the build menu: tool, category, item, the dialog's build button. A park of one
    // piece that small holds no visitors, so its rating stays as it was saved.
    const size_t purchases = Count("Bought '");
    auto purchased = [&] { return Count("Bought '") > purchases; };
    // A click the game takes late must not lead to a second purchase: each try waits for it.
    for (int attempt = 0; attempt < 3 && !purchased(); ++attempt) {
        ClickAt(25, 20);
        MoveTo(22, 105, 600ms);
        ClickAt(22, 105);
        MoveTo(108, 107, 600ms);
        ClickAt(108, 107);
        // The dialog is up when its build button covers the floor.
        Within(5000ms, [&] { return !Near(At(Shot(), 251, 284), At(freshPark, 251, 284)); });
        ClickAt(251, 284);
        Within(5000ms, purchased);
    }
    ASSERT_TRUE(purchased()) << "nothing was bought\n" << Log();
    xvfb->Xdotool("mousemove --window " + window + " 300 200");
    std::string bought;
    ASSERT_TRUE(Within(10000ms, [&] { return (bought = MoneyBox()) != fresh && !bought.empty(); }))
        << "the money did not change\n" << Log();
    // Put down on the floor: a piece still in the hand is handed back when the menu opens.
    const size_t groupings = Count("Strong Connectivity: End");
    ASSERT_TRUE(Place({{220, 230}, {250, 200}, {200, 260}})) << "the funbox was not put down\n" << Log();

    // The rating once the new piece is counted: the grid's groups are worked out over the frames
    // after it goes down, and the display shows the outcome a frame later.
    ASSERT_TRUE(Within(20000ms, [&] { return Count("Strong Connectivity: End") > groupings; })) << Log();
    std::string rating;
    ASSERT_TRUE(Within(10000ms, [&] {
        rating = RatingBox();
        std::this_thread::sleep_for(500ms);
        return !rating.empty() && RatingBox() == rating;
    }));

    // The tool bar's menu button opens the pause menu; Save opens the save screen.
    ClickAt(245, 20);
    ASSERT_TRUE(WaitFor(datakit::kPauseSave)) << Log();
    ASSERT_TRUE(Press(datakit::kPauseSave, [&] { return Shows(datakit::kSaveSave); })) << Log();
    ClickAt(datakit::kSaveNameLeft + 60, datakit::kSaveNameTop + 10);
    Type("mypark");
    const fs::path saved = folder / "profiles/tester/saved_games/mypark.sav";
    ASSERT_TRUE(Press(datakit::kSaveSave, [&] { return fs::exists(saved); })) << Log();
    const std::string file = testsupport::ReadTextFile(saved);
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(Word(file, 0), 0u);
    EXPECT_EQ(Word(file, 4), 0x7u);  // sections, skaters and the park's state: no challenge runs
    EXPECT_EQ(Word(file, 12), 0xFFFFFFFFu);
    EXPECT_GE(Word(file, 16), 2u);  // the terrain and the funbox at least
    const uint32_t level = Word(file, 8);

    // Saved again: the name field offers the park's own name, and writing over its file asks
    // first. No keeps the file and the screen; Yes writes it.
    ASSERT_TRUE(WaitFor(datakit::kPauseSave)) << Log();
    ASSERT_TRUE(Press(datakit::kPauseSave, [&] { return Shows(datakit::kSaveSave); })) << Log();
    const auto written = fs::last_write_time(saved);
    ASSERT_TRUE(Press(datakit::kSaveSave, [&] { return Asking(); })) << Log();
    const datakit::ButtonPlace no = QuestionNo();
    ASSERT_TRUE(ClickUntil(CentreX(no), CentreY(no), [&] { return Asking(); }, [&] { return !Asking(); })) << Log();
    EXPECT_TRUE(WaitFor(datakit::kSaveSave)) << "No closed the save screen";
    EXPECT_EQ(fs::last_write_time(saved), written) << "No wrote the park";
    ASSERT_TRUE(Press(datakit::kSaveSave, [&] { return Asking(); })) << Log();
    ASSERT_NO_FATAL_FAILURE(AnswerYes());
    EXPECT_TRUE(Within(10000ms, [&] { return fs::last_write_time(saved) != written; })) << "Yes did not write the park";
    EXPECT_EQ(testsupport::ReadTextFile(saved).size(), file.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(saved.parent_path()), fs::directory_iterator()), 1)
        << "the park went to another file";

    // Quit the park, then Load Park through the profile screen.
    ASSERT_NO_FATAL_FAILURE(QuitToMenu());
    ASSERT_NO_FATAL_FAILURE(ExpectTheSavedPark(2, file, freshPark, rating));
    // The park's state carries the name it was saved under.
    EXPECT_NE(file.find("mypark.sav"), std::string::npos);
    EXPECT_EQ(Word(testsupport::ReadTextFile(saved), 8), level);

    // Back to the menu; the options: music at its second step.
    Key("Escape");
    ASSERT_NO_FATAL_FAILURE(QuitToMenu());
    Click(datakit::kMainMenuButtons[3]);
    ASSERT_TRUE(WaitFor(datakit::kSettingsOk)) << Log();
    const datakit::ButtonPlace& music2 = datakit::kSettingsButtons[18 - 2];
    Click(music2);
    Click(datakit::kSettingsOk);
    ASSERT_TRUE(WaitFor(datakit::kMainMenuButtons[5])) << Log();
    const std::string settings = testsupport::ReadTextFile(folder / "settings.dat");
    ASSERT_GE(settings.size(), 88u);
    EXPECT_FLOAT_EQ(Float(settings, 60), 0.4f);

    // After a restart the settings screen shows the choice again, and the file still holds it.
    Click(datakit::kMainMenuButtons[5]);
    EXPECT_EQ(testsupport::ExitStatus(game, 15000ms), 0) << Log();
    game = -1;
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_FLOAT_EQ(Float(testsupport::ReadTextFile(folder / "settings.dat"), 60), 0.4f);
    Click(datakit::kMainMenuButtons[3]);
    ASSERT_TRUE(WaitFor(datakit::kSettingsOk)) << Log();
    xvfb->Xdotool("mousemove --window " + window + " 620 10");
    const datakit::ButtonPlace& music3 = datakit::kSettingsButtons[19 - 2];
    EXPECT_TRUE(Within(5000ms, [&] { return !Shows(music2) && Shows(music3); }))
        << "the stored music volume selects no button";
    // The profile is still there, with the saved game beside it, and the park loads in this run
    // as it did in the one that saved it.
    EXPECT_TRUE(fs::exists(profile));
    EXPECT_TRUE(fs::exists(saved));
    Click(datakit::kSettingsOk);
    ASSERT_TRUE(WaitFor(datakit::kMainMenuButtons[5])) << Log();
    ASSERT_NO_FATAL_FAILURE(ExpectTheSavedPark(1, file, freshPark, rating));
    EXPECT_EQ(testsupport::ReadTextFile(saved), file);
}

// A profile and a saved park that cannot be used: Play and Load each bring up a box that names the
// cause, the player stays on his screen, and neither file is touched.
TEST_F(ProfileUnderXvfb, ADamagedProfileAndAShortSaveAreRefusedInABoxThatSaysWhy) {
    const std::string damaged("\1\0\0\0\17\0\0\0", 8);  // version 1, then cut short
    const std::string shortSave(10, '\0');
    const std::string whole = std::string("\1\0\0\0\17\0\0\0", 8) + std::string(16, '\0');
    fs::create_directories(folder / "profiles/Ana");
    fs::create_directories(folder / "profiles/Bob/saved_games");
    std::ofstream(folder / "profiles/Ana/Ana.prf", std::ios::binary) << damaged;
    std::ofstream(folder / "profiles/Bob/Bob.prf", std::ios::binary) << whole;
    std::ofstream(folder / "profiles/Bob/saved_games/stub.sav", std::ios::binary) << shortSave;
    ASSERT_NO_FATAL_FAILURE(Start());
    // Answers the box of that title with Return, once it is drawn and not the black of a bare window.
    auto answerBox = [&](const std::string& title) {
        const std::string box = xvfb->FindWindow(title, 10000ms, game);
        if (box.empty()) return false;
        bool drawn = false;
        for (int i = 0; i < 20 && !drawn; ++i) {
            const std::string pixels = xvfb->Screenshot(box, folder / "box.rgb");
            size_t lit = 0;
            for (size_t p = 0; p + 2 < pixels.size(); p += 3) lit += (pixels[p] | pixels[p + 1] | pixels[p + 2]) != 0;
            drawn = pixels.size() > 3 && lit > pixels.size() / 6;
            if (!drawn) std::this_thread::sleep_for(100ms);
        }
        xvfb->Xdotool("windowfocus " + box);
        xvfb->Xdotool("key --window " + box + " Return");
        std::this_thread::sleep_for(300ms);
        xvfb->Xdotool("windowfocus " + window);
        MoveTo(600, 40);  // off the button, which shows its normal face again
        return drawn;
    };

    Click(datakit::kMainMenuButtons[2]);
    ASSERT_NO_FATAL_FAILURE(ChooseProfile(0));
    EXPECT_TRUE(answerBox("Profile")) << Log();
    EXPECT_NE(Log().find("Profile '" + (folder / "profiles/Ana/Ana.prf").string() + "' cannot be read: it is cut short."),
              std::string::npos)
        << Log();
    // Still on the profile screen: the other profile goes on to its saved parks.
    ASSERT_NO_FATAL_FAILURE(ChooseProfile(1));
    ASSERT_TRUE(WaitFor(datakit::kLoadLoad)) << Log();
    ClickAt(400, datakit::kLoadListTop + 12);
    Click(datakit::kLoadLoad);
    EXPECT_TRUE(answerBox("Load Park")) << Log();
    EXPECT_NE(Log().find("Saved game 'stub' refused: it is shorter than the header of a saved park."), std::string::npos)
        << Log();
    EXPECT_TRUE(WaitFor(datakit::kLoadLoad)) << Log();
    EXPECT_EQ(Count("Grid Initialized:"), 0u) << Log();
    EXPECT_EQ(testsupport::ReadTextFile(folder / "profiles/Ana/Ana.prf"), damaged);
    EXPECT_EQ(testsupport::ReadTextFile(folder / "profiles/Bob/saved_games/stub.sav"), shortSave);
}

}  // namespace
