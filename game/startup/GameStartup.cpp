#include "game/startup/GameStartup.h"

#include "engine/effects/WorldEffectsLayer.h"
#include "engine/runtime/Extensions.h"
#include "engine/runtime/GameWorld.h"
#include "game/park/ParkServices.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/park/UserProfile.h"
#include "game/play/ChallengeKinds.h"
#include "game/play/GameLogic.h"
#include "game/play/PlacementCams.h"
#include "game/play/PlayInPark.h"
#include "game/play/PlayScreens.h"
#include "game/screens/BoxShotLogic.h"
#include "game/screens/CareerScreen.h"
#include "game/screens/EscapeMenuScreen.h"
#include "game/screens/FinalVictory.h"
#include "game/screens/InGameOverlays.h"
#include "game/screens/InGamePanels.h"
#include "game/screens/MainScreen.h"
#include "game/screens/MainToolBar.h"
#include "game/screens/ProfileScreens.h"
#include "game/screens/SectionPopup.h"
#include "game/screens/SkaterPopup.h"
#include "game/screens/SponsorshipScreens.h"
#include "game/skaters/Creature.h"
#include "game/skaters/Items.h"
#include "game/skaters/PickupItem.h"
#include "game/skaters/SkatersInPark.h"
#include "game/skaters/Vehicle.h"

namespace {

PlayScreens MakePlayScreens() {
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
        if (logic) logic->mainToolBar = toolbar;
        if (world) world->PushLayer(toolbar);
        else delete toolbar;
    };
    screens.offerDueSponsorship = OfferDueSponsorship;
    screens.offerNextSponsorship = OfferNextSponsorship;
    return screens;
}

}  // namespace

void RegisterGameWithEngine() {
    SetSettings(&StaticSkateSettings());
    SetWorldCreator([](void* window, void* instance) -> CGameWorld* {
        auto* park = new CSkatePark(window, instance);
        InstallSectionPopups(*park);
        return park;
    });
    SetFirstScreenCreator([]() -> CGameActionLayer* { return new CBoxShotLogic; });
    RegisterObjectClass(CVehicle::kClassCode, []() -> CGameObject* { return new CVehicle; });
    RegisterObjectClass(CCreature::kClassCode, []() -> CGameObject* { return new CCreature; });
    RegisterObjectClass(CPickupItem::kClassCode, []() -> CGameObject* { return new CPickupItem; });
    SetEnvironmentCleanup(DestroyAllItems);
    SetStartupCleanup([] { RemoveStaleProfileTemporaries(); });
    RegisterEffectsWithWorld();
    InstallInGamePanels();
    InstallProfileScreens();
    InstallChallengeKinds();
    InstallSkatersInPark();
    InstallPlayInPark();
    SetPlayScreens(MakePlayScreens());
}

void ResetGameLayerState() {
    StaticSkateSettings() = CSkateSettings();
    ResetVehicleAIDebug();
    ResetPlacementCooldowns();
}
