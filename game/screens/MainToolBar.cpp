/*
 * Runs the park's toolbar: Update reads the clicked tool and opens or closes the panel that
 * belongs to it. The build and sponsor tools stay pressed while in use and are tracked by mode;
 * stats, save and hints are released at once and work as push buttons. Opening a panel first
 * closes those in its way and sells the object the player is holding. Panels are held by plain
 * pointers that are cleared when a panel is told to close, since a set pointer counts as an open
 * panel.
 */
#include "game/screens/MainToolBar.h"

#include <functional>

#include "engine/runtime/GameWorld.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UISprite.h"
#include "game/park/Grid.h"
#include "game/park/ParkServices.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/BuildMenus.h"
#include "game/screens/InGamePanels.h"

namespace {

struct Tool {
    const char* sprite;
    const char* help;
};

// Indexed by tool id, so the rows must stay in the order of the ids. A missing row would still
// compile and leave null texts at the end.
constexpr Tool kTools[MainToolId::Count] = {
    {"BuildOne", "Build new skate pieces"}, {"BuildTwo", "Build new skate pieces"},
    {"Facilities", "Build new facilities"}, {"Sponsors", "Accept sponsorships"},
    {"Stats", "View skatepark stats"},      {"Save", "Save or exit the game"},
    {"Tutorial", "Get help"},
};

constexpr int kSponsorshipMenuX = 132, kSponsorshipMenuY = 40;
constexpr int kStatsMenuX = 177, kStatsMenuY = 40;

// Takes the pointer by reference and clears it even though the layer is destroyed later, so the
// next click sees the panel as closed. A null pointer is fine.
void MarkAndForget(CUIActionLayer*& layer) {
    if (layer) layer->MarkForDestroy();
    layer = nullptr;
}

}  // namespace

CMainToolBar::~CMainToolBar() {
    // Cleared only if it still points here, so a toolbar registered in the meantime is not lost.
    if (CGameLogic* logic = GetGameLogic(); logic && logic->mainToolBar == this) logic->mainToolBar = nullptr;
}

void CMainToolBar::Init(bool authoritative) {
    spriteBank->Load(kMainToolBarBank);
    CSprite* picture = spriteBank->CreateSprite("Background");
    const InterfaceSounds sounds = RegisterInterfaceSounds(true);
    SetPieces(0, true, nullptr, nullptr, nullptr);
    SetRect(0, 0, picture ? picture->GetWidth() : 0, picture ? picture->GetHeight() : 0);
    MoveTo(0, 0);
    CUIMenu::Init(authoritative);
    uiManager->AddElement(new CUISprite(0, picture));
    toolGroup = new CUIButtonGroup;
    toolGroup->SetExclusive();
    clearScreen = false;
    for (int32_t id = MainToolId::Count - 1; id >= 0; --id) {
        CSprite* sprite = spriteBank->CreateSprite(kTools[id].sprite);
        toolGroup->AddElement(new CUIButton(id, sprite, 0, 0, -1, sounds.click, sounds.hover));
    }
    uiManager->AddElement(toolGroup);
    mode = MainToolMode::None;
}

void CMainToolBar::Close() {
    CloseBuildMenu();
    MarkForDestroy();
}

void CMainToolBar::ShowHoverHelp() {
    const int32_t hovered = uiManager->GetHoverId();
    // Help appears once the hover time exceeds 0.5. The range test is needed because the hovered
    // id is used as an index into kTools.
    if (m_hoverTime > 0.5f && hovered >= 0 && hovered < MainToolId::Count) ShowTooltip(kTools[hovered].help, &m_strip);
}

void CMainToolBar::CloseBuildMenu() {
    if (buildMenu) buildMenu->Close();
    buildMenu = nullptr;
}

void CMainToolBar::ResetBuildButtons() {
    // Relies on the build modes being numbered without a gap; a mode outside that range is kept.
    if (mode >= MainToolMode::FirstPieces && mode <= MainToolMode::Facilities) mode = MainToolMode::None;
    for (int32_t id : {MainToolId::BuildOne, MainToolId::BuildTwo, MainToolId::Facilities})
        uiManager->SetStateIfId(id, kUINormal);
}

void CMainToolBar::CloseSponsorshipMenu() { MarkAndForget(sponsorshipMenu); }
void CMainToolBar::CloseStatsMenu() { MarkAndForget(statsMenu); }
void CMainToolBar::CloseHints() { MarkAndForget(hints); }

void CMainToolBar::OnSponsorshipMenuClosed() {
    MarkAndForget(sponsorshipMenu);
    // The sponsors tool is done: it can open the menu again at the next click.
    if (CUIElement* button = toolGroup ? toolGroup->FindElement(MainToolId::Sponsors) : nullptr;
        button && button->IsActivated())
        uiManager->SetStateIfId(MainToolId::Sponsors, kUINormal);
    if (mode == MainToolMode::Sponsors) mode = MainToolMode::None;
}

void CMainToolBar::EndBuildSlot() {
    mode = MainToolMode::None;
    CloseBuildMenu();
    CloseSponsorshipMenu();
}

