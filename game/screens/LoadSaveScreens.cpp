/*
 * Lists a profile's saved parks, loads a chosen one into its level, and writes or deletes them
 * from a dialog. Both screens keep a vector of records whose index is also the row index in their
 * list box, so the two must change together. The listing checks a file's kind and header and notes
 * why it cannot be used. A load then reads the file again, checks its structure, starts the level,
 * applies the bytes and puts up the play panels, in that order. While a confirmation is up, a
 * screen's Update polls its answer and leaves its own buttons alone.
 */
#include <algorithm>

#include "engine/core/DebugPrintf.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UITextField.h"
#include "game/park/LevelLoader.h"
#include "game/park/ParkFile.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/UserProfile.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/Confirmation.h"
#include "game/screens/HeadsUpDisplay.h"
#include "game/screens/MainScreen.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/NavToolBar.h"
#include "game/screens/ProfileScreens.h"
#include "game/screens/SavedOk.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

namespace {

constexpr float kSavedNoticeSeconds = 2.0f;
constexpr size_t kSavExtensionLength = 4;  // ".sav"
// The last row index the Load button acts on, so rows 0 to 199 can be loaded from there.
constexpr int32_t kMaxLoadRow = 199;

// Looked up afresh at each use instead of being kept by the screens; empty while there is no park.
std::string ProfileName() {
    CSkatePark* park = GetSkatePark();
    return park ? park->GetUserProfile().name : std::string();
}

// "Ramp.sav" is shown as "Ramp". A name of four characters or fewer gives an empty text, and the
// size test also keeps the unsigned subtraction from wrapping round.
std::string RowText(const SavedGameRecord& r) {
    return r.fileName.size() > kSavExtensionLength ? r.fileName.substr(0, r.fileName.size() - kSavExtensionLength)
                                                   : std::string();
}

// Builds the list box but leaves adding it to the UI manager to the caller. The top, bottom and
// barY values are offsets from y0, while the horizontal offsets are fixed: with an origin of 0, 0
// and a top of 178 and bottom of 448, the box runs from 343, 178 to 586, 448. The sprites come
// from the layer's bank, so the bank has to be loaded before this is called.
CUIScrollListBox* MakeFileList(CUIActionLayer& layer, int x0, int y0, int top, int bottom, int barY) {
    CSkatePark* park = GetSkatePark();
    CSpriteBank* bank = layer.spriteBank;
    auto* list = new CUIScrollListBox(LoadScreenId::List, park ? park->GetFont(9) : nullptr,
                                      bank->CreateSprite("highlightbar"), x0 + 343, y0 + top, x0 + 586, y0 + bottom, 8,
                                      bank->CreateSprite("ScrollDown"), bank->CreateSprite("ScrollUp"),
                                      bank->CreateSprite("vert_scrollbar"), bank->CreateSprite("vert_scrollnub"),
                                      x0 + 602, y0 + barY, 5, 3);
    list->SetEnabled(true);
    return list;
}

void TellLoadFailed(const std::string& park, const std::string& why) {
    DebugPrintf("Saved game '%s' refused: %s.\n", park.c_str(), why.c_str());
    platform::MessageBox("The park \"" + park + "\" cannot be loaded:\n" + why + ".", "Load Park", platform::MB_OK);
}

// The message promises that an older park of that name is intact, so a change to how SaveParkFile
// writes has to keep that true.
void TellSaveFailed(const std::string& park, const std::string& why) {
    DebugPrintf("Saved game '%s' not written: %s.\n", park.c_str(), why.c_str());
    platform::MessageBox("The park \"" + park + "\" could not be saved:\n" + why +
                             ".\nA park saved before under that name is kept as it was.",
                         "Save Park", platform::MB_OK);
}

// The phrases have no capital and no full stop because TellSaveFailed sets them on a line of their
// own and adds the stop itself.
std::string DescribeWriteFailure(platform::WriteFailure failure) {
    switch (failure) {
    case platform::WriteFailure::NoSpace: return "there is no space left on the disk";
    case platform::WriteFailure::ReadOnly: return "the file or the disk is read-only";
    case platform::WriteFailure::Denied: return "the game may not write in the saved games folder";
    case platform::WriteFailure::NoFolder: return "the saved games folder is missing";
    case platform::WriteFailure::NotAFile: return "something that is not a saved park has that name";
    default: return "the file could not be written";
    }
}

// Why an entry of the saved-games folder cannot be loaded, or empty; level gets its level.
std::string CheckSavedGame(const std::string& folder, const platform::FindData& f, uint32_t& level,
                           bool& plainFile) {
    // Set before the first return, because the save screen needs it for refused entries too: a
    // damaged plain file may be replaced, a folder or a link may not. The level, in contrast, is
    // written only once the header has been read, so an earlier refusal leaves the caller's value.
    plainFile = f.isFile && !f.isLink;
    // Never read through: a link may lead out of the folder, a pipe would wait for a writer.
    if (f.isLink) return "it is a link to another file, not a saved park";
    if (f.isDirectory) return "it is a folder, not a saved park";
    if (!f.isFile) return "it is a pipe or a device, not a saved park";
    if (f.size == 0) return "it is empty";
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(folder + f.name, bytes)) {
        DebugPrintf("Error Loading File: '%s' - Check Path and File Exists!\n", (folder + f.name).c_str());
        DebugPrintf("Current Working Directory: %s\n", platform::GetCurrentDirectory().c_str());
        return "it cannot be read";
    }
    // The header has to be complete before a field is taken out of it below.
    if (bytes.size() < kParkFileHeaderBytes) return "it is shorter than the header of a saved park";
    platform::ByteReader in(bytes);
    // The level is the 32-bit number in bytes 8 to 11; the eight bytes before it are not looked at
    // here.
    in.Skip(8);
    level = in.U32();
    // A level counts as known when it has a terrain folder. The lookup takes the number as signed
    // and the message prints it as unsigned, so a stored 4294967295 is looked up as -1.
    if (!GetTerrainFolder(int32_t(level)))
        return "it was saved in a level this game does not have (" + std::to_string(level) + ")";
    // Empty means no objection so far. CheckParkFileStructure runs only when the row is really
    // loaded, so a listed file without a reason can still be refused then.
    return {};
}

