// The launcher's sprite bank "Main.bin": the backdrop, the five buttons and the update panel.
#pragma once

#include <string>

namespace datakit {

// Writes "Main.bin" into the folder (the launcher finds it as "Data\Main.bin" beside itself).
bool WriteLauncherBank(const std::string& dataFolder);

}  // namespace datakit
