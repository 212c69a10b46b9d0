/*
 * Holds one table of screen makers and forwards each request to the matching entry, passing its
 * argument along. Until SetPlayScreens has filled the table, a request yields null, false or no
 * effect.
 */
#include "game/play/PlayScreens.h"

#include <utility>

#include "game/play/ChallengeLogic.h"

namespace {

// Built on first use, so it is ready even for a call made during static initialisation.
PlayScreens& Screens() {
    static PlayScreens screens;
    return screens;
}

}  // namespace

// Replaces the whole table: a maker left empty in the new one is gone.
void SetPlayScreens(PlayScreens screens) { Screens() = std::move(screens); }

const PlayScreens& GetPlayScreens() { return Screens(); }

// Calling an empty std::function throws, hence the test here and in the functions below.
CGameActionLayer* CreateMainScreen() { return Screens().mainScreen ? Screens().mainScreen() : nullptr; }

CGameActionLayer* CreateCareerScreen() { return Screens().careerScreen ? Screens().careerScreen() : nullptr; }

CGameActionLayer* CreateFinalVictory() { return Screens().finalVictory ? Screens().finalVictory() : nullptr; }

CGameActionLayer* CreateEscapeMenu(int32_t challengeKind) {
    return Screens().escapeMenu ? Screens().escapeMenu(challengeKind) : nullptr;
}

CUIActionLayer* CreateSkaterPopup(int32_t skaterId) {
    return Screens().skaterPopup ? Screens().skaterPopup(skaterId) : nullptr;
}

CGameActionLayer* CreateExitPerspective(uint8_t variant) {
    return Screens().exitPerspective ? Screens().exitPerspective(variant) : nullptr;
}

void OpenBuildToolBar() {
    if (Screens().openBuildToolBar) Screens().openBuildToolBar();
}

bool OfferDueSponsor() { return Screens().offerDueSponsorship && Screens().offerDueSponsorship(); }

bool OfferNextSponsor() { return Screens().offerNextSponsorship && Screens().offerNextSponsorship(); }
