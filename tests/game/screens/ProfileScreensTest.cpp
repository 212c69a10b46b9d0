// The settings screen's choices from and into the settings, and the saved-games listing and the
// names a typed save name becomes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/runtime/InputMan.h"
#include "engine/runtime/Settings.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkFile.h"
#include "game/park/SkateSettings.h"
#include "game/park/UserProfile.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/Confirmation.h"
#include "game/screens/ProfileScreens.h"
#include "game/screens/StatsScreens.h"
#include "platform/Window.h"
#include "tests/game/screens/ParkScreenTestSupport.h"
#include "tests/game/screens/ScreenTestSupport.h"

using namespace screentest;

namespace {

// Drives the settings, saved-game, save, naming, profile and statistics screens and checks what
// they show and what reaches the disk. A test first puts files, sprite banks and settings in
// place, opens a screen on the world's layers, sends it clicks or keys, and then reads the
// settings, the last message box and the file bytes. The sprite positions written by the fixtures
// are the coordinates the tests click, so the two have to change together. Screens are raw
// pointers held in world->layers, so a closed one can be read only until it is erased. This
// fixture supplies the settings screen's bank and starting values.
class SettingsScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        CSpriteBankWriter bank;
        bank.AddSprite(Picture(bank, "Background", 1, 0, 0, 640, 480));
        bank.AddSprite(Picture(bank, "OkButton", 3, 500, 420, 40, 20));
        const char* names[] = {"Low",      "Medium",     "High",      "Button_Color_High", "Button_Color_True",
                               "640x480",  "800x600",    "1024x768",  "Sound_Off",         "Sound1",
                               "Sound2",   "Sound3",     "Sound4",    "Sound5",            "Music_Off",
                               "Music1",   "Music2",     "Music3",    "Music4",            "Music5",
                               "VertexLightingButton", "LightmapLighting"};
        int x = 0;
        // Buttons are laid out ten to a row, 50 pixels apart, with rows 40 pixels apart from y =
        // 100. "640x480" has index 5 and so lands at (250, 100); the pixel positions in the screen
        // size test rest on this order, so a name inserted earlier in the list would move them.
        for (const char* n : names) {
            bank.AddSprite(Picture(bank, n, 3, (x % 10) * 50, 100 + (x / 10) * 40, 40, 20));
            ++x;
        }
        Save(bank, ScreenBanks::SettingsScreen);
        settings = GetSkateSettings();
        // These values are chosen to match no button: Low stores 0 and High stores 1, and no
        // button offers 1280 x 1024. The groups therefore open with nothing selected unless a test
        // sets something else.
        settings->detail[0] = settings->detail[5] = 0.25f;
        settings->width = 1280;
        settings->height = 1024;
        // The colour values start different from the 32 and 7 that the true colour button writes,
        // so a test can see that the choice was really applied.
        settings->bitsPerPixel = 16;
        settings->renderBits = 6;
    }
    // The screen goes on the layer stack before Init runs, and it stays there after the test is
    // done with it unless Close takes it off. Settings and display size must be set before this
    // call, since the selected buttons are worked out from them on opening.
    CSettingsScreen* Open() {
        auto* screen = new CSettingsScreen;
        world->PushLayer(screen);
        screen->Init(true);
        return screen;
    }
    // Takes the pointer off the stack before deleting, so the world is never left holding a dead
    // layer. The screen must still be on the stack: otherwise find returns end() and erasing that
    // is undefined.
    void Close(CSettingsScreen* screen) {
        world->layers.erase(std::find(world->layers.begin(), world->layers.end(), screen));
        delete screen;
    }
    CSkateSettings* settings = nullptr;
};

}  // namespace

TEST(SettingsChoices, StoredVolumesSelectTheirButtons) {
    // A volume that matches no button falls back to offset 3 instead of the nearest one: 0.3 lies
    // closer to 0.4, which is offset 2, yet gives 3. Offset 0 is the off button, and the result is
    // added to the id of that button.
    const std::pair<float, int32_t> cases[] = {{0.0f, 0}, {0.1f, 1}, {0.4f, 2}, {0.7f, 3}, {0.65f, 3},
                                               {0.8f, 3}, {0.9f, 4}, {1.0f, 5}, {0.3f, 3}};
    for (const auto& [volume, offset] : cases) EXPECT_EQ(VolumeButtonOffset(volume), offset) << volume;
}

