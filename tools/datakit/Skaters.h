// The skaters' data: the four visitor meshes and the monkey under "people/", skinned on one
// small skeleton with a track for every move, their head, body and board texture variants and
// contact points; the skating, walking and voice sounds; the thought-bubble pictures.
#pragma once

#include <string>

namespace datakit {

// Everything below, under the data folder; false when a file fails.
bool WriteSkaters(const std::string& dataFolder);

bool WriteSkaterMeshes(const std::string& dataFolder);
bool WriteSkaterSounds(const std::string& dataFolder);
bool WriteThoughtBubbles(const std::string& dataFolder);

}  // namespace datakit
