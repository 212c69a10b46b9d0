// Sample meshes written through the engine's own mesh writer: a skate ramp, a grind rail and a
// small skinned figure, each with its texture archive.
#pragma once

#include <string>

namespace datakit {

// "objects/ramp/ramp.mesh", "objects/rail/rail.mesh" and "objects/figure/figure.mesh" under the
// data folder; false when a file fails.
bool WriteSampleMeshes(const std::string& dataFolder);

}  // namespace datakit
