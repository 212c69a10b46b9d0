/*
 * Puts the runtime layer's process-wide state back to its starting values in one call, working
 * from the shell down to the handlers and builders.
 */
#include "engine/runtime/RuntimeState.h"

#include "engine/runtime/DebugWords.h"
#include "engine/runtime/GameWorld.h"
#include "engine/runtime/ResourceCreators.h"
#include "engine/runtime/ResourceManager.h"
#include "engine/runtime/Settings.h"
#include "engine/runtime/Shell.h"
#include "engine/runtime/WorldServices.h"

void ResetRuntimeState() {
    // The shell first: its shutdown deletes what the installed services made.
    ResetShellState();
    SetShellServices(nullptr);
    SetCurrentWorld(nullptr);
    // The defaults are written into the static settings before the current settings are unset.
    StaticSettings() = CSettings();
    SetSettings(nullptr);
    ResetDebugAccessWords();
    ResetDebugWordProgress();
    SetDebugWordMessageHook({});
    ResetDebugFlags();
    ResetResourceHandlers();
    SetMeshDescriptionBuilders({}, {});
}
