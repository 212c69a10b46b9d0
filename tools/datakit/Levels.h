// The level data: the ten level folders, the loading pictures and the park's music playlist.
#pragma once

#include <string>

#include "tools/datakit/LevelDesigns.h"

namespace datakit {

// "sounds/music/track00.ogg" to "track10.ogg": short loops in different keys and tempos.
bool WriteParkMusic(const std::string& dataFolder);

// "terrain/<level>/" for every level of the terrain-folder table: "terrain.mesh" (with its
// camera-path child and texture archive), "sky.mesh" and "terrain.ini" with its three fog blocks.
bool WriteLevelFolders(const std::string& dataFolder);
// Where the level's park lies in its terrain mesh.
ParkPlace PlaceOfLevel(const LevelDesign& design);

// "ui/loadingscreenart/loadingscreenart.bin": the sprite "Background", one picture per frame.
bool WriteLoadingArt(const std::string& dataFolder);

}  // namespace datakit
