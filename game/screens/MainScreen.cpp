/*
 * Builds the main menu and turns a click into the next layer while closing itself. Instant action,
 * career and loading share one profile screen, whose mode says where to go on. After the clicks,
 * Update serves the level tour: while its flag is set, it tries to start the level at the tour's
 * index and closes the menu once that works.
 */
#include "game/screens/MainScreen.h"

#include "game/park/LevelLoader.h"

#include "engine/audio/SoundMan.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/Shell.h"
#include "engine/ui/SpriteBank.h"
#include "engine/ui/UIManager.h"
#include "game/play/ScreenSupport.h"
#include "game/screens/CreditsScreen.h"
#include "game/screens/ProfileScreens.h"
#include "platform/Random.h"
#include "platform/Time.h"
#include "platform/Window.h"

// Reseeds the random numbers from the clock, so what follows depends on the moment the menu goes
// away.
CMainScreen::~CMainScreen() { platform::srand(platform::GetTimeMs()); }

void CMainScreen::Init(bool) {
    CGameWorld* world = GetCurrentWorld();
    // Music that is already playing is left running, so coming back to the menu does not restart
    // it. A negative id means there is no sound to play.
    if (world && world->sound && !world->sound->IsMusicPlaying()) {
        const int32_t music = RegisterSound(kMenuMusic);
        if (music >= 0) world->sound->PlayMusic(music, true, 0);
    }
    FrontEndPreamble();
    const InterfaceSounds sounds = RegisterInterfaceSounds(false);
    LoadScreenBank(*this, ScreenBanks::MainScreen);
    AddPicture(*this, 0, "Background");
    AddButton(*this, MainScreenId::Exit, "ExitButton", sounds);
    AddButton(*this, MainScreenId::InstantAction, "InstantActionButton", sounds);
    AddButton(*this, MainScreenId::Career, "CareerModeButton", sounds);
    AddButton(*this, MainScreenId::Options, "OptionsButton", sounds);
    AddButton(*this, MainScreenId::Credits, "CreditsButton", sounds);
    AddButton(*this, MainScreenId::Load, "LoadButton", sounds);
}

void CMainScreen::Update(float dt) {
    CUIActionLayer::Update(dt);
    CGameWorld* world = GetCurrentWorld();
    const int32_t clicked = uiManager->GetClickedId();
    switch (clicked) {
    case MainScreenId::Exit:
        MarkForDestroy();
        platform::PostQuitMessage(1);
        break;
    case MainScreenId::Credits:
        MarkForDestroy();
        uiManager->SetStateIfId(clicked, kUIHover);
        if (world) world->AddLayerAtBottom(new CCreditsScreen);
        break;
    case MainScreenId::InstantAction:
    case MainScreenId::Career:
    case MainScreenId::Load: {
        // The player's profile is chosen first; it decides what is open.
        MarkForDestroy();
        if (clicked == MainScreenId::Load) uiManager->SetStateIfId(clicked, kUIHover);
        auto* profiles = new CSelectUserProfile;
        // Loading is what remains after the other two, so a further case label here would need its
        // own branch.
        profiles->mode = clicked == MainScreenId::InstantAction ? ProfileScreenMode::InstantAction
                         : clicked == MainScreenId::Career      ? ProfileScreenMode::Career
                                                                : ProfileScreenMode::LoadPark;
        if (world) world->PushLayer(profiles);
        break;
    }
    case MainScreenId::Options:
        MarkForDestroy();
        if (world) world->PushLayer(new CSettingsScreen);
        break;
    default:
        break;
    }
    // Indexes 0 to 9 are toured; at 10 the flag is cleared and the menu stays. A click that
    // already closed the menu above keeps a tour level from starting in the same frame.
    if (Shell().LevelTourActive) {
        if (Shell().LevelTourIndex >= kLevelTourLength) {
            Shell().LevelTourActive = false;
        } else if (!IsDestroyPending() && StartTourLevel(Shell().LevelTourIndex)) {
            MarkForDestroy();
        }
    }
}

// The tour index is used directly as the level number.
bool CMainScreen::StartTourLevel(uint32_t index) { return StartLevel(int32_t(index)); }
