/*
 * Lets the player choose a park and a budget for free play and starts the level. Init builds the
 * list, the budget buttons and the pictures; Update reads the clicks and passes them to
 * OnRowClicked and OnStart. The choice lives in three places: the thumbnail's frame, the park's
 * terrainIndex and the budget member. OnStart checks the choice, StartPark resets the park and
 * writes money and camera into it, and StartLevel loads the level and puts the playing layers on
 * top. The screen goes away once that has worked, so a failed start leaves it open.
 */
#include "game/screens/InstantActionScreen.h"

#include <string>

#include "engine/core/DebugFlags.h"
#include "engine/runtime/GameWorld.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIListBox.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITextField.h"
#include "game/park/LevelLoader.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/HeadsUpDisplay.h"
#include "game/screens/InGameOverlays.h"
#include "game/screens/MainScreen.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/NavToolBar.h"
#include "platform/Window.h"

// The number is both the thumbnail's frame and the key that ParkIndexOfRowValue translates, so it
// is independent of the row's place: row 3, Rome, has value 5 and shows frame 5.
const InstantActionRow kInstantActionRows[11] = {
    {"Tutorial", 10}, {"Venice Beach", 3}, {"Paris", 4},       {"Rome", 5},
    {"Mayan Temple", 6}, {"China", 7},     {"Moscow", 8},      {"New York", 9},
    {"Parking Lot", 0},  {"Mansion Property", 1}, {"Big Skatepark", 2},
};

// Turns a row's value into a terrain index. Values 0 to 2 are terrain indexes already; 3 to 9 are
// career maps 0 to 6 and go through the career's own table, so Rome's 5 asks for map 2. Anything
// else gives -1.
int32_t ParkIndexOfRowValue(int32_t value) {
    if (value == kTutorialRowValue) return kTutorialParkIndex;
    if (value >= 3 && value <= 9) return CareerMapToTerrainIndex(value - 3);
    if (value >= 0 && value <= 2) return value;
    return -1;
}

// Gives 0 for an id that is no budget button, such as -1 for no choice; Update takes 0 as the sign
// to leave the budget text alone.
int32_t BudgetOfButton(int32_t id) {
    switch (id) {
    case InstantActionId::Easy: return 50000;
    case InstantActionId::Medium: return 10000;
    case InstantActionId::Hard: return 5000;
    default: return 0;
    }
}

namespace {

const char* BudgetText(int32_t id) {
    switch (id) {
    case InstantActionId::Easy: return "$50,000";
    case InstantActionId::Medium: return "$10,000";
    default: return "$5,000";
    }
}

// A picture that shows one frame, or none.
void Freeze(CSprite* sprite, bool visible) { SetSpriteFlags(sprite, false, visible, false); }

}  // namespace

// Without a profile the answer is locked.
bool CInstantActionScreen::IsParkUnlocked(int32_t parkIndex) {
    const CUserProfile* profile = GetWorldProfile();
    return profile && profile->IsParkUnlocked(parkIndex);
}

