// What the runtime layer keeps for the whole process: the shell and its services, the current
// world, the settings, the debug words and flags, the resource handlers and the mesh description
// builders the game installs.
#pragma once

// The shell shut down and forgotten, no world, default settings and words, the debug flags as
// the process command line sets them, the built-in resource handlers and no mesh builders.
void ResetRuntimeState();