TEST_F(SettingsScreenTest, UnmatchedValuesSelectNothingAndStayUntilAChoiceIsMade) {
    // 0.65 matches no music button, so the fallback selects the third one, and applying the
    // choices then writes that button's own 0.7 over the stored value. Unlike detail and
    // resolution, a volume does not survive unmatched.
    settings->musicVolume = 0.65f;
    settings->soundVolume = 0.9f;
    CSettingsScreen* screen = Open();
    EXPECT_EQ(screen->detail->GetClickedId(), -1);
    EXPECT_EQ(screen->resolution->GetClickedId(), -1);
    EXPECT_EQ(screen->music->GetClickedId(), SettingsId::MusicOff + 3);
    EXPECT_EQ(screen->sound->GetClickedId(), SettingsId::SoundOff + 4);
    EXPECT_EQ(screen->lighting->GetClickedId(), SettingsId::VertexLighting);
    // Applying with nothing selected in a group has to leave that setting as it was, while the
    // settings file is still written.
    screen->ApplyChoices();
    EXPECT_FLOAT_EQ(settings->detail[0], 0.25f);
    EXPECT_EQ(settings->width, 1280u);
    EXPECT_FLOAT_EQ(settings->musicVolume, 0.7f);
    EXPECT_TRUE(folder.Has("settings.dat"));

    struct Choice {
        CUIButtonGroup* group;
        int32_t id;
    };
    const Choice choices[] = {{screen->detail, SettingsId::Low},        {screen->resolution, SettingsId::Res800},
                              {screen->colour, SettingsId::TrueColour}, {screen->lighting, SettingsId::LightmapLighting},
                              {screen->music, SettingsId::MusicOff}};
    // One button is picked in each group before a single ApplyChoices, so the checks below also
    // show that the groups do not disturb each other's settings.
    for (const Choice& c : choices) c.group->SelectButton(c.id);
    screen->ApplyChoices();
    EXPECT_FLOAT_EQ(settings->detail[0], 0.0f);
    EXPECT_FLOAT_EQ(settings->detail[5], 0.0f);
    // The detail choice also sets the skate camera: Low turns following on at distance 0.4, and
    // High, applied further down, turns it off at distance 1.0.
    EXPECT_EQ(settings->skateCameraFollow, 1);
    EXPECT_FLOAT_EQ(settings->skateCameraDistance, 0.4f);
    EXPECT_EQ(settings->width, 800u);
    EXPECT_EQ(settings->height, 600u);
    EXPECT_EQ(settings->bitsPerPixel, 32u);
    EXPECT_EQ(settings->renderBits, 7u);
    EXPECT_FLOAT_EQ(settings->musicVolume, 0.0f);
    screen->detail->SelectButton(SettingsId::High);
    screen->ApplyChoices();
    EXPECT_EQ(settings->skateCameraFollow, 0);
    EXPECT_FLOAT_EQ(settings->skateCameraDistance, 1.0f);
    // The file holds what the screen chose.
    const std::string bytes = folder.Get("settings.dat");
    // The reads below take four bytes at offsets 4 and 36, so a file that is too short must stop
    // the test here instead of being read past its end. The offsets pin the file layout: moving a
    // field breaks settings already stored.
    ASSERT_GE(bytes.size(), 88u);
    uint32_t width = 0;
    float detail = 0;
    // Copied with memcpy because the bytes of a string need not be aligned for a 32-bit read.
    std::memcpy(&width, bytes.data() + 36, 4);
    std::memcpy(&detail, bytes.data() + 4, 4);
    EXPECT_EQ(width, 800u);
    EXPECT_FLOAT_EQ(detail, 1.0f);
}

TEST_F(ScreenTest, SavedGamesListedAndTypedNamesMadeSafe) {
    const std::string saved = "profiles/Ana/saved_games/";
    // Builds a 16-byte header with the level in byte 8, the low byte of a little-endian number.
    // That is enough for the levels used here, 3 and 12.
    auto header = [](uint32_t level) {
        std::string h(16, '\0');
        h[8] = char(level);
        return h;
    };
    folder.Put(saved + "beach.sav", header(3) + "rest");
    // Ten bytes are fewer than the 16 of the header, so the level in it must not be trusted even
    // though byte 8 exists.
    folder.Put(saved + "short.sav", std::string(10, '\0'));
    folder.Put(saved + "far.sav", header(12));
    folder.Put(saved + "empty.sav", "");
    folder.MakeFolder(saved + "dir.sav");
    // The link's target is a good save outside the player's folder, so the link is refused for
    // being a link and not for what it leads to.
    folder.Put("outside.sav", header(3));
    ASSERT_EQ(symlink((folder / "outside.sav").c_str(), (folder / (saved + "link.sav")).c_str()), 0);
    ASSERT_EQ(mkfifo((folder / (saved + "pipe.sav")).c_str(), 0644), 0);  // read, it would wait for ever
    // The name does not end in .sav, so this one is left out of the listing: eight entries lie in
    // the folder and seven are expected.
    folder.Put(saved + "notes.txt", header(1));
    // The link and the pipe were made by direct system calls, so what is remembered about paths is
    // dropped before the folder is listed.
    platform::InvalidatePathCache();
    // Every entry is listed; what cannot be loaded carries the reason the player is told.
    const struct {
        const char* file;
        const char* why;
        bool plainFile;
    } expected[] = {
        {"beach.sav", "", true},
        {"dir.sav", "it is a folder", false},
        {"empty.sav", "it is empty", true},
        {"far.sav", "it was saved in a level this game does not have (12)", true},
        {"link.sav", "it is a link", false},
        {"pipe.sav", "it is a pipe or a device", false},
        {"short.sav", "it is shorter than the header", true},
    };
    const std::vector<SavedGameRecord> games = ListSavedGames("Ana");
    // The sizes must agree before the loop, because entries are compared by position. The expected
    // table is in alphabetical order, so this also fixes the order of the listing.
    ASSERT_EQ(games.size(), std::size(expected));
    for (size_t i = 0; i < games.size(); ++i) {
        SCOPED_TRACE(expected[i].file);
        EXPECT_EQ(games[i].fileName, expected[i].file);
        // Only the start of the reason is compared, so the full text may go on. For a loadable
        // file the expected prefix is empty and matches anything, which is why the next check asks
        // separately whether a reason is there at all.
        EXPECT_EQ(games[i].unusable.substr(0, std::strlen(expected[i].why)), expected[i].why);
        EXPECT_EQ(games[i].unusable.empty(), !*expected[i].why);
        EXPECT_EQ(games[i].plainFile, expected[i].plainFile);
    }
    EXPECT_EQ(games[0].level, 3u);
    // A profile name that climbs out of the profiles folder lists nothing, although the path it
    // would form leads somewhere.
    EXPECT_TRUE(ListSavedGames("../Ana").empty());

    const std::string folderPath = GetSavedGamesFolder("Ana");
    const std::pair<const char*, const char*> typed[] = {
        {"park", "park.sav"},        {"a:b/c", "a_b_c.sav"},   {"<Enter Name>", "_Enter Name_.sav"},
        {"../../up", "___.._up.sav"}, {"", nullptr},            {"con", "_con.sav"},
    };
    // Characters unfit for a file name become underscores, and so do leading dots: "../../up"
    // turns into "___.._up", where the later dots stay because without slashes they no longer
    // climb. "con" gets an underscore in front, being a reserved device name on Windows. An empty
    // text gives an empty path, which a caller must treat as no name.
    for (const auto& [text, file] : typed) {
        std::string name;
        const std::string path = SavedGamePathForTyped(folderPath, text, &name);
        if (!file) {
            EXPECT_TRUE(path.empty()) << text;
            continue;
        }
        EXPECT_EQ(name, file) << text;
        EXPECT_EQ(path, folderPath + file) << text;
        EXPECT_TRUE(PathIsInside(folderPath, path)) << text;
    }
}

