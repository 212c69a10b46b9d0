/*
 * Gives the engine factories and hooks, so it can build the park, the first screen and the game's
 * objects through base-class pointers, then runs the game's own installers. The reset function
 * returns the game's static state to its defaults.
 */
#include "game/startup/GameStartup.h"

#include "engine/effects/WorldEffectsLayer.h"
#include "engine/runtime/Extensions.h"
#include "game/park/SkatePark.h"
#include "game/park/SkateSettings.h"
#include "game/park/UserProfile.h"
#include "game/play/ChallengeKinds.h"
#include "game/play/PlacementCams.h"
#include "game/play/PlayInPark.h"
#include "game/screens/BoxShotLogic.h"
#include "game/screens/InGamePanels.h"
#include "game/screens/PlayScreenMakers.h"
#include "game/screens/ProfileScreens.h"
#include "game/screens/SectionPopup.h"
#include "game/skaters/Creature.h"
#include "game/skaters/Items.h"
#include "game/skaters/PickupItem.h"
#include "game/skaters/SkatersInPark.h"
#include "game/skaters/Vehicle.h"

void RegisterGameWithEngine() {
    SetSettings(&StaticSkateSettings());
    // The section popups are installed before the park is returned, so the engine receives a world
    // that already has them.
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
    InstallPlayScreens();
}

void ResetGameLayerState() {
    // Assigns over the existing object instead of making another, because registration gave the
    // engine its address.
    StaticSkateSettings() = CSkateSettings();
    ResetVehicleAIDebug();
    ResetPlacementCooldowns();
}
