// The sprite banks of the splash chain, the main menu, the credits and the mouse pointer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ui/SpriteBankWriter.h"

namespace datakit {

struct ButtonPlace;

// What every generated screen bank is made of.
uint8_t Rgb(uint32_t rgb);
constexpr uint8_t kWhite = 255;
constexpr uint8_t kBlack = 216;
bool SaveBank(const CSpriteBankWriter& bank, const std::string& dataFolder, const std::string& path);
// One picture of w x h placed at (x, y), hit over its whole rectangle.
SpriteBankFrame WholeFrame(uint32_t image, int x, int y, int w, int h, float ms);
// A button whose three frames (normal, hover, pressed) sit at its place on the screen.
void AddButton(CSpriteBankWriter& bank, const ButtonPlace& place);
// An invisible click area over the whole screen.
void AddClickArea(CSpriteBankWriter& bank, const char* name);

// Each writes its bank under the data folder (which holds "ui/..."); false when a file fails.
bool WriteSplashBanks(const std::string& dataFolder);
bool WriteMainMenuBank(const std::string& dataFolder);
bool WriteCreditsBank(const std::string& dataFolder);
bool WriteCursorBank(const std::string& dataFolder);
// The interface sounds, the splash sounds and the menu music.
bool WriteInterfaceSounds(const std::string& dataFolder);

}  // namespace datakit
