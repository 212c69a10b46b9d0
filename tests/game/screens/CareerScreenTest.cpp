// The career screen: the challenge list file and what it lists, the map's pictures, moving
// between locations, locked locations, the profile's location, and the start's refusals.
#include "game/screens/CareerScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ParkScreenTestSupport.h"
#include "engine/core/DebugFlags.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/play/ChallengeLogic.h"
#include "game/screens/MainScreen.h"
#include "platform/DebugOutput.h"
#include "platform/Ini.h"
#include "platform/Window.h"
#include "tests/support/HeadlessGame.h"

namespace {

using namespace screentest;

// The match is by exact spelling and case: "obstacle" gives 7, while "Obstacle", an unknown word
// and an empty string give 0, the same kind as "flag". A misspelt keyword in a list therefore
// reads as a flag challenge and not as an error.
TEST(ChallengeListFile, KeywordsAreExactAndTheListNumberComesFromTheParameters) {
    struct Case {
        const char* keyword;
        int32_t kind;
    };
    for (const Case& c : {Case{"flag", 0}, Case{"threestar", 1}, Case{"fourstar", 2}, Case{"fivestar", 3},
                          Case{"follow", 4}, Case{"exhibition", 5}, Case{"money", 6}, Case{"obstacle", 7},
                          Case{"gemhunter", 8}, Case{"Obstacle", 0}, Case{"skate", 0}, Case{"", 0}})
        EXPECT_EQ(ChallengeKindOfKeyword(c.keyword), c.kind) << c.keyword;

    struct Number {
        int32_t kind;
        const char* params;
        int32_t number;
    };
    // The kind decides which part of the parameters is the number. Kinds 5, 6 and 8 take the
    // leading one, so "60,10" gives 60 and " 3rd" gives 3, with the space and the trailing letters
    // ignored. Kind 7 takes the second value, after a comma or a line break, so "120,25" gives 25
    // and "120" alone gives 0.
    for (const Number& n : {Number{6, "15000", 15000}, Number{5, " 3rd", 3}, Number{7, "120,25", 25},
                            Number{7, "120\n30", 30}, Number{7, "120", 0}, Number{6, "", 0}, Number{6, "abc", 0},
                            Number{8, "60,10", 60}})
        EXPECT_EQ(ChallengeListNumber(n.kind, n.params), n.number) << n.params;
}

class ChallengeListRead : public ::testing::Test {
protected:
    // Profile files are read through a cache, so it is emptied before a test to keep the lists of
    // earlier tests out of this one.
    void SetUp() override { platform::ClearProfileCache(); }
    std::string Write(const std::string& text) {
        // The file name is the same on each call, so a second Write in one test replaces the first
        // list. Read the earlier list before writing the next, and keep the cache clearing after
        // the write, or the next read could still see the old text.
        folder.Put("challenge_list.ini", text);
        platform::ClearProfileCache();
        return folder / "challenge_list.ini";
    }
    testsupport::TempFolder folder;
};

TEST_F(ChallengeListRead, AMissingFileOrNoCountListsNothing) {
    EXPECT_EQ(ReadCareerChallengeList(folder / "none.ini").count, 0);
    // The count rules over the entries: challenge0 is present, but num_challenges=0 still lists
    // nothing. A negative count is treated as zero.
    EXPECT_EQ(ReadCareerChallengeList(Write("[Challenges]\r\nnum_challenges=0\r\nchallenge0=money\r\n")).count, 0);
    EXPECT_EQ(ReadCareerChallengeList(Write("[Challenges]\r\nnum_challenges=-4\r\n")).count, 0);
}

TEST_F(ChallengeListRead, MissingKeysAreFlagsWithoutANumberAndTheParametersReadWhole) {
    // The section and the count key are written here in another case than in the other tests, so
    // the lookup must ignore case, unlike the keyword match. Entry 1 is left out on purpose: it
    // still takes its place in the list, as a flag with number 0.
    const std::string path = Write("[challenges]\r\nNUM_CHALLENGES=3\r\nchallenge0=money\r\nparams0=15000\r\n"
                                   "challenge2=obstacle\r\nparams2=120,25\r\n");
    const CareerChallengeList list = ReadCareerChallengeList(path);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.kinds[0], ChallengeKind::Cash);
    EXPECT_EQ(list.numbers[0], 15000);
    EXPECT_EQ(list.kinds[1], ChallengeKind::Flag);
    EXPECT_EQ(list.numbers[1], 0);
    EXPECT_EQ(list.kinds[2], ChallengeKind::ObstacleCourse);
    EXPECT_EQ(list.numbers[2], 25);
    // The raw parameters come back uncut, "120,25", although the list kept just 25 as the number.
    // A missing key gives an empty string.
    EXPECT_EQ(ReadCareerChallengeParams(path, 2), "120,25");
    EXPECT_EQ(ReadCareerChallengeParams(path, 1), "");
}

