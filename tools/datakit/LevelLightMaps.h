// Baked light maps for a generated level: its terrain is lit by its own lights through the
// engine's baker, and the face file and pages are kept beside the terrain mesh.
#pragma once

#include <string>

namespace datakit {

// Bakes "<folder>/terrain.mesh" at texelSize metres; false when a file could not be written.
bool BakeLevelLightMaps(const std::string& folder, float texelSize);

}  // namespace datakit
