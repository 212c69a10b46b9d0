// The collectables the challenges place and the walking creature: the coin, red multi-coin,
// stopwatch, gem and one flag per park under "objects/", each floating above its spot with a
// "pickup" flourish when taken, and the finish trophy; their pick-up sounds and the run clock's
// warning, beep and buzzer under "sounds/skating/"; and a small
// humanoid under "objects/creature/" with every animation of the creature table.
#pragma once

#include <string>

namespace datakit {

bool WritePickups(const std::string& dataFolder);

}  // namespace datakit