TEST_F(ChallengeListRead, MoreChallengesThanTheTablesHoldAreCutToThemAndSaidSo) {
    // The file claims two billion challenges but writes twelve, so the reader has to limit the
    // count before it fills its tables. The parameters are 100 + i, which makes the number in a
    // slot show which entry it came from: the tenth slot, index 9, must hold 109.
    std::string text = "[Challenges]\r\nnum_challenges=2000000000\r\n";
    for (int i = 0; i < 12; ++i)
        text += "challenge" + std::to_string(i) + "=money\r\nparams" + std::to_string(i) + "=" + std::to_string(100 + i) + "\r\n";
    // The capture has to exist before the read, since the message about the cut is printed during
    // it.
    platform::DebugCapture capture;
    const CareerChallengeList list = ReadCareerChallengeList(Write(text));
    EXPECT_EQ(list.count, kCareerChallengeSlots);
    // The file's own number survives in listed, while count is what fits the tables. Comparing the
    // two tells whether a list was cut.
    EXPECT_EQ(list.listed, 2000000000);
    EXPECT_EQ(list.numbers[kCareerChallengeSlots - 1], 109);
    EXPECT_NE(capture.Text().find("only the first 10 are offered"), std::string::npos) << capture.Text();
}

// Completion is asked first, then the lock. Locations run from 0 to 6, so 7 is the first index
// outside the map and gives an empty name.
TEST(CareerMap, PicturesFollowCompletionThenTheLock) {
    EXPECT_EQ(GetCareerMapSpriteName(0, true, true), "MAP_Complete_VeniceBeach");
    EXPECT_EQ(GetCareerMapSpriteName(6, false, true), "MAP_Incomplete_NewYork");
    EXPECT_EQ(GetCareerMapSpriteName(3, false, false), "MAP_Locked_Mayan");
    EXPECT_EQ(GetCareerMapSpriteName(7, true, true), "");
}

// The screen on a bank of plain pictures: every location's marker a 20 x 10 button at its own
// place, the locked mark with one frame per lockable location.
class CareerScreenTest : public ParkScreenTest {
protected:
    // The base set-up comes first because profile() reaches through park. The bank, the folders
    // and the lists must be in place before a test calls Open.
    void SetUp() override {
        ParkScreenTest::SetUp();
        CSpriteBankWriter bank;
        bank.AddSprite(Picture(bank, "Background", 1, 0, 0, 4, 4));
        bank.AddSprite(Picture(bank, "CancelButton", 3, 0, 400));
        bank.AddSprite(Picture(bank, "StartButton", 3, 100, 400));
        bank.AddSprite(Picture(bank, "Button_Level_Dec", 3, 200, 400));
        bank.AddSprite(Picture(bank, "Button_Level_Inc", 3, 300, 400));
        // The three pictures of a location share one place, so a click lands on its marker
        // whatever state it is in. Location 1 covers x 400 to 420 and y 30 to 40, and
        // ClickLocation aims at (405, 35).
        for (int i = 0; i < kCareerLocations; ++i)
            for (const auto& [complete, unlocked] : {std::pair{true, true}, {false, true}, {false, false}})
                bank.AddSprite(Picture(bank, GetCareerMapSpriteName(i, complete, unlocked), 3, 400, 30 * i));
        bank.AddSprite(Picture(bank, "cursor", 1));
        bank.AddSprite(Picture(bank, "locked", 6, 0, 0, 40, 40));
        Save(bank, "data/ui/CareerMode/CareerMode.bin");
        // A location gets its folder even when no list is put in it; without the file its list
        // simply reads as empty.
        for (int i = 0; i < kCareerLocations; ++i) folder.MakeFolder(GetTerrainFolder(CareerMapToTerrainIndex(i)));
        // Venice Beach: two challenges, one of them done, and one to complete the location.
        folder.Put("data/terrain/California/challenge_list.ini",
                   "[Challenges]\r\nnum_challenges=2\r\nchallenge0=money\r\nparams0=15000\r\nchallenge1=threestar\r\n"
                   "unlock=1\r\n");
        folder.Put("data/terrain/France/challenge_list.ini", "[Challenges]\r\nnum_challenges=1\r\nchallenge0=flag\r\n");
        platform::ClearProfileCache();
        profile().InitNew("tester", 10);
    }
    CUserProfile& profile() { return park->GetUserProfile(); }
    // A call pushes a further screen and leaves earlier ones where they are, so a test that opens
    // several must use the pointer returned for the one it means.
    CCareerModeScreen* Open() {
        auto* screen = new CCareerModeScreen;
        world->PushLayer(screen);
        return screen;
    }
    void ClickLocation(CCareerModeScreen* screen, int location) { Click(screen, 405, 30 * location + 5); }
    // The text can be null for a row that does not exist, and a std::string must not be built from
    // null, so such a row reads as empty.
    std::string Row(CCareerModeScreen* s, int i) { return s->challengeList->GetItemText(i) ? s->challengeList->GetItemText(i) : ""; }
};