// The name a park was saved or loaded under, as the name field shows it; empty for a new park.
std::string OwnSaveName(const std::string& parkName) {
    // "Ramp.sav" gives "Ramp", while "Ramp" without the extension and ".sav" alone give nothing.
    // The comparison is case-sensitive. The size test must come first: for a shorter name the
    // start position would wrap to a huge value and compare would throw.
    if (parkName.size() <= kSavExtensionLength || parkName.compare(parkName.size() - kSavExtensionLength,
                                                                    kSavExtensionLength, ".sav") != 0)
        return {};
    // Cut to the same length the name field accepts, so the offered name is no longer than one the
    // player could type.
    return parkName.substr(0, std::min(parkName.size() - kSavExtensionLength, size_t(kSaveNameLength)));
}

// Adds one row for each record in the same order, which is what allows a selected row to be used
// as an index into the records.
void FillFileList(CUIScrollListBox* list, const std::vector<SavedGameRecord>& records) {
    for (const SavedGameRecord& r : records) list->AddItem(RowText(r).c_str());
}

// Erases record and row together. With A, B and C listed, removing row 1 leaves A and C in both;
// dropping just one side would make row 1 show one park and act on another. A row out of range,
// such as -1 for no selection, is ignored.
void RemoveRecord(CUIScrollListBox* list, std::vector<SavedGameRecord>& records, int32_t row) {
    if (row < 0 || size_t(row) >= records.size()) return;
    records.erase(records.begin() + row);
    if (list) list->RemoveItem(row);
}

// True means the caller may drop the row: the file was deleted or was not there any more. False
// means there is no folder, the path leads out of it, or the deletion failed, and the row should
// stay.
bool DeleteSavedFile(const std::string& fileName) {
    const std::string folder = GetSavedGamesFolder(ProfileName());
    const std::string path = folder + fileName;
    if (folder.empty() || !PathIsInside(folder, path)) return false;
    // A file that is already gone leaves the list all the same; a link or a pipe goes itself.
    const bool there = !platform::FindFiles(path).empty();
    return !there || platform::DeleteFile(path);
}

// The panels of a park the player builds in.
void PushPlayPanels() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    park->PushLayer(new CHeadsUpDisplay);
    auto* toolbar = new CMainToolBar;
    // The game logic keeps a plain pointer to the toolbar; the toolbar's destructor takes it back,
    // so it does not outlive the layer.
    if (park->gameLogic) park->gameLogic->mainToolBar = toolbar;
    park->PushLayer(toolbar);
    park->PushLayer(new CNavToolBar);
}

}  // namespace