TEST(StatsScreen, AmountsAreWrittenDigitByDigit) {
    CStatsScreen screen(StatsPage::Current);
    const struct {
        double value;
        int decimals;
        bool currency;
        const char* text;
    } cases[] = {
        {12.5, 2, true, "$12.50"}, {0.0, 2, true, "$0.00"}, {7.25, 1, false, "7.2"},
        {3.0, 0, true, "$3"},      {250.0, 2, true, "$250.00"}, {0.125, 12, false, "0.125000000"},
    };
    // 7.25 with one decimal gives 7.2 and not 7.3, and twelve requested decimals stop at nine
    // digits. With no decimals the point is dropped too, as in "$3".
    for (const auto& c : cases) EXPECT_STREQ(screen.FormatAmount(c.value, c.decimals, c.currency), c.text) << c.value;
}

TEST_F(ScreenTest, NamingDialogAnswersReturnAndEscapeThroughItsButtons) {
    SaveSprites(folder, ScreenBanks::UserProfileNaming,
                {{"background", 1, 0, 0, 290, 120}, {"textcursor", 1, 0, 0, 2, 20},
                 {"OK_button", 3, 26, 72, 110, 34}, {"cancel_button", 3, 152, 72, 110, 34}});
    for (const uint32_t key : {platform::VK_RETURN, platform::VK_ESCAPE}) {
        SCOPED_TRACE(key);
        // The dialog has no owner here, so its answer is read straight from its fields.
        auto* dialog = new CUserProfileNamingDialog(nullptr);
        world->PushLayer(dialog);
        // A key press reaches the layers as a typed-key event carrying its character.
        dialog->HandleInput({0, float(key), float(uint8_t(VirtualKeyToChar(key))), 1.0f});
        // The key is only handed over by HandleInput; the result is looked at after an update
        // pass, as in the running game.
        dialog->Update(0.033f);
        EXPECT_EQ(dialog->done, 1);
        // OK leaves the dialog to its owner; Cancel closes it.
        EXPECT_EQ((dialog->flags & ObjectFlags::DestroyPending) != 0, key == platform::VK_ESCAPE);
    }
}

TEST_F(ParkScreenTest, RefusedSavedGameKeepsTheListOpenAndStartsNoLevel) {
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    park->GetUserProfile().name = "Ana";
    // Byte 4 holds the flags for the parts that follow the header, and byte 8 the level. Level 3
    // is one the game has, so the refusal has to come from the flags or the data behind them.
    auto header = [](uint32_t flags) {
        std::string h(16, '\0');
        h[4] = char(flags);
        h[8] = 3;
        return h;
    };
    const std::pair<const char*, std::string> files[] = {
        {"cut.sav", header(ParkFilePart::Sections) + std::string(3, '\1')},
        {"odd.sav", header(0x40)},
    };
    // The first file announces sections but carries only three bytes after its header; the second
    // sets a flag bit and carries nothing. Both pass a look at the header and fail only once they
    // are read.
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        folder.Put(std::string("profiles/Ana/saved_games/") + name, bytes);
        auto* screen = new CLoadScreen;
        // Put straight on the stack without Init, so no sprite bank is needed and the record list
        // can be filled by hand.
        world->layers.push_back(screen);
        // The record claims a plain file with no reason against it, so LoadSavedGame cannot refuse
        // from the list and has to open the file.
        screen->records = {{3, name, {}, true}};
        // Cleared on each pass, or the message of the previous file would satisfy the check below.
        platform::GetNullDisplayState()->lastMessageBox.clear();
        EXPECT_FALSE(screen->LoadSavedGame(0));
        EXPECT_FALSE(screen->IsDestroyPending());
        // The same logic object still being in place shows that no level was started.
        EXPECT_EQ(park->gameLogic, &logic);
        EXPECT_NE(platform::GetNullDisplayState()->lastMessageBox.find("cannot be loaded"), std::string::npos);
        EXPECT_EQ(folder.Get(std::string("profiles/Ana/saved_games/") + name), bytes);
    }
}

