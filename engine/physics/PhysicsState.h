// What the physics layer keeps for the whole process: the moving objects' shared state, the
// terrain trees' cache and the word that marks checker meshes.
#pragma once

// The state a fresh process has: no moves under way, an empty cache, the word "checker".
void ResetPhysicsState();
