// The object catalogue: "categories.ini", "facilities.ini", "sponsors.ini" and the category files,
// with a mesh for every variant carrying its skate paths, an icon for every item and the category
// tabs, and "missing.tga".
#pragma once

#include <string>
#include <vector>

namespace datakit {

// Under dataFolder + "/objects"; false when a file fails.
bool WriteCatalogue(const std::string& dataFolder);

// A category's button in the build menus: its sprite name (the category's "Targa" key), its
// pop-up text, and a picture of its first piece (BGR rows, side x side).
struct CategoryTab {
    std::string sprite;
    std::string text;
    std::vector<uint8_t> bgr;
};
std::vector<CategoryTab> CatalogueTabs(bool facilities, int side);

}  // namespace datakit
