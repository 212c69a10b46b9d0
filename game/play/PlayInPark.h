// What the in-game logic hands the park at start-up: the logic a started level runs under and
// the running challenge's part of the park files.
#pragma once

void InstallPlayInPark();
