// What the game hands the engine at start-up: its world, its first screen, its object classes,
// its items' clean-up and the effects layer. Called once before the shell starts; calling it again
// changes nothing.
#pragma once

void RegisterGameWithEngine();

// The game's own process state as a fresh process has it: default skate settings, no vehicle
// debugging shown, the placement cameras' cooldowns run out.
void ResetGameLayerState();