// An entry that cannot be loaded still gets a record with its reason, so the player sees it, can
// delete it, and is told the reason on trying to load it.
std::vector<SavedGameRecord> ListSavedGames(const std::string& profileName) {
    std::vector<SavedGameRecord> out;
    const std::string folder = GetSavedGamesFolder(profileName);
    if (folder.empty()) return out;
    // Rows appear in the order FindFiles reports the files; nothing here sorts them.
    for (const platform::FindData& f : platform::FindFiles(folder + "*.sav")) {
        // ".sav" alone would make a row without a name.
        if (f.name.size() <= kSavExtensionLength) continue;
        SavedGameRecord r;
        r.fileName = f.name;
        r.unusable = CheckSavedGame(folder, f, r.level, r.plainFile);
        if (!r.unusable.empty())
            DebugPrintf("Saved game '%s' cannot be loaded: %s.\n", f.name.c_str(), r.unusable.c_str());
        out.push_back(std::move(r));
    }
    return out;
}

// Turns typed text into a path in the folder, or into nothing if no usable name is left. The
// extension goes on before the cleaning, so an empty text becomes ".sav", four characters long,
// and is refused. The caller's fileName may be null and is written only on success.
std::string SavedGamePathForTyped(const std::string& folder, const std::string& typed, std::string* fileName) {
    std::string name = typed + ".sav";
    SanitizeFileName(name);
    if (name.size() <= kSavExtensionLength) return {};
    // This step may change the name again, so the length is tested once more below, along with
    // whether the path still lies inside the folder.
    name = MakeSafeName(name);
    const std::string path = folder + name;
    if (name.size() <= kSavExtensionLength || folder.empty() || !PathIsInside(folder, path)) return {};
    if (fileName) *fileName = name;
    return path;
}

// --- the load screen ---

void CLoadScreen::Init(bool) {
    // The list comes back after a level that would not take its file, on the level's rasterizer.
    FrontEndPreamble();
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    LoadScreenBank(*this, ScreenBanks::LoadScreen);
    AddPicture(*this, LoadScreenId::Background, "Background");
    AddButton(*this, LoadScreenId::Load, "LoadButton", sounds);
    AddButton(*this, LoadScreenId::Cancel, "CancelButton", sounds);
    AddButton(*this, LoadScreenId::Delete, "DeleteButton", sounds);
    // Comes after the bank is loaded, since the list takes its highlight and scroll bar sprites
    // from it.
    fileList = MakeFileList(*this, 0, 0, 178, 448, 175);
    records = ListSavedGames(ProfileName());
    FillFileList(fileList, records);
    uiManager->AddElement(fileList);
}

void CLoadScreen::HandleInput(const InputEvent& event) {
    CUIActionLayer::HandleInput(event);
    // While the delete question is up, the keys must not press this screen's Cancel or Load
    // underneath it.
    if (!confirmation) PressButtonForKey(*this, event, LoadScreenId::Cancel, LoadScreenId::Load);
}

// A refusal before MarkForDestroy returns with this screen still open and its list unchanged. Once
// the level has been started on, this screen is on its way out, so a failure has to leave the
// level for a new load screen instead. True is returned only with the park applied and the panels
// up.
bool CLoadScreen::LoadSavedGame(size_t row) {
    if (row >= records.size()) return false;
    const std::string folder = GetSavedGamesFolder(ProfileName());
    const std::string path = folder + records[row].fileName;
    const int32_t level = int32_t(records[row].level);
    // The reason found when the list was made is reused, so a file repaired since then stays
    // refused until the screen is opened again.
    if (!records[row].unusable.empty()) {
        TellLoadFailed(RowText(records[row]), records[row].unusable);
        return false;
    }
    if (folder.empty() || !GetTerrainFolder(level)) return false;
    std::vector<uint8_t> bytes;
    std::string why;
    // Read anew, because the file may have changed or gone since the listing. The same bytes are
    // then checked and applied, so what passed the check is what ends up in the park.
    const bool readable = platform::ReadWholeFile(path, bytes);
    if (!readable) why = "the file cannot be read";
    // What the file must match of its level (the grid's size, the catalogue) is checked once that
    // level is built; a file that does not hold together by itself starts no level.
    if (!readable || !CheckParkFileStructure(bytes, &why)) {
        // Refused before anything changed: the list stays open.
        TellLoadFailed(RowText(records[row]), why);
        return false;
    }
    // The records are still read further down, so the layer has to survive this call and be
    // destroyed later.
    MarkForDestroy();
    if (CSkatePark* park = GetSkatePark()) park->LocateTerrainFolder(GetTerrainFolder(level));
    if (!StartLevel(level)) {
        LeaveLevelFor(new CLoadScreen);
        return false;
    }
    if (!ApplyParkFile(bytes, &why)) {
        // The file does not fit its level, or a part that could only be checked while read is
        // unreadable: rather than leave the player in an empty park that a save would write over
        // the file with, the list comes back.
        LeaveLevelFor(new CLoadScreen);
        TellLoadFailed(RowText(records[row]), why);
        return false;
    }
    // The park goes by the file it came from, whatever name the file holds inside.
    if (CSkatePark* park = GetSkatePark()) park->gameState.parkName = records[row].fileName.substr(0, 99);
    // After the file, as a challenge's start puts them up after the challenge: the heads-up
    // display shows the goal of the challenge the file brought back.
    PushPlayPanels();
    return true;
}

void CLoadScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    const int32_t selected = fileList ? fileList->GetSelectedIndex() : -1;
    // An answer other than Yes or No means the player has not decided yet, and the screen's own
    // buttons wait for another frame.
    if (confirmation) {
        const int32_t answer = confirmation->GetUIManager()->GetClickedId();
        if (answer == ConfirmationId::Yes) {
            confirmation->MarkForDestroy();
            // Forgotten at once, as the pointer is what tells the next Update that a question is
            // open.
            confirmation = nullptr;
            // The question was asked in an earlier frame, so the selection is tested against the
            // records again before a file is deleted.
            if (selected >= 0 && size_t(selected) < records.size()) {
                if (DeleteSavedFile(records[selected].fileName))
                    RemoveRecord(fileList, records, selected);
                else
                    DebugPrintf("Saved game '%s' could not be deleted.\n", records[selected].fileName.c_str());
            }
        } else if (answer == ConfirmationId::No) {
            confirmation->MarkForDestroy();
            confirmation = nullptr;
        }
        return;
    }
    switch (uiManager->GetClickedId()) {
    case LoadScreenId::Load:
        // Put back to normal before the work starts, so that the same click is not acted on again
        // in the next frame if the load is refused and the screen stays.
        uiManager->SetStateIfId(LoadScreenId::Load, kUINormal);
        if (selected >= 0 && selected <= kMaxLoadRow) LoadSavedGame(size_t(selected));
        break;
    case LoadScreenId::Cancel:
        uiManager->SetStateIfId(LoadScreenId::Cancel, kUINormal);
        MarkForDestroy();
        if (world) world->InsertLayerAboveCurrent(new CMainScreen);
        break;
    case LoadScreenId::Delete:
        uiManager->SetStateIfId(LoadScreenId::Delete, kUINormal);
        if (selected >= 0 && fileList && selected < fileList->GetItemCount()) {
            // The pointer is kept to poll the answer in later frames; the file is not touched
            // until Yes comes back.
            confirmation = new CConfirmation(0);
            if (world) world->PushLayer(confirmation);
        }
        break;
    case LoadScreenId::List:
        uiManager->SetStateIfId(LoadScreenId::List, kUINormal);
        break;
    default:
        break;
    }
}

// --- the save screen ---

CSaveScreen::CSaveScreen() { AddSaveScreenCount(1); }

// Balances the constructor. The count covers the layer's whole life, including the time between
// MarkForDestroy and the actual deletion.
CSaveScreen::~CSaveScreen() { AddSaveScreenCount(-1); }

void CSaveScreen::HandleInput(const InputEvent& event) {
    CUIActionLayer::HandleInput(event);
    PressButtonForKey(*this, event, SaveScreenId::Cancel, SaveScreenId::Save);
}

