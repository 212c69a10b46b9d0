// What the scene layer keeps for the whole process: the current rasterizer and the sink debug
// lines go to.
#pragma once

// No current rasterizer, and debug lines back to the default sink.
void ResetSceneState();
