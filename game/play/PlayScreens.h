// The screens the in-game logic and the challenges open over the park. The screens above them
// make them and install the makers at start-up; without a maker the screen is null, which a
// layer stack takes as nothing to open.
#pragma once

#include <cstdint>
#include <functional>

class CGameActionLayer;
class CUIActionLayer;

struct PlayScreens {
    // The main menu, after a level of the level tour.
    std::function<CGameActionLayer*()> mainScreen;
    // The career list a finished or abandoned challenge returns to.
    std::function<CGameActionLayer*()> careerScreen;
    // The end of the career, after the last park is won.
    std::function<CGameActionLayer*()> finalVictory;
    // The pause menu over a challenge of that kind (-1 for none).
    std::function<CGameActionLayer*(int32_t challengeKind)> escapeMenu;
    // The popup of one skater.
    std::function<CUIActionLayer*(int32_t skaterId)> skaterPopup;
    // The way back to the build view: 0 from a ride, 1 from the perspective view.
    std::function<CGameActionLayer*(uint8_t variant)> exitPerspective;
    // Opens the build view's tool bar as the in-game logic's.
    std::function<void()> openBuildToolBar;
    // Offers the sponsorship that is due, or the next one at once; true when one was offered.
    std::function<bool()> offerDueSponsorship;
    std::function<bool()> offerNextSponsorship;
};
void SetPlayScreens(PlayScreens screens);
const PlayScreens& GetPlayScreens();

CGameActionLayer* CreateMainScreen();
CGameActionLayer* CreateFinalVictory();
CGameActionLayer* CreateEscapeMenu(int32_t challengeKind);
CUIActionLayer* CreateSkaterPopup(int32_t skaterId);
CGameActionLayer* CreateExitPerspective(uint8_t variant);
void OpenBuildToolBar();
bool OfferDueSponsor();
bool OfferNextSponsor();
