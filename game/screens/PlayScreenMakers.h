// The screens the in-game logic and the challenges open, handed to them at start-up.
#pragma once

void InstallPlayScreens();
