// The sprite banks of the splash chain, the main menu, the credits and the mouse pointer.
#pragma once

#include <string>

namespace datakit {

// Each writes its bank under the data folder (which holds "ui/..."); false when a file fails.
bool WriteSplashBanks(const std::string& dataFolder);
bool WriteMainMenuBank(const std::string& dataFolder);
bool WriteCreditsBank(const std::string& dataFolder);
bool WriteCursorBank(const std::string& dataFolder);
// The interface sounds, the splash sounds and the menu music.
bool WriteInterfaceSounds(const std::string& dataFolder);

}  // namespace datakit
