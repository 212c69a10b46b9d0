/*
 * Fills a table of functions that create the play screens and hands it over with SetPlayScreens,
 * so the code that opens a screen needs no knowledge of its class. Most entries just return a new
 * layer for the caller to push, while the build tool bar entry pushes its layer itself.
 */
#include "game/screens/PlayScreenMakers.h"

#include <utility>

#include "engine/runtime/GameWorld.h"
#include "game/park/ParkServices.h"
#include "game/play/GameLogic.h"
#include "game/play/PlayScreens.h"
#include "game/screens/CareerScreen.h"
#include "game/screens/EscapeMenuScreen.h"
#include "game/screens/FinalVictory.h"
#include "game/screens/InGameOverlays.h"
#include "game/screens/MainScreen.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/SkaterPopup.h"
#include "game/screens/SponsorshipScreens.h"

void InstallPlayScreens() {
    PlayScreens screens;
    screens.mainScreen = []() -> CGameActionLayer* { return new CMainScreen; };
    screens.careerScreen = []() -> CGameActionLayer* { return new CCareerModeScreen; };
    screens.finalVictory = []() -> CGameActionLayer* { return new CFinalVictory; };
    screens.escapeMenu = [](int32_t challengeKind) -> CGameActionLayer* {
        return new CEscapeMenuScreen(CEscapeMenuScreen::SaveAllowedFor(challengeKind));
    };
    screens.skaterPopup = [](int32_t skaterId) -> CUIActionLayer* { return new CSkaterPopup(skaterId); };
    screens.exitPerspective = [](uint8_t variant) -> CGameActionLayer* { return new CExitPerspective(variant); };
    screens.openBuildToolBar = [] {
        CGameWorld* world = GetCurrentWorld();
        CGameLogic* logic = GetGameLogic();
        auto* toolbar = new CMainToolBar;
        // The logic learns of the tool bar before it is pushed. Without a world nobody would own
        // it, so it is deleted again, and its destructor makes the logic forget the pointer.
        if (logic) logic->mainToolBar = toolbar;
        if (world) world->PushLayer(toolbar);
        else delete toolbar;
    };
    screens.offerDueSponsorship = OfferDueSponsorship;
    screens.offerNextSponsorship = OfferNextSponsorship;
    SetPlayScreens(std::move(screens));
}
