// The screens of a player's lasting progress: choosing, naming and deleting a profile, loading
// and saving parks, and the settings screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/GameActionLayer.h"

class CConfirmation;
class CUIButtonGroup;
class CUIScrollListBox;
class CUITextField;

namespace ProfileScreenMode {
constexpr int32_t InstantAction = 0;
constexpr int32_t Career = 1;
constexpr int32_t LoadPark = 2;
}  // namespace ProfileScreenMode

namespace SelectProfileId {
constexpr int32_t Load = 1;
constexpr int32_t Quit = 2;
constexpr int32_t New = 3;
constexpr int32_t Delete = 4;
constexpr int32_t List = 5;
constexpr int32_t Background = 6;
}  // namespace SelectProfileId

namespace NamingDialogId {
constexpr int32_t Ok = 1;
constexpr int32_t Cancel = 2;
constexpr int32_t Name = 3;
constexpr int32_t Background = 4;
}  // namespace NamingDialogId

constexpr const char* kDefaultProfileRow = "DefaultSkater";
constexpr const char* kDefaultTypedName = "Default Skater";
constexpr int kProfileNameLength = 20;

class CUserProfileNamingDialog;

class CSelectUserProfile : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override;
    // Escape goes back, Return plays the selected profile.
    void HandleInput(const InputEvent& event) override;

    // The row whose name equals name without regard to case (each up to its line feed), or -1.
    int32_t FindRow(const std::string& name) const;
    // The typed name becomes a new profile: saved, made the world's, listed and selected. The
    // default row, when listed, is saved as a profile of its own first, so it stays listed.
    void CreateProfile(const std::string& name);

    int32_t mode = ProfileScreenMode::InstantAction;
    CUIScrollListBox* profileList = nullptr;
    CUserProfileNamingDialog* namingDialog = nullptr;
    CConfirmation* confirmation = nullptr;
    uint8_t confirmationKind = 0;  // 0 replace the profile of the typed name, 1 delete the selected
    std::string pendingName;

private:
    void KeepDefaultRow();
    void ShowRow(int32_t row);
    void OnConfirmation();
    void OnNamingDone();
    void OnLoad();
};

class CUserProfileNamingDialog : public CUIActionLayer {
public:
    explicit CUserProfileNamingDialog(CSelectUserProfile* owner) : owner(owner) {}
    void Init(bool authoritative) override;
    void Update(float dt) override;
    bool IsModal() override { return true; }
    std::string GetTypedName() const;

    CSelectUserProfile* owner = nullptr;
    CUITextField* nameField = nullptr;
    uint8_t done = 0;
};

// One saved game of the profile's folder: the level it was saved in and its file name.
struct SavedGameRecord {
    uint32_t level = 0;
    std::string fileName;
    // Why the entry cannot be loaded, as the player is told ("it is empty"); empty when it can.
    std::string unusable;
    // A plain file of its own that a save may replace (not a folder, link, pipe or device).
    bool plainFile = true;
};
// Every ".sav" entry of the profile's folder, in listing order. One that cannot be loaded (too
// short for its header, of a level this game lacks, empty, not a plain file) is listed with the
// reason, so the player learns it when he picks it; links and pipes are never read through.
std::vector<SavedGameRecord> ListSavedGames(const std::string& profileName);
// The path of a new saved game under the typed name: the specified replacements, then what keeps
// the name inside the folder; empty when no name is left.
std::string SavedGamePathForTyped(const std::string& folder, const std::string& typed, std::string* fileName = nullptr);

namespace LoadScreenId {
constexpr int32_t Background = 0;
constexpr int32_t Load = 2;
constexpr int32_t Cancel = 3;
constexpr int32_t List = 4;
constexpr int32_t Delete = 5;
}  // namespace LoadScreenId

class CLoadScreen : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override;
    // Escape goes back, Return loads the selected park; the question above takes its own keys.
    void HandleInput(const InputEvent& event) override;
    // Starts the saved game's level and reads the file into it.
    bool LoadSavedGame(size_t row);

    std::vector<SavedGameRecord> records;
    CConfirmation* confirmation = nullptr;
    CUIScrollListBox* fileList = nullptr;
};

namespace SaveScreenId {
constexpr int32_t Background = 0;
constexpr int32_t Delete = 1;
constexpr int32_t Save = 2;
constexpr int32_t Cancel = 3;
constexpr int32_t List = 4;
constexpr int32_t Name = 5;
}  // namespace SaveScreenId

constexpr const char* kSaveNamePlaceholder = "<Enter Name>";
constexpr const char* kSaveFailedText = "<Save Failed>";
constexpr int kSaveNameLength = 30;

class CSaveScreen : public CUIActionLayer {
public:
    CSaveScreen();
    ~CSaveScreen() override;
    void Init(bool authoritative) override;
    void Update(float dt) override;
    // Escape cancels, Return saves.
    void HandleInput(const InputEvent& event) override;
    bool IsModal() override { return true; }
    // Saves the park over the selected row's file or under the typed name. False when nothing was
    // saved; empty is then set when there was no name to save under, else why tells the player
    // what stopped it ("there is no space left on the disk").
    bool Save(bool& empty, std::string* why = nullptr);
    // The file Save would write: the selected row's, else the typed name's; empty without a name.
    std::string TargetPath() const;

    CUIScrollListBox* fileList = nullptr;
    CUITextField* nameField = nullptr;
    uint8_t placeholderShown = 1;
    std::vector<SavedGameRecord> records;
    // The open question whether a saved park of that name is to be replaced, or null.
    CConfirmation* confirmation = nullptr;

private:
    // Save, the notice and closing; a failure keeps the screen open and says why.
    void SaveAndClose();
};

namespace SettingsId {
constexpr int32_t Background = 0;
constexpr int32_t Ok = 1;
constexpr int32_t Low = 2, Medium = 3, High = 4;
constexpr int32_t HighColour = 5, TrueColour = 6;
constexpr int32_t Res640 = 7, Res800 = 8, Res1024 = 9;
constexpr int32_t SoundOff = 10;  // to 15
constexpr int32_t MusicOff = 16;  // to 21
constexpr int32_t VertexLighting = 22, LightmapLighting = 23;
}  // namespace SettingsId

class CSettingsScreen : public CUIActionLayer {
public:
    void Init(bool authoritative) override;
    void Update(float dt) override;
    // Escape and Return close the screen as OK does: each choice counts as soon as it is made.
    void HandleInput(const InputEvent& event) override;
    // Every group's choice into the settings, which are then saved.
    void ApplyChoices();

    CUIButtonGroup* detail = nullptr;
    CUIButtonGroup* colour = nullptr;
    CUIButtonGroup* resolution = nullptr;
    CUIButtonGroup* sound = nullptr;
    CUIButtonGroup* music = nullptr;
    CUIButtonGroup* lighting = nullptr;
    std::vector<uint8_t> savedBytes;  // what "settings.dat" holds since this screen last wrote it
    // The Screen button shown for a stored size the screen cannot show whole (the size the level
    // is drawn at instead), written to the settings only once the player picks another; else -1.
    int32_t drawnInstead = -1;
};
void SetResolutionFromButton(int32_t id);
// The button of a volume group (offset from its Off button) a stored volume selects.
int32_t VolumeButtonOffset(float volume);

// The element of that id is in the clicked state (a text field stays so while typed into).
bool IsElementClicked(CUIActionLayer& layer, int32_t id);

// Hands the challenge results the world's profile to record completions in.
void InstallProfileScreens();
