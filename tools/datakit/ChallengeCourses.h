// The riding challenges' data: each career park's location files (flags, coins, gems and the
// start places of the runs and the exhibition) laid out on its grid in world coordinates, and
// the try button and the two results screens.
#pragma once

#include <string>

namespace datakit {

// Needs the level folders written first: the places follow each park's terrain.
bool WriteChallengeCourses(const std::string& dataFolder);

}  // namespace datakit
