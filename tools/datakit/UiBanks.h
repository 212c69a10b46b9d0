// The sprite banks of the splash chain, the main menu, the credits and the mouse pointer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ui/SpriteBankWriter.h"

namespace datakit {

struct ButtonPlace;

// Writes the bank under the data folder, saying so on failure.
bool SaveBank(const CSpriteBankWriter& bank, const std::string& dataFolder, const std::string& path);
// One frame showing the whole image at (x, y), clickable over it.
SpriteBankFrame WholeFrame(uint32_t image, int x, int y, int w, int h, float ms);
// A labelled button whose normal, hover and pressed frames sit at its place.
void AddButton(CSpriteBankWriter& bank, const ButtonPlace& place);
// "NillButton": an invisible click area over the whole screen.
void AddClickArea(CSpriteBankWriter& bank);

// Each writes its bank under the data folder (which holds "ui/..."); false when a file fails.
bool WriteSplashBanks(const std::string& dataFolder);
bool WriteMainMenuBank(const std::string& dataFolder);
bool WriteCreditsBank(const std::string& dataFolder);
bool WriteCursorBank(const std::string& dataFolder);
// The interface sounds, the splash sounds and the menu music.
bool WriteInterfaceSounds(const std::string& dataFolder);

}  // namespace datakit