TEST_F(CareerScreenTest, TheProfilesLocationIsShownAndOneOutsideTheMapFallsBackToTheFirst) {
    profile().lastUnlockedLocation = 1;
    CCareerModeScreen* screen = Open();
    EXPECT_EQ(screen->currentLocation, 1);
    EXPECT_STREQ(screen->titleField->GetLineText(0), "Paris");
    EXPECT_EQ(park->terrainFolder, "data/terrain/France/");
    // The values are the first index past the end, a negative one and a very large one. The
    // capture is made anew in each round, so the message found belongs to that round's screen.
    for (int32_t bad : {7, -1, 1 << 30}) {
        SCOPED_TRACE(bad);
        profile().lastUnlockedLocation = bad;
        platform::DebugCapture capture;
        CCareerModeScreen* other = Open();
        EXPECT_EQ(other->currentLocation, 0);
        EXPECT_STREQ(other->titleField->GetLineText(0), "Venice Beach");
        EXPECT_NE(capture.Text().find("outside the map"), std::string::npos);
    }
}

TEST_F(CareerScreenTest, TheListMarksDoneChallengesAndTheMapItsCompletedLocations) {
    // The profile counts parks by terrain index, not by map position, hence the conversion: map
    // location 0 is terrain 3. One finished challenge is enough here because the list says
    // unlock=1.
    profile().SetChallengeCompleted(CareerMapToTerrainIndex(0), 1);
    // unlockedParks holds one bit per terrain index. With its bit set, Paris shows the incomplete
    // picture below instead of the locked one.
    profile().unlockedParks |= 1u << CareerMapToTerrainIndex(1);
    CCareerModeScreen* screen = Open();
    ASSERT_EQ(screen->challengeList->GetItemCount(), 2);
    EXPECT_EQ(Row(screen, 0), "Brannic Cash Challenge\n");
    EXPECT_EQ(Row(screen, 1), "*DONE*  Brannic Rating Challenge\n");
    EXPECT_TRUE(screen->locations[0].complete);
    EXPECT_EQ(screen->locations[0].mapSprite->GetName(), std::string("MAP_Complete_VeniceBeach"));
    EXPECT_EQ(screen->locations[1].mapSprite->GetName(), std::string("MAP_Incomplete_Paris"));
    EXPECT_EQ(screen->locations[4].mapSprite->GetName(), std::string("MAP_Locked_China"));
    // A selected row shows its description with its number; the next tick keeps it.
    screen->challengeList->SetSelection(0, true);
    screen->Update(0.033f);
    EXPECT_NE(std::string(screen->descriptionField->GetLineText(0)).find("Starting with $10000"), std::string::npos);
    EXPECT_EQ(screen->rememberedSelection, 0);
}

TEST_F(CareerScreenTest, NextAndPreviousWrapAndMoveTheProfileButTheMapDoesNot) {
    // Starting at the last location makes the first Next wrap from 6 to 0, and Previous wraps back
    // to 6. The map click then shows location 1 while the profile keeps 6.
    profile().lastUnlockedLocation = 6;
    CCareerModeScreen* screen = Open();
    Click(screen, 305, 405);  // next
    EXPECT_EQ(screen->currentLocation, 0);
    EXPECT_EQ(profile().lastUnlockedLocation, 0);
    Click(screen, 205, 405);  // previous
    EXPECT_EQ(screen->currentLocation, 6);
    EXPECT_EQ(profile().lastUnlockedLocation, 6);
    ClickLocation(screen, 1);
    screen->Update(0.033f);
    EXPECT_EQ(screen->currentLocation, 1);
    EXPECT_STREQ(screen->titleField->GetLineText(0), "Paris");
    EXPECT_EQ(profile().lastUnlockedLocation, 6);
}