// What the player picks but cannot use is refused with its cause, and stays as it was.
TEST_F(ParkScreenTest, UnusableSavedGamesAreRefusedWithTheirCauseAndLeftAlone) {
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    park->GetUserProfile().name = "Ana";
    const std::string saved = "profiles/Ana/saved_games/";
    // Six bytes short of a header; the nonzero filling lets the last checks tell an untouched file
    // from a rewritten one.
    folder.Put(saved + "short.sav", std::string(10, '\1'));
    folder.Put("outside.sav", std::string(16, '\0'));
    ASSERT_EQ(symlink((folder / "outside.sav").c_str(), (folder / (saved + "link.sav")).c_str()), 0);
    platform::InvalidatePathCache();
    auto* screen = new CLoadScreen;
    world->layers.push_back(screen);
    // Here the records come from the real listing, so the refusals rest on the reasons it found.
    // The rows are alphabetical: link is 0 and short is 1.
    screen->records = ListSavedGames("Ana");
    ASSERT_EQ(screen->records.size(), 2u);
    const std::pair<size_t, const char*> refusals[] = {
        {0, "The park \"link\" cannot be loaded:\nit is a link to another file, not a saved park."},
        {1, "The park \"short\" cannot be loaded:\nit is shorter than the header of a saved park."},
    };
    for (const auto& [row, text] : refusals) {
        platform::GetNullDisplayState()->lastMessageBox.clear();
        EXPECT_FALSE(screen->LoadSavedGame(row));
        // The park is named without its .sav ending, and the whole sentence is compared because
        // the player reads it.
        EXPECT_NE(platform::GetNullDisplayState()->lastMessageBox.find(text), std::string::npos)
            << platform::GetNullDisplayState()->lastMessageBox;
        EXPECT_FALSE(screen->IsDestroyPending());
        EXPECT_EQ(park->gameLogic, &logic);
    }
    EXPECT_EQ(folder.Get(saved + "short.sav"), std::string(10, '\1'));
    // The target of the link is checked as well, since a write through the link would change this
    // file and not the link.
    EXPECT_EQ(folder.Get("outside.sav"), std::string(16, '\0'));
}

// Adds to the park fixture a signed-in player, a display that records message boxes and a bank for
// the save screen. PressSave and the tests click inside the buttons placed here, for instance
// (100, 270) in the Save button, which spans 60 to 260 across and 250 to 290 down.
class SaveScreenTest : public ParkScreenTest {
protected:
    void SetUp() override {
        ParkScreenTest::SetUp();
        platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
        park->GetUserProfile().name = "Ana";
        SaveSprites(folder, ScreenBanks::SaveScreen,
                    {{"Background", 1, 0, 0, 640, 480},
                     {"SaveButton", 3, 60, 250, 200, 40},
                     {"CancelButton", 3, 60, 400, 200, 40},
                     {"DeleteButton", 3, 60, 320, 200, 40}});
    }
    // The records and the starting text of the name field are settled on opening, so saved files
    // and the park's name must be in place before this is called.
    CSaveScreen* Open() {
        auto* screen = new CSaveScreen;
        world->PushLayer(screen);
        screen->Init(true);
        return screen;
    }
    // Returns a copy, so a message can be kept while a later save replaces it.
    std::string Box() const { return platform::GetNullDisplayState()->lastMessageBox; }
    // Save, and the answer to the question whether a park of that name is to be replaced, when
    // it is asked; false when nothing was asked. A screen that closes is left for the caller to
    // look at and erase.
    bool PressSave(CSaveScreen* screen, int32_t answer = ConfirmationId::Yes) {
        Click(screen, 100, 270);
        if (!screen->confirmation) return false;
        // The 320 x 160 question is centred on the 640 x 480 screen, so its corner is at (160,
        // 160). Yes spans 40 to 140 across and No 180 to 280, both 104 to 140 down, so 50 or 190
        // across and 120 down falls inside the wanted button.
        Click(screen->confirmation, 160 + (answer == ConfirmationId::Yes ? 50 : 190), 160 + 120);
        // The click only answers the question; the save screen acts on that answer in its own
        // update.
        screen->Update(0.033f);
        // Removes the answered question from the stack. A closing screen is marked too and would
        // be deleted along with it, while the caller still wants to read it, so nothing is erased
        // then.
        if (!screen->IsDestroyPending()) EraseMarked();
        return true;
    }
    const std::string saved = "profiles/Ana/saved_games/";
};

