// The real game without its data folder or with a broken main-menu bank: it tells the player
// which file is at fault, in a message box (stderr without a display) and a diagnostic, and ends
// with a failure instead of showing a black or frozen window.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/GameProcess.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ExitStatus;
using testsupport::ReadTextFile;

// Runs the built game in a temporary folder whose data is absent or holds a bad menu bank, and
// checks its exit code, its log and its error box. The base fixture copies the game and starts it
// with that folder as working directory, so relative data paths resolve there. The derived fixture
// adds a virtual display and has the game already waiting at its box when a test body begins. Both
// share the process id in game, which the tests reset to -1 once the exit has been collected, so
// that TearDown does not act on a finished process.
const char* const kMenuBank = "data/ui/mainscreen/main.bin";

class MissingData : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.Path();
        if (!testsupport::CopyGameInto(folder, false)) GTEST_SKIP() << "the game or its data is not built";
    }
    void TearDown() override { testsupport::StopProcess(game); }

    void Start(const std::vector<std::string>& env) {
        game = testsupport::StartProcess({(folder / "Quarby_Core").string()}, env,
                                         (folder / "game.log").string(), folder.string());
        ASSERT_GT(game, 0);
    }
    std::string Log() const { return ReadTextFile(folder / "game.log"); }
    // The temporary stream closes at the end of its statement, so the bytes are on disk before the
    // game is started.
    void PutMenuBank(const std::string& bytes) {
        fs::create_directories((folder / kMenuBank).parent_path());
        std::ofstream(folder / kMenuBank, std::ios::binary) << bytes;
    }

    testsupport::TempFolder temp;
    fs::path folder;
    pid_t game = -1;
};

TEST_F(MissingData, WithoutADisplayTheMessageGoesToStderrNamingTheFile) {
    const std::string bank = ReadTextFile(fs::path(QUARBY_BINARY_DIR) / "bin" / kMenuBank);
    // Half of the bank must not come out empty, because an empty string means that no bank is
    // written: 1001 bytes still leave 500 for the truncated case.
    ASSERT_GT(bank.size(), 1000u);
    struct Case {
        const char* name;
        bool dataFolder;
        std::string menuBank;  // empty: none
        std::string file;
        std::string diagnostic;
        std::string state;
    };
    // With no data folder the folder itself is blamed; once it exists, the bank is. An absent file
    // is reported as missing, one that is there but cannot be loaded as damaged.
    const Case cases[] = {
        {"no data folder", false, "", "data", "Error Loading File: 'data' - Check Path and File Exists!\n", "missing"},
        {"no menu bank", true, "", kMenuBank,
         std::string("Error Loading File: '") + kMenuBank + "' - Check Path and File Exists!\n", "missing"},
        {"truncated menu bank", true, bank.substr(0, bank.size() / 2), kMenuBank,
         std::string("Damaged Data File: '") + kMenuBank + "' - Cannot Be Loaded!\n", "damaged"},
        {"garbage for a menu bank", true, std::string(4096, '\xA5'), kMenuBank,
         std::string("Damaged Data File: '") + kMenuBank + "' - Cannot Be Loaded!\n", "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing, or the bank of the case before would still be there.
        fs::remove_all(folder / "data");
        if (c.dataFolder) fs::create_directory(folder / "data");
        if (!c.menuBank.empty()) PutMenuBank(c.menuBank);
        Start({"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
        const int code = ExitStatus(game, 30s);
        EXPECT_EQ(code, 1) << Log();
        // Still running after the wait: game keeps its id so that TearDown stops it.
        if (code == -1) return;
        game = -1;
        const std::string log = Log();
        EXPECT_NE(log.find(c.diagnostic), std::string::npos) << log;
        // The player's message gives the full path, while the diagnostic above keeps the relative
        // one.
        EXPECT_NE(log.find("Error: The game cannot go on: \"" + (folder / c.file).string() + "\" is " + c.state + "."),
                  std::string::npos) << log;
        EXPECT_NE(log.find("Program should quit normally now...\n"), std::string::npos) << log;
    }
}

class MissingDataOnADisplay : public MissingData {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!testsupport::Installed(tool)) GTEST_SKIP() << tool << " is not installed";
        MissingData::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before a display and a game are started.
        if (IsSkipped()) return;
        display = std::make_unique<testsupport::VirtualDisplay>(640, 480);
        ASSERT_TRUE(display->Running());
        Start({display->Variable(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
        box = display->FindWindow("Error", 20s, game);
        ASSERT_FALSE(box.empty()) << Log();
    }
    void TearDown() override {
        // The game is a client of the display, so it is stopped first.
        MissingData::TearDown();
        display.reset();
    }

    std::unique_ptr<testsupport::VirtualDisplay> display;
    std::string box;
};

TEST_F(MissingDataOnADisplay, AMessageBoxWaitsForThePlayerAndTheProgramThenEnds) {
    EXPECT_EQ(ExitStatus(game), -1) << "the program must wait for the box";
    // The box is drawn: its face is not the black of an empty screen.
    const std::string pixels = display->Screenshot(box, folder / "box.rgb");
    ASSERT_GE(pixels.size(), 3u);
    size_t lit = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
    // There are three bytes to a pixel, so a sixth of the bytes is half of the pixels: 90000 bytes
    // are 30000 pixels, of which more than 15000 must not be black.
    EXPECT_GT(lit, pixels.size() / 6);
    EXPECT_NE(Log().find("Error Loading File: 'data' - Check Path and File Exists!\n"), std::string::npos) << Log();

    // The key goes to the focused window, so the box needs the focus first.
    display->Xdotool("windowfocus " + box);
    display->Xdotool("key Return");
    EXPECT_EQ(ExitStatus(game, 10s), 1) << Log();
    game = -1;
}

TEST_F(MissingDataOnADisplay, ATerminationSignalEndsTheProgramAndTakesItsBoxAlong) {
    kill(game, SIGTERM);
    // SIGTERM is 15, so the expected code is 143.
    EXPECT_EQ(ExitStatus(game, 10s), 128 + SIGTERM) << Log();
    game = -1;
    bool gone = false;
    // The window may take a moment to go: up to 100 looks, 50 ms apart, allow it about five
    // seconds.
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = display->FindWindow("Error", 0ms).empty();
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << "the box outlived the program";
}

}  // namespace