void CInstantActionScreen::Init(bool) {
    FrontEndPreamble();
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    LoadScreenBank(*this, ScreenBanks::InstantAction);

    thumbnail = AddPicture(*this, 0, "Thumbnail", 326, 166)->m_sprite;
    if (thumbnail) thumbnail->SetFrame(0);
    Freeze(thumbnail, true);
    lockedMark = AddPicture(*this, InstantActionId::LockedMark, "Locked", 326, 166)->m_sprite;
    Freeze(lockedMark, false);
    AddPicture(*this, 0, "Background");
    AddButton(*this, InstantActionId::Cancel, "CancelButton", sounds);
    AddButton(*this, InstantActionId::Start, "StartButton", sounds);

    budgetGroup = new CUIButtonGroup;
    budgetGroup->SetRadio();
    const std::pair<int32_t, const char*> budgets[] = {
        {InstantActionId::Easy, "EasyButton"}, {InstantActionId::Medium, "MediumButton"}, {InstantActionId::Hard, "HardButton"}};
    for (const auto& [id, name] : budgets)
        budgetGroup->AddElement(new CUIButton(id, spriteBank->CreateSprite(name), 0, 0, -1, sounds.click, sounds.hover));
    // Sets the starting choice, so a player who touches no budget button gets 10000.
    budgetGroup->SelectButton(InstantActionId::Medium);
    uiManager->AddElement(budgetGroup);

    CSkatePark* park = GetSkatePark();
    CFont* font = park ? park->GetFont(9) : nullptr;
    levelList = new CUIScrollListBox(InstantActionId::LevelList, font, spriteBank->CreateSprite("highlightbar"), 54, 171,
                                     297, 365, 8, spriteBank->CreateSprite("ScrollDown"),
                                     spriteBank->CreateSprite("ScrollUp"), spriteBank->CreateSprite("vert_scrollbar"),
                                     spriteBank->CreateSprite("vert_scrollnub"), 19, 169, 5, 3);
    for (const InstantActionRow& row : kInstantActionRows) {
        // Just the career parks, values 3 to 9, can be locked; the tutorial and the three free
        // parks are listed plainly.
        const bool locked = row.value >= 3 && row.value <= 9 && !IsParkUnlocked(ParkIndexOfRowValue(row.value));
        levelList->AddItem(locked ? (std::string("Locked - ") + row.text).c_str() : row.text);
    }
    levelList->SetSelection(0, true);
    uiManager->AddElement(levelList);

    budgetField = new CUITextField(InstantActionId::Budget, font, nullptr, 203, 446, 323, 469, false);
    budgetField->ResetLines(budgetField->m_maxLines);
    budgetField->SetEnabled(false);
    uiManager->AddElement(budgetField);
}

void CInstantActionScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    if (CheatsOn && platform::IsKeyDown(platform::VK_CONTROL) && platform::WasKeyPressed('L')) {
        // Every challenge of the player's profile done: the screen comes back with what that opens.
        if (CUserProfile* profile = GetWorldProfile()) profile->CompleteAllChallenges();
        // The labels and marks were made from the old profile state in Init, so a new screen is
        // built instead of changing this one. The return keeps the outgoing screen from handling a
        // click in the same tick.
        MarkForDestroy();
        if (CGameWorld* world = GetCurrentWorld()) world->InsertLayerAboveCurrent(new CInstantActionScreen);
        return;
    }

    const int32_t chosen = budgetGroup ? budgetGroup->GetClickedId() : -1;
    // Read before the buttons below are handled, so that Start in this tick uses the budget chosen
    // now.
    budget = BudgetOfButton(chosen);
    if (budget != 0 && budgetField) {
        budgetField->ResetLines(budgetField->m_maxLines);
        // A won career plays every park with its own budget, whichever button is chosen.
        CSkatePark* park = GetSkatePark();
        // StartPark makes the same test when it sets the money; change both together, or the
        // amount shown and the amount given will differ.
        const bool careerWon = park && (park->GetUserProfile().unlockedParks & kCareerWonBit) != 0;
        budgetField->AppendText(careerWon ? kCareerWonBudgetText : BudgetText(chosen));
    }

    CGameWorld* world = GetCurrentWorld();
    switch (uiManager->GetClickedId()) {
    case InstantActionId::Cancel:
        MarkForDestroy();
        // The main screen is pushed while this layer is just marked, so there is a screen to
        // follow it.
        if (world) world->PushLayer(new CMainScreen);
        uiManager->SetStateIfId(InstantActionId::Cancel, kUINormal);
        break;
    case InstantActionId::Start:
        uiManager->SetStateIfId(InstantActionId::Start, kUINormal);
        OnStart();
        break;
    case InstantActionId::LevelList:
        uiManager->SetStateIfId(InstantActionId::LevelList, kUINormal);
        OnRowClicked();
        break;
    default:
        break;
    }
}