void CSaveScreen::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    // Centres a picture of 640 by 480: on a view of 1024 by 768 the origin is 512 - 320 = 192 and
    // 384 - 240 = 144. The other positions in this method are offsets from it.
    const int x0 = world ? world->GetRenderWidth() / 2 - 320 : 0;
    const int y0 = world ? world->GetRenderHeight() / 2 - 240 : 0;
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    LoadScreenBank(*this, ScreenBanks::SaveScreen);
    AddPicture(*this, SaveScreenId::Background, "Background", x0, y0);
    AddButton(*this, SaveScreenId::Save, "SaveButton", sounds, x0, y0);
    AddButton(*this, SaveScreenId::Cancel, "CancelButton", sounds, x0, y0);
    AddButton(*this, SaveScreenId::Delete, "DeleteButton", sounds, x0, y0);
    CSkatePark* park = GetSkatePark();
    nameField = new CUITextField(SaveScreenId::Name, park ? park->GetFont(11) : nullptr, nullptr, x0 + 346, y0 + 171,
                                 x0 + 582, y0 + 194, true);
    nameField->ResetLines(1);
    nameField->m_keepCursorVisible = 1;
    nameField->m_finishOnReturn = 1;
    nameField->m_noWrap = 1;
    nameField->m_maxLength = kSaveNameLength;
    nameField->SetEnabled(true);
    // A park saved or loaded before offers its own name; any other park starts with none, so
    // that no name the player did not choose is written over.
    const std::string own = park ? OwnSaveName(park->gameState.parkName) : std::string();
    nameField->AppendText(own.empty() ? kSaveNamePlaceholder : own.c_str());
    // Tells a prompt in the field from a real name. While it is set, a click on the field wipes
    // the text; an own name offered here is kept for editing.
    placeholderShown = own.empty() ? 1 : 0;
    uiManager->AddElement(nameField);
    fileList = MakeFileList(*this, x0 - 1, y0, 215, 451, 213);
    // MakeFileList gives the list the load screen's id; Update looks for clicks under this
    // screen's own.
    fileList->m_id = SaveScreenId::List;
    records = ListSavedGames(ProfileName());
    FillFileList(fileList, records);
    uiManager->AddElement(fileList);
}

// The path a save would go to now, used to ask before replacing a file. A selected row wins over
// the typed text. Save makes the same choice separately, so a change to one must be made in the
// other, or the question would be about a different file. Empty when there is no folder or no
// usable name.
std::string CSaveScreen::TargetPath() const {
    const std::string folder = GetSavedGamesFolder(ProfileName());
    if (folder.empty()) return {};
    const int32_t selected = fileList ? fileList->GetSelectedIndex() : -1;
    if (selected >= 0 && size_t(selected) < records.size()) return folder + records[selected].fileName;
    const char* typed = nameField ? nameField->GetEditLineText() : nullptr;
    return SavedGamePathForTyped(folder, typed ? TerminateAtNewline(typed) : std::string());
}

// There are three outcomes: true when the park is written; false with empty set when no usable
// name was given, where why stays blank; and false with empty clear, where why holds the reason.
bool CSaveScreen::Save(bool& empty, std::string* why) {
    empty = false;
    std::string cause;
    // A caller may pass null for the reason; the local string then takes its place, so the code
    // below can write through the pointer without testing it.
    if (!why) why = &cause;
    why->clear();
    CSkatePark* park = GetSkatePark();
    const std::string folder = GetSavedGamesFolder(ProfileName());
    if (!park || folder.empty()) {
        *why = "the profile has no saved games folder";
        return false;
    }
    // Created from the outside in, as a folder needs its parent. The results are not looked at: a
    // folder that could not be made shows up as a failed write below.
    platform::CreateDirectory(GetProfilesFolder());
    platform::CreateDirectory(CUserProfile::MakeFolderPath(ProfileName()));
    platform::CreateDirectory(folder);
    const auto write = [&](const std::string& path) {
        if (SaveParkFile(path.c_str(), ParkFilePart::SavedGame)) return true;
        *why = DescribeWriteFailure(platform::LastWriteFailure());
        return false;
    };
    const int32_t selected = fileList ? fileList->GetSelectedIndex() : -1;
    if (selected >= 0 && size_t(selected) < records.size()) {
        const SavedGameRecord& r = records[selected];
        // A save replaces a damaged file the player picked, but no folder, link or pipe.
        if (!r.plainFile) {
            *why = r.unusable;
            return false;
        }
        // Set before the write, so the park already goes by its new name when it is saved. At most
        // 99 characters are kept, as after a load.
        park->gameState.parkName = r.fileName.substr(0, 99);
        return write(folder + r.fileName);
    }
    const char* typed = nameField ? nameField->GetEditLineText() : nullptr;
    std::string fileName;
    const std::string path = SavedGamePathForTyped(folder, typed ? TerminateAtNewline(typed) : std::string(), &fileName);
    if (path.empty()) {
        empty = true;
        return false;
    }
    park->gameState.parkName = fileName.substr(0, 99);
    return write(path);
}