// A park saved before is written over only once the player says yes, whether its row is picked
// or its name typed; a new name asks nothing. The name field starts with the park's own name.
TEST_F(SaveScreenTest, AParkOfThatNameIsReplacedOnlyAfterYes) {
    SaveConfirmationBank();
    const std::string old(16, '\0');
    // The empty text stands for picking the row in the list, the other for typing the name of the
    // same park; both ways must lead to the question.
    for (const char* typed : {"", "old"}) {
        folder.Put(saved + "old.sav", old);
        // The first pass leaves the park named after its save. Without clearing it, the second
        // screen would open with that name instead of the placeholder.
        park->gameState.parkName.clear();
        CSaveScreen* screen = Open();
        ASSERT_EQ(screen->records.size(), 1u);
        EXPECT_STREQ(screen->nameField->GetEditLineText(), kSaveNamePlaceholder);
        if (*typed) {
            // The field is emptied first because AppendText adds to what is there, and the
            // placeholder would become part of the name.
            screen->nameField->ResetLines(1);
            screen->nameField->AppendText(typed);
        } else {
            screen->fileList->SetSelection(0, true);
        }
        EXPECT_TRUE(PressSave(screen, ConfirmationId::No)) << typed;
        EXPECT_EQ(screen->confirmation, nullptr);
        EXPECT_FALSE(screen->IsDestroyPending());
        // The answer No must leave both the screen open and the old bytes in place; the same
        // screen is then used again for Yes.
        EXPECT_EQ(folder.Get(saved + "old.sav"), old);
        EXPECT_TRUE(PressSave(screen)) << typed;
        EXPECT_TRUE(screen->IsDestroyPending());
        EXPECT_NE(folder.Get(saved + "old.sav"), old);
        EXPECT_EQ(folder.Names(saved), std::vector<std::string>{"old.sav"});
        // PressSave leaves a closed screen on the stack, so it is deleted here before the next one
        // opens.
        EraseMarked();
    }
    // The park now goes by that name, and a new name is saved without a question.
    EXPECT_EQ(park->gameState.parkName, "old.sav");
    CSaveScreen* screen = Open();
    EXPECT_STREQ(screen->nameField->GetEditLineText(), "old");
    EXPECT_EQ(screen->placeholderShown, 0);
    screen->nameField->ResetLines(1);
    screen->nameField->AppendText("new");
    EXPECT_FALSE(PressSave(screen));
    EXPECT_TRUE(screen->IsDestroyPending());
    // The extra parentheses keep the comma between the two names from splitting the macro's
    // arguments, as the preprocessor does not group by braces.
    EXPECT_EQ(folder.Names(saved), (std::vector<std::string>{"new.sav", "old.sav"}));
}

// Escape closes the screen unsaved; Return saves under the typed name.
TEST_F(SaveScreenTest, EscapeCancelsAndReturnSaves) {
    InputEvent escape, enter;
    // The event carries the key code in x and the typed character in y; for Escape both are 27,
    // and for Return both are 13.
    escape.x = 0x1B, escape.y = 27;
    enter.x = 0x0D, enter.y = 13;
    CSaveScreen* screen = Open();
    screen->HandleInput(escape);
    screen->Update(0.033f);
    EXPECT_TRUE(screen->IsDestroyPending());
    // This is the name the untouched placeholder would be saved under, so its absence shows that
    // Escape did not save.
    EXPECT_FALSE(folder.Has(saved + "_Enter Name_.sav"));
    EraseMarked();
    screen = Open();
    screen->nameField->ResetLines(1);
    screen->nameField->AppendText("quick");
    screen->HandleInput(enter);
    screen->Update(0.033f);
    EXPECT_TRUE(screen->IsDestroyPending());
    EXPECT_EQ(folder.Names(saved), std::vector<std::string>{"quick.sav"});
}

// A disk that takes no more: the player reads why, stays on the screen, and the old file is whole.
TEST_F(SaveScreenTest, AFullDiskIsNamedAndTheOldFileKept) {
    SaveConfirmationBank();
    folder.Put(saved + "old.sav", std::string(16, '\0'));
    CSaveScreen* screen = Open();
    ASSERT_EQ(screen->records.size(), 1u);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The original limit is kept so it can be put back. Only the soft limit is lowered, which a
    // process may raise again up to its hard one.
    const rlimit before = limit;
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error the save code can report, so it has to be set before
    // the limit is.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    // Eight bytes are less than a save's 16-byte header, so a save cannot be completed. The limit
    // holds for the whole process, test output written to a file included, which is why the
    // messages are only collected now and checked after it is lifted.
    limit.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Over the listed file, then under a typed name.
    screen->fileList->SetSelection(0, true);
    PressSave(screen);
    // Copied at once, because the second failing save below replaces the recorded message.
    const std::string overOld = Box();
    // The row is deselected so that the typed name decides what is saved, not the entry still
    // picked in the list.
    screen->fileList->SetSelection(-1, false);
    screen->nameField->ResetLines(1);
    screen->nameField->AppendText("fresh");
    // A plain click is enough, as a new name brings up no question to answer.
    Click(screen, 100, 270);
    const std::string typed = Box();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);

    EXPECT_NE(overOld.find("The park \"old\" could not be saved:\nthere is no space left on the disk."), std::string::npos)
        << overOld;
    EXPECT_NE(typed.find("The park \"fresh\" could not be saved:\nthere is no space left on the disk."), std::string::npos)
        << typed;
    EXPECT_FALSE(screen->IsDestroyPending());
    EXPECT_STREQ(screen->nameField->GetEditLineText(), kSaveFailedText);
    // The old file is 16 bytes, more than the limit allows to be written, so finding it whole
    // shows that it was not emptied before the new data was known to fit.
    EXPECT_EQ(folder.Get(saved + "old.sav"), std::string(16, '\0'));
    // Neither a half-written "fresh.sav" nor any other leftover of the failed saves may remain in
    // the folder.
    EXPECT_EQ(folder.Names(saved), std::vector<std::string>{"old.sav"});
}