void CInstantActionScreen::OnRowClicked() {
    CSkatePark* park = GetSkatePark();
    const int32_t row = levelList ? levelList->GetSelectedIndex() : -1;
    if (!park || row < 0 || row >= int32_t(std::size(kInstantActionRows))) return;
    const int32_t value = kInstantActionRows[row].value;
    // The frame is more than a picture: OnStart reads it back to find which park to start.
    if (thumbnail) thumbnail->SetFrame(value);
    const int32_t parkIndex = ParkIndexOfRowValue(value % 11);
    // OnStart looks at this value first to tell the tutorial from a real park.
    park->terrainIndex = uint8_t(parkIndex);
    if (value % 11 == kTutorialRowValue || !lockedMark) return;
    // The mark is hidden for values 0 to 2 and for career parks the profile has opened.
    Freeze(lockedMark, value % 11 >= 3 && !IsParkUnlocked(parkIndex));
}

void CInstantActionScreen::OnStart() {
    CSkatePark* park = GetSkatePark();
    if (!park) return;
    // The list starts selected, so its first tick chooses its first row, the tutorial.
    if (park->terrainIndex == kTutorialParkIndex) {
        MarkForDestroy();
        if (CGameWorld* world = GetCurrentWorld()) world->PushLayer(new CTutorial);
        return;
    }
    // The level is the one the thumbnail shows.
    const int32_t parkIndex = ParkIndexOfRowValue(thumbnail ? thumbnail->GetFrameIndex() % 11 : 0);
    // A locked park can be selected and looked at, but Start does nothing on it. Indexes below 3
    // start without asking the profile.
    if (parkIndex >= 3 && !IsParkUnlocked(parkIndex)) return;
    StartPark(parkIndex, budget);
}

void CInstantActionScreen::HandleInput(const InputEvent& event) {
    CUIActionLayer::HandleInput(event);
    PressButtonForKey(*this, event, InstantActionId::Cancel, InstantActionId::Start);
}

// Returns whether the level started. A won career replaces startBudget with kCareerWonBudget. The
// park's state is changed before the level loads, so it stays changed even when the result is
// false.
bool CInstantActionScreen::StartPark(int32_t parkIndex, int32_t startBudget) {
    CSkatePark* park = GetSkatePark();
    if (!park) return false;
    park->clock.Reset();
    // Must come before the money and camera settings below, which would otherwise be lost to the
    // reset.
    ResetParkGameState(park->gameState);
    park->terrainIndex = uint8_t(parkIndex);
    // Without a folder for this index the park keeps the one it had.
    if (const char* folder = GetTerrainFolder(parkIndex)) park->LocateTerrainFolder(folder);
    const bool careerWon = (park->GetUserProfile().unlockedParks & kCareerWonBit) != 0;
    park->gameState.moneyWhole = careerWon ? kCareerWonBudget : startBudget;
    park->gameState.moneyFraction = 0.0;
    // Free play views the park as the settings' skate camera choice says; the career and loaded
    // games keep their own.
    if (const CSkateSettings* s = GetSkateSettings()) {
        park->gameState.skateCameraFollow = s->skateCameraFollow;
        park->gameState.skateCameraDistance = s->skateCameraDistance;
    }
    return StartLevel();
}

bool CInstantActionScreen::StartLevel() {
    CSkatePark* park = GetSkatePark();
    // The leading :: picks the free function that loads the terrain; the member of the same name
    // hides it here. On failure nothing has been pushed and the screen stays.
    if (!park || !::StartLevel(park->terrainIndex)) return false;
    park->PushLayer(new CHeadsUpDisplay);
    auto* toolbar = new CMainToolBar;
    // The game logic gets the pointer so that it can reach the tool bar; the layer itself goes to
    // the park with the next call.
    if (park->gameLogic) park->gameLogic->mainToolBar = toolbar;
    park->PushLayer(toolbar);
    park->PushLayer(new CNavToolBar);
    MarkForDestroy();
    return true;
}
