/*
 * Shows the in-level pause menu and acts on its buttons. Each Update polls either the menu's own
 * buttons or, while a confirmation is open, only that dialog's answer. Confirming Abort runs
 * LeaveLevel, which tears down the level and opens the next front-end screen. Escape takes a
 * separate path through HandleInput, which the ready flag holds back until the first Update is
 * done.
 */
#include "game/screens/EscapeMenuScreen.h"

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/InputEvent.h"
#include "engine/runtime/InputMan.h"
#include "engine/runtime/UIDragableElement.h"
#include "engine/ui/MouseCursor.h"
#include "engine/ui/UIManager.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/play/ChallengeLogic.h"
#include "game/play/GameLogic.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/Confirmation.h"
#include "game/screens/MainScreen.h"
#include "game/screens/ProfileScreens.h"

// The count goes up here and down in the destructor, so it stays raised for exactly as long as the
// menu object exists.
CEscapeMenuScreen::CEscapeMenuScreen(bool saveAllowed) : saveAllowed(saveAllowed ? 1 : 0) { AddSaveScreenCount(1); }

CEscapeMenuScreen::~CEscapeMenuScreen() { AddSaveScreenCount(-1); }

bool CEscapeMenuScreen::SaveAllowedFor(int32_t challengeKind) {
    // True for -1, 1, 2, 3 and 6; kinds 0, 4, 5, 7 and 8 give false.
    return challengeKind < 0 || (challengeKind >= 1 && challengeKind <= 3) || challengeKind == 6;
}

void CEscapeMenuScreen::Init(bool) {
    LoadScreenBank(*this, ScreenBanks::EscapeMenu);
    ready = 0;
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    CGameWorld* world = GetCurrentWorld();
    if (world && world->mouseCursor) SetSpriteFlags(world->mouseCursor->GetSprite(), true, true, true);
    // A 640 x 480 layout centred on larger screens.
    const CSkateSettings* settings = GetSkateSettings();
    // A drawn width of 1024 gives (1024 - 640) / 2 = 192; without settings both origins are 0.
    originX = ((settings ? int(settings->DrawnSize().width) : 640) - 640) / 2;
    originY = ((settings ? int(settings->DrawnSize().height) : 480) - 480) / 2;
    AddButton(*this, EscapeMenuId::Resume, "ResumeButton", sounds, originX, originY);
    if (saveAllowed) AddButton(*this, EscapeMenuId::Save, "SaveButton", sounds, originX, originY);
    AddButton(*this, EscapeMenuId::Abort, "AbortButton", sounds, originX, originY);
}

void CEscapeMenuScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    // The pointer doubles as the state: non-null means a question is pending. Both answers must
    // clear it, since the dialog is then marked for destruction and must not be polled again; a
    // value that is neither answer leaves it open.
    if (confirmation) {
        const int32_t answer = confirmation->GetUIManager()->GetClickedId();
        if (answer == ConfirmationId::Yes) {
            confirmation->MarkForDestroy();
            confirmation = nullptr;
            LeaveLevel();
        } else if (answer == ConfirmationId::No) {
            confirmation->MarkForDestroy();
            confirmation = nullptr;
        }
    } else {
        switch (uiManager->GetClickedId()) {
        case EscapeMenuId::Resume:
            uiManager->SetStateIfId(EscapeMenuId::Resume, kUINormal);
            MarkForDestroy();
            if (world && world->input) world->input->suspended = 0;
            if (world) world->ActivateAllLayers();
            break;
        case EscapeMenuId::Save:
            // The menu stays alive beneath the save screen, so its button is put back to normal.
            uiManager->SetStateIfId(EscapeMenuId::Save, kUINormal);
            if (world) world->InsertLayerAboveCurrent(new CSaveScreen);
            break;
        case EscapeMenuId::Abort:
            uiManager->SetStateIfId(EscapeMenuId::Abort, kUINormal);
            confirmation = new CConfirmation(0);
            if (world) world->PushLayer(confirmation);
            break;
        default:
            break;
        }
    }
    ready = 1;
}

void CEscapeMenuScreen::LeaveLevel() {
    CGameWorld* world = GetCurrentWorld();
    if (!world) return;
    // The profile is saved first, so what it holds outlasts the level.
    if (CSkatePark* park = GetSkatePark(); park && !park->GetUserProfile().name.empty()) park->GetUserProfile().Save();
    CGameLogic* logic = GetGameLogic();
    // Read now, because the logic goes with the layers below, yet the choice of the next screen at
    // the end still depends on it.
    const bool inChallenge = logic && logic->currentChallenge;
    if (world->sound) world->sound->StopMusicGroup();
    world->CloseAllLayers();
    // The in-game logic is one of the layers going.
    world->ForgetGameLogic();
    world->NukeEnvironment();
    // Pushed after CloseAllLayers so the new screen is not closed with the old ones. An aborted
    // challenge leads to the career screen, free play to the main menu.
    world->PushLayer(inChallenge ? CreateCareerScreen() : new CMainScreen);
}

void CEscapeMenuScreen::HandleInput(const InputEvent& event) {
    // The buttons answer the tick's pointer polling only.
    if (!ready || event.action != kEscapeAction) return;
    MarkForDestroy();
    if (CGameWorld* world = GetCurrentWorld()) world->ActivateAllLayers();
}
