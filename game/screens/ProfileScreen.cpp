/*
 * Runs the choice of a player profile: listing, naming, replacing, deleting and loading it, then
 * moving on to the screen the mode asks for. The profile screen opens the naming dialog and the
 * yes/no question as layers of their own and polls them from its Update through two pointers;
 * while either is set, its own buttons are not handled. A typed name passes from the dialog
 * through OnNamingDone, by way of the question if the name is taken, to CreateProfile. The world's
 * profile is replaced only by assigning a finished one to it.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputEvent.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UIScrollBar.h"
#include "engine/ui/UITextField.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/UserProfile.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/Confirmation.h"
#include "game/screens/InstantActionScreen.h"
#include "game/screens/MainScreen.h"
#include "game/screens/ProfileScreens.h"
#include "game/screens/SponsorshipScreens.h"
#include "game/screens/StatsScreens.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

namespace {

constexpr int kReturnKey = 13;
constexpr int kEscapeKey = 27;
constexpr float kTextCursorSpeed = 0.2f;

// Only the text before the line feed counts, so "Bob" followed by a line feed equals "BOB". The
// casts to unsigned char matter because tolower is undefined for negative values, which accented
// letters can have where char is signed.
bool SameName(const std::string& a, const std::string& b) {
    const std::string x = TerminateAtNewline(a), y = TerminateAtNewline(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i]))) return false;
    return true;
}

// Profiles in alphabetical order without regard to case: the order the list keeps while the game
// runs and finds again after a restart, wherever a new profile was added.
bool ComesBefore(const std::string& a, const std::string& b) {
    // "anna" comes before "Bob", although a capital B has the smaller character code. Names that
    // differ only in case come neither before nor after each other, which agrees with SameName.
    const std::string x = TerminateAtNewline(a), y = TerminateAtNewline(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
        return std::tolower(static_cast<unsigned char>(l)) < std::tolower(static_cast<unsigned char>(r));
    });
}

// The number of parks a new profile is set up for, with 10 standing in while there is no park
// object.
uint32_t ParkCount() {
    CSkatePark* park = GetSkatePark();
    return park ? park->numberOfParks : 10;
}

}  // namespace

// --- the profile screen ---

void CSelectUserProfile::Init(bool) {
    FrontEndPreamble();
    LoadScreenBank(*this, ScreenBanks::SelectUserProfile);
    AddPicture(*this, SelectProfileId::Background, "background");
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    CSkatePark* park = GetSkatePark();
    profileList = new CUIScrollListBox(SelectProfileId::List, park ? park->GetFont(11) : nullptr,
                                       spriteBank->CreateSprite("cursor"), 342, 180, 587, 448, 8,
                                       spriteBank->CreateSprite("down_arrow"), spriteBank->CreateSprite("up_arrow"),
                                       spriteBank->CreateSprite("scroll_bar"), spriteBank->CreateSprite("scroll_nub"),
                                       602, 176, 4, 3);
    platform::CreateDirectory(GetProfilesFolder());
    std::vector<std::string> names = ListProfiles();
    std::stable_sort(names.begin(), names.end(), ComesBefore);
    for (const std::string& name : names) profileList->AddItem(name.c_str());
    // With no profile on disk the list still offers one row to play. Nothing is saved for it here:
    // OnLoad or KeepDefaultRow makes the profile when it is needed.
    if (profileList->GetItemCount() == 0) profileList->AddItem(kDefaultProfileRow);
    // The profile played last in this run is offered again, else the first.
    const CUserProfile* current = GetWorldProfile();
    // A row of -1 means that no profile was played yet or that its name is no longer listed. The
    // selection then falls back to row 0, and ShowRow leaves the list unscrolled.
    const int32_t row = current && !current->name.empty() ? FindRow(current->name) : -1;
    profileList->SetSelection(row >= 0 ? row : 0, true);
    ShowRow(row);
    uiManager->AddElement(profileList);
    AddButton(*this, SelectProfileId::New, "new_button", sounds);
    AddButton(*this, SelectProfileId::Delete, "delete_button", sounds);
    AddButton(*this, SelectProfileId::Load, "ok_button", sounds);
    AddButton(*this, SelectProfileId::Quit, "quit_button", sounds);
}

// The first match counts. Since the comparison ignores case, a name typed as "BOB" finds the row
// "Bob" and is treated as taken.
int32_t CSelectUserProfile::FindRow(const std::string& name) const {
    if (!profileList) return -1;
    for (int i = 0; i < profileList->GetItemCount(); ++i)
        if (SameName(profileList->GetItemText(i), name)) return i;
    return -1;
}

void CSelectUserProfile::CreateProfile(const std::string& name) {
    KeepDefaultRow();
    if (profileList) {
        // In its place in the order, as the list shows it after a restart.
        std::vector<std::string> rows;
        // The rows are copied out, the list is emptied from its end and then refilled, because the
        // new name may belong in the middle.
        for (int i = 0; i < profileList->GetItemCount(); ++i) rows.push_back(TerminateAtNewline(profileList->GetItemText(i)));
        while (profileList->GetItemCount() > 0) profileList->RemoveItem(profileList->GetItemCount() - 1);
        // The binary search needs rows already sorted by ComesBefore. Init sorts them that way and
        // each insertion here keeps it so: "Bob" goes between "anna" and "Carl".
        rows.insert(std::upper_bound(rows.begin(), rows.end(), name, ComesBefore), name);
        for (const std::string& r : rows) profileList->AddItem(r.c_str());
        // The new profile is the world's from now on, so it is the one Play goes on with.
        const int32_t row = FindRow(name);
        profileList->SetSelection(row, true);
        ShowRow(row);
    }
    CUserProfile fresh;
    fresh.InitNew(name, ParkCount());
    // The world takes the new profile before it is written. A failed save is only logged, so the
    // player can still go on with the profile in this run.
    if (CUserProfile* profile = GetWorldProfile()) profile->Assign(fresh);
    if (!fresh.Save()) DebugPrintf("The new profile '%s' could not be saved.\n", name.c_str());
}

void CSelectUserProfile::ShowRow(int32_t row) {
    // A row below the list's last visible one is scrolled up into view.
    if (!profileList || row < profileList->m_firstVisible + profileList->GetRows()) return;
    // Puts the row last in view: with 8 visible rows, row 10 makes row 3 the first one. The limit
    // m_hidden keeps the list from scrolling past its end.
    const int32_t first = std::min(row - profileList->GetRows() + 1, profileList->m_hidden);
    profileList->m_firstVisible = first;
    // The bar takes a fraction, so row 3 of 4 hidden ones sets it to 0.75. The test keeps the
    // division from running with zero.
    if (profileList->m_hidden > 0) profileList->m_bar->SetPosition(double(first) / double(profileList->m_hidden));
}

void CSelectUserProfile::KeepDefaultRow() {
    // The default row stands for a profile that is only made when it is first played; once
    // another profile is on disk the list would not offer it again, so it is made now.
    const int32_t row = FindRow(kDefaultProfileRow);
    if (row < 0) return;
    const std::string name = TerminateAtNewline(profileList->GetItemText(row));
    // A file on disk means that the row is already a real profile, whose progress a fresh save
    // would overwrite.
    if (platform::FileExists(CUserProfile::MakeFolderPath(name) + name + ".prf")) return;
    CUserProfile profile;
    profile.InitNew(name, ParkCount());
    if (!profile.Save()) DebugPrintf("The profile '%s' could not be saved.\n", name.c_str());
}

// Called on each update while the question is open, and does nothing until Yes or No is clicked.
// The layer is then marked for destruction and the pointer cleared, which lets Update return to
// this screen's own buttons.
void CSelectUserProfile::OnConfirmation() {
    const int32_t answer = confirmation->GetUIManager()->GetClickedId();
    if (answer != ConfirmationId::Yes && answer != ConfirmationId::No) return;
    confirmation->MarkForDestroy();
    confirmation = nullptr;
    CGameWorld* world = GetCurrentWorld();
    if (answer == ConfirmationId::No) {
        // Refusing to replace a profile leads back to a new naming dialog for another name;
        // refusing a deletion just returns to the list.
        if (confirmationKind == 0) {
            namingDialog = new CUserProfileNamingDialog(this);
            if (world) world->PushLayer(namingDialog);
        }
        return;
    }
    if (confirmationKind == 0) {
        // The row is looked up again by name, since only the name was kept while the question was
        // open.
        const int32_t row = FindRow(pendingName);
        if (row >= 0) {
            // The old profile's folder goes first; when it cannot, the old progress stays and
            // nothing is made in its place.
            if (!DeleteUserProfile(profileList->GetItemText(row))) {
                DebugPrintf("The profile '%s' could not be replaced.\n", pendingName.c_str());
                namingDialog = nullptr;
                return;
            }
            profileList->RemoveItem(row);
        }
        CreateProfile(pendingName);
        namingDialog = nullptr;
    } else {
        // A deletion concerns the selected row. The row leaves the list only once its folder is
        // gone or was never there, so the list keeps matching the disk.
        const int32_t row = profileList ? profileList->GetSelectedIndex() : -1;
        if (row >= 0 && row < profileList->GetItemCount()) {
            const std::string name = TerminateAtNewline(profileList->GetItemText(row));
            // A row with no folder behind it (the default row) only leaves the list.
            if (!platform::DirectoryExists(CUserProfile::MakeFolderPath(name)) || DeleteUserProfile(name))
                profileList->RemoveItem(row);
            else
                DebugPrintf("The profile '%s' could not be deleted.\n", name.c_str());
        }
    }
}

void CSelectUserProfile::OnNamingDone() {
    // The name is taken out as a copy before the dialog is given up. Only OK leads here, because
    // Cancel clears the owner's pointer first.
    const std::string name = MakeSafeName(namingDialog->GetTypedName());
    CGameWorld* world = GetCurrentWorld();
    namingDialog->MarkForDestroy();
    namingDialog = nullptr;
    if (name.empty()) return;
    if (FindRow(name) >= 0) {
        // The name has to outlive the dialog: OnConfirmation reads it in a later update, when the
        // player has answered.
        pendingName = name;
        confirmation = new CConfirmation(1);
        confirmationKind = 0;
        if (world) world->PushLayer(confirmation);
        return;
    }
    CreateProfile(name);
}

void CSelectUserProfile::OnLoad() {
    const int32_t row = profileList ? profileList->GetSelectedIndex() : -1;
    if (row < 0 || row >= profileList->GetItemCount()) return;
    const std::string name = TerminateAtNewline(profileList->GetItemText(row));
    CUserProfile* profile = GetWorldProfile();
    if (!profile) return;
    // The file is read into a copy, so a failed or partial load leaves the world's profile as it
    // was.
    CUserProfile loaded = *profile;
    std::string why;
    if (!loaded.Load(name, &why)) {
        // Only a profile that has no file yet is made afresh; one whose file is there but cannot
        // be read keeps its file, and the player stays here, told why.
        const std::string folder = CUserProfile::MakeFolderPath(name);
        if (folder.empty() || platform::FileExists(folder + name + ".prf")) {
            DebugPrintf("The profile '%s' cannot be read and is left as it is.\n", name.c_str());
            const std::string cause = folder.empty() ? "its name cannot name a profile folder"
                                                     : "its file is " + (why.empty() ? "not readable" : why);
            platform::MessageBox("The profile \"" + name + "\" cannot be played:\n" + cause +
                                     ".\nThe file is left as it is.",
                                 "Profile", platform::MB_OK);
            return;
        }
        // Reached by a row without a file, such as the default row on a first run.
        loaded.InitNew(name, ParkCount());
        loaded.Save();
    }
    // The world's profile is set before the next screen is made, so that screen starts with the
    // player's choice. Instant action serves any mode other than career and park loading.
    profile->Assign(loaded);
    MarkForDestroy();
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    if (mode == ProfileScreenMode::Career)
        world->PushLayer(CreateCareerScreen());
    else if (mode == ProfileScreenMode::LoadPark)
        world->PushLayer(new CLoadScreen);
    else
        world->PushLayer(new CInstantActionScreen);
}

void CSelectUserProfile::HandleInput(const InputEvent& event) {
    CUIActionLayer::HandleInput(event);
    // The naming dialog and the question above take their own keys.
    if (!namingDialog && !confirmation) PressButtonForKey(*this, event, SelectProfileId::Quit, SelectProfileId::Load);
}

void CSelectUserProfile::Update(float dt) {
    // The question is handled before the dialog, and each branch returns early. The base update is
    // skipped meanwhile, so a click meant for the layer above cannot press a button here.
    if (confirmation) {
        OnConfirmation();
        return;
    }
    if (namingDialog) {
        if (namingDialog->done) OnNamingDone();
        return;
    }
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    // Each case puts its button back to normal, so that one click is acted on once.
    switch (uiManager->GetClickedId()) {
    case SelectProfileId::Load:
        uiManager->SetStateIfId(SelectProfileId::Load, kUINormal);
        OnLoad();
        break;
    case SelectProfileId::Quit:
        uiManager->SetStateIfId(SelectProfileId::Quit, kUINormal);
        MarkForDestroy();
        if (world) world->PushLayer(new CMainScreen);
        break;
    case SelectProfileId::New:
        namingDialog = new CUserProfileNamingDialog(this);
        if (world) world->PushLayer(namingDialog);
        uiManager->SetStateIfId(SelectProfileId::New, kUINormal);
        break;
    case SelectProfileId::Delete:
        uiManager->SetStateIfId(SelectProfileId::Delete, kUINormal);
        if (profileList && profileList->GetSelectedIndex() >= 0) {
            confirmation = new CConfirmation(0);
            // The kind tells OnConfirmation what the answer is about, since both questions share
            // one pointer.
            confirmationKind = 1;
            if (world) world->PushLayer(confirmation);
        }
        break;
    default:
        break;
    }
}

// --- the naming dialog ---

void CUserProfileNamingDialog::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::UserProfileNaming);
    AddPicture(*this, NamingDialogId::Background, "background");
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    CSkatePark* park = GetSkatePark();
    CSprite* cursor = spriteBank->CreateSprite("textcursor");
    if (cursor) cursor->SetSpeed(kTextCursorSpeed);
    nameField = new CUITextField(NamingDialogId::Name, park ? park->GetFont(11) : nullptr, cursor, 26, 29, 261, 55, false);
    nameField->m_noWrap = 1;
    nameField->m_caseFromShift = 1;
    nameField->m_maxLength = kProfileNameLength;
    nameField->ResetLines(nameField->m_maxLines);
    nameField->AppendText(kDefaultTypedName);
    nameField->SetEnabled(true);
    // The field starts in the clicked state, so the player can type at once without clicking it
    // first.
    nameField->m_state = kUIClicked;
    uiManager->AddElement(nameField);
    // Return and Escape are bound to the two buttons, so the keys take the same path through
    // Update as the mouse.
    AddButton(*this, NamingDialogId::Ok, "OK_button", sounds, 0, 0, kReturnKey);
    AddButton(*this, NamingDialogId::Cancel, "cancel_button", sounds, 0, 0, kEscapeKey);
}

std::string CUserProfileNamingDialog::GetTypedName() const {
    const char* text = nameField ? nameField->GetEditLineText() : nullptr;
    return text ? TerminateAtNewline(text) : std::string();
}

// The two buttons end the dialog differently. OK only sets done and leaves the layer alive,
// because the owner still has to read the typed text and then destroys it. Cancel destroys the
// dialog itself and clears the owner's pointer, so the owner neither reads the name nor keeps a
// pointer to a layer that is going.
void CUserProfileNamingDialog::Update(float dt) {
    CUIActionLayer::Update(dt);
    // The name field stays in the clicked state while it is typed into, so each button is asked.
    const int32_t clicked = IsElementClicked(*this, NamingDialogId::Ok)       ? NamingDialogId::Ok
                            : IsElementClicked(*this, NamingDialogId::Cancel) ? NamingDialogId::Cancel
                                                                               : -1;
    if (clicked == NamingDialogId::Ok) {
        uiManager->SetStateIfId(NamingDialogId::Ok, kUINormal);
        done = 1;
    } else if (clicked == NamingDialogId::Cancel) {
        uiManager->SetStateIfId(NamingDialogId::Cancel, kUINormal);
        MarkForDestroy();
        if (owner) owner->namingDialog = nullptr;
        done = 1;
    }
}

bool IsElementClicked(CUIActionLayer& layer, int32_t id) {
    const CUIElement* element = layer.uiManager ? layer.uiManager->FindElement(id) : nullptr;
    // A clicked button still under the pointer has gone on to its selected hover state.
    return element && (element->m_state == kUIClicked || element->m_state == kUISelectedHover);
}

void InstallProfileScreens() {
    InstallStatsScreens();
    InstallSponsorshipScreens();
    // The recorder looks up the world's profile at each call, not once at installation, so a
    // completed challenge is recorded for whichever profile is then in use. Without a profile it
    // reports false.
    SetChallengeCompletionRecorder([](int32_t terrainIndex, uint32_t careerIndex) {
        CUserProfile* profile = GetWorldProfile();
        return profile && profile->RecordChallengeCompleted(terrainIndex, int32_t(careerIndex));
    });
}