// The lists the game ships fit the screen: every challenge a location lists has its own row in
// the career screen's list, in the game's own list font.
TEST_F(CareerScreenTest, EveryShippedListShowsAllItsChallenges) {
    const std::filesystem::path generated = testsupport::GeneratedDataFolder();
    if (!std::filesystem::exists(generated / "terrain/new_york/challenge_list.ini")) GTEST_SKIP() << "no generated data";
    // The fonts are made before the screen opens, so that the list has its real font and the row
    // count checked below means something.
    park->CreateFonts();
    // Setting every bit opens the parks, since a locked location lists nothing and would fail the
    // count.
    profile().unlockedParks = ~0u;
    for (int i = 0; i < kCareerLocations; ++i) {
        const std::string folder = GetTerrainFolder(CareerMapToTerrainIndex(i));
        // The leading "data" is taken off the folder to find the same list under the generated
        // data. Overwriting is needed because the set-up already wrote lists for California and
        // France.
        std::filesystem::copy_file(generated / std::filesystem::path(folder).lexically_relative("data") / "challenge_list.ini",
                                   std::filesystem::current_path() / folder / "challenge_list.ini",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    platform::ClearProfileCache();
    // The screen opens on the last location, so the first Next wraps to 0 and the loop index
    // matches the location shown.
    profile().lastUnlockedLocation = kCareerLocations - 1;
    CCareerModeScreen* screen = Open();
    ASSERT_NE(screen->challengeList->m_font, nullptr);
    for (int i = 0; i < kCareerLocations; ++i) {
        SCOPED_TRACE(i);
        Click(screen, 305, 405);  // next
        ASSERT_EQ(screen->currentLocation, i);
        EXPECT_GT(screen->challengeList->GetItemCount(), 0);
        // Comparing with listed rather than count makes a list that was cut to the tables fail
        // here.
        EXPECT_EQ(screen->challengeList->GetItemCount(), screen->challenges.listed);
        EXPECT_GE(screen->challengeList->GetRows(), screen->challengeList->GetItemCount());
    }
}

TEST_F(CareerScreenTest, ALockedLocationShowsItsLockListsNothingAndCannotStart) {
    profile().lastUnlockedLocation = 4;  // China: locked in a new profile
    CCareerModeScreen* screen = Open();
    ASSERT_NE(screen->lockedMark, nullptr);
    EXPECT_EQ(screen->lockedMark->m_visible, 1u);
    // The first location has no frame in the locked mark, so the frame is the location less one: 4
    // gives 3.
    EXPECT_EQ(screen->lockedMark->GetFrameIndex(), 3);
    EXPECT_EQ(screen->challengeList->GetItemCount(), 0);
    EXPECT_EQ(screen->uiManager->FindElement(CareerId::Start)->m_state, kUIHidden);
    // Back on an open location the mark goes and Start returns.
    ClickLocation(screen, 0);
    screen->Update(0.033f);
    EXPECT_EQ(screen->lockedMark->m_visible, 0u);
    EXPECT_EQ(screen->uiManager->FindElement(CareerId::Start)->m_state, kUINormal);
}

// No row is selected after opening, so Start is refused and stays usable, while Cancel closes the
// screen.
TEST_F(CareerScreenTest, StartWithoutARowDoesNothingAndCancelGoesToTheMenu) {
    CCareerModeScreen* screen = Open();
    Click(screen, 105, 405);
    EXPECT_FALSE(screen->IsDestroyPending());
    EXPECT_EQ(screen->uiManager->FindElement(CareerId::Start)->m_state, kUINormal);
    Click(screen, 5, 405);
    EXPECT_TRUE(screen->IsDestroyPending());
    EXPECT_GE(Find<CMainScreen>(), 0);
}

TEST_F(CareerScreenTest, CtrlLWithCheatsCompletesEveryChallengeAndReopensTheScreen) {
    CCareerModeScreen* screen = Open();
    platform::InjectKeyDown(platform::VK_CONTROL);
    platform::InjectKeyDown('L');
    platform::PumpEvents();
    screen->Update(0.033f);
    EXPECT_FALSE(screen->IsDestroyPending());  // no cheats
    CheatsOn = 1;
    // L is released and pressed again so that the second tick sees a fresh press; Control stays
    // down from before.
    platform::InjectKeyUp('L');
    platform::InjectKeyDown('L');
    platform::PumpEvents();
    screen->Update(0.033f);
    // The cheat flag and the key state outlive this test, so both are put back before the checks.
    CheatsOn = 0;
    platform::ResetKeyState();
    EXPECT_TRUE(screen->IsDestroyPending());
    // Venice Beach's list is complete with one challenge, which opens Paris.
    EXPECT_TRUE(profile().IsParkUnlocked(CareerMapToTerrainIndex(1)));
    int screens = 0;
    for (CGameActionLayer* layer : world->layers) screens += dynamic_cast<CCareerModeScreen*>(layer) != nullptr;
    // The closing screen is only marked for destruction and still sits among the layers beside its
    // replacement, which makes two.
    EXPECT_EQ(screens, 2);
}

}  // namespace
