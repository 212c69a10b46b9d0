// The banks of the in-game building screens: the main and navigation tool bars, the category and
// item strips of the build menus, the build dialog, the question mark over pieces that need a
// sponsor, and the sounds of buying and selling.
#pragma once

#include <string>

namespace datakit {

// Under the data folder; false when a file fails.
bool WriteBuildScreens(const std::string& dataFolder);

}  // namespace datakit
