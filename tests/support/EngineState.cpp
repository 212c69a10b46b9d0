#include "tests/support/EngineState.h"

#include "engine/core/CoreState.h"
#include "engine/physics/PhysicsState.h"
#include "engine/render/RenderState.h"
#include "engine/runtime/RuntimeState.h"
#include "engine/scene/SceneState.h"
#include "engine/ui/UiState.h"
#include "game/startup/GameStartup.h"
#include "platform/ProcessState.h"

namespace testsupport {

void ResetEngineState() {
    // The command line first: the runtime's debug flags follow it.
    ResetCoreState();
    ResetRuntimeState();
    ResetRenderState();
    ResetPhysicsState();
    ResetSceneState();
    ResetUiState();
    ResetGameLayerState();
    platform::ResetProcessState();

    // What the program registers at start-up, the resource handlers' particle reader among it.
    RegisterGameWithEngine();
}

}  // namespace testsupport
