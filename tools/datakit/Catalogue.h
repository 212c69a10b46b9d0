// The object catalogue: "categories.ini", "facilities.ini", "sponsors.ini" and the category files,
// with a mesh for every variant carrying its skate paths, an icon for every item and the category
// tabs, and "missing.tga".
#pragma once

#include <string>

namespace datakit {

// Under dataFolder + "/objects"; false when a file fails.
bool WriteCatalogue(const std::string& dataFolder);

}  // namespace datakit
