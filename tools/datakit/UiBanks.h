// The sprite banks of the splash chain, the main menu, the credits and the mouse pointer.
#pragma once

#include <string>

#include "engine/ui/SpriteBankWriter.h"

namespace datakit {

// Writes the bank at path under the data folder, making its folders; false (said) when it fails.
bool SaveBank(const CSpriteBankWriter& bank, const std::string& dataFolder, const std::string& path);
// A frame of one image at (x, y) that is hit over the whole image.
SpriteBankFrame WholeFrame(uint32_t image, int x, int y, int w, int h, float ms);

// Each writes its bank under the data folder (which holds "ui/..."); false when a file fails.
bool WriteSplashBanks(const std::string& dataFolder);
bool WriteMainMenuBank(const std::string& dataFolder);
bool WriteCreditsBank(const std::string& dataFolder);
bool WriteCursorBank(const std::string& dataFolder);
// The interface sounds, the splash sounds and the menu music.
bool WriteInterfaceSounds(const std::string& dataFolder);

}  // namespace datakit
