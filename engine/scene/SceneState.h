// What the scene layer keeps for the whole process: the sink debug lines go to.
#pragma once

// Debug lines back to the default sink.
void ResetSceneState();