// A save never goes through a link or over a pipe; deleting such a row takes the entry itself.
TEST_F(SaveScreenTest, ALinkOrPipeRowIsNotSavedOverAndDeletesItself) {
    SaveConfirmationBank();
    folder.Put("outside.sav", "keep");
    // The folder has to exist before the system calls below, which do not create missing parents.
    folder.MakeFolder(saved);
    ASSERT_EQ(symlink((folder / "outside.sav").c_str(), (folder / (saved + "link.sav")).c_str()), 0);
    ASSERT_EQ(mkfifo((folder / (saved + "pipe.sav")).c_str(), 0644), 0);
    platform::InvalidatePathCache();
    CSaveScreen* screen = Open();
    ASSERT_EQ(screen->records.size(), 2u);
    // Row 0 is used on both passes: the link sorts first, and once it is deleted the pipe moves up
    // into its place.
    for (const char* text : {"The park \"link\" could not be saved:\nit is a link to another file",
                             "The park \"pipe\" could not be saved:\nit is a pipe or a device"}) {
        screen->fileList->SetSelection(0, true);
        PressSave(screen);
        EXPECT_NE(Box().find(text), std::string::npos) << Box();
        // The row is picked again after the refused save, so that Delete has a selection to work
        // on whatever the refusal did to it.
        screen->fileList->SetSelection(0, true);
        Click(screen, 100, 340);  // Delete
    }
    EXPECT_EQ(screen->records.size(), 0u);
    EXPECT_TRUE(folder.Names(saved).empty());
    // The target still holds its text, so neither the save nor the delete went through the link.
    EXPECT_EQ(folder.Get("outside.sav"), "keep");
}

// A profile whose file does not add up is not played; the player reads why, the file stays.
TEST_F(ParkScreenTest, ADamagedProfileIsToldOnScreenAndKept) {
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    SaveSprites(folder, ScreenBanks::SelectUserProfile,
                {{"background", 1, 0, 0, 640, 480}, {"ok_button", 3, 60, 250, 200, 40}});
    // Writes each number as four bytes, lowest first: 21 becomes 21, 0, 0, 0. This builds files in
    // the byte order of the profile format on any machine.
    auto words = [](std::initializer_list<uint32_t> values) {
        std::string out;
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
        return out;
    };
    const std::pair<std::string, const char*> files[] = {
        {words({1, 15, 0, 0}), "its file is cut short"},
        {words({7}), "its file is of a version this game does not know"},
        {words({0, 21, 0}), "its file is holding more parks than a profile keeps"},
        {words({0, 2, 0, 5}), "its file is of a length that does not match its park count"},
    };
    // The first number is the version, and 7 is refused as unknown. With version 0 the second
    // number is the park count: 21 is too many, while 2 is allowed but does not agree with a file
    // of 16 bytes.
    for (const auto& [bytes, why] : files) {
        SCOPED_TRACE(why);
        folder.Put("profiles/Ana/Ana.prf", bytes);
        auto* screen = new CSelectUserProfile;
        // The mode is set before Init, so the screen opens already knowing what it was called for.
        screen->mode = ProfileScreenMode::Career;
        world->PushLayer(screen);
        screen->Init(true);
        // A damaged profile is still listed; it is refused only when the player tries to play it.
        ASSERT_EQ(screen->FindRow("Ana"), 0);
        platform::GetNullDisplayState()->lastMessageBox.clear();
        // Counted after the screen is on the stack, so an equal count after the click means that
        // no further layer was opened.
        const size_t layers = world->layers.size();
        Click(screen, 100, 270);  // Play
        EXPECT_NE(platform::GetNullDisplayState()->lastMessageBox.find(std::string("The profile \"Ana\" cannot be played:\n") +
                                                                        why + ".\nThe file is left as it is."),
                  std::string::npos)
            << platform::GetNullDisplayState()->lastMessageBox;
        EXPECT_FALSE(screen->IsDestroyPending());
        EXPECT_EQ(world->layers.size(), layers);
        EXPECT_EQ(folder.Get("profiles/Ana/Ana.prf"), bytes);
        // The refused screen stays open, so it is marked as finished before the next file brings
        // up another one.
        screen->MarkForDestroy();
    }
}

