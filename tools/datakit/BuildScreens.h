// The banks of the in-game building screens: the main and navigation tool bars, the category and
// item strips of the build menus, the build dialog, the question mark over pieces that need a
// sponsor, and the sounds of buying and selling.
#pragma once

#include <string>

#include "tools/datakit/Layout.h"

namespace datakit {

// The main tool bar's seven tools in the order of its table, 44 pixels apart along the top left.
constexpr ButtonPlace kMainToolBarTools[] = {
    {"BuildOne", "Build", 4, 3, 45, 36},        {"BuildTwo", "More", 48, 3, 89, 36},
    {"Facilities", "Stands", 92, 3, 133, 36},   {"Sponsors", "Sponsor", 136, 3, 177, 36},
    {"Stats", "Stats", 180, 3, 221, 36},        {"Save", "Menu", 224, 3, 265, 36},
    {"Tutorial", "Hints", 268, 3, 309, 36},
};

// Under the data folder; false when a file fails.
bool WriteBuildScreens(const std::string& dataFolder);
// The stop sign over a placed piece that the entrance does not reach, bright and dim for its
// blink: "textures/stop.tga" and "textures/stop_dim.tga".
bool WriteStopSigns(const std::string& dataFolder);

}  // namespace datakit
