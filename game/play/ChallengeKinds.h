// Installs the challenge maker and the placement cameras of game debugging.
#pragma once

void InstallChallengeKinds();