// A player who makes a profile on a fresh disk plays it, and still finds the default row the
// screen offered next time.
TEST_F(ParkScreenTest, AMadeProfileIsSelectedAndTheDefaultRowStaysListed) {
    // Only the background is drawn, as this test calls CreateProfile directly and presses no
    // button.
    SaveSprites(folder, ScreenBanks::SelectUserProfile, {{"background", 1, 0, 0, 640, 480}});
    auto open = [&] {
        auto* screen = new CSelectUserProfile;
        world->PushLayer(screen);
        screen->Init(true);
        return screen;
    };
    CSelectUserProfile* screen = open();
    // The default row is offered although no profile exists on disk; the check on its file below
    // shows that listing it writes nothing.
    ASSERT_EQ(screen->profileList->GetItemCount(), 1);
    EXPECT_EQ(screen->profileList->GetSelectedIndex(), 0);
    EXPECT_FALSE(folder.Has("profiles/DefaultSkater/DefaultSkater.prf"));

    screen->CreateProfile("Bob");
    EXPECT_EQ(park->GetUserProfile().name, "Bob");
    ASSERT_EQ(screen->profileList->GetItemCount(), 2);
    // A row's text goes on after a newline, so it is cut there before it is compared with a name.
    EXPECT_EQ(TerminateAtNewline(screen->profileList->GetSelectedText()), "Bob");
    EXPECT_TRUE(folder.Has("profiles/Bob/Bob.prf"));

    // The list keeps one order, the one it is read in from disk (alphabetical), and the next
    // visit offers the profile played.
    auto rows = [](const CSelectUserProfile* s) {
        std::vector<std::string> out;
        for (int i = 0; i < s->profileList->GetItemCount(); ++i) out.push_back(TerminateAtNewline(s->profileList->GetItemText(i)));
        return out;
    };
    const std::vector<std::string> order = {"Bob", kDefaultProfileRow};
    EXPECT_EQ(rows(screen), order);
    // A second screen builds its list from disk, while the first had Bob added to an open list;
    // both must end up in the same order.
    CSelectUserProfile* again = open();
    EXPECT_EQ(rows(again), order);
    EXPECT_EQ(again->profileList->GetSelectedIndex(), again->FindRow("Bob"));
    park->GetUserProfile().name.clear();  // as after a restart: the first row
    EXPECT_EQ(open()->profileList->GetSelectedIndex(), 0);
    // The name is put back so that the last check on it shows the stored default profile did not
    // replace the player's.
    park->GetUserProfile().name = "Bob";
    // The default profile is a new one of its own; the world's profile stays the one just made.
    CUserProfile stored;
    // Loading succeeds now although the file was missing at the start, so the default profile was
    // written once a profile had been made.
    ASSERT_TRUE(stored.Load(kDefaultProfileRow));
    EXPECT_EQ(stored.unlockedParks, kProfileStartUnlockedParks);
    EXPECT_EQ(park->GetUserProfile().name, "Bob");

    // In a list longer than its rows the new one is scrolled into view.
    while (again->profileList->GetItemCount() <= again->profileList->GetRows())
        again->profileList->AddItem(("Extra" + std::to_string(again->profileList->GetItemCount())).c_str());
    // "Zoe" sorts behind the names already there and becomes the last row. With 5 visible rows,
    // say, there would be 7 items and the new index 6, which is in view only if the first visible
    // row is at least 2.
    again->CreateProfile("Zoe");
    const CUIScrollListBox& list = *again->profileList;
    EXPECT_EQ(list.GetSelectedIndex(), list.GetItemCount() - 1);
    EXPECT_GT(list.m_firstVisible, 0);
    EXPECT_LT(list.GetSelectedIndex(), list.m_firstVisible + list.GetRows());
}

