/*
 * Feeds characters one event at a time to the debug-word detector and reads back which of the
 * three mode flags came on. The detector's progress through a word, the flags, the access words
 * and the message hook are global, so the engine state is reset around each test. A second route
 * to the same flags is the process command line, which is searched when the flags are reset. The
 * case-blind search is tested by itself at the end.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/core/CommandLine.h"
#include "engine/runtime/DebugWords.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/Settings.h"
#include "platform/DebugOutput.h"
#include "platform/Window.h"
#include "tests/support/EngineState.h"

namespace {

class DebugWords : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { Fresh(); }
    static void Fresh() { testsupport::ResetEngineState(); }
    // Each character arrives as the typed-key event the input manager queues.
    static void Type(const std::string& text) {
        // The key code in x is the capital letter and y carries the character as typed. The cast
        // to unsigned char matters because toupper is undefined for negative values.
        for (char c : text) {
            InputEvent e;
            e.action = 0;
            e.x = float(std::toupper(static_cast<unsigned char>(c)));
            e.y = float(static_cast<unsigned char>(c));
            e.value = 1.0f;
            DetectDebugWords(e);
        }
    }
    // One place per flag in the order engine, game, cheats, with a dash for off: "EGC" is all
    // three and "--C" cheats alone.
    static std::string Flags() {
        return std::string(DebugEngineOn ? "E" : "-") + (DebugGameOn ? "G" : "-") + (CheatsOn ? "C" : "-");
    }
};

TEST_F(DebugWords, TypedSequencesSwitchOnTheirModes) {
    struct Case {
        const char* typed;
        const char* flags;
    };
    const std::vector<Case> cases = {
        {"framewizard", "E--"},              // small letters
        {"FRAFrameWizard", "E--"},           // a fresh first letter restarts the word
        {"HHushMode", "EGC"},                // a doubled letter counts once
        {"PlayProbe", "-G-"},
        {"LetMeWinOne", "--C"},
        {"FrameWizar", "---"},               // one letter short
        {"FrameXWizard", "---"},             // a wrong letter in the middle
        {"xxFrameWizardyy", "E--"},
        {"HushModeFrameWizard", "EGC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A half-typed word would otherwise carry over into the next case, as would flags that are
        // already on.
        Fresh();
        Type(c.typed);
        EXPECT_EQ(Flags(), c.flags);
    }
}

TEST_F(DebugWords, CompletedWordsAnnounceThemselves) {
    std::vector<std::string> shown;
    SetDebugWordMessageHook([&shown](const char* text) { shown.push_back(text); });
    platform::DebugCapture capture;
    Type("HushMode");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "All debugging enabled.");
    // The hook gets the bare text, while the debug output gets the same text with a line end.
    EXPECT_EQ(capture.Text(), "All debugging enabled.\n");
    // The engine word still announces itself though its flag is already on.
    Type("FrameWizard");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("ngine"), std::string::npos);
    Type("LetMeWinOne");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], "Cheats enabled.");
}

// The three foreign events arrive in the middle of a word. If one of them counted as a wrong
// letter, the progress made by "Fra" would be lost and "meWizard" could not complete the word.
TEST_F(DebugWords, OnlyTypedCharactersCount) {
    InputEvent arrow;  // a key without a character
    arrow.action = 0;
    arrow.x = float(platform::VK_LEFT);
    arrow.y = 0.0f;
    InputEvent bound;  // a bound action carrying a letter's codes
    bound.action = 63;
    bound.x = 'R';
    bound.y = 'r';
    InputEvent high;
    high.y = 200.0f;
    Type("Fra");
    DetectDebugWords(arrow);
    DetectDebugWords(bound);
    DetectDebugWords(high);
    Type("meWizard");
    EXPECT_EQ(Flags(), "E--");
}

TEST_F(DebugWords, OneEventSeenByEveryLayerCountsOnce) {
    // The world hands each event to the detector once per layer it visits.
    for (char c : std::string("PlayProbe")) {
        InputEvent e;
        // Only the character is filled in, which is enough for the detector.
        e.y = float(c);
        // The second and third call bring the letter that has just been matched, which is passed
        // over like the doubled letter in "HHushMode".
        for (int layer = 0; layer < 3; ++layer) DetectDebugWords(e);
    }
    EXPECT_EQ(Flags(), "-G-");
}

TEST_F(DebugWords, CommandLineWordSwitchesAllOnAtWorldStart) {
    const std::vector<std::pair<const char*, bool>> lines = {
        {"/games/Quarby_Core hushmode", true},
        {"/games/Quarby_Core -xhushmodey", true},  // inside another word too
        {"/games/Quarby_Core HUSHMODE pvs 5", true},
        {"/games/Quarby_Core hushmod", false},
        {"", false},
    };
    for (const auto& [line, on] : lines) {
        SCOPED_TRACE(line);
        SetProcessCommandLine(line);
        // The reset is what looks at the command line, so the line has to be set before it.
        ResetDebugFlags();
        EXPECT_EQ(Flags(), on ? "EGC" : "---");
    }
}

TEST_F(DebugWords, AccessWordsComeFromTheSettingsTable) {
    // The new word replaces the old one at once, and it is matched without regard to case: "zap"
    // completes "Zap".
    GetDebugAccessWords().engine = "Zap";
    Type("FrameWizard");
    EXPECT_EQ(Flags(), "---");
    Type("zap");
    EXPECT_EQ(Flags(), "E--");
}

TEST_F(DebugWords, CompletingAWordClearsTheLettersPressedMarks) {
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    ASSERT_NE(platform::CreateMainWindow("t", 640, 480, nullptr), nullptr);
    // Each key goes down and up again, because the mark tested here outlasts the release. Q is the
    // control that must keep its mark.
    for (uint32_t vk : {uint32_t('P'), uint32_t('L'), uint32_t('Q')}) {
        platform::InjectKeyDown(vk);
        platform::InjectKeyUp(vk);
    }
    platform::PumpEvents();
    Type("PlayProbe");
    EXPECT_FALSE(platform::WasKeyPressed('P'));
    EXPECT_FALSE(platform::WasKeyPressed('L'));
    EXPECT_TRUE(platform::WasKeyPressed('Q'));  // not a letter of any word
}

TEST(FindNoCase, FindsTheFirstPositionIgnoringCase) {
    EXPECT_EQ(FindNoCase("abcHUSHmode", "hushmode"), 3u);
    // The first "hush" is only a partial match, so the search has to go on to position 5.
    EXPECT_EQ(FindNoCase("hush hushmode", "HushMode"), 5u);
    EXPECT_EQ(FindNoCase("hushmod", "hushmode"), std::string::npos);
    EXPECT_EQ(FindNoCase("", "a"), std::string::npos);
    // A null on either side counts as not found.
    EXPECT_EQ(FindNoCase(nullptr, "a"), std::string::npos);
    EXPECT_EQ(FindNoCase("a", nullptr), std::string::npos);
}

}  // namespace