// Without game logic or a running challenge, building is allowed.
bool CMainToolBar::BuildingForbidden() const {
    CGameLogic* logic = GetGameLogic();
    return logic && logic->currentChallenge && !logic->currentChallenge->AllowsBuilding();
}

void CMainToolBar::HandBackHeldObject() {
    if (CGameLogic* logic = GetGameLogic()) logic->SellObject(logic->heldObjectId);
}

void CMainToolBar::Release(int32_t id) { uiManager->SetStateIfId(id, kUINormal); }

void CMainToolBar::ClickBuildSlot(int32_t id) {
    if (BuildingForbidden()) {
        Release(id);
        return;
    }
    // The button stays pressed while its slot is open, so Update comes here again frame after
    // frame; this test keeps the menu from being rebuilt. It also needs the mode values to equal
    // the tool ids.
    if (mode == id) return;
    CGameWorld* world = GetCurrentWorld();
    InGamePanelMakers& makers = GetInGamePanelMakers();
    if (id == MainToolId::Sponsors) {
        CloseBuildMenu();
        CloseHints();
        CloseStatsMenu();
        mode = id;
        if (!sponsorshipMenu && makers.sponsorshipMenu) {
            sponsorshipMenu = makers.sponsorshipMenu(this, kSponsorshipMenuX, kSponsorshipMenuY);
            HandBackHeldObject();
            if (sponsorshipMenu && world) world->InsertLayerBelowCurrent(sponsorshipMenu);
        }
        return;
    }
    CloseHints();
    CloseStatsMenu();
    // Must come before buildMenu is set again below, or the old menu would stay up with nothing
    // pointing to it.
    CloseBuildMenu();
    if (id == MainToolId::Facilities) CloseSponsorshipMenu();
    mode = id;
    if (id == MainToolId::Facilities) {
        buildMenu = new CBuildFacilityMenu;
    } else {
        auto* pieces = new CBuildPiecesMenu;
        if (id == MainToolId::BuildOne) pieces->SetCategoryRange(0, 1, 5);
        else pieces->SetCategoryRange(42, 6, 10);
        buildMenu = pieces;
    }
    HandBackHeldObject();
    if (world) world->InsertLayerBelowCurrent(buildMenu);
}

// Closes the panel if it is open. Otherwise it closes the rival panel and the build slot, then
// makes the new one. If make returns null, nothing is shown and the held object is not sold.
void CMainToolBar::TogglePanel(CUIActionLayer*& panel, CUIActionLayer*& other,
                               const std::function<CUIActionLayer*()>& make, bool onTop) {
    if (panel) {
        MarkAndForget(panel);
        return;
    }
    MarkAndForget(other);
    EndBuildSlot();
    panel = make();
    if (!panel) return;
    HandBackHeldObject();
    if (CGameWorld* world = GetCurrentWorld()) {
        if (onTop) world->PushLayer(panel);
        else world->InsertLayerBelowCurrent(panel);
    }
}

void CMainToolBar::Update(float dt) {
    // The whole toolbar rests while a save screen is open: no clicks, no help texts.
    if (IsSaveScreenOpen()) return;
    CUIMenu::Update(dt);
    ShowHoverHelp();
    CGameWorld* world = GetCurrentWorld();
    InGamePanelMakers& makers = GetInGamePanelMakers();
    const int32_t clicked = uiManager->GetClickedId();
    switch (clicked) {
    case MainToolId::BuildOne:
    case MainToolId::BuildTwo:
    case MainToolId::Facilities:
    case MainToolId::Sponsors:
        ClickBuildSlot(clicked);
        break;
    case MainToolId::Stats:
        // Released first, because a button left pressed would toggle the panel again in the next
        // frame.
        Release(clicked);
        TogglePanel(statsMenu, hints, [&] {
            return makers.statsMenu ? makers.statsMenu(this, kStatsMenuX, kStatsMenuY) : nullptr;
        }, false);
        break;
    case MainToolId::Save: {
        Release(clicked);
        if (IsSaveScreenOpen()) break;
        CloseStatsMenu();
        CloseHints();
        EndBuildSlot();
        CGrid* grid = GetParkGrid();
        // The click is dropped while the grid is computing its groups. The panels are closed by
        // then, and the player has to click again for the pause menu.
        if (grid && grid->IsComputingGroups()) break;
        CUIActionLayer* pause = makers.pauseMenu ? makers.pauseMenu(1) : nullptr;
        if (!pause) break;
        HandBackHeldObject();
        if (world) world->PushLayer(pause);
        break;
    }
    case MainToolId::Hints:
        Release(clicked);
        TogglePanel(hints, statsMenu, [&] { return makers.hints ? makers.hints(this) : nullptr; }, true);
        break;
    case -1:
        // No tool is pressed any more, so a slot that was open is shut down once. The test also
        // protects the stats and hints panels: TogglePanel leaves the mode at None and their
        // buttons are released, so without it they would close in the very next frame.
        if (mode != MainToolMode::None) {
            mode = MainToolMode::None;
            CloseBuildMenu();
            CloseSponsorshipMenu();
            CloseStatsMenu();
            CloseHints();
        }
        break;
    default:
        break;
    }
}