// The Screen group on screens of each size: a size the screen cannot show whole is drawn dimmed
// and takes no click; a stored one of them shows the size the level is drawn at instead, and the
// file keeps the stored size until the player picks another.
TEST_F(SettingsScreenTest, ScreenSizesTheScreenCannotShowAreUnavailableAndTheStoredOneKept) {
    struct Case {
        int screenWidth, screenHeight;  // 0 x 0: not known
        uint32_t stored;                // the stored width (of 640 x 480, 800 x 600, 1024 x 768)
        int32_t shown;                  // the button selected when the screen opens
        bool available[3];              // 640, 800, 1024
    };
    // Both dimensions count: 1024 x 600 is wide enough for the largest size but too low for its
    // 768 lines, so 800 is shown. The smallest size stays available even on 320 x 200, so there is
    // always one to use, and an unknown screen size rules nothing out.
    const Case cases[] = {
        {640, 480, 1024, SettingsId::Res640, {true, false, false}},
        {640, 480, 800, SettingsId::Res640, {true, false, false}},
        {640, 480, 640, SettingsId::Res640, {true, false, false}},
        {800, 600, 1024, SettingsId::Res800, {true, true, false}},
        {1024, 600, 1024, SettingsId::Res800, {true, true, false}},
        {1024, 768, 1024, SettingsId::Res1024, {true, true, true}},
        {1920, 1080, 800, SettingsId::Res800, {true, true, true}},
        {0, 0, 1024, SettingsId::Res1024, {true, true, true}},
        {320, 200, 800, SettingsId::Res640, {true, false, false}},
    };
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    // Sets sprites to 15-bit colour, five bits to a channel, to match the view drawn into below
    // and the mask used to check the dimming.
    SetSpriteDisplayDepth(15);
    // Where the test bank draws the three buttons, and a pixel inside each.
    auto centre = [](int i) { return std::pair<int, int>{(5 + i) * 50 + 20, 110}; };
    // Draws the resolution group alone into a black 640 x 480 picture, so a pixel read from it can
    // only come from one of its buttons. The pitch is in bytes: 640 pixels of two bytes make 1280.
    auto draw = [](CSettingsScreen* screen) {
        std::vector<uint16_t> pixels(640 * 480, 0);
        CImageView view;
        view.bits = reinterpret_cast<uint8_t*>(pixels.data());
        view.width = 640;
        view.height = 480;
        view.pitch = 1280;
        view.bitsPerPixel = 15;
        screen->resolution->Draw(view, 0, 0);
        return pixels;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " on " + std::to_string(c.screenWidth) + "x" +
                     std::to_string(c.screenHeight));
        // Set before the screen is opened, because that is when the available sizes are decided.
        platform::GetNullDisplayState()->screenWidth = c.screenWidth;
        platform::GetNullDisplayState()->screenHeight = c.screenHeight;
        settings->width = c.stored;
        settings->height = c.stored * 3 / 4;
        // The stored size has to be on disk first, so that the file can be compared before and
        // after the choices are applied.
        ASSERT_TRUE(settings->Save());
        const std::string stored = folder.Get("settings.dat");
        CSettingsScreen* screen = Open();
        EXPECT_EQ(screen->resolution->GetClickedId(), c.shown);
        // Nothing was picked yet, so the size shown in place of the stored one must not be
        // written.
        screen->ApplyChoices();
        EXPECT_EQ(settings->width, c.stored);
        EXPECT_EQ(folder.Get("settings.dat"), stored);

        // Drawn dimmed: every channel at half the brightness of the same button available.
        const std::vector<uint16_t> drawn = draw(screen);
        // An unknown display size makes all three buttons available, which gives an undimmed
        // picture to compare with. The first screen keeps the availability it was opened with, as
        // the refused clicks below confirm.
        platform::GetNullDisplayState()->screenWidth = platform::GetNullDisplayState()->screenHeight = 0;
        CSettingsScreen* plain = Open();
        // The same button is selected as on the first screen, so the pictures differ only by the
        // dimming and not by which button is pressed.
        plain->resolution->SelectButton(c.shown);
        const std::vector<uint16_t> full = draw(plain);
        Close(plain);
        for (int i = 0; i < 3; ++i) {
            const auto [x, y] = centre(i);
            const uint16_t p = full[size_t(y) * 640 + size_t(x)];
            // A black pixel would stay black when halved, and the comparison would prove nothing.
            ASSERT_NE(p, 0);
            // The shift halves all three five-bit channels at once, and the mask clears the bit
            // each one drops into its neighbour: 0x7FFF, with 31 in each channel, becomes 0x3DEF,
            // with 15 in each.
            EXPECT_EQ(drawn[size_t(y) * 640 + size_t(x)], c.available[i] ? p : uint16_t((p >> 1) & 0x3DEF)) << i;
        }

        // A click on each in turn, smallest last: an unavailable one stays unchosen, an available
        // one is written, but the size shown for a stored one only once another was picked.
        for (int i : {2, 1, 0}) {
            const auto [x, y] = centre(i);
            const int32_t before = screen->resolution->GetClickedId();
            Click(screen, x, y);
            screen->ApplyChoices();
            // The button ids follow each other in order of size, so Res640 + i is the clicked one.
            // A refused click leaves the earlier selection standing.
            EXPECT_EQ(screen->resolution->GetClickedId(), c.available[i] ? SettingsId::Res640 + i : before) << i;
        }
        // Where 800 is available, clicking it counts as picking another size, so the last click on
        // 640 is written. Where only 640 is available, that click lands on the button already
        // shown, which is no new choice, and a stored 1024 stays 1024.
        const uint32_t written = c.available[1] ? 640u : c.stored;
        EXPECT_EQ(settings->width, written);
        EXPECT_EQ(settings->height, written * 3 / 4);
        Close(screen);
    }
}

// A stored size the screen cannot show is written only once the player picks a size: picking the
// one shown after another writes it.
TEST_F(SettingsScreenTest, TheSizeShownForAStoredOneTheScreenCannotShowIsWrittenOncePicked) {
    platform::SetDisplayBackend(platform::CreateNullDisplayBackend());
    // This screen fits 800 x 600 but not the stored 1024 x 768, so the shown size and the stored
    // one differ from the start.
    platform::GetNullDisplayState()->screenWidth = 800;
    platform::GetNullDisplayState()->screenHeight = 600;
    settings->width = 1024;
    settings->height = 768;
    CSettingsScreen* screen = Open();
    ASSERT_EQ(screen->resolution->GetClickedId(), SettingsId::Res800);
    // Applying without a pick keeps 1024, although the selected button says 800.
    screen->ApplyChoices();
    EXPECT_EQ(settings->width, 1024u);
    screen->resolution->SelectButton(SettingsId::Res640);
    screen->ApplyChoices();
    EXPECT_EQ(settings->width, 640u);
    // This is the same button that was shown at first, but now it is picked after 640 and so
    // counts as a choice: the stored width goes from 1024 to 640 and then to 800.
    screen->resolution->SelectButton(SettingsId::Res800);
    screen->ApplyChoices();
    EXPECT_EQ(settings->width, 800u);
    EXPECT_EQ(settings->height, 600u);
}
