// Sample meshes written through the engine's own mesh writer: a skate ramp and a grind rail,
// each with its texture archive.
#pragma once

#include <string>

namespace datakit {

// "objects/ramp/ramp.mesh" and "objects/rail/rail.mesh" under the data folder; false when a file
// fails.
bool WriteSampleMeshes(const std::string& dataFolder);

}  // namespace datakit
