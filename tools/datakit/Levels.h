// The level data: the park's music playlist.
#pragma once

#include <string>

namespace datakit {

// "sounds/music/track00.ogg" to "track10.ogg": short loops in different keys and tempos.
bool WriteParkMusic(const std::string& dataFolder);

}  // namespace datakit