// Closes the screen only after a successful save. A missing name changes nothing and shows no
// message; another failure is reported and leaves the screen open.
void CSaveScreen::SaveAndClose() {
    CGameWorld* world = GetCurrentWorld();
    const int32_t selected = fileList ? fileList->GetSelectedIndex() : -1;
    bool empty = false;
    std::string why;
    const char* typed = nameField ? nameField->GetEditLineText() : nullptr;
    // The name for the failure message, chosen as Save chooses its target: the selected row first,
    // then the typed text.
    const std::string name = selected >= 0 && size_t(selected) < records.size() ? RowText(records[selected])
                             : typed                                            ? TerminateAtNewline(typed)
                                                                                : std::string();
    if (Save(empty, &why)) {
        if (world) world->InsertLayerAboveCurrent(new CSavedOk(kSavedNoticeSeconds));
        MarkForDestroy();
    } else if (!empty && nameField) {
        // The player is told why and stays here to try another name or cancel; the old
        // file, if any, is whole.
        TellSaveFailed(name, why);
        // The failure text replaces the typed name and counts as a placeholder, so the next click
        // on the field clears it for a new name.
        nameField->ResetLines(1);
        nameField->AppendText(kSaveFailedText);
        placeholderShown = 1;
    }
}

void CSaveScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    if (confirmation) {
        const int32_t answer = confirmation->GetUIManager()->GetClickedId();
        if (answer != ConfirmationId::Yes && answer != ConfirmationId::No) return;
        confirmation->MarkForDestroy();
        confirmation = nullptr;
        // The path that was asked about is not kept: Save works out its target again from the row
        // and the field as they are at this moment.
        if (answer == ConfirmationId::Yes) SaveAndClose();
        return;
    }
    // Typing a name always means a new file.
    if (nameField && nameField->m_state == kUIClicked && fileList && fileList->GetSelectedIndex() >= 0)
        fileList->SetSelection(-1, false);
    // One element is handled per frame, in this order. If the list and the name field both count
    // as clicked, the list is handled and the field waits.
    const int32_t clicked = IsElementClicked(*this, SaveScreenId::Save)     ? SaveScreenId::Save
                            : IsElementClicked(*this, SaveScreenId::Cancel) ? SaveScreenId::Cancel
                            : IsElementClicked(*this, SaveScreenId::Delete) ? SaveScreenId::Delete
                            : IsElementClicked(*this, SaveScreenId::List)   ? SaveScreenId::List
                            : IsElementClicked(*this, SaveScreenId::Name)   ? SaveScreenId::Name
                                                                            : -1;
    // Read after the selection may have been dropped above, so a click into the name field already
    // counts as no row here.
    const int32_t selected = fileList ? fileList->GetSelectedIndex() : -1;
    switch (clicked) {
    case SaveScreenId::Delete:
        uiManager->SetStateIfId(SaveScreenId::Delete, kUINormal);
        if (selected >= 0 && size_t(selected) < records.size()) {
            // Deletes straight away, where the load screen asks first. If the file cannot be
            // deleted, its row stays.
            if (DeleteSavedFile(records[selected].fileName))
                RemoveRecord(fileList, records, selected);
            else
                DebugPrintf("Saved game '%s' could not be deleted.\n", records[selected].fileName.c_str());
        }
        break;
    case SaveScreenId::Save: {
        uiManager->SetStateIfId(SaveScreenId::Save, kUINormal);
        // A park saved before under that name is only replaced when the player says so.
        if (const std::string target = TargetPath(); !target.empty() && platform::FileExists(target)) {
            // Nothing is written yet; the save happens in the later Update that finds Yes as the
            // answer.
            confirmation = new CConfirmation(ConfirmationVariant::ReplacePark);
            if (world) world->PushLayer(confirmation);
            break;
        }
        SaveAndClose();
        break;
    }
    case SaveScreenId::Cancel:
        uiManager->SetStateIfId(SaveScreenId::Cancel, kUINormal);
        MarkForDestroy();
        break;
    case SaveScreenId::List:
        uiManager->SetStateIfId(SaveScreenId::List, kUINormal);
        // The picked name is copied into the field, but the save still goes by the row until a
        // click into the field drops the selection. The flag is cleared because this is a real
        // name, which that click must not wipe.
        if (selected >= 0 && size_t(selected) < records.size() && nameField) {
            nameField->ResetLines(nameField->m_maxLines);
            nameField->AppendText(RowText(records[selected]).c_str());
            placeholderShown = 0;
        }
        break;
    case SaveScreenId::Name:
        // The field's clicked state is not reset as the buttons' states are, so this case can come
        // up again in later frames. Clearing the flag makes the wipe happen once and leaves what
        // the player types alone.
        if (placeholderShown && nameField) {
            placeholderShown = 0;
            nameField->ResetLines(nameField->m_maxLines);
        }
        break;
    default:
        break;
    }
}
