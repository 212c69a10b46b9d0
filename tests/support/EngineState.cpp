#include "tests/support/EngineState.h"

#include "engine/core/CommandLine.h"
#include "engine/core/Stopwatch.h"
#include "engine/physics/ActiveCollisionObject.h"
#include "engine/physics/TerrainPolygon.h"
#include "engine/physics/TerrainTriangleTree.h"
#include "engine/render/SoftwareRasterizer.h"
#include "engine/runtime/DebugWords.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceCreators.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Settings.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/WorldServices.h"
#include "engine/scene/DebugDraw.h"
#include "engine/scene/RasterizerInterface.h"
#include "engine/ui/Dib.h"
#include "engine/ui/PaletteBuilder.h"
#include "engine/ui/SectionDib.h"
#include "engine/ui/UIButton.h"
#include "game/park/GameStartup.h"
#include "game/park/SkateSettings.h"
#include "game/screens/PlacementCams.h"
#include "game/skaters/Vehicle.h"
#include "platform/Audio.h"
#include "platform/Joystick.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "platform/Window.h"

namespace testsupport {

void ResetEngineState() {
    // The shell first: its shutdown deletes what the installed services made.
    ResetShellState();
    SetShellServices(nullptr);
    SetCurrentWorld(nullptr);
    SetCurrentRasterizer(nullptr);

    StaticSettings() = CSettings();
    StaticSkateSettings() = CSkateSettings();
    SetSettings(&StaticSkateSettings());
    ResetDebugAccessWords();
    ResetDebugWordProgress();
    SetDebugWordMessageHook({});
    SetProcessCommandLine("");
    ResetDebugFlags();  // after the command line, whose all-debug word would switch them on

    ResetResourceHandlers();
    SetMeshDescriptionBuilders({}, {});
    SetUISoundSink(nullptr);
    SetDebugLineSink(nullptr);
    SetDibMessageHandler({});
    ResetUnsupportedBltReports();
    ResetFixedColors();
    ResetSoftwareState();
    CActiveCollisionObject::ResetMoveState();
    TerrainTriangleTree::ResetCache();
    ResetVehicleAIDebug();
    ResetPlacementCooldowns();
    CheckerMarkerWord = "checker";
    CStopwatch::ResetCounterMode();
    platform::srand(1);  // the C runtime's seed before any srand

    platform::ResetWindowSystem();
    platform::SetJoystickBackend(nullptr);
    platform::SetAudioDeviceFactory({});
    platform::SetTextFontFolder(nullptr);
    platform::SetClock(nullptr);

    // What the program registers at start-up, the resource handlers' particle reader among it.
    RegisterGameWithEngine();
}

}  // namespace testsupport
